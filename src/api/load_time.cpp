// What happens when a host loads and unloads the library. Nothing starts before init.

#include <clocale>
#include <exception>

#include "api/crash_dump.h"
#include "connections/qor_rt_sys.h"
#include "connections/usb/usb_bulk.h"
#include "platform/crash.h"
#include "platform/module.h"
#include "runtime/object/process_wide.h"

void platform::onModuleLoaded(void* module) noexcept try {
    // Not every C runtime knows this locale, so nothing in the library relies on it.
    std::setlocale(LC_CTYPE, ".utf8");
    USBBULK_SetModuleHandle(module);
    if (!writesCrashDumps()) {
        return;
    }
    if (std::string folder = getApplicationFolder(); !folder.empty()) {
        setCrashDumpLocation(std::move(folder), kProgramName);
        installCrashFilter(crashDumpFilter);
    }
} catch (const std::exception&) {
    // The library works without crash dumps.
}

// No thread is inside the library by now: init holds the module until deInit, which pins it if one stays.
void platform::onModuleUnloading() noexcept {
    removeCrashFilter();
    CProcessWideBase::destroyAll();
}
