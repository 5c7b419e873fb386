#include "connections/cloud/device_status.h"

#include <gmock/gmock.h>

#include "connections/cloud/websocket_ports.h"

namespace {

TEST(DeviceStatusTest, ReadsEveryKeyAndSkipsShortLines) {
    const std::vector<T_CloudDeviceStatus> statuses = CWebsocketPorts::ParseStatus(
        "id=A,online=1,last_seen_epoch=5000000000s,app_type=0,serial_number=0123456789,catalog_number=-5,"
        "firmware_version=2.4,instrument_number=N7,instrument_name=Bench 4,sub_family_type=3,family_type=7\n"
        "\n"
        "id=B,online=1,\n"
        "C,id,online_now=1");

    T_CloudDeviceStatus a{"A", true, 5000000000, {}, "0123456789"};
    a.information = {"2.4", "N7", 7, 3, 0xFFFFFFFB, 0, "", false, "Bench 4"};
    EXPECT_THAT(statuses, testing::ElementsAre(a, T_CloudDeviceStatus{"C", true, 0, {}, ""}));
}

TEST(DeviceStatusTest, AnUnusableValueChangesNothing) {
    const std::string line = "id=A,online=1,last_seen_epoch=9,serial_number=S,family_type=7,";
    const std::string tooLong(101, 'x');
    const std::string fields[] = {
        "online=2",
        "online=",
        "online=0=0",
        "last_seen_epoch=abc",
        "last_seen_epoch=9223372036854775808",
        "app_type=2",
        "serial_number=01234567890",
        "catalog_number=2147483648",
        "catalog_number=+1",
        "catalog_number= 1",
        "family_type=-1",
        "sub_family_type=-1",
        "firmware_version=" + tooLong,
        "instrument_number=" + tooLong,
        "instrument_name=" + tooLong,
        "unknown=1",
    };
    ASSERT_TRUE(ParseStatusLine(line));
    for (const std::string& field : fields) {
        EXPECT_EQ(ParseStatusLine(line + field), ParseStatusLine(line)) << field;
    }
}

}  // namespace
