// The input is a file of rules, an answer document and a SIC command, with a form feed behind each of the first two.

#include <algorithm>
#include <string>
#include <vector>

#include "data/types.h"
#include "fuzz.h"
#include "protocol/sic/sic_converter.h"
#include "xml/element_parser.h"
#include "xml/element_writer.h"

namespace {

using namespace Qor::Data;

// Cuts the input at its first form feed and moves the view past it: "a\fb" gives "a" and leaves
// "b". Without a form feed the whole rest is the part, and min() keeps remove_prefix() within the
// view, so the parts after it are empty.
std::string_view takePart(std::string_view& input) {
    const std::string_view part = input.substr(0, input.find('\f'));
    input.remove_prefix(std::min(part.size() + 1, input.size()));
    return part;
}

std::string toXml(const CDataCommand* command) {
    return XML::CXMLElementWriter(nullptr, nullptr, 0, nullptr).Write(command);
}

void checkCommand(CSicToQor3Converter& converter, ByteSpan bytes) {
    const CDataCommand* command = converter.SicToCommand(bytes);
    const std::string document = toXml(command);

    // A command that differs in its last byte goes through the same converter in between, so that
    // state left over from it would show in the repeated conversion.
    std::vector<std::uint8_t> other(bytes.begin(), bytes.end());
    if (!other.empty()) {
        ++other.back();
    }
    converter.SicToCommand(other);
    // The repeated conversion must give the same object, and the text catches a change inside that
    // object.
    require(converter.SicToCommand(bytes) == command && toXml(command) == document,
            "a conversion does not depend on the one before it");
}

void checkAnswer(const CSicToQor3Converter& converter, const CDataCommandBase* answer) {
    for (const E_Formatted form : {E_Formatted::Raw, E_Formatted::StringFormatted}) {
        // The first pass learns the length. The second repeats the conversion into a buffer of
        // just that size.
        std::vector<std::uint8_t> roomy(4096);
        const std::int32_t length = converter.AnswerToSic(roomy, answer, form);
        if (length <= 0) {
            continue;
        }
        std::vector<std::uint8_t> exact(static_cast<std::size_t>(length));
        require(converter.AnswerToSic(exact, answer, form) == length &&
                    std::equal(exact.begin(), exact.end(), roomy.begin()),
                "an answer fits a buffer of its length");
        // With one byte less the answer must be refused as a whole. The length is above zero here,
        // so there is a byte to take away.
        exact.pop_back();
        require(converter.AnswerToSic(exact, answer, form) == CSicToQor3Converter::kNotConverted,
                "an answer is never cut short");
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view input = asText({data, size});
    // A document may replace the process-wide enumeration types, which then stay.
    const bool keepsTypes = input.find("TypesCollection") != std::string_view::npos;
    // Called ahead of the count, so that whatever the first call creates is not taken for a leak.
    CTypes::GetInstance();
    const std::int32_t liveObjects = CExportable::GetLiveObjectCount();
    {
        CSicToQor3Converter converter;
        converter.SetRules(takePart(input));
        XML::CXMLElementParser parser;
        // The order of the takePart() calls fixes the format: the rules, then the document, and
        // what is left is the command.
        checkAnswer(converter, kindCast<CDataCommandBase>(parser.Parse(takePart(input))));
        checkCommand(converter, asBytes(input));
        checkAnswer(converter, converter.SicToCommand(asBytes(input)));
    }
    require(keepsTypes || CExportable::GetLiveObjectCount() == liveObjects, "the rules are freed");
    return 0;
}
