/*
 * Checks the registry of enumeration types and the values that are validated against it.
 * installColors() makes a new current registry with one type, and most cases then replace or
 * extend it to see which registry a value follows. The current registry and the list of collected
 * type names outlive a single test, so each case that depends on them sets them up first. Live
 * object counts show whether replaced registries are released.
 */
#include "data/enum.h"

#include <gtest/gtest.h>

#include <thread>

#include "data/parameters.h"
#include "support/log_capture.h"

namespace Qor::Data {
namespace {

// Builds a new type on each call, so a value added to one registry's "Color" does not appear in
// another's.
CExportableRef<CType> colorType() {
    auto type = makeExportable<CType>("Color");
    type->AddValue(makeExportable<CTypeValue>("Red"));
    type->AddValue(makeExportable<CTypeValue>("Green"));
    return type;
}

// The registry becomes current before its type is added, so another thread can get it while it is
// still empty.
CExportableRef<CTypes> installColors() {
    auto registry = CTypes::ReplaceInstance();
    registry->AddTypeUnique(colorType());
    return registry;
}

// Names are unique within their list and case counts. An empty value asks only whether the type
// exists, so it holds for "Color" and fails for "Size".
TEST(Types, ListEachNameOnceAndInOrder) {
    const auto registry = installColors();
    EXPECT_FALSE(registry->AddTypeUnique(makeExportable<CType>("Color")));
    EXPECT_TRUE(registry->AddTypeUnique(makeExportable<CType>("Area")));
    ASSERT_EQ(registry->GetTypes().size(), 2U);
    EXPECT_EQ(registry->GetTypes()[1]->GetName(), "Area");
    EXPECT_FALSE(registry->FindType("Color")->AddValueUnique(makeExportable<CTypeValue>("Red")));

    EXPECT_TRUE(registry->ContainsValue("Color", "Red"));
    EXPECT_TRUE(registry->ContainsValue("Color", ""));
    EXPECT_FALSE(registry->ContainsValue("Color", "red"));
    EXPECT_FALSE(registry->ContainsValue("Size", ""));
}

// The count is taken with an empty registry installed, and the test ends in the same state, so the
// numbers can be compared.
TEST(Types, AReplacedRegistryLivesAsLongAsItsValues) {
    CTypes::ReplaceInstance();
    const std::int32_t before = CExportable::GetLiveObjectCount();
    installColors();
    auto value = makeExportable<CDataValueEnum>(1, "Color");
    CTypes::ReplaceInstance();

    // The value still reaches the replaced registry and finds "Green" there, whereas a value made
    // now sees the empty one and becomes "invalid".
    EXPECT_TRUE(value->SetValue("Green"));
    EXPECT_EQ(CDataValueEnum(1, "Color", "Green").GetValue(), "invalid");
    // Drops the last reference to the replaced registry, which takes its type and values with it.
    value.Reset();
    EXPECT_EQ(CExportable::GetLiveObjectCount(), before);
}

TEST(Types, AreReplacedFilledAndCheckedOnSeveralThreads) {
    CTypes::ReplaceInstance();
    const std::int32_t before = CExportable::GetLiveObjectCount();
    const auto work = [] {
        for (int i = 0; i < 2000; ++i) {
            CEnum own(installColors(), "Color", "Red");
            // This may be a registry that another thread has just installed, still without "Color"
            // or already with "Blue". So adding may fail, but once it succeeds the value has to be
            // accepted. The registry of own was filled by this thread and is valid in any case.
            CEnum shared(CTypes::GetInstance(), "Color", "Red");
            const bool added = shared.addEnumValue("Blue");
            ASSERT_TRUE(own.IsValid());
            ASSERT_TRUE(!added || shared.SetValue("Blue"));
        }
    };
    std::thread others[] = {std::thread(work), std::thread(work), std::thread(work)};
    for (std::thread& other : others) {
        other.join();
    }
    // Runs after all threads have joined and leaves one empty registry, as at the start of the
    // count.
    CTypes::ReplaceInstance();
    EXPECT_EQ(CExportable::GetLiveObjectCount(), before);
}

// Opening the scope changes nothing until the thread replaces the registry. From then on this
// thread gets its own, while a thread started meanwhile still gets the earlier one.
TEST(Types, StartedInAScopeAreTheThreadsOwnUntilItEnds) {
    const auto earlier = installColors();
    CExportableRef<CTypes> own;
    {
        const CTypesScope scope;
        EXPECT_EQ(CTypes::GetInstance(), earlier);
        own = CTypes::ReplaceInstance();
        std::thread([&] {
            EXPECT_EQ(CTypes::GetInstance(), earlier);
            // Replaces the registry outside the scope. The join makes sure this has happened
            // before the next check, which must still give own.
            CTypes::ReplaceInstance();
        }).join();
        EXPECT_EQ(CTypes::GetInstance(), own);
    }
    // After the scope own remains the current registry here, despite the other thread's
    // replacement.
    EXPECT_EQ(CTypes::GetInstance(), own);
}

// Without a registry any text is kept but never valid, even though the current registry lists
// "Red".
TEST(Enum, HoldsOnlyWhatItsTypeAllows) {
    const auto registry = installColors();
    EXPECT_EQ(CEnum(registry, "Color", "").GetValue(), "invalid");
    EXPECT_EQ(CEnum(registry, "Size", "Red").GetValue(), "invalid");
    EXPECT_EQ(CEnum(nullptr, "Color", "Blue").GetValue(), "Blue");
    EXPECT_FALSE(CEnum(nullptr, "Color", "Red").IsValid());
    EXPECT_NE(CEnum(nullptr, "Size", "Red"), CEnum(nullptr, "Color", "Red"));
    EXPECT_FALSE(CEnum(registry, "Size", "").addEnumValue("Large"));

    // The last argument keeps an unlisted value. It reads "Blue" but is not valid, and a later
    // refused SetValue() replaces it with "invalid". Adding "Blue" to the type makes the same text
    // acceptable.
    CEnum color(registry, "Color", "Blue", true);
    EXPECT_EQ(color.GetValue(), "Blue");
    EXPECT_FALSE(color.IsValid());
    EXPECT_FALSE(color.SetValue("Blue"));
    EXPECT_EQ(color.GetValue(), "invalid");
    EXPECT_TRUE(color.addEnumValue("Blue"));
    EXPECT_TRUE(color.setValue("Blue"));
    // Equality looks at type and value; the registries differ here.
    EXPECT_EQ(color, CEnum(nullptr, "Color", "Blue"));
}

// Constructing a value is enough to record its type name. Empty and repeated names are passed
// over, and the order is that of first appearance. The list is shared, so it is cleared before and
// after.
TEST(Enum, CollectsEachTypeNameOnce) {
    CEnum::ClearCollectedTypes();
    for (const char* name : {"Size", "Color", "", "Size"}) {
        const CEnum value(nullptr, name, "");
    }
    EXPECT_EQ(CEnum::GetCollectedTypes(), (std::vector<std::string>{"Size", "Color"}));
    EXPECT_TRUE(CEnum::containsType("Color"));
    CEnum::ClearCollectedTypes();
    EXPECT_FALSE(CEnum::containsType("Color"));
}

// A null or empty text is refused with one warning per call, four in all. Unlike an unlisted value
// it leaves the old value in place.
TEST(Enum, WarnsOfMissingTexts) {
    const LogCapture log;
    CEnum color(installColors(), "Color", "Red");
    EXPECT_FALSE(color.setValue(nullptr));
    EXPECT_FALSE(color.addEnumValue(""));
    EXPECT_FALSE(CEnum::collectType(""));
    EXPECT_FALSE(CEnum::containsType(""));
    EXPECT_EQ(color.GetValue(), "Red");
    EXPECT_EQ(log.count("provided was NULL, exiting function"), 4U);
}

// The result is an error or nothing, so false means success. An initial value does not count as
// set; the first checked assignment does.
TEST(Enum, AParameterIsCheckedAgainstItsOwnAndTheCurrentRegistry) {
    installColors();
    CParameterEnum color("tint", "Color", "Red", nullptr);
    EXPECT_FALSE(color.IsSet());
    EXPECT_FALSE(color.SetValueChecked("Green"));
    EXPECT_TRUE(color.IsSet());

    const auto error = color.SetValueChecked("Blue");
    ASSERT_TRUE(error);
    EXPECT_EQ(error->GetArgs(), ErrorArgs("tint", "Blue", "n/a", "n/a"));
    EXPECT_EQ(color.GetValue(), "invalid");

    CTypes::ReplaceInstance();
    // The current registry is now empty, so "Green" can only be accepted through the registry the
    // parameter was made with.
    EXPECT_TRUE(color.SetValueChecked("Green"));
}

}  // namespace
}  // namespace Qor::Data
