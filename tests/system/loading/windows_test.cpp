/*
 * Loads and unloads the library in this process and checks what that leaves behind: threads, files
 * and the exception filter. Module and filter belong to the whole process, so each case has to
 * give back what it took before the next one begins. The crash cases start a separate program,
 * since a crash would end the tests too, and then read the minidump from the application folder.
 */
#include <gmock/gmock.h>
#include <qor/communication.h>
#include <windows.h>

#include <dbghelp.h>
#include <process.h>

#include <cstring>
#include <regex>
#include <thread>

#include "support/scratch.h"
#include "system/loading/windows_host.h"

namespace fs = std::filesystem;

namespace {

fs::path besideThisProgram(const char* name) {
    char self[MAX_PATH];
    GetModuleFileNameA(nullptr, self, MAX_PATH);
    return fs::path(self).replace_filename(name);
}

// Only the addresses of the two filters are compared. Their different results also keep a linker
// that merges identical functions from giving both the same address.
LONG WINAPI earlierFilter(EXCEPTION_POINTERS*) {
    return EXCEPTION_CONTINUE_SEARCH;
}

LONG WINAPI laterFilter(EXCEPTION_POINTERS*) {
    return EXCEPTION_EXECUTE_HANDLER;
}

// Copies the bytes, so the offset needs no alignment. What lies past the end reads as zero: if 10
// bytes are left for a record of 16, the last 6 are zero. An offset beyond the end makes substr()
// throw.
template <class Record>
Record recordAt(const std::string& dump, std::size_t offset) {
    Record record{};
    std::memcpy(&record, dump.substr(offset, sizeof record).append(sizeof record, '\0').data(), sizeof record);
    return record;
}

// The code of the exception that a minidump records, or 0.
DWORD exceptionIn(const std::string& dump) {
    const auto header = recordAt<MINIDUMP_HEADER>(dump, 0);
    // Without the signature the loop doesn't run, so an empty file or one of another kind gives 0.
    for (std::size_t i = 0; dump.starts_with("MDMP") && i < header.NumberOfStreams; ++i) {
        const auto entry =
            recordAt<MINIDUMP_DIRECTORY>(dump, header.StreamDirectoryRva + i * sizeof(MINIDUMP_DIRECTORY));
        if (entry.StreamType == ExceptionStream) {
            return recordAt<MINIDUMP_EXCEPTION_STREAM>(dump, entry.Location.Rva).ExceptionRecord.ExceptionCode;
        }
    }
    return 0;
}

class Loading : public testing::Test {
protected:
    Loading() { fs::remove_all(applicationFolder()); }
};

TEST_F(Loading, AloneStartsNoThreadAndWritesNoFile) {
    const int threads = threadCount();
    const HMODULE library = LoadLibraryA(kLibrary);
    ASSERT_NE(library, nullptr);
    EXPECT_EQ(threadCount(), threads);
    FreeLibrary(library);
    EXPECT_FALSE(isLoaded());
    EXPECT_TRUE(fs::is_empty(applicationFolder().parent_path()));
}

TEST_F(Loading, GivesTheExceptionFilterBackUnlessAnotherHasTakenOver) {
    // Each call returns the filter it replaces, so it reads and sets at once. The original one is
    // kept to be put back at the end.
    const auto runtimeFilter = SetUnhandledExceptionFilter(earlierFilter);
    FreeLibrary(LoadLibraryA(kLibrary));
    EXPECT_EQ(SetUnhandledExceptionFilter(earlierFilter), earlierFilter);

    const HMODULE library = LoadLibraryA(kLibrary);
    // The loaded library has its own filter in place, and this call replaces it. Unloading must
    // then leave the newer filter alone, because restoring the earlier one would undo what another
    // part of the process has set.
    EXPECT_NE(SetUnhandledExceptionFilter(laterFilter), earlierFilter);
    FreeLibrary(library);
    EXPECT_EQ(SetUnhandledExceptionFilter(runtimeFilter), laterFilter);
}

TEST_F(Loading, EndsCleanlyAfterDeInitWithTheEventCallbackNeverStopped) {
    // Further rounds show that the library can be loaded and started afresh after it has gone.
    for (int round = 0; round < 3; ++round) {
        const HMODULE library = LoadLibraryA(kLibrary);
        ASSERT_EQ(EXPORTED(initEx, 16)(nullptr, nullptr, {{127, 0, 0, 1}}, 1), QOR_OK);
        ASSERT_EQ(EXPORTED(startWaitForEventAsync, 4)([](std::uint32_t, const char*, std::uint32_t) {}), QOR_OK);
        // This thread has been inside the library and ends after it has gone.
        std::thread([library] {
            EXPECT_EQ(EXPORTED(deInit, 0)(), QOR_OK);
            FreeLibrary(library);
        }).join();
        ASSERT_FALSE(isLoaded());
    }
}

TEST_F(Loading, KeepsARunningLibraryThatTheHostLetsGoOf) {
    HMODULE library = LoadLibraryA(kLibrary);
    EXPORTED(disableUsbConnections, 0)();
    ASSERT_EQ(EXPORTED(init, 8)(nullptr, nullptr), QOR_OK);
    // The host gives up its only reference, but the library still runs and so has to stay loaded
    // by itself.
    FreeLibrary(library);
    ASSERT_TRUE(isLoaded());

    // The new reference keeps the code in place while deInit() runs. Once that is released too,
    // nothing holds the module.
    library = LoadLibraryA(kLibrary);
    EXPECT_EQ(EXPORTED(deInit, 0)(), QOR_OK);
    FreeLibrary(library);
    EXPECT_FALSE(isLoaded());
}

struct Crash {
    const char* argument;
    const char* zone;  // that of the library, which sets it when it starts
};

// A dump takes many seconds under Wine, so each is a case of its own.
using CrashingHost = testing::TestWithParam<Crash>;

TEST_P(CrashingHost, LeavesAMinidumpNamedForItsTimeAndProcess) {
    const std::string program = besideThisProgram("crashing_host.exe").string();
    // A null argument ends the list early. The child then gets no argument and crashes without
    // having called init().
    const std::intptr_t child = _spawnl(_P_NOWAIT, program.c_str(), "crashing_host", GetParam().argument, nullptr);
    ASSERT_NE(child, -1);
    // For zone 02-00 and process 1234 the name has to end in "+02-00_1234.dmp". The id is read
    // before the wait, while the handle is sure to be open.
    const std::regex name(R"(QorCommunication_20\d\d-\d\d-\d\dT\d\d-\d\d-\d\d\+)" + std::string(GetParam().zone) + '_' +
                          std::to_string(GetProcessId(reinterpret_cast<HANDLE>(child))) + R"(\.dmp)");
    int status = 0;
    _cwait(&status, child, 0);
    // Where Wine runs on an emulated processor, it names the fault otherwise than Windows does.
    EXPECT_THAT(static_cast<DWORD>(status), testing::AnyOf(EXCEPTION_ACCESS_VIOLATION, EXCEPTION_ILLEGAL_INSTRUCTION));

    std::vector<DWORD> exceptions;
    for (const auto& entry : fs::directory_iterator(applicationFolder())) {
        if (std::regex_match(entry.path().filename().string(), name)) {
            exceptions.push_back(exceptionIn(readFile(entry.path())));
        }
    }
    // Exactly one file may match, and it has to record the same exception that ended the child.
    EXPECT_THAT(exceptions, testing::ElementsAre(static_cast<DWORD>(status)));
}

INSTANTIATE_TEST_SUITE_P(BeforeAndAfterInit, CrashingHost,
                         testing::Values(Crash{nullptr, "02-00"}, Crash{"started", "00-00"}));

}  // namespace
