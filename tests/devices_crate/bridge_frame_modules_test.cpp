// Frame-mode, bridge and self-calibrating modules.
#include <algorithm>
#include <array>

#include "KMX3API.h"
#include "KMX40API.h"
#include "KMX41API.h"
#include "crate_fixture.h"
#include "kmx42api.h"

namespace {

using BridgeFrameTest = CrateTest;

// KMX40_FrameStart asks for one block of 201 words: 100 points times two channels, plus a trailing
// word. Time comes from the manual clock, so the 5 ms before the first start yield nothing, and a
// frame is complete 1 ms after its start.
TEST_F(BridgeFrameTest, KMX40TakesOneFramePerFrameStartAndEndsItWithATrailer)
{
    KMX40_DESC d{};
    KMX40_Init(&d);
    ASSERT_EQ(KMX40_Open(&d, kLocalhost, kPort, "HUB0001", 8), 0);
    // The result is 0 when loaded and non-zero when not, the reverse of a boolean.
    EXPECT_NE(KMX40_FPGAIsLoaded(&d), 0);
    ASSERT_EQ(KMX40_LoadFPGA(&d, "kmx40_fpga.rbf", 0, 0), 0);
    EXPECT_EQ(KMX40_FPGAIsLoaded(&d), 0);
    double achieved = 0;
    ASSERT_EQ(KMX40_FillAdcFreq(&d, 100000, 0, &achieved), 0);
    EXPECT_DOUBLE_EQ(achieved, 100000);
    d.channel[0] = {1, 0, 0, 0, 0, 0};
    d.channel[1] = {1, 2, 0, 0, 0, 0};
    d.frame_size = 100; // 1 ms of points
    ASSERT_EQ(KMX40_SetADC(&d), 0);
    EXPECT_EQ(d.frame_words, 201);
    ASSERT_EQ(KMX40_Start(&d), 0);
    int event = -1;
    std::array<std::uint32_t, 1000> w{};
    AdvanceMs(5);
    ASSERT_EQ(KMX40_WaitEvent(&d, &event, nullptr, 1), 0);
    EXPECT_EQ(event, KMX40_EVENT_NONE); // no frame started
    ASSERT_EQ(KMX40_FrameStart(&d), 0);
    ASSERT_EQ(KMX40_Recv(&d, w.data(), nullptr, 1000, 20), 0); // not complete yet
    AdvanceMs(1);
    ASSERT_EQ(KMX40_WaitEvent(&d, &event, nullptr, 1), 0);
    EXPECT_EQ(event, KMX40_EVENT_FRAME);
    // The second start is made before the first frame is read. Both frames finish within the 5 ms,
    // yet a receive with room for 1000 words returns 201, so blocks are never joined in one call.
    ASSERT_EQ(KMX40_FrameStart(&d), 0);
    AdvanceMs(5);
    ASSERT_EQ(KMX40_Recv(&d, w.data(), nullptr, 1000, 20), 201); // stops at the frame's end
    // The count leaves out the trailer. Index 199 is step 99 of the second channel.
    int count = 200;
    std::array<double, 200> v{};
    std::uint8_t status = 9;
    ASSERT_EQ(KMX40_ProcessData(&d, w.data(), v.data(), &count, 1, &status, 0), 0);
    EXPECT_EQ(status, 0);
    EXPECT_NEAR(v[199], sim::SignalValue(40001, 1, 99, 100000), 2.0 / 32767);
    EXPECT_EQ(KMX40_Recv(&d, w.data(), nullptr, 1000, 20), 201); // the second frame
    EXPECT_EQ(KMX40_Recv(&d, w.data(), nullptr, 1000, 20), 0);
}

// The block is written, the descriptor closed and initialised again, and the block read back after
// a new open, so equality shows that it is kept outside the descriptor.
TEST_F(BridgeFrameTest, KMX41UserCalibrationBlockPersistsAndApplies)
{
    KMX41_DESC d{};
    KMX41_Init(&d);
    EXPECT_EQ(KMX41_Open(&d, kLocalhost, kPort, "HUB0001", 9, nullptr), KMX_ERR_FILE);
    ASSERT_EQ(KMX41_Open(&d, kLocalhost, kPort, "HUB0001", 9, "/opt/kmx41.bio"), 0);
    EXPECT_EQ(d.module_type, 1);
    std::array<std::uint8_t, 72> block{};
    const std::int32_t offset_uv = 250; // channel 3
    // Offsets are 32-bit microvolts, 4 bytes a channel counted from 0, so channel 3 starts at byte
    // 12. From byte 64 on there is one byte a channel.
    std::memcpy(block.data() + 12, &offset_uv, 4);
    block[64 + 3] = 1;
    ASSERT_EQ(KMX41_WriteUSR_Clb(&d, block.data()), 0);
    ASSERT_EQ(KMX41_Close(&d), 0);
    KMX41_Init(&d);
    ASSERT_EQ(KMX41_Open(&d, kLocalhost, kPort, "HUB0001", 9, "/opt/kmx41.bio"), 0);
    std::array<std::uint8_t, 72> back{};
    ASSERT_EQ(KMX41_ReadUSR_Clb(&d, back.data()), 0);
    EXPECT_EQ(back, block);

    d.acq_mode = 1; // 150.2 Hz
    d.user_coeff = 1;
    d.lchannels = 2;
    d.lchannel[0] = KMX41_CreateLChannel2(4, 3, 0); // +-80 mV
    d.lchannel[1] = KMX41_CreateLChannel2(1, 0, 5); // +-10 mV
    ASSERT_EQ(KMX41_SetADC(&d), 0);
    ASSERT_EQ(KMX41_Start(&d), 0);
    AdvanceMs(100);
    std::array<std::uint32_t, 200> w{};
    // 100 ms at 150.2 Hz holds 15 whole frames. Two channels at two words a value make 4 words a
    // frame, so 60 words become 30 values.
    ASSERT_EQ(KMX41_Recv(&d, w.data(), nullptr, 200, 20), 15 * 4);
    int count = 60;
    std::array<double, 60> v{};
    ASSERT_EQ(KMX41_ProcessData(&d, w.data(), v.data(), &count, 1), 0);
    ASSERT_EQ(count, 30);
    // Volts; the user's offset of 250 uV on channel 4, and a +-10 mV range
    // holding only what lies inside it.
    for (int f = 0; f < 15; ++f) {
        EXPECT_NEAR(v[2 * f], sim::SignalBridgeV(41001, 3, f, 150.2) + 250e-6, 1e-7);
        EXPECT_NEAR(v[2 * f + 1], std::clamp(sim::SignalBridgeV(41001, 0, f, 150.2), -0.01, 0.01), 1e-8);
    }
    // Bit 0 is channel 1, so 0b1011 asks for 1, 2 and 4. The mask is input and result: the call
    // fails over channel 2 but leaves the bits of the two channels in the setting.
    std::uint8_t mask = 0b1011; // channel 2 is not in the setting
    EXPECT_EQ(KMX41_Calibrate(&d, &mask, 2, 1), KMX_ERR_CALIBRATION);
    EXPECT_EQ(mask, 0b1001);
    const auto setadc = Logged("KMX41_SetADC");
    ASSERT_EQ(setadc.size(), 1u);
    EXPECT_EQ(setadc[0], "KMX41_SetADC 41001 mode=1 user=1 factory=0 n=2 ref=0 alt=0 iir=- fir=- table=000303,050000");
}

TEST_F(BridgeFrameTest, KMX42TaresOnlyChannelsOfTheSettingAndKeepsTheMaskInTheModule)
{
    KMX42_DESC d{};
    KMX42_Init(&d);
    ASSERT_EQ(KMX42_Open(&d, kLocalhost, kPort, "HUB0001", 10), 0);
    d.lchannels = 2;
    d.lchannel[0] = {0, 0};
    d.lchannel[1] = {2, 0};
    d.clock_divider = 31999; // 1 ms a channel: 500 frames/s
    ASSERT_EQ(KMX42_SetADC(&d), 0);
    ASSERT_EQ(KMX42_InitMeasParams(&d, 3, 0, 0), 0);
    std::uint16_t done = 0;
    // Mask bits are physical channels, not positions in the setting. A channel outside the setting
    // is no error here, just absent from the result, while writing refuses the whole mask if one
    // bit was not tared.
    ASSERT_EQ(KMX42_TareOffset(&d, 0b111, &done), 0);
    EXPECT_EQ(done, 0b101);
    EXPECT_EQ(KMX42_WriteTareInfo(&d, 0b111), KMX_ERR_COMMAND);
    ASSERT_EQ(KMX42_WriteTareInfo(&d, 0b101), 0);
    EXPECT_EQ(kmxsim::ModuleTareMask("42001"), 0b101);
    EXPECT_EQ(KMX42_ReadTareInfo(&d, 0b100), 0);
    EXPECT_EQ(KMX42_ReadTareInfo(&d, 0b010), KMX_ERR_COMMAND);

    KMX42_FILTER filter{};
    double time = 0;
    ASSERT_EQ(KMX42_FillFilterParams(&d, 1000, &filter, &time), 0);
    EXPECT_EQ(filter.param, 10); // 1000 Hz setting
    EXPECT_DOUBLE_EQ(time, 0.0);
    ASSERT_EQ(KMX42_Start(&d), 0);
    AdvanceMs(1000);
    std::vector<std::uint32_t> w(2000);
    // Two channels at 1 ms each make a 2 ms frame, so 1 s gives 500 frames of two words. The 4
    // words converted below are frames 0 and 1, and v[3] is channel 2 in frame 1.
    ASSERT_EQ(KMX42_Recv(&d, w.data(), nullptr, 2000, 20), 1000);
    int count = 4;
    std::array<double, 4> v{};
    ASSERT_EQ(KMX42_ProcessData(&d, w.data(), v.data(), &count, KMX42_PROC_DIFFERENCE, 0, 0), 0);
    EXPECT_NEAR(v[3], sim::SignalBridgeV(42001, 2, 1, 500), 1e-8);
    EXPECT_STREQ(KMX42_GetErrorString(KMX_ERR_LINK), "Connection to the crate server lost");
}

TEST_F(BridgeFrameTest, KMX3FrameCarriesExtraSlotsAndCalibrationRemovesTheZeroError)
{
    KMX3_DESC d{};
    KMX3_Init(&d);
    ASSERT_EQ(KMX3_Open(&d, kLocalhost, kPort, "HUB0001", 4), 0);
    d.lchannels = 3;
    d.lchannel[0] = KMX3_CreateLChannel(0, 5, 0);
    d.lchannel[1] = KMX3_CreateLChannel(32, 6, 1);
    d.lchannel[2] = KMX3_CreateLChannel(40, 6, 1);
    d.extra_slots = 1;
    d.divider = 2; // 8000 / (4 * 2) = 1000 frames/s
    ASSERT_EQ(KMX3_SetADC(&d), 0);
    EXPECT_EQ(d.frame_words, 4);
    ASSERT_EQ(KMX3_Calibrate(&d), 0);
    ASSERT_EQ(KMX3_Start(&d), 0);
    AdvanceMs(10);
    std::array<std::uint32_t, 100> w{};
    ASSERT_EQ(KMX3_Recv(&d, w.data(), nullptr, 100, 20), 40);
    int count = 40;
    std::array<double, 40> v{};
    // Ten frames of 4 words go in and 30 values come out, because conversion drops the extra slot.
    // Results are therefore indexed by 3 a frame, not by frame_words.
    ASSERT_EQ(KMX3_ProcessData(&d, w.data(), v.data(), &count, 2, 3), 0);
    ASSERT_EQ(count, 30);
    for (int f = 0; f < 10; ++f) {
        EXPECT_NEAR(v[3 * f], sim::SignalValue(3001, 5, f, 1000), 1e-5);
        EXPECT_NEAR(v[3 * f + 1], sim::SignalResistanceOhm(3001, 6, f, 1000), 1e-3);
    }
}

} // namespace
