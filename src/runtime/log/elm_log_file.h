#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "runtime/files/i_file_system.h"

class CFileSystem;

// The files of one log in one folder: the current one, "Log.txt", and older ones that carry a number, "Log_1.txt"
// being the newest. For one thread at a time. A failure of the file system is a result, never an exception.
class CElmLogFile {
public:
    static constexpr std::int32_t kDefaultMaxFiles = 5;

    // `folder` is a path of the runtime system's file system, which must outlive this object. Opens nothing.
    CElmLogFile(std::string_view folder, std::string fileName, std::uint32_t maxSize,
                std::int32_t maxFiles = kDefaultMaxFiles);
    ~CElmLogFile();

    // Whether the folder exists afterwards.
    bool createFolder();

    // Opens the current file to append to it, or empty. When that fails, as it does while another process
    // writes to it, the log moves for good to the first of "1-Log.txt" to "31-Log.txt" that can be opened.
    bool open(bool append);
    // Flushes first.
    void close();

    // Hands `text` to the operating system and returns the count of bytes that it took, 0 without an open file.
    std::size_t write(std::string_view text);
    // Takes what was written to the disk.
    void flush();

    // Whether `size` more bytes belong into the current file.
    bool hasRoomFor(std::size_t size) const { return m_size + size <= m_maxSize; }

    // Closes the current file, deletes the oldest and moves every other up by one number. False when the current
    // file stayed where it is: then the next open() does not empty it, and lets it grow by another maximum size.
    bool rotate();

    // The content of every file, newest first, each under a heading with its path.
    std::string readAll() const;
    // False when a file stayed.
    bool removeAll();

private:
    // Number 0 is the current file.
    std::string path(std::int32_t number) const;
    // Null when the file cannot be opened.
    std::unique_ptr<IFile> openFile(const std::string& path, E_FileMode mode) const;
    bool exists(const std::string& path) const;
    bool remove(const std::string& path);
    bool rename(const std::string& from, const std::string& to);

    CFileSystem& m_fileSystem;
    const std::string m_folder;
    const std::string m_fileName;
    const std::uint32_t m_maxSize;
    const std::int32_t m_maxFiles;

    std::string m_prefix;  // of every file's name, once the log has had to move
    std::unique_ptr<IFile> m_file;
    std::uint64_t m_size = 0;  // of the current file, as far as it counts towards m_maxSize
    bool m_unflushed = false;
    bool m_stuck = false;  // a rotation left the current file where it was, and it has not been opened since
};
