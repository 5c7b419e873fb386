#include "connections/ports.h"

#include <utility>

CPorts::CPorts(E_LinkType linkType, CUniversalConnections& registry, InstrumentFilters filters)
    : m_linkType(linkType), m_registry(registry), m_filters(std::move(filters)) {}

bool CPorts::SetInstrumentChangedHandler(T_InstrumentChangedHandler* handler, void* context) {
    m_handler = handler;
    m_handlerContext = context;
    return true;
}

void CPorts::ReportInstrumentChanged(E_InstrumentChange change, std::string_view identifier) const {
    if (m_handler != nullptr) {
        m_handler->onInstrumentChanged(m_handlerContext, change, identifier);
    }
}
