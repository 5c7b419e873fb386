/*
 * Byte strings are turned into command objects and results back into bytes, as XML rules direct.
 * The first tests take single fields through `decodeField` and `CConvertDataTypePU8`. The others
 * go through the fixture: rules are set, `convert` finds a command by its leading id bytes and
 * fills its parameters and data from the rest, and `answer` writes a result as the rule for its id
 * says. Rules must be set before either call, and they stay in the converter until replaced. The
 * last tests cover faulty rules, object lifetime and loading from disk.
 */
#include "protocol/sic/sic_converter.h"

#include <gmock/gmock.h>

#include <limits>
#include <optional>
#include <string>

#include "protocol/sic/fields.h"
#include "runtime/files/file_system.h"
#include "runtime/files/file_system_windows.h"
#include "runtime/rt_sys.h"
#include "support/log_capture.h"
#include "support/scratch.h"
#include "xml/element_parser.h"

namespace {

using namespace Qor::Data;
using namespace std::string_literals;
using Type = E_ConvertDataType;

constexpr auto kLow = E_ConvFormat::LowEndian;
constexpr auto kBig = E_ConvFormat::BigEndian;
const std::string kDeclaration = R"(<?xml version="1.0" encoding="utf-8"?>)";

// The root element is added here and not in `ruleA`, so that a test can join several commands or
// leave the root out to get an invalid document.
std::string rulesFile(const std::string& commands) {
    return kDeclaration + "<SicToQor3Converter>" + commands + "</SicToQor3Converter>";
}

// A rule for the SIC command "A" and the data command 1.
std::string ruleA(const std::string& content = {}) {
    return "<Command Id='1'><Conversion Number='1'>65</Conversion>" + content + "</Command>";
}

// Each text with the NUL and the tab that end a formatted field.
std::string formatted(std::initializer_list<std::string> texts) {
    std::string bytes;
    for (const std::string& text : texts) {
        // The `s` suffix matters: as a plain C string this would end at its first NUL and add
        // nothing.
        bytes += text + "\0\t"s;
    }
    return bytes;
}

class Sic : public testing::Test {
protected:
    void useRules(const std::string& commands) { converter.SetRules(rulesFile(commands)); }
    void useExample() { converter.SetRules(readFile(QOR_EXAMPLE_RULES)); }

    // The bytes end with their heap block, so that a sanitizer sees a read beyond them.
    CDataCommand* convert(const std::string& bytes) {
        return converter.SicToCommand(std::vector<std::uint8_t>(bytes.begin(), bytes.end()));
    }

    // The -1 of a failure becomes `nullopt`, which keeps it apart from an answer of length zero.
    // The buffer is zeroed at each call, so a test can also see what a failed call left in it.
    std::optional<std::string> answer(const CDataCommandBase* result, E_Formatted form = E_Formatted::Raw,
                                      std::size_t size = 200) {
        output.assign(size, 0);
        const std::int32_t length = converter.AnswerToSic(output, result, form);
        return length != -1 ? std::optional(std::string(output.begin(), output.begin() + length)) : std::nullopt;
    }

    // The returned object is not deleted by the tests, and each uses it before the next call
    // parses again.
    const CDataCommandBase* result(int id, const std::string& data) {
        return kindCast<CDataCommandBase>(m_parser.Parse(kDeclaration + "<CommandResult Id='" + std::to_string(id) +
                                                         "'><Data>" + data + "</Data></CommandResult>"));
    }

    // Members are destroyed in reverse order, so the runtime system outlives the converter and the
    // parser.
    CRtSys rtSys;
    LogCapture log;
    CSicToQor3Converter converter;
    std::vector<std::uint8_t> output;

private:
    XML::CXMLElementParser m_parser;
};

TEST(SicFields, DecodeToEachKindOfValue) {
    using Limits = std::numeric_limits<std::int32_t>;
    // Integers wrap or saturate by type: UInt32 0xFFFFFFFE reads as -2 but prints unsigned, while
    // a float of 2^31 or infinity stops at the limit and NaN gives 0. The double 2147483646 must
    // stay exact, as going through a float would round it up to 2^31. An unset order acts as low
    // endian. Big endian text is reversed as a whole, which puts its NUL first: "12" reads as
    // empty, though its length is still 3.
    const struct {
        Type type;
        E_ConvFormat order;
        std::string bytes;
        std::int32_t integer;
        std::string text;
    } cases[] = {
        {Type::UInt8, kLow, "\xFE", 254, "254"},
        {Type::Int8, kBig, "\xFE", -2, "-2"},
        {Type::UInt16, E_ConvFormat::Unset, "\x34\x12", 4660, "4660"},
        {Type::UInt16, kBig, "\x34\x12", 13330, "13330"},
        {Type::Int16, kLow, "\xFE\xFF", -2, "-2"},
        {Type::UInt32, kLow, "\xFE\xFF\xFF\xFF", -2, "4294967294"},
        {Type::Int32, kBig, "\xFF\xFF\xFF\xFE", -2, "-2"},
        {Type::Float, kLow, "\0\0\xC0\xBF"s, -1, "-1.50000000e+00"},
        {Type::Float, kBig, "\x4F\0\0\0"s, Limits::max(), "2.14748365e+09"},
        {Type::Float, kBig, "\xFF\x80\0\0"s, Limits::min(), "-inf"},
        {Type::Float, kBig, "\x7F\xC0\0\0"s, 0, "nan"},
        {Type::Double, kBig, "\x41\xDF\xFF\xFF\xFF\x80\0\0"s, Limits::max() - 1, "2.14748365e+09"},
        {Type::Double, kLow, "\0\0\0\0\0\0\xE0\x7F"s, Limits::max(), "inf"},
        {Type::Pchar, kLow, "-12.5\0"s, -12, "-12.5"},
        {Type::Pchar, kBig, "12\0"s, 0, ""},
    };
    for (const auto& each : cases) {
        SCOPED_TRACE(each.text);
        // The extra bytes show that decoding stops at the end of the field.
        const auto field = decodeField(asBytes(each.bytes + "rest"), each.type, each.order);
        ASSERT_TRUE(field);
        EXPECT_EQ(field->GetLength(), each.bytes.size());
        EXPECT_EQ(field->AsInt(), each.integer);
        EXPECT_EQ(field->AsString(), each.text);
        // One byte less gives no field at all. For text, the byte taken away is the NUL.
        EXPECT_FALSE(decodeField(asBytes(each.bytes).first(each.bytes.size() - 1), each.type, each.order));
    }
    EXPECT_EQ(decodeField(asBytes("-12.5\0"s), Type::Pchar, kLow)->AsFloat(), -12.5F);
    // A float has 24 bits of precision, so 4294967295 rounds up to 4294967296.
    EXPECT_EQ(decodeField(asBytes("\xFF\xFF\xFF\xFF"), Type::UInt32, kLow)->AsFloat(), 4294967296.0F);
}

TEST(SicFields, EncodingReversesTheWholeField) {
    const auto encode = [](Type type, E_ConvFormat order, E_Formatted form) {
        // The bytes are copied into a string before the temporary converter is destroyed.
        return std::string(
            asText(CConvertDataTypePU8("5", type, order, form, E_FormatSpecifier::WithFormatSP).GetBytes()));
    };
    EXPECT_EQ(encode(Type::Int16, kLow, E_Formatted::Raw), "\x04\x05\0"s);
    // In low order the value 05 00 follows a leading byte 04. Big endian turns all three around,
    // so that byte comes last.
    EXPECT_EQ(encode(Type::Int16, kBig, E_Formatted::Raw), "\0\x05\x04"s);
    // The literal is split because "\05" would be read as one octal escape.
    EXPECT_EQ(encode(Type::Pchar, kBig, E_Formatted::Raw), "\0"s + "5\x09");
    EXPECT_EQ(encode(Type::Unknown, kLow, E_Formatted::Raw), "");
    // An unknown type has no raw form, but its text can still be written.
    EXPECT_EQ(encode(Type::Unknown, kLow, E_Formatted::StringFormatted), "5\0\t"s);
    EXPECT_EQ(encode(Type::Int16, kBig, E_Formatted::StringFormatted), "\t\0"s + "5");
}

TEST_F(Sic, EveryTypeMakesTheRoundTripInBothByteOrders) {
    useExample();
    // The fields in turn: C8 is 200, FE is -2, 34 12 is 4660, FE FF is -2, 01 00 00 70 is
    // 1879048193, FD FF FF FF is -3, then 1.5 as a float, -2.5 as a double, and the text.
    const std::string low = "\xC8\xFE\x34\x12\xFE\xFF\x01\0\0\x70\xFD\xFF\xFF\xFF\0\0\xC0\x3F\0\0\0\0\0\0\x04\xC0Hi\0"s;
    const CDataCommand* command = convert("EL" + low);
    ASSERT_NE(command, nullptr);
    EXPECT_EQ(command->GetId(), 301);
    EXPECT_EQ(answer(command), low);
    EXPECT_EQ(answer(command, E_Formatted::StringFormatted),
              formatted({"200", "-2", "4660", "-2", "1879048193", "-3", "1.50000000e+00", "-2.50000000e+00", "Hi"}));

    // F0 00 00 01 is above the range of a signed 32-bit integer and must still come back
    // unchanged.
    const std::string big = "\xC8\xFE\x12\x34\xFF\xFE\xF0\0\0\x01\xFF\xFF\xFF\xFD\x3F\xC0\0\0\xC0\x04\0\0\0\0\0\0"s;
    command = convert("EB" + big);
    EXPECT_EQ(answer(command), big);
    const auto& fields = *kindCast<CDataValueCollection>(command->GetData());
    EXPECT_EQ(kindCast<CDataValueInt32>(fields.FindChildByName("UInt16"))->GetValue(), 4660);
    // A double is held as a float in the command. The round trip works here because -2.5 is exact
    // in both.
    EXPECT_EQ(kindCast<CDataValueFloat>(fields.FindChildByName("Double"))->GetValue(), -2.5F);
}

TEST_F(Sic, ParametersMustFitTheCommandExactly) {
    useExample();
    // The rule mixes byte orders: 34 12 is 4660 in low order and 3F C0 00 00 is 1.5 in big order.
    const std::string bytes = "S\x34\x12\x3F\xC0\0\0Ann\0"s;
    const CDataCommand* command = convert(bytes);
    ASSERT_NE(command, nullptr);
    const CParameterCollection& parameters = *command->GetParameters();
    EXPECT_EQ(parameters.FindChildOfKind<CParameterInt32>()->GetValue(), 4660);
    EXPECT_EQ(parameters.FindChildOfKind<CParameterFloat>()->GetValue(), 1.5F);
    EXPECT_EQ(parameters.FindChildOfKind<CParameterString>()->GetValue(), "Ann");
    EXPECT_TRUE(parameters.FindChildOfKind<CParameterString>()->IsSet());
    // The command has no output data, which gives an empty answer and not a failure.
    EXPECT_EQ(answer(command), "");

    // Each proper prefix is refused, from the empty input to the one that lacks just the final
    // NUL.
    for (std::size_t length = 0; length < bytes.size(); ++length) {
        EXPECT_EQ(convert(bytes.substr(0, length)), nullptr) << length;
    }
    EXPECT_EQ(convert(bytes + "!"), nullptr);
    EXPECT_TRUE(log.contains("There are more bytes available than expected: Remaining bytes: 1"));
    // No id matches, so nothing is consumed and all five bytes are reported as remaining.
    EXPECT_EQ(convert("E?xyz"), nullptr);
    EXPECT_TRUE(log.contains("Remaining bytes: 5"));
}

TEST_F(Sic, CollectionReadsOneFieldForEachElementAndWritesAtMostItsNumber) {
    // The collection has two elements, so reading takes two bytes whatever the number is. Writing
    // stops at the smaller of the two: 5 gives both, 1 gives one and -1 gives none.
    for (const auto& [number, written] : {std::pair{"5", "\x01\x02"}, {"1", "\x01"}, {"-1", ""}}) {
        useRules(ruleA("<Data><Int32Collection Name='c'><Conversion Type='UInt8' Data='Output' Number='"s + number +
                       "'/><Int32 Value='0'/><Int32 Value='0'/></Int32Collection></Data>"));
        EXPECT_EQ(convert("A\x01"), nullptr);
        EXPECT_EQ(answer(convert("A\x01\x02")), written);
    }
}

TEST_F(Sic, AnswerTakesItsFieldsByNameUntilTheBufferIsFull) {
    useExample();
    ASSERT_NE(convert("\x1BR"), nullptr);
    const std::string values =
        "<FloatCollection Name='Values'><Float Value='1.5'/><Float Value='2'/></FloatCollection>";
    // Each float takes five bytes here, a leading 07 and the value in low order.
    const std::string rawValues = "\x07\0\0\xC0\x3F\x07\0\0\0\x40"s;

    const auto* full =
        result(303, "<DataValueCollection>" + values + "<Int32 Name='Status' Value='5'/></DataValueCollection>");
    // Status comes first in the answer although the result lists it last: the rule sets the order.
    // It takes 3 bytes and the two floats 10, so 13 is the smallest buffer that will do.
    EXPECT_EQ(answer(full, E_Formatted::Raw, 13), "\x04\x05\0"s + rawValues);
    EXPECT_EQ(answer(full, E_Formatted::Raw, 12), std::nullopt);
    // With 12 bytes, Status and the first float take 8, and the 4 left are too few for the second.
    // The call fails, but what was written stays in the buffer.
    EXPECT_EQ(asText(output), "\x04\x05\0\x07\0\0\xC0\x3F\0\0\0\0"s);
    EXPECT_TRUE(log.contains("Not enough memory space available"));

    // A name missing from the result is logged and passed over, and the other fields are still
    // written.
    EXPECT_EQ(answer(result(303, "<DataValueCollection>" + values + "</DataValueCollection>")), rawValues);
    // A Bool is found by its name but yields empty text, so only the NUL and the tab appear.
    EXPECT_EQ(answer(result(303, "<Bool Name='Status' Value='true'/>"), E_Formatted::StringFormatted), formatted({""}));
    // One entry comes from each of the last two results, since each lacks one of the two names.
    EXPECT_EQ(log.count("Wrong DataValue name"), 2U);

    // Empty data fails for a command with output fields, whereas an id without a rule gives an
    // empty answer.
    EXPECT_EQ(answer(result(303, "")), std::nullopt);
    EXPECT_TRUE(log.contains("No DataValue object found"));
    EXPECT_EQ(answer(result(999, "")), "");
    EXPECT_TRUE(log.contains("No Return Data for Sic Command defined!"));
    EXPECT_EQ(answer(nullptr), std::nullopt);
}

TEST_F(Sic, CommandIdHasAsManyBytesAsItsNumberSays) {
    // Numbers are decimal, or hexadecimal after an x, and empty parts between semicolons are
    // skipped. More numbers than bytes leave the id all zero. Of a number above 255 the low byte
    // counts: 321 is 256 + 65, so "A", and the second byte stays zero.
    const std::pair<std::string, std::string> cases[] = {
        {"Number='3'>x1B;65;;x0D;", "\x1B\x41\x0D"},
        {"Number='2'>1;2;3", "\0\0"s},
        {"Number='x2'>321", "A\0"s},
        {">66", "B"},  // the Number of the rule before it
    };
    for (const auto& [conversion, id] : cases) {
        // The first command is there to supply the Number that the last case leaves out.
        useRules("<Command Id='1'><Conversion Number='1'>9</Conversion></Command><Command Id='2'><Conversion " +
                 conversion + "</Conversion></Command>");
        const CDataCommand* command = convert(id);
        EXPECT_TRUE(command != nullptr && command->GetId() == 2) << conversion;
    }
}

TEST_F(Sic, RuleWithoutAUsableIdIsPassedOver) {
    // The last case has no Number and no rule before it in its document. The Number from the
    // previous round's rules must not carry over.
    for (const char* conversion : {"Number='1'>", "Number='0'>65", "Number='-1'>65", "Number='2147483647'>65", ">65"}) {
        // Without this, the message of an earlier round would satisfy the check below.
        log.clear();
        useRules("<Command Id='2'><Conversion "s + conversion + "</Conversion></Command>" + ruleA());
        const CDataCommand* command = convert("A");
        EXPECT_TRUE(command != nullptr && command->GetId() == 1) << conversion;
        EXPECT_TRUE(log.contains("Sic Command ID has not beeen set!"));
    }
}

TEST_F(Sic, OnlySomeFieldsAreRead) {
    // A Bool parameter is not read, and neither is data marked "output" with a small letter. The
    // id alone is therefore the complete command.
    useRules(
        ruleA("<Parameters><ParameterBool Name='b' Value='true'><Conversion Type='UInt8'/></ParameterBool>"
              "</Parameters><Data><Int32 Name='i' Value='0'><Conversion Type='UInt8' Data='output'/></Int32></Data>"));
    EXPECT_NE(convert("A"), nullptr);

    // A misspelt type is not ignored. The field is still expected but cannot be decoded, so the
    // command fails with or without a byte for it.
    useRules(
        ruleA("<Parameters><ParameterInt32 Name='p' Value='0'><Conversion Type='uint8'/></ParameterInt32>"
              "</Parameters>"));
    EXPECT_EQ(convert("A"), nullptr);
    EXPECT_EQ(convert("A\x01"), nullptr);
}

TEST_F(Sic, FieldsOfACommandWithoutAnIdGoToTheRuleBeforeIt) {
    const std::string field = "Name='v' Value='0'><Conversion Type='UInt8' Data='Output'/>";
    // The second command's field joins rule A, which has no parameters to hold the value, so
    // converting "A" fails. The data below behaves the same way.
    useRules(ruleA() + "<Command><Parameters><ParameterInt32 " + field + "</ParameterInt32></Parameters></Command>");
    EXPECT_EQ(convert("A\x01"), nullptr);
    EXPECT_TRUE(log.contains("No parameter object found"));

    useRules(ruleA() + "<Command><Data><Int32 " + field + "</Int32></Data></Command>");
    EXPECT_EQ(convert("A\x01"), nullptr);
    EXPECT_TRUE(log.contains("No data object found"));
}

TEST_F(Sic, NoDocumentReachesTheRulesOfAnother) {
    const std::string stray =
        "<Command Id='2'><Data><Int32 Name='v' Value='0'><Conversion Type='UInt8' Data='Output'/>"
        "</Int32></Data></Command>";
    useRules(ruleA());
    XML::CXMLElementParser parser;
    ASSERT_NE(parser.Parse(kDeclaration + stray), nullptr);
    // Had the stray field joined rule A, the id alone would no longer be enough.
    EXPECT_NE(convert("A"), nullptr);

    ASSERT_NE(parser.Parse(rulesFile(ruleA())), nullptr);
    // The same parser has read rule A once already. The counts must cover this document alone.
    const auto* rules = kindCast<CSicToQor3Data>(parser.Parse(rulesFile(stray + ruleA() + stray)));
    ASSERT_NE(rules, nullptr);
    EXPECT_EQ(rules->GetDataCommands().GetCount(), 3);
    EXPECT_EQ(rules->GetConvertCommands().GetCount(), 2);
}

TEST_F(Sic, RulesInsideDataLeakNothing) {
    const std::int32_t before = CExportable::GetLiveObjectCount();
    useRules("<Command><Data><Conversion Number='1'>65</Conversion></Data></Command>");
    EXPECT_NE(convert("A"), nullptr);
    useRules(ruleA("<Data><SicToQor3Converter><Command/></SicToQor3Converter></Data>"));
    EXPECT_NE(convert("A"), nullptr);
    // Empty rules drop the previous ones together with the commands converted from them, which
    // nobody deletes here. The count must then be back at its starting value.
    converter.SetRules("");
    EXPECT_EQ(CExportable::GetLiveObjectCount(), before);
}

TEST_F(Sic, LoadKeepsTheRulesOnlyWhenThereIsNoFile) {
    // No file system has been set yet, and loading must simply return false.
    EXPECT_FALSE(converter.Load());
    const ScratchFolder folder;
    rtSys.setFileSystem(std::make_unique<CFileSystem>(std::make_shared<CFileSystemWindows>(folder.root(), false)));
    const auto file = folder / "SicConverter.xml";

    // The three are a command without the root element, an unknown element among the rules, and an
    // empty file.
    for (const std::string& invalid : {kDeclaration + ruleA(), rulesFile(ruleA() + "<Nonsense/>"), ""s}) {
        writeFile(file, rulesFile(ruleA()));
        EXPECT_TRUE(converter.Load());
        std::filesystem::remove(file);
        // A missing file leaves the rules loaded before in force, so "A" still converts.
        EXPECT_FALSE(converter.Load());
        EXPECT_NE(convert("A"), nullptr);

        writeFile(file, invalid);
        // The result says that a file was there, not that its rules were usable: invalid content
        // returns true and clears the old rules.
        EXPECT_TRUE(converter.Load());
        EXPECT_EQ(convert("A"), nullptr);
    }
    // Each of the three failed conversions above logs this once.
    EXPECT_EQ(log.count("Sic Command List is empty!"), 3U);
    EXPECT_EQ(answer(result(1, "")), "");
    EXPECT_TRUE(log.contains("No corresponding Sic Command found!"));
}

}  // namespace
