#include "platform/named_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace platform {
namespace {

// Not $TMPDIR: the processes of all users have to meet in one place.
std::string pathOf(const std::string& name) {
    return "/tmp/" + name;
}

// Anybody can put anything into the folder, so no link is followed and no pipe is waited for. O_CREAT comes
// second because a sticky folder may refuse it for another user's file.
int openOrCreate(const std::string& path) {
    constexpr int kFlags = O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK;
    constexpr mode_t kReadableByAll = S_IRUSR | S_IRGRP | S_IROTH;
    while (true) {
        const int existing = open(path.c_str(), kFlags);
        if (existing >= 0 || errno != ENOENT) {
            return existing;
        }
        const int created = open(path.c_str(), kFlags | O_CREAT | O_EXCL, kReadableByAll);
        if (created >= 0) {
            fchmod(created, kReadableByAll);  // whatever the umask
        }
        if (created >= 0 || errno != EEXIST) {
            return created;
        }
    }
}

bool wasRemoved(int file) {
    struct stat status {};
    return fstat(file, &status) == 0 && status.st_nlink == 0;
}

}  // namespace

NamedLock::Result NamedLock::tryTake() {
    while (true) {
        const int file = openOrCreate(pathOf(m_name));
        if (file < 0) {
            m_lastError = errno;
            return Result::Failed;
        }
        if (flock(file, LOCK_EX | LOCK_NB) != 0) {
            m_lastError = errno;
            close(file);
            return m_lastError == EWOULDBLOCK ? Result::Busy : Result::Failed;
        }
        // The last holder may have removed the file since it was opened, and a lock on that excludes nobody.
        if (!wasRemoved(file)) {
            m_held = file;
            return Result::Taken;
        }
        close(file);
    }
}

bool NamedLock::release() {
    if (!m_held) {
        return true;
    }
    const auto file = static_cast<int>(*m_held);
    m_held.reset();
    unlink(pathOf(m_name).c_str());
    // Closing alone would leave the lock with a child that the host has forked.
    const bool released = flock(file, LOCK_UN) == 0;
    close(file);
    return released;
}

}  // namespace platform
