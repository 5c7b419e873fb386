/*
 * Feeds XML text to the element parser, the change parser and the raw parser, and judges them by
 * an error code or by the tree written back as XML. The helpers at the top spell extreme
 * documents, such as deep nesting and commands whose parameter list is also their data, with the
 * output expected of them. Parsing bytes continues a document from chunk to chunk, while parsing
 * text begins a new one, so the order of calls on one parser matters. The fixture counts live
 * objects, so a document that fails midway also shows whether its partial tree is released.
 */
#include "xml/element_parser.h"

#include <chrono>

#include "data/commands.h"
#include "support/stopwatch.h"
#include "xml/documents.h"

namespace {

using namespace Qor::Data;
using XML::E_DocumentState;

using ElementParsers = XmlTest;

std::string nested(std::size_t depth) {
    return repeated("<DataValueCollection>", depth) + repeated("</DataValueCollection>", depth);
}

// Commands inside one another, each of which holds its parameter list as its data too. The innermost list holds
// `innermost`.
std::string parametersMadeData(std::size_t levels, std::string_view innermost) {
    // The empty list inside Data comes out as the command's own parameters. All levels open before
    // any closes, so the innermost command is the first to reach its Data.
    return repeated("<Command><Parameters>", levels) + std::string(innermost) +
           repeated("</Parameters><Data><Parameters/></Data></Command>", levels);
}

std::string dataMadeParameters(std::size_t levels, std::string_view innermost) {
    // Here the list is filled inside Data and becomes the parameters as well. The
    // DataValueCollection that follows Data leaves no trace in the output.
    return repeated("<Command><Data><Parameters>", levels) + std::string(innermost) +
           repeated("</Parameters></Data><DataValueCollection/></Command>", levels);
}

// How either is written: an empty list is no command's parameters.
std::string writtenDoubling(std::size_t levels) {
    // Each level writes the one below it twice, so the innermost command appears 2^(levels - 1)
    // times, which is 4 times for 3 levels.
    const std::string list =
        levels > 1 ? "<Parameters>" + writtenDoubling(levels - 1) + "</Parameters>" : "<Parameters />";
    // A command that was given no Id is written with this one.
    return R"(<Command Id="-2147483648">)" + (levels > 1 ? list : "") + "<Data>" + list + "</Data></Command>";
}

// One attribute too many: a to k make eleven, while the Int32 with ten attributes in
// RefuseWhatTheyCannotBuild is accepted.
const std::string_view kElevenAttributes = "<Rect a='' b='' c='' d='' e='' f='' g='' h='' i='' j='' k=''/>";

TEST_F(ElementParsers, FollowTheDocumentChunkByChunk) {
    XML::CXMLElementParser parser;
    EXPECT_EQ(parser.GetState(), E_DocumentState::Empty);
    // The chunk breaks off inside the start tag, so the parser has to carry the unfinished tag
    // over to the next call.
    parser.Parse(asBytes(document("<Command Id='7'")));
    EXPECT_EQ(parser.GetState(), E_DocumentState::Started);
    // Only the two bytes that end the document count as consumed, which tells the caller where the
    // trailing bytes begin.
    EXPECT_EQ(parser.Parse(asBytes("/>crc")), 2u);
    EXPECT_EQ(parser.GetState(), E_DocumentState::Complete);
    EXPECT_EQ(written(parser.GetRoot()), R"(<Command Id="7" />)");
}

TEST_F(ElementParsers, StartAfreshWithEachWholeDocument) {
    XML::CXMLElementParser parser;
    // The first document stops inside an entity reference and the second fails with elements still
    // open. The third must see neither the cut text nor the open elements nor the error.
    EXPECT_EQ(parser.Parse(document("<Command><Data><Int32 Value='1'>&l")), nullptr);
    EXPECT_EQ(parser.GetState(), E_DocumentState::Started);
    EXPECT_EQ(parser.Parse(document("<Command><Parameters><Nonsense/>")), nullptr);
    EXPECT_EQ(parser.GetState(), E_DocumentState::Failed);
    EXPECT_EQ(written(parser.Parse(document("<Int32 Value='2'/>"))), R"(<Int32 Value="2" />)");
    EXPECT_EQ(parser.Parse(""), nullptr);
}

TEST_F(ElementParsers, RefuseWhatTheyCannotBuild) {
    // Unknown attributes are ignored but still count towards the limit, and of two attributes with
    // one name the first wins, so Value is 1.
    expectRewrites({
        {"<command/>", "error 523"},
        {"<Data/>", "error 523"},
        {"<Command><Parameters><Data/></Parameters></Command>", "error 523"},
        {"</Command>", "error 515"},
        {kElevenAttributes, "error 540"},
        {"<Int32 a='' b='' c='' d='' e='' f='' g='' Value='1' Value='2' Id='3'/>", R"(<Int32 Id="3" Value="1" />)"},
        {nested(257), "error 530"},
        {nested(100'000), "error 530"},
    });
    // Depth 256 is the deepest accepted. The innermost collection is empty and is written as a
    // single tag, which leaves 255 pairs around it.
    EXPECT_EQ(rewritten(nested(256)), repeated("<DataValueCollection>", 255) + "<DataValueCollection />" +
                                          repeated("</DataValueCollection>", 255));

    const auto command = makeExportable<CDataCommand>();
    EXPECT_EQ(applyTo(command, "<Nonsense/>").GetCode(), E_Error::XmlNothingParsed);
    // The change parser refuses an Int32 directly under a Command, whereas
    // KeepNothingOfAnEarlierElementWithALaterOne parses such a document with the element parser.
    EXPECT_EQ(applyTo(command, "<Command><Int32/></Command>").GetCode(), E_Error::XmlNothingParsed);
    EXPECT_EQ(applyTo(nullptr, "<Command/>").GetCode(), E_Error::XmlNothingParsed);
    EXPECT_EQ(applyTo(command, "</Command>").GetCode(), E_Error::XmlEndElementMismatch);
    EXPECT_EQ(applyTo(command, kElevenAttributes).GetCode(), E_Error::TooManyAttributes);
    // The depth limit applies although this root is no command and would change nothing in the
    // target.
    EXPECT_EQ(applyTo(command, nested(257)).GetCode(), E_Error::XmlDocument);
}

TEST_F(ElementParsers, LetTheOutputDoubleAtAFewLevelsOnly) {
    const std::string list = R"(<Parameters><Bool Value="true" /></Parameters>)";
    const std::string inner = R"(<Command Id="2">)" + list + "<Data>" + list + "</Data></Command>";
    // In the first case the list is written twice, once as parameters and once as data. In the
    // second the outer command has no Data, so it writes the inner one only once and adds no
    // doubling.
    expectRewrites({
        {"<Command Id='2'><Parameters><Bool Value='true'/></Parameters><Data><Parameters/></Data></Command>", inner},
        {"<Command Id='1'><Parameters><Command Id='2'><Parameters><Bool Value='true'/></Parameters>"
         "<Data><Parameters/></Data></Command></Parameters></Command>",
         R"(<Command Id="1"><Parameters>)" + inner + "</Parameters></Command>"},
    });

    constexpr std::size_t kLevels = XML::CXMLElementParser::kMaxDoublingLevels;
    // Both helpers have the same signature, so the list holds plain function pointers. The {}
    // passed to them is an empty innermost list.
    for (const auto root : {parametersMadeData, dataMadeParameters}) {
        EXPECT_EQ(rewritten(root(kLevels, {})), writtenDoubling(kLevels));
        const auto command = makeExportable<CDataCommand>();
        EXPECT_EQ(applyTo(command, root(kLevels, {})).GetCode(), E_Error::Ok);
        EXPECT_EQ(written(command.Get()), writtenDoubling(kLevels));

        // One level above the bound is the smallest refusal. At 40 levels the output would hold
        // the innermost command 2^39 times, so the parser has to refuse before anything is
        // written.
        for (const std::size_t levels : {kLevels + 1, std::size_t{40}}) {
            EXPECT_EQ(rewritten(root(levels, {})), "error 530");
            // Each run gets a new command, because a failed change can leave part of its tree in
            // the target.
            EXPECT_EQ(applyTo(makeExportable<CDataCommand>(), root(levels, {})).GetCode(), E_Error::XmlDocument);
        }
    }
}

// A change attaches each element as it starts, so the level that fails is in the tree already and is taken out.
TEST_F(ElementParsers, ChangeParserLeavesNoDoublingBeyondTheBoundBehind) {
    constexpr std::size_t kLevels = XML::CXMLElementParser::kMaxDoublingLevels;
    for (const auto root : {parametersMadeData, dataMadeParameters}) {
        const auto command = makeExportable<CDataCommand>();
        EXPECT_EQ(applyTo(command, root(kLevels + 1, "<Bool Value='true'/>")).GetCode(), E_Error::XmlDocument);
        const std::string tree = written(command.Get());
        const std::size_t first = tree.find("<Bool");
        // The first and last match coincide only if the Bool is written exactly once. A list still
        // shared by parameters and data would write it at least twice, and a lost list not at all.
        EXPECT_TRUE(first != std::string::npos && first == tree.rfind("<Bool")) << tree;
    }
}

TEST_F(ElementParsers, SurviveAStrayEndTagAfterTheDocument) {
    XML::CXMLElementParser parser;
    ASSERT_NE(parser.Parse(document("<Command></Command>")), nullptr);
    // Parsing bytes goes on after the completed document, so this end tag meets no open element.
    parser.Parse(asBytes("</Command>"));
    EXPECT_EQ(parser.GetError().GetCode(), E_Error::XmlEndElementMismatch);
}

TEST_F(ElementParsers, ChangeParserUpdatesATreeInPlace) {
    const auto command = parsed<CDataCommand>(
        "<Command Id='1'><Data><DataValueCollection Name='old' Id='4'><Spectrum Name='s' Resolution='5'/>"
        "</DataValueCollection></Data></Command>");
    // Kept only to compare addresses: the change must update this collection, not put a new one in
    // its place.
    const CExportable* data = command->GetData();

    // The collection takes the new Name and keeps Id 4, which the change does not mention. The
    // Spectrum is matched by its name, so it keeps Resolution 5 and gains a StartValue and a
    // child, while the String has no match and is added. The Id of the root is not taken over: the
    // command stays 1.
    const auto error = applyTo(command,
                               "<CommandResult Id='2'><Data><DataValueCollection Name='new'>"
                               "<Spectrum Name='s' StartValue='400'><Float Value='1'/></Spectrum><String>text</String>"
                               "</DataValueCollection></Data></CommandResult>");

    EXPECT_EQ(error.GetCode(), E_Error::Ok);
    EXPECT_EQ(command->GetData(), data);
    EXPECT_EQ(written(command.Get()),
              R"(<Command Id="1"><Data><DataValueCollection Name="new" Id="4">)"
              R"(<Spectrum Name="s" StartValue="400" Resolution="5"><Float Value="1.00000000e+00" /></Spectrum>)"
              R"(<String Value="text" /></DataValueCollection></Data></Command>)");
}

TEST_F(ElementParsers, ChangeParserAttachesAChildAtItsStart) {
    const auto collection = makeExportable<CDataValueCollection>();
    // The document fails inside the FloatCollection, before its end tag, yet the collection is
    // already part of the tree.
    applyTo(collection, "<DataValueCollection><FloatCollection><Nonsense/>");
    EXPECT_EQ(written(collection.Get()), "<DataValueCollection><FloatCollection /></DataValueCollection>");
}

TEST_F(ElementParsers, ChangeParserLeavesARootOfAnotherClassAlone) {
    const auto value = makeExportable<CDataValueInt32>(1, 2);
    for (const std::string_view root :
         {"<String>text</String>", "<Error>text</Error>", "<Spectrum><Float Value='1'/></Spectrum>",
          "<Command><Parameters/><Data><Guid/></Data></Command>", "<Type><TypeValue Value='a'/></Type>"}) {
        // A root that does not fit the target is no error: the document is read to its end with
        // code Ok, and the value keeps Id 1 and Value 2.
        EXPECT_EQ(applyTo(value, root).GetCode(), E_Error::Ok);
        EXPECT_EQ(written(value.Get()), R"(<Int32 Id="1" Value="2" />)");
    }
}

TEST_F(ElementParsers, RawParserKeepsAnyWellFormedDocumentWhole) {
    // The element parser would refuse this text twice over, for its eleven attributes and for its
    // depth.
    const std::string head = document("<Any>" + std::string(kElevenAttributes) + nested(100'000));
    XML::CXMLElementParserRaw parser;
    EXPECT_EQ(parser.Parse(asBytes(head)), head.size());
    EXPECT_EQ(parser.GetState(), E_DocumentState::Started);
    // The explicit length of 8 keeps the null character and the c in the view. Parse reports the 6
    // bytes of the end tag, but the raw text below holds the whole chunk.
    EXPECT_EQ(parser.Parse(asBytes(std::string_view("</Any>\0c", 8))), 6u);
    EXPECT_EQ(parser.GetState(), E_DocumentState::Complete);
    EXPECT_TRUE(parser.GetRawText()->GetView() == head + std::string("</Any>\0c", 8));

    XML::CXMLElementParserRaw failing;
    // Keeping the text raw does not switch off the check for an end tag without a start tag.
    failing.Parse(asBytes(document("</Any>")));
    EXPECT_EQ(failing.GetState(), E_DocumentState::Failed);
    EXPECT_EQ(failing.GetError().GetCode(), E_Error::XmlEndElementMismatch);
}

// Copying the long attribute of the first element once for each of the others would take minutes.
TEST_F(ElementParsers, KeepNothingOfAnEarlierElementWithALaterOne) {
    // 32 million characters copied for 50,000 elements would come to 1.6 trillion.
    const std::string first = "<Int32 Value='1' Long='" + std::string(32'000'000, 'x') + "'/>";
    const Stopwatch watch;
    EXPECT_TRUE(parsed("<Command>" + first + repeated("<Rect/>", 50'000) + "</Command>"));
    EXPECT_LT(watch.elapsed(), std::chrono::seconds(20));
}

// Every child is named twice, so it is looked up both in vain and with success. A search of the siblings for
// each would take minutes.
TEST_F(ElementParsers, TakeTimeInProportionToTheDocument) {
    constexpr int kChildren = 100'000;
    struct Shape {
        std::string parent;
        std::string beforeNumber;
    };
    for (const auto& [parent, beforeNumber] : {Shape{"DataValueCollection", "<FloatCollection Name='"},
                                               Shape{"Parameters", "<ParameterBool Value='true' Name='"}}) {
        std::string children;
        for (int number = 0; number < kChildren; ++number) {
            children += beforeNumber + std::to_string(number) + "'/>";
        }
        const Stopwatch watch;
        // The end tag bears neither parent's name, and the parse is still expected to succeed. The
        // children appear twice, so 200,000 elements are read.
        const auto collection = parsed<CDataValueCollection>('<' + parent + '>' + children + children + "</End>");
        ASSERT_TRUE(collection);
        // The second element of each name finds the child made by the first, so the count stays at
        // 100,000.
        EXPECT_EQ(collection->GetChildren().GetCount(), kChildren);
        EXPECT_GT(written(collection.Get()).size(), children.size());
        EXPECT_LT(watch.elapsed(), std::chrono::seconds(60));
    }
}

}  // namespace
