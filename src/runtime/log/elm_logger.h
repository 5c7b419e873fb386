#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "runtime/log/elm_log.h"

enum class E_ElmLoggerType : std::uint32_t { Composite = 0, Console = 1, File = 2, Memory = 3 };
enum class E_ElmCommand : std::uint32_t { PauseLogging = 0, ResumeLogging = 1, DumpToFile = 2 };

// A sink of the log. It needs no lock of its own: the composite that owns it makes one call at a time.
class IElmLogger {
public:
    virtual ~IElmLogger() = default;

    // Returns the count of bytes written, 0 while inactive.
    virtual std::size_t write(std::string_view text, E_ElmLevel level) = 0;
    // Takes what was written to lasting storage, which may be slow. Called when the log has fallen silent.
    virtual void flush() {}
    // Unless overridden, pausing and resuming call setActive() and other commands are ignored.
    virtual void command(E_ElmCommand command);

    // Whether the sink can work at all.
    virtual bool isValid() const = 0;
    virtual bool isActive() const = 0;
    virtual void setActive(bool active) = 0;

    // The levels that the sink wants.
    virtual std::uint32_t getLevelMask() const = 0;
    virtual E_ElmLoggerType getType() const = 0;

    // The content of the sink's files, newest first, each under a heading. For an inactive sink.
    virtual std::string getLogFiles() { return {}; }
    // False when a file stayed. For an inactive sink.
    virtual bool deleteLogFiles() { return true; }
};
