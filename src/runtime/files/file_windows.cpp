/*
 * Wraps a C stream as a file object that may also be closed: a failed open leaves the stream null,
 * and the methods then do nothing or return zero or false. Opening runs in a fixed order, first
 * the stream, then the lock for Write and Append, then the emptying for Write, and a failure in a
 * later step drops the stream again. A counter shared by the whole process follows the open
 * streams.
 */
#include "runtime/files/file_windows.h"

#include <algorithm>
#include <atomic>
#include <filesystem>

#include "platform/file.h"

namespace fs = std::filesystem;

namespace {

// Atomic because files may be opened and closed on several threads at once.
constinit std::atomic<std::uint32_t> g_openFiles = 0;

std::FILE* openStream(const fs::path& path, E_FileMode mode) {
    const fs::file_status status = fs::status(path);
    // A missing file passes this test and is left to the platform call. Only something that exists
    // and is no regular file, such as a folder, is refused here.
    if (fs::exists(status) && !fs::is_regular_file(status)) {
        return nullptr;
    }
    switch (mode) {
        case E_FileMode::Read: return platform::openStream(path, platform::E_Access::Read);
        case E_FileMode::Write: return platform::openStream(path, platform::E_Access::Write);
        case E_FileMode::Append: return platform::openStream(path, platform::E_Access::Append);
        case E_FileMode::ReadWrite: return platform::openStream(path, platform::E_Access::ReadWrite);
    }
    return nullptr;
}

bool takesLock(E_FileMode mode) {
    // Read and ReadWrite neither take the lock nor are kept out by it here.
    return mode == E_FileMode::Write || mode == E_FileMode::Append;
}

}  // namespace

CFileWindows::CFileWindows(const std::string& path, E_FileMode mode) : m_mode(mode), m_stream(open(path, mode)) {
    if (m_stream) {
        ++g_openFiles;
    }
}

CFileWindows::Stream CFileWindows::open(const std::string& path, E_FileMode mode) {
    Stream stream(openStream(platform::nativePath(path), mode), &std::fclose);
    // The lock does not wait: while another holder has it, the file is simply not open. Resetting
    // the stream closes it through its deleter.
    if (stream && takesLock(mode) &&
        platform::lockFile(stream.get(), platform::kLockExclusive | platform::kLockNonBlocking) != 0) {
        stream.reset();
    }
    // Emptied only now: a file that another writer holds must stay whole.
    if (stream && mode == E_FileMode::Write && !platform::resizeFile(stream.get(), 0)) {
        stream.reset();
    }
    return stream;
}

void CFileWindows::close() {
    // A derived constructor may close the file before the destructor does. This test keeps the
    // second call from lowering the counter again.
    if (!m_stream) {
        return;
    }
    if (takesLock(m_mode)) {
        platform::lockFile(m_stream.get(), platform::kLockRelease);
    }
    m_stream.reset();
    --g_openFiles;
}

std::size_t CFileWindows::read(MutableByteSpan buffer) {
    return m_stream && !buffer.empty() ? std::fread(buffer.data(), 1, buffer.size(), m_stream.get()) : 0;
}

std::size_t CFileWindows::write(ByteSpan bytes) {
    if (!m_stream || bytes.empty()) {
        return 0;
    }
    if (m_mode == E_FileMode::ReadWrite) {
        // C demands a seek between a read and a write.
        std::fseek(m_stream.get(), 0, SEEK_CUR);
    }
    const std::size_t written = std::fwrite(bytes.data(), 1, bytes.size(), m_stream.get());
    // A full disk may show only when the stream's buffer is handed on.
    return std::fflush(m_stream.get()) == 0 ? written : 0;
}

void CFileWindows::seek(std::int32_t offset, E_SeekOrigin origin) {
    if (m_stream) {
        const int whence = origin == E_SeekOrigin::Start ? SEEK_SET : origin == E_SeekOrigin::End ? SEEK_END : SEEK_CUR;
        std::fseek(m_stream.get(), offset, whence);
    }
}

std::size_t CFileWindows::tell() const {
    // ftell() gives -1 on failure, which would become a huge number when made unsigned.
    return m_stream ? static_cast<std::size_t>(std::max(std::ftell(m_stream.get()), 0L)) : 0;
}

std::size_t CFileWindows::size() {
    if (!m_stream) {
        return 0;
    }
    const long position = std::ftell(m_stream.get());
    std::fseek(m_stream.get(), 0, SEEK_END);
    // The class is named because CFileWindowsCrypt overrides tell() with its position in memory.
    // Its load() calls this method while that position is still 0, and would take the file to be
    // empty.
    const std::size_t end = CFileWindows::tell();
    std::fseek(m_stream.get(), position, SEEK_SET);
    return end;
}

bool CFileWindows::truncate(std::size_t size) {
    return m_stream && platform::resizeFile(m_stream.get(), size);
}

bool CFileWindows::flush() {
    return m_stream && platform::syncFile(m_stream.get());
}

std::uint32_t CFileWindows::getOpenCount() {
    return g_openFiles;
}
