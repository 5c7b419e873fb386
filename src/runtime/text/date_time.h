#pragma once

#include <compare>
#include <cstdint>
#include <string>
#include <string_view>

// A date-time as a calendar and a clock show it in one zone.
struct T_CivilTime {
    int year = 0;
    int month = 0;
    int day = 0;
    int hour = 0;
    int minute = 0;
    int second = 0;
    int zoneHours = 0;  // west of UTC, both zone fields are negative
    int zoneMinutes = 0;
};

struct T_Zone {
    int hours = 0;
    int minutes = 0;
    bool daylightSaving = false;

    bool operator==(const T_Zone&) const = default;
};

// A moment of the years 2000 to 2099, held as seconds since 1999-01-01 00:00:00 at zone offset 0.
// Nothing fails: an invalid date counts as 1999-01-01, which is shown as 2000-01-01.
// One process-wide zone, which any thread may read or set, says how values are shown.
class CDateTime {
public:
    // 2000-01-01 00:00:00.
    CDateTime() = default;
    // In the process-wide zone, without its daylight-saving hour.
    CDateTime(int year, int month, int day, int hour, int minute, int second);
    CDateTime(int year, int month, int day, int hour, int minute, int second, int zoneMinutes);
    // As ParseIso(); a null text gives the value 0.
    explicit CDateTime(const char* isoText);
    explicit CDateTime(std::string_view isoText) { ParseIso(isoText); }

    // The system's local time, taken as a time of the process-wide zone.
    static CDateTime Now();
    static CDateTime FromSystemTime(std::int64_t secondsSince1970);
    static CDateTime FromDosDateTime(std::uint32_t packed);
    static CDateTime FromSeconds(std::uint32_t seconds);

    void Set(int year, int month, int day, int hour, int minute, int second, int zoneMinutes);
    // Reads YYYY-MM-DDTHH:MM:SS[.fraction][+hh:mm] forgivingly. Without a zone the offset is 0.
    void ParseIso(std::string_view text);
    void AddDays(std::int32_t days);
    void AddSeconds(std::int32_t seconds) { m_seconds += static_cast<std::uint32_t>(seconds); }

    std::uint32_t GetSeconds() const { return m_seconds; }
    T_CivilTime ToCivil(int zoneMinutes, bool daylightSaving) const;
    T_CivilTime ToLocalCivil() const;
    // YYYY-MM-DDTHH:MM:SS+hh:mm in the process-wide zone.
    std::string FormatIso() const;
    std::string FormatWithPattern(std::string_view pattern, bool daylightSaving) const;

    // Each y, m, d, h (1 to 12), H, M and S of the pattern takes the next digit of its number, each a or p
    // the next letter of "am" or "pm"; one that finds none left becomes a space.
    static std::string FormatPattern(const T_CivilTime& time, std::string_view pattern);

    // With negative hours the minutes count westwards too, whatever their own sign.
    static void SetZone(int hours, int minutes, bool daylightSaving);
    static void SetZone(std::string_view zoneText, bool daylightSaving);
    // The minutes come without sign.
    static T_Zone GetZone();
    static bool GetDst();
    // "+hh:mm", without the daylight-saving hour.
    static std::string ZoneText();

    // From the sign of the zone to the end; empty when the text has none.
    static std::string IsoZonePart(std::string_view isoText);
    // Reads "+hh:mm", "-hh:mm" or "0h:mm". An empty text stands for the process-wide zone with its
    // daylight-saving hour, any other for offset 0.
    static T_Zone ZoneFromText(std::string_view zoneText);
    static int ZoneMinutes(std::string_view zoneText);

    bool operator==(const CDateTime&) const = default;
    // NOLINTNEXTLINE(modernize-use-nullptr): the check trips over the comparison that the compiler writes.
    auto operator<=>(const CDateTime&) const = default;

private:
    static constexpr std::uint32_t kSecondsPerDay = 24 * 60 * 60;

    std::uint32_t m_seconds = 365 * kSecondsPerDay;
};

constexpr bool IsLeapYear(int year) {
    return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}
