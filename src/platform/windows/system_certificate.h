#pragma once

#include <windows.h>

#include <wincrypt.h>

#include "platform/certificates.h"
#include "platform/owned.h"

namespace platform {

// Every Certificate of this build is one of these.
class SystemCertificate final : public Certificate {
public:
    // Takes a reference of its own, which keeps the context valid after its store is closed.
    explicit SystemCertificate(PCCERT_CONTEXT context) : m_context(CertDuplicateCertificateContext(context)) {}

    std::string subject() const override;
    std::string issuer() const override;
    bool isValidNow() const override;

    PCCERT_CONTEXT context() const { return m_context.get(); }

private:
    Owned<const CERT_CONTEXT, CertFreeCertificateContext> m_context;
};

}  // namespace platform
