#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "protocol/internal_message.h"
#include "runtime/os/sem.h"

// Is shown every complete frame of a connection, on the thread that reads the link.
class IEventMessageHandler {
public:
    virtual ~IEventMessageHandler() = default;

    // `identifier` is the connection's primary one.
    virtual void Dispatch(const CLockedPtr<InternalMessage>& message, std::string_view identifier) = 0;
};

// Passes the frames whose command id the host has registered to the registered handlers.
// All operations may be called from any thread.
class CEventMessageHandler final : public IEventMessageHandler {
public:
    // Runs on a link's reader, so it must not block.
    using Function = void (*)(void* context, const CLockedPtr<InternalMessage>& message, std::string_view identifier);

    // The dispatcher of all connections. Its registrations last until the library is unloaded.
    static CEventMessageHandler& GetInstance();

    // Adding what is listed, or removing what is not, gives false. Removing a handler waits for its running calls.
    bool AddHandler(Function function, void* context);
    bool RemoveHandler(Function function, void* context);
    bool AddEventId(std::uint32_t commandId);
    bool RemoveEventId(std::uint32_t commandId);

    void Dispatch(const CLockedPtr<InternalMessage>& message, std::string_view identifier) override;

private:
    struct Handler {
        Function function;
        void* context;

        bool operator==(const Handler&) const = default;
    };

    bool IsRegistered(std::uint32_t commandId);

    // The two locks are never held together.
    CLockSem m_eventIdLock;
    std::vector<std::uint32_t> m_eventIds;  // guarded by m_eventIdLock
    CLockSem m_handlerLock;
    std::vector<Handler> m_handlers;  // oldest first; guarded by m_handlerLock
};
