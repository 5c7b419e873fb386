#include "runtime/log/elm_log.h"

#include <cstdarg>
#include <cstdio>
#include <exception>
#include <memory>

#include "runtime/log/elm.h"

void elmLog(E_ElmLevel level, const char* file, std::uint32_t line, const char* format,
            std::initializer_list<ElmArgument> arguments) noexcept {
    try {
        CElm::post(std::make_unique<CElmBlock>(getElapsedTime(), level, file, line, format, arguments));
    } catch (const std::exception&) {
        // There is nowhere to report that a record was lost.
    }
}

std::size_t elmConsolePrintf(const char* format, ...) {
    std::va_list arguments;
    va_start(arguments, format);
    const int printed = std::vprintf(format, arguments);
    va_end(arguments);
    std::fflush(stdout);
    return printed > 0 ? static_cast<std::size_t>(printed) : 0;
}
