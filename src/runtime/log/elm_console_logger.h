#pragma once

#include <cstdint>

#include "runtime/log/elm_logger.h"

// The sink that prints to standard output.
class CElmConsoleLogger final : public IElmLogger {
public:
    explicit CElmConsoleLogger(std::uint32_t levelMask) : m_levelMask(levelMask) {}

    std::size_t write(std::string_view text, E_ElmLevel level) override;

    bool isValid() const override { return true; }
    bool isActive() const override { return m_active; }
    void setActive(bool active) override { m_active = active; }
    std::uint32_t getLevelMask() const override { return m_levelMask; }
    E_ElmLoggerType getType() const override { return E_ElmLoggerType::Console; }

private:
    const std::uint32_t m_levelMask;
    bool m_active = true;
};
