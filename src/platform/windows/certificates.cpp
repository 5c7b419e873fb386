#include "platform/windows/system_certificate.h"

#include <prsht.h>  // for the next header

#include <cryptuiapi.h>

#include <type_traits>

#include "platform/owned.h"
#include "platform/windows/wide.h"

namespace platform {

namespace {

void closeStore(HCERTSTORE store) {
    CertCloseStore(store, 0);
}
using Store = Owned<void, closeStore>;

std::string certificateNameText(CERT_NAME_BLOB name) {
    std::wstring text(CertNameToStrW(X509_ASN_ENCODING, &name, CERT_X500_NAME_STR, nullptr, 0), L'\0');
    CertNameToStrW(X509_ASN_ENCODING, &name, CERT_X500_NAME_STR, text.data(), text.size());
    return narrow(text.c_str());
}

std::vector<CertificatePtr> certificatesOf(const Store& store) {
    std::vector<CertificatePtr> certificates;
    for (PCCERT_CONTEXT context = nullptr; (context = CertEnumCertificatesInStore(store.get(), context)) != nullptr;) {
        certificates.push_back(std::make_shared<SystemCertificate>(context));
    }
    return certificates;
}

// Returns the system's error, which means something only when the store stayed empty.
DWORD importWithWizard(const std::wstring& path, const Store& store) {
    // MinGW has no 32-bit import library for the wizard.
    const Owned<std::remove_pointer_t<HMODULE>, FreeLibrary> library(
        LoadLibraryExW(L"cryptui.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32));
    const FARPROC address = library ? GetProcAddress(library.get(), "CryptUIWizImport") : nullptr;
    if (address == nullptr) {
        return GetLastError();
    }
    const auto import = reinterpret_cast<decltype(&CryptUIWizImport)>(reinterpret_cast<void*>(address));

    CRYPTUI_WIZ_IMPORT_SRC_INFO source{};
    source.dwSize = sizeof(source);
    source.dwSubjectChoice = CRYPTUI_WIZ_IMPORT_SUBJECT_FILE;
    source.pwszFileName = path.c_str();
    source.dwFlags = CRYPT_USER_KEYSET;
    source.pwszPassword = L"";
    const DWORD flags = CRYPTUI_WIZ_NO_UI | CRYPTUI_WIZ_IMPORT_ALLOW_CERT;
    return import(flags, nullptr, nullptr, &source, store.get()) ? static_cast<DWORD>(CRYPT_E_NOT_FOUND)
                                                                 : GetLastError();
}

}  // namespace

std::string SystemCertificate::subject() const {
    return certificateNameText(m_context->pCertInfo->Subject);
}

std::string SystemCertificate::issuer() const {
    return certificateNameText(m_context->pCertInfo->Issuer);
}

bool SystemCertificate::isValidNow() const {
    return CertVerifyTimeValidity(nullptr, m_context->pCertInfo) == 0;
}

std::optional<std::vector<CertificatePtr>> personalCertificates() {
    const Store store(CertOpenSystemStoreA(0, "MY"));
    if (!store) {
        return std::nullopt;
    }
    return certificatesOf(store);
}

CertificateImport importCertificate(const std::filesystem::path& path) {
    const Store store(CertOpenStore(CERT_STORE_PROV_MEMORY, 0, 0, 0, nullptr));
    if (!store) {
        return {.certificate = nullptr, .storeFailed = true};
    }
    const DWORD error = importWithWizard(path.native(), store);
    const std::vector<CertificatePtr> certificates = certificatesOf(store);
    if (certificates.empty()) {
        return {.certificate = nullptr, .error = static_cast<std::uint32_t>(HRESULT_FROM_WIN32(error))};
    }
    return {.certificate = certificates.front()};
}

}  // namespace platform
