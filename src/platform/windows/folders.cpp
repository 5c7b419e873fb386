#include "platform/folders.h"

#include <windows.h>

#include <shlobj.h>

#include "platform/owned.h"
#include "platform/windows/wide.h"

namespace platform {

std::string appDataFolder() {
    wchar_t* path = nullptr;
    const HRESULT result = SHGetKnownFolderPath(FOLDERID_RoamingAppData, KF_FLAG_CREATE, nullptr, &path);
    const Owned<wchar_t, CoTaskMemFree> owner(path);
    return SUCCEEDED(result) ? narrow(path) : std::string();
}

std::string currentFolder() {
    wchar_t path[MAX_PATH];
    const DWORD length = GetCurrentDirectoryW(MAX_PATH, path);
    return length < MAX_PATH ? narrow({path, length}) : std::string();
}

std::string systemWow64Folder() {
    wchar_t path[MAX_PATH];
    const UINT length = GetSystemWow64DirectoryW(path, MAX_PATH);
    return length < MAX_PATH ? narrow({path, length}) : std::string();
}

}  // namespace platform
