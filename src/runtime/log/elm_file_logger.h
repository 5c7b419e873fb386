#pragma once

#include <cstdint>
#include <string>

#include "runtime/log/elm_log_file.h"
#include "runtime/log/elm_logger.h"

// The sink that writes into a set of five rotating files. It begins with a restart banner.
class CElmFileLogger final : public IElmLogger {
public:
    // The arguments are those of CElmLogFile. With `startNewFile` the sink rotates first instead of appending.
    // It is invalid when the folder cannot be made.
    CElmFileLogger(std::string_view folder, std::string fileName, std::uint32_t maxSize, std::uint32_t levelMask,
                   bool startNewFile);

    // Rotates first when the text would not fit. The text has reached the operating system on return.
    std::size_t write(std::string_view text, E_ElmLevel level) override;
    void flush() override { m_file.flush(); }

    bool isValid() const override { return m_valid; }
    bool isActive() const override { return m_active; }
    // The current file is open only while the sink is active.
    void setActive(bool active) override;

    std::uint32_t getLevelMask() const override { return m_levelMask; }
    E_ElmLoggerType getType() const override { return E_ElmLoggerType::File; }

    std::string getLogFiles() override;
    bool deleteLogFiles() override { return m_file.removeAll(); }

private:
    CElmLogFile m_file;
    const std::uint32_t m_levelMask;
    const bool m_startNewFile;
    const bool m_valid;
    bool m_active = false;
};
