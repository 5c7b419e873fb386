#include <windows.h>

#include "platform/module.h"

// The C runtime's entry point. It builds the static objects before it calls DllMain, and destroys them after.
extern "C" BOOL WINAPI DllMainCRTStartup(HANDLE module, DWORD reason, void* reserved);

// The linker is told to use this one in place of the C runtime's.
//
// At the end of the process the system has stopped every other thread wherever it was, perhaps holding a lock of
// the thread library or of the heap that a static destructor would then wait for without end. So nothing is
// destroyed then, and the system takes everything back with the process.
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
