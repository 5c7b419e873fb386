#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

#include "runtime/object/process_wide.h"
#include "runtime/os/condition.h"

// Each type is also its bit in an event mask.
enum E_EventType : std::uint32_t {
    EventNone = 0,
    EventInstrumentAdded = 1,
    EventInstrumentRemoved = 2,
    EventInstrumentMessage = 4,
};

inline constexpr std::uint32_t kAllEvents = EventInstrumentAdded | EventInstrumentRemoved | EventInstrumentMessage;

struct T_EventRecord {
    E_EventType type = EventNone;
    std::uint32_t parameter = 0;       // a message's command id
    std::string identifier{};          // the connection's primary one
    std::vector<std::uint8_t> data{};  // a message's payload

    // Otherwise a wait with this mask consumes the event and goes on.
    bool endsWaitFor(std::uint32_t mask) const { return type == EventNone || (type & mask) != 0; }
};

// Notes in the log that a reader has got the event.
void logEventReceived(const T_EventRecord& event);

// The events on their way to the host. Each goes to exactly one reader. All operations may be called from any
// thread. It is no CMsgM because its records own memory, and because one reader must be woken without the others.
class CEventQueue {
public:
    static constexpr std::size_t kCapacity = 128;

    // Never waits: a full queue drops `event` and logs that.
    void send(T_EventRecord event);
    // Makes a received event the first again, even if the queue has filled meanwhile. Without memory it is lost.
    void giveBack(T_EventRecord event);

    // Waits for the first event. A cancel comes before any, as an empty record.
    // Gives nothing when the queue is empty and `stop` requests it.
    std::optional<T_EventRecord> receive(const std::stop_token& stop = {});

    // Reaches one reader: a waiting one, or else the next.
    void cancel();
    // Drops the events, and a cancel that has reached no reader.
    void clear();

private:
    std::mutex m_mutex;  // guards all members
    CCondition m_changed;
    std::deque<T_EventRecord> m_events;
    bool m_cancelled = false;
};

extern CProcessWide<CEventQueue> EventQueue;
