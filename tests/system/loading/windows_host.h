/*
 * Reaches the library as a Windows host does, through its module name and decorated export names,
 * and tells whether it is loaded and how many threads this process has.
 */
#pragma once

#include <qor/communication.h>
#include <windows.h>

#include <tlhelp32.h>

inline constexpr char kLibrary[] = "QORCommunication.dll";

// The export `name` of the loaded library, found as a host finds it.
#define EXPORTED(name, bytes)          \
    reinterpret_cast<decltype(&name)>( \
        reinterpret_cast<void (*)()>(GetProcAddress(GetModuleHandleA(kLibrary), "_" #name "@" #bytes)))

inline bool isLoaded() {
    return GetModuleHandleA(kLibrary) != nullptr;
}

inline int threadCount() {
    // The snapshot holds the threads of all processes whatever id is passed, so the owner is
    // compared below.
    const HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0);
    THREADENTRY32 thread{};
    // Thread32First() fails unless the size is set.
    thread.dwSize = sizeof thread;
    int count = 0;
    for (BOOL more = Thread32First(snapshot, &thread); more; more = Thread32Next(snapshot, &thread)) {
        count += thread.th32OwnerProcessID == GetCurrentProcessId() ? 1 : 0;
    }
    CloseHandle(snapshot);
    return count;
}
