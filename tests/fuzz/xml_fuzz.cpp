// The three element parsers and the writer behind them. The input is what follows a valid declaration or,
// when it begins with "<?", the whole document.

#include <array>
#include <string>
#include <string_view>
#include <vector>

#include "data/commands.h"
#include "fuzz/fuzz.h"
#include "xml/element_parser.h"
#include "xml/element_writer.h"

namespace {

using XML::E_DocumentState;

const std::string kDeclaration = R"(<?xml version="1.0" encoding="utf-8" ?>)";

// What the change parser works on.
const std::string kWaitingCommand =
    kDeclaration +
    "<Command Id='1'><TypesCollection><Type Name='T'><TypeValue Value='a'/></Type></TypesCollection><Parameters>"
    "<ParameterInt32 Name='i' Value='1' Max='9'/><ParameterString Name='s' Value='' MaxLength='3'/>"
    "<ParameterEnum Name='e' Enum='T' Value='a'/></Parameters>"
    "<Data><MeasureValue><Spectrum Name='s' Id='1'/></MeasureValue></Data></Command>";

// What two ways of cutting the same document are compared by: the defaulted comparison covers the
// error with its position as well as the result. The text stays empty for keep(), which builds no
// tree.
struct Outcome {
    E_DocumentState state;
    std::size_t used;
    E_Error code;
    ErrorArgs args;
    std::array<std::int32_t, 3> position;
    std::string text;

    bool operator==(const Outcome&) const = default;
};

// Feeds the document in chunks and goes on from the number of bytes the parser took, so the rest
// of a partly used chunk is offered again. The loop ends at Complete or at the end of the
// document, not at Failed, so a parser that took nothing from a chunk would be offered it forever.
Outcome feed(XML::CSAXParser& parser, std::string_view document, std::size_t chunkSize) {
    std::size_t used = 0;
    while (used < document.size() && parser.GetState() != E_DocumentState::Complete) {
        // A block of its own, so that AddressSanitizer sees any use of a chunk beyond its end or its time.
        const std::string_view next = document.substr(used, chunkSize);
        used += parser.Parse(std::vector<std::uint8_t>(next.begin(), next.end()));
    }
    const XML::CSAXParseError& error = parser.GetError();
    require((parser.GetState() == E_DocumentState::Failed) == (error.GetCode() != E_Error::Ok),
            "a parse has failed exactly when it has an error");
    return {parser.GetState(),
            used,
            error.GetCode(),
            error.GetArgs(),
            {error.GetLine(), error.GetColumn(), error.GetOffset()},
            {}};
}

bool collect(void* text, ByteSpan bytes) {
    static_cast<std::string*>(text)->append(asText(bytes));
    return true;
}

std::string write(const CExportable* root) {
    std::string text;
    // Much smaller than most documents, so that the text reaches collect() in several pieces.
    std::array<char, 64> chunk{};
    XML::CXMLElementWriter writer(&text, collect, chunk, nullptr);
    writer.Write(root);
    // Without a root there is no whole document to check, and the text is returned as it is.
    if (root == nullptr) {
        return text;
    }
    require(!writer.HasError(), "whatever was read can be written");
    require(XML::CXMLLengthCounter(root).GetLength() == text.size(), "the counted length is the written one");
    // Reads the written text again: it must be complete exactly at its last byte.
    XML::CXMLElementParserRaw checker;
    const Outcome check = feed(checker, text, text.size());
    require(check.state == E_DocumentState::Complete && check.used == text.size(), "one whole document is written");
    return text;
}

Outcome keep(std::string_view document, std::size_t chunkSize) {
    XML::CXMLElementParserRaw parser;
    Outcome outcome = feed(parser, document, chunkSize);
    // Compares with the bytes that were used, since the parser may stop before the end of the
    // document.
    require(parser.GetRawText()->GetView().starts_with(document.substr(0, outcome.used)), "the raw text is the input");
    return outcome;
}

Outcome build(std::string_view document, std::size_t chunkSize) {
    XML::CXMLElementParser parser;
    Outcome outcome = feed(parser, document, chunkSize);
    outcome.text = write(parser.GetRoot());
    return outcome;
}

Outcome change(std::string_view document, std::size_t chunkSize) {
    // The waiting command is parsed afresh for each call, so changes made by one document do not
    // reach the next.
    XML::CXMLElementChangeParser parser(XML::CXMLElementParser().Parse(kWaitingCommand));
    Outcome outcome = feed(parser, document, chunkSize);
    outcome.text = write(parser.GetRoot());
    return outcome;
}

// Forgets the enumeration types that a document has left in the process, and counts the objects that remain.
std::int32_t resetProcess() {
    Qor::Data::CTypes::ReplaceInstance();
    CEnum::ClearCollectedTypes();
    return CExportable::GetLiveObjectCount();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input = asText({data, size});
    const std::string document = (input.starts_with("<?") ? "" : kDeclaration) + std::string(input);

    // Clears what the previous input left before counting, so that the baseline does not depend on
    // the order of inputs.
    const std::int32_t liveObjects = resetProcess();
    for (const auto parse : {keep, build, change}) {
        const Outcome whole = parse(document, document.size());
        require(resetProcess() == liveObjects, "no object outlives its parser");
        // Byte by byte, and in chunks of 2 to 30 bytes taken from the input's size: 100 bytes give
        // 2 + 100 % 29 = 15.
        for (const std::size_t chunkSize : {std::size_t{1}, 2 + size % 29}) {
            require(parse(document, chunkSize) == whole, "the result does not depend on the chunks");
            // Enumeration types collected in one run would otherwise be known to the next and
            // could change its outcome.
            resetProcess();
        }
    }
    return 0;
}
