#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

#include "runtime/text/bytes.h"

// The cipher of enciphered files. Successive calls continue one chain of blocks.
class ICrypt {
public:
    static constexpr std::size_t kBlockSize = 16;
    static constexpr std::size_t kKeySize = 32;

    virtual ~ICrypt() = default;

    // Begins a chain under the file key that `wrappedKey` holds.
    virtual void init(std::span<const std::uint8_t, kKeySize> wrappedKey) = 0;
    // Both work in place on every block that the first `length` bytes touch, which `data` must hold whole.
    // Enciphering first fills the rest of the last block with zeros.
    virtual void decrypt(MutableByteSpan data, std::size_t length) = 0;
    virtual void encrypt(MutableByteSpan data, std::size_t length) = 0;

    static constexpr std::size_t paddedLength(std::size_t length, std::size_t blockSize = kBlockSize) {
        return (length + blockSize - 1) / blockSize * blockSize;
    }
};

// AES-256 (FIPS-197) in cipher block chaining mode (NIST SP 800-38A). The key-wrapping key and the
// initialisation vector are build settings.
class CCrypt : public ICrypt {
public:
    using Block = std::array<std::uint8_t, kBlockSize>;

    void init(std::span<const std::uint8_t, kKeySize> wrappedKey) override;
    void decrypt(MutableByteSpan data, std::size_t length) override;
    void encrypt(MutableByteSpan data, std::size_t length) override;

    void setKey(std::span<const std::uint8_t, kKeySize> key, const Block& initialisationVector);
    // The bare cipher and its inverse, without chaining.
    Block encryptBlock(Block block) const;
    Block decryptBlock(Block block) const;

private:
    static constexpr std::size_t kRounds = 14;

    std::array<Block, kRounds + 1> m_roundKeys{};
    Block m_chain{};
};
