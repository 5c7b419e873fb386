/*
 * Pins down how booleans, integers, floats and guids are read from text and written to it. Most
 * cases are tables of an input and its exact result, including malformed and overflowing input,
 * since the readers return a value where they could fail. Written floats are also read back to
 * show that nothing is lost.
 */
#include "data/value_texts.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <limits>
#include <set>
#include <utility>

#include "data/guid.h"

namespace {

constexpr std::int32_t kLargest = std::numeric_limits<std::int32_t>::max();
constexpr std::int32_t kSmallest = std::numeric_limits<std::int32_t>::min();
constexpr float kInfinity = std::numeric_limits<float>::infinity();

TEST(ValueTexts, OnlyTheExactWordIsTrue) {
    EXPECT_TRUE(TextToBool(BoolToText(true)));
    EXPECT_EQ(BoolToText(false), "false");
    for (const char* text : {"True", "1", "", "true ", "false"}) {
        EXPECT_FALSE(TextToBool(text)) << text;
    }
}

// In decimal text a minus anywhere before the end of the number makes it negative, once only:
// "1-2" is -12 and "--3" is -3. Control characters and bytes above 0x7F are skipped, while a
// space, 0x7F or a letter ends the number. A leading small x switches to hexadecimal, which allows
// blanks, one sign and 0X. The split literals keep the digit 2 out of the hex escape before it.
TEST(ValueTexts, ReadsIntegersLeniently) {
    // clang-format off
    const std::pair<const char*, std::int32_t> cases[] = {
        {"", 0}, {"123", 123}, {"-5", -5}, {"5-", -5}, {"1-2", -12}, {"--3", -3}, {"12ab", 12},
        {" 7", 0}, {"+5", 0}, {"\t7", 7}, {"1\xC3\xA4" "2", 12}, {"1\x7F" "2", 1},
        {"4294967297", 1}, {"-2147483648", kSmallest}, {"0x1F", 0}, {"X1F", 0},
        {"x", 0}, {"x1Fg", 31}, {"x-1", -1}, {"x +0X1f", 31}, {"x--1", 0}, {"x0x", 0},
        {"xFFFFFFFF", kLargest}, {"x-80000001", kSmallest}, {"x-123456789abcdef012", kSmallest},
    };
    // clang-format on
    for (const auto& [text, value] : cases) {
        // Overflow depends on the notation: decimal 4294967297 is 2^32 + 1 and wraps to 1, while
        // hexadecimal FFFFFFFF is held at the largest value.
        EXPECT_EQ(TextToInt(text), value) << text;
    }
    EXPECT_EQ(TextToInt(nullptr), 0);
}

TEST(ValueTexts, ReadsFloatsLeniently) {
    // Makes numbers whose digits alone leave the range of float: 1e400 with e-1 is still infinite,
    // and 1e-401 with e+1 is still zero.
    const std::string zeros(400, '0');
    // clang-format off
    const std::pair<std::string, float> cases[] = {
        {"2.5", 2.5F}, {"1e3", 1000}, {" \t+.5x", 0.5F}, {"-1.E+2", -100}, {"1,5", 1}, {"2e", 2},
        {"", 0}, {"abc", 0}, {"-", 0}, {"+-1", 0}, {"--1", 0}, {"- 1", 0}, {"0x10", 0}, {"-0", -0.0F},
        {"1e39", kInfinity}, {"-1e999", -kInfinity}, {"1e99999999999999999999", kInfinity}, {"-INF", -kInfinity},
        {"1e-50", 0}, {"-1e-999", -0.0F}, {"1" + zeros + "e-1", kInfinity}, {"0." + zeros + "1e+1", 0},
    };
    // clang-format on
    for (const auto& [text, value] : cases) {
        // Compares bits because == takes -0.0 and 0.0 for equal, and the sign of zero has to
        // survive.
        EXPECT_EQ(std::bit_cast<std::uint32_t>(TextToFloat(text)), std::bit_cast<std::uint32_t>(value)) << text;
    }
    // NaN stands apart from the table, as it has more than one bit pattern.
    EXPECT_TRUE(std::isnan(TextToFloat("nan")));
}

// One digit before the point and eight after it make nine significant digits, enough to read every
// finite float back unchanged.
TEST(ValueTexts, WritesFloatsWithAPointAndTwoExponentDigits) {
    const std::pair<float, const char*> cases[] = {
        {0, "0.00000000e+00"},
        {380, "3.80000000e+02"},
        {-0.001F, "-1.00000005e-03"},
        {std::numeric_limits<float>::lowest(), "-3.40282347e+38"},
        {std::numeric_limits<float>::denorm_min(), "1.40129846e-45"},
        {-kInfinity, "-inf"},
    };
    for (const auto& [value, text] : cases) {
        EXPECT_EQ(FloatToText(value), text);
        EXPECT_EQ(TextToFloat(text), value);
    }
}

// The result is the length of the full text, whatever the buffer holds, so a caller can detect a
// cut. Size 0 writes nothing; size 4 takes three digits and the terminator.
TEST(ValueTexts, CutsAnIntegerToItsBuffer) {
    char buffer[] = "######";
    EXPECT_EQ(IntToText({buffer, 0}, 12345), 5U);
    EXPECT_STREQ(buffer, "######");
    EXPECT_EQ(IntToText({buffer, 4}, 12345), 5U);
    // The explicit length 5 includes the NUL and the byte after it, which shows that writing
    // stopped at the given size.
    EXPECT_EQ(std::string_view(buffer, 5), std::string_view("123\0#", 5));
    EXPECT_EQ(IntToText(buffer, -12), 3U);
    EXPECT_STREQ(buffer, "-12");
}

// Braces and hyphens are skipped, and reading stops after 32 digits. With 31 digits the last one
// forms a byte alone, so f becomes 0f. With 30 digits parsing fails and the guid becomes zero.
TEST(Guid, ReadsTheDigitsWhereverTheyStand) {
    const std::string zero = "00000000-0000-0000-0000-000000000000";
    const std::pair<const char*, std::string> cases[] = {
        {"00112233445566778899aabbccddeeff", "00112233-4455-6677-8899-aabbccddeeff"},
        {"{00112233-4455-6677-8899-AABBCCDDEEFF} 12", "00112233-4455-6677-8899-aabbccddeeff"},
        {"00112233-4455-6677-8899-aabbccddeef", "00112233-4455-6677-8899-aabbccddee0f"},
        {"00112233-4455-6677-8899-aabbccddee", zero},
        {"", zero},
    };
    for (const auto& [text, written] : cases) {
        // Starts from a random guid, so that a failed parse has to clear it rather than leave it
        // as it was.
        CGuid guid = CGuid::NewGuid();
        EXPECT_EQ(guid.Parse(text), written != zero) << text;
        EXPECT_EQ(guid.ToString(), written);
    }
}

TEST(Guid, NewOnesDifferAndShowVersionAndVariant) {
    std::set<std::string> seen;
    for (int i = 0; i < 64; ++i) {
        const std::string text = CGuid::NewGuid().ToString();
        EXPECT_TRUE(seen.insert(text).second);
        // Position 14 opens the third group and holds the version; position 19 opens the fourth,
        // where the variant allows only 8, 9, a or b.
        EXPECT_EQ(text[14], '4');
        EXPECT_NE(std::string_view("89ab").find(text[19]), std::string_view::npos) << text;
    }
}

}  // namespace
