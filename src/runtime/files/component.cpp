#include "runtime/files/component.h"

const char* componentName(E_ComponentId id) {
    switch (id) {
        case E_ComponentId::Uart: return "UART";
        case E_ComponentId::Usb: return "USB";
        case E_ComponentId::Heap: return "HEAP";
        case E_ComponentId::FileSystem: return "FILESYSTEM";
        case E_ComponentId::Led: return "LED";
        case E_ComponentId::ButtonSet: return "BUTTONSET";
        case E_ComponentId::Timer: return "TIMER";
        case E_ComponentId::Spi: return "SPI";
        case E_ComponentId::I2c: return "I2C";
        case E_ComponentId::Rtc: return "RTC";
        case E_ComponentId::Buzzer: return "BUZZER";
        case E_ComponentId::FlashDriver: return "FLASHDRIVER";
        case E_ComponentId::FirmwareCtrl: return "FIRMWARECTRL";
        case E_ComponentId::Camera: return "CAMERA";
        case E_ComponentId::Acceleration: return "ACCELERATION";
    }
    return "Unknown component";
}
