#pragma once

#include <string>

// Folders of the system, in UTF-8 and with its own separators; empty when it does not tell. Any thread.
namespace platform {

// Where programs keep the current user's data. It exists when this returns.
std::string appDataFolder();
std::string currentFolder();
// Where 64-bit Windows keeps its 32-bit libraries.
std::string systemWow64Folder();

}  // namespace platform
