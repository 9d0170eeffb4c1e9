// A recording by the acquisition engine over simulated devices: a single
// run written to data files, the rows that take part in it, and the engine
// stopped with its files closed and its memory freed after every test.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <initializer_list>
#include <string>
#include <vector>

#include "engine/adc.h"
#include "shared/hardware.h"
#include "shared/language.h"
#include "shell/run.h"
#include "shared/var.h"
#include "record_files/file.h"
#include "shared/file_new_vars.h"
#include "tests/drivers/driver_fixture.h"

namespace testing_support {

// The samples of a data file as the engine wrote them, in file order.
template <class Sample>
std::vector<Sample> ReadSamples(const std::string& path)
{
    std::vector<Sample> samples;
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) return samples;
    Sample v{};
    while (std::fread(&v, sizeof v, 1, f) == 1) samples.push_back(v);
    std::fclose(f);
    return samples;
}

// How long a test may drive a run on the simulated clock. Past it the test
// fails and the run is told to stop, while the caller keeps the clock moving:
// on a starved machine the test then fails instead of leaving
// InputWaitForEnd waiting for ever on a clock nobody moves.
class RunBound {
public:
    // True once the bound has passed; the first time, the failure is added
    // and the run stopped.
    bool Passed()
    {
        if (!passed_ && std::chrono::steady_clock::now() > end_) {
            passed_ = true;
            ADD_FAILURE() << "the run did not end within " << kLimit.count() << " s of real time";
            StopEvent = 1;
        }
        return passed_;
    }

private:
    static constexpr std::chrono::seconds kLimit{120};
    std::chrono::steady_clock::time_point end_ = std::chrono::steady_clock::now() + kLimit;
    bool passed_ = false;
};

} // namespace testing_support

class EngineTest : public DriverTest {
protected:
    void SetUp() override
    {
        DriverTest::SetUp();
        static const bool initialised = VarInit("") == VarInitOk;
        ASSERT_TRUE(initialised);
        Language = 1;
        // The engine alone: nothing on screen to refresh while it writes.
        AdcCalls = AdcHooks{};
        AdcCalls.show_at_write = [] { return 0; };
    }

    void TearDown() override
    {
        StopEngine();
        AdcCalls = AdcHooks{};
        DriverTest::TearDown();
    }

    // Ends a run the test left going and lets go of its files and buffers;
    // a second call finds nothing left to do.
    static void StopEngine()
    {
        StopEvent = 1;
        EndInputThread();
        CloseDatFiles();
        FreeDevicesMemory();
    }

    // Only `rows` record; the crates stay in, as the modules reach the
    // program through them.
    static void RecordOnly(std::initializer_list<int> rows)
    {
        for (int r = 0; r < DevicesN; ++r) {
            if (CatalogueOf(DevicesTree[r]).kind == KindCrate) continue;
            if (std::find(rows.begin(), rows.end(), r) == rows.end()) DevicesTree[r].used = 0;
        }
    }

    // Channels 0 to 3 alone, on range 1, at `rate_hz` frames a second; the
    // data file is named after the module.
    static void FourChannelsAt(int row, double rate_hz)
    {
        DeviceTreeStr& d = DevicesTree[row];
        std::fill(std::begin(d.chan_on), std::end(d.chan_on), 0);
        for (int c = 0; c < 4; ++c) {
            d.chan_on[c] = 1;
            d.range[c] = 1;
        }
        d.kadr_period = 1'000'000.0 / rate_hz;
        NameFileAfterSerial(row);
    }

    static void NameFileAfterSerial(int row)
    {
        DeviceTreeStr& d = DevicesTree[row];
        // Through a copy: the serial and the suffix lie in the same record.
        const std::string serial = d.serial;
        std::snprintf(d.file_suffix, sizeof d.file_suffix, "_%s", serial.c_str());
    }

    // One run of `ms` milliseconds into files, started by the program at
    // once: no series, no periods, nothing stopped, held or paused yet.
    static void SingleRunOf(double ms)
    {
        AdcSettingKadrsMode = 0;
        AdcSetting.input_time_ms = ms;
        AdcSetting.ram_mode = 0;
        ZapuskMode = SingleRun;
        WriteEnable = 1;
        StopEvent = 0;
        HaltgateEvent = 0;
        PauseEvent = 0;
        PauseMode = 0;
        InputEmptyMode = 0;
        GlobalHardwareInitDisable = 0;
        GlobalHardwareSeriesEnabled = 0;
    }

    // Opens the data files of the run under `base` and starts it; `list`,
    // when given, gets the path of the file list written beside them.
    static void StartRecording(const std::string& base, std::string* list = nullptr)
    {
        std::string list_path;
        char text[4096] = {};
        ASSERT_EQ(OpenDatFilesForWriting(0, base.c_str(), text, sizeof text, list_path), DatFilesOk) << text;
        if (list) *list = list_path;
        ASSERT_EQ(InputPrepare(text, sizeof text, 1), 0) << text;
        ASSERT_EQ(InputStart(text, sizeof text), 0) << text;
    }
};
