#include "stress/process.h"

#include <chrono>
#include <cstdlib>
#include <thread>

namespace {

void dwell() {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
}

}  // namespace

#ifdef _WIN32

#include <windows.h>

#include <tlhelp32.h>

#include <array>
#include <span>

namespace stress {
namespace {

std::int64_t heapBytes() {
    std::array<HANDLE, 64> heaps{};
    std::int64_t bytes = 0;
    for (const HANDLE heap : std::span(heaps).first(GetProcessHeaps(heaps.size(), heaps.data()))) {
        HeapLock(heap);
        for (PROCESS_HEAP_ENTRY entry{}; HeapWalk(heap, &entry);) {
            bytes += (entry.wFlags & PROCESS_HEAP_ENTRY_BUSY) != 0 ? entry.cbData : 0;
        }
        HeapUnlock(heap);
    }
    return bytes;
}

std::int64_t threadCount() {
    const HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0);
    THREADENTRY32 thread{};
    thread.dwSize = sizeof thread;
    std::int64_t count = 0;
    for (BOOL more = Thread32First(snapshot, &thread); more; more = Thread32Next(snapshot, &thread)) {
        count += thread.th32OwnerProcessID == GetCurrentProcessId() ? 1 : 0;
    }
    CloseHandle(snapshot);
    return count;
}

// Wine's GetProcessHandleCount knows none. Handles are multiples of four, and the lowest free one is given out.
std::int64_t handleCount() {
    constexpr int kLongestGap = 256;
    std::int64_t count = 0;
    for (std::uintptr_t handle = 4, gap = 0; gap < kLongestGap; handle += 4) {
        DWORD flags = 0;
        const bool exists = GetHandleInformation(reinterpret_cast<HANDLE>(handle), &flags);
        count += exists ? 1 : 0;
        gap = exists ? 0 : gap + 1;
    }
    return count;
}

}  // namespace

// A mutex gets a handle when threads first contend for it.
const Usage kVariation = {.heapBytes = 32 << 10, .handles = 24};
// Wine's WinHTTP never lets go of a client certificate, nor of the store and its registry key.
const Usage kKeptBySystem = {.heapBytes = 6 << 10, .handles = 1};
const bool kHandshakesMayFail = true;

Usage currentUsage() {
    return {heapBytes(), threadCount(), handleCount()};
}

void dwellAtExit() {
    std::atexit(dwell);
}

}  // namespace stress

#else

#include <malloc.h>

#include <cstdio>
#include <filesystem>
#include <iterator>

// A sanitizer brings an allocator of its own.
extern "C" [[gnu::weak]] std::size_t __sanitizer_get_current_allocated_bytes();

namespace stress {
namespace {

std::int64_t heapBytes() {
    if (__sanitizer_get_current_allocated_bytes != nullptr) {
        return static_cast<std::int64_t>(__sanitizer_get_current_allocated_bytes());
    }
    const struct mallinfo2 heap = mallinfo2();
    return static_cast<std::int64_t>(heap.uordblks + heap.hblkhd);
}

std::int64_t entriesOf(const char* folder) {
    return std::distance(std::filesystem::directory_iterator(folder), {});
}

}  // namespace

const Usage kVariation = {.heapBytes = 32 << 10};
const Usage kKeptBySystem = {};
const bool kHandshakesMayFail = false;

Usage currentUsage() {
    return {heapBytes(), entriesOf("/proc/self/task"), entriesOf("/proc/self/fd")};
}

// The last thing that an exit does is to flush the streams.
void dwellAtExit() {
    cookie_io_functions_t slowStream{};
    slowStream.write = [](void*, const char*, std::size_t size) {
        dwell();
        return static_cast<ssize_t>(size);
    };
    std::fputc('.', fopencookie(nullptr, "w", slowStream));
}

}  // namespace stress

#endif
