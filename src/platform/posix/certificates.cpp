#include "platform/posix/system_certificate.h"

#include <openssl/err.h>
#include <openssl/pem.h>

#include <algorithm>
#include <filesystem>

#include "platform/folders.h"
#include "platform/owned.h"

namespace platform {

namespace {

namespace fs = std::filesystem;

using Bio = Owned<BIO, BIO_free>;

std::string certificateNameText(const X509_NAME* name) {
    constexpr unsigned long kLikeWindows =
        XN_FLAG_SEP_CPLUS_SPC | ASN1_STRFLGS_UTF8_CONVERT | ASN1_STRFLGS_ESC_2253 | ASN1_STRFLGS_ESC_QUOTE;
    const Bio text(BIO_new(BIO_s_mem()));
    if (!text || X509_NAME_print_ex(text.get(), name, 0, kLikeWindows) <= 0) {
        return {};
    }
    char* characters = nullptr;
    const long length = BIO_get_mem_data(text.get(), &characters);
    return {characters, static_cast<std::size_t>(length)};
}

// Without this OpenSSL would ask on the host's terminal.
int refusePassword(char* /*buffer*/, int /*size*/, int /*forWriting*/, void* /*context*/) {
    return -1;
}

// Reads certificates and a key in PEM form, or one certificate in DER form. Null when there is no certificate.
CertificatePtr readCertificate(const fs::path& path) {
    const Bio file(BIO_new_file(path.c_str(), "rbe"));
    if (!file) {
        return nullptr;
    }
    std::vector<SystemCertificate::X509Ptr> chain;
    while (X509* certificate = PEM_read_bio_X509(file.get(), nullptr, &refusePassword, nullptr)) {
        chain.emplace_back(certificate);
    }
    if (chain.empty()) {
        BIO_reset(file.get());
        X509* certificate = d2i_X509_bio(file.get(), nullptr);
        if (certificate == nullptr) {
            return nullptr;
        }
        chain.emplace_back(certificate);
    }
    BIO_reset(file.get());
    SystemCertificate::KeyPtr key(PEM_read_bio_PrivateKey(file.get(), nullptr, &refusePassword, nullptr));
    return std::make_shared<SystemCertificate>(std::move(chain), std::move(key));
}

}  // namespace

void startOpenSsl() {
    OPENSSL_init_ssl(OPENSSL_INIT_NO_ATEXIT, nullptr);
}

std::string SystemCertificate::subject() const {
    return certificateNameText(X509_get_subject_name(m_chain.front().get()));
}

std::string SystemCertificate::issuer() const {
    return certificateNameText(X509_get_issuer_name(m_chain.front().get()));
}

bool SystemCertificate::isValidNow() const {
    const X509* certificate = m_chain.front().get();
    return X509_cmp_current_time(X509_get0_notBefore(certificate)) < 0 &&
           X509_cmp_current_time(X509_get0_notAfter(certificate)) > 0;
}

bool SystemCertificate::presentOn(SSL* connection) const {
    const auto add = [connection](const X509Ptr& issuer) { return SSL_add1_chain_cert(connection, issuer.get()) == 1; };
    const bool presented = m_key &&
                           SSL_use_cert_and_key(connection, m_chain.front().get(), m_key.get(), nullptr, 1) == 1 &&
                           std::all_of(m_chain.begin() + 1, m_chain.end(), add);
    ERR_clear_error();
    return presented;
}

std::optional<std::vector<CertificatePtr>> personalCertificates() {
    const fs::path appData = appDataFolder();
    if (appData.empty()) {
        return std::nullopt;
    }
    const fs::path folder = appData / "QorCommunication" / "certificates";
    std::vector<fs::path> files;
    std::error_code error;
    for (fs::directory_iterator entry(folder, error), end; !error && entry != end; entry.increment(error)) {
        if (std::error_code ignored; entry->path().extension() == ".pem" && entry->is_regular_file(ignored)) {
            files.push_back(entry->path());
        }
    }
    if (error && error != std::errc::no_such_file_or_directory) {
        return std::nullopt;
    }
    std::sort(files.begin(), files.end());

    std::vector<CertificatePtr> certificates;
    for (const fs::path& file : files) {
        if (CertificatePtr certificate = importCertificate(file).certificate) {
            certificates.push_back(std::move(certificate));
        }
    }
    return certificates;
}

CertificateImport importCertificate(const std::filesystem::path& path) {
    startOpenSsl();
    CertificateImport import{.certificate = readCertificate(path)};
    if (!import.certificate) {
        import.error = static_cast<std::uint32_t>(ERR_peek_last_error());
    }
    // The error queue belongs to the thread, which may be the host's.
    ERR_clear_error();
    return import;
}

}  // namespace platform
