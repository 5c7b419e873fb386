/*
 * Checks what tryTake() answers when a symbolic link or a pipe already lies at the lock's path in
 * /tmp.
 */
#include "platform/named_lock.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "support/scratch.h"

// The lock is a file in a folder that every user may write to. tests/system has it between two processes.
namespace {

using platform::NamedLock;
namespace fs = std::filesystem;

class NamedLockTest : public testing::Test {
protected:
    // Removes the link itself and not its target.
    void TearDown() override { fs::remove(m_path); }

    const ScratchFolder m_folder;
    // Taken from the scratch folder's name. The three members build on each other, so their order
    // matters.
    const std::string m_name = m_folder.path().filename().string() + ".lock";
    const fs::path m_path = "/tmp/" + m_name;
};

TEST_F(NamedLockTest, FollowsNoLinkThatLiesInItsPlace) {
    const fs::path target = m_folder / "target";
    fs::create_symlink(target, m_path);
    // The link dangles at first: following it would create the target.
    EXPECT_EQ(NamedLock(m_name).tryTake(), NamedLock::Result::Failed);
    EXPECT_FALSE(fs::exists(target));

    writeFile(target, "kept");
    EXPECT_EQ(NamedLock(m_name).tryTake(), NamedLock::Result::Failed);
}

TEST_F(NamedLockTest, DoesNotWaitForAPipeThatLiesInItsPlace) {
    // Opening a pipe can block until its other end is opened.
    ASSERT_EQ(mkfifo(m_path.c_str(), S_IRUSR), 0);
    NamedLock lock(m_name);
    EXPECT_EQ(lock.tryTake(), NamedLock::Result::Taken);
    EXPECT_EQ(NamedLock(m_name).tryTake(), NamedLock::Result::Busy);
}

}  // namespace
