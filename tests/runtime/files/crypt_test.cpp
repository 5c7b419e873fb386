/*
 * Checks a block cipher against published vectors, and then the file class that keeps its content
 * enciphered on disk. The fixture writes seventeen letters to a scratch file; the tests reopen it
 * in several modes and compare both the plain content and the raw bytes. A stored file is a
 * 64-byte header and the content filled up to blocks of 16, so 17 letters take 64 + 32 = 96 bytes.
 * The raw bytes are read after the file object is gone, because the tests count on its changes
 * being on disk by then.
 */
#include "runtime/files/crypt.h"

#include <gtest/gtest.h>

#include "platform/file.h"
#include "runtime/files/file_windows_crypt.h"
#include "support/scratch.h"

namespace {

// The array length includes the closing NUL, which the division drops: 32 digits give 33 / 2 = 16
// bytes.
template <std::size_t kDigits>
auto fromHex(const char (&digits)[kDigits]) {
    std::array<std::uint8_t, kDigits / 2> bytes;
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        bytes[i] = static_cast<std::uint8_t>(std::stoi(std::string(digits + 2 * i, 2), nullptr, 16));
    }
    return bytes;
}

TEST(Cipher, MatchesFips197AppendixC3) {
    CCrypt cipher;
    cipher.setKey(fromHex("000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f"), {});
    const auto plain = fromHex("00112233445566778899aabbccddeeff");
    const auto enciphered = fromHex("8ea2b7ca516745bfeafc49904b496089");
    EXPECT_EQ(cipher.encryptBlock(plain), enciphered);
    EXPECT_EQ(cipher.decryptBlock(enciphered), plain);
}

TEST(Cipher, MatchesNistSp80038aF25AndF26AcrossCalls) {
    const auto key = fromHex("603deb1015ca71be2b73aef0857d77811f352c073b6108d72d9810a30914dff4");
    const auto vector = fromHex("000102030405060708090a0b0c0d0e0f");
    const auto plain = fromHex(
        "6bc1bee22e409f96e93d7e117393172aae2d8a571e03ac9c9eb76fac45af8e51"
        "30c81c46a35ce411e5fbc1191a0a52eff69f2445df4f9b17ad2b417be66c3710");
    const auto enciphered = fromHex(
        "f58c4c04d6e5f1ba779eabfb5f7bfbd69cfc4e967edb808d679f777bc6702c7d"
        "39f23369a9d9bacfa530e26304231461b2eb05e2c39be9fcda6c19078c6a9d1b");
    auto data = plain;
    CCrypt cipher;
    cipher.setKey(key, vector);
    cipher.encrypt(data, 16);
    // The chain has to go on from the last block of the first call, so that 16 and 48 bytes in two
    // calls give the same result as 64 in one.
    cipher.encrypt(MutableByteSpan(data).subspan(16), 48);
    EXPECT_EQ(data, enciphered);
    cipher.setKey(key, vector);
    cipher.decrypt(data, 32);
    // The length 17 is no multiple of the block size and is rounded up to 32. Otherwise the last
    // block would stay enciphered and the comparison would fail.
    cipher.decrypt(MutableByteSpan(data).subspan(32), 17);
    EXPECT_EQ(data, plain);
}

class EncipheredFile : public testing::Test {
protected:
    EncipheredFile() { open(E_FileMode::Write).write(asBytes("seventeen letters")); }

    CFileWindowsCrypt open(E_FileMode mode) const { return {platform::pathText(m_path), mode}; }

    // The folder must be declared before the path, which is built from it.
    ScratchFolder m_folder;
    std::filesystem::path m_path = m_folder / "file_crp";
};

TEST_F(EncipheredFile, KeepsItsKeyWhenItIsChangedAndGetsANewOneWhenItIsReplaced) {
    const std::string first = readFile(m_path);
    EXPECT_EQ(first.size(), 96U);
    EXPECT_EQ(open(E_FileMode::ReadWrite).readAll(), "seventeen letters");
    EXPECT_EQ(open(E_FileMode::Read).write(asBytes("x")), 0U);
    EXPECT_EQ(readFile(m_path), first);

    open(E_FileMode::ReadWrite).truncate(5);
    EXPECT_EQ(readFile(m_path).size(), 80U);
    // The two lengths start at offset 36, so these first 36 bytes are the part of the header that
    // a change in place has to leave alone.
    EXPECT_EQ(readFile(m_path).substr(0, 36), first.substr(0, 36));
    EXPECT_EQ(open(E_FileMode::Read).readAll(), "seven");

    open(E_FileMode::Write).write(asBytes("x"));
    EXPECT_NE(readFile(m_path).substr(0, 36), first.substr(0, 36));
}

TEST_F(EncipheredFile, KeepsEveryAccessInsideItsContent) {
    {
        CFileWindowsCrypt file = open(E_FileMode::ReadWrite);
        file.truncate(3);
        // All these targets lie before the start, the first at 3 - 5 = -2. Afterwards the position
        // is expected at 3, the end of the content, and not at 0.
        file.seek(-5, E_SeekOrigin::End);
        file.seek(-4, E_SeekOrigin::Current);
        file.seek(-1, E_SeekOrigin::Start);
        EXPECT_EQ(file.tell(), 3U);
        // A position behind the end is allowed: 3 + 2 = 5. Nothing can be read there, but a write
        // fills the gap with two zero bytes, which makes the content 6 bytes long.
        file.seek(2, E_SeekOrigin::Current);
        EXPECT_EQ(file.readAll(), "");
        EXPECT_EQ(file.write(asBytes("x")), 1U);
        file.seek(CFileWindowsCrypt::kMaxLength, E_SeekOrigin::Start);
        EXPECT_EQ(file.write(asBytes("x")), 0U);
    }
    EXPECT_EQ(open(E_FileMode::Read).readAll(), std::string("sev\0\0x", 6));
}

TEST_F(EncipheredFile, WithAForeignHeaderIsBegunAnewOnlyForReadingAndWriting) {
    writeFile(m_path, std::string(200, 'x'));
    // A header that does not fit closes the file to reading and appending, while ReadWrite starts
    // with empty content: 3 new bytes give 64 + 16 = 80.
    EXPECT_FALSE(open(E_FileMode::Read).isOpen() || open(E_FileMode::Append).isOpen());
    open(E_FileMode::ReadWrite).write(asBytes("new"));
    EXPECT_EQ(readFile(m_path).size(), 80U);
    EXPECT_EQ(open(E_FileMode::Read).readAll(), "new");
}

TEST_F(EncipheredFile, WithLengthsThatDoNotFitStaysClosedAndUntouched) {
    const std::string good = readFile(m_path);
    constexpr std::uint32_t kBeyond = CFileWindowsCrypt::kMaxLength + ICrypt::kBlockSize;
    // The first cases break one rule each: 33 bytes do not fit into 32, 31 is no whole number of
    // blocks, 1 byte needs 16 and not 32, and 48 stored bytes exceed the 32 behind the header. The
    // two huge ones catch sums in 32 bits: 0xFFFFFFFF rounded up to a block wraps to 0, and
    // 0xFFFFFFF0 + 64 wraps to 48.
    struct Case {
        std::uint32_t plain;
        std::uint32_t stored;
        std::uintmax_t fileSize;
    };
    // The last ones fit each other and the file, which is sparse, but are longer than a write can make them.
    const Case cases[] = {{33, 32, 96},
                          {17, 31, 96},
                          {1, 32, 96},
                          {48, 48, 96},
                          {0xFFFFFFFF, 0, 96},
                          {0xFFFFFFF0, 0xFFFFFFF0, 96},
                          {kBeyond, kBeyond, 64 + kBeyond},
                          {kBeyond - 15, kBeyond, 64 + kBeyond}};
    for (const auto& [plain, stored, fileSize] : cases) {
        std::vector<std::uint8_t> bad(good.begin(), good.end());
        storeLittleEndian(bad, 36, plain);
        storeLittleEndian(bad, 40, stored);
        writeFile(m_path, asText(bad));
        std::filesystem::resize_file(m_path, fileSize);
        // Follows the new size of the file, whose added bytes are zero as well, so that the
        // comparison below also covers its length.
        bad.resize(fileSize);
        for (const E_FileMode mode : {E_FileMode::Read, E_FileMode::Append, E_FileMode::ReadWrite}) {
            CFileWindowsCrypt file = open(mode);
            // The chain goes on while its parts are false, so a file that is closed as expected
            // also has its write and truncate tried.
            EXPECT_FALSE(file.isOpen() || file.write(asBytes("x")) > 0 || file.truncate(0)) << plain;
        }
        EXPECT_TRUE(readFile(m_path) == asText(bad)) << plain;
    }
    // Write replaces the file whatever its header says, so a damaged one can still be begun anew.
    EXPECT_TRUE(open(E_FileMode::Write).isOpen());
}

TEST_F(EncipheredFile, OfTheLongestContentOpensAndGrowsNoFurther) {
    const std::string content(CFileWindowsCrypt::kMaxLength, 'q');
    {
        CFileWindowsCrypt file = open(E_FileMode::Write);
        EXPECT_EQ(file.write(asBytes(content)), content.size());
        EXPECT_EQ(file.write(asBytes("x")), 0U);
        // Success here does not mean that the file has the requested length: beyond the limit the
        // size stays as it was.
        EXPECT_TRUE(file.truncate(content.size() + ICrypt::kBlockSize));
        EXPECT_EQ(file.size(), content.size());
    }
    EXPECT_EQ(std::filesystem::file_size(m_path), 64 + content.size());
    // Compared whole, without printing five megabytes when they differ.
    const std::string back = open(E_FileMode::Read).readAll();
    EXPECT_TRUE(back == content) << back.size() << " bytes read back";
}

}  // namespace
