#include "platform/crash.h"

#include <windows.h>

#include <dbghelp.h>

#include "platform/owned.h"
#include "platform/windows/wide.h"

namespace platform {

namespace {

// Both change only under the loader's lock.
CrashFilter g_filter = nullptr;
LPTOP_LEVEL_EXCEPTION_FILTER g_previous = nullptr;

LONG WINAPI onUnhandledException(EXCEPTION_POINTERS* exception) {
    g_filter(exception);
    return EXCEPTION_EXECUTE_HANDLER;
}

}  // namespace

bool writesCrashDumps() {
    return true;
}

void installCrashFilter(CrashFilter filter) {
    g_filter = filter;
    g_previous = SetUnhandledExceptionFilter(onUnhandledException);
}

void removeCrashFilter() {
    // Windows tells the current filter only in exchange for another.
    if (const auto current = SetUnhandledExceptionFilter(g_previous); current != onUnhandledException) {
        SetUnhandledExceptionFilter(current);
    }
}

std::uint32_t currentProcessId() {
    return GetCurrentProcessId();
}

void writeMinidump(const std::string& folder, const std::string& file, void* exception) {
    const std::wstring path = widen(folder + file);
    if (path.size() >= MAX_PATH) {
        return;
    }
    CreateDirectoryW(widen(folder).c_str(), nullptr);
    const HANDLE dump = CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                    FILE_ATTRIBUTE_NORMAL, nullptr);
    if (dump == INVALID_HANDLE_VALUE) {
        return;
    }
    const Owned<void, CloseHandle> owner(dump);
    MINIDUMP_EXCEPTION_INFORMATION information{GetCurrentThreadId(), static_cast<EXCEPTION_POINTERS*>(exception),
                                               FALSE};
    MiniDumpWriteDump(GetCurrentProcess(), GetCurrentProcessId(), dump, MiniDumpNormal,
                      exception != nullptr ? &information : nullptr, nullptr, nullptr);
}

}  // namespace platform
