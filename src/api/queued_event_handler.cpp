/*
 * Turns instrument changes and instrument messages into records of the EventQueue. The port
 * managers call onInstrumentChanged() and the message dispatcher calls onInstrumentEventMessage();
 * both end in queueEvent(), which drops an event when memory runs out.
 */
#include "api/queued_event_handler.h"

#include <new>

#include "api/event_queue.h"
#include "connections/event_message_handler.h"
#include "runtime/log/elm_log.h"

namespace {

// An event for which there is no memory is dropped like one for which there is no room: the link must go on.
void queueEvent(E_EventType type, std::uint32_t parameter, std::string_view identifier, ByteSpan data) try {
    // The record gets its own copies, since the identifier and the data are only views of the
    // caller's memory.
    EventQueue->send({type, parameter, std::string(identifier), {data.begin(), data.end()}});
} catch (const std::bad_alloc&) {
    ELM(ELM_FATAL, "Message could not be sent");
}

void onInstrumentEventMessage(void* /*context*/, const CLockedPtr<InternalMessage>& message,
                              std::string_view identifier) {
    queueEvent(EventInstrumentMessage, InternalMessage::GetCommandId(message), identifier,
               InternalMessage::GetSegmentData(message));
}

E_EventType eventTypeOf(E_InstrumentChange change) {
    switch (change) {
        case E_InstrumentChange::Attached: return EventInstrumentAdded;
        case E_InstrumentChange::Removed: return EventInstrumentRemoved;
    }
    // Reached only by a value that is neither of the two above.
    return EventNone;
}

}  // namespace

QueuedEventHandler::QueuedEventHandler() {
    CEventMessageHandler::GetInstance().AddHandler(&onInstrumentEventMessage, this);
}

QueuedEventHandler::~QueuedEventHandler() {
    // Names the same function and object as the constructor did, so that no message reaches a
    // destroyed handler.
    CEventMessageHandler::GetInstance().RemoveHandler(&onInstrumentEventMessage, this);
}

void QueuedEventHandler::onInstrumentChanged(void* /*context*/, E_InstrumentChange change,
                                             std::string_view identifier) {
    queueEvent(eventTypeOf(change), 0, identifier, {});
}
