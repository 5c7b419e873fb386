/*
 * Checks how the collections and tolerances of the domain model are read from XML, written back
 * and cloned. A table lists the collection types with the attributes that belong to them, and
 * three tests run through it: one offers every type the attributes of all, one leaves them absent
 * or empty, and one repeats a named element inside a Project. The remaining tests deal with
 * malformed GUIDs and with types that read something they don't write or write something they
 * don't read.
 */
#include "data/domain.h"
#include "data/tolerances.h"
#include "xml/documents.h"

namespace Qor::Data {
namespace {

using DomainSerializers = XmlTest;

// These pieces begin with a blank, so they can be strung together directly behind an element name.
// They are already in the form that is written, with the time in UTC and the GUID in lower case
// with hyphens, so input and output can be compared as text.
const std::string kTimestamp = R"( Timestamp="2024-12-18T09:05:03+00:00")";
const std::string kChangeGuid = R"( ChangeGuid="11111111-2222-3333-4444-555555555555")";
const std::string kVersion = R"( Version="3")";
const std::string kGuid = R"( Guid="00112233-4455-6677-8899-aabbccddeeff")";
const std::string kMinorVersion = R"( MinorVersion="0")";
const std::string kEnabled = R"( Enabled="false")";
const std::string kFamily = R"( FamilyId="aaaaaaaa-bbbb-cccc-dddd-eeeeeeeeeeee" AdditionalFamilies="7,8")";

// The attributes of an entry stand in the order in which they are written, since the comparison is
// textual. The strings above must be defined first, because the table copies them during static
// initialization.
const struct {
    std::string name;
    std::string ownAttributes;
    bool mergesByName = false;
} kCollections[] = {
    {"Standard", kTimestamp + kChangeGuid + kVersion + kGuid + kMinorVersion},
    {"StandardGroup", kTimestamp + kGuid},
    {"StandardGroups", kTimestamp + kVersion},
    {"Project", kTimestamp + kChangeGuid + kVersion + kGuid},
    {"Organizer", kTimestamp + kChangeGuid + kVersion + kGuid},
    {"MeasureSeries", kTimestamp + kGuid},
    {"ScaleSettings", kEnabled},
    {"DeviceFamilySettings", kEnabled + kFamily},
    {"CheckZoneSettings", kGuid},
    {"MeasureSeriesGroup", ""},
    {"OrganizerParameter", ""},
    {"StandardData", "", true},
    {"GroupData", "", true},
};

// Builds an element just as the serializer prints it, with " />" when there is no content.
// Attributes must bring their leading blank.
std::string element(const std::string& name, const std::string& attributes, const std::string& content = "") {
    return "<" + name + attributes + (content.empty() ? " />" : ">" + content + "</" + name + ">");
}

TEST_F(DomainSerializers, EachCollectionKeepsItsOwnAttributesAndAnyValuesInItsCloneToo) {
    // The order differs on purpose from the order of writing, and each type meets attributes that
    // aren't its own, which it must drop.
    const std::string all = kMinorVersion + kGuid + kVersion + kEnabled + kFamily + kChangeGuid + kTimestamp;
    const std::string common = R"( Name="n" Id="4")";
    const std::string children = R"(<Int32 Value="1" /><MeasureSeriesGroup />)";
    for (const auto& [name, own, merges] : kCollections) {
        // The Error is no value and has to vanish, while the two other children stay.
        const auto object = parsed<CDataValueBase>(element(name, all + common, children + R"(<Error Code="1" />)"));
        ASSERT_TRUE(object) << name;
        EXPECT_EQ(written(object.Get()), element(name, common + own, children));

        const auto clone = object->Clone();
        // Some types are cloned as a plain DataValueCollection. Such a clone keeps Name, Id and
        // the children but loses the type's own attributes and its element name.
        const bool isPlain = clone->GetTypeContext() == CDataValueCollection::GetStaticTypeContext();
        EXPECT_EQ(written(clone.Get()),
                  isPlain ? element("DataValueCollection", common, children) : written(object.Get()));
    }
}

TEST_F(DomainSerializers, AbsentAndEmptyAttributesStayUnset) {
    // An empty attribute must have the same effect as a missing one: nothing is written for it,
    // not even a zero or false.
    const std::string empty =
        R"( Timestamp="" ChangeGuid="" Version="" MinorVersion="" Guid="" Enabled="" FamilyId="" Position="")";
    for (const auto& collection : kCollections) {
        EXPECT_EQ(rewritten(element(collection.name, "")), element(collection.name, ""));
        EXPECT_EQ(rewritten(element(collection.name, empty)), element(collection.name, ""));
    }
}

TEST_F(DomainSerializers, OnlyStandardDataAndGroupDataMergeWithTheirNamesake) {
    const std::string value = R"(<Bool Value="true" />)";
    for (const auto& [name, own, merges] : kCollections) {
        const std::string one = element(name, R"( Name="a")", value);
        // Two GroupData elements named a, with one Bool each, become one GroupData with two Bools.
        // Two elements of a type that doesn't merge stay apart, although their names are equal.
        EXPECT_EQ(rewritten(element("Project", "", one + one)),
                  element("Project", "", merges ? element(name, R"( Name="a")", value + value) : one + one));
    }
}

TEST_F(DomainSerializers, MalformedGuids) {
    // The same bad text ends differently: Guid is optional and stays empty, ChangeGuid falls back
    // to the zero GUID. Neither is written.
    const auto standard = parsed<CStandard>(R"(<Standard Guid="12" ChangeGuid="12" />)");
    EXPECT_EQ(standard->GetGuid(), std::nullopt);
    EXPECT_EQ(standard->GetChangeGuid(), CGuid());
    EXPECT_EQ(written(standard.Get()), "<Standard />");

    // A malformed GroupId becomes the zero GUID and is written as such, whereas a missing one gets
    // a fixed default.
    expectRewrites({
        {R"(<ScaleToleranceGroup GroupId="12" />)",
         R"(<ScaleToleranceGroup GroupId="00000000-0000-0000-0000-000000000000" />)"},
        {"<ScaleToleranceGroup><ScaleTolerance /></ScaleToleranceGroup>",
         R"(<ScaleToleranceGroup GroupId="c24246e9-569b-419c-a97a-ac2e84ff3197"><ScaleTolerance /></ScaleToleranceGroup>)"},
    });
}

TEST_F(DomainSerializers, ACheckZoneReadsItsToleranceGroupButDoesNotWriteIt) {
    const auto zone = parsed<CCheckZoneSettings>(element(
        "CheckZoneSettings",
        R"( ToleranceGroupName="g" ToleranceGroupId="11111111222233334444555555555555" Position="x10")" + kGuid));
    EXPECT_EQ(zone->GetToleranceGroupName(), "g");
    EXPECT_EQ(zone->GetToleranceGroupId(), CGuid::FromText("11111111-2222-3333-4444-555555555555"));
    // The group's name and id can be queried after reading but are absent from the output.
    // Position x10 is hexadecimal and comes back as 16.
    EXPECT_EQ(written(zone.Get()), element("CheckZoneSettings", kGuid + R"( Position="16")"));
}

TEST_F(DomainSerializers, Tolerances) {
    // The limits aren't compared with each other, so the descending 5 to 1 pass. A symmetric
    // tolerance leaves out its lower limits, here 4 and 5. MaxFailed 0 is written because it was
    // given, while an empty Target and the lower-case mode "relative" count as not given.
    expectRewrites({
        {R"(<ScaleTolerance Mode="Relative" IsSymmetric="false" Factor="6" MinFailed="5" MinWarning="4" Target="3")"
         R"( MaxWarning="2" MaxFailed="1" Name="T" />)",
         R"(<ScaleTolerance Name="T" MaxFailed="1.00000000e+00" MaxWarning="2.00000000e+00" Target="3.00000000e+00")"
         R"( MinWarning="4.00000000e+00" MinFailed="5.00000000e+00" Factor="6.00000000e+00" Mode="Relative" />)"},
        {R"(<ScaleTolerance MaxFailed="0" MinWarning="4" MinFailed="5" IsSymmetric="true" Mode="Percental" />)",
         R"(<ScaleTolerance MaxFailed="0.00000000e+00" IsSymmetric="true" Mode="Percental" />)"},
        {R"(<ScaleTolerance Target="" Mode="relative"><Int32 Value="1" /></ScaleTolerance>)", "<ScaleTolerance />"},
    });
}

TEST_F(DomainSerializers, ASignatureReadsOnlyItsText) {
    expectRewrites({
        {R"(<Signature Name="S">a&amp;b</Signature>)", "<Signature>a&amp;b</Signature>"},
        {"<Signature />", "<Signature></Signature>"},
    });
    // The Name is ignored on reading but written when code has set it, so it doesn't survive a
    // round trip.
    CSignature named;
    named.SetName("S");
    EXPECT_EQ(written(&named), R"(<Signature Name="S"></Signature>)");
}

}  // namespace
}  // namespace Qor::Data
