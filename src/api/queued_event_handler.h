#pragma once

#include <string_view>

#include "connections/ports.h"

// Turns what the port managers report, and the instrument messages that the host has registered, into records of
// the EventQueue. It is registered with the dispatcher of those messages for as long as it lives.
class QueuedEventHandler final : public CPorts::T_InstrumentChangedHandler {
public:
    QueuedEventHandler();
    ~QueuedEventHandler() override;
    QueuedEventHandler(const QueuedEventHandler&) = delete;
    QueuedEventHandler& operator=(const QueuedEventHandler&) = delete;

    void onInstrumentChanged(void* context, E_InstrumentChange change, std::string_view identifier) override;
};
