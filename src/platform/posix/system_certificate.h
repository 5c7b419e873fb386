#pragma once

#include <openssl/ssl.h>

#include "platform/certificates.h"
#include "platform/owned.h"

namespace platform {

// Starts OpenSSL without its clean-up at exit, since a host may exit while the library's threads still use it.
void startOpenSsl();

// Every Certificate of this build is one of these.
class SystemCertificate final : public Certificate {
public:
    using X509Ptr = Owned<X509, X509_free>;
    using KeyPtr = Owned<EVP_PKEY, EVP_PKEY_free>;

    // `chain` is the certificate itself and then any intermediate ones. `key` may be null.
    SystemCertificate(std::vector<X509Ptr> chain, KeyPtr key) : m_chain(std::move(chain)), m_key(std::move(key)) {}

    std::string subject() const override;
    std::string issuer() const override;
    bool isValidNow() const override;

    // Has `connection` present this certificate. False when its private key is missing or is another's.
    bool presentOn(SSL* connection) const;

private:
    std::vector<X509Ptr> m_chain;
    KeyPtr m_key;
};

}  // namespace platform
