/*
 * Checks the log from the macro ELM to the sinks: the test of formats at compile time, the text of
 * a record and the queue between callers and sinks. ELM queues a record with the logger held by
 * CRtSys; the thread of a started logger, a call of processNext or the shutdown takes it out and
 * offers it to the sinks. The logger owns its sinks, so a Sink reports to a Seen that lives
 * outside. The tests call finish, which deletes the logger, before they look at the lines.
 */
#include "runtime/log/elm.h"

#include <gmock/gmock.h>

#include <atomic>
#include <limits>
#include <stdexcept>
#include <thread>
#include <vector>

#include "runtime/log/elm_console_logger.h"
#include "runtime/rt_sys.h"
#include "runtime/text/date_time.h"
#include "runtime/text/error.h"
#include "support/eventually.h"

namespace {

using testing::ElementsAre;
using testing::EndsWith;
using testing::HasSubstr;

// What a Sink has seen. Read it when the logger is gone, or is not started.
struct Seen {
    std::vector<std::string> lines;
    // Atomic because a test polls it while the logger's thread is running; the lines have no such
    // protection.
    std::atomic<int> flushes = 0;
    std::function<void()> onWrite = [] {};
};

class Sink final : public IElmLogger {
public:
    explicit Sink(Seen& seen, std::uint32_t levelMask = kElmAllLevels) : m_seen(seen), m_levelMask(levelMask) {}

    std::size_t write(std::string_view text, E_ElmLevel) override {
        // Runs before the line is stored, so a hook that throws leaves no line, and one that waits
        // holds up the logger's thread.
        m_seen.onWrite();
        m_seen.lines.emplace_back(text);
        return text.size();
    }
    // A flush before the first line is not counted, so waiting for one cannot end too early.
    void flush() override { m_seen.flushes += m_seen.lines.empty() ? 0 : 1; }
    // A mask of 0 is the way for a test to make an invalid sink.
    bool isValid() const override { return m_levelMask != 0; }
    bool isActive() const override { return true; }
    void setActive(bool) override {}
    std::uint32_t getLevelMask() const override { return m_levelMask; }
    E_ElmLoggerType getType() const override { return E_ElmLoggerType::Memory; }

private:
    Seen& m_seen;
    std::uint32_t m_levelMask;
};

// The second string has one letter for each argument, s for text and d for a number; %% takes
// none.
static_assert(elmFormatFits("[%s] %04d%% %lu %02X", "sddd"));
static_assert(!elmFormatFits("%s", "d") && !elmFormatFits("%d", "s") && !elmFormatFits("%f", "d"));
static_assert(!elmFormatFits("%d", "") && !elmFormatFits("%d %d", "d") && !elmFormatFits("%d", "dd"));
// A lone % at the end does not fit, and five arguments are too many even when each has its
// conversion.
static_assert(!elmFormatFits("%d %", "d") && !elmFormatFits("%d%d%d%d%d", "ddddd"));
static_assert(std::string_view(elmSourcePath("../../src/api/a.cpp")) == "api/a.cpp");
static_assert(std::string_view(elmSourcePath("src/a.cpp")) == "a.cpp");

std::string formatted(const char* format, std::initializer_list<ElmArgument> arguments) {
    std::string text;
    elmAppendFormatted(text, format, arguments);
    return text;
}

TEST(ElmFormat, ReadsTheSameInEveryBuild) {
    // Without arguments the text is taken as it is, and even %% is not shortened.
    EXPECT_EQ(formatted("%d and %% stay", {}), "%d and %% stay");
    EXPECT_EQ(formatted("%04d.%i %d%%", {7, -3, E_Error::AnswerTimeout}), "0007.-3 510%");
    // The conversion decides how 32 bits are read: 0x80000001 is -2147483647 under %d, and -1 is
    // 4294967295 under %u.
    EXPECT_EQ(formatted("%d %u 0x%08x %02X", {0x80000001U, -1, 255U, std::uint8_t{10}}),
              "-2147483647 4294967295 0x000000ff 0A");
    // A long counts as 32 bits even where the platform gives it 64: 4294967296 - 2147024894 =
    // 2147942402.
    EXPECT_EQ(formatted("%lu %ld %lu", {-2147024894L, -5L, 12002UL}), "2147942402 -5 12002");
    // Types of 64 bits keep their whole value and their own sign, even under %d.
    EXPECT_EQ(formatted("%d %d", {std::int64_t{3'000'000'000}, std::numeric_limits<std::uint64_t>::max()}),
              "3000000000 18446744073709551615");
    // The first argument is the two characters %d, which must come out as text and not be read as
    // a format again.
    EXPECT_EQ(formatted("%s|%-4s|%.2s|%s",
                        {std::string_view("%dxyz", 2), "a", std::string("abc"), static_cast<const char*>(nullptr)}),
              "%d|a   |ab|(null)");
    EXPECT_EQ(formatted("%s.", {std::string("a\0b", 3)}), "a.") << "a NUL would hide the rest of the file";

    const std::uint8_t bytes[] = {0x00, 0xAB, 0x10};
    EXPECT_EQ(formatted("%s<%s>", {ElmByteArray(bytes), ElmByteArray({})}), "00AB10<>");
}

std::string header(T_ElapsedTime time, T_ElmTimeBase base, const char* file = "a/sixteen_ch.cpp") {
    Seen seen;
    Sink sink(seen);
    // The format is empty and no queue is involved, so the single line written is the bare header.
    CElmBlock(time, ELM_SEVERE, file, 458, "", {}).process(sink, base);
    return seen.lines.at(0);
}

TEST(ElmBlock, HeaderShowsLevelTimeAndSourceInColumns) {
    // The zone is shared by the whole program, so it is put back after the checks that change it.
    const T_Zone zone = CDateTime::GetZone();
    // Ties a date to the elapsed time of 1000 ms. A record at 4123 is 3123 ms later, which makes
    // 9:05:00 into 9:05:03.123.
    const T_ElmTimeBase base{CDateTime(2024, 12, 18, 9, 5, 0, 0).GetSeconds(), 1000};
    CDateTime::SetZone(0, 0, false);
    EXPECT_EQ(header({4123, 123456}, base),
              "\r\nELM_SEVERE   18.12.2024_ 9:05:03.123000+00:00                   a/sixteen_ch.cpp     458    ");
    // 999 lies before the 1000 of the base. The time stays at the base, where an unsigned
    // difference would wrap to a huge one.
    EXPECT_THAT(header({999, 0}, base), HasSubstr("18.12.2024_ 9:05:00.000000")) << "older than the base";
    EXPECT_THAT(header({1007 + 60ULL * 86'400'000, 0}, base), HasSubstr("16.2.2025_ 9:05:00.007000"))
        << "beyond 32 bits of milliseconds";
    EXPECT_THAT(header({}, base, "a/path/that/is/longer/than/its/column.cpp"),
                HasSubstr("+00:00     a/path/that/is/longer/than/its/column.cpp     458"));
    // The minutes take the sign of the hours: 9:05 less 2:30 is 6:35.
    CDateTime::SetZone(-2, 30, false);
    EXPECT_THAT(header({1000, 0}, base), HasSubstr("_ 6:35:00.000000-02:30"));
    CDateTime::SetZone(zone.hours, zone.minutes, zone.daylightSaving);

    // Without a base the elapsed time itself is shown: 3,723,004 ms are 1:02:03.004. The second
    // number, if it is not 0, gives the finer digits .004567, and the zone stays +00:00.
    EXPECT_THAT(header({3'723'004, 4567}, {}), HasSubstr("\r\nELM_SEVERE       1:02:03.004567+00:00     "));
    EXPECT_THAT(header({3'723'004, 0}, {}), HasSubstr("1:02:03.004000"));
}

class Elm : public testing::Test {
protected:
    // A logger that is not started, with one sink that reports to `seen`.
    CElm& makeLogger(std::uint32_t capacity = 1000) {
        rtSys.setElm(std::make_unique<CElm>(capacity));
        EXPECT_TRUE(rtSys.getElm()->addLogger(std::make_unique<Sink>(seen)));
        return *rtSys.getElm();
    }

    const std::vector<std::string>& finish() {
        // Deleting the logger writes what is still queued and ends its thread, so the lines can
        // then be read without a lock.
        rtSys.setElm(nullptr);
        return seen.lines;
    }

    // Declared before rtSys and so destroyed after it, because the sink refers to it up to the
    // logger's end.
    Seen seen;
    CRtSys rtSys;
};

TEST_F(Elm, ArgumentsAreCopiedAndOnlyWhenTheRecordIsWanted) {
    int evaluated = 0;
    ELM(ELM_LOG, "no logger %d", ++evaluated);
    makeLogger();
    // The result is the mask in effect, from which the unknown bit 0x40 has been dropped.
    EXPECT_EQ(CElm::setLevelMask(ELM_WARNING | 0x40), ELM_WARNING);
    ELM(ELM_LOG, "masked %d", ++evaluated);
    std::string text(40, 'a');
    // The 1 expected at the end proves that neither macro above evaluated its argument. The record
    // becomes text in finish, when one string has been overwritten and the other is gone, so both
    // have to be copied here.
    ELM(ELM_WARNING, "%s %s %d", text, std::string(40, 'b').c_str(), ++evaluated);
    text.assign(40, 'x');
    CElm::setLevelMask(kElmAllLevels);

    EXPECT_THAT(finish(), ElementsAre(EndsWith(std::string(40, 'a') + ' ' + std::string(40, 'b') + " 1")));
}

TEST_F(Elm, FullQueueLosesItsOldestRecordButNoneToTheShutDown) {
    for (const bool started : {false, true}) {
        seen.lines.clear();
        CElm& elm = makeLogger(3);
        for (int i = 1; i <= 4; ++i) {
            ELM(ELM_LOG, "#%d", i);
        }
        // The mask is checked when a record is made. Those already in the queue must still be
        // written, whether by the thread or by the shutdown.
        CElm::setLevelMask(0);
        if (started) {
            elm.start();
        }
        EXPECT_THAT(finish(), ElementsAre(EndsWith("#2"), EndsWith("#3"), EndsWith("#4")));
        CElm::setLevelMask(kElmAllLevels);
    }
}

TEST_F(Elm, CommandsAndTheTerminateRecordActInTheirTurn) {
    CElm& elm = makeLogger();
    CElm::postCommand(E_ElmCommand::PauseLogging);
    ELM(ELM_LOG, "paused");
    CElm::postCommand(E_ElmCommand::ResumeLogging);
    ELM(ELM_LOG, "resumed");
    CElm::postTerminate();
    ELM(ELM_LOG, "too late");
    // The two commands and two records each return false, and the terminate record is the fifth
    // and returns true. Whatever comes after it is dropped, even by the shutdown.
    for (int i = 0; i < 4; ++i) {
        EXPECT_FALSE(elm.processNext());
    }
    EXPECT_TRUE(elm.processNext());
    EXPECT_THAT(finish(), ElementsAre(EndsWith("Process logger command 0\n (CMD_PAUSE_LOGGING)"), EndsWith("resumed")));
}

TEST_F(Elm, EachSinkGetsItsLevelsWhateverTheOthersDo) {
    Seen warnings;
    Seen broken;
    // Throws on each record. The thread has to survive that, or "two" would reach no sink.
    broken.onWrite = [] { throw std::runtime_error("broken"); };
    CElm& elm = makeLogger();
    elm.addLogger(std::make_unique<Sink>(warnings, ELM_WARNING));
    elm.addLogger(std::make_unique<Sink>(broken));
    elm.start();
    ELM(ELM_LOG, "one");
    ELM(ELM_WARNING, "two");
    EXPECT_THAT(finish(), ElementsAre(EndsWith("one"), EndsWith("two")));
    EXPECT_THAT(warnings.lines, ElementsAre(EndsWith("two")));
}

TEST_F(Elm, InvalidAndSixthSinksStayTheCallers) {
    CElm& elm = makeLogger();
    std::unique_ptr<IElmLogger> invalid = std::make_unique<Sink>(seen, 0);
    EXPECT_FALSE(elm.addLogger(std::move(invalid)));
    // std::move alone moves nothing; the pointer is emptied when addLogger accepts the sink, so
    // after a refusal the caller still owns it.
    EXPECT_TRUE(invalid);
    // makeLogger has added the first sink, so these four fill the five places.
    for (int i = 2; i <= 5; ++i) {
        EXPECT_TRUE(elm.addLogger(std::make_unique<Sink>(seen)));
    }
    std::unique_ptr<IElmLogger> sixth = std::make_unique<Sink>(seen);
    EXPECT_FALSE(elm.addLogger(std::move(sixth)));
    EXPECT_FALSE(elm.removeLogger(E_ElmLoggerType::File));
    EXPECT_TRUE(elm.removeLogger(E_ElmLoggerType::Memory));
    EXPECT_TRUE(elm.addLogger(std::move(sixth)));
}

TEST_F(Elm, StuckSinkHoldsUpNoCallerAndSilenceFlushes) {
    // The hook refers to these events, so finish has to end the logger's thread before they go out
    // of scope.
    CManualResetEvent writing;
    CManualResetEvent proceed;
    seen.onWrite = [&] {
        writing.set();
        proceed.wait();
    };
    makeLogger(2).start();
    ELM(ELM_LOG, "first");
    // Waits until "first" has left the queue; otherwise the flood below could push it out. The
    // queue of 2 then ends with #99 and #100.
    writing.wait();
    for (int i = 1; i <= 100; ++i) {
        ELM(ELM_LOG, "#%d", i);
    }
    proceed.set();
    // Has to come before finish, to show that the logger flushes when it runs out of records and
    // not just when it is shut down.
    EXPECT_TRUE(eventually([&] { return seen.flushes > 0; }));
    EXPECT_THAT(finish(), ElementsAre(EndsWith("first"), EndsWith("#99"), EndsWith("#100")));
}

TEST_F(Elm, CallsThatRaceWithTheLoggersDeletionAreDropped) {
    const auto flood = [](const std::stop_token& stop) {
        while (!stop.stop_requested()) {
            ELM(ELM_LOG, "%s", "flood");
            std::this_thread::yield();
        }
    };
    std::atomic<int> written = 0;
    seen.onWrite = [&] { ++written; };
    // Both threads keep logging while loggers come and go. At the end of the test they are told to
    // stop and are joined, before the fixture is destroyed.
    const std::jthread first(flood);
    const std::jthread second(flood);
    for (int round = 0; round < 20; ++round) {
        written = 0;
        makeLogger(16).start();
        // Makes sure that this round's logger is in use when finish deletes it.
        EXPECT_TRUE(eventually([&] { return written > 0; }));
        finish();
    }
}

TEST(ElmConsoleLogger, PrintsUnlessPaused) {
    CElmConsoleLogger console(kElmAllLevels);
    testing::internal::CaptureStdout();
    // The text must not be taken as a format, so %s is printed as it is and the count is 5.
    const std::size_t printed = console.write("100%s", ELM_LOG);
    console.command(E_ElmCommand::PauseLogging);
    console.write("paused", ELM_LOG);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "100%s");
    EXPECT_EQ(printed, 5U);
}

}  // namespace
