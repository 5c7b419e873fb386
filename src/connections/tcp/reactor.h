#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "platform/socket.h"
#include "platform/thread.h"

using EventMask = std::uint16_t;
inline constexpr EventMask READ_EVENT = 0x02;
inline constexpr EventMask WRITE_EVENT = 0x04;
inline constexpr EventMask EXCEPT_EVENT = 0x08;
inline constexpr EventMask CLOSE_EVENT = 0x40;  // handlers accept it, but select() has no such event

// Serves one socket.
class EventHandler {
public:
    virtual ~EventHandler() = default;

    // Runs on the reactor's thread and must not block. The socket may turn out not to be ready after all.
    // The handler may delete itself.
    virtual void HandleEvent(platform::SocketHandle handle, EventMask event) = 0;
    // kNoSocket while it has none.
    virtual platform::SocketHandle GetHandle() const = 0;

    // Ends the handler's work for good. False while its destructor would have to wait for another thread; a later
    // call tries again.
    virtual bool TryRetire() { return true; }
    // False while the handler must not be removed for its device's silence.
    bool IsSweepable() const { return m_sweepable; }

protected:
    void SetSweepable(bool sweepable) { m_sweepable = sweepable; }

private:
    std::atomic<bool> m_sweepable = true;
};

// Waits for sockets and calls their handlers. HandleEvents() and Reset() belong to one thread, the reactor's.
// All else may be called from any thread, and from inside a handler.
class ReactorImpl {
public:
    virtual ~ReactorImpl() = default;

    // Drops every registration.
    virtual void Reset() = 0;

    // Watches the handler's present socket from now on, also in a wait that has begun. Registering twice gives two
    // calls for each event. False, and nothing is registered, when no more sockets can be watched.
    [[nodiscard]] virtual bool RegisterHandler(EventHandler& handler, EventMask mask) = 0;

    // Both drop the handler's registrations with exactly this mask. When they return, the reactor's thread has let
    // go of the handler and its socket, so the caller must hold no lock for which a handler waits without limit.
    virtual void RemoveHandle(platform::SocketHandle handle, EventMask mask) = 0;
    virtual void RemoveHandler(EventHandler& handler, EventMask mask) = 0;

    // Calls the handlers of the first sockets to become ready, in the order of registration, each for one event:
    // reading before writing before an exception. Returns how many sockets were ready, 0 after the time-out or an
    // interruption, or a negative number when the wait failed.
    virtual int HandleEvents(std::chrono::milliseconds timeout) = 0;
    // Makes HandleEvents() return without waiting, until the next Reset().
    virtual void Interrupt() = 0;
};

class SelectReactorImpl final : public ReactorImpl {
public:
    void Reset() override;
    bool RegisterHandler(EventHandler& handler, EventMask mask) override;
    void RemoveHandle(platform::SocketHandle handle, EventMask mask) override;
    void RemoveHandler(EventHandler& handler, EventMask mask) override;
    int HandleEvents(std::chrono::milliseconds timeout) override;
    void Interrupt() override;

private:
    struct Registration {
        EventHandler* handler;
        platform::SocketHandle handle;
        EventMask mask;
        std::uint64_t number;  // tells it from a later one with the same address and handle
    };
    // One wait and the calls that follow from it.
    class Round;

    bool HasRoomFor(platform::SocketHandle handle, EventMask mask) const;
    void Remove(std::unique_lock<std::mutex>& lock, const EventHandler* handler, EventMask mask);
    void Wake();
    void TakeSnapshot();
    void Dispatch();
    bool IsStillRegistered(const Registration& registration);

    std::mutex m_lock;  // guards the members down to the snapshot
    std::vector<Registration> m_registrations;
    std::uint64_t m_registrationsMade = 0;
    bool m_snapshotIsStale = false;
    std::optional<platform::SocketSelector> m_selector;      // from the first wait to Reset()
    platform::ThreadId m_roundThread = platform::kNoThread;  // set during a round
    std::uint64_t m_roundsEnded = 0;
    std::condition_variable m_roundEnded;

    // What the reactor's thread works on: the registrations at the start of the round, and one watch per socket.
    std::vector<Registration> m_snapshot;
    std::vector<platform::SocketWatch> m_watches;

    std::atomic<bool> m_interrupted = false;
};

// The reactor as its users see it. ReactorImpl describes the operations.
class Reactor {
public:
    // The one that serves the TCP/IP link.
    static Reactor& Instance();

    explicit Reactor(std::unique_ptr<ReactorImpl> impl = std::make_unique<SelectReactorImpl>())
        : m_impl(std::move(impl)) {}

    void Reset() { m_impl->Reset(); }
    [[nodiscard]] bool RegisterHandler(EventHandler& handler, EventMask mask) {
        return m_impl->RegisterHandler(handler, mask);
    }
    void RemoveHandle(platform::SocketHandle handle, EventMask mask) { m_impl->RemoveHandle(handle, mask); }
    void RemoveHandler(EventHandler& handler, EventMask mask) { m_impl->RemoveHandler(handler, mask); }
    int HandleEvents(std::chrono::milliseconds timeout) { return m_impl->HandleEvents(timeout); }
    void Interrupt() { m_impl->Interrupt(); }

private:
    const std::unique_ptr<ReactorImpl> m_impl;
};
