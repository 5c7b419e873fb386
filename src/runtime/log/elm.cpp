#include "runtime/log/elm.h"

#include <algorithm>
#include <atomic>
#include <exception>
#include <utility>

#include "runtime/os/global_lock.h"
#include "runtime/rt_sys.h"
#include "runtime/text/date_time.h"

namespace {

// Waking the task costs a caller more than all the rest of a logging call. So, having emptied the queue, the
// task first pauses where only a queue that is filling up wakes it, and then writes all that has gathered.
constexpr std::uint32_t kPauseMs = 5;
constexpr std::uint32_t kHurryAtShare = 8;  // of the capacity: one eighth

// Every record reaches the operating system when it is written. Waiting for the disk takes as long as thousands
// of records do, so it is left until the log has been silent for this long.
constexpr std::int32_t kFlushAfterMs = 200;

constinit std::atomic<std::uint32_t> g_baseSeconds = 0;
constinit std::atomic<std::uint64_t> g_baseElapsedMs = 0;

std::unique_ptr<CElmBlock> makeTerminateRecord() {
    return std::make_unique<CElmBlock>(getElapsedTime(), ELM_TERMINATE, elmSourcePath(__FILE__), __LINE__,
                                       "Terminate ELM task...\n", std::span<const ElmArgument>());
}

}  // namespace

CElm::CElm(std::uint32_t capacity)
    : CManagedTask("ELM Task"),
      m_capacity(std::max<std::uint32_t>(capacity, 1)),
      m_queue(m_capacity + 1),
      m_lastRecord(makeTerminateRecord()) {
    setTimeBase();
    ++g_elmLoggerCount;
}

CElm::~CElm() {
    enqueue(std::move(m_lastRecord));
    join();
    // Records are left only when the task never ran.
    while (const auto record = receive(CMsgM::kNoWait)) {
        process(*record);
    }
    m_composite.removeAll();
    --g_elmLoggerCount;
}

void CElm::post(std::unique_ptr<CElmBlock> record) {
    // The lock keeps the runtime system from deleting the logger meanwhile.
    const CGlobalLock lock;
    if (CElm* elm = g_pRtSys != nullptr ? g_pRtSys->findElm() : nullptr) {
        record = elm->enqueueLocked(std::move(record));
    }
}

void CElm::enqueue(std::unique_ptr<CElmBlock> record) {
    const CGlobalLock lock;
    record = enqueueLocked(std::move(record));
}

std::unique_ptr<CElmBlock> CElm::enqueueLocked(std::unique_ptr<CElmBlock> record) {
    if (!record || m_stopping) {
        return record;
    }
    m_stopping = record->getLevel() == ELM_TERMINATE;
    const std::uint32_t queued = m_queue.count();
    std::unique_ptr<CElmBlock> oldest = queued >= m_capacity && !m_stopping ? receive(CMsgM::kNoWait) : nullptr;
    m_queue.send(record.release(), E_SendMode::NoWait);
    ++m_queuedCount;
    if (oldest) {
        ++m_doneCount;
    }
    if (m_stopping || queued == m_capacity / kHurryAtShare) {
        m_hurry.set();
    }
    return oldest;
}

void CElm::run() {
    while (!processNext()) {
    }
}

bool CElm::processNext() {
    const bool last = !process(*awaitRecord());
    ++m_doneCount;
    return last;
}

void CElm::catchUp() {
    const std::uint64_t queued = m_queuedCount;
    while (m_doneCount < queued && isRunning()) {
        sleepMs(1);
    }
}

std::unique_ptr<CElmBlock> CElm::receive(std::int32_t timeoutMs) {
    return std::unique_ptr<CElmBlock>(m_queue.receive(timeoutMs).value_or(nullptr));
}

std::unique_ptr<CElmBlock> CElm::awaitRecord() {
    if (m_queue.count() == 0) {
        m_hurry.wait(kPauseMs);
    }
    if (auto record = receive(kFlushAfterMs)) {
        return record;
    }
    m_composite.flush();
    return receive(CMsgM::kWaitForever);
}

bool CElm::process(const CElmBlock& record) {
    try {
        return record.process(m_composite, {g_baseSeconds, g_baseElapsedMs});
    } catch (const std::exception&) {
        // There was no memory for the text, and the record is lost.
        return true;
    }
}

void CElm::setTimeBase() {
    g_baseSeconds = CDateTime::Now().GetSeconds();
    g_baseElapsedMs = getElapsedMs();
}

bool CElm::addLogger(std::unique_ptr<IElmLogger>&& logger) {
    return logger && logger->isValid() && m_composite.addLogger(std::move(logger));
}

std::uint32_t CElm::getLevelMask() {
    return g_elmLevelMask & kElmAllLevels;
}

std::uint32_t CElm::setLevelMask(std::uint32_t mask) {
    g_elmLevelMask = (mask & kElmAllLevels) | ELM_TERMINATE;
    return mask & kElmAllLevels;
}

void CElm::postCommand(E_ElmCommand command) {
    ELM(ELM_CMD, "Process logger command %d\n", command);
}

void CElm::postTerminate() {
    post(makeTerminateRecord());
}
