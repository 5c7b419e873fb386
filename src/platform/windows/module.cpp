#include "platform/module.h"

#include <windows.h>

namespace platform {

namespace {

HMODULE referToThisModule(DWORD flags) {
    static const wchar_t kInsideModule = 0;
    HMODULE module = nullptr;
    GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | flags, &kInsideModule, &module);
    return module;
}

}  // namespace

std::shared_ptr<void> holdModule() {
    return {referToThisModule(0), &FreeLibrary};
}

void pinModule() {
    referToThisModule(GET_MODULE_HANDLE_EX_FLAG_PIN);
}

}  // namespace platform
