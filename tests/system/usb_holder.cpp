// A second host program with the instrument of a given serial number on its bus. It opens the instrument for
// the line "open" and closes it for any other, and prints each result.

#include <qor/communication.h>

#include <iostream>
#include <string>

#include "simulator/usb_instrument.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        return 2;
    }
    sim::UsbInstrument instrument({.serialNumber = argv[1]});
    instrument.plug();
    configureLogFiles("holder", nullptr);
    init2(nullptr, nullptr, {}, {.tcpIp = 0, .usb = 1, .usbAutoInit = 0, .reserved = 0});
    waitForEvent(QOR_EVENT_INSTRUMENT_ADDED, nullptr);
    for (std::string line; std::getline(std::cin, line);) {
        std::cout << (line == "open" ? initConnection("USB0") : deinitConnection("USB0")) << std::endl;
    }
    return deInit();
}
