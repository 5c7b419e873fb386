/*
 * Builds measurement, standard and tolerance objects in memory and checks what their lookups and
 * limit calculations return. The domain cases add children step by step and ask again after a
 * step, because the answers depend on kind, id and order of the children. The tolerance cases go
 * through tables: setLimits() stores four limits, effectiveLimits() reads back what they amount to
 * for a target, and both use the index order of Limits.
 */
#include "data/domain.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>

#include "data/parameters.h"
#include "data/tolerances.h"

namespace Qor::Data {
namespace {

using Limit = CScaleTolerance::Limit;
using Limits = std::array<Limit, 4>;  // MinFailed, MinWarning, MaxWarning, MaxFailed
// Marks an absent limit in the tables and also compares equal to an empty result such as that of
// GetStandardGuid().
constexpr std::nullopt_t kNone = std::nullopt;

void setLimits(CScaleTolerance& tolerance, const Limits& limits) {
    tolerance.SetMinFailed(limits[0]);
    tolerance.SetMinWarning(limits[1]);
    tolerance.SetMaxWarning(limits[2]);
    tolerance.SetMaxFailed(limits[3]);
}

// Without a target argument the getters receive an empty one and work from the target stored in
// the tolerance; the mode table checks both ways.
Limits effectiveLimits(const CScaleTolerance& tolerance, Limit target = {}) {
    return {tolerance.GetEffectiveMinFailed(target), tolerance.GetEffectiveMinWarning(target),
            tolerance.GetEffectiveMaxWarning(target), tolerance.GetEffectiveMaxFailed(target)};
}

// A scale value is looked up by id and kind together: the CParameterFloat with id 5 is neither
// overwritten nor taken for the scale value 5. That leaves three children, and the second call for
// id 5 turns 1 into 3.
TEST(Domain, AScaleValueIsAddedOnceAndThenChanged) {
    CMeasureValue measurement;
    measurement.Add(makeExportable<CParameterFloat>(5, 9.0F));
    measurement.SetScaleValue(5, 1);
    measurement.SetScaleValue(6, 2);
    measurement.SetScaleValue(5, 3);
    EXPECT_EQ(measurement.GetChildren().GetCount(), 3);
    EXPECT_EQ(measurement.FindChildOfKind<CScaleValue>()->GetValue(), 3.0F);
    EXPECT_EQ(measurement.FindChildOfKind<CParameterFloat>()->GetValue(), 9.0F);
}

// A series names its standard by guid only, so the group has no standard until a child with that
// guid is added.
TEST(Domain, AGroupFindsItsStandard) {
    const CGuid guid = CGuid::NewGuid();
    const auto standard = makeExportable<CStandard>("white", guid);
    CMeasureSeriesGroup seriesGroup;
    seriesGroup.AddChild(makeExportable<CMeasureSeries>(guid, "series"));
    EXPECT_FALSE(seriesGroup.GetStandard());
    seriesGroup.AddChild(standard);
    EXPECT_EQ(seriesGroup.GetStandard(), standard);

    // Only the first CGroupData counts.
    CStandardGroup group;
    const auto firstData = makeExportable<CGroupData>();
    const auto secondData = makeExportable<CGroupData>();
    secondData->Add(standard);
    group.Add(standard);
    // A standard placed directly in the group is not found; it has to sit inside a CGroupData.
    EXPECT_EQ(group.GetStandard(), nullptr);
    group.Add(firstData);
    group.Add(secondData);
    // firstData is still empty and hides secondData, although that one holds the standard.
    EXPECT_EQ(group.GetStandardGuid(), kNone);
    firstData->Add(standard);
    EXPECT_EQ(group.GetStandardGuid(), guid);
}

// The first child with id 10020 decides. In the organizer it is an integer, so the string behind
// it with the same id is not considered.
TEST(Domain, OnlyTheFirstChildOfItsIdIsTheStringChild) {
    COrganizer organizer;
    organizer.Add(makeExportable<CDataValueInt32>(10020));
    organizer.Add(makeExportable<CDataValueString>(10020));
    EXPECT_FALSE(organizer.HasStringChild());

    CStandard standard;
    EXPECT_FALSE(standard.HasStringChild());
    standard.Add(makeExportable<CDataValueString>(10020));
    EXPECT_TRUE(standard.HasStringChild());
}

// An empty text does not count as content, so "A" is still accepted after it, while "B" comes too
// late.
TEST(Domain, ASignatureKeepsItsFirstContent) {
    CSignature signature;
    for (const char* content : {"", "A", "B"}) {
        signature.SetContent(content);
    }
    EXPECT_EQ(signature.GetContent(), "A");
}

// With target 100, Relative subtracts the minima and adds the maxima: 7 gives 93 and 5 gives 105.
// Symmetry derives the minima from the maxima and ignores the stored ones: 100 - 5 = 95, or for
// Percental 100 * (2 - 1.5) = 50. Absolute limits pass unchanged. A relative tolerance without a
// target and an unknown mode have no limits.
TEST(Tolerance, EffectiveLimitsFollowModeSymmetryAndTarget) {
    using enum E_ToleranceMode;
    const struct {
        E_ToleranceMode mode;
        bool isSymmetric;
        Limit target;
        Limits stored;
        Limits effective;
    } cases[] = {
        {Absolute, true, 100, {kNone, 2, 8, 10}, {kNone, 2, 8, 10}},
        {Relative, false, 100, {7, kNone, 3, 5}, {93, kNone, 103, 105}},
        {Relative, true, 100, {7, 6, 3, 5}, {95, 97, 103, 105}},
        {Relative, false, kNone, {7, 6, 3, 5}, {}},
        {Percental, false, 100, {0.25F, 0.5F, 1.25F, 1.5F}, {25, 50, 125, 150}},
        {Percental, true, 100, {kNone, kNone, 1.25F, 1.5F}, {50, 75, 125, 150}},
        {E_ToleranceMode{3}, false, 100, {7, 6, 3, 5}, {}},
    };
    for (const auto& [mode, isSymmetric, target, stored, effective] : cases) {
        CScaleTolerance tolerance(mode);
        tolerance.SetIsSymmetric(isSymmetric);
        setLimits(tolerance, stored);
        // The target is passed in before the tolerance has one of its own, so this shows that the
        // argument alone is enough.
        EXPECT_EQ(effectiveLimits(tolerance, target), effective);
        tolerance.SetTarget(target);
        EXPECT_EQ(effectiveLimits(tolerance), effective);
    }
}

TEST(Tolerance, ClassifiesWithStrictComparisons) {
    using enum E_ScaleState;
    CScaleTolerance tolerance;
    // Without limits there is nothing to compare with, and the state is None instead of Ok.
    EXPECT_EQ(tolerance.Check(1), None);
    setLimits(tolerance, {0, 2, 8, 10});
    const std::pair<float, E_ScaleState> cases[] = {{11, Failed}, {10, Warning},      {8, Ok}, {2, Ok}, {0, Warning},
                                                    {-1, Failed}, {std::nanf(""), Ok}};
    // A value on a limit is still inside it: 10 does not exceed MaxFailed 10 but does exceed
    // MaxWarning 8, hence Warning. Comparisons with NaN are false, so NaN crosses no limit and is
    // Ok.
    for (const auto& [value, state] : cases) {
        EXPECT_EQ(tolerance.Check(CDataValueFloat(value)), state) << value;
    }

    // Switching symmetry off after the limits were stored leaves both minima empty and the maxima
    // as they were.
    tolerance.SetIsSymmetric(false);
    EXPECT_EQ(effectiveLimits(tolerance), (Limits{kNone, kNone, 8, 10}));
}

// The ids are compared as text, so changing a built-in id fails here. The lookup passes over the
// bare tolerance added first, and a group built without an id is the one found for GetNone().
TEST(Tolerance, SettingsFindTheTolerancesOfABuiltInGroup) {
    EXPECT_EQ(CToleranceGroup::GetHorizontal().GetId().ToString(), "761c3105-3641-4300-ae2c-59494a6093e8");
    EXPECT_EQ(CToleranceGroup::GetVertical().GetId().ToString(), "08a4e114-b016-486e-99d6-ae7de3ad96e1");

    CScaleSettings settings;
    const auto none = makeExportable<CScaleToleranceGroup>();
    const auto vertical = makeExportable<CScaleToleranceGroup>(CToleranceGroup::GetVertical().GetId());
    settings.Add(makeExportable<CScaleTolerance>());
    settings.Add(none);
    settings.Add(vertical);
    EXPECT_EQ(settings.FindToleranceGroup(CToleranceGroup::GetNone()), none.Get());
    EXPECT_EQ(settings.FindToleranceGroup(CToleranceGroup::GetVertical()), vertical.Get());
    EXPECT_EQ(settings.FindToleranceGroup(CToleranceGroup::GetHorizontal()), nullptr);
    EXPECT_TRUE(settings.IsEnabled());
}

}  // namespace
}  // namespace Qor::Data
