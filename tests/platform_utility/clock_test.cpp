/*
 * Checks the program's clock, its manual replacement, and the conversion between nanoseconds since
 * 1970 and local date and time. A ManualClockScope puts the manual clock in place for as long as
 * it lives; within it, wall and monotonic time move only when advanced, slept through or set. The
 * fixture fixes the time zone to UTC so the expected fields hold on any machine.
 */
#include "platform/utility/clock_manual.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <ctime>
#include <thread>

namespace {

// Local time in a fixed zone, whatever the machine's.
class UtilClock : public ::testing::Test {
protected:
    void SetUp() override
    {
        const char* tz = std::getenv("TZ");
        had_tz_ = tz != nullptr;
        // The value is copied because setenv may invalidate the pointer that getenv returned.
        if (tz) saved_tz_ = tz;
        ::setenv("TZ", "UTC", 1);
        ::tzset();
    }
    void TearDown() override
    {
        util::UseRealClock();
        if (had_tz_) ::setenv("TZ", saved_tz_.c_str(), 1);
        else ::unsetenv("TZ");
        ::tzset();
    }

private:
    // An unset TZ and an empty one mean different zones to the C library, so whether it was set is
    // kept apart from its text.
    bool had_tz_ = false;
    std::string saved_tz_;
};

// 5 March 2024 14:07:09.250 UTC.
constexpr std::int64_t March5 = 1709647629LL * 1'000'000'000 + 250'000'000;

TEST_F(UtilClock, ManualClockStandsStillUntilMoved)
{
    util::ManualClockScope manual(March5, 1000);
    EXPECT_TRUE(util::ManualClockInUse());
    EXPECT_EQ(util::WallTimeNs(), March5);
    EXPECT_EQ(util::WallTimeSeconds(), 1709647629);
    EXPECT_EQ(util::MonotonicNs(), 1000u);
    EXPECT_EQ(util::MonotonicNs(), 1000u);

    util::AdvanceManualClock(2'000'000'000);
    EXPECT_EQ(util::WallTimeNs(), March5 + 2'000'000'000);
    // Advancing moves both clocks by the same amount: 1000 + 2,000,000,000 ns.
    EXPECT_EQ(util::MonotonicNs(), 2'000'001'000u);

    // The user sets the clock back: wall time jumps, monotonic time does not.
    util::SetManualWallTime(March5 - 3600LL * 1'000'000'000);
    EXPECT_EQ(util::WallTimeSeconds(), 1709647629 - 3600);
    EXPECT_EQ(util::MonotonicNs(), 2'000'001'000u);
}

TEST_F(UtilClock, SleepUnderTheManualClockAdvancesIt)
{
    util::ManualClockScope manual(March5);
    // A wait loop of the kind the program runs for a scheduled start: an
    // hour passes in no real time.
    const std::uint64_t until = util::MonotonicNs() + 3600ull * 1'000'000'000;
    int passes = 0;
    // Each pass moves the manual clock by 5 ms, so the hour takes 3,600,000 / 5 = 720,000 passes.
    // If SleepMs really slept, this loop would last an hour.
    while (util::MonotonicNs() < until) {
        util::SleepMs(5);
        ++passes;
    }
    EXPECT_EQ(passes, 720000);
    EXPECT_EQ(util::WallTimeNs(), March5 + 3600LL * 1'000'000'000);
}

TEST_F(UtilClock, ScopeRestoresTheRealClock)
{
    {
        util::ManualClockScope manual(0);
        EXPECT_EQ(util::WallTimeSeconds(), 0);
    }
    EXPECT_FALSE(util::ManualClockInUse());
    // The bound lies in November 2023, far from the manual clock's 0, so only real time passes.
    EXPECT_GT(util::WallTimeSeconds(), 1700000000);
}

TEST_F(UtilClock, LocalDateTimeAndFormatting)
{
    const util::LocalDateTime t = util::ToLocalDateTime(March5);
    EXPECT_EQ(t.year, 2024);
    EXPECT_EQ(t.month, 3);
    EXPECT_EQ(t.day, 5);
    EXPECT_EQ(t.hour, 14);
    EXPECT_EQ(t.minute, 7);
    EXPECT_EQ(t.second, 9);
    EXPECT_EQ(t.millisecond, 250);
    // Weekdays are numbered as in tm_wday, with Sunday as 0.
    EXPECT_EQ(t.weekday, 2);  // a Tuesday

    EXPECT_EQ(util::FormatDateTime(t, "%d-%m-%Y %H:%M:%S"), "05-03-2024 14:07:09");
    EXPECT_EQ(util::FormatDateTime(t, ""), "");
    EXPECT_EQ(util::LocalDateTimeToSeconds(t), 1709647629);

    util::ManualClockScope manual(March5);
    EXPECT_EQ(util::FormatDateTime(util::CurrentLocalDateTime(), "%H:%M:%S"), "14:07:09");
}

TEST_F(UtilClock, TimesBefore1970)
{
    // The split into seconds and milliseconds must round down: rounding toward zero would give
    // 1970 with 0 seconds instead of 23:59:59.999 the day before.
    const util::LocalDateTime t = util::ToLocalDateTime(-1);  // one nanosecond before
    EXPECT_EQ(t.year, 1969);
    EXPECT_EQ(t.second, 59);
    EXPECT_EQ(t.millisecond, 999);
}

TEST_F(UtilClock, OutOfRangeFieldsAreNormalised)
{
    util::LocalDateTime t;
    t.year = 2024;
    t.month = 2;
    t.day = 30;  // 1 March in a leap year
    t.dst = 0;
    // This is midnight UTC on 1 March 2024: the day past the end of February carries over into the
    // next month.
    EXPECT_EQ(util::LocalDateTimeToSeconds(t), 1709251200);
}

} // namespace
