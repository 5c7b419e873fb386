/*
 * Sends single values, texts, measured values, collections and unknown elements through reading
 * and writing and compares the result as text. The tables show which attributes an element
 * demands, which fall back to a default and which are dropped when empty. Later tests cover how an
 * element updates an earlier one in the same parent instead of being added, with other rules for
 * the Data of a command. Elements that are kept without being understood come last.
 */
#include "data/domain.h"
#include "xml/documents.h"
#include "xml/serializers/unknown_element.h"

namespace {

using namespace Qor::Data;

using ValueSerializers = XmlTest;

TEST_F(ValueSerializers, SingleValues) {
    // Attributes come out in a fixed order, unknown ones and stray content are dropped. An empty
    // Name or Description and the Id -2147483648 mean unset, while Id 0 is a real one. Int32,
    // Float and Bool need a Value, spelled with a capital V, but it may be empty: an empty Int32
    // is 0. The odd digits of -0.001 are those of the nearest float.
    expectRewrites({
        {"<Int32 Value='x1F' Description='d' Id='-5' Other='o' Name='n'>text<Guid/></Int32>",
         R"(<Int32 Name="n" Id="-5" Description="d" Value="31" />)"},
        {"<Int32 Value='' Name='' Id='-2147483648' Description=''/>", R"(<Int32 Value="0" />)"},
        {"<Float Value='-0.001'/>", R"(<Float Value="-1.00000005e-03" />)"},
        {R"(<Bool Id="0" Value="true" />)"},
        {"<Bool Value='True'/>", R"(<Bool Value="false" />)"},
        {"<Int32/>", "error 523"},
        {"<Float>1</Float>", "error 523"},
        {"<Bool value='true'/>", "error 523"},
        {"<Guid Value='{00112233445566778899AABBCCDDEEFF}'/>",
         R"(<Guid Value="00112233-4455-6677-8899-aabbccddeeff" />)"},
        {"<Guid Value='1234'/>", R"(<Guid Value="00000000-0000-0000-0000-000000000000" />)"},
        {"<DateTime Value='2024-12-18T09:05:03+01:00'/>", R"(<DateTime Value="2024-12-18T08:05:03+00:00" />)"},
        {"<Enum Enum='Unlisted' Value='Blue' Name='n'/>", R"(<Enum Name="n" Value="Blue" Enum="Unlisted" />)"},
        {"<Enum/>", R"(<Enum Value="" Enum="" />)"},
    });
    // A DateTime without a Value is no error, unlike an Int32; it equals a time made from an empty
    // text.
    EXPECT_EQ(parsed<CDataValueDateTime>("<DateTime/>")->GetValue(), CDateTime(""));
}

TEST_F(ValueSerializers, Texts) {
    // Counts as 40 characters, since the entity stands for one '&'. That is the longest text a
    // String writes as an attribute; one more character moves it into the element's content.
    const std::string forty = std::string(39, 'x') + "&amp;";
    // When both are present, a non-empty Value wins over the content, and an empty one gives way
    // to it. A Timezone is written as content whatever its length.
    expectRewrites({
        {"<String>" + forty + "</String>", "<String Value=\"" + forty + "\" />"},
        {"<String Value='" + forty + "y'/>", "<String>" + forty + "y</String>"},
        {"<String/>", R"(<String Value="" />)"},
        {"<String Value='a'>b</String>", R"(<String Value="a" />)"},
        {"<String Value=''>b</String>", R"(<String Value="b" />)"},
        {"<Timezone Name='n' Value='a'>b</Timezone>", R"(<Timezone Name="n">a</Timezone>)"},
        {"<Timezone>b</Timezone>"},
        {"<Timezone/>", "<Timezone></Timezone>"},
    });
}

TEST_F(ValueSerializers, MeasuredValues) {
    // A Min that is present but empty is read as 0 and written, while a missing one stays out of
    // the output. Value is required. States are matched with their case, so 'ok' is ignored. A
    // malformed or all-zero Guid is left out.
    expectRewrites({
        {"<ScaleValue DisplayPosition='0' TransferPosition='4' State='Warning' StDev='3' Max='2' Min='' Value='1' "
         "Id='9'/>",
         R"(<ScaleValue Id="9" Value="1.00000000e+00" Min="0.00000000e+00" Max="2.00000000e+00" )"
         R"(StDev="3.00000000e+00" State="Warning" TransferPosition="4" DisplayPosition="0" />)"},
        {"<ScaleValue Value='2' State='ok'/>", R"(<ScaleValue Value="2.00000000e+00" />)"},
        {"<ScaleValue Min='1'/>", "error 523"},
        {"<Spectrum Resolution='5' StartValue='400' Name='s'><Float Value='1.5'/></Spectrum>",
         R"(<Spectrum Name="s" StartValue="400" Resolution="5"><Float Value="1.50000000e+00" /></Spectrum>)"},
        {R"(<MeasureValue Id="1" CatalogNumber="c" SerialNumber="s" TimeStamp="2000-01-01T00:00:01+00:00" )"
         R"(Guid="00112233-4455-6677-8899-aabbccddeeff"><Bool Value="true" /></MeasureValue>)"},
        {"<MeasureValue CatalogNumber='' TimeStamp='2000-01-01T00:00:00' Guid='bad'/>", "<MeasureValue />"},
        {"<MeasureValue TimeStamp='bad' Guid='00000000000000000000000000000000'/>", "<MeasureValue />"},
    });
    EXPECT_EQ(parsed<CScaleValue>("<ScaleValue Value='' State='Ok'/>")->GetState(), E_ScaleState::Ok);
    EXPECT_EQ(parsed<CScaleValue>("<ScaleValue Value='' State='Failed'/>")->GetState(), E_ScaleState::Failed);
    EXPECT_FALSE(parsed<CMeasureValue>("<MeasureValue Guid='bad'/>")->GetGuid());
    // No text can produce this state, so it is forced by a cast. The writer must cope with it and
    // leaves the State empty.
    const CScaleValue unheardOf(static_cast<E_ScaleState>(7));
    EXPECT_EQ(written(&unheardOf), R"(<ScaleValue Value="0.00000000e+00" State="" />)");
}

TEST_F(ValueSerializers, CollectionsKeepEveryValueAndDropTheRest) {
    const std::string_view mixed =
        R"(<FloatCollection><Int32 Value="1" /><Float Value="2.00000000e+00" /><Int32 Value="1" /></FloatCollection>)";
    expectRewrites({
        {mixed},
        {"<Int32Collection><Error Code='1'/><Description/></Int32Collection>", "<Int32Collection />"},
    });
    float values[3] = {};
    // The collection keeps its Int32 children too, but ToArray copies just the Float, so one
    // element is filled and the count is 1.
    EXPECT_EQ(parsed<CDataValueFloatCollection>(mixed)->ToArray(values), 1u);
    EXPECT_EQ(values[0], 2.0F);
}

TEST_F(ValueSerializers, ACollectionElementUpdatesTheSiblingThatItNames) {
    // The parent begins with four children. A count of 4 therefore means that the second text
    // updated one of them, and 5 that it was added.
    const auto childrenAfter = [](const std::string& second) {
        const auto parent = parsed<CDataValueCollection>(
            "<DataValueCollection><Spectrum/><Bool Name='b' Value=''/><Spectrum Name='b'/>"
            "<Spectrum Name='a' Id='1'/>" +
            second + "</DataValueCollection>");
        return parent->GetChildren().GetCount();
    };
    // A Name or an Id alone is enough to match, and the unset Id is ignored. A FloatCollection
    // matches the Spectrum named a, so the types needn't be the same.
    for (const char* same : {"<Spectrum Name='a'/>", "<Spectrum Id='1'/>", "<Spectrum Name='a' Id='1'/>",
                             "<Spectrum Name='a' Id='-2147483648'/>", "<FloatCollection Name='a'/>"}) {
        EXPECT_EQ(childrenAfter(same), 4) << same;
    }
    // Without a usable Name or Id there is nothing to match. Names are case-sensitive, and a
    // conflicting Id 2 outweighs the equal Name. A Spectrum named b is added although one exists
    // behind the Bool of that name, and a single value such as Bool is added even beside its
    // namesake.
    for (const char* other :
         {"<Spectrum/>", "<Spectrum Name=''/>", "<Spectrum Name='A'/>", "<Spectrum Name='a' Id='2'/>",
          "<Spectrum Name='b'/>", "<MeasureValue Name='a'/>", "<Bool Name='b' Value=''/>"}) {
        EXPECT_EQ(childrenAfter(other), 5) << other;
    }
    // An update adds to the earlier element: its Description stays and the new child is appended
    // to the old one.
    expectRewrites({
        {"<Parameters><Int32Collection Name='a' Description='d'><Int32 Value='1'/></Int32Collection>"
         "<Int32Collection Name='a'><Int32 Value='2'/></Int32Collection></Parameters>",
         R"(<Parameters><Int32Collection Name="a" Description="d"><Int32 Value="1" /><Int32 Value="2" />)"
         "</Int32Collection></Parameters>"},
    });
}

TEST_F(ValueSerializers, ACollectionElementUpdatesTheDataOfACommandButNotOfAResult) {
    // Data holds one value. In a command a second MeasureValue updates it even though nothing in
    // common names it, so Id 2 and Name m end up together. A value of another type is replaced,
    // and in a result so is one of the same type.
    expectRewrites({
        {"<Command Id='1'><Data><MeasureValue Id='2'/><MeasureValue Name='m'/></Data></Command>",
         R"(<Command Id="1"><Data><MeasureValue Name="m" Id="2" /></Data></Command>)"},
        {"<Command Id='1'><Data><DataValueCollection Id='2'/><MeasureValue Name='m'/></Data></Command>",
         R"(<Command Id="1"><Data><MeasureValue Name="m" /></Data></Command>)"},
        {"<CommandResult Id='1'><Data><MeasureValue Id='2'/><MeasureValue Name='m'/></Data></CommandResult>",
         R"(<CommandResult Id="1"><Data><MeasureValue Name="m" /></Data></CommandResult>)"},
    });
}

TEST_F(ValueSerializers, SevenUnknownElementsAreKeptAsTheyCame) {
    // These elements keep their attributes in the given order, repeated ones included, and x10
    // isn't turned into 16. An element name outside this set is an error, also when it is nested
    // or differs in case alone.
    expectRewrites({
        {R"(<DeviceSettings Mode="&lt;2">on<Rect X="1" X="2" /><Int32 Value="3" /></DeviceSettings>)"},
        {R"(<TagValue Value="7" Name="A" Id="x10">text</TagValue>)"},
        {R"(<AppearanceFileInformation><SourceGuids Name="a" /><SourceGuids Name="a" /><ValueToleranceGroup />)"
         "<ValueSettings /></AppearanceFileInformation>"},
        {"<Unknown/>", "error 523"},
        {"<tagvalue/>", "error 523"},
        {"<Rect><Circle/></Rect>", "error 523"},
    });

    const std::string_view tag = R"(<TagValue Name="A" Value="7">text<Rect /></TagValue>)";
    // The parsed original is a temporary that is gone after this statement, so the clone must own
    // its text, attributes and children.
    const CExportableRef<CDataValueBase> clone = parsed<CUnknownElement>(tag)->Clone();
    EXPECT_EQ(clone->GetName(), "A");
    EXPECT_EQ(written(clone.Get()), tag);
}

}  // namespace
