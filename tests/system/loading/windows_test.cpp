#include <gmock/gmock.h>
#include <qor/communication.h>
#include <windows.h>

#include <dbghelp.h>
#include <process.h>
#include <tlhelp32.h>

#include <bit>
#include <cstring>
#include <future>
#include <regex>
#include <thread>

#include "simulator/network_instrument.h"
#include "support/eventually.h"
#include "support/scratch.h"

namespace fs = std::filesystem;

namespace {

constexpr char kLibrary[] = "QORCommunication.dll";

// The export `name` of the loaded library, found as a host finds it.
#define EXPORTED(name, bytes) EXPORTED_BY(GetModuleHandleA(kLibrary), name, bytes)
#define EXPORTED_BY(library, name, bytes) \
    reinterpret_cast<decltype(&name)>(reinterpret_cast<void (*)()>(GetProcAddress(library, "_" #name "@" #bytes)))

bool isLoaded() {
    return GetModuleHandleA(kLibrary) != nullptr;
}

fs::path besideThisProgram(const char* name) {
    char self[MAX_PATH];
    GetModuleFileNameA(nullptr, self, MAX_PATH);
    return fs::path(self).replace_filename(name);
}

int threadCount() {
    const HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0);
    THREADENTRY32 thread{};
    thread.dwSize = sizeof thread;
    int count = 0;
    for (BOOL more = Thread32First(snapshot, &thread); more; more = Thread32Next(snapshot, &thread)) {
        count += thread.th32OwnerProcessID == GetCurrentProcessId() ? 1 : 0;
    }
    CloseHandle(snapshot);
    return count;
}

LONG WINAPI earlierFilter(EXCEPTION_POINTERS*) {
    return EXCEPTION_CONTINUE_SEARCH;
}

LONG WINAPI laterFilter(EXCEPTION_POINTERS*) {
    return EXCEPTION_EXECUTE_HANDLER;
}

template <class Record>
Record recordAt(const std::string& dump, std::size_t offset) {
    Record record{};
    std::memcpy(&record, dump.substr(offset, sizeof record).append(sizeof record, '\0').data(), sizeof record);
    return record;
}

// The code of the exception that a minidump records, or 0.
DWORD exceptionIn(const std::string& dump) {
    const auto header = recordAt<MINIDUMP_HEADER>(dump, 0);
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
    const auto runtimeFilter = SetUnhandledExceptionFilter(earlierFilter);
    FreeLibrary(LoadLibraryA(kLibrary));
    EXPECT_EQ(SetUnhandledExceptionFilter(earlierFilter), earlierFilter);

    const HMODULE library = LoadLibraryA(kLibrary);
    EXPECT_NE(SetUnhandledExceptionFilter(laterFilter), earlierFilter);
    FreeLibrary(library);
    EXPECT_EQ(SetUnhandledExceptionFilter(runtimeFilter), laterFilter);
}

TEST_F(Loading, EndsCleanlyAfterDeInitWithTheEventCallbackNeverStopped) {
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

TEST_F(Loading, KeepsTheLibraryForACallbackThatOutlastsDeInit) {
    // It stays for good, so this is a copy under another name.
    const fs::path copy = besideThisProgram("pinned_copy.dll");
    writeFile(copy, readFile(besideThisProgram(kLibrary)));
    const HMODULE library = LoadLibraryW(copy.c_str());
    ASSERT_NE(library, nullptr);

    static std::promise<void> entered;
    static std::promise<void> unloaded;
    const sim::NetworkInstrument instrument;
    const int threads = threadCount();
    ASSERT_EQ(EXPORTED_BY(library, initEx, 16)(nullptr, nullptr, std::bit_cast<QOR_IpAddress>(instrument.address()), 1),
              QOR_OK);
    ASSERT_EQ(EXPORTED_BY(library, startWaitForEventAsync, 4)([](std::uint32_t, const char*, std::uint32_t) {
                  entered.set_value();
                  unloaded.get_future().wait();
              }),
              QOR_OK);
    entered.get_future().wait();
    EXPECT_EQ(EXPORTED_BY(library, deInit, 0)(), QOR_OK);
    FreeLibrary(library);
    EXPECT_EQ(GetModuleHandleW(copy.c_str()), library);
    unloaded.set_value();
    EXPECT_TRUE(eventually([&] { return threadCount() <= threads; }));
}

TEST_F(Loading, KeepsARunningLibraryThatTheHostLetsGoOf) {
    HMODULE library = LoadLibraryA(kLibrary);
    EXPORTED(disableUsbConnections, 0)();
    ASSERT_EQ(EXPORTED(init, 8)(nullptr, nullptr), QOR_OK);
    FreeLibrary(library);
    ASSERT_TRUE(isLoaded());

    library = LoadLibraryA(kLibrary);
    EXPECT_EQ(EXPORTED(deInit, 0)(), QOR_OK);
    FreeLibrary(library);
    EXPECT_FALSE(isLoaded());
}

TEST(CrashingHost, LeavesAMinidumpNamedForItsTimeAndProcess) {
    const std::string program = besideThisProgram("crashing_host.exe").string();

    // The zone is that of the library, which sets it when it starts.
    const std::pair<const char*, std::string> cases[] = {{nullptr, "02-00"}, {"started", "00-00"}};
    for (const auto& [argument, zone] : cases) {
        const std::intptr_t child = _spawnl(_P_NOWAIT, program.c_str(), "crashing_host", argument, nullptr);
        ASSERT_NE(child, -1);
        const std::regex name(R"(QorCommunication_20\d\d-\d\d-\d\dT\d\d-\d\d-\d\d\+)" + zone + '_' +
                              std::to_string(GetProcessId(reinterpret_cast<HANDLE>(child))) + R"(\.dmp)");
        int status = 0;
        _cwait(&status, child, 0);
        // Where Wine runs on an emulated processor, it names the fault otherwise than Windows does.
        EXPECT_THAT(static_cast<DWORD>(status),
                    testing::AnyOf(EXCEPTION_ACCESS_VIOLATION, EXCEPTION_ILLEGAL_INSTRUCTION));

        std::vector<DWORD> exceptions;
        for (const auto& entry : fs::directory_iterator(applicationFolder())) {
            if (std::regex_match(entry.path().filename().string(), name)) {
                exceptions.push_back(exceptionIn(readFile(entry.path())));
            }
        }
        EXPECT_THAT(exceptions, testing::ElementsAre(static_cast<DWORD>(status))) << zone;
    }
}

}  // namespace
