/*
 * Checks the log sinks that write to files, which move full files up by one number, and the memory
 * sink that dumps into such files. The sinks are given just names and reach the disk through the
 * file system set in CRtSys, so the fixture puts a FaultyFileSystem over a scratch folder there. A
 * test lays out old files with given, writes through a sink and compares the whole folder with a
 * map of names and contents. An extra, lost or altered file therefore fails it.
 */
#include <gmock/gmock.h>

#include <filesystem>
#include <map>

#include "runtime/files/file_system.h"
#include "runtime/files/file_system_windows.h"
#include "runtime/log/elm.h"
#include "runtime/log/elm_file_logger.h"
#include "runtime/log/elm_memory_logger.h"
#include "runtime/rt_sys.h"
#include "support/scratch.h"

namespace {

namespace fs = std::filesystem;
using Files = std::map<std::string, std::string>;

// These are 24 bytes, and the small limits in the tests are chosen to suit: 30 leaves room for 6
// more, 24 for none.
const std::string kBanner = "\n\n****** RESTART ******\n";

// The real file system, except that every change to a path that ends in `stuck` throws.
class FaultyFileSystem final : public CFileSystemWindows {
public:
    using CFileSystemWindows::CFileSystemWindows;

    std::unique_ptr<IFile> openFile(const std::string& path, E_FileMode mode) override {
        // Unlike the switch for remove and rename, this one hits every path.
        failIf(unopenable);
        return CFileSystemWindows::openFile(path, mode);
    }
    void remove(const std::string& path) override {
        failIf(path.ends_with(stuck));
        CFileSystemWindows::remove(path);
    }
    bool rename(const std::string& source, const std::string& destination) override {
        failIf(source.ends_with(stuck) || destination.ends_with(stuck));
        return CFileSystemWindows::rename(source, destination);
    }

    std::string stuck = "nothing";
    bool unopenable = false;
    int failures = 0;

private:
    void failIf(bool condition) {
        if (condition) {
            // Counted before the throw, so that a test can tell how often a sink has tried even
            // though the sink catches the exception.
            ++failures;
            throw fs::filesystem_error("refused", std::make_error_code(std::errc::permission_denied));
        }
    }
};

class LogFiles : public testing::Test {
protected:
    // The fixture keeps its own share of disk and can change the faults while a sink is using it.
    LogFiles() { rtSys.setFileSystem(std::make_unique<CFileSystem>(disk)); }

    void given(const Files& files) {
        for (const auto& [name, content] : files) {
            writeFile(scratch / ("log/" + name), content);
        }
    }

    // Windows lets nobody read a file that is locked, so the sink is made inactive first.
    Files filesOf(IElmLogger& sink) {
        sink.setActive(false);
        Files files;
        for (const auto& entry : fs::directory_iterator(scratch / "log")) {
            files[entry.path().filename().string()] = readFile(entry.path());
        }
        return files;
    }

    static CElmFileLogger makeSink(std::uint32_t maxSize, bool startNewFile = false) {
        return {"log", "Log.txt", maxSize, kElmAllLevels, startNewFile};
    }

    ScratchFolder scratch;
    std::shared_ptr<FaultyFileSystem> disk = std::make_shared<FaultyFileSystem>(scratch.root(), false);
    CRtSys rtSys;
};

TEST_F(LogFiles, FillToTheLastByteAndThenMoveUpByOne) {
    // The start adds the banner, and 1 + 24 + 5 = 30 bytes just fit; the x then moves the files
    // up. Log_4 is the last number: its old content is dropped and Log_3 takes its place. Log_7 is
    // outside the range and stays.
    given({{"Log.txt", "0"}, {"Log_1.txt", "1"}, {"Log_3.txt", "3"}, {"Log_4.txt", "4"}, {"Log_7.txt", "7"}});
    auto sink = makeSink(30);
    EXPECT_EQ(sink.write("fills", ELM_LOG), 5U);
    EXPECT_EQ(sink.write("x", ELM_LOG), 1U);
    EXPECT_EQ(filesOf(sink), (Files{{"Log.txt", "x"},
                                    {"Log_1.txt", "0" + kBanner + "fills"},
                                    {"Log_2.txt", "1"},
                                    {"Log_4.txt", "3"},
                                    {"Log_7.txt", "7"}}));
}

TEST_F(LogFiles, StartRotatesWhenAskedOrWhenTheBannerWouldNotFit) {
    // 7 bytes and the banner make 31, one more than the limit of 30, so the first sink moves this
    // file before it writes. The second has plenty of room and moves the files because it is asked
    // to. A name without extension gets itself as one: Log_1.Log.
    given({{"Log", "1234567"}});
    { const CElmFileLogger full("\\log\\", "Log", 30, kElmAllLevels, false); }
    CElmFileLogger fresh("log", "Log", 1000, kElmAllLevels, true);
    EXPECT_EQ(filesOf(fresh), (Files{{"Log", kBanner}, {"Log_1.Log", kBanner}, {"Log_2.Log", "1234567"}}));
}

TEST_F(LogFiles, SecondWriterMovesToNamesOfItsOwn) {
    auto first = makeSink(30);
    first.setActive(true);
    auto second = makeSink(30);
    // The first sink holds Log.txt, so the second goes on as 1-Log.txt. There 24 + 9 = 33 bytes
    // exceed 30, and it moves its own file without touching that of the first.
    second.write("overflows", ELM_LOG);
    // filesOf makes just the given sink inactive, so this one has to let go of its file before the
    // folder is read.
    first.setActive(false);
    EXPECT_EQ(filesOf(second), (Files{{"Log.txt", kBanner}, {"1-Log.txt", "overflows"}, {"1-Log_1.txt", kBanner}}));
}

TEST_F(LogFiles, CurrentFileThatCannotBeRenamedGrowsAndCostsNoOlderOne) {
    given({{"Log_1.txt", "1"}, {"Log_4.txt", "4"}});
    disk->stuck = "\\Log.txt";
    // The banner alone reaches the limit of 24, so the first letter already calls for a move.
    auto sink = makeSink(24);
    for (const char* text : {"a", "b", "c"}) {
        sink.write(text, ELM_LOG);
    }
    // Three writes cause a single attempt: after a failure the sink lets the file grow beyond its
    // limit and does not try again with each record.
    EXPECT_EQ(disk->failures, 1);
    EXPECT_EQ(filesOf(sink), (Files{{"Log.txt", kBanner + "abc"}, {"Log_1.txt", "1"}, {"Log_4.txt", "4"}}));

    disk->stuck = "nothing";
    // Being made active again lets the sink retry. This time the move succeeds, and Log_4 is
    // dropped as the oldest.
    sink.setActive(true);
    sink.write("d", ELM_LOG);
    EXPECT_EQ(filesOf(sink), (Files{{"Log.txt", "d"}, {"Log_1.txt", kBanner + "abc"}, {"Log_2.txt", "1"}}));
}

TEST_F(LogFiles, CurrentFileIsKeptWhenItsNewNameIsTaken) {
    given({{"Log_1.txt", "1"}});
    // Log_1 can neither move away nor be replaced, so the current file has to grow to 25 bytes and
    // not overwrite it.
    disk->stuck = "\\Log_1.txt";
    auto sink = makeSink(24);
    sink.write("a", ELM_LOG);
    EXPECT_EQ(filesOf(sink), (Files{{"Log.txt", kBanner + "a"}, {"Log_1.txt", "1"}}));
}

TEST_F(LogFiles, SinkWithoutFileComplainsAndOneWithoutFolderIsInvalid) {
    disk->unopenable = true;
    testing::internal::CaptureStdout();
    auto sink = makeSink(1000);
    const std::size_t written = sink.write("abc", ELM_LOG);
    EXPECT_THAT(testing::internal::GetCapturedStdout(),
                testing::HasSubstr("CElmFileLogger: Unable to write entire data (0/3 bytes). DISK FULL?"));
    EXPECT_EQ(written, 0U);
    EXPECT_TRUE(sink.isValid());

    // A file in the place of the folder makes the sink invalid, whereas a log file that cannot be
    // opened does not.
    writeFile(scratch / "taken", "");
    EXPECT_FALSE(CElmFileLogger("taken", "Log.txt", 1000, kElmAllLevels, false).isValid());
}

TEST_F(LogFiles, AreReadAndDeletedThroughTheLogger) {
    // A NUL ends the text that is read back, so "hidden" does not show. Log_5 lies beyond the
    // highest number and is neither listed nor deleted.
    given({{"Log_2.txt", std::string("two\0hidden", 10)}, {"Log_3.txt", "three"}, {"Log_5.txt", "foreign"}});
    CElm elm(10);
    auto owned = std::make_unique<CElmFileLogger>("log", "Log.txt", 1000, kElmAllLevels, false);
    // The logger owns the sink after the move below; this reference stays good as long as the
    // logger keeps it.
    CElmFileLogger& sink = *owned;
    ASSERT_TRUE(elm.addLogger(std::move(owned)));

    elm.disableLoggers(E_ElmLoggerType::File);
    EXPECT_EQ(sink.write("lost", ELM_LOG), 0U);
    EXPECT_EQ(elm.getLogFiles(E_ElmLoggerType::File), "\n\n------------- \\log\\Log.txt -------------\n" + kBanner +
                                                          "\n\n------------- \\log\\Log_2.txt -------------\ntwo"
                                                          "\n\n------------- \\log\\Log_3.txt -------------\nthree");
    EXPECT_EQ(elm.getLogFiles(E_ElmLoggerType::Console), "");
    // With no sink of this type there is nothing that could fail, so the result is true.
    EXPECT_TRUE(elm.deleteLogFiles(E_ElmLoggerType::Console));

    disk->stuck = "Log_2.txt";
    // One file that cannot be deleted makes the result false but does not stop the others from
    // being deleted.
    EXPECT_FALSE(elm.deleteLogFiles(E_ElmLoggerType::File));
    EXPECT_FALSE(fs::exists(scratch / "log/Log_3.txt"));
    disk->stuck = "nothing";
    EXPECT_TRUE(elm.deleteLogFiles(E_ElmLoggerType::File));

    elm.enableLoggers(E_ElmLoggerType::File);
    sink.write("again", ELM_LOG);
    EXPECT_EQ(filesOf(sink), (Files{{"Log.txt", "again"}, {"Log_5.txt", "foreign"}}));
}

TEST_F(LogFiles, MemorySinkDumpsItsNewestWholeEntries) {
    // Three entries of 7 bytes need 21, but there is room for 16. The oldest is given up as a
    // whole, so the dump does not begin in the middle of an entry.
    CElmMemoryLogger sink("log", "Log.txt", 16, kElmAllLevels, false);
    for (const char* entry : {"ELM_a..", "ELM_b..", "ELM_c.."}) {
        EXPECT_EQ(sink.write(entry, ELM_LOG), 7U);
    }
    sink.command(E_ElmCommand::DumpToFile);
    EXPECT_EQ(filesOf(sink), (Files{{"Log.txt", "ELM_b..ELM_c.."}}));
}

TEST_F(LogFiles, MemorySinkThatDumpsWhenFullLosesNothing) {
    // With true, the third entry first causes a dump of the two that are held. The command then
    // writes the last one to a new Log.txt and moves the earlier dump to Log_1.
    CElmMemoryLogger sink("log", "Log.txt", 16, kElmAllLevels, true);
    for (const char* entry : {"ELM_a..", "ELM_b..", "ELM_c.."}) {
        sink.write(entry, ELM_LOG);
    }
    sink.command(E_ElmCommand::DumpToFile);
    EXPECT_EQ(filesOf(sink), (Files{{"Log.txt", "ELM_c.."}, {"Log_1.txt", "ELM_a..ELM_b.."}}));
}

TEST_F(LogFiles, RuntimeSystemWritesTheLastRecordsBeforeItDeletesTheFileSystem) {
    {
        CRtSys own;
        own.setFileSystem(std::make_unique<CFileSystem>(disk));
        own.setElm(std::make_unique<CElm>(10));
        own.getElm()->addLogger(std::make_unique<CElmFileLogger>("log", "Log.txt", 30, kElmAllLevels, false));
        // The logger is not started, so this record waits in the queue until own is destroyed. It
        // reaches the file only if the logger is shut down while the file system still exists.
        ELM(ELM_LOG, "last words");
    }
    EXPECT_THAT(readFile(scratch / "log/Log.txt"), testing::EndsWith("last words"));
}

}  // namespace
