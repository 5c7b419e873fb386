#include "protocol/universal_connection.h"

#include <utility>

#include "runtime/log/elm_log.h"

namespace {

template <class Map>
typename Map::mapped_type findOrNull(const Map& map, typename Map::key_type key) {
    const auto found = map.find(key);
    return found != map.end() ? found->second : nullptr;
}

}  // namespace

bool CUniversalConnection::AddHandler(IMessageHandler* handler) {
    return handler != nullptr && handler->GetId() != 0 && m_handlers.emplace(handler->GetId(), handler).second;
}

bool CUniversalConnection::AddLink(IMessageLink* link) {
    return link != nullptr && link->GetLinkType() != E_LinkType::LinkUnknown &&
           m_links.emplace(link->GetLinkType(), link).second;
}

void CUniversalConnection::RemoveLink(const IMessageLink& link) {
    m_links.erase(link.GetLinkType());
}

IMessageHandler* CUniversalConnection::FindHandler(std::int32_t id) const {
    return findOrNull(m_handlers, id);
}

IMessageLink* CUniversalConnection::FindLink(E_LinkType linkType) const {
    return findOrNull(m_links, linkType);
}

IMessageHandler* CUniversalConnection::FindDestination(std::uint32_t destinationId) const {
    return FindHandler(static_cast<std::int32_t>(destinationId));
}

std::int32_t CUniversalConnection::GetAnswerTime(std::uint32_t destinationId, std::uint32_t commandId) const {
    IMessageHandler* handler = FindDestination(destinationId);
    return handler != nullptr ? handler->GetAnswerTime(commandId) : IMessageHandler::kNoAnswerTime;
}

CExportableRef<CExportable> CUniversalConnection::GetAnswerObject(std::uint32_t destinationId,
                                                                  std::uint32_t commandId) const {
    IMessageHandler* handler = FindDestination(destinationId);
    return handler != nullptr ? handler->GetAnswerObject(commandId) : nullptr;
}

bool CUniversalConnection::Route(CLockedPtr<InternalMessage> message) const {
    IMessageHandler* handler = FindDestination(InternalMessage::GetDestinationId(message));
    return handler != nullptr && handler->Dispatch(std::move(message)) >= 0;
}

bool CUniversalConnection::Route(CLockedPtr<InternalMessage> message, void* argument) const {
    IMessageHandler* handler = FindDestination(InternalMessage::GetDestinationId(message));
    return handler != nullptr && handler->Dispatch(std::move(message), argument) >= 0;
}

bool CUniversalConnection::RouteOrForward(CLockedPtr<InternalMessage> message) const {
    const std::uint32_t destinationId = InternalMessage::GetDestinationId(message);
    if (destinationId == 0 || FindDestination(destinationId) != nullptr) {
        return Route(std::move(message));
    }
    IMessageLink* link = FindLink(message->LinkType);
    return link != nullptr && link->Dispatch(std::move(message)) >= 0;
}

void CUniversalConnection::LogHandlers() const {
    for (const auto& entry : m_handlers) {
        ELM(ELM_LOG, "        Id = %u (0x%08x)", entry.first, entry.first);
    }
}

void CUniversalConnection::LogLinks() const {
    for (const auto& entry : m_links) {
        ELM(ELM_LOG, "        Type = %s", entry.second->GetTypeName());
    }
}
