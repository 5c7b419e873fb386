#include <clocale>
#include <cstdlib>
#include <locale>

#include "support/scratch.h"
#include "xml/documents.h"

namespace {

struct TurkishNumbers : std::numpunct<char> {
    char do_decimal_point() const override { return ','; }
    char do_thousands_sep() const override { return '.'; }
    std::string do_grouping() const override { return "\3"; }
};

// Turkish has a decimal comma, and its small 'I' is not 'i'. C and C++ each have a global locale.
class TurkishHost : public XmlTest {
protected:
    void SetUp() override {
        std::locale::global(std::locale(std::locale::classic(), new TurkishNumbers));
        setEnvironment("LOCPATH", HOST_LOCALE_FOLDER);
        ASSERT_NE(std::setlocale(LC_ALL, HOST_LOCALE), nullptr);
        ASSERT_STREQ(std::localeconv()->decimal_point, ",");
        ASSERT_EQ(std::strtod("1,5", nullptr), 1.5);
    }

    // This resets the locale of C too.
    void TearDown() override { std::locale::global(std::locale::classic()); }
};

TEST_F(TurkishHost, ChangesNothingInADocument) {
    expectRewrites({
        {"<Float Id='1234567' Value='1234.5'/>", R"(<Float Id="1234567" Value="1.23450000e+03" />)"},
        {"<Float Value='-2.5E-3'/>", R"(<Float Value="-2.49999994e-03" />)"},
        {"<Float Value='1,5'/>", R"(<Float Value="1.00000000e+00" />)"},
        {R"(<DateTime Value="2024-12-18T09:05:03+00:00" />)"},
    });
    EXPECT_NE(XML::CXMLElementParser().Parse("<?xml version='1.0' encoding='ASCII'?><Command/>"), nullptr);
}

}  // namespace
