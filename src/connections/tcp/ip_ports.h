#pragma once

#include <chrono>
#include <cstdint>
#include <stop_token>
#include <vector>

#include "connections/ports.h"
#include "connections/tcp/discovery.h"
#include "connections/tcp/handler_repository.h"
#include "platform/socket.h"
#include "runtime/os/task.h"

struct T_DiscoveryTarget {
    platform::Ipv4Endpoint address;
    T_DiscoveryQuery query;
};

// Finds instruments on the local network, by a query to each address of a list about once a second. Its task
// "IP Ports" also runs the reactor, and so reads every TCP connection. One exists at a time.
class CIPPorts final : public CPorts, public CManagedTask {
public:
    CIPPorts(CUniversalConnections& registry, InstrumentFilters filters);
    // Every connection is deleted and reported as removed, and the address list is dropped.
    ~CIPPorts() override;

    bool Start() override;

    // Replaces the addresses that are queried, within a second. Any thread, with or without a manager.
    // An empty list is refused.
    static bool SetIPAddressList(std::vector<std::uint32_t> addresses);

private:
    using Second = std::chrono::time_point<std::chrono::steady_clock, std::chrono::seconds>;

    void run() override;
    void Serve(Reactor& reactor);
    void ServeOnce(Reactor& reactor);
    void UpdateTargets();
    void SendQueries();

    std::stop_source m_stop;

    // Only the task uses these.
    platform::Socket m_socket;
    std::uint16_t m_replyPort = 0;
    std::vector<T_DiscoveryTarget> m_targets;
    Second m_lastQuery = Second::min();
    HandlerRepository m_repository;
};
