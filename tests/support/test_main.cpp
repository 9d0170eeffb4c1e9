// The main of every test program: each test starts from the state start-up
// leaves (program_state.h), a test that leaves behind what cannot be put
// back fails, and a failed run in a shuffled order says how to repeat it.
#include <cstdio>
#include <string>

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
    return result;
}
