/*
 * Covers the XML form of the instrument list and of the section with an instrument's details. The
 * list is written with a full set of attributes per entry and read leniently, with defaults for
 * what is missing. The section is a collection of named values: a field is filled when a child has
 * both its exact name and a fitting kind, and otherwise keeps its default.
 */
#include "data/instruments.h"
#include "runtime/object/config_section.h"
#include "xml/documents.h"

namespace {

using InstrumentSerializers = XmlTest;

TEST_F(InstrumentSerializers, EveryEntryIsWrittenWithThirteenAttributes) {
    CInstruments list;
    EXPECT_EQ(written(&list), "<Instruments />");

    // Given nothing but an identifier, the entry shows the defaults of the other fields, which are
    // written like real values.
    list.Add(makeExportable<CInstrument>("USB1"));
    // The fields are filled by position, in the order of the attributes from SerialNumber to
    // InstrumentName. Name and Identifier both come from the first argument.
    list.Add(makeExportable<CInstrument>(
        "IP2", CInstrument::T_Fields{"1234", "P1", "4", "1.2.3.4", 12, 3, 7001, 5, "10.0.0.2", true, "Lab <A>"}));
    const std::string expected =
        R"(<Instruments><Instrument Name="USB1" Identifier="USB1" SerialNumber="FFFFFFFF" InternalNumber="P00000000")"
        R"( LinkType="0" FirmwareVersion="0.0.0.0" FamilyType="0" SubfamilyType="0" CatalogNumber="0" AppType="-1")"
        R"( IPAddress="" UseTLS="0" InstrumentName="" />)"
        R"(<Instrument Name="IP2" Identifier="IP2" SerialNumber="1234" InternalNumber="P1" LinkType="4")"
        R"( FirmwareVersion="1.2.3.4" FamilyType="12" SubfamilyType="3" CatalogNumber="7001" AppType="5")"
        R"( IPAddress="10.0.0.2" UseTLS="1" InstrumentName="Lab &lt;A&gt;" /></Instruments>)";
    EXPECT_EQ(written(&list), expected);
    // The clone must carry the entries along with their fields, not just the list itself.
    EXPECT_EQ(written(list.Clone().Get()), expected);
}

TEST_F(InstrumentSerializers, AListIsReadWithDefaultsForWhatIsMissing) {
    // Identifier wins over Name, so the first entry is called "i"; the second has just a Name and
    // uses it for both. An empty FirmwareVersion stays empty, since the default is for a missing
    // attribute. For UseTLS the low eight bits decide: 256 leaves 0 there and gives 0, while 2
    // gives 1. FamilyType x1A is hexadecimal for 26.
    const auto list = parsed<CInstruments>(
        R"(<Instruments Name="ignored"><Instrument Name="n" Identifier="i" SerialNumber="s" InternalNumber="p")"
        R"( LinkType="7" FirmwareVersion="" IPAddress="a" InstrumentName="m" UseTLS="256" /><Int32 Value="1" />)"
        R"(<Instrument Name="n" FamilyType="x1A" SubfamilyType="2" CatalogNumber="3" AppType="-4" UseTLS="2" />)"
        R"(</Instruments>)");
    EXPECT_EQ(written(list.Get()),
              R"(<Instruments><Instrument Name="i" Identifier="i" SerialNumber="s" InternalNumber="p" LinkType="7")"
              R"( FirmwareVersion="" FamilyType="0" SubfamilyType="0" CatalogNumber="0" AppType="-1" IPAddress="a")"
              R"( UseTLS="0" InstrumentName="m" />)"
              R"(<Instrument Name="n" Identifier="n" SerialNumber="FFFFFFFF" InternalNumber="P00000000" LinkType="0")"
              R"( FirmwareVersion="0.0.0.0" FamilyType="26" SubfamilyType="2" CatalogNumber="3" AppType="-4")"
              R"( IPAddress="" UseTLS="1" InstrumentName="" /></Instruments>)");
    // An entry with neither Identifier nor Name can't be identified, and it fails the whole
    // document instead of being skipped.
    EXPECT_EQ(rewritten(R"(<Instruments><Instrument SerialNumber="1" /></Instruments>)"), "error 523");
}

TEST_F(InstrumentSerializers, TheInformationTravelsAsSixteenNamedValues) {
    CInstrumentInfoConfigSection section;
    // Again filled by position. The values differ from one another, so two swapped fields would
    // show in the text.
    section.SetInfo(
        {"a", 1, 2, "b", "c", "d", 3, 4, "e", "f", "g", "h", "i", CDateTime(2024, 12, 18, 9, 5, 3), 5, "j"});
    const std::string expected =
        R"(<Config_InstrumentInfo><String Name="SerialNumber" Value="a" /><Int32 Name="InstrumentNumber" Value="1" />)"
        R"(<Int32 Name="CatalogNumber" Value="2" /><String Name="InstrumentString" Value="b" />)"
        R"(<String Name="ProductionString" Value="c" /><String Name="ServiceString" Value="d" />)"
        R"(<Int32 Name="Type" Value="3" /><Int32 Name="Family" Value="4" />)"
        R"(<String Name="MechOpticVersion" Value="e" /><String Name="BoardVersion" Value="f" />)"
        R"(<String Name="VersionText" Value="g" /><String Name="UnitIdentCode" Value="h" />)"
        R"(<String Name="BoardSerialNumber" Value="i" />)"
        R"(<DateTime Name="CertificationDate" Value="2024-12-18T09:05:03+00:00" />)"
        R"(<Int32 Name="DayToRecertification" Value="5" /><String Name="SerialNumberStandard" Value="j" />)"
        R"(</Config_InstrumentInfo>)";
    EXPECT_EQ(written(&section), expected);
    // Reading its own output must give the same sixteen values in the same order, which covers
    // both directions with one literal.
    EXPECT_EQ(rewritten(expected), expected);
}

TEST_F(InstrumentSerializers, AFieldOfTheInformationNeedsItsNameAndItsKind) {
    // Type arrives as a String and "family" is in lower case, so both fields keep their default
    // -1. CatalogNumber is taken although it is a ParameterInt32, so an integer parameter counts
    // as an integer value. The Error among the children doesn't make the reading fail.
    const auto section = parsed<CInstrumentInfoConfigSection>(
        R"(<Config_InstrumentInfo><String Name="Type" Value="3" /><Int32 Name="family" Value="4" /><Error Code="1" />)"
        R"(<ParameterInt32 Name="CatalogNumber" Value="7001" /></Config_InstrumentInfo>)");
    EXPECT_EQ(section->GetInfo().Type, -1);
    EXPECT_EQ(section->GetInfo().Family, -1);
    EXPECT_EQ(section->GetInfo().CatalogNumber, 7001);
}

}  // namespace
