#pragma once

#include <atomic>
#include <cstdint>
#include <initializer_list>
#include <string_view>

#include "runtime/log/elm_format.h"

// Logs one line, from any thread and under any lock but a queue's own:
//
//     ELM(ELM_WARNING, "[%s] No answer within %d ms", identifier, timeoutMs);
//
// The format is a string literal that is checked against the arguments, at most four, when compiled (see
// elm_format.h). They are evaluated only when the level is switched on and a logger exists, and are then copied;
// the logger's task formats and writes them. The call never waits and never throws.
#define ELM(level, format, ...)                                                               \
    do {                                                                                      \
        static_assert(elmFormatFits(format, decltype(elmSignatureOf(__VA_ARGS__))::kLetters), \
                      "The format does not fit the arguments.");                              \
        if (elmIsEnabled(level)) {                                                            \
            constexpr const char* kElmFile = elmSourcePath(__FILE__);                         \
            elmLog(level, kElmFile, __LINE__, format, {__VA_ARGS__});                         \
        }                                                                                     \
    } while (false)

enum E_ElmLevel : std::uint32_t {
    ELM_LOG = 1,
    ELM_WARNING = 2,
    ELM_SEVERE = 4,
    ELM_FATAL = 8,       // misuse and broken invariants
    ELM_CMD = 15,        // a logger command, which reaches every sink
    ELM_TERMINATE = 16,  // ends the logger's task and is never written
};

inline constexpr std::uint32_t kElmAllLevels = ELM_LOG | ELM_WARNING | ELM_SEVERE | ELM_FATAL;

// Both are CElm's to change.
inline constinit std::atomic<std::uint32_t> g_elmLevelMask = kElmAllLevels | ELM_TERMINATE;
inline constinit std::atomic<std::uint32_t> g_elmLoggerCount = 0;

inline bool elmIsEnabled(E_ElmLevel level) {
    return (g_elmLevelMask.load(std::memory_order_relaxed) & level) != 0 &&
           g_elmLoggerCount.load(std::memory_order_relaxed) != 0;
}

// The part of a source file's path below src/, or all of a path that lies elsewhere.
constexpr const char* elmSourcePath(const char* path) {
    constexpr std::string_view kRoot = "src/";
    const std::size_t root = std::string_view(path).rfind(kRoot);
    return root == std::string_view::npos ? path : path + root + kRoot.size();
}

// Stamps a record with the time and posts it. `file` and `format` are string literals. Without memory the
// record is lost.
void elmLog(E_ElmLevel level, const char* file, std::uint32_t line, const char* format,
            std::initializer_list<ElmArgument> arguments) noexcept;

// Prints to standard output, for what cannot go into the log. Returns the count of bytes printed.
[[gnu::format(printf, 1, 2)]] std::size_t elmConsolePrintf(const char* format, ...);
