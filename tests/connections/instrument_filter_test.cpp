#include "connections/instrument_filter.h"

#include <gtest/gtest.h>

#include "settings.h"

namespace {

constexpr std::uint32_t kShared = settings::kFamilyGroup3;

bool matches(std::span<const T_InstrumentFilter> filters, std::uint32_t family, std::uint32_t subfamily,
             std::uint32_t catalog) {
    T_InstrumentInfo info;
    info.FamilyType = family;
    info.SubfamilyType = subfamily;
    info.CatalogNumber = catalog;
    return MatchInstrumentFilter(info, filters);
}

TEST(InstrumentFilter, TheCompleteListAsksForTheFamilyOnly) {
    const InstrumentFilters all = allInstrumentFilters();
    EXPECT_EQ(all.size(), countInstrumentFilters());
    EXPECT_TRUE(matches(all, settings::kFamiliesGroup4.back(), 0, 0));
    EXPECT_TRUE(matches(all, kShared, 0, settings::kCatalogsNotInGroup0.front()));
    EXPECT_TRUE(matches(all, kShared, 0, 1));
    EXPECT_FALSE(matches(all, 0xABCDE, 0, 0));
    EXPECT_FALSE(matches({}, kShared, 0, 0));
}

TEST(InstrumentFilter, CatalogNumbersDivideTheSharedFamily) {
    for (const std::uint32_t catalog : settings::kCatalogsNotInGroup0) {
        EXPECT_FALSE(matches(kInstrumentGroups[0].filters, kShared, 0, catalog));
        EXPECT_TRUE(matches(kInstrumentGroups[3].filters, kShared, 0, catalog));
    }
    EXPECT_TRUE(matches(kInstrumentGroups[0].filters, kShared, 0, 1));
    EXPECT_FALSE(matches(kInstrumentGroups[3].filters, kShared, 0, 1));
}

TEST(InstrumentFilter, TheLastRecordWithAVerdictDecides) {
    static constexpr std::uint8_t kTwo[] = {2};
    static constexpr std::uint32_t kSeventy[] = {70};
    const T_InstrumentFilter plain{.family = 5};
    const T_InstrumentFilter only2{.family = 5, .includedSubfamilies = kTwo};
    const T_InstrumentFilter not2{.family = 5, .excludedSubfamilies = kTwo};
    const T_InstrumentFilter none{.family = 5, .includedSubfamilies = std::span<const std::uint8_t>()};
    const T_InstrumentFilter not2Not70{.family = 5, .excludedSubfamilies = kTwo, .excludedCatalogs = kSeventy};
    const struct {
        const char* what;
        InstrumentFilters filters;
        std::uint32_t subfamily;
        bool passes;
    } cases[] = {
        {"included", {only2}, 2, true},
        {"not included", {only2}, 3, false},
        {"beyond a byte", {only2}, 258, false},
        {"empty included list", {none}, 2, false},
        {"a rejection outlasts a record without lists", {not2, plain}, 2, false},
        {"a later inclusion lifts it", {not2, only2}, 2, true},
        {"a later exclusion wins too", {only2, not2}, 2, false},
        {"the catalog of a rejected subfamily is not looked at", {not2Not70, only2}, 2, true},
        {"but that of an accepted one is", {not2Not70}, 3, false},
    };
    for (const auto& test : cases) {
        EXPECT_EQ(matches(test.filters, 5, test.subfamily, 70), test.passes) << test.what;
    }
}

}  // namespace
