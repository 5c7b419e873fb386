/*
 * Carries out file operations on the operating system's files, under paths that already hold the
 * root. Such paths come from toStoragePath(), and the other methods use them as they stand. One
 * flag decides both the suffix of a file's name and the class that handles its content, so that
 * the two agree. Failures are reported in different ways: some methods throw, while others log the
 * error, drop it or return an empty result.
 */
#include "runtime/files/file_system_windows.h"

#include <boost/filesystem/operations.hpp>
#include <filesystem>

#include "platform/file.h"
#include "runtime/files/file_windows.h"
#include "runtime/files/file_windows_crypt.h"
#include "runtime/log/elm_log.h"

namespace fs = std::filesystem;
using platform::nativePath;

namespace {

constexpr char kCryptSuffix[] = "_crp";

void listNames(CList<std::string>& names, const fs::path& folder, fs::file_type type) {
    for (const fs::directory_entry& entry : fs::directory_iterator(folder)) {
        // The status follows symbolic links, so a link to a file is listed as a file. Names go
        // behind those the list already holds, and enciphered files keep their suffix.
        if (entry.status().type() == type) {
            names.AddTail(platform::pathText(entry.path().filename()));
        }
    }
}

}  // namespace

CFileSystemWindows::CFileSystemWindows(std::string root, bool encrypt) : m_root(std::move(root)), m_encrypt(encrypt) {
    // The class is named in both calls because a constructor does not reach the overrides of a
    // derived class.
    if (!CFileSystemWindows::isDirectory(m_root)) {
        CFileSystemWindows::createDirectory(m_root);
    }
}

std::string CFileSystemWindows::toStoragePath(const std::string& path, bool isFile) const {
    // A name taken from listFiles() may already end in the suffix, and the test keeps it from
    // being added twice. With encryption and the root "C:\data\", "log\Log.txt" becomes
    // "C:\data\log\Log.txt_crp".
    const bool needsSuffix = isFile && m_encrypt && !path.ends_with(kCryptSuffix);
    return m_root + path + (needsSuffix ? kCryptSuffix : "");
}

std::unique_ptr<IFile> CFileSystemWindows::openFile(const std::string& path, E_FileMode mode) {
    if (m_encrypt) {
        return std::make_unique<CFileWindowsCrypt>(path, mode);
    }
    return std::make_unique<CFileWindows>(path, mode);
}

void CFileSystemWindows::remove(const std::string& path) {
    const fs::path file = nativePath(path);
    // A folder or a missing path is passed over silently, but a regular file that cannot be
    // removed throws.
    if (fs::is_regular_file(file)) {
        fs::remove(file);
    }
}

void CFileSystemWindows::renameInFolder(const std::string& path, const std::string& newName) {
    // Boost's error is the system's own number, GetLastError() on Windows and errno elsewhere. The standard
    // library's is an errno value on Windows too.
    try {
        const fs::path file = nativePath(path);
        if (boost::filesystem::is_regular_file(file.native())) {
            boost::filesystem::rename(file.native(), (file.parent_path() / nativePath(newName)).native());
        }
    } catch (const boost::filesystem::filesystem_error& error) {
        elmConsolePrintf("Filesystem_error exception: %s,GetLastError(): %d\n", error.what(), error.code().value());
    }
}

bool CFileSystemWindows::copyFile(const std::string& source, const std::string& destination) {
    platform::copyFile(nativePath(source), nativePath(destination));
    return true;
}

bool CFileSystemWindows::rename(const std::string& source, const std::string& destination) {
    // Failure arrives as an exception, so true is the only value returned. A file already at the
    // destination is replaced.
    fs::rename(nativePath(source), nativePath(destination));
    return true;
}

bool CFileSystemWindows::copyRecursive(const std::string& source, const std::string& destination) {
    // No overwrite option is given, so a file that already exists at the destination makes the
    // copy throw, and what was copied before it stays.
    fs::copy(nativePath(source), nativePath(destination), fs::copy_options::recursive);
    return true;
}

bool CFileSystemWindows::isFile(const std::string& path) const {
    const fs::file_status status = fs::status(nativePath(path));
    return fs::exists(status) && !fs::is_directory(status);
}

std::optional<CDateTime> CFileSystemWindows::getFileTime(const std::string& path) const {
    boost::system::error_code error;
    const std::time_t time = boost::filesystem::last_write_time(nativePath(path).native(), error);
    // The overload with an error code does not throw, so a missing file simply has no time.
    if (error) {
        return std::nullopt;
    }
    return CDateTime::FromSystemTime(time);
}

bool CFileSystemWindows::isDirectory(const std::string& path) const {
    return fs::is_directory(nativePath(path));
}

bool CFileSystemWindows::createDirectory(const std::string& path) {
    // Makes one level only: a missing parent throws, and a folder that is already there gives
    // false.
    return fs::create_directory(nativePath(path));
}

void CFileSystemWindows::removeAll(const std::string& path) {
    std::error_code ignored;
    const fs::path folder = nativePath(path);
    if (fs::is_directory(folder, ignored)) {
        // Errors are dropped, so part of the tree may remain without the caller being told.
        fs::remove_all(folder, ignored);
    }
}

void CFileSystemWindows::listFiles(CList<std::string>& names, const std::string& path) const {
    // A missing folder leaves the list unchanged here, whereas in listEntries() the directory
    // iterator throws for it.
    if (isDirectory(path)) {
        listNames(names, nativePath(path), fs::file_type::regular);
    }
}

void CFileSystemWindows::listEntries(CList<std::string>& names, const std::string& path) const {
    listNames(names, nativePath(path), fs::file_type::directory);
}

std::uint32_t CFileSystemWindows::getOpenFileCount() const {
    return CFileWindows::getOpenCount();
}
