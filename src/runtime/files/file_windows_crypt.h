#pragma once

#include <array>
#include <vector>

#include "runtime/files/crypt.h"
#include "runtime/files/file_windows.h"

// A file that is stored enciphered while its user reads and writes plain bytes. The content is read when the
// file is opened, lives in memory, and is written whole on deletion if it was changed. On the disk:
//
//    0  "QOR" and a zero byte        40  stored length: the plain length rounded up to 16
//    4  wrapped file key, 32 bytes   44  20 zero bytes
//   36  plain length                 64  the content, zero-padded and enciphered (CCrypt)
//
// A file with another header is not open, except that ReadWrite begins it anew. One whose lengths do not fit
// each other or its size, or exceed kMaxLength, stays untouched and is open only in Write. No file is open whose
// content finds no memory. Append cannot read a header, and never opens.
class CFileWindowsCrypt : public CFileWindows {
public:
    // The longest content. No write or truncation goes beyond it, so that every file written can be read.
    static constexpr std::size_t kMaxLength = 5'000'000 - ICrypt::kBlockSize;

    CFileWindowsCrypt(const std::string& path, E_FileMode mode);
    ~CFileWindowsCrypt() override;

    std::size_t read(MutableByteSpan buffer) override;
    // Writes nothing that would end beyond kMaxLength, or that finds no memory to grow.
    std::size_t write(ByteSpan bytes) override;
    // From the end, the offset is not used.
    void seek(std::int32_t offset, E_SeekOrigin origin) override;
    std::size_t tell() const override { return m_position; }
    std::size_t size() override { return m_length; }
    // Grows no further than the room that is set aside, nor beyond kMaxLength.
    bool truncate(std::size_t size) override;

private:
    static constexpr std::size_t kHeaderSize = 64;

    // Makes the room at least `size` bytes long. False when there is no memory for it.
    bool makeRoom(std::size_t size) noexcept;
    bool initHeader();
    bool load();
    void store();

    std::array<std::uint8_t, kHeaderSize> m_header{};
    // The content, and zeros behind it: always whole blocks, so that store() needs no memory.
    std::vector<std::uint8_t> m_room;
    std::size_t m_length = 0;
    std::size_t m_position = 0;
    bool m_written = false;
};
