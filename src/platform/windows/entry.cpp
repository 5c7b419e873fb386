#include <windows.h>

#include <chrono>

#include "platform/module.h"
#include "platform/windows/running_threads.h"

// What the system's loader calls. At the end of the process the system has stopped every other thread wherever it
// was, perhaps holding a lock of the thread library that a static destructor of the C++ runtime would then wait for
// without end. So nothing is destroyed then, and the system takes everything back with the process.

namespace {

constexpr std::chrono::milliseconds kPatienceAtProcessEnd{1000};

// Wine lets the stopped threads run on for a moment, in which they would meet the tear-down in the thread library's
// and the C runtime's own callbacks. The linker orders the callbacks by the names of their sections, and theirs
// begin at .CRT$XLB, so this one comes first.
void NTAPI onThreadLocalStorage(void* /*module*/, DWORD reason, void* processIsEnding) {
    if (reason == DLL_PROCESS_DETACH && processIsEnding != nullptr) {
        platform::awaitStoppedThreads(kPatienceAtProcessEnd);
    }
}

}  // namespace

extern "C" [[gnu::section(".CRT$XLAQ"), gnu::used]] const PIMAGE_TLS_CALLBACK qorThreadLocalStorageCallback =
    onThreadLocalStorage;

// The C runtime's entry point. It builds the static objects before it calls DllMain, and destroys them after.
extern "C" BOOL WINAPI DllMainCRTStartup(HANDLE module, DWORD reason, void* reserved);

// The linker is told to use this one in place of the C runtime's.
extern "C" BOOL WINAPI QorDllEntry(HANDLE module, DWORD reason, void* processIsEnding) {
    if (reason == DLL_PROCESS_DETACH && processIsEnding != nullptr) {
        return TRUE;
    }
    return DllMainCRTStartup(module, reason, processIsEnding);
}

// The C runtime calls this for every reason but the end of the process, with the static objects built.
extern "C" BOOL WINAPI DllMain(HINSTANCE module, DWORD reason, void* /*processIsEnding*/) {
    if (reason == DLL_PROCESS_ATTACH) {
        platform::onModuleLoaded(module);
    } else if (reason == DLL_PROCESS_DETACH) {
        platform::onModuleUnloading();
    }
    return TRUE;
}
