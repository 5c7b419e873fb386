// The exports through which the host hears of events.

#include <algorithm>
#include <utility>

#include "api/event_queue.h"
#include "api/export_frame.h"
#include "api/wait_event_async.h"
#include "connections/event_message_handler.h"
#include "qor/communication.h"

namespace {

// Where the host wants an event. Any pointer may be null.
struct EventOutputs {
    std::uint32_t* type;
    char* identifier;
    std::uint32_t identifierSize;
    std::uint32_t* parameter;
    std::uint8_t* data;
    std::uint32_t dataSize;
    std::uint32_t* dataLength;
};

void store(std::uint32_t* destination, std::size_t value) {
    if (destination != nullptr) {
        *destination = static_cast<std::uint32_t>(value);
    }
}

// False when the identifier or the data had to be cut.
bool copyEvent(const T_EventRecord& event, const EventOutputs& out) {
    store(out.type, event.type);
    if (out.identifier != nullptr && !event.identifier.empty()) {
        const std::size_t needed = event.identifier.size() + 1;
        std::copy_n(event.identifier.c_str(), std::min<std::size_t>(needed, out.identifierSize), out.identifier);
        if (needed > out.identifierSize) {
            ELM(ELM_WARNING, "Buffer for event identifier is too small %i bytes required.", needed);
            return false;
        }
    }
    store(out.parameter, event.parameter);
    logEventReceived(event);

    store(out.dataLength, event.data.size());
    if (out.data != nullptr) {
        std::copy_n(event.data.begin(), std::min<std::size_t>(event.data.size(), out.dataSize), out.data);
        if (event.data.size() > out.dataSize) {
            ELM(ELM_WARNING, "Buffer for event data is too small. %i bytes required.", event.data.size());
            return false;
        }
    }
    return true;
}

E_Error awaitEvent(std::uint32_t mask, const EventOutputs& out) {
    if ((mask & kAllEvents) == 0) {
        return E_Error::UnknownFunctionality;
    }
    for (;;) {
        T_EventRecord event = EventQueue->receive().value_or(T_EventRecord{});
        if (!copyEvent(event, out)) {
            EventQueue->giveBack(std::move(event));
            return E_Error::ReceiveBufferTooSmall;
        }
        if (event.endsWaitFor(mask)) {
            return E_Error::Ok;
        }
    }
}

}  // namespace

int QOR_CALL registerEventMessage(std::uint32_t commandId) {
    return runExport(__func__, E_Needs::Subsystems, {},
                     [&] { CEventMessageHandler::GetInstance().AddEventId(commandId); });
}

int QOR_CALL unregisterEventMessage(std::uint32_t commandId) {
    return runExport(__func__, E_Needs::Subsystems, {},
                     [&] { CEventMessageHandler::GetInstance().RemoveEventId(commandId); });
}

int QOR_CALL waitForEvent(std::uint32_t mask, std::uint32_t* type) {
    return runExport(__func__, E_Needs::Initialized, {},
                     [&] { return waitForEventDataEx(mask, type, nullptr, 0, nullptr, nullptr, 0, nullptr); });
}

int QOR_CALL waitForEventEx(std::uint32_t mask, std::uint32_t* type, char* identifier, std::uint32_t identifierSize,
                            std::uint32_t* parameter) {
    return runExport(__func__, E_Needs::Initialized, {}, [&] {
        return waitForEventDataEx(mask, type, identifier, identifierSize, parameter, nullptr, 0, nullptr);
    });
}

int QOR_CALL waitForEventDataEx(std::uint32_t mask, std::uint32_t* type, char* identifier, std::uint32_t identifierSize,
                                std::uint32_t* parameter, std::uint8_t* data, std::uint32_t dataSize,
                                std::uint32_t* dataLength) {
    return runExport(__func__, E_Needs::Initialized, {}, [&] {
        return awaitEvent(mask, {type, identifier, identifierSize, parameter, data, dataSize, dataLength});
    });
}

int QOR_CALL cancelWaitForEvent() {
    return runExport(__func__, E_Needs::Subsystems, {}, [] { EventQueue->cancel(); });
}

int QOR_CALL clearQueuedEvents() {
    return runExport(__func__, E_Needs::Subsystems, {}, [] { EventQueue->clear(); });
}

int QOR_CALL startWaitForEventAsync(T_EventCallback callback) {
    return runExport(__func__, E_Needs::Subsystems, {}, [&] {
        return startWaitForEventAsyncEx({callback, kAllEvents, {}});
    });
}

int QOR_CALL startWaitForEventAsyncEx(T_WaitEventAsyncParams params) {
    return runExport(__func__, E_Needs::Subsystems, {}, [&] { return g_waitEventAsync->start(params); });
}

// It must not hold deInit up: the callback that it waits for may be calling that.
int QOR_CALL stopWaitForEventAsync() {
    return runExport(__func__, E_Needs::Initialized, {}, [] { return g_waitEventAsync->stop(); });
}
