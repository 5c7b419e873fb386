#pragma once

#include <filesystem>
#include <string>
#include <string_view>

// A new, empty folder that is removed with its content.
class ScratchFolder {
public:
    ScratchFolder();
    ~ScratchFolder();
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;

    const std::filesystem::path& path() const { return m_path; }
    // The path of `name` (UTF-8) inside the folder.
    std::filesystem::path operator/(std::string_view name) const;
    // The folder as the library names one: in UTF-8, with a closing backslash.
    std::string root() const;

private:
    std::filesystem::path m_path;
};

// Sends the user's application data to a scratch folder, for this process and its children.
// Every test program has one for its whole run.
class ScratchAppData : public ScratchFolder {
public:
    ScratchAppData();
};

// Where the library keeps its files while a ScratchAppData is in force. It need not exist yet.
std::filesystem::path applicationFolder();

void setEnvironment(const char* name, const std::string& value);

// Empty when the file cannot be read.
std::string readFile(const std::filesystem::path& path);
// Creates the file's folder too.
void writeFile(const std::filesystem::path& path, std::string_view content);
