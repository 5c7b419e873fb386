#include "runtime/log/elm_log_file.h"

#include <system_error>
#include <utility>

#include "runtime/files/file_system.h"
#include "runtime/rt_sys.h"

namespace {

constexpr int kNamesToTry = 32;

std::string withBackslashes(std::string_view folder) {
    if (folder.empty()) {
        return {};
    }
    std::string path(folder.starts_with('\\') ? "" : "\\");
    return path.append(folder).append(folder.ends_with('\\') ? "" : "\\");
}

// What `operation` answers; false or null when the file system fails.
template <class Operation>
auto orEmptyOnSystemError(Operation operation) -> decltype(operation()) {
    try {
        return operation();
    } catch (const std::system_error&) {
        return {};
    }
}

}  // namespace

CElmLogFile::CElmLogFile(std::string_view folder, std::string fileName, std::uint32_t maxSize, std::int32_t maxFiles)
    : m_fileSystem(*g_pRtSys->getFileSystem()),
      m_folder(withBackslashes(folder)),
      m_fileName(std::move(fileName)),
      m_maxSize(maxSize),
      m_maxFiles(maxFiles) {}

CElmLogFile::~CElmLogFile() {
    close();
}

bool CElmLogFile::createFolder() {
    return orEmptyOnSystemError([&] {
        return m_fileSystem.isDirectory(m_folder) || m_fileSystem.createDirectory(m_folder) ||
               m_fileSystem.isDirectory(m_folder);
    });
}

bool CElmLogFile::open(bool append) {
    close();
    for (int n = 0; n < kNamesToTry; ++n) {
        const std::string prefix = n == 0 ? m_prefix : std::to_string(n) + '-' + m_prefix;
        m_file = openFile(m_folder + prefix + m_fileName, append || m_stuck ? E_FileMode::Append : E_FileMode::Write);
        if (m_file) {
            m_prefix = prefix;
            // Only this once, or a log that is reopened often enough would never rotate again.
            m_size = std::exchange(m_stuck, false) ? 0 : m_file->size();
            return true;
        }
    }
    return false;
}

void CElmLogFile::close() {
    flush();
    m_file.reset();
}

std::size_t CElmLogFile::write(std::string_view text) {
    if (!m_file) {
        return 0;
    }
    const std::size_t written = m_file->write(asBytes(text));
    m_size += written;
    m_unflushed = true;
    return written;
}

void CElmLogFile::flush() {
    if (std::exchange(m_unflushed, false) && m_file) {
        m_file->flush();
    }
}

bool CElmLogFile::rotate() {
    // Records gather meanwhile, so this does not wait for the disk as close() does.
    m_file.reset();
    m_size = 0;

    // The current file moves aside first: when it cannot, as while a viewer has it open, no older one is lost.
    const std::string aside = path(0) + ".rotating";
    const bool hasCurrent = exists(path(0));
    m_stuck = hasCurrent && !rename(path(0), aside);
    if (m_stuck) {
        return false;
    }
    remove(path(m_maxFiles - 1));
    for (std::int32_t number = m_maxFiles - 2; number >= 1; --number) {
        if (exists(path(number))) {
            rename(path(number), path(number + 1));
        }
    }
    if (hasCurrent && !(m_maxFiles > 1 ? rename(aside, path(1)) : remove(aside))) {
        // Put back, it is as stuck as a file that never moved; left aside, it gives way to a new one.
        const bool isBackInPlace = rename(aside, path(0));
        m_stuck = isBackInPlace;
    }
    return !m_stuck;
}

std::string CElmLogFile::readAll() const {
    std::string text;
    for (std::int32_t number = 0; number < m_maxFiles; ++number) {
        if (const auto file = openFile(path(number), E_FileMode::Read)) {
            text.append("\n\n------------- ").append(path(number)).append(" -------------\n");
            text += upToNul(file->readAll());
        }
    }
    return text;
}

bool CElmLogFile::removeAll() {
    bool allGone = true;
    for (std::int32_t number = 0; number < m_maxFiles; ++number) {
        allGone = remove(path(number)) && allGone;
    }
    return allGone;
}

std::string CElmLogFile::path(std::int32_t number) const {
    if (number == 0) {
        return m_folder + m_prefix + m_fileName;
    }
    // A name without a point is both base name and extension.
    const std::size_t point = m_fileName.rfind('.');
    const std::string extension = point == std::string::npos ? m_fileName : m_fileName.substr(point + 1);
    return m_folder + m_prefix + m_fileName.substr(0, point) + '_' + std::to_string(number) + '.' + extension;
}

std::unique_ptr<IFile> CElmLogFile::openFile(const std::string& path, E_FileMode mode) const {
    auto file = orEmptyOnSystemError([&] { return m_fileSystem.openFile(path, mode); });
    return file && file->isOpen() ? std::move(file) : nullptr;
}

bool CElmLogFile::exists(const std::string& path) const {
    // A file that cannot be examined may well be there.
    return !orEmptyOnSystemError([&] { return !m_fileSystem.isFile(path); });
}

bool CElmLogFile::remove(const std::string& path) {
    return orEmptyOnSystemError([&] {
        m_fileSystem.remove(path);
        return !m_fileSystem.isFile(path);
    });
}

bool CElmLogFile::rename(const std::string& from, const std::string& to) {
    return orEmptyOnSystemError([&] { return m_fileSystem.rename(from, to); });
}
