#pragma once

#include <atomic>
#include <condition_variable>
#include <initializer_list>
#include <mutex>
#include <stop_token>
#include <string>
#include <thread>

#include "connections/connections.h"
#include "connections/event_message_handler.h"
#include "connections/universal_connections.h"
#include "simulator/instrument.h"

// A kind of connection whose link leads straight to a simulated instrument. It begins closed and unattached.
class FakeConnection final : public CConnections {
public:
    enum class Link { Working, Failing, Stuck };  // what writing and opening meet

    FakeConnection(CUniversalConnections& registry, std::string primary, std::initializer_list<std::string> others = {},
                   E_LinkType linkType = E_LinkType::LinkTCPIP)
        : CConnections(linkType, registry, std::move(primary)) {
        for (const std::string& identifier : others) {
            AddIdentifier(identifier);
        }
        SetReceiver(&CEventMessageHandler::GetInstance());
        instrument.connect({[this](std::string_view bytes) { return GetProtocol().Receive(asBytes(bytes)); }});
    }

    ~FakeConnection() override {
        Retire();
        m_reader.request_stop();
        Change([] {});
    }

    E_Error Init() override {
        if (!Passes()) {
            return E_Error::Connection;
        }
        MarkOpened();
        return E_Error::Ok;
    }

    E_Error DeInit() override {
        MarkClosed();
        ReportLinkLost();
        return E_Error::Ok;
    }

    using CConnections::ReportLinkLost;
    using CConnections::SetDevice;

    sim::Instrument instrument;
    std::atomic<Link> link = Link::Working;
    std::atomic<bool> isStuck = false;

private:
    template <class Action>
    void Change(Action action) {
        const std::lock_guard lock(m_mutex);
        action();
        m_changed.notify_all();
    }

    bool Passes() {
        if (link == Link::Stuck) {
            const std::stop_callback abort(GetStopToken(), [this] { Change([] {}); });
            std::unique_lock lock(m_mutex);
            isStuck = true;
            m_changed.wait(lock, [this] { return GetStopToken().stop_requested(); });
        }
        return link == Link::Working;
    }

    bool Write(ByteSpan bytes) override {
        if (!Passes()) {
            return false;
        }
        Change([&] { m_written += asText(bytes); });
        return true;
    }

    void Serve(const std::stop_token& stop) {
        while (!stop.stop_requested()) {
            std::unique_lock lock(m_mutex);
            m_changed.wait(lock, [&] { return !m_written.empty() || stop.stop_requested(); });
            const std::string bytes = std::exchange(m_written, {});
            lock.unlock();
            instrument.receive(bytes);
        }
    }

    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::string m_written;  // guarded by m_mutex
    std::jthread m_reader{[this](const std::stop_token& stop) { Serve(stop); }};
};
