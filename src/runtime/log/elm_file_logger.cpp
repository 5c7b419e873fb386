#include "runtime/log/elm_file_logger.h"

#include <utility>

namespace {

constexpr std::string_view kRestartBanner = "\n\n****** RESTART ******\n";

}  // namespace

CElmFileLogger::CElmFileLogger(std::string_view folder, std::string fileName, std::uint32_t maxSize,
                               std::uint32_t levelMask, bool startNewFile)
    : m_file(folder, std::move(fileName), maxSize),
      m_levelMask(levelMask),
      m_startNewFile(startNewFile),
      m_valid(m_file.createFolder()) {
    if (!m_valid) {
        return;
    }
    if (m_startNewFile) {
        m_file.rotate();
    }
    setActive(true);
    write(kRestartBanner, ELM_LOG);
}

std::size_t CElmFileLogger::write(std::string_view text, E_ElmLevel /*level*/) {
    if (!m_active) {
        return 0;
    }
    if (!m_file.hasRoomFor(text.size())) {
        m_file.rotate();
        m_file.open(false);
    }
    const std::size_t written = m_file.write(text);
    if (written < text.size()) {
        elmConsolePrintf("\nCElmFileLogger: Unable to write entire data (%d/%d bytes). DISK FULL?\n",
                         static_cast<int>(written), static_cast<int>(text.size()));
    }
    return written;
}

void CElmFileLogger::setActive(bool active) {
    const bool wasActive = std::exchange(m_active, active);
    if (!active) {
        m_file.close();
        return;
    }
    m_file.createFolder();
    m_file.open(wasActive || !m_startNewFile);
}

std::string CElmFileLogger::getLogFiles() {
    std::string files = m_file.readAll();
    if (m_startNewFile) {
        m_file.rotate();
        setActive(m_active);
    }
    return files;
}
