// Calibration coefficients of the channel display modes.
#include <gtest/gtest.h>

#include <string>

#include "core/hardware.h"
#include "core/var.h"
#include "display/calibr.h"

namespace {

class Calibr : public ::testing::Test {
protected:
    static constexpr int kRow = 3;
    void SetUp() override
    {
        DevicesTree[kRow] = DeviceTreeStr{};
        for (int i = 0; i < 128; ++i) {
            DevicesTree[kRow].factory_scale[i] = 1.0 + i / 1000.0;
            DevicesTree[kRow].factory_offset[i] = i;
        }
        for (int c = 0; c < MaxDeviceChannels; ++c) {
            DevicesTree[kRow].chan_scale[c] = 2.0;
            DevicesTree[kRow].chan_offset[c] = 0.5;
        }
        ChannelSetting.use_calibration = 1;
    }
    void TearDown() override { DevicesTree[kRow] = DeviceTreeStr{}; }
};

TEST_F(Calibr, CoefficientsByDeviceAndMode)
{
    struct Case {
        const char* what;
        int type_index, mode, channel, range, use_calibration;
        double offset, scale, zero;
    };
    const Case cases[] = {
        {"mode 0 is the raw sample", 1, 0, 0, 0, 1, 0, 1, 0},
        {"crate module in volts", 17, 1, 0, 0, 1, 0, 1, 0},
        {"crate module calibrated", 17, 2, 0, 0, 1, 0.5, 2, 0},
        {"board without factory correction", 1, 1, 0, 1, 1, 0, 10.0 / 32000, 0},
        {"board calibrated", 1, 2, 0, 1, 1, 0.5, 2 * 10.0 / 32000, 0},
        {"type 2 takes the range entry", 2, 1, 5, 2, 1, 0, 10.0 / (8000 * 16) * 1.002, 2},
        {"type 8 takes range * 4 + channel", 8, 1, 3, 2, 1, 0, 3.0 / (8192 * 10) * 1.011, 11},
        {"type 8 without use_calibration", 8, 1, 3, 2, 0, 0, 3.0 / (8192 * 10), 0},
        {"type 10 has no factory correction", 10, 1, 3, 2, 1, 0, 3.0 / (8000 * 10), 0},
        {"RX910 delivers volts", 38, 1, 0, 0, 1, 0, 1, 0},
        {"a range without a divisor keeps codes", 1, 1, 0, 9, 1, 0, 1, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        DevicesTree[kRow].type_index = c.type_index;
        ChannelSetting.use_calibration = c.use_calibration;
        double offset = -1, scale = -1, zero = -1;
        EXPECT_EQ(GetCalibr(1, c.mode, c.channel, c.range, &offset, &scale, &zero, kRow), 0);
        EXPECT_DOUBLE_EQ(offset, c.offset);
        EXPECT_DOUBLE_EQ(scale, c.scale);
        EXPECT_DOUBLE_EQ(zero, c.zero);
    }
}

TEST_F(Calibr, DamagedIndexesGiveTheIdentity)
{
    DevicesTree[kRow].type_index = 1;
    double offset = -1, scale = -1, zero = -1;
    GetCalibr(0, 2, 40, 0, &offset, &scale, &zero, kRow);
    EXPECT_EQ(scale, 1.0);
    GetCalibr(0, 2, 0, 0, &offset, &scale, &zero, 100);
    EXPECT_EQ(scale, 1.0);
    EXPECT_EQ(offset, 0.0);
}

} // namespace
