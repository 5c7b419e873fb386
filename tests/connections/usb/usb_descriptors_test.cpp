/*
 * Feeds descriptor bytes built by hand to the functions that read USB descriptors, so no device is
 * needed. The inputs are strings that are cut short, extended or given a false length byte, and
 * the results show what is still taken from them. Fields that a description lacks keep their
 * defaults. The last test covers the lock name that is formed from an instrument's data and its
 * serial text.
 */
#include "connections/usb/usb_descriptors.h"

#include <gmock/gmock.h>

#include "connections/usb/usb_connections.h"
#include "simulator/usb_instrument.h"

namespace {

using namespace std::string_literals;

// The description follows the 18 bytes of the device descriptor, which stay zero here.
T_InstrumentInfo describe(const std::string& description) {
    return describeInstrument(asBytes(std::string(18, '\0') + description), 0);
}

// The fields that an instrument describes, as one text.
std::string fieldsOf(const T_InstrumentInfo& info) {
    return info.FirmwareVersion + '|' + std::to_string(info.SubfamilyType) + '|' + info.InternalNumber + '|' +
           std::to_string(info.CatalogNumber) + '|' + std::to_string(info.AppType) + '|' + info.InstrumentName;
}

// Changes only the length that the descriptor claims, not the bytes that are there, so the two can
// contradict each other.
std::string withLength(std::string descriptor, char length) {
    descriptor[0] = length;
    return descriptor;
}

TEST(UsbDescriptors, TakeOnlyTheFieldsThatADescriptionHolds) {
    const std::string binary = sim::binaryDescription({.internalNumber = -5});
    const std::string full = sim::binaryDescription({std::string(32, 'v'), 1, 2, 3, 4, std::string(64, 'n')});
    const std::string nothing = "|0||0|255|";
    // A field counts only if it lies wholly within both the claimed length and the bytes present:
    // with 45 the number -5 is kept and the catalog number falls back to 0, while a cut to 41
    // bytes loses the -5 as well. The name is dropped at 113 and at 115. In text form the version
    // ends at a zero byte, " 12x" is read as 12, and 99999999999 is held at 2147483647.
    const std::pair<std::string, std::string> cases[] = {
        {binary, "2.1.0|4|-5|6801|2|Simulated"},
        {full + "beyond", std::string(32, 'v') + "|1|2|3|4|" + std::string(64, 'n')},
        {withLength(binary, 113), "2.1.0|4|-5|6801|2|"},
        {withLength(binary, 115) + 'x', "2.1.0|4|-5|6801|2|"},
        {withLength(binary, 45), "2.1.0|4|-5|0|255|"},
        {binary.substr(0, 41), "2.1.0|4||0|255|"},
        {withLength(binary, 32), nothing},
        {sim::textDescription("1.2.3", "4"), "1.2.3|4||0|255|"},
        {sim::textDescription("1\0hidden"s, " 12x"), "1|12||0|255|"},
        {sim::textDescription("1", "99999999999"), "1|2147483647||0|255|"},
        {sim::textDescription("", "4"), nothing},
        {"\3\0031\3\0054", "1|0||0|255|"},  // an endpoint follows
        {"\3\0031\4\0034", "1|0||0|255|"},  // the second reaches beyond the end
        {"\3\0051", nothing},
        {"\1\0031", nothing},
        {"", nothing},
    };
    for (const auto& [description, fields] : cases) {
        EXPECT_EQ(fieldsOf(describe(description)), fields) << testing::PrintToString(description);
    }
}

TEST(UsbDescriptors, DeriveTheFamilyFromTheProductId) {
    // The family is not simply the low 12 bits: 0x3005 gives 5, but 0x6001 gives 0x1001.
    for (const auto& [productId, family] : {std::pair(0x0120, 0x120U), {0x1000, 0}, {0x3005, 5}, {0x6001, 0x1001}}) {
        EXPECT_EQ(describeInstrument({}, productId).FamilyType, family);
    }
}

TEST(UsbDescriptors, CutATextBetweenCharacters) {
    // Length 8, type 3, then three UTF-16 characters that take 1, 2 and 1 bytes in UTF-8. The text
    // stays below the limit: 5 admits all 4 bytes, 4 admits 3, and 3 leaves no room for the whole
    // second character, which is dropped rather than split.
    const std::string descriptor = "\x08\3a\0\xE4\0b\0"s;
    EXPECT_EQ(stringDescriptorText(asBytes(descriptor), 5), "a\xC3\xA4\x62");
    EXPECT_EQ(stringDescriptorText(asBytes(descriptor), 4), "a\xC3\xA4");
    EXPECT_EQ(stringDescriptorText(asBytes(descriptor), 3), "a");
    // Only 7 of the 8 claimed bytes are there, which gives no text at all rather than a shorter
    // one.
    EXPECT_EQ(stringDescriptorText(asBytes(descriptor).first(7), 5), std::nullopt);
}

TEST(UsbDescriptors, FindTheBulkPipesOfOneDefaultSetting) {
    const auto setting = [](char number, char alternate) {
        return std::string{9, 4, number, alternate, 0, 0, 0, 0, 0};
    };
    const auto endpoint = [](char address, char type) { return std::string{7, 5, address, type, 64, 0, 0}; };
    // Interface 0 has a bulk input but no bulk output in its default setting. Alternate setting 1
    // has both, yet does not count, and pipes of two settings must not be combined.
    const std::string unusable = setting(0, 0) + endpoint('\x81', 2) + endpoint(1, 3) +  // an interrupt endpoint
                                 setting(0, 1) + endpoint('\x81', 2) + endpoint(1, 2);
    EXPECT_FALSE(findBulkPipes(asBytes(unusable)));

    const auto pipes = findBulkPipes(asBytes(unusable + setting(1, 0) + endpoint(3, 2) + endpoint('\x84', 2)));
    ASSERT_TRUE(pipes);
    // Interface number, input pipe, output pipe. The output endpoint comes first in the
    // descriptor, so the direction is taken from the top bit of the address and not from the
    // order.
    EXPECT_THAT(*pipes, testing::FieldsAre(1, 0x84, 3));
}

TEST(DeviceLockName, EscapesWhatCouldLeadElsewhere) {
    const T_InstrumentInfo info = {"", "-7", 12, 3, 0, 0, "", false, ""};
    EXPECT_EQ(deviceLockName(info, "AB 12-3.4"), "Global_SEM_12_3_-7_AB 12-3.4");
    // The percent sign is escaped as well, so a serial text that already contains %2F cannot yield
    // the same name as one with a slash. Dots stay as they are.
    EXPECT_EQ(deviceLockName(info, "/../\\\n\x7F%\xC3"), "Global_SEM_12_3_-7_%2F..%2F%5C%0A%7F%25%C3");
}

}  // namespace
