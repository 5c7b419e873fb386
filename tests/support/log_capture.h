#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

class CRtSys;

// Collects what the library logs while this object lives. It puts a running logger into the current runtime
// system, or joins the started one that is there, and makes a bare runtime system when there is none. So a
// runtime system of the test's own is made first. One at a time; the queries may be called from any thread.
class LogCapture {
public:
    LogCapture();
    ~LogCapture();

    // Everything that was logged before the call, headers included, as a log file would hold it.
    std::string text() const;
    bool contains(std::string_view part) const { return count(part) != 0; }
    std::size_t count(std::string_view part) const;

    // For what another thread is yet to log. False when `part` has not appeared `times` times within kPatience.
    [[nodiscard]] bool waitFor(std::string_view part, std::size_t times = 1) const;

    // Forgets everything that was logged before the call.
    void clear();

private:
    struct Store;
    class Sink;

    void drain() const;

    std::unique_ptr<CRtSys> m_ownRtSys;
    std::shared_ptr<Store> m_store;  // shared with the sink, which goes when its logger does
    bool m_ownLogger = false;
};
