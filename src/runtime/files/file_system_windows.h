#pragma once

#include "runtime/files/i_file_system.h"

// The operating system's files below one root folder.
class CFileSystemWindows : public IFileSystem {
public:
    // `root` ends in a backslash. Creates it when it is missing, and throws when that fails.
    // With `encrypt`, files are stored enciphered, under names that end in "_crp".
    CFileSystemWindows(std::string root, bool encrypt);

    void init() override {}
    E_Error deinit() override { return E_Error::NotImplemented; }
    std::string toStoragePath(const std::string& path, bool isFile) const override;

    std::unique_ptr<IFile> openFile(const std::string& path, E_FileMode mode) override;
    void remove(const std::string& path) override;
    void renameInFolder(const std::string& path, const std::string& newName) override;
    bool copyFile(const std::string& source, const std::string& destination) override;
    bool rename(const std::string& source, const std::string& destination) override;
    bool copyRecursive(const std::string& source, const std::string& destination) override;
    bool isFile(const std::string& path) const override;
    std::optional<CDateTime> getFileTime(const std::string& path) const override;

    bool isDirectory(const std::string& path) const override;
    bool createDirectory(const std::string& path) override;
    void removeAll(const std::string& path) override;
    void listFiles(CList<std::string>& names, const std::string& path) const override;
    void listEntries(CList<std::string>& names, const std::string& path) const override;

    std::string getName() const override { return {}; }
    std::uint32_t getOpenFileCount() const override;

private:
    std::string m_root;
    bool m_encrypt;
};
