// Calls made to many devices at once: which of them the caller is told did
// not answer.
#include <atomic>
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

} // namespace
