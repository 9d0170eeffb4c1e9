// The main of every test program: each test starts from the state start-up
// leaves (program_state.h), a test that leaves behind what cannot be put
// back fails, and a failed run in a shuffled order says how to repeat it.
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include <unistd.h>

#include <gtest/gtest.h>

#include "tests/support/program_state.h"

namespace {

class StateKeeper : public ::testing::EmptyTestEventListener {
public:
    void OnTestStart(const ::testing::TestInfo&) override
    {
        for (testing_support::StateLayer& layer : testing_support::StateLayers())
            if (layer.reset) layer.reset();
    }

    // Runs before the result is printed (end events go to the listeners in
    // reverse order), so a leftover fails the test that left it.
    void OnTestEnd(const ::testing::TestInfo&) override
    {
        for (testing_support::StateLayer& layer : testing_support::StateLayers()) {
            if (!layer.leftovers) continue;
            for (const std::string& what : layer.leftovers())
                ADD_FAILURE() << "the test leaves behind (" << layer.name << "): " << what;
        }
    }

    // The seed is taken as the run begins: gtest moves it on after each
    // run, so at the program's end it names the next order, not this one.
    void OnTestIterationStart(const ::testing::UnitTest& unit, int) override { seed_ = unit.random_seed(); }

    void OnTestProgramEnd(const ::testing::UnitTest& unit) override
    {
        if (!unit.Passed() && GTEST_FLAG_GET(shuffle))
            std::printf("The tests ran in a shuffled order; repeat it with --gtest_shuffle --gtest_random_seed=%d\n",
                        seed_);
    }

private:
    int seed_ = 0;
};

// Whether a thread other than the caller is running or ending: anything
// but asleep or stopped. A joined thread can still be ending in the system
// for a moment after the join returned, longer on a busy machine.
bool AThreadIsEnding()
{
    const std::string self = std::to_string(::gettid());
    std::error_code ec;
    for (const auto& task : std::filesystem::directory_iterator("/proc/self/task", ec)) {
        if (task.path().filename() == self) continue;
        std::string stat;
        std::getline(std::ifstream(task.path() / "stat"), stat);
        const std::size_t name_end = stat.rfind(')');
        if (name_end == std::string::npos || name_end + 2 >= stat.size()) continue; // gone meanwhile
        const char state = stat[name_end + 2];
        if (state != 'S' && state != 'T' && state != 't' && state != 'I') return true;
    }
    return false;
}

// LeakSanitizer's check at exit holds every thread still and reads its
// registers and stack; a thread ending at that moment crashes the check
// although every test passed. The program ends only once every thread it
// started is gone or asleep (threads a test leaves waiting on purpose).
void WaitForEndingThreads()
{
    for (int ms = 0; ms < 60'000 && AThreadIsEnding(); ++ms) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

} // namespace

// Defined by the user-interface harness: ends the toolkit's shared worker
// threads, so none ends by itself while LeakSanitizer checks at exit.
extern "C" void VelmoraTestEndToolkitWorkers() __attribute__((weak));

int main(int argc, char** argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    if (!GTEST_FLAG_GET(list_tests)) {
        for (testing_support::StateLayer& layer : testing_support::StateLayers())
            if (layer.capture) layer.capture();
        ::testing::UnitTest::GetInstance()->listeners().Append(new StateKeeper);
    }
    const int result = RUN_ALL_TESTS();
    if (VelmoraTestEndToolkitWorkers != nullptr) VelmoraTestEndToolkitWorkers();
    WaitForEndingThreads();
    return result;
}
