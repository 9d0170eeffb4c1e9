// Shared set-up of the driver and discovery tests: the built-in simulated
// hardware under the manual clock, and the tables as start-up leaves them
// (no device rows, crate server row 0 at 127.0.0.1:11111).
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "shell/main_start.h"
#include "shared/hardware.h"
#include "engine/hardware_search.h"
#include "shared/var.h"
#include "drivers/family.h"
#include "drivers/kmx.h"
#include "kmx_sim_control.h"
#include "platform/utility/clock_manual.h"
#include "rx/rx_sim_control.h"
#include "sim/sim_core.h"
#include "sim/sim_test_controls.h"
#include "tests/support/sim_program.h"

class DriverTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        testing_support::UseScenario(Scenario());
        sim::UseManualClock(true);
        HardwareSearchCalls = HardwareSearchHooks{}; // the reports are read back, not shown
        RecordedHardwareMessages().clear();
    }
    void TearDown() override { DeviceTreeCloseHardware(); }

    // The scenario of the test; empty for the built-in default.
    virtual std::string Scenario() const { return {}; }

    static void SetServer(int row, std::array<std::uint8_t, 4> ip, int port, bool enabled)
    {
        std::memcpy(KmxServerIp[row].ip, ip.data(), 4);
        KmxServerIp[row].port = port;
        KmxServerIp[row].enabled = enabled ? 1 : 0;
    }

    // Scan, search, a new tree from the search, and open it.
    static void DiscoverAndOpen()
    {
        GetKmxActiveList();
        FindArdenicDevices();
        CreateDeviceTreeFromSerials();
        DeviceTreeInitHardware();
    }

    static int RowOf(std::string_view serial)
    {
        for (int r = 0; r < DevicesN; ++r)
            if (std::string_view(DevicesTree[r].serial, strnlen(DevicesTree[r].serial, 16)) == serial) return r;
        return -1;
    }

    static std::string Serial(int row) { return std::string(DevicesTree[row].serial, strnlen(DevicesTree[row].serial, 16)); }

    static void AdvanceMs(std::uint64_t ms) { sim::AdvanceClockNs(ms * 1'000'000ull); }

    // Discovers and opens the default set; `row` becomes the opened row of
    // the module `serial`.
    static void OpenModuleRow(std::string_view serial, int& row)
    {
        DiscoverAndOpen();
        row = RowOf(serial);
        ASSERT_GE(row, 0) << serial;
        ASSERT_EQ(DevicesTree[row].opened, 1) << serial;
    }

    // The steps of a run before the reads: preparation, reset, start.
    static void PrepareAndStart(int row)
    {
        ASSERT_EQ(FamilyPrepareProc(row, 1), 0);
        ASSERT_EQ(FamilyAdcThread(0, nullptr, 0, row), 0);
        ASSERT_EQ(FamilyStart(row), 0);
    }

    // Acquisition reads of `row`, `step_ms` apart, until `values` values
    // came (or a pass limit); `max_words` per pass.
    static std::vector<double> ReadRun(int row, std::size_t values, int max_words, std::uint64_t step_ms)
    {
        std::vector<double> out;
        std::vector<double> block(1'000'000);
        for (int pass = 0; pass < 2000 && out.size() < values; ++pass) {
            AdvanceMs(step_ms);
            const int n = FamilyAdcThread(1, block.data(), max_words, row);
            out.insert(out.end(), block.begin(), block.begin() + n);
        }
        return out;
    }

    // One-shot reads of `row` into `buffer` (given to FamilyInitGetAdcKadrs),
    // a millisecond apart, until `values` values came or `passes` passed.
    static std::vector<double> ReadOneShot(int row, const std::vector<double>& buffer, std::size_t values,
                                           int passes = 500)
    {
        std::vector<double> got;
        for (int pass = 0; pass < passes && got.size() < values; ++pass) {
            AdvanceMs(1);
            const int n = FamilySimpleThread(1, row);
            got.insert(got.end(), buffer.begin(), buffer.begin() + n);
        }
        return got;
    }

    // Calls of the log whose line starts with `prefix`.
    static std::vector<std::string> Logged(std::string_view prefix)
    {
        std::vector<std::string> out;
        for (const auto& line : sim::CallLog())
            if (line.rfind(prefix, 0) == 0) out.push_back(line);
        return out;
    }

    util::ManualClockScope clock_{0}; // the drivers' short waits pass at once
};
