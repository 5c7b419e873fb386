#pragma once

#include <atomic>
#include <memory>
#include <vector>

#include "runtime/log/elm_logger.h"
#include "runtime/os/sem.h"

// Owns up to five sinks and passes each text to those that want its level. All operations may be called from any
// thread. Only getLogFilesByType() and deleteLogFilesByType() pass on an exception from a sink.
class CElmCompositeLogger final : public IElmLogger {
public:
    static constexpr std::size_t kMaxLoggers = 5;

    // Returns the sum of the sinks' counts.
    std::size_t write(std::string_view text, E_ElmLevel level) override;
    void flush() override;
    // Pauses or resumes the composite itself, and passes every command on.
    void command(E_ElmCommand command) override;

    // Whether there is a sink.
    bool isValid() const override;
    bool isActive() const override { return m_active; }
    void setActive(bool active) override { m_active = active; }
    std::uint32_t getLevelMask() const override { return 0; }
    E_ElmLoggerType getType() const override { return E_ElmLoggerType::Composite; }

    // False when there is no room; the sink then stays the caller's.
    bool addLogger(std::unique_ptr<IElmLogger>&& logger);
    // Deactivates and deletes the newest sink of the type. False when there is none.
    bool removeLogger(E_ElmLoggerType type);
    void removeAll();

    void setActiveByType(E_ElmLoggerType type, bool active);
    std::string getLogFilesByType(E_ElmLoggerType type);
    // Stops at the first sink that fails.
    bool deleteLogFilesByType(E_ElmLoggerType type);

private:
    mutable CLockSem m_lock{"LoggerList"};
    std::vector<std::unique_ptr<IElmLogger>> m_loggers;  // newest first; guarded by m_lock
    std::atomic<bool> m_active = true;
};
