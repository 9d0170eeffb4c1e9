// Calibration coefficients of the channel display modes.
#include <gtest/gtest.h>

#include <string>

#include <cstring>
#include <fstream>
#include <memory>
#include <vector>

#include "shared/hardware.h"
#include "shared/var.h"
#include "record_files/calibr.h"
#include "display/calibr_dialog.h"
#include "platform/os/files.h"
#include "record_files/file.h"
#include "record_files/file_samples.h"
#include "tests/support/temp_dir.h"

namespace {

// Works on row 3 of DevicesTree, which SetUp fills and TearDown resets. Factory entry i gets scale
// 1 + i / 1000 and offset i, so the zero that GetCalibr returns tells which entry it picked.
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
        // The channels share one calibration, value * 2 + 0.5, so mode 2 shows up as an offset of
        // 0.5 and a doubled scale.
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
    // The columns are type, mode, channel, range and use_calibration, then the expected offset,
    // scale and zero. Type 8, channel 3, range 2 picks factory entry 2 * 4 + 3 = 11, so 3.0 /
    // (8192 * 10) is multiplied by 1.011 and the zero is 11. Type 1 in mode 2 on range 1 gives 10
    // / 32000 = 0.0003125 V a code, doubled to 0.000625 by the channel scale.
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
        // Adds the case's name to a failure message; the line number alone would not tell which
        // row of the table failed.
        SCOPED_TRACE(c.what);
        DevicesTree[kRow].type_index = c.type_index;
        ChannelSetting.use_calibration = c.use_calibration;
        // No case expects -1, so an output that GetCalibr leaves unwritten fails its check.
        double offset = -1, scale = -1, zero = -1;
        EXPECT_EQ(GetCalibr(1, c.mode, c.channel, c.range, &offset, &scale, &zero, kRow), 0);
        EXPECT_DOUBLE_EQ(offset, c.offset);
        EXPECT_DOUBLE_EQ(scale, c.scale);
        EXPECT_DOUBLE_EQ(zero, c.zero);
    }
}

// ---- Records of the older single-file kind ------------------------------------------

class OlderRecord : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The copies must be taken before the globals are overwritten below; TearDown puts them
        // back for the tests that follow.
        saved_header_ = OldVelmoraPars;
        saved_channels_ = ChannelSetting;
        saved_data_type_ = DataType;
        OldVelmoraPars = OldVelmoraParsStr{};
        for (int i = 0; i < 32; ++i) {
            OldVelmoraPars.par_calibr[0][i] = 1.0 + i / 1000.0; // factory scales
            OldVelmoraPars.par_calibr[1][i] = i;                // factory zeros
        }
        // Mode 2 of GetCalibrK takes its calibration from this one table of ChannelSetting, not
        // from the tables in the device rows.
        for (int c = 0; c < 8; ++c) {
            ChannelSetting.chan_calibr_scale[c] = 2.0;
            ChannelSetting.chan_calibr_offset[c] = 0.5;
        }
        ChannelSetting.use_calibration = 1;
    }
    void TearDown() override
    {
        // Buffer and byte count go together: a count left behind would describe memory that is
        // already released.
        BigFilePtr.reset();
        BigFileBytes = 0;
        // Runs after both tests of this fixture, though just one of them opens GlobalFile.
        os::CloseFile(GlobalFile);
        DataOn = 0;
        DiskOn = 0;
        DataType = saved_data_type_;
        OldVelmoraPars = saved_header_; // the writer keeps its signature there
        ChannelSetting = saved_channels_;
        AdcSetting.board_type = 0;
    }

private:
    OldVelmoraParsStr saved_header_{};
    ChannelSettingStr saved_channels_{};
    std::uint8_t saved_data_type_ = 0;
};

// Source 0 takes the board type from the record header, source 1 from AdcSetting.
TEST_F(OlderRecord, CoefficientsOfTheRecordsBoardAndOfTheSingleBoardSettings)
{
    struct Case {
        const char* what;
        int source, type_index, mode, channel, range, use_calibration;
        double offset, scale, zero;
    };
    // Type 8, channel 3, range 2 picks factory entry 11 with source 0 and none with source 1. Two
    // results differ from GetCalibr: type 10 does take a factory entry here, and a crate module
    // keeps 0, 1, 0 even in mode 2.
    const Case cases[] = {
        {"mode 0 is the raw sample", 0, 8, 0, 3, 2, 1, 0, 1, 0},
        {"type 8 takes header entry range * 4 + channel", 0, 8, 1, 3, 2, 1, 0, 3.0 / (8192 * 10) * 1.011, 11},
        {"so does type 10", 0, 10, 1, 3, 2, 1, 0, 3.0 / (8000 * 10) * 1.011, 11},
        {"type 2 takes the range entry", 0, 2, 1, 5, 2, 1, 0, 10.0 / (8000 * 16) * 1.002, 2},
        {"without use_calibration no factory entry", 0, 8, 1, 3, 2, 0, 0, 3.0 / (8192 * 10), 0},
        {"the single-board settings never take one", 1, 8, 1, 3, 2, 1, 0, 3.0 / (8192 * 10), 0},
        {"mode 2 adds the legacy table's calibration", 0, 1, 2, 0, 1, 1, 0.5, 2 * 10.0 / 32000, 0},
        {"a crate module is left alone", 0, 17, 2, 0, 0, 1, 0, 1, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The source that is not under test gets type 1, so a lookup in the wrong place scales
        // type 8 or 10 as a type 1 board and fails.
        OldVelmoraPars.par_type_index = c.source == 0 ? c.type_index : 1;
        AdcSetting.board_type = c.source == 1 ? c.type_index : 1;
        ChannelSetting.use_calibration = c.use_calibration;
        double offset = -1, scale = -1, zero = -1;
        EXPECT_EQ(GetCalibrK(c.source, c.mode, c.channel, c.range, &offset, &scale, &zero), 0);
        EXPECT_DOUBLE_EQ(offset, c.offset);
        EXPECT_DOUBLE_EQ(scale, c.scale);
        EXPECT_DOUBLE_EQ(zero, c.zero);
    }
}

// GetKadr returns how many channel values it wrote, 3 here, or 0 when it can't deliver the frame.
// Frame 4 is read from memory and then from the file, and both must give the same numbers.
TEST_F(OlderRecord, FramesReadFromMemoryOrFromTheOpenDataFile)
{
    // Board of catalogue row 1 (10 V, 8000 codes, divisor 4 on range 1);
    // channels 0, 2 and 3 of 4 recorded, int16, frame f = {f, 100 + f, -10 f}.
    OldVelmoraPars.par_type_index = 1;
    // The board has room for 4 channels but 3 were recorded, and the samples hold just those 3,
    // with no gap for channel 1.
    OldVelmoraPars.par_chan_capacity = 4;
    OldVelmoraPars.par_chan_n = 3;
    for (int c : {0, 2, 3}) {
        OldVelmoraPars.par_channel_tables[0][c] = 1;
        OldVelmoraPars.par_channel_tables[2][c] = 1;
    }
    ChannelSetting.chan_format[0] = 0; // codes
    ChannelSetting.chan_format[2] = 1; // volts
    ChannelSetting.chan_format[3] = 2; // calibrated: x 2 + 0.5
    // Must agree with the int16 samples built below; the dialog tests further down set 4 for
    // doubles.
    DataType = 3;
    constexpr int Frames = 10;
    std::vector<std::int16_t> samples;
    // Ten frames of three values make 30 samples, 60 bytes. Frame 4 starts at sample 12, byte 24,
    // and holds 4, 104, -40.
    for (int f = 0; f < Frames; ++f)
        for (int v : {f, 100 + f, -10 * f}) samples.push_back(static_cast<std::int16_t>(v));
    const std::size_t bytes = samples.size() * sizeof(std::int16_t);
    constexpr double Volt = 10.0 / 32000;
    // Channel 0 stays in codes: 4. Channel 2 is 104 * 0.0003125 = 0.0325 V. Channel 3 is -40 *
    // 0.0003125 = -0.0125 V, then * 2 + 0.5 = 0.475. The results are packed like the samples, so
    // values[1] belongs to channel 2.
    const std::vector<double> frame4 = {4.0, 104 * Volt, -40 * Volt * 2 + 0.5};

    double values[32] = {};
    // The header is complete by now but DataOn is still 0, and that alone must stop the read.
    EXPECT_EQ(GetKadr(4, values), 0) << "no record";
    DataOn = 1;

    // In memory.
    DiskOn = 0;
    BigFilePtr = std::make_unique<std::byte[]>(bytes);
    std::memcpy(BigFilePtr.get(), samples.data(), bytes);
    BigFileBytes = bytes;
    ASSERT_EQ(GetKadr(4, values), 3);
    for (int k = 0; k < 3; ++k) EXPECT_DOUBLE_EQ(values[k], frame4[static_cast<std::size_t>(k)]) << k;
    // Frames run from 0 to 9, so 10 is the first that does not exist: it would start at byte 60,
    // the end of the data.
    EXPECT_EQ(GetKadr(Frames, values), 0) << "beyond the record";

    // From the data file.
    testing_support::TempDir dir;
    const auto path = dir / "old.dat";
    {
        // The inner block ends the life of the stream, which flushes and closes the file before it
        // is opened for reading.
        std::ofstream out(path, std::ios::binary);
        out.write(reinterpret_cast<const char*>(samples.data()), static_cast<std::streamsize>(bytes));
    }
    ASSERT_EQ(os::OpenForRead(path, GlobalFile), 0);
    // Switches GetKadr from the memory copy to GlobalFile, which therefore has to be open first.
    DiskOn = 1;
    // The memory read left the same numbers here; without clearing them, a file read that wrote
    // nothing would still pass.
    std::fill(std::begin(values), std::end(values), 0.0);
    ASSERT_EQ(GetKadr(4, values), 3);
    for (int k = 0; k < 3; ++k) EXPECT_DOUBLE_EQ(values[k], frame4[static_cast<std::size_t>(k)]) << k;
    EXPECT_EQ(GetKadr(Frames, values), 0) << "beyond the file";

    // A header of more than 32 channels is not read.
    OldVelmoraPars.par_chan_capacity = 33;
    // The result array has 32 places, so a header claiming 33 is refused as a whole rather than
    // read up to the limit.
    EXPECT_EQ(GetKadr(4, values), 0);
}

// Mode 2 would normally bring in the channel scale of 2, so a scale of 1 shows that the bad index
// was caught before a table was used.
TEST_F(Calibr, DamagedIndexesGiveTheIdentity)
{
    DevicesTree[kRow].type_index = 1;
    double offset = -1, scale = -1, zero = -1;
    GetCalibr(0, 2, 40, 0, &offset, &scale, &zero, kRow);
    EXPECT_EQ(scale, 1.0);
    // Channel and range are in order this time, which leaves the row number 100 as the cause of
    // the identity.
    GetCalibr(0, 2, 0, 0, &offset, &scale, &zero, 100);
    EXPECT_EQ(scale, 1.0);
    EXPECT_EQ(offset, 0.0);
}

} // namespace

// ---- Two-point calibration dialog -------------------------------------------------

#include <deque>
#include <memory>
#include <vector>

#include "engine/adc.h"
#include "display/graph.h"
#include "platform/ui/ui_gtest.h"
#include "shared/file_new_vars.h"
#include "record_files/file_samples.h"
#include "velmora_uir.h"

namespace {

constexpr int CrateModuleRow = 17; // a catalogue row whose samples are volts

// Answers of the number-input popups, typed and confirmed as the user would.
std::deque<double> TypedNumbers;

// A deferred call that posts itself again until TypedNumbers is empty. Post it before pressing
// CALIBR_CALC: the popups come up and must be answered while that press is still being handled.
void AnswerNextNumber(void*)
{
    static std::string answered_label;
    if (TypedNumbers.empty()) {
        // Forgets the last label once the queue is empty, so the next test can answer a first
        // popup that carries the same label.
        answered_label.clear();
        return;
    }
    // Wait for a number popup not answered yet (the two ask with different labels).
    const int panel = GetActivePanel();
    std::string title, label;
    if (panel > 0) {
        GetPanelAttribute(panel, ATTR_TITLE, &title);
        GetCtrlAttribute(panel, NUMINPUT_VALUE, ATTR_LABEL_TEXT, &label);
    }
    // Posted before the popup is looked at, so the chain continues whether this call answers it or
    // returns early.
    PostDeferredCall(AnswerNextNumber, nullptr);
    if (title != Msg(Calibr3String) || label == answered_label) return;
    // Noted before the number is typed: a later call that still finds this popup active must not
    // spend the next number on it.
    answered_label = label;
    uitest::EnterValue(panel, NUMINPUT_VALUE, std::to_string(TypedNumbers.front()));
    TypedNumbers.pop_front();
    uitest::PressButton(panel, NUMINPUT_OK);
}

// Opens the dialog for channel 1 of row 2, a crate module whose frames hold two channels. Tests
// feed samples through DataAdcTempPointer and CalibrCallback, then tick the timer before they read
// the controls.
class CalibrDialogTest : public UiHarnessTest {
protected:
    static constexpr int kRow = 2;
    static constexpr int kChannel = 1;

    void SetUp() override
    {
        UiHarnessTest::SetUp();
        DisplayRegisterCallbacks();
        SetUIResourceDirectory(VELMORA_TEST_BIN_DIR); // the dialog loads its panels by file name
        // Allocates only when no buffer exists, and allocated_ remembers that, so TearDown
        // releases only a buffer that this fixture made.
        if (!DataAdcTempPointer) {
            DataAdcTempPointer = std::make_unique<std::byte[]>(DataAdcTempBytes);
            allocated_ = true;
        }
        CalibrSetting = {1, 0, 1000};
        DeviceTreeStr& d = DevicesTree[kRow];
        d = DeviceTreeStr{};
        d.type_index = CrateModuleRow;
        d.nch = 2;
        // Position of the channel within a frame. It is why the tests put its samples at block[2 *
        // i + 1].
        d.chan_kadr_offset[kChannel] = 1;
        d.range[kChannel] = 0;
        std::snprintf(d.chan_name[kChannel], sizeof d.chan_name[kChannel], "Pressure");
        for (int c = 0; c < MaxDeviceChannels; ++c) d.chan_scale[c] = 1.0;
        d.chan_scale[kChannel] = 2.0;
        d.chan_offset[kChannel] = 0.5;
        // Has to be set before the dialog opens, as the tests compare its title and messages in
        // English.
        Language = 1;
        RunCalibr(kChannel, kRow);
        panel_ = CalibrPanel();
        // A fatal failure in SetUp skips the test body, so no test runs against a dialog that
        // failed to load.
        ASSERT_GT(panel_, 0) << GetLastUILoadError();
    }

    void TearDown() override
    {
        // Closes a dialog the test left open while its row and sample buffer still exist; after
        // CALIBR_DISCARD there is none and the press is skipped.
        if (CalibrPanel() > 0) uitest::PressButton(CalibrPanel(), CALIBR_SAVEEXIT);
        DevicesTree[kRow] = DeviceTreeStr{};
        if (allocated_) DataAdcTempPointer.reset();
        Language = 0;
        UiHarnessTest::TearDown();
    }

    // Delivers frames as the one-shot read does: `per_poll` frames at a time,
    // each frame holding channel 0 and the calibrated channel 1 as doubles.
    static void Deliver(const std::vector<double>& values, int per_poll)
    {
        uitest::PressButton(CalibrPanel(), CALIBR_START); // a new read: nothing collected yet
        DataType = 4;
        auto* block = reinterpret_cast<double*>(DataAdcTempPointer.get());
        for (std::size_t at = 0; at < values.size(); at += per_poll) {
            // The last poll may be shorter: 1000 values at 300 a poll would end with 100.
            const std::size_t n = std::min<std::size_t>(per_poll, values.size() - at);
            for (std::size_t i = 0; i < n; ++i) {
                // Channel 0 gets a value far below the test data, so reading the wrong column
                // would show up as a wrong minimum.
                block[2 * i] = -99.0;
                block[2 * i + 1] = values[at + i];
            }
            // The callback counts samples over both channels, not frames: 250 frames are reported
            // as 500.
            CalibrCallback(static_cast<std::int32_t>(2 * n));
        }
        uitest::TickTimer(CalibrPanel(), CALIBR_TIMER);
    }

    // Suits controls that hold a double; CALIBR_FRAMES holds an int and is read separately.
    double Shown(int control) const
    {
        double v = 0.0;
        GetCtrlVal(panel_, control, &v);
        return v;
    }

    int panel_ = 0;
    bool allocated_ = false;
};

TEST_F(CalibrDialogTest, OpeningShowsTheChannelAndItsCoefficients)
{
    std::string title;
    GetPanelAttribute(panel_, ATTR_TITLE, &title);
    // Channels are numbered from 0 in the code and from 1 on screen, and the number is padded to
    // two places, hence the double space.
    EXPECT_EQ(title, "Advanced calibration of the channel  2: Pressure");
    EXPECT_DOUBLE_EQ(Shown(CALIBR_SCALE), 2.0);
    EXPECT_DOUBLE_EQ(Shown(CALIBR_OFFSET), 0.5);
    int frames = 0;
    GetCtrlVal(panel_, CALIBR_FRAMES, &frames);
    EXPECT_EQ(frames, 1000);
    int ranges = 0;
    GetNumListItems(panel_, CALIBR_RANGE, &ranges);
    EXPECT_EQ(ranges, Hardware[CrateModuleRow].ranges_n);
}

// The English texts are longer than some Russian ones: still nothing
// overlaps and no button text is cut.
TEST_F(CalibrDialogTest, LaidOutInEnglish)
{
    std::string all;
    for (const std::string& p : uitest::LayoutProblems(panel_)) all += p + "\n";
    EXPECT_TRUE(all.empty()) << all;
}

// The read needs 1000 frames. Three polls bring 900, so the cursor buttons must find nothing yet;
// the fourth offers 300 and completes it.
TEST_F(CalibrDialogTest, ReadCompletesAfterEnoughPollsAndCursorsFindTheExtremes)
{
    std::vector<double> values(1000, 2.0);
    values[100] = 3.0;
    values[700] = 3.0; // a tie: the first occurrence wins
    values[400] = 1.0;
    uitest::PressButton(panel_, CALIBR_START);
    DataType = 4;
    auto* block = reinterpret_cast<double*>(DataAdcTempPointer.get());
    // 300 frames a poll: three polls leave the read unfinished.
    for (int poll = 0; poll < 3; ++poll) {
        for (int i = 0; i < 300; ++i) block[2 * i + 1] = values[poll * 300 + i];
        CalibrCallback(600);
    }
    uitest::TickTimer(panel_, CALIBR_TIMER);
    EXPECT_EQ(uitest::PressButton(panel_, CALIBR_CURSORMAX), 0);
    EXPECT_DOUBLE_EQ(Shown(CALIBR_U1), 0.0) << "nothing is plotted before the read ends";
    // Refills just the first 100 frames of the buffer; the other 200 still hold the third poll,
    // samples 700 to 899.
    for (int i = 0; i < 100; ++i) block[2 * i + 1] = values[900 + i];
    CalibrCallback(600); // takes only the 100 missing frames
    uitest::TickTimer(panel_, CALIBR_TIMER);

    uitest::PressButton(panel_, CALIBR_CURSORMAX);
    uitest::PressButton(panel_, CALIBR_CURSORMIN);
    int plot = 0, index = -1;
    GetGraphCursorIndex(panel_, CALIBR_GRAPH, 1, &plot, &index);
    EXPECT_EQ(index, 100);
    EXPECT_DOUBLE_EQ(Shown(CALIBR_U1), 3.0);
    // The physical value uses the coefficients from the opening: 3.0 * 2.0 + 0.5 = 6.5.
    EXPECT_DOUBLE_EQ(Shown(CALIBR_P1), 3.0 * 2.0 + 0.5);
    EXPECT_DOUBLE_EQ(Shown(CALIBR_U2), 1.0);
    EXPECT_DOUBLE_EQ(Shown(CALIBR_DU), 2.0);
}

TEST_F(CalibrDialogTest, TwoPointsGiveScaleAndOffset)
{
    std::vector<double> values(1000, 2.0);
    values[10] = 3.0;
    values[20] = 1.0;
    Deliver(values, 250);
    uitest::PressButton(panel_, CALIBR_CURSORMAX);
    uitest::PressButton(panel_, CALIBR_CURSORMIN);
    const double full_scale = Hardware[CrateModuleRow].range_volts / Hardware[CrateModuleRow].gain[0];
    // The warning depends on the catalogue row. The points lie 3 - 1 = 2 V apart, so an answer is
    // queued only if that is under a fifth of full scale, which means a full scale above 10 V.
    if (2.0 < full_scale / 5) uitest::AnswerMessage(); // the small-range warning
    // Point 1 is the maximum, 3 V, and is asked for first. The scale becomes (30 - 10) / (3 - 1) =
    // 10 and the offset 30 - 10 * 3 = 0.
    TypedNumbers = {30.0, 10.0};
    PostDeferredCall(AnswerNextNumber, nullptr);
    uitest::PressButton(panel_, CALIBR_CALC);
    EXPECT_DOUBLE_EQ(DevicesTree[kRow].chan_scale[kChannel], 10.0);
    // An absolute tolerance, because a relative one leaves no room for rounding when the expected
    // value is 0.
    EXPECT_NEAR(DevicesTree[kRow].chan_offset[kChannel], 0.0, 1e-9);
    EXPECT_DOUBLE_EQ(Shown(CALIBR_P1), 30.0);
    EXPECT_DOUBLE_EQ(Shown(CALIBR_P2), 10.0);
    EXPECT_DOUBLE_EQ(Shown(CALIBR_SCALE), 10.0);

    // Leaving without saving restores the coefficients of the opening.
    uitest::PressButton(panel_, CALIBR_DISCARD);
    EXPECT_EQ(CalibrPanel(), 0);
    EXPECT_DOUBLE_EQ(DevicesTree[kRow].chan_scale[kChannel], 2.0);
    EXPECT_DOUBLE_EQ(DevicesTree[kRow].chan_offset[kChannel], 0.5);
}

TEST_F(CalibrDialogTest, CoincidingPointsChangeNothing)
{
    // On a flat signal both cursors land on the same voltage, so the slope (1 - 2) / (2 - 2) has
    // no value and the old scale must stay.
    Deliver(std::vector<double>(1000, 2.0), 1000);
    uitest::PressButton(panel_, CALIBR_CURSORMAX);
    uitest::PressButton(panel_, CALIBR_CURSORMIN);
    TypedNumbers = {1.0, 2.0};
    PostDeferredCall(AnswerNextNumber, nullptr);
    // Queued before the press, since the message comes up while CALIBR_CALC is being handled.
    uitest::AnswerMessage();
    uitest::PressButton(panel_, CALIBR_CALC);
    const auto popups = uitest::Popups();
    ASSERT_FALSE(popups.empty());
    EXPECT_EQ(popups.back().text, "Points 1 and 2 coincide.");
    EXPECT_DOUBLE_EQ(DevicesTree[kRow].chan_scale[kChannel], 2.0);
}

} // namespace
