#pragma once

#include <sys/types.h>

#include <cstddef>
#include <span>
#include <string_view>

#include "simulator/socket.h"

namespace bench {

// Simulated instruments that answer as fast as they can. They live in a child process, so that their time and
// memory do not count as the library's. To be made before any thread.
class Instruments {
public:
    static constexpr std::size_t kCount = 32;
    // This one answers every request with a document of kDocumentSize bytes.
    static constexpr std::size_t kDocumentSource = kCount - 1;
    static constexpr std::size_t kDocumentSize = 4096;

    Instruments();
    ~Instruments();
    Instruments(const Instruments&) = delete;
    Instruments& operator=(const Instruments&) = delete;

    static sim::Endpoint endpoint(std::size_t index);

private:
    pid_t m_child = 0;
};

// What the library is measured against: a blocking socket that knows the bytes beforehand.
class BareSocket {
public:
    explicit BareSocket(const sim::Endpoint& instrument);
    ~BareSocket();
    BareSocket(const BareSocket&) = delete;
    BareSocket& operator=(const BareSocket&) = delete;

    // One write, and reads until `reply` is full.
    void exchange(std::string_view request, std::span<char> reply) const;

private:
    int m_socket;
};

}  // namespace bench
