#pragma once

#include <cstdint>
#include <map>
#include <string_view>

#include "protocol/internal_message.h"
#include "runtime/object/exportable.h"

// Takes the messages that are addressed to one component id.
class IMessageHandler {
public:
    // Not 0, and constant while the handler is registered.
    virtual std::int32_t GetId() const = 0;

    // Both are negative on failure. The second is for a router that has something to tell the handler.
    virtual std::int32_t Dispatch(CLockedPtr<InternalMessage> message) = 0;
    virtual std::int32_t Dispatch(CLockedPtr<InternalMessage> message, void* argument) = 0;

    // An object to which a received document of this command is applied, or null.
    virtual CExportableRef<CExportable> GetAnswerObject(std::uint32_t commandId) = 0;

    // How many milliseconds the answer to this command takes. The sender is told a positive time in a timeout
    // message; kNoAnswerTime refuses the command.
    virtual std::int32_t GetAnswerTime(std::uint32_t commandId) = 0;

    static constexpr std::int32_t kNoAnswerTime = -1;

protected:
    ~IMessageHandler() = default;
};

// Carries messages over one type of link to components that have no handler here.
class IMessageLink {
public:
    // Not LinkUnknown, and constant while the link is registered.
    virtual E_LinkType GetLinkType() const = 0;
    virtual std::string_view GetTypeName() const = 0;

    // Negative on failure.
    virtual std::int32_t Dispatch(CLockedPtr<InternalMessage> message) = 0;

protected:
    ~IMessageLink() = default;
};

// The registry of message handlers by component id, and of links by type. It owns neither. It has no lock:
// it is filled before the first connection exists and only read from then on.
class CUniversalConnection {
public:
    // Both are false for null, for the id 0 and for an id that is taken.
    bool AddHandler(IMessageHandler* handler);
    bool AddLink(IMessageLink* link);
    void RemoveLink(const IMessageLink& link);

    // Null when there is none.
    IMessageHandler* FindHandler(std::int32_t id) const;
    IMessageLink* FindLink(E_LinkType linkType) const;

    // What the handler of a frame's DestinationId says; kNoAnswerTime and null when there is no handler.
    std::int32_t GetAnswerTime(std::uint32_t destinationId, std::uint32_t commandId) const;
    CExportableRef<CExportable> GetAnswerObject(std::uint32_t destinationId, std::uint32_t commandId) const;

    // Hands the message to the handler of its DestinationId. False when there is none or it fails.
    bool Route(CLockedPtr<InternalMessage> message) const;
    bool Route(CLockedPtr<InternalMessage> message, void* argument) const;
    // As Route, but a message without a handler goes to the link of its LinkType.
    bool RouteOrForward(CLockedPtr<InternalMessage> message) const;

    void LogHandlers() const;
    void LogLinks() const;

private:
    IMessageHandler* FindDestination(std::uint32_t destinationId) const;

    std::map<std::int32_t, IMessageHandler*> m_handlers;
    std::map<E_LinkType, IMessageLink*> m_links;
};
