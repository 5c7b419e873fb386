#include "platform/module.h"

#include <windows.h>

namespace platform {

void pinModule() {
    static const wchar_t kInsideModule = 0;
    HMODULE module = nullptr;
    GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_PIN, &kInsideModule, &module);
}

}  // namespace platform
