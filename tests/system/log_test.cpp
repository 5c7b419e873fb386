/*
 * Checks where the log goes, how the host reads it back and how it deletes it. The fixture sets
 * the folder and file names again and empties the application folder, so that a case which changes
 * the names doesn't affect the next. Cases leave a recognizable line through note() and look for
 * it in the text from getLogFiles() or in the file itself.
 */
#include <fstream>

#include "support/scratch.h"
#include "system/host.h"

namespace fs = std::filesystem;

namespace host {
namespace {

using testing::AllOf;
using testing::HasSubstr;
using testing::Not;

// Taken before any case has started the library.
const bool g_hadNoFolderAtFirst = [] {
    char folder[] = "?";
    return getLogFolderName(folder, sizeof folder) == nullptr && folder[0] == '?';
}();

class Log : public SystemTest {
protected:
    Log() {
        disableUsbConnections();
        configureLogFiles("log", "Log.txt");
        fs::remove_all(applicationFolder());
    }

    // Leaves a line with `text` in the log.
    static void note(const char* text) { initConnection(text); }

    static std::string logFiles() {
        // The filling shows where the library stopped writing: the character after the reported
        // length has to be untouched, so no terminator is added. at() throws if the length reaches
        // the end of the buffer.
        std::string content(1 << 20, '?');
        std::uint32_t length = 0;
        EXPECT_EQ(getLogFiles(content.data(), content.size(), &length), QOR_OK);
        EXPECT_EQ(content.at(length), '?');
        return content.substr(0, length);
    }
};

TEST_F(Log, GoesWhereTheHostSaysAndTheHostCanOpenItThere) {
    EXPECT_TRUE(g_hadNoFolderAtFirst);
    // 56 + 4 = 60 characters are accepted as a file name and 61 are not. The refused call doesn't
    // change the folder either, as the path checked below shows.
    const std::string longest = std::string(56, 'n') + ".txt";
    EXPECT_EQ(configureLogFiles("Pr\u00fcfung", longest.c_str()), QOR_OK);
    EXPECT_EQ(configureLogFiles("ignored", ('n' + longest).c_str()), QOR_ERROR_INVALID_PARAMETER);
    // An empty or null name keeps the one that was set before.
    EXPECT_EQ(configureLogFiles("", nullptr), QOR_OK);
    EXPECT_EQ(configureLogFiles(nullptr, ""), QOR_OK);
    ASSERT_EQ(init(nullptr, nullptr), QOR_OK);
    EXPECT_EQ(configureLogFiles("too late", nullptr), QOR_ERROR_NOT_INITIALIZED);
    ASSERT_EQ(deInit(), QOR_OK);

    char folder[1000];
    ASSERT_EQ(getLogFolderName(folder, sizeof folder), folder);
    // The folder name ends with a separator, so the file name can follow directly. The bytes are
    // UTF-8, which the path has to be told through std::u8string.
    const std::string path = folder + longest;
    const fs::path file(std::u8string(path.begin(), path.end()));
    EXPECT_TRUE(fs::equivalent(file.parent_path(), applicationFolder() / u8"Pr\u00fcfung"));
    EXPECT_THAT(readFile(file), HasSubstr("API called: configureLogFiles"));

    // Size 0 writes nothing. Size 3 leaves room for two characters and the terminator, and the
    // fourth byte stays '?'.
    char cut[] = "????";
    EXPECT_EQ(getLogFolderName(cut, 0), cut);
    EXPECT_STREQ(cut, "????");
    getLogFolderName(cut, 3);
    EXPECT_EQ(std::string(cut, 4), path.substr(0, 2) + '\0' + '?');
}

TEST_F(Log, IsReadBackUpToItsLastLineAndGoesOnAfterwards) {
    writeFile(applicationFolder() / "log" / "Log_1.txt", "an older file");
    ASSERT_EQ(init(nullptr, nullptr), QOR_OK);
    note("just before");
    const std::string first = logFiles();
    EXPECT_THAT(first, AllOf(HasSubstr("Connecting to just before"), HasSubstr("an older file")));

    char small[] = "????";
    std::uint32_t needed = 0;
    EXPECT_EQ(getLogFiles(small, sizeof small, &needed), QOR_ERROR_BUFFER_TOO_SMALL);
    EXPECT_STREQ(small, "????");
    // The log has only grown since the first reading, so at least that much room is needed.
    EXPECT_GE(needed, first.size());

    note("afterwards");
    // Two readers at once both have to get the latest line.
    auto other = inBackground(logFiles);
    EXPECT_THAT(logFiles(), HasSubstr("Connecting to afterwards"));
    EXPECT_THAT(other.get(), HasSubstr("Connecting to afterwards"));
}

TEST_F(Log, IsDeletedAndTheHostLearnsOfAFileThatStayed) {
    const fs::path older = applicationFolder() / "log" / "Log_2.txt";
    writeFile(older, "an older file");
    ASSERT_EQ(init(nullptr, nullptr), QOR_OK);
    note("before");
    // This takes the lines of the current log as well as the older file.
    EXPECT_EQ(deleteLogFiles(), QOR_OK);
    EXPECT_FALSE(fs::exists(older));
    EXPECT_THAT(logText(), Not(HasSubstr("Connecting to before")));

    // Windows makes no link here, and keeps a file that is open. Elsewhere it stays because it is no plain file.
    std::error_code noLink;
    fs::create_symlink("/dev/null", older, noLink);
    const std::ofstream viewer(older);
    EXPECT_EQ(deleteLogFiles(), QOR_ERROR_INTERNAL);
    // After a deletion that failed in part, logging still has to go on.
    note("afterwards");
    ASSERT_EQ(deInit(), QOR_OK);
    EXPECT_THAT(logText(), HasSubstr("Connecting to afterwards"));
}

}  // namespace
}  // namespace host
