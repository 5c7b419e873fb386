#pragma once

#include <cstdio>
#include <memory>
#include <string>

#include "runtime/files/i_file_system.h"

// A plain file on a stream of the C runtime. Every write reaches the operating system before it returns.
class CFileWindows : public IFile {
public:
    // See IFileSystem::openFile().
    CFileWindows(const std::string& path, E_FileMode mode);
    ~CFileWindows() override { close(); }

    std::size_t read(MutableByteSpan buffer) override;
    std::size_t write(ByteSpan bytes) override;
    void seek(std::int32_t offset, E_SeekOrigin origin) override;
    std::size_t tell() const override;
    bool isOpen() const final { return m_stream != nullptr; }
    std::size_t size() override;
    bool truncate(std::size_t size) override;
    bool flush() override;

    // How many of these files are open in the process.
    static std::uint32_t getOpenCount();

protected:
    E_FileMode mode() const { return m_mode; }
    void close();

private:
    using Stream = std::unique_ptr<std::FILE, int (*)(std::FILE*)>;

    static Stream open(const std::string& path, E_FileMode mode);

    E_FileMode m_mode;
    Stream m_stream;
};
