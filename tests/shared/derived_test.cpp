// Values derived from the device tree.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "shared/segments_table.h"
#include "shared/hardware.h"
#include "shared/var.h"

namespace {

// Checks what CheckDeviceTreeVars derives from the global device table: channel layout, periods,
// run membership, frame counts, synchronisation and sample format. A test appends rows with Add,
// changes the fields it is about, calls CheckDeviceTreeVars and reads the results back from the
// same rows and globals. Because that state outlives a test, Reset runs both before and after each
// one. Changes to a row must follow its Add, which loads the defaults of the device type.
class Derived : public ::testing::Test {
protected:
    void SetUp() override { Reset(); }
    void TearDown() override { Reset(); }
    // Hardware is not restored here, so a test that changes an entry has to put it back itself.
    // The 60000 ms recording time is what the expected frame counts without frame mode are based
    // on.
    static void Reset()
    {
        for (auto& d : DevicesTree) d = DeviceTreeStr{};
        DevicesN = 0;
        DeviceTreeVarsCalls = {};
        AdcSettingKadrsMode = 0;
        AdcSettingKadrs = 10000;
        std::memset(AdcSettingKadrsSerial, 0, sizeof AdcSettingKadrsSerial);
        AdcSetting.input_time_ms = 60000.0;
        DataAdcTempBytesN = DataAdcTempBytes;
        DataOn = 0;
    }
    static int Add(int type_index, const char* serial, bool opened = true)
    {
        const int row = DevicesN++;
        DevicesTree[row].type_index = type_index;
        std::strncpy(DevicesTree[row].serial, serial, sizeof DevicesTree[row].serial);
        SetHardwareDefault(row);
        // Set after the defaults are loaded, so the caller's choice stands whatever they put
        // there.
        DevicesTree[row].opened = opened;
        return row;
    }
};

TEST_F(Derived, FrameLayoutOfChannelSets)
{
    struct Case {
        int type_index;
        int single_ended;
        std::vector<int> on;
        int nch_max;
        std::vector<int> order; // kadr_chan
    };
    // In the second case the differential input halves 32 channels to 16, so 16 and 31 drop out
    // although they are switched on, and the frame holds 0 and 15 at offsets 0 and 1.
    const Case cases[] = {
        {1, 1, {0, 3, 5}, 32, {0, 3, 5}},
        {1, 0, {0, 15, 16, 31}, 16, {0, 15}},        // differential: only the first half
        {1, 1, {0, 15, 16, 31}, 32, {0, 15, 16, 31}},
        {17, 1, {1, 20}, 32, {1, 20}},               // KMX7 common ground
        {17, 0, {1, 20}, 16, {1}},
        {9, 0, {2, 7}, 8, {2, 7}},                   // U73 has no halves
        {11, 1, {0}, 0, {}},                         // a crate has no channels
    };
    for (const auto& c : cases) {
        SCOPED_TRACE("type " + std::to_string(c.type_index) + " single_ended " + std::to_string(c.single_ended));
        Reset();
        const int row = Add(c.type_index, "S");
        DeviceTreeStr& d = DevicesTree[row];
        // Channel 0 is on by default; clearing it leaves just the channels the case lists.
        d.chan_on[0] = 0;
        d.single_ended = c.single_ended;
        for (int ch : c.on) d.chan_on[ch] = 1;
        CheckDeviceTreeVars();
        EXPECT_EQ(d.nch_max, c.nch_max);
        // Must stop the test on a mismatch, since the loop below indexes kadr_chan by the expected
        // length.
        ASSERT_EQ(d.nch, static_cast<int>(c.order.size()));
        for (std::size_t i = 0; i < c.order.size(); ++i) {
            EXPECT_EQ(d.kadr_chan[i], c.order[i]);
            // chan_kadr_offset is the inverse of kadr_chan: with 0, 3 and 5 on, channel 5 has
            // offset 2.
            EXPECT_EQ(d.chan_kadr_offset[c.order[i]], static_cast<int>(i));
        }
    }
}

TEST_F(Derived, Kmx41RateWord)
{
    struct Case { int word; int index; };
    // An index from 0 to 15 may sit in the low byte or, with the low byte zero, in the high one:
    // 0x0300 becomes 3. The rest falls back to 0: 0x1300 holds 19, 0x0301 uses both bytes, and 16
    // and -2 are out of range.
    const Case cases[] = {{3, 3}, {0x0300, 3}, {0x1300, 0}, {0x0F00, 15}, {0x0301, 0}, {16, 0}, {-2, 0}};
    for (const auto& c : cases) {
        Reset();
        const int row = Add(21, "K41");
        DevicesTree[row].family_mode[0] = c.word;
        CheckDeviceTreeVars();
        EXPECT_EQ(DevicesTree[row].family_mode[0], c.index) << c.word;
        // The period is in microseconds, hence a million divided by the frequency in Hz.
        EXPECT_DOUBLE_EQ(DevicesTree[row].kadr_period, 1'000'000.0 / Kmx41FrameFrequencyHz[c.index]);
        EXPECT_EQ(DevicesTree[row].nch_max, c.index != 0 ? 4 : 8);
    }
}

TEST_F(Derived, ChannelPeriodIsKeptWithinTheTypeBounds)
{
    struct Case { double set; double expected; };
    // One value below the range, one inside it and one above; the limited value is written back
    // over the requested one.
    for (const Case c : {Case{0.1, 2.5}, Case{50.0, 50.0}, Case{20000.0, 10000.0}}) {
        Reset();
        const int row = Add(1, "U70"); // 2.5 to 10000 µs
        DevicesTree[row].chan_period_set = c.set;
        CheckDeviceTreeVars();
        EXPECT_DOUBLE_EQ(DevicesTree[row].chan_period_set, c.expected);
    }
}

TEST_F(Derived, RunMembershipAndFramesToRecord)
{
    const int board = Add(1, "B1");          // 100 µs a frame, channel 0 on
    const int closed = Add(1, "B2", false);  // switched on but failed to open
    DevicesTree[closed].kadrs_to_input = 123;
    const int unused = Add(1, "B3");
    DevicesTree[unused].used = 0;
    const int no_channels = Add(1, "B4");
    DevicesTree[no_channels].chan_on[0] = 0;
    const int crate = Add(11, "C");

    CheckDeviceTreeVars();
    // The two counts agree by coincidence: the active ones leave out B3, which is not used, while
    // the opened ones leave out B2. The crate and the board without channels count in both, yet
    // neither is in the run.
    EXPECT_EQ(ActiveDevices, 4);
    EXPECT_EQ(OpenedDevices, 4);
    EXPECT_EQ(DevicesTree[board].in_run, 1);
    EXPECT_EQ(DevicesTree[board].kadrs_to_input, 600000u); // 60 s at 100 µs
    // Equal to the frame count because a single channel is on.
    EXPECT_EQ(DevicesTree[board].samples_to_input, 600000u);
    EXPECT_EQ(DevicesTree[closed].in_run, 0);
    // A row outside the run keeps the count it had.
    EXPECT_EQ(DevicesTree[closed].kadrs_to_input, 123u);
    EXPECT_EQ(DevicesTree[unused].in_run, 0);
    EXPECT_EQ(DevicesTree[no_channels].in_run, 0);
    EXPECT_EQ(DevicesTree[crate].in_run, 0);
    // In kHz: 1000 / 100 µs = 10.
    EXPECT_FLOAT_EQ(DevicesTree[board].kadr_rate, 10.0f);
    EXPECT_EQ(DevicesTree[board].point_bytes, 2);
    EXPECT_EQ(DevicesTree[board].temp_samples, DataAdcTempBytes / 2);
    // Without frame mode the first non-crate row sets the frame count.
    EXPECT_EQ(AdcSettingKadrsDevicesIndex, board);
    EXPECT_STREQ(AdcSettingKadrsSerial, "B1");
    EXPECT_EQ(AdcSettingKadrs, 600000u);
}

TEST_F(Derived, FrameModeGivesTheChosenDeviceItsFrames)
{
    // The crate takes row 0, so the chosen device has to be found by its serial.
    Add(11, "CRATE");
    const int other = Add(1, "B1");               // 100 µs
    const int chosen = Add(17, "K7");             // KMX7, 100 µs
    DevicesTree[chosen].kadr_period = 250.0;
    const int kmx40 = Add(35, "K40");             // frame mode: 100 module frames a frame
    DevicesTree[kmx40].kadr_period = 10.0;
    AdcSettingKadrsMode = 1;
    AdcSettingKadrs = 10000;
    std::strcpy(AdcSettingKadrsSerial, "K7");

    CheckDeviceTreeVars();
    EXPECT_EQ(AdcSettingKadrsDevicesIndex, chosen);
    // The chosen device fixes the time for the others: 10000 frames of 250 µs last 2500 ms, which
    // is 25000 frames at 100 µs and 250000 at 10 µs.
    EXPECT_DOUBLE_EQ(AdcSetting.input_time_ms, 2500.0);
    EXPECT_EQ(DevicesTree[chosen].kadrs_to_input, 10000u);
    EXPECT_EQ(DevicesTree[other].kadrs_to_input, 25000u);
    EXPECT_EQ(DevicesTree[kmx40].kadrs_to_input, 250000u);

    std::strcpy(AdcSettingKadrsSerial, "K40");
    CheckDeviceTreeVars();
    // As the chosen device it needs 10000 x 100 = 1000000 module frames, and at 10 µs each the
    // recording time becomes 10000 ms.
    EXPECT_EQ(DevicesTree[kmx40].kadrs_to_input, 100u * 10000u);
    EXPECT_DOUBLE_EQ(AdcSetting.input_time_ms, 10000.0 * 10.0 / 1000.0 * 100.0);
}

TEST_F(Derived, SynchronisationCrateLinksAndZeroPeriods)
{
    const int crate = Add(14, "HUB");
    DevicesTree[crate].sync_mode = 2;
    const int module = Add(17, "K7");
    // The link is given by serial alone; CheckDeviceTreeVars has to find the row number.
    std::strcpy(DevicesTree[module].parent_serial, "HUB");
    DevicesTree[module].kadr_sync = 1;
    const int u72 = Add(8, "U72");                 // start_sync 1, kadr_sync 1 by default
    const int orphan = Add(19, "K60");
    std::strcpy(DevicesTree[orphan].parent_serial, "NONE");
    // The serial matches no row, so this stale number must not make the module count as
    // synchronised.
    DevicesTree[orphan].parent_row = 77;            // damaged link
    const int no_period = Add(28, "U74");          // the manual module has no frame period
    DevicesTree[no_period].kadr_rate = 3.0f;

    CheckDeviceTreeVars();
    EXPECT_EQ(DevicesTree[module].parent_row, crate);
    EXPECT_EQ(DevicesTree[module].crate_synchronised, 1);
    EXPECT_EQ(DevicesTree[module].synchronised, 1);
    EXPECT_EQ(DevicesTree[u72].synchronised, 0);
    EXPECT_EQ(DevicesTree[orphan].crate_synchronised, 0);
    EXPECT_EQ(GlobalSync, 1);
    // With a zero period there is nothing to divide by, so the rate set earlier stays and the
    // frame count is 0, but the module still takes part in the run.
    EXPECT_FLOAT_EQ(DevicesTree[no_period].kadr_rate, 3.0f);
    EXPECT_EQ(DevicesTree[no_period].in_run, 1);
    EXPECT_EQ(DevicesTree[no_period].kadrs_to_input, 0u);

    DevicesTree[u72].kadr_sync = 2;
    CheckDeviceTreeVars();
    EXPECT_EQ(DevicesTree[u72].synchronised, 1);
}

TEST_F(Derived, ALoadedRowKeepsItsOwnSampleFormat)
{
    Hardware[0].data_format = FormatInt16; // the last import was 16-bit
    const int row = Add(0, "FILE");
    DevicesTree[row].from_file = 1;
    DevicesTree[row].data_format = FormatFloat;
    const int board = Add(1, "B");
    DevicesTree[board].data_format = FormatDouble;
    CheckDeviceTreeVars();
    EXPECT_EQ(DevicesTree[row].data_format, FormatFloat);
    EXPECT_EQ(DevicesTree[row].point_bytes, 4);
    // A row that is not from a file takes the format of its hardware type, so the FormatDouble set
    // above is overwritten.
    EXPECT_EQ(DevicesTree[board].data_format, FormatInt16);
    Hardware[0].data_format = FormatLegacyInt16;
}

TEST_F(Derived, HooksOfLaterSubsystemsAreCalled)
{
    // Static, so the hooks can reach them without a capture; they are set again below because
    // statics keep their values when the test is repeated in one process.
    static int plugin_calls, time_mode;
    plugin_calls = 0;
    time_mode = -1;
    DeviceTreeVarsCalls.update_plugin_hardware = [] { ++plugin_calls; };
    DeviceTreeVarsCalls.test_and_correct_time = [](int mode) { time_mode = mode; return 0; };
    DeviceTreeVarsCalls.convert_time_string_to_seconds = [](const char*) { return 42.0; };
    const int row = Add(1, "B");
    // The row has data and DataOn is set, so there is a loaded record whose start time can be
    // converted. SecondsOffset starts at 0, so 42 can only have come from the hook.
    DevicesTree[row].data_present = 1;
    DataOn = 1;
    SecondsOffset = 0.0;
    CheckDeviceTreeVars();
    EXPECT_EQ(plugin_calls, 1);
    EXPECT_EQ(time_mode, TimeCheckOfDeviceTree) << "the check that never asks";
    EXPECT_DOUBLE_EQ(SecondsOffset, 42.0);
}

} // namespace
