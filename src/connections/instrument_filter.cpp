#include "connections/instrument_filter.h"

#include <algorithm>
#include <cstddef>

#include "settings.h"

namespace {

template <std::size_t Count>
constexpr std::array<T_InstrumentFilter, Count> filtersOf(const std::array<std::uint32_t, Count>& families) {
    std::array<T_InstrumentFilter, Count> filters{};
    for (std::size_t i = 0; i < Count; ++i) {
        filters[i].family = families[i];
    }
    return filters;
}

// Groups 0 and 3 share a family, which its catalog numbers divide between them.
constexpr auto kGroup0 = [] {
    auto filters = filtersOf(settings::kFamiliesGroup0);
    for (T_InstrumentFilter& filter : filters) {
        if (filter.family == settings::kFamilyGroup3) {
            filter.excludedCatalogs = settings::kCatalogsNotInGroup0;
        }
    }
    return filters;
}();
constexpr auto kGroup1 = filtersOf(settings::kFamiliesGroup1);
constexpr auto kGroup2 = filtersOf(settings::kFamiliesGroup2);
constexpr std::array kGroup3{
    T_InstrumentFilter{.family = settings::kFamilyGroup3, .includedCatalogs = settings::kCatalogsGroup3}};
constexpr auto kGroup4 = filtersOf(settings::kFamiliesGroup4);

// What a record's two lists say about `value`; `earlier` when they say nothing.
template <class T>
bool passes(std::uint32_t value, const std::optional<std::span<const T>>& included, std::span<const T> excluded,
            bool earlier) {
    const auto holdsValue = [value](std::span<const T> list) {
        return std::find(list.begin(), list.end(), value) != list.end();
    };
    return included ? holdsValue(*included) : earlier && !holdsValue(excluded);
}

}  // namespace

constinit const std::array<T_InstrumentGroup, 5> kInstrumentGroups{
    {{0, kGroup0}, {1, kGroup1}, {2, kGroup2}, {3, kGroup3}, {4, kGroup4}}};

InstrumentFilters allInstrumentFilters() {
    InstrumentFilters filters;
    for (const T_InstrumentGroup& group : kInstrumentGroups) {
        filters.insert(filters.end(), group.filters.begin(), group.filters.end());
    }
    return filters;
}

std::uint32_t countInstrumentFilters() {
    std::size_t count = 0;
    for (const T_InstrumentGroup& group : kInstrumentGroups) {
        count += group.filters.size();
    }
    return static_cast<std::uint32_t>(count);
}

bool MatchInstrumentFilter(const T_InstrumentInfo& info, std::span<const T_InstrumentFilter> filters) {
    bool found = false;
    bool subfamilyOk = true;
    bool catalogOk = true;
    for (const T_InstrumentFilter& filter : filters) {
        if (filter.family != info.FamilyType) {
            continue;
        }
        if (filters.size() == countInstrumentFilters()) {
            return true;
        }
        found = true;
        subfamilyOk = passes(info.SubfamilyType, filter.includedSubfamilies, filter.excludedSubfamilies, subfamilyOk);
        if (subfamilyOk) {
            catalogOk = passes(info.CatalogNumber, filter.includedCatalogs, filter.excludedCatalogs, catalogOk);
        }
    }
    return found && subfamilyOk && catalogOk;
}
