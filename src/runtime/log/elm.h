#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

#include "runtime/log/elm_block.h"
#include "runtime/log/elm_composite_logger.h"
#include "runtime/os/event.h"
#include "runtime/os/msg_queue.h"
#include "runtime/os/task.h"

// The logger: a task that takes records from a bounded queue and writes them to its sinks. Logging calls reach
// the one that the runtime system holds; records queue up until its task is started. A full queue loses its
// oldest record, so that no caller ever waits. All operations may be called from any thread.
class CElm final : public CManagedTask {
public:
    // `capacity` counts records.
    explicit CElm(std::uint32_t capacity);
    // Writes every queued record first, whether or not the task was started.
    ~CElm() override;

    // Queues `record` at the runtime system's logger, or drops it when there is none.
    static void post(std::unique_ptr<CElmBlock> record);
    // Drops every record after the terminate record.
    void enqueue(std::unique_ptr<CElmBlock> record);
    // Waits for one record and writes it, in place of the task. True when it was the terminate record.
    bool processNext();

    // Returns when the task has written the records that were queued before the call; at once if it does not run.
    void catchUp();

    // Ties the time stamps of the headers to the present date and time.
    static void setTimeBase();

    // False for an invalid sink and for a sixth; a refused sink stays the caller's.
    bool addLogger(std::unique_ptr<IElmLogger>&& logger);
    // Deletes the newest sink of the type. False when there is none.
    bool removeLogger(E_ElmLoggerType type) { return m_composite.removeLogger(type); }
    // A file sink closes its file while it is disabled, and what is logged meanwhile is lost.
    void enableLoggers(E_ElmLoggerType type) { m_composite.setActiveByType(type, true); }
    void disableLoggers(E_ElmLoggerType type) { m_composite.setActiveByType(type, false); }

    // Both are for disabled sinks. Deleting answers false when a file stayed.
    std::string getLogFiles(E_ElmLoggerType type) { return m_composite.getLogFilesByType(type); }
    bool deleteLogFiles(E_ElmLoggerType type) { return m_composite.deleteLogFilesByType(type); }

    // The levels for which logging calls make records. Setting returns the mask now in force.
    static std::uint32_t getLevelMask();
    static std::uint32_t setLevelMask(std::uint32_t mask);

    // The command takes effect in its turn among the records.
    static void postCommand(E_ElmCommand command);
    // Ends the task after the records that are queued now.
    static void postTerminate();

private:
    void run() override;
    std::unique_ptr<CElmBlock> receive(std::int32_t timeoutMs);
    std::unique_ptr<CElmBlock> awaitRecord();
    // Returns the record that was dropped, if any, to be deleted once CGlobalLock has been left.
    std::unique_ptr<CElmBlock> enqueueLocked(std::unique_ptr<CElmBlock> record);
    bool process(const CElmBlock& record);

    const std::uint32_t m_capacity;
    CMsgQueue<CElmBlock*> m_queue;            // owns the records; has one more place, for the terminate record
    std::unique_ptr<CElmBlock> m_lastRecord;  // made in advance, so that the destructor needs no memory
    CElmCompositeLogger m_composite;
    std::atomic<std::uint64_t> m_queuedCount = 0;
    std::atomic<std::uint64_t> m_doneCount = 0;  // written or dropped
    CAutoResetEvent m_hurry;                     // cuts the task's pause short
    bool m_stopping = false;                     // the terminate record was queued; guarded by CGlobalLock
};
