#include "runtime/log/elm_log.h"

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

std::size_t elmConsolePrint(std::string_view text) {
    const std::size_t printed = std::fwrite(text.data(), 1, text.size(), stdout);
    std::fflush(stdout);
    return printed;
}
