#pragma once

#include <chrono>
#include <list>
#include <memory>

#include "connections/tcp/reactor.h"
#include "platform/socket.h"
#include "runtime/os/sem.h"

struct T_HandlerRepoEntry {
    platform::Ipv4Endpoint address;  // where the device takes connections
    std::unique_ptr<EventHandler> handler;
    std::chrono::steady_clock::time_point lastReply;
    bool retiring = false;  // the handler goes as soon as it can
};

// Owns the handlers of the devices that discovery has found, and removes those whose device falls silent.
// Handlers are deleted on the calling thread. Only Clear() waits for one that another thread is still using: the
// other operations leave it to a later sweep.
class HandlerRepository {
public:
    using TimePoint = std::chrono::steady_clock::time_point;

    void Add(T_HandlerRepoEntry entry);
    // Notes a reply. False when the device is not known.
    bool Refresh(const platform::Ipv4Endpoint& address, TimePoint now);
    // The handler itself may call this, as its last act.
    void Remove(const EventHandler& handler);
    // Removes at most one silent device, the first that was found.
    void Sweep(TimePoint now);
    // Deletes the handlers, oldest first.
    void Clear();

private:
    CSem m_lock{"handler_repo_lock", E_SemType::Mutex};
    std::list<T_HandlerRepoEntry> m_entries;  // guarded by m_lock
};
