/*
 * Checks parsing, zone conversion, pattern output and system time for date values. The display
 * zone is process-wide, and a text without a zone is read in it, so the fixture sets it to zero
 * before each test.
 */
#include "runtime/text/date_time.h"

#include <gtest/gtest.h>

#include <ctime>

namespace {

class DateTime : public testing::Test {
protected:
    DateTime() { CDateTime::SetZone(0, 0, false); }
};

TEST_F(DateTime, ReadsIsoTextsForgivingly) {
    // Separators are not checked: the long chain of numbers reads as 03:04:05 with zone -06:07,
    // giving 09:11:05. An impossible date loses only its date part and keeps the time.
    const std::pair<const char*, const char*> cases[] = {
        {"2024-12-18T09:05:03+01:00", "2024-12-18T08:05:03+00:00"},
        {"2024-12-18T09:05:03.250-05:30", "2024-12-18T14:35:03+00:00"},
        {"2024-02-29T23:59:59Z", "2024-02-29T23:59:59+00:00"},
        {"2099-12-31T23:59:59.9", "2099-12-31T23:59:59+00:00"},
        {"2024-1-2-3-4-5-6-7-8-9-10", "2024-01-02T09:11:05+00:00"},
        {"2023-02-29T01:02:03", "2000-01-01T01:02:03+00:00"},
        {"2100-01-01T00:00:00", "2000-01-01T00:00:00+00:00"},
        {"2024-269-01T00:00:00", "2000-01-01T00:00:00+00:00"},
        {nullptr, "2000-01-01T00:00:00+00:00"},
    };
    for (const auto& [text, shown] : cases) {
        EXPECT_EQ(CDateTime(text).FormatIso(), shown);
    }
    // An invalid date counts as day 0 but is shown as 2000-01-01. The real 2000-01-01 lies 365 *
    // 86,400 = 31,536,000 seconds later.
    EXPECT_EQ(CDateTime("2023-02-29T00:00:01").GetSeconds(), 1U);
    EXPECT_EQ(CDateTime("2000-01-01T00:00:00"), CDateTime());
    EXPECT_EQ(CDateTime().GetSeconds(), 31536000U);
}

TEST_F(DateTime, IsShownInTheProcessWideZone) {
    const CDateTime value(2025, 1, 1, 0, 10, 0, 0);
    CDateTime::SetZone(-1, 30, false);
    EXPECT_EQ(value.FormatIso(), "2024-12-31T22:40:00-01:30");
    EXPECT_EQ(CDateTime(2024, 12, 31, 22, 40, 0), value);
    EXPECT_EQ(CDateTime::GetZone(), (T_Zone{-1, 30, false}));

    // The flag adds an hour to the offset, -30 + 60 = 30 minutes, while the zone text stays as
    // given.
    CDateTime::SetZone("-00:30", true);
    EXPECT_EQ(CDateTime::ZoneText(), "-00:30");
    EXPECT_EQ(value.FormatIso(), "2025-01-01T00:40:00+00:30");
    EXPECT_EQ(CDateTime::ZoneMinutes(""), 30);
    EXPECT_EQ(CDateTime::ZoneMinutes("02:15"), 135);
    EXPECT_EQ(CDateTime::IsoZonePart("2024-12-18T09:05:03.2-05:30"), "-05:30");
    EXPECT_EQ(CDateTime::IsoZonePart("2024-12-18"), "");
}

TEST_F(DateTime, FillsPatternsDigitByDigit) {
    // The fields hold years since 1980 and seconds in steps of two, so 44 means 2024 and 1 means 2
    // seconds.
    CDateTime value = CDateTime::FromDosDateTime(44U << 25 | 4 << 21 | 18 << 16 | 7 << 11 | 17 << 5 | 1);
    EXPECT_EQ(value.FormatWithPattern("dd.mm.yyyy HH:MM:SS", false), "18.04.2024 07:17:02");
    value.AddDays(-18);
    value.AddSeconds(4 * 3600);
    // Letters take digits from the left: yy gives 20 of 2024, and the third d finds no digit and
    // leaves a space.
    EXPECT_EQ(value.FormatWithPattern("yy ddd hh:MM ap", true), "20 31  12:17 pm");
}

TEST_F(DateTime, NowIsTheLocalTime) {
    const std::time_t before = std::time(nullptr);
    const CDateTime now = CDateTime::Now();
    // The upper bound is read after now, so a second that ticks over in between cannot fail the
    // test.
    EXPECT_LE(now, CDateTime::FromSystemTime(std::time(nullptr)));
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S", std::localtime(&before));
    EXPECT_EQ(CDateTime::FromSystemTime(before), CDateTime(text));
    EXPECT_GE(now, CDateTime(text));
    EXPECT_EQ(CDateTime::FromSystemTime(4'000'000'000).ToLocalCivil().year, 2096) << "beyond 31 bits";
}

}  // namespace
