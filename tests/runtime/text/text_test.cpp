#include <gmock/gmock.h>

#include <climits>
#include <thread>

#include "runtime/text/error.h"
#include "runtime/text/ring_buffer.h"
#include "runtime/text/strings.h"
#include "support/scratch.h"

using testing::ElementsAre;

namespace {

TEST(ResultCodes, HaveTheirTextsOrANumber) {
    int withText = 0;
    for (int code = -10; code < 2000; ++code) {
        withText += errorCodeText(E_Error{code}) != nullptr ? 1 : 0;
    }
    EXPECT_EQ(withText, 263);

    const std::pair<int, const char*> cases[] = {
        {-1, "Generic error"}, {0, "OK"},        {1610, "HTTP status other than OK (200) received"},
        {538, "Error 538"},    {-7, "Error -7"}, {INT_MIN, "Error -2147483648"},
    };
    for (const auto& [code, text] : cases) {
        EXPECT_EQ(errorText(E_Error{code}), text);
    }
    char buffer[5];
    EXPECT_STREQ(formatErrorText(E_Error{538}, buffer), "Erro");
    EXPECT_EQ(formatErrorText(E_Error{538}, {}), nullptr);
}

TEST(ResultCodes, AreStoredForEachThread) {
    std::thread([] {
        *threadErrorSlot() = E_Error::NullPointer;
        EXPECT_EQ(errorText(E_Error::OfThisThread), "null pointer");
    }).join();
    EXPECT_EQ(errorText(E_Error::OfThisThread), "OK");
}

TEST(Strings, AreSplit) {
    EXPECT_THAT(split("a,b,,c,", ','), ElementsAre("a", "b", "", "c"));
    EXPECT_THAT(split(",", ','), ElementsAre(""));
    EXPECT_THAT(split("", ','), ElementsAre());
    EXPECT_THAT(splitQuoted(",a^,b,c^d,", ',', '^', false), ElementsAre("", "a,b", "c^d"));
    EXPECT_THAT(splitQuoted("a^,,b", ',', '^', true), ElementsAre("a^,", "b"));
}

TEST(Strings, AreTrimmedReplacedAndCompared) {
    EXPECT_EQ(trim(" \t\r\n\f\v"), "");
    EXPECT_EQ(trim(" a b\n"), "a b");
    EXPECT_EQ(trimLeft(" a ") + trimRight(" b "), "a  b");

    std::string text = "aaa";
    EXPECT_EQ(replaceAll(text, "a", "aa"), 3U);
    EXPECT_EQ(replaceAll(text, "", "x"), 0U);
    EXPECT_EQ(text, "aaaaaa");

    EXPECT_TRUE(startsWith("abc", "ab") && endsWith("abc", "bc"));
    EXPECT_FALSE(startsWith("abc", "") || endsWith("abc", "") || endsWith("abc", "abcd"));
    EXPECT_EQ(toLower("AbC \xC3\x84"), "abc \xC3\x84");
}

TEST(Strings, ConvertBetweenUtf8AndUtf16) {
    const std::string narrow = "a\xC3\xA4\xE2\x82\xAC\xF0\x9F\x93\x8F";
    const std::u16string wide = u"a\u00E4\u20AC\U0001F4CF";
    EXPECT_EQ(toUtf16(narrow), wide);
    EXPECT_EQ(toUtf8(wide), narrow);
    EXPECT_EQ(toUtf8(u""), "");

    EXPECT_EQ(toUtf16("a\xFFz\xE2\x82"), u"a\uFFFDz\uFFFD");
    EXPECT_EQ(toUtf16("\xC0\xAF").find(u'/'), std::u16string::npos) << "an overlong form";
    EXPECT_EQ(toUtf8(std::u16string{0xD800, u'z'}), "\xEF\xBF\xBDz");
}

TEST(Folders, TheTestsHaveApplicationDataOfTheirOwn) {
    EXPECT_EQ(getAppDataFolder(), applicationFolder().parent_path().string() + '\\');
    EXPECT_EQ(getCurrentFolder(), std::filesystem::current_path().string() + '\\');
}

TEST(RingBuffer, KeepsTheOrderAcrossItsEnd) {
    CRingBuffer ring(8);
    EXPECT_EQ(ring.write("---ab"), 5U);
    EXPECT_EQ(ring.skip(3), 3U);
    EXPECT_EQ(ring.write("cdef"), 4U);
    EXPECT_EQ(ring.write("ghijk"), 2U);

    char buffer[10];
    EXPECT_EQ(std::string_view(buffer, ring.read(buffer)), "abcdefgh");
    EXPECT_EQ(ring.read(buffer), 0U);
    EXPECT_EQ(CRingBuffer(0).write("a"), 0U);
}

}  // namespace
