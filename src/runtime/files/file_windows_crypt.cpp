/*
 * Keeps the plain content of an enciphered file in memory and touches the disk only at the two
 * ends of the object's life. The constructor either begins a new header or loads and deciphers the
 * file, and closes it if that fails. Reads, writes, seeks and truncations then work on the buffer,
 * its length and a position, and a change sets a flag that makes the destructor encipher and store
 * the whole. Calls that name CFileWindows reach the disk; the overrides would reach the buffer.
 */
#include "runtime/files/file_windows_crypt.h"

#include <algorithm>
#include <limits>
#include <new>

#include "platform/random.h"

namespace {

constexpr std::string_view kMagic = "QOR";
constexpr std::size_t kKeyOffset = 4;
constexpr std::size_t kPlainLengthOffset = 36;
constexpr std::size_t kStoredLengthOffset = 40;

// A multiple of 16, so that adding it to a stored length still gives whole blocks.
constexpr std::size_t kSpareRoom = 100'000;

std::span<std::uint8_t, ICrypt::kKeySize> wrappedKey(MutableByteSpan header) {
    return header.subspan<kKeyOffset, ICrypt::kKeySize>();
}

}  // namespace

CFileWindowsCrypt::CFileWindowsCrypt(const std::string& path, E_FileMode mode) : CFileWindows(path, mode) {
    if (isOpen() && !(mode == E_FileMode::Write ? initHeader() : load())) {
        close();
    }
}

CFileWindowsCrypt::~CFileWindowsCrypt() {
    // This must happen here, because the base destructor closes the stream that store() writes to.
    if (m_written && mode() != E_FileMode::Read) {
        store();
    }
}

bool CFileWindowsCrypt::makeRoom(std::size_t size) noexcept {
    try {
        // The room never shrinks, and new bytes are zero. If memory runs out, the old content is
        // kept.
        m_room.resize(std::max(m_room.size(), size));
        return true;
    } catch (const std::bad_alloc&) {
        return false;
    }
}

bool CFileWindowsCrypt::initHeader() {
    m_header = {};
    std::ranges::copy(kMagic, m_header.begin());
    // The random bytes serve as the wrapped key as they are. store() and load() both give them to
    // init(), and so reach the same file key.
    return makeRoom(kSpareRoom) && platform::secureRandom(wrappedKey(m_header));
}

bool CFileWindowsCrypt::load() {
    const std::size_t fileSize = CFileWindows::size();
    if (CFileWindows::read(m_header) < kHeaderSize || !asText(m_header).starts_with(kMagic)) {
        return mode() == E_FileMode::ReadWrite && initHeader();
    }
    const std::size_t plain = loadLittleEndian<std::uint32_t>(m_header, kPlainLengthOffset);
    const std::size_t stored = loadLittleEndian<std::uint32_t>(m_header, kStoredLengthOffset);
    // The first test keeps the subtraction after it from wrapping round. A plain length of 20
    // demands a stored length of 32, and so a file of at least 96 bytes.
    if (fileSize < kHeaderSize || stored > fileSize - kHeaderSize || stored > kMaxLength || plain > stored ||
        stored != ICrypt::paddedLength(plain)) {
        return false;
    }
    if (!makeRoom(stored + (mode() == E_FileMode::Read ? 0 : kSpareRoom)) ||
        CFileWindows::read({m_room.data(), stored}) < stored) {
        return false;
    }
    CCrypt cipher;
    cipher.init(wrappedKey(m_header));
    cipher.decrypt(m_room, plain);
    // Bytes behind the content must be zero, because a write after a seek past the end, or a
    // growing truncate(), makes them part of it.
    std::fill_n(m_room.data() + plain, stored - plain, 0);
    m_length = plain;
    return true;
}

void CFileWindowsCrypt::store() {
    const std::size_t stored = ICrypt::paddedLength(m_length);
    storeLittleEndian(m_header, kPlainLengthOffset, static_cast<std::uint32_t>(m_length));
    storeLittleEndian(m_header, kStoredLengthOffset, static_cast<std::uint32_t>(stored));
    CCrypt cipher;
    cipher.init(wrappedKey(m_header));
    // This turns the buffer into cipher text, so the object's content cannot be used afterwards.
    cipher.encrypt(m_room, m_length);

    CFileWindows::truncate(kHeaderSize + stored);
    CFileWindows::seek(0, E_SeekOrigin::Start);
    CFileWindows::write(m_header);
    CFileWindows::write({m_room.data(), stored});
}

std::size_t CFileWindowsCrypt::read(MutableByteSpan buffer) {
    // The second test also keeps the subtraction below from wrapping when a seek has gone past the
    // end.
    if (mode() == E_FileMode::Write || m_position >= m_length) {
        return 0;
    }
    const std::size_t count = std::min(buffer.size(), m_length - m_position);
    std::copy_n(m_room.data() + m_position, count, buffer.data());
    m_position += count;
    return count;
}

std::size_t CFileWindowsCrypt::write(ByteSpan bytes) {
    // The sum is taken in 64 bits so that it cannot wrap where std::size_t is narrower. A write
    // that does not fit is refused whole, not cut short.
    if (!isOpen() || mode() == E_FileMode::Read || std::uint64_t{m_position} + bytes.size() > kMaxLength) {
        return 0;
    }
    const std::size_t end = m_position + bytes.size();
    if (end > m_length) {
        // Asks for up to a block more than the content needs: an end of 100 gives room for 128
        // bytes.
        if (!makeRoom(ICrypt::paddedLength(end + ICrypt::kBlockSize))) {
            return 0;
        }
        m_length = end;
    }
    std::ranges::copy(bytes, m_room.data() + m_position);
    m_position = end;
    m_written = m_written || !bytes.empty();
    return bytes.size();
}

void CFileWindowsCrypt::seek(std::int32_t offset, E_SeekOrigin origin) {
    auto target = static_cast<std::int64_t>(m_position);
    switch (origin) {
        case E_SeekOrigin::Start: target = offset; break;
        case E_SeekOrigin::Current: target += offset; break;
        case E_SeekOrigin::End: target = static_cast<std::int64_t>(m_length); break;
    }
    // A target out of range leaves the position where it was. One beyond the content is allowed.
    if (isOpen() && target >= 0 && target <= std::numeric_limits<std::int32_t>::max()) {
        m_position = static_cast<std::size_t>(target);
    }
}

bool CFileWindowsCrypt::truncate(std::size_t size) {
    if (!isOpen()) {
        return false;
    }
    if (size < m_length) {
        std::fill_n(m_room.data() + size, m_length - size, 0);
    }
    // Growth shows the zeros already in the room, and a larger size is cut without an error, so
    // size() tells what was reached. The position stays, even if it now lies past the end.
    m_length = std::min({size, m_room.size(), kMaxLength});
    m_written = true;
    return true;
}
