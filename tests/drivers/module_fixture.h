// Shared set-up of the crate-module family tests: the default simulated set
// discovered and opened, one module row under test, and reads through the
// family dispatch under the manual clock.
#pragma once

#include <algorithm>
#include <functional>
#include <initializer_list>
#include <string>
#include <vector>

#include "driver_fixture.h"

class ModuleTest : public DriverTest {
protected:
    int row_ = -1;

    // Serial of the module under test in the default set.
    virtual std::string Module() const = 0;

    void SetUp() override
    {
        DriverTest::SetUp();
        OpenModuleRow(Module(), row_);
    }

    DeviceTreeStr& Row() { return DevicesTree[row_]; }

    // Switches on exactly `channels`, each on `range`, and derives the frame.
    void SwitchOn(std::initializer_list<int> channels, int range = 0)
    {
        std::fill(std::begin(Row().chan_on), std::end(Row().chan_on), 0);
        for (int c : channels) {
            Row().chan_on[c] = 1;
            Row().range[c] = static_cast<std::uint8_t>(range);
        }
        CheckDeviceTreeVars();
    }

    void PrepareAndStart() { DriverTest::PrepareAndStart(row_); }

    // Acquisition reads until `values` values came (or a pass limit).
    std::vector<double> Read(std::size_t values, int max_words = 100'000, std::uint64_t step_ms = 5)
    {
        std::vector<double> out;
        std::vector<double> block(static_cast<std::size_t>(max_words));
        for (int pass = 0; pass < 2000 && out.size() < values; ++pass) {
            AdvanceMs(step_ms);
            const int n = FamilyAdcThread(1, block.data(), max_words, row_);
            EXPECT_LE(n, max_words);
            out.insert(out.end(), block.begin(), block.begin() + n);
        }
        return out;
    }

    // One-shot read of `values` values: prepares, starts, polls every
    // millisecond and stops.
    std::vector<double> ReadOnce(std::size_t values)
    {
        std::vector<double> buffer(600'000);
        EXPECT_EQ(FamilyInitGetAdcKadrs(100, buffer.data(), row_), 0);
        EXPECT_EQ(FamilyStart(row_), 0);
        auto got = ReadOneShot(row_, buffer, values, 2000);
        EXPECT_EQ(FamilyStop(row_), 0);
        return got;
    }

    // Checks every value against `expected(position in frame, frame)`.
    static void ExpectFrames(const std::vector<double>& values, std::size_t frame_values,
                             const std::function<double(std::size_t, std::uint64_t)>& expected, double tolerance)
    {
        ASSERT_GT(frame_values, 0u);
        ASSERT_EQ(values.size() % frame_values, 0u);
        for (std::size_t i = 0; i < values.size(); ++i)
            ASSERT_NEAR(values[i], expected(i % frame_values, i / frame_values), tolerance) << "value " << i;
    }

    // One step of a signed code of `bits` bits over +-full_scale.
    static double Lsb(double full_scale, int bits) { return full_scale / ((1 << (bits - 1)) - 1); }

    // The last logged call starting with `prefix` ("" when none).
    static std::string LastLogged(std::string_view prefix)
    {
        const auto lines = Logged(prefix);
        return lines.empty() ? std::string{} : lines.back();
    }
};
