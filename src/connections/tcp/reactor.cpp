#include "connections/tcp/reactor.h"

#include <algorithm>
#include <cstdio>
#include <set>
#include <system_error>

#include "runtime/log/elm_log.h"
#include "runtime/object/process_wide.h"

using platform::SocketHandle;
using platform::SocketResult;
using platform::SocketWatch;

namespace {

constexpr int kWaitFailed = -1;

template <class Watches>
auto findWatch(Watches& watches, SocketHandle handle) {
    return std::ranges::find(watches, handle, &SocketWatch::handle);
}

// 0 when there is none.
EventMask foremostEvent(const platform::SocketEvents& ready) {
    if (ready.readable) {
        return READ_EVENT;
    }
    if (ready.writable) {
        return WRITE_EVENT;
    }
    return ready.exception ? EXCEPT_EVENT : 0;
}

}  // namespace

// While a round lasts, the handlers and sockets of its snapshot stay: a removal by another thread waits for its end.
class SelectReactorImpl::Round {
public:
    explicit Round(SelectReactorImpl& reactor) : m_reactor(reactor) {
        const std::lock_guard lock(m_reactor.m_lock);
        if (!m_reactor.m_selector) {
            m_reactor.m_selector.emplace();
        }
        if (m_reactor.m_snapshotIsStale) {
            m_reactor.TakeSnapshot();
        }
        m_reactor.m_roundThread = platform::currentThreadId();
    }
    Round(const Round&) = delete;
    Round& operator=(const Round&) = delete;

    ~Round() {
        const std::lock_guard lock(m_reactor.m_lock);
        m_reactor.m_roundThread = platform::kNoThread;
        ++m_reactor.m_roundsEnded;
        m_reactor.m_roundEnded.notify_all();
    }

private:
    SelectReactorImpl& m_reactor;
};

void SelectReactorImpl::Reset() {
    const std::lock_guard lock(m_lock);
    m_registrations.clear();
    m_snapshotIsStale = true;
    m_selector.reset();
    m_interrupted = false;
}

bool SelectReactorImpl::RegisterHandler(EventHandler& handler, EventMask mask) {
    const SocketHandle handle = handler.GetHandle();
    const std::lock_guard lock(m_lock);
    if (!HasRoomFor(handle, mask)) {
        return false;
    }
    m_registrations.push_back({&handler, handle, mask, m_registrationsMade++});
    m_snapshotIsStale = true;
    Wake();
    return true;
}

void SelectReactorImpl::RemoveHandle(SocketHandle handle, EventMask mask) {
    std::unique_lock lock(m_lock);
    const auto found = std::ranges::find_if(m_registrations, [&](const Registration& registration) {
        return registration.handle == handle && registration.mask == mask;
    });
    Remove(lock, found != m_registrations.end() ? found->handler : nullptr, mask);
}

void SelectReactorImpl::RemoveHandler(EventHandler& handler, EventMask mask) {
    std::unique_lock lock(m_lock);
    Remove(lock, &handler, mask);
}

int SelectReactorImpl::HandleEvents(std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    // A wake-up only starts a new round, so the caller sees the full time-out whatever was registered meanwhile.
    do {
        const Round round(*this);
        if (m_interrupted) {
            break;
        }
        const SocketResult waited = m_selector->wait(m_watches, timeout);
        if (waited.status == SocketResult::Status::Failed) {
            ELM(ELM_WARNING, "Select return error: %d", kWaitFailed);
            std::fprintf(stderr, "select() error: %s\n", std::system_category().message(waited.error).c_str());
            return kWaitFailed;
        }
        if (waited.count > 0) {
            Dispatch();
            return static_cast<int>(waited.count);
        }
        timeout = std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    } while (timeout.count() > 0);
    return 0;
}

void SelectReactorImpl::Interrupt() {
    const std::lock_guard lock(m_lock);
    m_interrupted = true;
    Wake();
}

bool SelectReactorImpl::HasRoomFor(SocketHandle handle, EventMask mask) const {
    for (const EventMask event : {READ_EVENT, WRITE_EVENT, EXCEPT_EVENT}) {
        std::set<SocketHandle> sockets = {handle};
        for (const Registration& registration : m_registrations) {
            if ((registration.mask & mask & event) != 0) {
                sockets.insert(registration.handle);
            }
        }
        if (sockets.size() > platform::SocketSelector::kCapacity) {
            return false;
        }
    }
    return true;
}

void SelectReactorImpl::Remove(std::unique_lock<std::mutex>& lock, const EventHandler* handler, EventMask mask) {
    std::erase_if(m_registrations, [&](const Registration& registration) {
        return registration.handler == handler && registration.mask == mask;
    });
    m_snapshotIsStale = true;
    if (m_roundThread != platform::kNoThread && m_roundThread != platform::currentThreadId()) {
        Wake();
        m_roundEnded.wait(lock, [this, before = m_roundsEnded] { return m_roundsEnded != before; });
    }
}

void SelectReactorImpl::Wake() {
    if (m_roundThread != platform::kNoThread) {
        m_selector->wake();
    }
}

void SelectReactorImpl::TakeSnapshot() {
    m_snapshot = m_registrations;
    m_watches.clear();
    for (const Registration& registration : m_snapshot) {
        auto watch = findWatch(m_watches, registration.handle);
        if (watch == m_watches.end()) {
            watch = m_watches.insert(watch, {registration.handle, {}, {}});
        }
        watch->wanted.readable |= (registration.mask & READ_EVENT) != 0;
        watch->wanted.writable |= (registration.mask & WRITE_EVENT) != 0;
        watch->wanted.exception |= (registration.mask & EXCEPT_EVENT) != 0;
    }
    m_snapshotIsStale = false;
}

void SelectReactorImpl::Dispatch() {
    for (const Registration& registration : m_snapshot) {
        const EventMask event = foremostEvent(findWatch(m_watches, registration.handle)->ready);
        if (event != 0 && IsStillRegistered(registration)) {
            registration.handler->HandleEvent(registration.handle, event);
        }
    }
}

bool SelectReactorImpl::IsStillRegistered(const Registration& registration) {
    const std::lock_guard lock(m_lock);
    return !m_snapshotIsStale ||
           std::ranges::find(m_registrations, registration.number, &Registration::number) != m_registrations.end();
}

Reactor& Reactor::Instance() {
    static CProcessWide<Reactor> g_instance;
    return *g_instance;
}
