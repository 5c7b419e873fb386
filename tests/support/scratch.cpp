/*
 * Provides folders that last as long as their object, small file helpers, and the redirection of
 * application data. ScratchAppData writes its folder into an environment variable, and
 * applicationFolder() reads the same variable back.
 */
#include "support/scratch.h"

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <random>
#include <stdexcept>

namespace fs = std::filesystem;

namespace {

#ifdef _WIN32
// scripts/sandbox points the roaming application-data folder of its Wine prefix at this variable.
constexpr char kAppDataVariable[] = "QOR_WINE_APPDATA";
#else
constexpr char kAppDataVariable[] = "XDG_DATA_HOME";
#endif

}  // namespace

ScratchFolder::ScratchFolder() {
    std::random_device random;
    do {
        // create_directory returns false for a folder that is already there, so a name in use
        // leads to another draw. Other failures throw.
        m_path = fs::temp_directory_path() / ("qor-test-" + std::to_string(random()));
    } while (!fs::create_directory(m_path));
}

ScratchFolder::~ScratchFolder() {
    // A destructor must not throw, so what cannot be removed is left behind.
    std::error_code ignored;
    fs::remove_all(m_path, ignored);
}

fs::path ScratchFolder::operator/(std::string_view name) const {
    // Through u8string, because Windows would read plain chars in its own code page.
    return m_path / std::u8string(name.begin(), name.end());
}

std::string ScratchFolder::root() const {
    const std::u8string text = m_path.u8string();
    return std::string(text.begin(), text.end()) + '\\';
}

ScratchAppData::ScratchAppData() {
    setEnvironment(kAppDataVariable, path().string());
}

fs::path applicationFolder() {
    // Needs the variable to be set, since getenv returns null otherwise.
    return fs::path(std::getenv(kAppDataVariable)) / "QorCommunication";
}

void setEnvironment(const char* name, const std::string& value) {
#ifdef _WIN32
    _putenv_s(name, value.c_str());
#else
    setenv(name, value.c_str(), 1);
#endif
}

std::string readFile(const fs::path& path) {
    std::ifstream file(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(file), {}};
}

void writeFile(const fs::path& path, std::string_view content) {
    fs::create_directories(path.parent_path());
    std::ofstream file(path, std::ios::binary);
    // Flushed here because the stream's destructor would swallow a late write error.
    if (!file.write(content.data(), static_cast<std::streamsize>(content.size())).flush()) {
        throw std::runtime_error("cannot write " + path.string());
    }
}
