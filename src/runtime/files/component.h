#pragma once

#include <cstdint>

#include "runtime/text/error.h"

// The components that the framework knows, here and in the instruments.
enum class E_ComponentId : std::uint32_t {
    Uart = 1,
    Usb = 2,
    Heap = 3,
    FileSystem = 4,
    Led = 5,
    ButtonSet = 6,
    Timer = 7,
    Spi = 8,
    I2c = 9,
    Rtc = 10,
    Buzzer = 11,
    FlashDriver = 13,
    FirmwareCtrl = 14,
    Camera = 16,
    Acceleration = 17,
};

const char* componentName(E_ComponentId id);

class IComponentSelfCheck {
public:
    virtual ~IComponentSelfCheck() = default;
    virtual bool selfCheck() { return true; }
};

// A subsystem that the runtime system initialises after making it and de-initialises before deleting it.
class IComponent : public IComponentSelfCheck {
public:
    virtual E_Error init() = 0;
    virtual E_Error deinit() = 0;
    virtual E_Error reset() = 0;

    E_ComponentId getId() const { return m_id; }
    bool isInitialised() const { return m_initialised; }

protected:
    explicit IComponent(E_ComponentId id) : m_id(id) {}
    void setInitialised() { m_initialised = true; }

private:
    E_ComponentId m_id;
    bool m_initialised = false;
};
