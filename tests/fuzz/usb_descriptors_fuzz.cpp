// The input stands in turn for each descriptor that a USB device answers with.

#include <algorithm>

#include "connections/usb/usb_connections.h"
#include "connections/usb/usb_descriptors.h"
#include "fuzz.h"
#include "runtime/text/strings.h"

namespace {

// An embedded NUL counts as a misfit, since a reader of C strings would see a shorter text.
bool fits(const std::string& text, std::size_t size) {
    return text.size() <= size && text.find('\0') == std::string::npos;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    constexpr std::size_t kSerialNumberSize = 32;
    const ByteSpan bytes(data, size);

    const T_InstrumentInfo info = describeInstrument(bytes, 0xFFFF);
    require(fits(info.FirmwareVersion, 32) && fits(info.InstrumentName, 64), "a text stays within its field");

    if (const auto pipes = findBulkPipes(bytes)) {
        // Bit 7 of a USB endpoint address is the direction: 0x81 is an input and 0x01 an output.
        // Zero is the control endpoint and so no bulk pipe.
        require(pipes->in >= 0x80 && pipes->out > 0 && pipes->out < 0x80, "each pipe has its direction");
    }
    // String descriptor 0 holds the language list, so it cannot be the index of a text.
    require(textIndex(bytes, E_UsbDeviceText::SerialNumber) != 0, "the list of languages is no text");

    const auto serialNumber = stringDescriptorText(bytes, kSerialNumberSize);
    require(serialNumber || !firstLanguage(bytes), "languages come from a string descriptor");
    if (serialNumber) {
        require(fits(*serialNumber, kSerialNumberSize - 1), "a text leaves room for its NUL");
        // Half of a surrogate pair, or a character cut in the middle, would not survive the way
        // through UTF-16 and back.
        require(toUtf8(toUtf16(*serialNumber)) == *serialNumber, "a text is well-formed");
        // The larger limit may only add to the end of the text.
        require(stringDescriptorText(bytes, 1024)->starts_with(*serialNumber), "a text is only cut");

        const std::string name = deviceLockName(info, *serialNumber);
        // Printable ASCII without path separators, so that the name stays one component of a path.
        const auto isHarmless = [](char c) { return c >= ' ' && c <= '~' && c != '/' && c != '\\'; };
        require(name.size() <= 240 && std::all_of(name.begin(), name.end(), isHarmless), "the lock's name is valid");
    }
    return 0;
}
