#include "runtime/log/elm_memory_logger.h"

#include <utility>

namespace {

// The ring may begin in the middle of an entry. A dump begins at the first level name, if one is this near.
constexpr std::string_view kLevelNamePrefix = "ELM_";
constexpr std::size_t kLevelNameReach = 200;

}  // namespace

CElmMemoryLogger::CElmMemoryLogger(std::string_view folder, std::string fileName, std::uint32_t size,
                                   std::uint32_t levelMask, bool dumpWhenFull)
    : m_file(folder, std::move(fileName), size),
      m_ring(size),
      m_levelMask(levelMask),
      m_dumpWhenFull(dumpWhenFull),
      m_active(m_file.createFolder()) {}

std::size_t CElmMemoryLogger::write(std::string_view text, E_ElmLevel /*level*/) {
    if (!m_active) {
        return 0;
    }
    if (text.size() > m_ring.freeSpace()) {
        if (m_dumpWhenFull) {
            rotateAndDump();
        } else {
            m_ring.skip(text.size() - m_ring.freeSpace());
        }
    }
    return m_ring.write(text);
}

void CElmMemoryLogger::command(E_ElmCommand command) {
    IElmLogger::command(command);
    if (command == E_ElmCommand::DumpToFile) {
        rotateAndDump();
    }
}

void CElmMemoryLogger::rotateAndDump() {
    m_file.rotate();
    if (!m_active) {
        return;
    }
    std::string content(m_ring.count(), '\0');
    m_ring.read(content);
    const std::size_t firstEntry = std::string_view(content).substr(0, kLevelNameReach).find(kLevelNamePrefix);

    m_file.open(false);
    m_file.write(std::string_view(content).substr(firstEntry == std::string_view::npos ? 0 : firstEntry));
    m_file.close();
}
