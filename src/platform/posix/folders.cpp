#include "platform/folders.h"

#include <cstdlib>
#include <filesystem>

namespace platform {

namespace {

// A relative path in one of the base-directory variables counts as none.
std::filesystem::path absolutePathIn(const char* variable) {
    const char* value = std::getenv(variable);
    return value != nullptr && value[0] == '/' ? value : "";
}

}  // namespace

std::string appDataFolder() {
    std::filesystem::path folder = absolutePathIn("XDG_DATA_HOME");
    if (const std::filesystem::path home = absolutePathIn("HOME"); folder.empty() && !home.empty()) {
        folder = home / ".local/share";
    }
    std::error_code error;
    std::filesystem::create_directories(folder, error);
    return error ? std::string() : folder.native();
}

std::string currentFolder() {
    std::error_code error;
    return std::filesystem::current_path(error).native();
}

std::string systemWow64Folder() {
    return {};
}

}  // namespace platform
