#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <optional>
#include <type_traits>
#include <vector>

#include "runtime/os/condition.h"

enum class E_SendMode { NoWait, WaitForRoom };
enum class E_QueueEnd { Back, Front };

// A bounded first-in-first-out queue of messages of one size, which are copied in and out. Any number of
// threads may send and receive. CMsgQueue is its typed form.
class CMsgM {
public:
    // Time-outs of receive(). Any other is a number of milliseconds; a negative one does not wait.
    static constexpr std::int32_t kNoWait = 0;
    static constexpr std::int32_t kWaitForever = 1;

    CMsgM(std::uint32_t capacity, std::uint32_t messageSize);

    // False, and logged, when the queue is full and the mode is NoWait. No cancel releases a waiting sender.
    bool send(const void* message, E_SendMode mode, E_QueueEnd end = E_QueueEnd::Back);
    // False after the time-out or a cancel.
    bool receive(void* message, std::int32_t timeoutMs);

    // Makes one receive fail, a waiting one or else the next, even when messages are queued. They stay.
    void cancel();
    // Drops every message and a cancel that no receive has met.
    void clear();

    std::uint32_t count() const { return m_count; }
    std::uint32_t capacity() const { return m_capacity; }

private:
    std::byte* slot(std::uint32_t index);

    const std::uint32_t m_capacity;
    const std::uint32_t m_messageSize;

    std::mutex m_mutex;  // guards the members below; m_count is also read without it
    CCondition m_room;
    CCondition m_arrival;
    std::vector<std::byte> m_ring;
    std::uint32_t m_first = 0;
    std::atomic<std::uint32_t> m_count = 0;
    bool m_cancelled = false;
};

// A CMsgM of T. What a message points to is its owner's to free before clear() and destruction.
template <class T>
class CMsgQueue : public CMsgM {
    static_assert(std::is_trivially_copyable_v<T>);

public:
    // NOLINTNEXTLINE(bugprone-sizeof-expression): a message may well be a pointer.
    explicit CMsgQueue(std::uint32_t capacity) : CMsgM(capacity, sizeof(T)) {}

    bool send(const T& message, E_SendMode mode, E_QueueEnd end = E_QueueEnd::Back) {
        return CMsgM::send(&message, mode, end);
    }

    std::optional<T> receive(std::int32_t timeoutMs) {
        T message{};
        return CMsgM::receive(&message, timeoutMs) ? std::optional<T>(message) : std::nullopt;
    }
};
