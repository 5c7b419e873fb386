#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "runtime/files/component.h"
#include "runtime/files/i_file_system.h"

// The table of mounted file systems through which the library reaches every file. Paths begin with a backslash
// (\log\Log.txt), which is supplied when it is missing. The table is filled at the start; after that any thread
// may use the path operations.
class CFileSystem : public IComponent {
public:
    // The kind of a mount whose file system this component de-initialises at its end. Other kinds are the
    // caller's to choose.
    static constexpr std::uint32_t kOwned = 1;
    static constexpr std::uint32_t kAnyKind = 0;

    enum class E_Target { Folder, File };

    struct T_Resolved {
        std::shared_ptr<IFileSystem> fileSystem;  // null when no mount matches
        std::string fullPath;
    };

    // Mounts `root` at "\".
    explicit CFileSystem(std::shared_ptr<IFileSystem> root);
    ~CFileSystem() override;

    E_Error init() override;
    E_Error deinit() override { return E_Error::NotImplemented; }
    E_Error reset() override { return E_Error::Ok; }

    // From now on `storagePath` of `fileSystem` stands for `mountPath`, in place of what was mounted there.
    void mount(std::string_view mountPath, std::string_view storagePath, std::uint32_t kind,
               std::shared_ptr<IFileSystem> fileSystem, E_Target target);
    void mountFileSystem(std::string_view mountPath, std::shared_ptr<IFileSystem> fileSystem);
    // Makes `path` appear at `mountPath` too, and creates its folder.
    void mountFolder(std::string_view mountPath, std::string_view path, E_Target target);
    // The file system is not de-initialised.
    void unmount(std::string_view mountPath);

    // The longest mount path that begins `path` decides. With `inStorage` the full path includes the root of
    // the file system.
    T_Resolved resolve(std::string_view path, E_Target target, bool inStorage) const;

    // Each is the operation of IFileSystem on the resolved paths, and throws what that throws; of two paths,
    // the second chooses the file system. A path that no mount serves is a std::filesystem::filesystem_error.
    std::unique_ptr<IFile> openFile(std::string_view path, E_FileMode mode) const;
    void remove(std::string_view path) const;
    void renameInFolder(std::string_view path, const std::string& newName) const;
    bool copyFile(std::string_view source, std::string_view destination) const;
    bool rename(std::string_view source, std::string_view destination) const;
    bool copyRecursive(std::string_view source, std::string_view destination) const;
    bool isFile(std::string_view path) const;
    std::optional<CDateTime> getFileTime(std::string_view path) const;
    std::string getFullPath(std::string_view path) const;
    bool isDirectory(std::string_view path) const;
    bool createDirectory(std::string_view path) const;
    void removeAll(std::string_view path) const;
    void listFiles(std::string_view path, CList<std::string>& names) const;
    void listEntries(std::string_view path, CList<std::string>& names) const;

    // Both search in the order of the mount paths, and give null when there is no such mount of that kind.
    IFileSystem* findFileSystem(std::string_view name, std::uint32_t kind) const;
    IFileSystem* getMountedFileSystem(std::size_t index, std::uint32_t kind) const;

    // Of the first owned file system; the code E_Error::DuringOperation when there is none.
    std::uint32_t getOpenFileCount() const;
    // Of the first owned file system that tells, else 0.
    std::uint32_t getTotalSpace() const { return firstAnswer(&IFileSystem::getTotalSpace); }
    std::uint32_t getFreeSpace() const { return firstAnswer(&IFileSystem::getFreeSpace); }

private:
    struct T_Mount {
        std::string storagePath;
        std::uint32_t kind;
        std::shared_ptr<IFileSystem> fileSystem;

        bool isOfKind(std::uint32_t wanted) const { return wanted == kAnyKind || kind == wanted; }
    };

    T_Resolved locate(std::string_view path, E_Target target) const;
    std::uint32_t firstAnswer(std::uint32_t (IFileSystem::*query)() const) const;

    std::map<std::string, T_Mount> m_mounts;
};
