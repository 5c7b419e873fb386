#include "platform/file.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>

namespace platform {

static_assert(kLockShared == LOCK_SH && kLockExclusive == LOCK_EX && kLockNonBlocking == LOCK_NB &&
              kLockRelease == LOCK_UN);

std::filesystem::path nativePath(std::string_view path) {
    std::string text(path);
    std::ranges::replace(text, '\\', '/');
    return text;
}

std::string pathText(const std::filesystem::path& path) {
    return path.native();
}

std::FILE* openStream(const std::filesystem::path& path, E_Access access) {
    switch (access) {
        case E_Access::Read: return std::fopen(path.c_str(), "rbe");
        case E_Access::Append: return std::fopen(path.c_str(), "abe");
        case E_Access::ReadWrite: return std::fopen(path.c_str(), "rb+e");
        case E_Access::Write: break;
    }
    // No mode of fopen() creates a file for writing without emptying it.
    const int descriptor = open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0666);
    std::FILE* stream = descriptor >= 0 ? fdopen(descriptor, "wb") : nullptr;
    if (stream == nullptr && descriptor >= 0) {
        close(descriptor);
    }
    return stream;
}

int lockFile(std::FILE* stream, int operation) {
    return flock(fileno(stream), operation);
}

bool resizeFile(std::FILE* stream, std::size_t size) {
    return ftruncate(fileno(stream), static_cast<off_t>(size)) == 0;
}

bool syncFile(std::FILE* stream) {
    return fdatasync(fileno(stream)) == 0;
}

void copyFile(const std::filesystem::path& source, const std::filesystem::path& destination) {
    std::filesystem::copy_file(source, destination, std::filesystem::copy_options::overwrite_existing);
}

}  // namespace platform
