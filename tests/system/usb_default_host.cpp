// A host program that leaves the library's switches as they are when it is loaded: it starts it with a plain
// init(), with an instrument of the given serial number on its bus. To each line it answers 1 when the library
// had opened the instrument by the time that it reported it, and 0 otherwise.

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
    configureLogFiles("default_host", nullptr);
    std::uint32_t type = QOR_EVENT_NONE;
    if (init(nullptr, nullptr) != QOR_OK || waitForEvent(QOR_EVENT_INSTRUMENT_ADDED, &type) != QOR_OK ||
        type != QOR_EVENT_INSTRUMENT_ADDED) {
        return 1;
    }
    const bool opened = instrument.isClaimed();
    for (std::string line; std::getline(std::cin, line);) {
        std::cout << opened << std::endl;
    }
    return deInit();
}
