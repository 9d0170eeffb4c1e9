// Calls made to many devices at once: which of them the caller is told did
// not answer.
#include <atomic>
#include <chrono>
#include <vector>

#include <gtest/gtest.h>

#include "engine/device_calls.h"
#include "tests/support/let_program_run.h"

namespace {

// The answering call's thread is held where it tells that its call has
// answered, until the CallEachRow waiting for it has looked at its calls
// twice since (so it has seen what the call told by then) or has returned.
std::atomic<bool> g_answering{false};
std::atomic<int> g_looks_since{0};
std::atomic<bool> g_returned{false};

void HoldTheAnswer(int)
{
    g_answering = true;
    while (g_looks_since.load() < 2 && !g_returned.load()) testing_support::LetTheProgramRun();
}

// The waiting CallEachRow's work between its looks at the calls.
bool CountALook()
{
    if (g_answering.load()) g_looks_since.fetch_add(1);
    return false;
}

struct HeldAnswers {
    HeldAnswers() { OnDeviceCallAnswered(HoldTheAnswer); }
    ~HeldAnswers() { OnDeviceCallAnswered(nullptr); }
    HeldAnswers(const HeldAnswers&) = delete;
    HeldAnswers& operator=(const HeldAnswers&) = delete;
};

// A call that has answered is never returned as unanswered, whichever
// moment its caller looks: its row is free by the time its answer counts.
// (The program's clock stands still in tests: the limit never passes.)
TEST(DeviceCalls, ACallThatAnsweredIsNeverToldAsUnanswered)
{
    g_answering = false;
    g_looks_since = 0;
    g_returned = false;
    const std::vector<int> rows = {0};
    std::vector<int> unanswered;
    {
        const HeldAnswers held;
        unanswered = CallEachRow(rows, [](int) {}, CountALook);
        g_returned = true;
        while (DeviceCallsLeftBehind() > 0) testing_support::LetTheProgramRun();
    }
    EXPECT_TRUE(unanswered.empty()) << "row " << unanswered.front() << " told as unanswered";
    EXPECT_FALSE(DeviceCallPending(0));
}

// A call owed to a row whose device is still in an earlier call is made
// once that call has answered, on its thread, before the row is free: no
// call comes between, and one asked without owing it is not made at all.
// Both are counted as left behind until they have been made.
// A call that has answered stays answered when its row is taken again at
// once (a read of it left to its reader) while the caller still waits for
// the batch's other calls.
TEST(DeviceCalls, ACallWhoseRowIsTakenAgainAtOnceStaysAnswered)
{
    static std::atomic<bool> first_done{false}, held{false};
    first_done = held = false;
    const std::vector<int> rows = {0, 1};
    const std::vector<int> unanswered = CallEachRow(
        rows,
        [](int row) {
            if (row == 0) {
                first_done = true;
                return;
            }
            while (!held.load()) testing_support::LetTheProgramRun();
        },
        [] {
            if (!held.load() && first_done.load() && !DeviceCallPending(0)) held = HoldRowInCall(0);
            return false;
        });
    const bool was_held = held.load();
    if (was_held) ReleaseRowAfterCall(0);
    while (DeviceCallsLeftBehind() > 0) testing_support::LetTheProgramRun();

    ASSERT_TRUE(was_held);
    EXPECT_TRUE(unanswered.empty()) << "row " << unanswered.front() << " told as unanswered";
    EXPECT_FALSE(DeviceCallPending(0));
}

TEST(DeviceCalls, ACallOwedToABusyRowIsMadeOnceItsCallHasAnswered)
{
    static std::atomic<bool> answer{false}, first_answered{false}, owed_made{false}, owed_after_first{false},
        skipped_made{false};
    answer = first_answered = owed_made = owed_after_first = skipped_made = false;
    const std::vector<int> rows = {0};
    // A limit of 0: each CallEachRow returns at once, its call left behind.
    const std::vector<int> first = CallEachRow(
        rows,
        [](int) {
            while (!answer.load()) testing_support::LetTheProgramRun();
            first_answered = true;
        },
        {}, 0);
    const std::vector<int> owed = CallEachRow(
        rows,
        [](int) {
            owed_after_first = first_answered.load();
            owed_made = true;
        },
        {}, 0, WhileCallPending::CallAfter);
    const std::vector<int> skipped = CallEachRow(rows, [](int) { skipped_made = true; }, {}, 0);
    const int left_while_held = DeviceCallsLeftBehind();
    const bool owed_before_the_answer = owed_made.load();
    answer = true;
    while (DeviceCallsLeftBehind() > 0) testing_support::LetTheProgramRun();

    EXPECT_EQ(first, rows);
    EXPECT_EQ(owed, rows);
    EXPECT_EQ(skipped, rows);
    EXPECT_EQ(left_while_held, 2);
    EXPECT_FALSE(owed_before_the_answer);
    EXPECT_TRUE(owed_made.load());
    EXPECT_TRUE(owed_after_first.load());
    EXPECT_FALSE(skipped_made.load());
    EXPECT_FALSE(DeviceCallPending(0));
}

// A call that holds does not hold the batch's calls after it: they are
// made while it holds, and the batch returns once they and it answered.
TEST(DeviceCalls, ACallThatHoldsHoldsNoCallAfterIt)
{
    static std::atomic<int> others_made{0};
    static std::atomic<bool> others_made_while_held{false};
    others_made = 0;
    others_made_while_held = false;
    const std::vector<int> rows = {0, 1, 2};
    const std::vector<int> unanswered = CallEachRow(rows, [](int row) {
        if (row != 0) {
            others_made.fetch_add(1);
            return;
        }
        // Held until the others were made, or for a while, as a device that
        // never answers would be; the program's clock stands still, so only
        // this lets the batch end without them.
        const auto guard = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (others_made.load() < 2 && std::chrono::steady_clock::now() < guard) testing_support::LetTheProgramRun();
        others_made_while_held = others_made.load() == 2;
    }, {});
    while (DeviceCallsLeftBehind() > 0) testing_support::LetTheProgramRun();

    EXPECT_TRUE(unanswered.empty());
    EXPECT_TRUE(others_made_while_held.load()) << "the calls after a held one waited for it";
}

} // namespace
