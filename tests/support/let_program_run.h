// How a test lets the program's threads run while it waits for them or
// paces them.
#pragma once

#include <chrono>
#include <thread>

namespace testing_support {

// A moment's sleep: the processor is left to the program's threads, and the
// program's own polling sees no test thread ready to run that it would have
// to yield to. A yield instead would hand a busy machine's processor to
// another process for the rest of its turn, on every pass of the wait.
inline void LetTheProgramRun()
{
    std::this_thread::sleep_for(std::chrono::microseconds(50));
}

} // namespace testing_support
