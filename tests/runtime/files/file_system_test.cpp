/*
 * Checks a file system that takes paths with backslashes, finds the mount that serves them and
 * leaves the work to the file system behind it. The fixture mounts a scratch folder as the root;
 * the tests act through m_files and then look at the real files, so both views have to agree. An
 * open file is an object that counts as open and keeps other writers out until it is destroyed,
 * which is why most are temporaries. Some failures show in a result or an empty list, others are
 * thrown as filesystem_error, and the tests fix which is which.
 */
#include "runtime/files/file_system.h"

#include <gmock/gmock.h>

#include <cerrno>

#include "runtime/files/file_system_windows.h"
#include "support/scratch.h"

namespace fs = std::filesystem;
using testing::ElementsAre;
using testing::EndsWith;
using testing::StartsWith;
using testing::UnorderedElementsAre;
using E_Target = CFileSystem::E_Target;

namespace {

class Files : public testing::Test {
protected:
    std::vector<std::string> filesIn(std::string_view folder) const {
        CList<std::string> names;
        m_files.listFiles(folder, names);
        return {names.begin(), names.end()};
    }

    ScratchFolder m_folder;
    // Takes the root of m_folder, which therefore has to be declared first.
    CFileSystem m_files{std::make_shared<CFileSystemWindows>(m_folder.root(), false)};
};

TEST_F(Files, AreWrittenAppendedChangedAndRead) {
    EXPECT_EQ(m_files.openFile("a", E_FileMode::Write)->write(asBytes("to be replaced")), 14U);
    // Write drops the 14 bytes from before and Append adds behind the end, so the file now has 4 +
    // 4 = 8 bytes.
    m_files.openFile("a", E_FileMode::Write)->write(asBytes("01\n3"));
    m_files.openFile("a", E_FileMode::Append)->write(asBytes("4567"));

    const auto file = m_files.openFile("\\a", E_FileMode::ReadWrite);
    std::uint8_t first[1];
    EXPECT_EQ(file->read(first), 1U);
    file->write(asBytes("x"));
    // After one byte read and one written the position is 2. The unknown origin 7 counts as the
    // current position, which gives 4, and 4 - 9 = -5 lies before the start and changes nothing.
    file->seek(2, E_SeekOrigin{7});
    file->seek(-9, E_SeekOrigin::Current);
    EXPECT_EQ(file->size(), 8U);
    EXPECT_EQ(file->tell(), 4U);
    EXPECT_EQ(file->readAll(), "4567");
    EXPECT_EQ(readFile(m_folder / "a"), "0x\n34567");

    // Growing from 2 to 3 adds a zero byte; the line break that was cut off does not come back.
    EXPECT_TRUE(file->truncate(2) && file->truncate(3) && file->flush());
    EXPECT_EQ(readFile(m_folder / "a"), std::string("0x\0", 3));
}

TEST_F(Files, ThatAreMissingOrFoldersAreNotOpen) {
    m_files.createDirectory("folder");
    // Writing does not create the folder that a path needs, and a mode of 4 is refused in the same
    // way as a file that does not exist.
    const std::pair<const char*, E_FileMode> cases[] = {
        {"missing", E_FileMode::Read}, {"missing", E_FileMode::ReadWrite}, {"missing\\a", E_FileMode::Write},
        {"folder", E_FileMode::Read},  {"folder", E_FileMode::Append},     {"a", E_FileMode{4}},
    };
    for (const auto& [path, mode] : cases) {
        const auto file = m_files.openFile(path, mode);
        // A file that could not be opened is still an object, not null, and has to bear every
        // call.
        file->seek(1, E_SeekOrigin::Start);
        EXPECT_FALSE(file->isOpen() || file->truncate(1) || file->flush()) << path;
        // The numbers are unsigned, so the sum is 0 just when each of them is. The count of open
        // files is among them, although the object still exists.
        EXPECT_EQ(file->write(asBytes("x")) + file->size() + file->tell() + m_files.getOpenFileCount(), 0U) << path;
    }
}

TEST_F(Files, StayWholeWhenASecondWriterIsRefused) {
    auto holder = m_files.openFile("a", E_FileMode::Append);
    holder->write(asBytes("precious"));
    // The writer has to be refused before the file is emptied, or the content of the holder would
    // be lost.
    EXPECT_FALSE(m_files.openFile("a", E_FileMode::Write)->isOpen());
    EXPECT_FALSE(m_files.openFile("a", E_FileMode::Append)->isOpen());
    EXPECT_EQ(m_files.getOpenFileCount(), 1U);

    holder.reset();
    EXPECT_EQ(readFile(m_folder / "a"), "precious");
    EXPECT_TRUE(m_files.openFile("a", E_FileMode::Write)->isOpen());
}

TEST_F(Files, MayHaveAnyCharactersInTheirNames) {
    // Split in two because the f would otherwise be read as another hexadecimal digit of \xBC.
    const std::string folder =
        "Pr\xC3\xBC"
        "fung";
    const std::string name = "\xE6\xB8\xAC\xE5\xAE\x9A.txt";
    EXPECT_TRUE(m_files.createDirectory(folder));
    m_files.openFile(folder + '\\' + name, E_FileMode::Write)->write(asBytes("x"));
    EXPECT_EQ(readFile(m_folder / (folder + '/' + name)), "x");
    EXPECT_THAT(filesIn(folder), ElementsAre(name));

    // The second argument is a bare name and not a path. The file stays in its folder and gets the
    // folder's name, hence the doubled path below.
    m_files.renameInFolder(folder + '\\' + name, folder);
    const auto written = m_files.getFileTime(folder + '\\' + folder);
    ASSERT_TRUE(written);
    EXPECT_NEAR(written->GetSeconds(), CDateTime::Now().GetSeconds(), 60);
    EXPECT_FALSE(m_files.getFileTime(folder + '\\' + name));
}

TEST_F(Files, ThatCannotBeRenamedInTheirFolderShowTheSystemsOwnErrorNumber) {
#ifdef _WIN32
    const int ontoAFolder = 5;  // ERROR_ACCESS_DENIED; as an errno value it would be EISDIR
#else
    const int ontoAFolder = EISDIR;
#endif
    writeFile(m_folder / "a", "a");
    // Makes b a folder with content, onto which the file a cannot be renamed. The failure is
    // printed, not thrown, and a stays.
    writeFile(m_folder / "b/c", "c");
    testing::internal::CaptureStdout();
    m_files.renameInFolder("a", "b");
    const std::string printed = testing::internal::GetCapturedStdout();
    EXPECT_THAT(printed, StartsWith("Filesystem_error exception: "));
    EXPECT_THAT(printed, EndsWith(",GetLastError(): " + std::to_string(ontoAFolder) + "\n"));
    EXPECT_EQ(readFile(m_folder / "a"), "a");
}

TEST_F(Files, AreCopiedMovedListedAndRemoved) {
    writeFile(m_folder / "tree/a", "new\n");
    writeFile(m_folder / "tree/b", "old content");
    writeFile(m_folder / "tree/sub/c", "c");
    EXPECT_FALSE(m_files.createDirectory("tree"));

    // The target exists and is longer than the source; its old end must not remain behind the new
    // content.
    EXPECT_TRUE(m_files.copyFile("tree\\a", "tree\\b"));
    EXPECT_TRUE(m_files.copyRecursive("tree", "copy"));
    EXPECT_TRUE(m_files.rename("copy\\sub\\c", "copy\\c"));
    m_files.remove("copy\\a");
    // By now sub is empty, but remove leaves folders alone, as the list of folders below shows.
    m_files.remove("copy\\sub");
    m_files.renameInFolder("copy\\missing", "d");
    EXPECT_THAT(filesIn("copy"), UnorderedElementsAre("b", "c"));
    EXPECT_EQ(readFile(m_folder / "copy/b"), "new\n");
    EXPECT_TRUE(m_files.isFile("copy\\b") && !m_files.isFile("copy\\sub"));

    CList<std::string> folders;
    m_files.listEntries("copy", folders);
    EXPECT_THAT(folders, ElementsAre("sub"));

    m_files.removeAll("tree");
    EXPECT_FALSE(m_files.isDirectory("tree"));
    // Listing the files of a folder that is gone gives an empty list, while listing its entries
    // throws.
    EXPECT_THAT(filesIn("tree"), ElementsAre());
    EXPECT_THROW(m_files.listEntries("tree", folders), fs::filesystem_error);
    EXPECT_THROW(m_files.copyFile("missing", "a"), fs::filesystem_error);
}

TEST_F(Files, AreServedByTheLongestMount) {
    const auto other = std::make_shared<CFileSystemWindows>(m_folder.root() + "other\\", true);
    m_files.mount("data", "replaced", 2, other, E_Target::Folder);
    // With or without the outer backslashes this is the same mount point, so the second mount
    // takes the place of the first.
    m_files.mount("\\data\\", "\\store", 2, other, E_Target::Folder);
    m_files.mountFolder("alias", "log", E_Target::Folder);

    // The file system created with true appends _crp to the name, but not to one that already ends
    // in it.
    EXPECT_EQ(m_files.getFullPath("\\data\\x.bin"), m_folder.root() + "other\\store\\x.bin_crp");
    EXPECT_EQ(m_files.getFullPath("data\\x_crp"), m_folder.root() + "other\\store\\x_crp");
    // A mount matches whole names in a path: datax merely begins with data and is served by the
    // root.
    EXPECT_EQ(m_files.getFullPath("\\datax\\y"), m_folder.root() + "datax\\y");
    EXPECT_EQ(m_files.resolve("alias", E_Target::Folder, false).fullPath, "log\\");
    EXPECT_TRUE(fs::is_directory(m_folder / "log") && fs::is_directory(m_folder / "other"));
    EXPECT_EQ(m_files.findFileSystem("", 2), other.get());
    EXPECT_EQ(m_files.getMountedFileSystem(2, CFileSystem::kAnyKind), other.get());
    // A file system handed in as a shared_ptr does not count as owned, so the narrower search
    // finds nothing.
    EXPECT_EQ(m_files.getMountedFileSystem(2, CFileSystem::kOwned), nullptr);

    // Without the root no mount serves x, and even a plain question about it throws.
    m_files.unmount("\\");
    EXPECT_THROW(m_files.isFile("x"), fs::filesystem_error);
}

}  // namespace
