/*
 * Maps the library's backslash paths onto the file systems mounted for them. A path operation
 * passes its path to locate(), which has resolve() normalise it, find the mount that serves it and
 * let that mount's file system build the storage path; the operation is then forwarded there. The
 * mount table is the state they share, a sorted map whose order makes the longest match come first
 * and also fixes the order of the searches at the end. The constructor mounts the root, so paths
 * resolve from then on, while init() reaches just the file systems mounted by the time it runs.
 */
#include "runtime/files/file_system.h"

#include <filesystem>
#include <iterator>

#include "runtime/log/elm_log.h"

namespace {

using E_Target = CFileSystem::E_Target;

// Gives the one spelling under which mounts are stored and looked up. As a folder, "log" becomes
// "\log\"; an empty path becomes "\" for either target. The closing backslash keeps a folder
// mounted at "\log\" from also matching "\logs\a.txt".
std::string normalised(std::string_view path, E_Target target) {
    std::string result(path.starts_with('\\') ? "" : "\\");
    result += path;
    if (target == E_Target::Folder && !result.ends_with('\\')) {
        result += '\\';
    }
    return result;
}

}  // namespace

CFileSystem::CFileSystem(std::shared_ptr<IFileSystem> root) : IComponent(E_ComponentId::FileSystem) {
    mountFileSystem("\\", std::move(root));
}

CFileSystem::~CFileSystem() {
    int index = 0;
    for (const auto& [path, entry] : m_mounts) {
        if (entry.kind == kOwned && entry.fileSystem->deinit() != E_Error::Ok) {
            ELM(ELM_FATAL, "Can not de-initialize file system %d", index);
        }
        // Mounts of other kinds are counted too, so the number in the log is the index that
        // getMountedFileSystem() takes.
        ++index;
    }
}

E_Error CFileSystem::init() {
    // Mounts of every kind are visited, so a file system that serves several mount paths has
    // init() called once for each.
    for (const auto& [path, entry] : m_mounts) {
        entry.fileSystem->init();
    }
    setInitialised();
    return E_Error::Ok;
}

void CFileSystem::mount(std::string_view mountPath, std::string_view storagePath, std::uint32_t kind,
                        std::shared_ptr<IFileSystem> fileSystem, E_Target target) {
    // The storage path loses its leading backslash because a root that ends in one is put before
    // it later. The folder "\data\x" is kept as "data\x\", and the empty path of mountFileSystem()
    // as an empty string.
    m_mounts[normalised(mountPath, target)] = {normalised(storagePath, target).substr(1), kind, std::move(fileSystem)};
}

void CFileSystem::mountFileSystem(std::string_view mountPath, std::shared_ptr<IFileSystem> fileSystem) {
    mount(mountPath, "", kOwned, std::move(fileSystem), E_Target::Folder);
}

void CFileSystem::mountFolder(std::string_view mountPath, std::string_view path, E_Target target) {
    const std::string full = normalised(path, target);
    // Cutting at the last backslash leaves "\cfg" of the file "\cfg\a.txt", and "\data\x" of the
    // folder "\data\x\". createDirectory() throws when no mount serves the path, so the resolve()
    // below does find a file system.
    createDirectory(full.substr(0, full.rfind('\\')));
    // Not owned: the mount that serves the path de-initialises the file system, once.
    T_Resolved resolved = resolve(path, target, false);
    // The full path was resolved without the root, because resolving through the new mount adds
    // it. A path that held the root already would get it twice.
    mount(mountPath, resolved.fullPath, kAnyKind, std::move(resolved.fileSystem), target);
}

void CFileSystem::unmount(std::string_view mountPath) {
    // The caller does not say which target was mounted, so both spellings are erased.
    m_mounts.erase(normalised(mountPath, E_Target::File));
    m_mounts.erase(normalised(mountPath, E_Target::Folder));
}

CFileSystem::T_Resolved CFileSystem::resolve(std::string_view path, E_Target target, bool inStorage) const {
    const std::string wanted = normalised(path, target);
    // Backwards, because a mount path sorts after its own prefixes.
    for (auto at = m_mounts.rbegin(); at != m_mounts.rend(); ++at) {
        const auto& [mountPath, entry] = *at;
        // A folder asked for as a file, "\log", does not match the mount "\log\" and falls through
        // to a shorter one.
        if (wanted.starts_with(mountPath)) {
            // With "\log\" mounted on "data\logs\", the path "\log\Log.txt" gives
            // "data\logs\Log.txt".
            const std::string full = entry.storagePath + wanted.substr(mountPath.size());
            return {entry.fileSystem,
                    inStorage ? entry.fileSystem->toStoragePath(full, target == E_Target::File) : full};
        }
    }
    return {};
}

CFileSystem::T_Resolved CFileSystem::locate(std::string_view path, E_Target target) const {
    T_Resolved resolved = resolve(path, target, true);
    // Turning the null into an exception here lets the callers use the file system without a test.
    if (!resolved.fileSystem) {
        throw std::filesystem::filesystem_error("nothing is mounted for " + std::string(path),
                                                std::make_error_code(std::errc::no_such_device));
    }
    return resolved;
}

std::unique_ptr<IFile> CFileSystem::openFile(std::string_view path, E_FileMode mode) const {
    // The binding holds a share in the file system, which keeps it alive until the call returns.
    const auto [store, file] = locate(path, E_Target::File);
    return store->openFile(file, mode);
}

void CFileSystem::remove(std::string_view path) const {
    const auto [store, file] = locate(path, E_Target::File);
    store->remove(file);
}

void CFileSystem::renameInFolder(std::string_view path, const std::string& newName) const {
    const auto [store, file] = locate(path, E_Target::File);
    store->renameInFolder(file, newName);
}

bool CFileSystem::copyFile(std::string_view source, std::string_view destination) const {
    const auto [store, file] = locate(destination, E_Target::File);
    // The source is resolved through its own mount, so the two paths may lie in different file
    // systems. The destination's file system gets both as full storage paths.
    return store->copyFile(getFullPath(source), file);
}

bool CFileSystem::rename(std::string_view source, std::string_view destination) const {
    const auto [store, file] = locate(destination, E_Target::File);
    return store->rename(getFullPath(source), file);
}

bool CFileSystem::copyRecursive(std::string_view source, std::string_view destination) const {
    const auto [store, file] = locate(destination, E_Target::File);
    return store->copyRecursive(getFullPath(source), file);
}

bool CFileSystem::isFile(std::string_view path) const {
    const auto [store, file] = locate(path, E_Target::File);
    return store->isFile(file);
}

std::optional<CDateTime> CFileSystem::getFileTime(std::string_view path) const {
    const auto [store, file] = locate(path, E_Target::File);
    return store->getFileTime(file);
}

std::string CFileSystem::getFullPath(std::string_view path) const {
    return locate(path, E_Target::File).fullPath;
}

bool CFileSystem::isDirectory(std::string_view path) const {
    const auto [store, folder] = locate(path, E_Target::Folder);
    return store->isDirectory(folder);
}

bool CFileSystem::createDirectory(std::string_view path) const {
    const auto [store, folder] = locate(path, E_Target::Folder);
    return store->createDirectory(folder);
}

void CFileSystem::removeAll(std::string_view path) const {
    const auto [store, folder] = locate(path, E_Target::Folder);
    store->removeAll(folder);
}

void CFileSystem::listFiles(std::string_view path, CList<std::string>& names) const {
    const auto [store, folder] = locate(path, E_Target::Folder);
    store->listFiles(names, folder);
}

void CFileSystem::listEntries(std::string_view path, CList<std::string>& names) const {
    const auto [store, folder] = locate(path, E_Target::Folder);
    store->listEntries(names, folder);
}

IFileSystem* CFileSystem::findFileSystem(std::string_view name, std::uint32_t kind) const {
    for (const auto& [path, entry] : m_mounts) {
        if (entry.isOfKind(kind) && entry.fileSystem->getName() == name) {
            // The pointer is borrowed from the mount, and is good only while something still holds
            // a share in the file system.
            return entry.fileSystem.get();
        }
    }
    return nullptr;
}

IFileSystem* CFileSystem::getMountedFileSystem(std::size_t index, std::uint32_t kind) const {
    if (index >= m_mounts.size()) {
        return nullptr;
    }
    const T_Mount& entry = std::next(m_mounts.begin(), static_cast<std::ptrdiff_t>(index))->second;
    // The kind is tested only after the index has picked a mount, so null can mean a mount of
    // another kind as well as the end of the table.
    return entry.isOfKind(kind) ? entry.fileSystem.get() : nullptr;
}

std::uint32_t CFileSystem::getOpenFileCount() const {
    for (const auto& [path, entry] : m_mounts) {
        if (entry.kind == kOwned) {
            return entry.fileSystem->getOpenFileCount();
        }
    }
    return toInt(E_Error::DuringOperation);
}

std::uint32_t CFileSystem::firstAnswer(std::uint32_t (IFileSystem::*query)() const) const {
    for (const auto& [path, entry] : m_mounts) {
        // Zero stands for no answer, and the search goes on past it. Mounts of other kinds count
        // as zero without being asked.
        const std::uint32_t answer = entry.kind == kOwned ? (*entry.fileSystem.*query)() : 0;
        if (answer != 0) {
            return answer;
        }
    }
    return 0;
}
