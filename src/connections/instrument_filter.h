#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "connections/instrument_info.h"

// Names one family of instruments that the library serves. An included list admits its entries only, none
// when it is empty, and overrides the excluded list beside it. The lists are constants, not owned.
struct T_InstrumentFilter {
    std::uint32_t family = 0;
    std::optional<std::span<const std::uint8_t>> includedSubfamilies{};
    std::span<const std::uint8_t> excludedSubfamilies{};
    std::optional<std::span<const std::uint32_t>> includedCatalogs{};
    std::span<const std::uint32_t> excludedCatalogs{};
};

using InstrumentFilters = std::vector<T_InstrumentFilter>;

struct T_InstrumentGroup {
    std::uint32_t id;
    std::span<const T_InstrumentFilter> filters;
};

// The maker's products, from the build settings.
extern const std::array<T_InstrumentGroup, 5> kInstrumentGroups;

// The complete list: every record of every group, in table order.
InstrumentFilters allInstrumentFilters();
std::uint32_t countInstrumentFilters();

// Whether the library serves the device. The complete list asks for the family only. In a partial list, the
// last record of that family with a verdict on the subfamily decides it, and likewise for the catalog number.
bool MatchInstrumentFilter(const T_InstrumentInfo& info, std::span<const T_InstrumentFilter> filters);
