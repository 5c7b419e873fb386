#include "runtime/log/elm_block.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "runtime/text/date_time.h"

namespace {

// Room for a header and a text of the usual length.
constexpr std::size_t kUsualLineSize = 256;
constexpr std::size_t kFileColumnWidth = 30;

using Column = std::array<char, 96>;

Column calendarStamp(const char* level, T_ElapsedTime time, T_ElmTimeBase base) {
    // A record may be a little older than the base.
    const std::uint64_t sinceBase = time.ms - std::min(time.ms, base.elapsedMs);
    const auto civil =
        CDateTime::FromSeconds(base.seconds + static_cast<std::uint32_t>(sinceBase / 1000)).ToLocalCivil();
    Column stamp;
    std::snprintf(stamp.data(), stamp.size(), "\r\n%-11.11s  %2d.%d.%4d_%2d:%02d:%02d.%06d%c%02d:%02d     ", level,
                  civil.day, civil.month, civil.year, civil.hour, civil.minute, civil.second,
                  static_cast<int>(sinceBase % 1000 * 1000), civil.zoneHours < 0 || civil.zoneMinutes < 0 ? '-' : '+',
                  std::abs(civil.zoneHours), std::abs(civil.zoneMinutes));
    return stamp;
}

Column elapsedStamp(const char* level, T_ElapsedTime time) {
    const auto seconds = static_cast<int>(time.ms / 1000);
    const auto fraction = static_cast<int>(time.usInSecond != 0 ? time.usInSecond : time.ms % 1000 * 1000);
    Column stamp;
    std::snprintf(stamp.data(), stamp.size(), "\r\n%-11.11s    %3d:%02d:%02d.%06d+00:00     ", level, seconds / 3600,
                  seconds / 60 % 60, seconds % 60, fraction);
    return stamp;
}

void elmFormatHeader(std::string& out, E_ElmLevel level, T_ElapsedTime time, T_ElmTimeBase base, std::string_view file,
                     std::uint32_t line) {
    const char* name = elmLevelName(level);
    out += (base.seconds != 0 ? calendarStamp(name, time, base) : elapsedStamp(name, time)).data();
    out.append(kFileColumnWidth - std::min(file.size(), kFileColumnWidth), ' ').append(file);

    Column number;
    std::snprintf(number.data(), number.size(), "    %4u    ", line);
    out += number.data();
}

void elmWriteText(IElmLogger& sink, std::string_view text, E_ElmLevel level) {
    if (sink.isValid() && sink.isActive()) {
        sink.write(text, level);
    }
}

// A paused sink gets it too, or it could never be resumed.
void elmSendCommand(IElmLogger& sink, E_ElmCommand command) {
    if (sink.isValid()) {
        sink.command(command);
    }
}

}  // namespace

CElmBlock::CElmBlock(T_ElapsedTime time, E_ElmLevel level, const char* file, std::uint32_t line, const char* format,
                     std::span<const ElmArgument> arguments)
    : m_time(time),
      m_level(level),
      m_line(line),
      m_file(file),
      m_format(format),
      m_argumentCount(std::min(arguments.size(), kElmMaxArguments)) {
    std::copy_n(arguments.begin(), m_argumentCount, m_arguments.begin());

    // All texts share one allocation, which must not move once the first of them views it.
    std::size_t size = 0;
    for (const ElmArgument& argument : m_arguments) {
        size += argument.text.size();
    }
    m_texts.reserve(size);
    for (ElmArgument& argument : m_arguments) {
        const std::size_t start = m_texts.size();
        m_texts += argument.text;
        argument.text = std::string_view(m_texts).substr(start);
    }
}

bool CElmBlock::process(IElmLogger& sink, T_ElmTimeBase timeBase) const {
    if (m_level == ELM_TERMINATE) {
        return false;
    }
    const bool isCommand = m_level == ELM_CMD && m_argumentCount == 1;
    const auto command = static_cast<E_ElmCommand>(m_arguments[0].number);

    std::string line;
    line.reserve(kUsualLineSize + m_texts.size());
    elmFormatHeader(line, m_level, m_time, timeBase, m_file, m_line);
    elmAppendFormatted(line, m_format, {m_arguments.data(), m_argumentCount});
    if (isCommand) {
        line.append(" (").append(elmCommandName(command)).append(")");
    }
    elmWriteText(sink, line, m_level);
    if (isCommand) {
        elmSendCommand(sink, command);
    }
    return true;
}

const char* elmLevelName(E_ElmLevel level) {
    switch (level) {
        case ELM_LOG: return "ELM_LOG";
        case ELM_WARNING: return "ELM_WARNING";
        case ELM_SEVERE: return "ELM_SEVERE";
        case ELM_FATAL: return "ELM_FATAL";
        case ELM_CMD: return "ELM_CMD";
        default: return "ELM_???";
    }
}

const char* elmCommandName(E_ElmCommand command) {
    switch (command) {
        case E_ElmCommand::PauseLogging: return "CMD_PAUSE_LOGGING";
        case E_ElmCommand::ResumeLogging: return "CMD_RESUME_LOGGING";
        case E_ElmCommand::DumpToFile: return "CMD_DUMP_TO_FILE";
    }
    return "CMD_???";
}
