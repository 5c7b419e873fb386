#pragma once

#include <cstdint>
#include <string>

#include "runtime/log/elm_log_file.h"
#include "runtime/log/elm_logger.h"
#include "runtime/text/ring_buffer.h"

// The sink that keeps the newest part of the log in memory, and dumps it into a set of five rotating files on
// the command DumpToFile.
class CElmMemoryLogger final : public IElmLogger {
public:
    // `folder` and `fileName` are those of CElmLogFile; the sink starts inactive when the folder cannot be made.
    // When its `size` bytes are full it dumps them if `dumpWhenFull` is set, and else forgets the oldest.
    CElmMemoryLogger(std::string_view folder, std::string fileName, std::uint32_t size, std::uint32_t levelMask,
                     bool dumpWhenFull);

    std::size_t write(std::string_view text, E_ElmLevel level) override;
    void command(E_ElmCommand command) override;

    bool isValid() const override { return true; }
    bool isActive() const override { return m_active; }
    void setActive(bool active) override { m_active = active; }
    std::uint32_t getLevelMask() const override { return m_levelMask; }
    E_ElmLoggerType getType() const override { return E_ElmLoggerType::Memory; }

private:
    // Rotates the files and, while active, moves the content of the ring into a new current file.
    void rotateAndDump();

    CElmLogFile m_file;
    CRingBuffer m_ring;
    const std::uint32_t m_levelMask;
    const bool m_dumpWhenFull;
    bool m_active;
};
