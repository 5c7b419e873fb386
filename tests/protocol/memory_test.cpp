/*
 * Checks how the receiver uses memory for large payloads. ScarceMemory caps the size of a block or
 * shows each new one to a hook, which lets the tests provoke a failed allocation and look into the
 * receive buffer. After a failure one error is expected, and a reset must make the receiver usable
 * again.
 */
#include <algorithm>
#include <atomic>
#include <cstring>

#include "protocol/engine_fixture.h"
#include "support/scarce_memory.h"

namespace {

constexpr std::size_t kMiB = 1 << 20;
constexpr std::uint8_t kUntouched = 0xA5;

// The newest block of a mebibyte or more, which is handed out filled with kUntouched.
std::atomic<std::uint8_t*> g_lastLargeBlock = nullptr;

void markLargeBlock(void* block, std::size_t size) {
    if (size >= kMiB) {
        g_lastLargeBlock = static_cast<std::uint8_t*>(std::memset(block, kUntouched, size));
    }
}

class PayloadMemory : public EngineFixture {
protected:
    PayloadMemory() { ScarceMemory::onBlock = markLargeBlock; }
    ~PayloadMemory() override {
        // These settings are static and would otherwise carry over into the next test.
        ScarceMemory::largestBlock = ScarceMemory::kUnlimited;
        ScarceMemory::onBlock = nullptr;
    }

    static std::string header(std::uint32_t dataClassification) {
        // Word 7 announces the payload's length. The cut after 32 bytes leaves the header alone,
        // without payload or CRC.
        return withWord(frame(kEvent), 7, dataClassification).substr(0, 32);
    }

    void expectFailureAndRecovery() {
        EXPECT_EQ(takeReports(), Reports{failed(E_Error::ConverterStatus)});
        engine.ResetReceiver();
        EXPECT_TRUE(isListening());
    }
};

TEST_F(PayloadMemory, FixedLengthThatDoesNotFitFails) {
    ScarceMemory::largestBlock = 4 * kMiB;
    // Announces nearly 2 GiB where 4 MiB is the largest block.
    feed(header(0x7FFFFFFF) + "x");
    expectFailureAndRecovery();
}

TEST_F(PayloadMemory, DocumentThatNeverEndsFails) {
    const std::string text(kMiB / 16, 'x');
    ScarceMemory::largestBlock = 4 * kMiB;
    feed(header(kOpenLength) + kDeclaration + "<A>");
    // 80 pieces of 64 KiB are 5 MiB, more than the largest block.
    for (int i = 0; i < 80; ++i) {
        feed(text);
    }
    expectFailureAndRecovery();
}

TEST_F(PayloadMemory, BufferIsWrittenOnlyAsBytesArriveAndBecomesTheSegment) {
    const std::string bytes = frame(kEvent, sim::binary(std::string(2 * kMiB, 'x')));
    feed(std::string_view(bytes).substr(0, 33));
    const std::uint8_t* buffer = g_lastLargeBlock;
    // 33 bytes are the header and one byte of payload, so all but one byte of the buffer must
    // still have the fill value.
    EXPECT_EQ(std::count(buffer, buffer + 2 * kMiB, kUntouched), 2 * kMiB - 1);

    feed(std::string_view(bytes).substr(33));
    // The same address shows that the payload was not copied.
    EXPECT_EQ(InternalMessage::GetSegmentData(lastMessage).data(), buffer);
}

}  // namespace
