#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>

#include "runtime/log/elm_log.h"
#include "runtime/log/elm_logger.h"
#include "runtime/os/clock.h"

// Ties the library's clock to the calendar.
struct T_ElmTimeBase {
    std::uint32_t seconds = 0;    // the value of a CDateTime; 0 makes headers show the elapsed time instead
    std::uint64_t elapsedMs = 0;  // when it was taken
};

// A log record: one logging call with copies of its arguments, on its way to the logger's task.
class CElmBlock {
public:
    // `file` and `format` are string literals.
    CElmBlock(T_ElapsedTime time, E_ElmLevel level, const char* file, std::uint32_t line, const char* format,
              std::span<const ElmArgument> arguments);
    CElmBlock(const CElmBlock&) = delete;
    CElmBlock& operator=(const CElmBlock&) = delete;

    E_ElmLevel getLevel() const { return m_level; }

    // Writes header and text to `sink` in one piece, if that is valid and active, and then passes it a logger
    // command. False only for the terminate record, which writes nothing.
    bool process(IElmLogger& sink, T_ElmTimeBase timeBase) const;

private:
    T_ElapsedTime m_time;
    E_ElmLevel m_level;
    std::uint32_t m_line;
    const char* m_file;
    const char* m_format;
    std::size_t m_argumentCount;
    std::array<ElmArgument, kElmMaxArguments> m_arguments;
    std::string m_texts;  // what the text arguments view
};

const char* elmLevelName(E_ElmLevel level);
const char* elmCommandName(E_ElmCommand command);
