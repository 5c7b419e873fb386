#include "runtime/text/date_time.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>

#include "platform/local_time.h"
#include "runtime/text/ascii.h"

namespace {

constexpr int kFirstYear = 2000;
constexpr int kLastYear = 2099;
constexpr std::chrono::sys_days kEpoch = std::chrono::year{kFirstYear - 1} / 1 / 1;

constinit std::atomic<int> g_zoneMinutes = 120;
constinit std::atomic<bool> g_daylightSaving = false;

bool isValidDate(int year, int month, int day) {
    constexpr std::array kMonthLengths = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return year >= kFirstYear && year <= kLastYear && month >= 1 && month <= 12 && day >= 1 &&
           day <= kMonthLengths[month - 1] + (month == 2 && IsLeapYear(year) ? 1 : 0);
}

std::string zeroPadded(int number, int digits) {
    char text[sizeof "-2147483648"];
    std::snprintf(text, sizeof text, "%0*d", digits, number);
    return text;
}

std::string formatZone(int minutes) {
    const int distance = std::abs(minutes);
    return (minutes < 0 ? '-' : '+') + zeroPadded(distance / 60, 2) + ':' + zeroPadded(distance % 60, 2);
}

// The number of at most two digits at `position`; 0 when there is none.
int twoDigitsAt(std::string_view text, std::size_t position) {
    int number = 0;
    for (std::size_t i = position; i < std::min(position + 2, text.size()) && isAsciiDigit(text[i]); ++i) {
        number = number * 10 + (text[i] - '0');
    }
    return number;
}

}  // namespace

CDateTime::CDateTime(int year, int month, int day, int hour, int minute, int second)
    : CDateTime(year, month, day, hour, minute, second, g_zoneMinutes) {}

CDateTime::CDateTime(int year, int month, int day, int hour, int minute, int second, int zoneMinutes) {
    Set(year, month, day, hour, minute, second, zoneMinutes);
}

CDateTime::CDateTime(const char* isoText) : CDateTime(std::string_view(isoText != nullptr ? isoText : "")) {}

CDateTime CDateTime::Now() {
    return FromSystemTime(platform::systemTime());
}

CDateTime CDateTime::FromSystemTime(std::int64_t secondsSince1970) {
    const std::tm local = platform::localTime(secondsSince1970);
    return {local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec};
}

CDateTime CDateTime::FromDosDateTime(std::uint32_t packed) {
    const auto bits = [packed](int first, int count) { return static_cast<int>(packed >> first) & ((1 << count) - 1); };
    return {1980 + bits(25, 7), bits(21, 4), bits(16, 5), bits(11, 5), bits(5, 6), 2 * bits(0, 5), 0};
}

CDateTime CDateTime::FromSeconds(std::uint32_t seconds) {
    CDateTime value;
    value.m_seconds = seconds;
    return value;
}

void CDateTime::Set(int year, int month, int day, int hour, int minute, int second, int zoneMinutes) {
    std::int64_t days = 0;
    if (isValidDate(year, month, day)) {
        days = (std::chrono::sys_days(std::chrono::year{year} / month / day) - kEpoch).count();
    }
    m_seconds = static_cast<std::uint32_t>(((days * 24 + hour) * 60 + minute - zoneMinutes) * 60 + second);
}

void CDateTime::ParseIso(std::string_view text) {
    std::array<std::uint16_t, 8> fields{};
    std::size_t current = 0;
    bool west = false;
    bool inFraction = false;
    for (const char c : text) {
        if (inFraction && c != '+' && c != '-') {
            continue;
        }
        inFraction = c == '.';
        if (isAsciiDigit(c) && current < fields.size()) {
            fields[current] = static_cast<std::uint16_t>(fields[current] * 10 + (c - '0'));
        } else if (c == '-' || c == 'T') {
            west = c == '-';
            ++current;
        } else if (c == ':' || c == '+') {
            ++current;
        }
    }
    const auto [year, month, day, hour, minute, second, zoneHours, zoneMinutes] = fields;
    Set(year, month, day, hour, minute, second, (west ? -1 : 1) * (zoneHours * 60 + zoneMinutes));
}

void CDateTime::AddDays(std::int32_t days) {
    m_seconds += static_cast<std::uint32_t>(days) * kSecondsPerDay;
}

T_CivilTime CDateTime::ToCivil(int zoneMinutes, bool daylightSaving) const {
    const int offset = zoneMinutes + (daylightSaving ? 60 : 0);
    const std::uint32_t shifted = m_seconds + static_cast<std::uint32_t>(offset) * 60;
    const std::chrono::days days(shifted / kSecondsPerDay);
    const std::chrono::year_month_day date =
        days.count() == 0 ? std::chrono::year{kFirstYear} / 1 / 1 : std::chrono::year_month_day(kEpoch + days);
    const auto secondOfDay = static_cast<int>(shifted % kSecondsPerDay);
    return {.year = static_cast<int>(date.year()),
            .month = static_cast<int>(static_cast<unsigned>(date.month())),
            .day = static_cast<int>(static_cast<unsigned>(date.day())),
            .hour = secondOfDay / 3600,
            .minute = secondOfDay / 60 % 60,
            .second = secondOfDay % 60,
            .zoneHours = offset / 60,
            .zoneMinutes = offset % 60};
}

T_CivilTime CDateTime::ToLocalCivil() const {
    return ToCivil(g_zoneMinutes, g_daylightSaving);
}

std::string CDateTime::FormatIso() const {
    const T_CivilTime time = ToLocalCivil();
    return FormatPattern(time, "yyyy-mm-ddTHH:MM:SS") + formatZone(time.zoneHours * 60 + time.zoneMinutes);
}

std::string CDateTime::FormatWithPattern(std::string_view pattern, bool daylightSaving) const {
    return FormatPattern(ToCivil(g_zoneMinutes, daylightSaving), pattern);
}

std::string CDateTime::FormatPattern(const T_CivilTime& time, std::string_view pattern) {
    constexpr std::string_view kLetters = "ymdhHMSa";
    std::array<std::string, kLetters.size()> untaken = {
        zeroPadded(time.year, 4),   zeroPadded(time.month, 2),
        zeroPadded(time.day, 2),    zeroPadded((time.hour + 11) % 12 + 1, 2),
        zeroPadded(time.hour, 2),   zeroPadded(time.minute, 2),
        zeroPadded(time.second, 2), time.hour < 12 ? "am" : "pm"};
    std::string text(pattern);
    for (char& c : text) {
        const std::size_t field = kLetters.find(c == 'p' ? 'a' : c);
        if (field != std::string_view::npos) {
            c = untaken[field].empty() ? ' ' : untaken[field].front();
            untaken[field].erase(0, 1);
        }
    }
    return text;
}

void CDateTime::SetZone(int hours, int minutes, bool daylightSaving) {
    g_zoneMinutes = hours * 60 + (hours < 0 ? -std::abs(minutes) : minutes);
    g_daylightSaving = daylightSaving;
}

void CDateTime::SetZone(std::string_view zoneText, bool daylightSaving) {
    const T_Zone zone = ZoneFromText(zoneText);
    SetZone(zone.hours, zone.minutes, daylightSaving);
}

T_Zone CDateTime::GetZone() {
    const int offset = g_zoneMinutes;
    return {offset / 60, std::abs(offset % 60), g_daylightSaving};
}

bool CDateTime::GetDst() {
    return g_daylightSaving;
}

std::string CDateTime::ZoneText() {
    return formatZone(g_zoneMinutes);
}

std::string CDateTime::IsoZonePart(std::string_view isoText) {
    const std::size_t sign = isoText.find_first_of("+-", isoText.find('T'));
    return sign == std::string_view::npos ? std::string() : std::string(isoText.substr(sign));
}

T_Zone CDateTime::ZoneFromText(std::string_view zoneText) {
    if (zoneText.empty()) {
        const int offset = g_zoneMinutes + (g_daylightSaving ? 60 : 0);
        return {offset / 60, offset % 60};
    }
    const int sign = zoneText.front() == '-' ? -1 : 1;
    if (zoneText.front() == '+' || zoneText.front() == '-') {
        zoneText.remove_prefix(1);
    } else if (zoneText.front() != '0') {
        return {};
    }
    return {sign * twoDigitsAt(zoneText, 0), sign * twoDigitsAt(zoneText, 3)};
}

int CDateTime::ZoneMinutes(std::string_view zoneText) {
    const T_Zone zone = ZoneFromText(zoneText);
    return zone.hours * 60 + zone.minutes;
}
