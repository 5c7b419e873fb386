/*
 * Checks what the data classes have in common: their type records, cloning, constructors and the
 * way collections hold and find children. Templates apply the same checks to lists of classes,
 * each list standing under its direct base. The remaining cases build small trees and watch
 * sharing, deep copies and search order. Objects are reference counted, so raw pointers in these
 * tests are usable only while some collection holds the object.
 */
#include "data/values.h"

#include <gtest/gtest.h>

#include <array>
#include <typeinfo>

#include "data/collections.h"
#include "data/commands.h"
#include "data/domain.h"
#include "data/instruments.h"
#include "data/tolerances.h"

namespace Qor::Data {
namespace {

// Compares each record's base with that of Base itself, so a class has to be listed under its
// direct parent; a more distant ancestor fails.
template <class Base, class... Classes>
void expectRecordsBelow() {
    const auto check = [](const CTypeContext* record, const char* name) {
        EXPECT_EQ(record->GetBase(), Base::GetStaticTypeContext()) << name;
    };
    (check(Classes::GetStaticTypeContext(), typeid(Classes).name()), ...);
}

// Needs a class with a default constructor. CloneClass is the class the clone reports, which
// differs from Class where a class has no clone of its own kind.
template <class Class, class CloneClass = Class>
void expectClone() {
    Class value;
    value.SetId(7);
    value.SetName("name");
    value.SetDescription("description");
    const auto clone = value.Clone();
    EXPECT_EQ(clone->GetTypeContext(), CloneClass::GetStaticTypeContext()) << typeid(Class).name();
    EXPECT_EQ(clone->GetId(), 7);
    // Both texts are joined so that one comparison covers them.
    EXPECT_EQ(clone->GetName() + clone->GetDescription(), "namedescription");
}

template <class Base, class... Classes>
void expectValuesBelow() {
    expectRecordsBelow<Base, Classes...>();
    (expectClone<Classes>(), ...);
}

// For classes whose clone is a plain CDataValueCollection. The record still has to name the
// class's real base; only the copy loses the class.
template <class Base, class... Classes>
void expectPlainClonesBelow() {
    expectRecordsBelow<Base, Classes...>();
    (expectClone<Classes, CDataValueCollection>(), ...);
}

// A class belongs in the list under its direct base and in the call that fits its clone. The first
// two calls check records only and clone nothing.
TEST(Values, EachClassHasItsRecordAndItsClone) {
    expectRecordsBelow<CExportable, CDataValueBase, CDataCommandDescription, CDataCommandError, CError, CType,
                       CTypeValue, CTypes, CToleranceGroup>();
    expectRecordsBelow<CDataValueBase, CInstrument>();
    expectValuesBelow<CDataValueBase, CDataValueBool, CDataValueInt32, CDataValueFloat, CDataValueString,
                      CDataValueGuid, CDataValueDateTime, CDataValueEnum, CDataValueCollection,
                      CDataValueFloatCollection, CDataValueInt32Collection, CInstruments, CTimezone, CScaleTolerance,
                      CSignature>();
    expectValuesBelow<CDataValueBool, CParameterBool>();
    expectValuesBelow<CDataValueInt32, CParameterInt32>();
    expectValuesBelow<CDataValueFloat, CParameterFloat, CScaleValue>();
    expectValuesBelow<CDataValueString, CParameterString>();
    expectValuesBelow<CDataValueGuid, CParameterGuid>();
    expectValuesBelow<CDataValueDateTime, CParameterDateTime>();
    expectValuesBelow<CDataValueEnum, CParameterEnum>();
    expectValuesBelow<CDataValueFloatCollection, CSpectrum>();
    expectValuesBelow<CDataValueCollection, CParameterCollection, CMeasureValue, COrganizer, CStandard, CMeasureSeries,
                      CMeasureSeriesGroup, CProject, CScaleToleranceGroup, CScaleSettings, CStandardData,
                      CStandardGroup, CStandardGroups, CGroupData>();
    expectPlainClonesBelow<CDataValueCollection, CCheckZoneSettings, CDeviceFamilySettings, COrganizerParameter>();
    // These commands derive from CDataValueBase, directly or through CDataCommandBase, yet their
    // clones are collections too.
    expectPlainClonesBelow<CDataValueBase, CDataCommandBase>();
    expectPlainClonesBelow<CDataCommandBase, CDataCommand, CDataCommandResult>();
}

// The argument type picks the constructor: the integer 3 is an id even for a float value, while
// 3.0F is the payload and leaves the id unset. With two texts the second is the description; a
// third argument makes it the value. Zero is a valid id, -5 counts as none.
TEST(Values, ConstructorsTellIdNameAndPayloadApart) {
    EXPECT_EQ(CDataValueInt32(3).GetId(), 3);
    EXPECT_EQ(CDataValueInt32(3).GetValue(), 0);
    EXPECT_EQ(CDataValueFloat(3).GetId(), 3);
    EXPECT_EQ(CDataValueFloat(3.0F).GetId(), kUnsetId);
    EXPECT_EQ(CDataValueFloat(3.0F).GetValue(), 3.0F);
    EXPECT_EQ(CDataValueString("name", "about").GetDescription(), "about");
    EXPECT_EQ(CDataValueString("name", "text", nullptr).GetValue(), "text");
    EXPECT_EQ(CDataValueString(3, "text").GetValue(), "text");
    EXPECT_EQ(CScaleValue(4, E_ScaleState::Failed).GetId(), 4);
    EXPECT_EQ(CScaleValue("name", 4, 1.5F).GetValue(), 1.5F);
    EXPECT_TRUE(CDataValueBool(0).HasId());
    EXPECT_FALSE(CDataValueBool(-5).HasId());
}

TEST(Values, TheCloneOfAScaleValueHasNoPositions) {
    CScaleValue value(1, 2.5F, E_ScaleState::Warning);
    value.SetMin(1);
    value.SetMax(3);
    value.SetStDev(0.5F);
    value.SetTransferPosition(4);
    value.SetDisplayPosition(2);

    const auto clone = value.Clone();
    // Clone() returns a base reference, so the cast is needed to reach the members of the scale
    // value.
    const auto& copy = *kindCast<CScaleValue>(clone.Get());
    EXPECT_EQ(copy.GetValue(), 2.5F);
    EXPECT_EQ(copy.GetMin(), 1.0F);
    EXPECT_EQ(copy.GetMax(), 3.0F);
    EXPECT_EQ(copy.GetStDev(), 0.5F);
    EXPECT_EQ(copy.GetState(), E_ScaleState::Warning);
    // Both positions were set on the original and must be empty in the copy, while the statistics
    // and the state are carried over.
    EXPECT_FALSE(copy.GetTransferPosition() || copy.GetDisplayPosition());
}

TEST(Collections, ShareChildrenAndCloneThemDeeply) {
    const std::int32_t before = CExportable::GetLiveObjectCount();
    auto first = makeExportable<CDataValueCollection>();
    auto second = makeExportable<CDataValueCollection>();
    // The constructor puts the new object into first, which keeps it alive once the temporary
    // reference is gone. The plain pointer itself holds nothing.
    auto* samples = makeExportable<CDataValueFloatCollection>(*first, "samples").Get();
    samples->Add(makeExportable<CDataValueFloat>(1.0F));
    // Has to come before first is released, otherwise samples would be destroyed with it.
    second->AddOnce(samples);
    first.Reset();

    auto clone = second->Clone();
    // Changes the original after cloning; a clone that shared its children would show 2 below.
    samples->GetTypedChildren().at(0)->SetValue(2);
    // Releases the last holder of samples, so the pointer must not be used from here on.
    second.Reset();
    const auto* copied = kindCast<CDataValueCollection>(clone.Get())->FindChildOfKind<CDataValueFloatCollection>();
    EXPECT_EQ(copied->GetName(), "samples");
    EXPECT_EQ(copied->GetTypedChildren().at(0)->GetValue(), 1.0F);

    // Only the clone's tree is left now, and releasing it brings the count back to the start.
    clone.Reset();
    EXPECT_EQ(CExportable::GetLiveObjectCount(), before);
}

// A CScaleValue is read along because it derives from CDataValueFloat; the text and the integer
// are passed over without leaving a gap. The result is the number of values written, limited by
// the span: 2 of 3 in the first call. Elements beyond it are not touched.
TEST(Collections, TypedReadsPassOverChildrenOfOtherKinds) {
    CDataValueFloatCollection floats;
    floats.Add(makeExportable<CDataValueString>("text", "abc", nullptr));
    floats.Add(makeExportable<CDataValueFloat>(1.0F));
    floats.Add(makeExportable<CDataValueInt32>(kUnsetId, 9));
    floats.Add(makeExportable<CScaleValue>(kUnsetId, 2.0F));
    floats.Add(makeExportable<CDataValueFloat>(3.0F));

    std::array<float, 4> values{};
    EXPECT_EQ(floats.ToArray(std::span(values).first(2)), 2U);
    EXPECT_EQ(values, (std::array<float, 4>{1, 2, 0, 0}));
    EXPECT_EQ(floats.ToArray(values), 3U);
    EXPECT_EQ(values, (std::array<float, 4>{1, 2, 3, 0}));
    EXPECT_EQ(floats.GetTypedChildren().size(), 3U);
    EXPECT_EQ(floats.GetChildren().GetCount(), 5);
}

// The returned pointer stays usable as long as the collection holds the child.
CDataValueBase* addChild(CDataValueCollection& collection, std::int32_t id, const std::string& name) {
    const auto child = makeExportable<CDataValueBase>(id, name, nullptr);
    collection.AddOnce(child);
    return child.Get();
}

// Runs the same searches with no other children and with 100 in front, so that the results cannot
// depend on the length of the list. The ids of the others start at 1000 and stay clear of those
// searched for.
TEST(Collections, SearchesGiveTheFirstMatchInShortAndLongLists) {
    for (const int others : {0, 100}) {
        SCOPED_TRACE(others);
        CDataValueCollection collection;
        for (int i = 0; i < others; ++i) {
            addChild(collection, 1000 + i, "other");
        }
        // Searching before the child exists shows that a miss is not remembered once the child is
        // added.
        EXPECT_EQ(collection.FindChildByName("Value"), nullptr);
        CDataValueBase* first = addChild(collection, 1, "Value");
        CDataValueBase* second = addChild(collection, 2, "Value");
        CDataValueBase* bare = addChild(collection, kUnsetId, "");
        // Shares id 2 with second but stands behind it, so the search by id still has to give
        // second.
        addChild(collection, 2, "Last");

        EXPECT_EQ(collection.FindChildByName("Value"), first);
        EXPECT_EQ(collection.FindChildByName("value"), nullptr);
        EXPECT_EQ(collection.FindChildById(2), second);
        EXPECT_EQ(collection.FindChildById(kUnsetId), bare);
        EXPECT_EQ(collection.FindChildByNameAndId("Value", 2), second);
        // Name and id have to match on the same child: "Last" exists and so does id 1, but not
        // together.
        EXPECT_EQ(collection.FindChildByNameAndId("Last", 1), nullptr);

        // Renaming a child already in the collection has to reach the search: the old name now
        // leads to second. Setting the same name again must not lose the child.
        first->SetName("Renamed to something long");
        EXPECT_EQ(collection.FindChildByName("Value"), second);
        first->SetName("Renamed to something long");
        EXPECT_EQ(collection.FindChildByName("Renamed to something long"), first);
        EXPECT_EQ(collection.FindChildById(1), first);
        // Position in the list decides, not the time of the change: first received id 2 last but
        // stands before second.
        first->SetId(2);
        EXPECT_EQ(collection.FindChildById(2), first);

        // The child is already held, so the count stays at the others plus four.
        collection.AddOnce(second);
        EXPECT_EQ(collection.GetChildren().GetCount(), others + 4);
    }
}

// Walking the list for each child would take minutes.
TEST(Collections, ALongListIsNotWalkedOnceForEachChild) {
    constexpr std::int32_t kCount = 100'000;
    CDataValueCollection collection;
    for (std::int32_t i = 0; i < kCount; ++i) {
        const std::string name = std::to_string(i);
        // Each search misses, which is the costliest case for a walk: with 100,000 children that
        // would be about 5 billion steps in total.
        ASSERT_EQ(collection.FindChildByName(name), nullptr);
        // addChild() has already added the child, so this second AddOnce() must recognise it,
        // again without walking the list.
        collection.AddOnce(addChild(collection, i, name));
    }
    EXPECT_EQ(collection.GetChildren().GetCount(), kCount);
}

}  // namespace
}  // namespace Qor::Data
