#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "runtime/object/list.h"
#include "runtime/text/bytes.h"
#include "runtime/text/date_time.h"
#include "runtime/text/error.h"

enum class E_FileMode {
    Read = 0,
    Write = 1,      // creates or empties the file; locks it
    Append = 2,     // creates the file when it is missing; locks it
    ReadWrite = 3,  // of a file that exists
};

enum class E_SeekOrigin { Start = 0, Current = 1, End = 2 };

// One file, used by one thread at a time and closed when it is deleted.
// While it is not open, every operation gives 0 or false.
class IFile {
public:
    virtual ~IFile() = default;

    // Both return the number of bytes that they moved.
    virtual std::size_t read(MutableByteSpan buffer) = 0;
    virtual std::size_t write(ByteSpan bytes) = 0;
    // A seek to before the start leaves the position as it is.
    virtual void seek(std::int32_t offset, E_SeekOrigin origin) = 0;
    virtual std::size_t tell() const = 0;
    virtual bool isOpen() const = 0;
    virtual std::size_t size() = 0;
    // Cuts the file, or extends it with zeros.
    virtual bool truncate(std::size_t size) = 0;
    // Waits until what was written is on the disk.
    virtual bool flush() = 0;

    // Everything from the position to the end.
    std::string readAll() {
        std::string content(size(), '\0');
        content.resize(read({reinterpret_cast<std::uint8_t*>(content.data()), content.size()}));
        return content;
    }
};

// A store of files and folders, which several threads may use at once. Paths are UTF-8, with backslashes, and
// come from toStoragePath(). A failure of the operating system that an operation does not name is thrown as
// std::filesystem::filesystem_error.
class IFileSystem {
public:
    virtual ~IFileSystem() = default;

    virtual void init() = 0;
    virtual E_Error deinit() = 0;

    // The full path in the store of the file or folder `path` below its root.
    virtual std::string toStoragePath(const std::string& path, bool isFile) const = 0;

    // Never null. The file is not open when it is missing, no regular file, refused, or locked by another writer.
    virtual std::unique_ptr<IFile> openFile(const std::string& path, E_FileMode mode) = 0;
    // Passes over what is no regular file.
    virtual void remove(const std::string& path) = 0;
    // Passes over what is no regular file. Does not throw: a failure is printed to the console.
    virtual void renameInFolder(const std::string& path, const std::string& newName) = 0;
    // Overwrites the destination.
    virtual bool copyFile(const std::string& source, const std::string& destination) = 0;
    virtual bool rename(const std::string& source, const std::string& destination) = 0;
    virtual bool copyRecursive(const std::string& source, const std::string& destination) = 0;
    // Whether the path exists and is no folder.
    virtual bool isFile(const std::string& path) const = 0;
    // The local time of the last write; none for a path that cannot be examined.
    virtual std::optional<CDateTime> getFileTime(const std::string& path) const = 0;

    virtual bool isDirectory(const std::string& path) const = 0;
    // One level. False when the folder was there already.
    virtual bool createDirectory(const std::string& path) = 0;
    // Removes a folder with its content, as far as it can.
    virtual void removeAll(const std::string& path) = 0;
    // Appends the names of the folder's regular files; none when the folder is missing.
    virtual void listFiles(CList<std::string>& names, const std::string& path) const = 0;
    // Appends the names of the folder's sub-folders.
    virtual void listEntries(CList<std::string>& names, const std::string& path) const = 0;

    virtual std::string getName() const = 0;
    // 0 from a store that does not tell.
    virtual std::uint32_t getTotalSpace() const { return 0; }
    virtual std::uint32_t getFreeSpace() const { return 0; }
    virtual std::uint32_t getOpenFileCount() const = 0;
};
