/*
 * Checks what enciphered files do when memory is refused. The test caps the largest block that can
 * be allocated after its own large text and the first writer exist, and then expects refusals that
 * leave the stored file as it was.
 */
#include <gtest/gtest.h>

#include "platform/file.h"
#include "runtime/files/file_system_windows.h"
#include "support/scarce_memory.h"
#include "support/scratch.h"

namespace {

class EncipheredFileMemory : public testing::Test {
protected:
    // The limit is static and would outlast the test, so it is lifted here even if the test ends
    // early.
    ~EncipheredFileMemory() override { ScarceMemory::largestBlock = ScarceMemory::kUnlimited; }

    std::unique_ptr<IFile> open(std::string_view name, E_FileMode mode) {
        return m_files.openFile(platform::pathText(m_folder / name), mode);
    }

    ScratchFolder m_folder;
    CFileSystemWindows m_files{m_folder.root(), true};
};

// Less than the room that a file for writing sets aside, more than the content of a small one.
constexpr std::size_t kScarce = 50'000;

TEST_F(EncipheredFileMemory, WithoutRoomForTheContentTheFileIsNotOpenAndAWriteWritesNothing) {
    const std::string more(200'000, 'x');
    open("a", E_FileMode::Write)->write(asBytes("seventeen letters"));
    const std::string stored = readFile(m_folder / "a");
    {
        const auto writer = open("b", E_FileMode::Write);
        ScarceMemory::largestBlock = kScarce;
        // A write is all or nothing: without room for the 200,000 bytes it stores none of them.
        EXPECT_EQ(writer->write(asBytes(more)), 0U);
        EXPECT_EQ(writer->size(), 0U);
        EXPECT_FALSE(open("c", E_FileMode::Write)->isOpen());
        EXPECT_FALSE(open("a", E_FileMode::ReadWrite)->isOpen());
        EXPECT_EQ(open("a", E_FileMode::Read)->readAll(), "seventeen letters");
        EXPECT_EQ(m_files.getOpenFileCount(), 1U);
    }
    EXPECT_EQ(readFile(m_folder / "a"), stored);
}

}  // namespace
