#include <windows.h>

#include "platform/module.h"

// The C runtime has built the static objects before, and calls this for every reason.
extern "C" BOOL WINAPI DllMain(HINSTANCE module, DWORD reason, void* processIsEnding) {
    if (reason == DLL_PROCESS_ATTACH) {
        platform::onModuleLoaded(module);
    } else if (reason == DLL_PROCESS_DETACH && processIsEnding == nullptr) {
        platform::onModuleUnloading();
    }
    return TRUE;
}
