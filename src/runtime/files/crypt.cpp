#include "runtime/files/crypt.h"

#include <algorithm>
#include <bit>

#include "settings.h"

namespace {

using Block = CCrypt::Block;
using ByteTable = std::array<std::uint8_t, 256>;

// Multiplies by x in the cipher's field, GF(2^8) modulo x^8 + x^4 + x^3 + x + 1.
constexpr std::uint8_t xtime(std::uint8_t value) {
    return static_cast<std::uint8_t>((value << 1) ^ ((value >> 7) * 0x1B));
}

// The inverse in the field, followed by the affine transformation.
constexpr ByteTable kSBox = [] {
    std::array<std::uint8_t, 255> powers{1};  // of the generator x + 1
    for (std::size_t i = 1; i < powers.size(); ++i) {
        powers[i] = powers[i - 1] ^ xtime(powers[i - 1]);
    }
    ByteTable box{};
    for (std::size_t i = 0; i < powers.size(); ++i) {
        box[powers[i]] = powers[(powers.size() - i) % powers.size()];
    }
    for (std::uint8_t& b : box) {
        b ^= std::rotl(b, 1) ^ std::rotl(b, 2) ^ std::rotl(b, 3) ^ std::rotl(b, 4) ^ 0x63;
    }
    return box;
}();

constexpr ByteTable kInverseSBox = [] {
    ByteTable box{};
    for (std::size_t i = 0; i < box.size(); ++i) {
        box[kSBox[i]] = static_cast<std::uint8_t>(i);
    }
    return box;
}();

Block exclusiveOr(Block a, const Block& b) {
    for (std::size_t i = 0; i < a.size(); ++i) {
        a[i] ^= b[i];
    }
    return a;
}

// The state lies column by column. Row r moves r times `columns` to the left.
Block substituteAndShift(const Block& state, const ByteTable& box, std::size_t columns) {
    Block result;
    for (std::size_t i = 0; i < state.size(); ++i) {
        result[i] = box[state[(i + 4 * columns * (i % 4)) % state.size()]];
    }
    return result;
}

// The byte `rows` further down in the column of byte `i`.
std::uint8_t below(const Block& state, std::size_t i, std::size_t rows) {
    return state[i / 4 * 4 + (i + rows) % 4];
}

Block mixColumns(const Block& state) {
    Block result;
    for (std::size_t i = 0; i < state.size(); ++i) {
        result[i] = xtime(state[i] ^ below(state, i, 1)) ^ below(state, i, 1) ^ below(state, i, 2) ^ below(state, i, 3);
    }
    return result;
}

// The inverse polynomial is the forward one times {04}x^2 + {05}.
Block unmixColumns(const Block& state) {
    Block result;
    for (std::size_t i = 0; i < state.size(); ++i) {
        result[i] = state[i] ^ xtime(xtime(state[i] ^ below(state, i, 2)));
    }
    return mixColumns(result);
}

// Replaces each block that the first `length` bytes touch by what `step` makes of it.
template <class Step>
void transformBlocks(MutableByteSpan data, std::size_t length, Step step) {
    for (std::size_t at = 0; at < length; at += ICrypt::kBlockSize) {
        const MutableByteSpan place = data.subspan(at, ICrypt::kBlockSize);
        Block block;
        std::ranges::copy(place, block.begin());
        std::ranges::copy(step(block), place.begin());
    }
}

}  // namespace

void CCrypt::init(std::span<const std::uint8_t, kKeySize> wrappedKey) {
    std::array<std::uint8_t, kKeySize> fileKey;
    std::ranges::copy(wrappedKey, fileKey.begin());
    setKey(settings::kKeyWrappingKey, settings::kInitialisationVector);
    decrypt(fileKey, fileKey.size());
    setKey(fileKey, settings::kInitialisationVector);
}

void CCrypt::decrypt(MutableByteSpan data, std::size_t length) {
    transformBlocks(data, length, [this](const Block& cipher) {
        const Block plain = exclusiveOr(decryptBlock(cipher), m_chain);
        m_chain = cipher;
        return plain;
    });
}

void CCrypt::encrypt(MutableByteSpan data, std::size_t length) {
    std::ranges::fill(data.subspan(length, paddedLength(length) - length), 0);
    transformBlocks(data, length,
                    [this](const Block& plain) { return m_chain = encryptBlock(exclusiveOr(plain, m_chain)); });
}

void CCrypt::setKey(std::span<const std::uint8_t, kKeySize> key, const Block& initialisationVector) {
    std::ranges::copy(key.first<kBlockSize>(), m_roundKeys[0].begin());
    std::ranges::copy(key.last<kBlockSize>(), m_roundKeys[1].begin());
    std::uint8_t roundConstant = 1;
    for (std::size_t round = 2; round <= kRounds; ++round) {
        // The first word takes the last word before it through the S-box; in even rounds, rotated.
        const bool even = round % 2 == 0;
        Block& roundKey = m_roundKeys[round] = m_roundKeys[round - 2];
        for (std::size_t i = 0; i < 4; ++i) {
            roundKey[i] ^= kSBox[below(m_roundKeys[round - 1], kBlockSize - 4 + i, even ? 1 : 0)];
        }
        if (even) {
            roundKey[0] ^= roundConstant;
            roundConstant = xtime(roundConstant);
        }
        for (std::size_t i = 4; i < kBlockSize; ++i) {
            roundKey[i] ^= roundKey[i - 4];
        }
    }
    m_chain = initialisationVector;
}

Block CCrypt::encryptBlock(Block block) const {
    block = exclusiveOr(block, m_roundKeys[0]);
    for (std::size_t round = 1; round < kRounds; ++round) {
        block = exclusiveOr(mixColumns(substituteAndShift(block, kSBox, 1)), m_roundKeys[round]);
    }
    return exclusiveOr(substituteAndShift(block, kSBox, 1), m_roundKeys[kRounds]);
}

Block CCrypt::decryptBlock(Block block) const {
    block = exclusiveOr(block, m_roundKeys[kRounds]);
    for (std::size_t round = kRounds - 1; round > 0; --round) {
        block = unmixColumns(exclusiveOr(substituteAndShift(block, kInverseSBox, 3), m_roundKeys[round]));
    }
    return exclusiveOr(substituteAndShift(block, kInverseSBox, 3), m_roundKeys[0]);
}
