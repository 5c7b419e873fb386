#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <new>

#include "protocol/engine_fixture.h"

namespace {

constexpr std::size_t kMiB = 1 << 20;
constexpr std::uint8_t kUntouched = 0xA5;

std::atomic<std::size_t> g_largestBlock = std::numeric_limits<std::size_t>::max();
// The newest block of a mebibyte or more, which is handed out filled with kUntouched.
std::atomic<std::uint8_t*> g_lastLargeBlock = nullptr;

void* allocate(std::size_t size) {
    void* block = size <= g_largestBlock ? std::malloc(std::max<std::size_t>(size, 1)) : nullptr;
    if (block != nullptr && size >= kMiB) {
        g_lastLargeBlock = static_cast<std::uint8_t*>(std::memset(block, kUntouched, size));
    }
    return block;
}

class PayloadMemory : public EngineFixture {
protected:
    ~PayloadMemory() override { g_largestBlock = std::numeric_limits<std::size_t>::max(); }

    static std::string header(std::uint32_t dataClassification) {
        return withWord(frame(kEvent), 7, dataClassification).substr(0, 32);
    }

    void expectFailureAndRecovery() {
        EXPECT_EQ(takeReports(), Reports{failed(E_Error::ConverterStatus)});
        engine.ResetReceiver();
        EXPECT_TRUE(isListening());
    }
};

TEST_F(PayloadMemory, FixedLengthThatDoesNotFitFails) {
    g_largestBlock = 4 * kMiB;
    feed(header(0x7FFFFFFF) + "x");
    expectFailureAndRecovery();
}

TEST_F(PayloadMemory, DocumentThatNeverEndsFails) {
    const std::string text(kMiB / 16, 'x');
    g_largestBlock = 4 * kMiB;
    feed(header(kOpenLength) + kDeclaration + "<A>");
    for (int i = 0; i < 80; ++i) {
        feed(text);
    }
    expectFailureAndRecovery();
}

TEST_F(PayloadMemory, BufferIsWrittenOnlyAsBytesArriveAndBecomesTheSegment) {
    const std::string bytes = frame(kEvent, sim::binary(std::string(2 * kMiB, 'x')));
    feed(std::string_view(bytes).substr(0, 33));
    const std::uint8_t* buffer = g_lastLargeBlock;
    EXPECT_EQ(std::count(buffer, buffer + 2 * kMiB, kUntouched), 2 * kMiB - 1);

    feed(std::string_view(bytes).substr(33));
    EXPECT_EQ(InternalMessage::GetSegmentData(lastMessage).data(), buffer);
}

}  // namespace

void* operator new(std::size_t size) {
    void* block = allocate(size);
    return block != nullptr ? block : throw std::bad_alloc();
}
void* operator new[](std::size_t size) {
    return operator new(size);
}
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
    return allocate(size);
}
void operator delete(void* block) noexcept {
    std::free(block);
}
void operator delete(void* block, std::size_t) noexcept {
    std::free(block);
}
void operator delete[](void* block) noexcept {
    std::free(block);
}
void operator delete[](void* block, std::size_t) noexcept {
    std::free(block);
}
