#include "connections/event_message_handler.h"

#include <algorithm>

#include "runtime/object/process_wide.h"

namespace {

template <class T>
bool addOnce(std::vector<T>& list, const T& entry) {
    if (std::find(list.begin(), list.end(), entry) != list.end()) {
        return false;
    }
    list.push_back(entry);
    return true;
}

}  // namespace

CEventMessageHandler& CEventMessageHandler::GetInstance() {
    static CProcessWide<CEventMessageHandler> g_instance;
    return *g_instance;
}

bool CEventMessageHandler::AddHandler(Function function, void* context) {
    const CSemGuard lock(m_handlerLock);
    return addOnce(m_handlers, {function, context});
}

bool CEventMessageHandler::RemoveHandler(Function function, void* context) {
    const CSemGuard lock(m_handlerLock);
    return std::erase(m_handlers, Handler{function, context}) != 0;
}

bool CEventMessageHandler::AddEventId(std::uint32_t commandId) {
    const CSemGuard lock(m_eventIdLock);
    return addOnce(m_eventIds, commandId);
}

bool CEventMessageHandler::RemoveEventId(std::uint32_t commandId) {
    const CSemGuard lock(m_eventIdLock);
    return std::erase(m_eventIds, commandId) != 0;
}

void CEventMessageHandler::Dispatch(const CLockedPtr<InternalMessage>& message, std::string_view identifier) {
    if (!IsRegistered(InternalMessage::GetCommandId(message))) {
        return;
    }
    const CSemGuard lock(m_handlerLock);
    // The lock is recursive, so a handler may change the list.
    const std::vector<Handler> handlers = m_handlers;
    for (const Handler& handler : handlers) {
        handler.function(handler.context, message, identifier);
    }
}

bool CEventMessageHandler::IsRegistered(std::uint32_t commandId) {
    const CSemGuard lock(m_eventIdLock);
    return std::find(m_eventIds.begin(), m_eventIds.end(), commandId) != m_eventIds.end();
}
