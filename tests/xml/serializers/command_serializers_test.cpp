/*
 * Reads commands, results, parameters and enumeration types from XML and compares what is written
 * back with the expected text. A parameter can be built from a document or changed by a later one,
 * and the two ways treat limits differently. Enumeration parameters are checked against a registry
 * of types that is shared by the whole process and replaced by a document that brings its own
 * TypesCollection. The last tests pin down when such a registry becomes visible to other threads
 * and how long a replaced one lives.
 */
#include <string_view>
#include <thread>
#include <vector>

#include "data/commands.h"
#include "xml/documents.h"

namespace {

using namespace Qor::Data;

using CommandSerializers = XmlTest;

// Written exactly as the serializer writes it, blanks before "/>" included, so that it can serve
// as input and as expected output.
const std::string kColors =
    R"(<TypesCollection><Type Name="Color"><TypeValue Value="Red" /><TypeValue Value="Green" />)"
    "</Type></TypesCollection>";

TEST_F(CommandSerializers, CommandsAndResults) {
    // Children are written in a fixed order, whatever the order of reading: Description,
    // Parameters, Error, TypesCollection, Data. Data holds one value, so the second Int32 replaces
    // the first. A command without an Id shows the smallest 32-bit number, 'x10' is hexadecimal
    // for 16, and a result drops its Description. An Error needs its Code.
    expectRewrites({
        {"<Command DestinationId='11' SourceId='0' Name='n' Id='x10' Description='d'/>",
         R"(<Command Id="16" Name="n" SourceId="0" DestinationId="11" />)"},
        {"<Command><Parameters/><Data/><Int32 Value='1'/></Command>", R"(<Command Id="-2147483648" />)"},
        {"<Command Id='1'><Data><Int32 Value='1'/><Int32 Value='2'/></Data><TypesCollection/><Error Code='5'>e</Error>"
         "<Parameters Name='n'><Bool Value='true'/></Parameters><Description>d</Description></Command>",
         R"(<Command Id="1"><Description>d</Description><Parameters><Bool Value="true" /></Parameters>)"
         R"(<Error Code="5">e</Error><TypesCollection /><Data><Int32 Value="2" /></Data></Command>)"},
        {"<CommandResult Id='1' Name='n' SourceId='11' DestinationId='1'><Data><String/></Data>"
         "<Description>d</Description><Error Code='-1'>e</Error></CommandResult>",
         R"(<CommandResult Id="1" Name="n" SourceId="11" DestinationId="1"><Error Code="-1">e</Error>)"
         R"(<Data><String Value="" /></Data></CommandResult>)"},
        {"<Error Code='510'/>", R"(<Error Code="510"></Error>)"},
        {"<Error>text</Error>", "error 523"},
        {"<Description Value='a'>b</Description>", "<Description>b</Description>"},
        {"<Description Value='a&lt;b'/>", "<Description>a&lt;b</Description>"},
        {"<Description/>", "<Description></Description>"},
    });
}

TEST_F(CommandSerializers, NewParameters) {
    // With 41 characters, a plain String value would be written as element text; a ParameterString
    // keeps it as an attribute.
    const std::string longText(41, 'x');
    // Must come first: it makes Color the current enumeration, without which the value Green below
    // would be read as "invalid".
    ASSERT_TRUE(parsed(kColors));
    // A new parameter isn't checked against its limits: Value 9 stays although Max is 2, and 41
    // characters stay with MaxLength -1. The time 09:05:03 at -01:30 is written in UTC as
    // 10:35:03. An enumeration value that its type doesn't list becomes "invalid" and is no error.
    expectRewrites({
        {"<ParameterInt32 Description='d' Max='2' Min='1' Value='9' Name='p' Id='3'/>",
         R"(<ParameterInt32 Name="p" Value="9" Min="1" Max="2" Description="d" />)"},
        {"<ParameterFloat Name='' Value='1.5' Max='2'/>",
         R"(<ParameterFloat Name="" Value="1.50000000e+00" Min="0.00000000e+00" Max="2.00000000e+00" />)"},
        {R"(<ParameterString Name="p" Value=")" + longText + R"(" MinLength="1" MaxLength="-1" Description="d" />)"},
        {R"(<ParameterBool Name="p" Value="true" Description="d" />)"},
        {R"(<ParameterEnum Name="p" Enum="Color" Value="Green" Description="d" />)"},
        {"<ParameterEnum Value='Blue' Enum='Color'/>", R"(<ParameterEnum Name="" Enum="Color" Value="invalid" />)"},
        {"<ParameterDateTime Name='p' Value='2024-12-18T09:05:03-01:30' Description='d'/>",
         R"(<ParameterDateTime Name="p" Value="2024-12-18T10:35:03+00:00" Description="d" />)"},
        {R"(<ParameterGuid Name="p" Value="00112233-4455-6677-8899-aabbccddeeff" Description="d" />)"},
        {"<ParameterGuid Name='p'/>", R"(<ParameterGuid Name="p" Value="00000000-0000-0000-0000-000000000000" />)"},
        {"<ParameterGuid Value=''/>", "error 523"},
    });
    // These five kinds need both Name and Value. Enum and Guid are left out because they are more
    // lenient: above, an Enum does without a Name and a Guid without a Value.
    for (const std::string kind : {"Bool", "Int32", "Float", "String", "DateTime"}) {
        EXPECT_EQ(rewritten("<Parameter" + kind + " Name='p'/>"), "error 523");
        EXPECT_EQ(rewritten("<Parameter" + kind + " Value='1'/>"), "error 523");
    }
    // A value that came with the parameter's creation doesn't count as set; that takes a later
    // change.
    EXPECT_FALSE(parsed<CParameterBool>("<ParameterBool Name='p' Value='true'/>")->IsSet());
    EXPECT_FALSE(parsed<CParameterString>("<ParameterString Name='p' Value='v'/>")->IsSet());
    EXPECT_FALSE(parsed<CParameterEnum>("<ParameterEnum Enum='Color' Value='Red'/>")->IsSet());
}

// Holds a command with one parameter of each kind and applies further documents to that same
// object. GoogleTest builds a new fixture for each test, so changes add up within a test but don't
// reach the next one.
class ParameterChanges : public XmlTest {
protected:
    // Reads the text into the existing command instead of building a new one, and returns the
    // parser's error, which has the code Ok on success.
    XML::CSAXParseError change(const std::string& parameters) {
        return applyTo(m_command, "<Command><Parameters>" + parameters + "</Parameters></Command>");
    }

    template <class T>
    const T& parameter(std::string_view name) const {
        // The name must belong to a parameter of kind T, because the result is dereferenced at
        // once.
        return *kindCast<T>(m_command->GetParameters()->FindChildByName(name));
    }

    // The types stand before the parameters, so that Red can be checked when the parameter e is
    // read. The reference is const, the command behind it is not.
    const CExportableRef<CDataCommand> m_command = parsed<CDataCommand>(
        "<Command>" + kColors +
        "<Parameters><ParameterInt32 Name='i' Value='5' Min='1' Max='10'/><ParameterFloat Name='f' Value='0' Max='1'/>"
        "<ParameterString Name='s' Value='ab' MaxLength='3'/><ParameterEnum Name='e' Enum='Color' Value='Red'/>"
        "<ParameterBool Name='b' Value='false'/><ParameterDateTime Name='d' Value='2020-01-01T00:00:00+02:00'/>"
        "<ParameterGuid Name='g'/></Parameters></Command>");
};

TEST_F(ParameterChanges, SetOnlyTheValue) {
    EXPECT_EQ(parameter<CParameterDateTime>("d").GetValueZone(), "+02:00");

    // The new values sit exactly on the limits: 10 for Max 10, 1 for Max 1, three characters for
    // MaxLength 3. Max, Description and Enum in the change are ignored, so i keeps Max 10 and e
    // stays a Color. The last element names i but is a Bool, so it matches nothing and is added as
    // a new parameter.
    const auto error = change(
        "<ParameterInt32 Name='i' Value='10' Max='3' Description='d'/><ParameterFloat Name='f' Value='1'/>"
        "<ParameterString Name='s' Value='abc'/><ParameterEnum Name='e' Enum='Size' Value='Green'/>"
        "<ParameterBool Name='b' Value='true'/><ParameterDateTime Name='d' Value='2021-01-01T00:00:00-01:00'/>"
        "<ParameterGuid Name='g' Value='00112233445566778899aabbccddeeff'/><ParameterBool Name='i' Value='true'/>");

    EXPECT_EQ(error.GetCode(), E_Error::Ok);
    EXPECT_EQ(written(m_command->GetParameters()),
              R"(<Parameters><ParameterInt32 Name="i" Value="10" Min="1" Max="10" />)"
              R"(<ParameterFloat Name="f" Value="1.00000000e+00" Min="0.00000000e+00" Max="1.00000000e+00" />)"
              R"(<ParameterString Name="s" Value="abc" MinLength="0" MaxLength="3" />)"
              R"(<ParameterEnum Name="e" Enum="Color" Value="Green" /><ParameterBool Name="b" Value="true" />)"
              R"(<ParameterDateTime Name="d" Value="2021-01-01T01:00:00+00:00" />)"
              R"(<ParameterGuid Name="g" Value="00112233-4455-6677-8899-aabbccddeeff" />)"
              R"(<ParameterBool Name="i" Value="true" /></Parameters>)");
    EXPECT_TRUE(parameter<CParameterBool>("b").IsSet());
    EXPECT_TRUE(parameter<CParameterString>("s").IsSet());
    EXPECT_TRUE(parameter<CParameterEnum>("e").IsSet());
    // The value itself is written in UTC, but the zone that it was given in is remembered, here
    // replacing "+02:00".
    EXPECT_EQ(parameter<CParameterDateTime>("d").GetValueZone(), "-01:00");
}

TEST_F(ParameterChanges, EndAtAValueOutOfRange) {
    // Each value lies just outside its limit, such as 11 for Max 10. The error carries name,
    // value, lower and upper limit; an enumeration has no limits and shows "n/a".
    const std::pair<std::string, ErrorArgs> cases[] = {
        {"<ParameterInt32 Name='i' Value='11'/>", ErrorArgs("i", "11", "1", "10")},
        {"<ParameterFloat Name='f' Value='2'/>", ErrorArgs("f", "2.00000000e+00", "0.00000000e+00", "1.00000000e+00")},
        {"<ParameterString Name='s' Value='abcd'/>", ErrorArgs("s", "abcd", "0", "3")},
        {"<ParameterEnum Name='e' Value='Blue'/>", ErrorArgs("e", "Blue", "n/a", "n/a")},
    };
    for (const auto& [element, args] : cases) {
        // The change to b follows the refused one, so b stays unset only if reading ends at the
        // error.
        const auto error = change(element + "<ParameterBool Name='b' Value='true'/>");
        EXPECT_EQ(error.GetCode(), E_Error::ParameterOutOfRange) << element;
        EXPECT_EQ(error.GetArgs(), args) << element;
    }
    EXPECT_EQ(change("<ParameterInt32 Name='i'/>").GetCode(), E_Error::XmlNothingParsed);
    // The refused 11 was stored all the same. The error reports it but doesn't restore the 5, and
    // the change without a Value left it alone.
    EXPECT_EQ(parameter<CParameterInt32>("i").GetValue(), 11);
    EXPECT_FALSE(parameter<CParameterBool>("b").IsSet());
}

// Within one document the second p updates the first instead of being added. The limits default to
// 0, so 7 is out of range, yet it is kept and no error results, unlike in a change to an existing
// command.
TEST_F(CommandSerializers, TheBuildingParserGoesOnAfterAValueOutOfRange) {
    EXPECT_EQ(
        rewritten("<Parameters><ParameterInt32 Name='p' Value='0'/><ParameterInt32 Name='p' Value='7'/></Parameters>"),
        R"(<Parameters><ParameterInt32 Name="p" Value="7" Min="0" Max="0" /></Parameters>)");
}

TEST_F(CommandSerializers, EnumerationTypes) {
    // The first of two types with the same name wins as a whole: the second T is dropped together
    // with its value b. A repeated value is kept once, foreign elements are skipped, and an empty
    // Name is allowed where a missing one is not.
    expectRewrites({
        {kColors},
        {"<TypesCollection><Type Name='T'><TypeValue Value='a'/><TypeValue Value='a'/><Guid/></Type><Guid/>"
         "<Type Name='T'><TypeValue Value='b'/></Type><Type Name=''/></TypesCollection>",
         R"(<TypesCollection><Type Name="T"><TypeValue Value="a" /></Type><Type Name="" /></TypesCollection>)"},
        {"<TypesCollection><Type/></TypesCollection>", "error 523"},
        {"<Type Name='T'><TypeValue/></Type>", "error 523"},
    });
}

TEST_F(CommandSerializers, AReplacedRegistryLivesAsLongAsItsValues) {
    // Taken before the Color registry exists, so the comparison at the end shows whether that
    // registry was released.
    const std::int32_t before = CExportable::GetLiveObjectCount();
    ASSERT_TRUE(parsed(kColors));
    auto color = parsed<CParameterEnum>("<ParameterEnum Enum='Color' Value='Red'/>");
    // An empty collection replaces the registry too, so from here on Color is unknown to newly
    // read parameters.
    ASSERT_TRUE(parsed("<TypesCollection/>"));

    EXPECT_EQ(parsed<CParameterEnum>("<ParameterEnum Enum='Color' Value='Red'/>")->GetValue(), "invalid");
    // The older parameter is still checked against the registry that it was read with, which it
    // keeps alive.
    EXPECT_TRUE(color->SetValue("Green"));
    // Drops the last reference to the old registry, which must disappear with it.
    color.Reset();
    EXPECT_EQ(CExportable::GetLiveObjectCount(), before);
}

TEST_F(CommandSerializers, TheTypesOfAFailedDocumentStayCurrent) {
    // The types are complete before the unknown element makes the document fail, and they aren't
    // taken back.
    ASSERT_FALSE(parsed("<Command>" + kColors + "<Nonsense/></Command>"));
    EXPECT_TRUE(CTypes::GetInstance()->ContainsValue("Color", "Red"));
}

TEST_F(CommandSerializers, DocumentsReadAtOnceAreEachCheckedAgainstTheirOwnTypes) {
    // Each thread uses a type name of its own. If a parameter were checked against the registry of
    // another thread, its value would come back as "invalid" and the texts would differ.
    const auto readCommands = [](const std::string& type) {
        const std::string parameters =
            R"(<Parameters><ParameterEnum Name="p" Enum=")" + type + R"(" Value="v" /></Parameters>)";
        const std::string types =
            R"(<TypesCollection><Type Name=")" + type + R"("><TypeValue Value="v" /></Type></TypesCollection>)";
        // The dropped elements give the other threads time to come between the types and the parameter.
        const std::string root = "<Command Id='1'>" + types + repeated("<Rect/>", 200) + parameters + "</Command>";
        for (int round = 0; round < 200; ++round) {
            // A failed ASSERT returns from the lambda, so it ends the rounds of its own thread
            // while the others go on.
            ASSERT_EQ(rewritten(root), R"(<Command Id="1">)" + parameters + types + "</Command>");
        }
    };
    // The threads are joined when the vector is destroyed, so they finish before the test does.
    std::vector<std::jthread> threads;
    for (const char* type : {"A", "B", "C", "D"}) {
        threads.emplace_back(readCommands, type);
    }
}

TEST_F(CommandSerializers, TypesThatADocumentStartsAreItsOwnUntilItEndsHoweverItIsCut) {
    const std::string command =
        document(R"(<Command Id="1"><TypesCollection><Type Name="Color"><TypeValue Value="Red" /></Type>)"
                 R"(<Type Name="Size"><TypeValue Value="S" /></Type></TypesCollection></Command>)");
    const std::string_view text = command;
    // The cut falls between the two types: Color is complete in the first part and Size has not
    // begun.
    const std::size_t cut = text.find(R"(<Type Name="Size")");
    // Looks at the current registry from a fresh thread, because the reading thread may already
    // see its own unfinished types. The join makes the captured local safe to return.
    const auto seenElsewhere = [] {
        CExportableRef<CTypes> seen;
        std::thread([&] { seen = CTypes::GetInstance(); }).join();
        return seen;
    };
    const auto earlier = CTypes::GetInstance();
    {
        XML::CXMLElementParser parser;
        parser.Parse(asBytes(text.substr(0, cut)));
        EXPECT_EQ(seenElsewhere(), earlier);
        parser.Parse(asBytes(text.substr(cut)));
        ASSERT_EQ(parser.GetState(), XML::E_DocumentState::Complete);
        // The parser still exists here, so it is the end of the document that makes the types
        // visible to others, not the parser's destructor.
        EXPECT_TRUE(seenElsewhere()->ContainsValue("Size", "S"));
    }
    // This registry contains Size, so the final check can tell it from the half-read one that
    // replaces it.
    const auto finished = CTypes::GetInstance();
    {
        XML::CXMLElementParser parser;
        parser.Parse(asBytes(text.substr(0, cut)));
        EXPECT_EQ(seenElsewhere(), finished);
    }
    // A document given up midway leaves what it had read of its types.
    EXPECT_TRUE(seenElsewhere()->ContainsValue("Color", "Red"));
    // Shows that the registry is the one from the abandoned document, which got as far as Color.
    EXPECT_FALSE(seenElsewhere()->ContainsValue("Size", "S"));
}

}  // namespace
