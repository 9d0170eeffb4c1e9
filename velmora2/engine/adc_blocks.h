// What the acquisition thread saw of the devices' blocks in the last run.
#pragma once

#include <cstdint>

// The most frames one block of the row held in the last run: how far apart
// the ends of the devices' records of one run may lie. Read once the
// thread has ended.
std::uint64_t LargestBlockFrames(int row);
