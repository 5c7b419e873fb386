#include "platform/file.h"

#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>
#include <windows.h>

#include <cerrno>
#include <limits>

#include "platform/windows/wide.h"

namespace platform {

namespace {

HANDLE handleOf(std::FILE* stream) {
    return reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(stream)));
}

int failWith(int error) {
    errno = error;
    return -1;
}

}  // namespace

std::filesystem::path nativePath(std::string_view path) {
    return widen(path);
}

std::string pathText(const std::filesystem::path& path) {
    return narrow(path.native());
}

std::FILE* openStream(const std::filesystem::path& path, E_Access access) {
    switch (access) {
        case E_Access::Read: return _wfopen(path.c_str(), L"rbN");
        case E_Access::Append: return _wfopen(path.c_str(), L"abN");
        case E_Access::ReadWrite: return _wfopen(path.c_str(), L"rb+N");
        case E_Access::Write: break;
    }
    // No mode of fopen() creates a file for writing without emptying it.
    const int descriptor = _wopen(path.c_str(), _O_WRONLY | _O_CREAT | _O_BINARY | _O_NOINHERIT, _S_IREAD | _S_IWRITE);
    std::FILE* stream = descriptor >= 0 ? _fdopen(descriptor, "wb") : nullptr;
    if (stream == nullptr && descriptor >= 0) {
        _close(descriptor);
    }
    return stream;
}

int lockFile(std::FILE* stream, int operation) {
    const HANDLE file = handleOf(stream);
    if (file == INVALID_HANDLE_VALUE) {
        return failWith(EBADF);
    }
    const DWORD wait = (operation & kLockNonBlocking) != 0 ? LOCKFILE_FAIL_IMMEDIATELY : 0;
    OVERLAPPED fromStart{};
    BOOL done = FALSE;
    switch (operation & ~kLockNonBlocking) {
        case kLockShared: done = LockFileEx(file, wait, 0, MAXDWORD, 0, &fromStart); break;
        case kLockExclusive: done = LockFileEx(file, wait | LOCKFILE_EXCLUSIVE_LOCK, 0, MAXDWORD, 0, &fromStart); break;
        case kLockRelease: done = UnlockFileEx(file, 0, MAXDWORD, 0, &fromStart); break;
        default: return failWith(EINVAL);
    }
    if (done) {
        return 0;
    }
    switch (const DWORD error = GetLastError()) {
        case ERROR_LOCK_VIOLATION: return failWith(EAGAIN);
        case ERROR_NOT_ENOUGH_MEMORY: return failWith(ENOMEM);
        default: return failWith(static_cast<int>(error));
    }
}

bool resizeFile(std::FILE* stream, std::size_t size) {
    return size <= std::numeric_limits<long>::max() && _chsize(_fileno(stream), static_cast<long>(size)) == 0;
}

bool syncFile(std::FILE* stream) {
    return FlushFileBuffers(handleOf(stream));
}

// MinGW's std::filesystem::copy_file() takes any two files for the same one, and so never overwrites.
void copyFile(const std::filesystem::path& source, const std::filesystem::path& destination) {
    if (!CopyFileW(source.c_str(), destination.c_str(), FALSE)) {
        const std::error_code error(static_cast<int>(GetLastError()), std::system_category());
        throw std::filesystem::filesystem_error("copy_file", source, destination, error);
    }
}

}  // namespace platform
