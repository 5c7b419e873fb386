/*
 * Copies what the runtime's logger writes into a string that tests can query. The logger owns a
 * Sink, and the Sink shares one Store with the LogCapture, guarded by the Store's mutex. A query
 * first posts a numbered marker record and waits until the sink has received it, so the records
 * logged before it are in the text by the time it is read.
 */
#include "support/log_capture.h"

#include <condition_variable>
#include <mutex>
#include <stdexcept>

#include "runtime/log/elm.h"
#include "runtime/rt_sys.h"
#include "support/eventually.h"

namespace {

// Large enough that no test loses a record.
constexpr std::uint32_t kCapacity = 100'000;
// The destructor finds its sink again by this type.
constexpr auto kCaptureType = static_cast<E_ElmLoggerType>(100);
// A level that no other sink wants. When a record of it arrives, every earlier record has.
constexpr auto kMarkerLevel = static_cast<E_ElmLevel>(0x100);

}  // namespace

struct LogCapture::Store {
    std::mutex mutex;
    std::condition_variable changed;
    std::string text;
    // Numbers start at 1, so a lastMarker of 0 means that none has arrived.
    std::uint64_t markersPosted = 0;
    std::uint64_t lastMarker = 0;
    bool listening = true;
};

class LogCapture::Sink final : public IElmLogger {
public:
    explicit Sink(std::shared_ptr<Store> store) : m_store(std::move(store)) {}

    std::size_t write(std::string_view text, E_ElmLevel level) override {
        const std::lock_guard lock(m_store->mutex);
        if (level == kMarkerLevel) {
            // The number is what follows the last blank: a record that ends in " 7" gives 7, as
            // stoull skips the blank. Markers never enter the text.
            m_store->lastMarker = std::stoull(std::string(text.substr(text.rfind(' '))));
            m_store->changed.notify_all();
        } else {
            m_store->text += text;
        }
        return text.size();
    }

    void setActive(bool active) override {
        const std::lock_guard lock(m_store->mutex);
        // A drain() under way has to wake when the sink is switched off, or it would wait out
        // kPatience and throw.
        m_store->listening = active;
        m_store->changed.notify_all();
    }

    bool isValid() const override { return true; }
    bool isActive() const override { return true; }
    std::uint32_t getLevelMask() const override { return kElmAllLevels | kMarkerLevel; }
    E_ElmLoggerType getType() const override { return kCaptureType; }

private:
    std::shared_ptr<Store> m_store;
};

LogCapture::LogCapture() : m_store(std::make_shared<Store>()) {
    if (g_pRtSys == nullptr) {
        // Relies on the constructor to set g_pRtSys, which is used right after.
        m_ownRtSys = std::make_unique<CRtSys>();
    }
    if (g_pRtSys->findElm() == nullptr) {
        m_ownLogger = true;
        g_pRtSys->setElm(std::make_unique<CElm>(kCapacity));
        g_pRtSys->getElm()->start();
    }
    if (!g_pRtSys->getElm()->addLogger(std::make_unique<Sink>(m_store))) {
        throw std::runtime_error("the logger has no room for another sink");
    }
}

LogCapture::~LogCapture() {
    // The logger may have gone, or have been replaced by one that is not ours.
    CElm* elm = g_pRtSys != nullptr ? g_pRtSys->findElm() : nullptr;
    // The sink is removed from a joined logger too. A logger without this sink is not the one made
    // here, and stays even when m_ownLogger is set.
    if (elm != nullptr && elm->removeLogger(kCaptureType) && m_ownLogger) {
        g_pRtSys->setElm(nullptr);
    }
}

std::string LogCapture::text() const {
    drain();
    const std::lock_guard lock(m_store->mutex);
    return m_store->text;
}

std::size_t LogCapture::count(std::string_view part) const {
    const std::string all = text();
    std::size_t found = 0;
    // Overlapping matches count: "aa" is found twice in "aaa".
    for (std::size_t at = all.find(part); at != std::string::npos; at = all.find(part, at + 1)) {
        ++found;
    }
    return found;
}

bool LogCapture::waitFor(std::string_view part, std::size_t times) const {
    // Each poll drains the logger, so this throws when the logger does not write.
    return eventually([&] { return count(part) >= times; });
}

void LogCapture::clear() {
    // Without this, records still on their way would turn up after the clearing.
    drain();
    const std::lock_guard lock(m_store->mutex);
    m_store->text.clear();
}

void LogCapture::drain() const {
    std::unique_lock lock(m_store->mutex);
    const std::uint64_t marker = ++m_store->markersPosted;
    // Posted under the lock, so markers go out in the order of their numbers. The sink needs the
    // same lock, so the record has to be written by another thread, which gets its turn once
    // wait_for releases the mutex.
    elmLog(kMarkerLevel, "", 0, "%u", {marker});
    // A later marker, posted by another thread, proves as much as this one, hence >=.
    if (!m_store->changed.wait_for(lock, kPatience,
                                   [&] { return m_store->lastMarker >= marker || !m_store->listening; })) {
        throw std::runtime_error("the logger does not write");
    }
}
