#include "connections/tcp/handler_repository.h"

#include <algorithm>

#include "runtime/log/elm_log.h"

namespace {

constexpr std::chrono::seconds kSilenceLimitUnconnected{10};
constexpr std::chrono::seconds kSilenceLimitConnected{20};

}  // namespace

void HandlerRepository::Add(T_HandlerRepoEntry entry) {
    const CSemGuard lock(m_lock);
    m_entries.push_back(std::move(entry));
}

bool HandlerRepository::Refresh(const platform::Ipv4Endpoint& address, TimePoint now) {
    const CSemGuard lock(m_lock);
    const auto entry = std::ranges::find(m_entries, address, &T_HandlerRepoEntry::address);
    if (entry == m_entries.end()) {
        return false;
    }
    entry->lastReply = now;
    return true;
}

void HandlerRepository::Remove(const EventHandler& handler) {
    const CSemGuard lock(m_lock);
    const auto entry = std::ranges::find_if(
        m_entries, [&handler](const T_HandlerRepoEntry& candidate) { return candidate.handler.get() == &handler; });
    if (entry == m_entries.end()) {
        return;
    }
    entry->retiring = true;
    if (entry->handler->TryRetire()) {
        m_entries.erase(entry);
    }
}

void HandlerRepository::Sweep(TimePoint now) {
    const CSemGuard lock(m_lock);
    m_entries.remove_if([](const T_HandlerRepoEntry& entry) { return entry.retiring && entry.handler->TryRetire(); });

    for (const T_HandlerRepoEntry& entry : m_entries) {
        const bool connected = entry.handler->GetHandle() != platform::kNoSocket;
        const std::chrono::seconds limit = connected ? kSilenceLimitConnected : kSilenceLimitUnconnected;
        if (now - entry.lastReply > limit && entry.handler->IsSweepable() && !entry.retiring) {
            ELM(ELM_WARNING, "Device does not respond to broadcast within %is. Removing.",
                static_cast<int>(limit.count()));
            Remove(*entry.handler);
            return;
        }
    }
}

void HandlerRepository::Clear() {
    const CSemGuard lock(m_lock);
    while (!m_entries.empty()) {
        m_entries.pop_front();
    }
}
