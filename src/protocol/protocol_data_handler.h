#pragma once

#include "protocol/internal_message.h"
#include "protocol/protocol.h"

class CProtocolConverter;
class CProtocolHeaderQor3;

// The companion of a protocol engine that moves data between frames and messages.
class IProtocolDataHandler {
public:
    virtual ~IProtocolDataHandler() = default;

    // Copies the received header's words into `message` and hands it the converter's payload, if there is one.
    // False while no link type is set.
    virtual bool FillMessage(const CLockedPtr<InternalMessage>& message) = 0;

    // The converter that holds the received payload, not owned. May be null.
    virtual void SetConverter(CProtocolConverter* converter) = 0;

    // Writes header, payload and trailer. It shares nothing with the other operations and may run beside them.
    virtual bool SendMessage(const CLockedPtr<InternalMessage>& message, ProtocolSendFunction send,
                             void* context) const = 0;
};

class CProtocolDataHandlerQor3 final : public IProtocolDataHandler {
public:
    explicit CProtocolDataHandlerQor3(const CProtocolHeaderQor3& receiveHeader) : m_receiveHeader(receiveHeader) {}

    bool FillMessage(const CLockedPtr<InternalMessage>& message) override;
    void SetConverter(CProtocolConverter* converter) override { m_converter = converter; }
    bool SendMessage(const CLockedPtr<InternalMessage>& message, ProtocolSendFunction send,
                     void* context) const override;

    void SetLinkType(E_LinkType linkType) { m_linkType = linkType; }

private:
    const CProtocolHeaderQor3& m_receiveHeader;
    CProtocolConverter* m_converter = nullptr;
    E_LinkType m_linkType = E_LinkType::LinkUnknown;
};
