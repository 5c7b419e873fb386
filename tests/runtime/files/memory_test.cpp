#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <limits>
#include <new>

#include "platform/file.h"
#include "runtime/files/file_system_windows.h"
#include "support/scratch.h"

namespace {

std::atomic<std::size_t> g_largestBlock = std::numeric_limits<std::size_t>::max();

void* allocate(std::size_t size) {
    return size <= g_largestBlock ? std::malloc(std::max<std::size_t>(size, 1)) : nullptr;
}

class EncipheredFileMemory : public testing::Test {
protected:
    ~EncipheredFileMemory() override { g_largestBlock = std::numeric_limits<std::size_t>::max(); }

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
        g_largestBlock = kScarce;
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
