#include "runtime/log/elm_console_logger.h"

std::size_t CElmConsoleLogger::write(std::string_view text, E_ElmLevel /*level*/) {
    return m_active ? elmConsolePrintf("%.*s", static_cast<int>(text.size()), text.data()) : 0;
}
