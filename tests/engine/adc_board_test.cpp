// The engine over a simulated board of the board driver library: boards
// deliver raw int16 codes, which the engine reads through the family's code
// entries into the same data files.
#include <chrono>
#include <cmath>
#include <cstdio>
#include <optional>
#include <thread>
#include <vector>

#include "board/sim_codes.h"
#include "board/wvorax_sim_control.h"
#include "engine/adc.h"
#include "engine/adc_blocks.h"
#include "shared/language.h"
#include "shared/main_state.h"
#include "drivers/family.h"
#include "drivers/vorax.h"
#include "shared/file_new_vars.h"
#include "tests/support/board_driver.h"
#include "tests/support/engine_fixture.h"
#include "tests/support/let_program_run.h"
#include "tests/support/temp_dir.h"

namespace {

constexpr const char* kSerial = "2007";

std::vector<std::int16_t> ReadCodes(const std::string& path) { return testing_support::ReadSamples<std::int16_t>(path); }

class EngineBoard : public EngineTest {
protected:
    std::string Scenario() const override { return "vorax_board 0 P12 2007\n"; }

    void SetUp() override
    {
        EngineTest::SetUp();
        board_driver_.emplace();
        DiscoverAndOpen();
        row_ = RowOf(kSerial);
        ASSERT_GE(row_, 0);
        ASSERT_EQ(DevicesTree[row_].opened, 1);

        DeviceTreeStr& d = DevicesTree[row_];
        std::fill(std::begin(d.chan_on), std::end(d.chan_on), 0);
        for (int c : {0, 3}) {
            d.chan_on[c] = 1;
            d.range[c] = 0;
        }
        d.single_ended = 1;
        d.adc_rate = 200;     // kHz: a conversion every 5 us
        d.kadr_delay = 0.005; // ms: 10 us a frame, 100 000 frames/s
        d.kadr_period = 10.0;
        NameFileAfterSerial(row_);
        SingleRunOf(50.0);
        CheckDeviceTreeVars();
    }

    void TearDown() override
    {
        EngineTest::TearDown();
        board_driver_.reset();
    }

    int row_ = -1;
    std::optional<testing_support::BoardDriver> board_driver_;
    testing_support::TempDir dir_;
};

TEST_F(EngineBoard, RecordsRawCodesOfTheBoardIntoAVerifiedFile)
{
    StartRecording((dir_ / "board").string());
    if (HasFatalFailure()) return;
    // The driver ring holds only a fraction of a second: time moves on only
    // after the engine has taken what the last millisecond brought, as a
    // real clock would give a reader that keeps up.
    testing_support::RunBound bound;
    const std::int64_t samples_per_ms = 200; // 2 channels at 100 000 frames/s
    for (std::int64_t ms = 1; complete.load() == 0; ++ms) {
        AdvanceMs(1);
        while (complete.load() == 0 && n_pointsArray[row_] < ms * samples_per_ms && !bound.Passed())
            testing_support::LetTheProgramRun();
    }
    InputWaitForEnd(0, 1);
    StopInput();
    CloseDatFiles();

    const DeviceTreeStr& d = DevicesTree[row_];
    const double frame_hz = 1'000'000.0 / d.kadr_period;
    ASSERT_GT(d.kadrs_to_input, 0u);
    EXPECT_EQ(d.kadrs_inputed, d.kadrs_to_input);
    const std::vector<std::int16_t> codes = ReadCodes(Memory[row_].dat_path);
    ASSERT_EQ(codes.size(), d.kadrs_to_input * 2);
    const int channels[] = {0, 3};
    for (std::size_t k = 0; k < codes.size(); ++k) {
        const double v = sim::SignalValue(sim::SerialNumberOf(kSerial), channels[k % 2], k / 2, frame_hz);
        const auto want = static_cast<std::int16_t>(sim::ConverterCode(v, 5.0, 8000, -8192, 8191));
        ASSERT_EQ(codes[k], want) << "sample " << k;
    }
}

// A board whose position calls fail from the middle of the run is a lost
// link, as a crate module whose receives fail: the run ends on it once it
// has delivered nothing for the lost-device time, however long its ring
// has gone unread by then, and not as an overflow.
TEST_F(EngineBoard, ABoardWhosePositionCallsFailEndsTheRunAsALostLink)
{
    AdcSetting.input_time_ms = 60'000.0; // the loss ends it long before
    CheckDeviceTreeVars();
    StartRecording((dir_ / "board").string());
    if (HasFatalFailure()) return;
    // Both clocks move on: the program's, on which the driver watches the
    // ring and the engine a silent device, and the board's.
    const auto elapse_ms = [] {
        AdvanceMs(1);
        util::AdvanceManualClock(1'000'000);
    };
    testing_support::RunBound bound;
    const std::int64_t samples_per_ms = 200; // 2 channels at 100 000 frames/s
    for (std::int64_t ms = 1; ms <= 20 && complete.load() == 0; ++ms) {
        elapse_ms();
        while (complete.load() == 0 && n_pointsArray[row_] < ms * samples_per_ms && !bound.Passed())
            testing_support::LetTheProgramRun();
    }
    sim::vorax::SetFault(0, sim::vorax::Fault::Position, true);
    // The clocks stand until the program has asked and been refused: a ring's
    // time gone by before that is an overflow, which a busy machine's stalled
    // reader would rightly be told.
    while (complete.load() == 0 && !FamilyReceiveFailing(row_) && !bound.Passed()) testing_support::LetTheProgramRun();
    while (complete.load() == 0 && !bound.Passed()) {
        elapse_ms();
        testing_support::LetTheProgramRun();
    }
    InputWaitForEnd(0, 1);
    StopInput();
    CloseDatFiles();
    sim::vorax::SetFault(0, sim::vorax::Fault::Position, false);

    EXPECT_EQ(LostDeviceRow.load(), row_);
    EXPECT_FALSE(LostDeviceOverflowed.load());
    EXPECT_EQ(DeviceLossOfRun(row_), DeviceLoss::Link);
    EXPECT_GE(n_pointsArray[row_].load(), 20 * samples_per_ms) << "what came before the failure";
}

// A board that refuses its start would leave the run without its record,
// told a success: the start fails as a module's refused start does, naming
// the board with the driver's code, and the thread is ended.
TEST_F(EngineBoard, ABoardThatRefusesItsStartFailsTheStartNamingIt)
{
    sim::vorax::SetFault(0, sim::vorax::Fault::Start, true);
    std::string list;
    char text[4096] = {};
    ASSERT_EQ(OpenDatFilesForWriting(0, (dir_ / "board").string().c_str(), text, sizeof text, list), DatFilesOk);
    ASSERT_EQ(InputPrepare(text, sizeof text, 1), 0) << text;
    EXPECT_EQ(InputStart(text, sizeof text), 1);
    sim::vorax::SetFault(0, sim::vorax::Fault::Start, false);
    char expected[256];
    std::snprintf(expected, sizeof expected, "Error starting module P12 (2007). Error code %d.", VORAX_ERR_DEVICE);
    EXPECT_STREQ(text, expected);
    EXPECT_EQ(StartFlag.load(), 0);
    EXPECT_FALSE(hThread.joinable());
}

} // namespace
