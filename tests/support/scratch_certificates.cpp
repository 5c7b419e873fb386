/*
 * Puts the simulated service's certificates where this process looks for them. On Windows,
 * HKEY_CURRENT_USER is redirected to a scratch key, whose root store receives the service's
 * authority once, while the personal store is refilled by each call. Elsewhere the PEM files are
 * copied into a folder below applicationFolder(), so the application data must have been
 * redirected before.
 */
#include "support/scratch_certificates.h"

#include <string>

#include "simulator/cloud_service.h"
#include "support/scratch.h"

#ifdef _WIN32

#include <windows.h>

#include <wincrypt.h>

#include <memory>
#include <random>
#include <system_error>

namespace {

void check(bool succeeded, const char* what) {
    if (!succeeded) {
        throw std::system_error(static_cast<int>(GetLastError()), std::system_category(), what);
    }
}

// unique_ptr does not call its deleter for null, so a store that failed to open is not closed.
struct StoreCloser {
    void operator()(HCERTSTORE store) const { CertCloseStore(store, 0); }
};
using Store = std::unique_ptr<void, StoreCloser>;
using Key = std::unique_ptr<HKEY__, decltype(&RegCloseKey)>;

// Opens the key if it exists already.
Key createKey(HKEY parent, const std::string& name) {
    HKEY key = nullptr;
    check(RegCreateKeyA(parent, name.c_str(), &key) == ERROR_SUCCESS, "RegCreateKey");
    return {key, &RegCloseKey};
}

// Wine keeps a user's certificates and keys in the registry, so this process gets a user's registry of its own.
class ScratchUser {
public:
    ScratchUser() {
        // Where this exists, Wine takes the machine's authorities as imported. None of them is needed, and checking
        // them all can make the first request run out of time.
        CreateSemaphoreA(nullptr, 1, 1, "crypt32_root_semaphore");

        const std::string folders = R"(Software\Microsoft\Windows\CurrentVersion\Explorer\User Shell Folders)";
        // Copied before the override, while HKEY_CURRENT_USER still means the real user.
        // Afterwards the same path would lead into the scratch key, which has no such entries yet.
        RegCopyTreeA(HKEY_CURRENT_USER, folders.c_str(), createKey(m_root.get(), folders).get());
        check(RegOverridePredefKey(HKEY_CURRENT_USER, m_root.get()) == ERROR_SUCCESS, "RegOverridePredefKey");

        // Opened as a system store, this one would refuse additions.
        const Key authorities = createKey(m_root.get(), R"(Software\Microsoft\SystemCertificates\Root)");
        const Store store(CertOpenStore(CERT_STORE_PROV_REG, 0, 0, 0, authorities.get()));
        const std::string der = readFile(sim::CloudService::certificateFile("server-authority.der"));
        check(
            CertAddEncodedCertificateToStore(store.get(), X509_ASN_ENCODING, reinterpret_cast<const BYTE*>(der.data()),
                                             der.size(), CERT_STORE_ADD_ALWAYS, nullptr),
            "adding the authority");
    }

    ~ScratchUser() {
        // The override has to go first: m_name is relative to the real user's key and would
        // otherwise be looked up below the scratch key itself.
        RegOverridePredefKey(HKEY_CURRENT_USER, nullptr);
        RegDeleteTreeA(HKEY_CURRENT_USER, m_name.c_str());
    }

private:
    // Declared before m_root, which is initialised from it. Both are ready before the
    // constructor's body runs.
    const std::string m_name = R"(Software\qor-test-)" + std::to_string(std::random_device()());
    const Key m_root = createKey(HKEY_CURRENT_USER, m_name);
};

}  // namespace

void installCertificates(std::initializer_list<std::string_view> names) {
    // Made by the first call and kept until the process ends. It has to come before the deletion
    // below, which would otherwise remove the real user's certificates.
    static const ScratchUser user;
    // On the first call there may be nothing to delete, so the result is ignored.
    RegDeleteTreeA(HKEY_CURRENT_USER, R"(Software\Microsoft\SystemCertificates\My)");
    const Store personal(CertOpenSystemStoreA(0, "MY"));
    for (const std::string_view name : names) {
        std::string pfx = readFile(sim::CloudService::certificateFile(std::string(name) + ".pfx"));
        CRYPT_DATA_BLOB blob{static_cast<DWORD>(pfx.size()), reinterpret_cast<BYTE*>(pfx.data())};
        // The import yields a temporary store of its own, whose certificates are then copied to
        // the personal one.
        const Store imported(PFXImportCertStore(&blob, L"test", CRYPT_USER_KEYSET | CRYPT_EXPORTABLE));
        check(imported != nullptr, "PFXImportCertStore");
        // The enumeration frees the context that it is passed and ends with null, so a loop that
        // runs to its end has none left to free.
        for (PCCERT_CONTEXT each = nullptr; (each = CertEnumCertificatesInStore(imported.get(), each)) != nullptr;) {
            check(CertAddCertificateContextToStore(personal.get(), each, CERT_STORE_ADD_ALWAYS, nullptr),
                  "adding a certificate");
        }
    }
}

#else

// The service has named its authority in SSL_CERT_FILE.
void installCertificates(std::initializer_list<std::string_view> names) {
    const std::filesystem::path store = applicationFolder() / "certificates";
    // A missing folder is no error here. With no names, none exists afterwards either, as it is
    // writeFile() that creates it.
    std::filesystem::remove_all(store);
    for (const std::string_view name : names) {
        const std::string file = std::string(name) + ".pem";
        writeFile(store / file, readFile(sim::CloudService::certificateFile(file)));
    }
}

#endif
