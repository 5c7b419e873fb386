#include "connections/cloud/certificate_cache.h"

#include "connections/cloud/cloud_fixture.h"
#include "support/scratch.h"

namespace {

using Kind = T_CertificateDescriptor::Kind;
using MatchMode = T_CertificateDescriptor::MatchMode;
using CertificateCacheTest = CloudTest;

TEST_F(CertificateCacheTest, MatchesSubjectsUnderTheExactAuthorityAndIssuersInAnyCase) {
    installCertificates({"bench", "lookalike", "office", "retired", "unrelated"});
    const struct {
        MatchMode mode;
        const char* name;
        E_Error result;
        const char* subject;
    } cases[] = {
        {MatchMode::Subject, "Office", E_Error::Ok, "CN=Office"},
        {MatchMode::Subject, "Bench", E_Error::Ok, "O=Laboratory, CN=Bench1"},
        {MatchMode::Subject, "office", E_Error::CertificateNotFound, ""},
        {MatchMode::Subject, "Laboratory", E_Error::CertificateNotFound, ""},
        {MatchMode::Subject, "Lookalike", E_Error::CertificateNotFound, ""},
        {MatchMode::Subject, "Retired", E_Error::CertificateExpired, ""},
        {MatchMode::Issuer, "ELSEWHERE", E_Error::Ok, "CN=Lookalike"},
        {MatchMode::Issuer, "Office", E_Error::CertificateNotFound, ""},
    };
    for (const auto& [mode, name, result, subject] : cases) {
        const T_CertificateResult found = CCertificateCache::findInSystemStore(name, mode);
        EXPECT_EQ(found.result, result) << name;
        EXPECT_EQ(found.certificate ? found.certificate->subject() : "", subject) << name;
    }
    EXPECT_TRUE(m_log.contains("Could not find certificate \"office\"  in system store"));
    EXPECT_TRUE(m_log.contains("Certificate with subject or address \"Retired\" expired."));
}

TEST_F(CertificateCacheTest, KeepsItsFirstAnswerEvenWhenThatIsNone) {
    CCertificateCache cache;
    const platform::CertificatePtr bench = cache.select(bySubject("Bench1"));
    ASSERT_NE(bench, nullptr);
    EXPECT_EQ(cache.select(bySubject("Office")), nullptr);
    EXPECT_EQ(cache.select({Kind::None, MatchMode::Subject, "Bench1"}), nullptr);
    EXPECT_EQ(cache.select({Kind::File, MatchMode::Subject, "Bench1"}), nullptr);

    installCertificates({"office"});
    EXPECT_EQ(cache.select(bySubject("Bench1")), bench);
    EXPECT_EQ(cache.select(bySubject("Office")), nullptr);
    EXPECT_NE(CCertificateCache().select(bySubject("Office")), nullptr);
}

TEST_F(CertificateCacheTest, LoadsFiles) {
    const ScratchFolder folder;
    const auto copy = [&](std::string_view name, std::string_view source) {
        writeFile(folder / name, readFile(sim::CloudService::certificateFile(source)));
    };
    copy("Büro.cer", "office.der");
    copy("retired.cer", "retired.der");
    writeFile(folder / "empty.cer", "");
    writeFile(folder / "garbage.cer", "no certificate");

    const T_CertificateResult office = CCertificateCache::loadFromFile(folder.root() + "Büro.cer");
    ASSERT_EQ(office.result, E_Error::Ok);
    EXPECT_EQ(office.certificate->subject(), "CN=Office");

    const std::pair<const char*, E_Error> failures[] = {
        {"retired.cer", E_Error::CertificateExpired},
        {"garbage.cer", E_Error::CertificateImport},
        {"empty.cer", E_Error::FileNotFound},
        {"missing.cer", E_Error::FileNotFound},
        {"", E_Error::FileNotFound},
    };
    for (const auto& [name, result] : failures) {
        const T_CertificateResult loaded = CCertificateCache::loadFromFile(folder.root() + name);
        EXPECT_EQ(loaded.result, result) << name;
        EXPECT_EQ(loaded.certificate, nullptr) << name;
    }
}

}  // namespace
