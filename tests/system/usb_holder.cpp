// A second host program with the instrument of a given serial number on its bus. Its first line starts the
// library: "init" with a plain init(), which leaves the switches as they are when the library is loaded, any other
// with USB instruments opened by the host. Then it opens the instrument for the line "open", closes it for any other
// and prints each result, but for "init" prints 1 when the instrument was open by the time that it was reported.

#include <qor/communication.h>

#include <iostream>
#include <string>

#include "simulator/usb_instrument.h"

int main(int argc, char** argv) {
    std::string line;
    if (argc != 2 || !std::getline(std::cin, line)) {
        return 2;
    }
    sim::UsbInstrument instrument({.serialNumber = argv[1]});
    instrument.plug();
    configureLogFiles("holder", nullptr);
    if (line == "init") {
        init(nullptr, nullptr);
    } else {
        init2(nullptr, nullptr, {}, {.tcpIp = 0, .usb = 1, .usbAutoInit = 0, .reserved = 0});
    }
    waitForEvent(QOR_EVENT_INSTRUMENT_ADDED, nullptr);
    do {
        if (line == "init") {
            std::cout << instrument.isClaimed() << std::endl;
        } else {
            std::cout << (line == "open" ? initConnection("USB0") : deinitConnection("USB0")) << std::endl;
        }
    } while (std::getline(std::cin, line));
    return deInit();
}
