// The engine over a simulated board of the board driver library: boards
// deliver raw int16 codes, which the engine reads through the family's code
// entries into the same data files.
#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <thread>
#include <vector>

#include "board/sim_codes.h"
#include "board/wvorax_sim_control.h"
#include "engine/adc.h"
#include "shared/language.h"
#include "shared/main_state.h"
#include "drivers/vorax.h"
#include "shared/file_new_vars.h"
#include "tests/drivers/driver_fixture.h"
#include "tests/support/temp_dir.h"

namespace {

constexpr const char* kSerial = "2007";

std::vector<std::int16_t> ReadCodes(const std::string& path)
{
    std::vector<std::int16_t> codes;
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) return codes;
    std::int16_t v = 0;
    while (std::fread(&v, sizeof v, 1, f) == 1) codes.push_back(v);
    std::fclose(f);
    return codes;
}

class EngineBoard : public DriverTest {
protected:
    std::string Scenario() const override { return "vorax_board 0 P12 2007\n"; }

    void SetUp() override
    {
        DriverTest::SetUp();
        static const bool initialised = VarInit("") == VarInitOk;
        ASSERT_TRUE(initialised);
        // The board's BIOS is looked up in the program directory.
        old_cwd_ = std::filesystem::current_path();
        std::filesystem::current_path(VELMORA_TEST_BIN_DIR);
        std::snprintf(VelmoraPath, sizeof VelmoraPath, "%s/", VELMORA_TEST_BIN_DIR);
        sim::vorax::Reset();
        OpenVoraxDll();
        VoraxBufferSizeMs = 1000;
        Language = 1;
        AdcCalls = AdcHooks{};
        AdcCalls.show_at_write = [] { return 0; };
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
        std::snprintf(d.file_suffix, sizeof d.file_suffix, "_%s", kSerial);
        AdcSettingKadrsMode = 0;
        AdcSetting.input_time_ms = 50.0;
        AdcSetting.ram_mode = 0;
        ZapuskMode = 0;
        WriteEnable = 1;
        StopEvent = 0;
        InputEmptyMode = 0;
        GlobalHardwareInitDisable = 0;
        GlobalHardwareSeriesEnabled = 0;
        CheckDeviceTreeVars();
    }

    void TearDown() override
    {
        StopEvent = 1;
        EndInputThread();
        CloseDatFiles();
        FreeDevicesMemory();
        AdcCalls = AdcHooks{};
        DriverTest::TearDown();
        CloseVoraxDll();
        sim::vorax::Reset();
        std::filesystem::current_path(old_cwd_);
        VelmoraPath[0] = '\0';
    }

    int row_ = -1;
    std::filesystem::path old_cwd_;
    testing_support::TempDir dir_;
};

TEST_F(EngineBoard, RecordsRawCodesOfTheBoardIntoAVerifiedFile)
{
    const std::string base = (dir_ / "board").string();
    std::string list;
    char text[4096] = {};
    ASSERT_EQ(OpenDatFilesForWriting(0, base.c_str(), text, sizeof text, list), DatFilesOk) << text;
    ASSERT_EQ(InputPrepare(text, sizeof text, 1), 0) << text;
    ASSERT_EQ(InputStart(text, sizeof text), 0) << text;
    // The driver ring holds only a fraction of a second: time moves on only
    // after the engine has taken what the last millisecond brought, as a
    // real clock would give a reader that keeps up.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    const std::int64_t samples_per_ms = 200; // 2 channels at 100 000 frames/s
    for (std::int64_t ms = 1; complete.load() == 0 && std::chrono::steady_clock::now() < deadline; ++ms) {
        AdvanceMs(1);
        while (complete.load() == 0 && n_pointsArray[row_] < ms * samples_per_ms &&
               std::chrono::steady_clock::now() < deadline)
            std::this_thread::yield();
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

} // namespace
