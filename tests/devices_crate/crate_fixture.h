// Shared set-up of the simulated crate tests: the built-in scenario, the
// manual clock and a clean call log for every test.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "kmx_sim_control.h"
#include "kmxapi.h"
#include "sim/sim_core.h"
#include "sim/sim_test_controls.h"

constexpr std::uint32_t kLocalhost = 0x7F000001; // 127.0.0.1
constexpr std::uint16_t kPort = 11111;

class CrateTest : public ::testing::Test {
protected:
    void SetUp() override { sim::UseManualClock(true); }

    static void AdvanceMs(std::uint64_t ms) { sim::AdvanceClockNs(ms * 1000000ull); }

    // Calls whose log line starts with `prefix`.
    static std::vector<std::string> Logged(std::string_view prefix)
    {
        std::vector<std::string> out;
        for (const auto& l : sim::CallLog())
            if (l.rfind(prefix, 0) == 0) out.push_back(l);
        return out;
    }

    static KMX CrateLink(const char* serial)
    {
        KMX link;
        KMX_Init(&link);
        link.address = kLocalhost;
        link.port = kPort;
        std::strncpy(link.serial, serial, 15);
        return link;
    }
};
