// A run of the acquisition engine over scripted sources: device rows of the
// plug-in type whose output the engine takes through its plug-in hook, so a
// test decides how many samples each row offers and in which blocks.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "shared/segments_table.h"
#include "engine/adc.h"
#include "shared/hardware.h"
#include "shared/language.h"
#include "shared/var.h"
#include "platform/utility/clock_manual.h"
#include "platform/os/resources.h"
#include "tests/support/let_program_run.h"
#include "tests/support/temp_dir.h"

namespace adc_test {

// Sample `i` of `row`: unique across rows and positions.
inline double PatternValue(int row, std::int64_t i) { return row * 1e6 + static_cast<double>(i); }

struct ScriptedSource {
    std::atomic<std::int64_t> allowed{0};  // samples the row may deliver in total
    std::atomic<std::int64_t> produced{0};
    std::int32_t block_frames = 7;
};

inline ScriptedSource g_source[MaxDevices];
inline std::mutex g_order_mutex;
inline std::vector<int> g_order; // rows in the order their blocks were taken
inline int g_show_at_write = 0;
inline std::vector<std::string> g_popups;

inline std::uint32_t TakeScripted(int row, double* out, std::uint32_t limit)
{
    ScriptedSource& s = g_source[row];
    const std::int64_t nch = DevicesTree[row].nch;
    const std::int64_t left = s.allowed.load() - s.produced.load();
    std::int64_t n = std::min<std::int64_t>({left, s.block_frames * nch, static_cast<std::int64_t>(limit)});
    n -= n % nch;
    if (n <= 0) return 0;
    const std::int64_t first = s.produced.load();
    for (std::int64_t i = 0; i < n; ++i) out[i] = PatternValue(row, first + i);
    s.produced += n;
    std::lock_guard lock(g_order_mutex);
    g_order.push_back(row);
    return static_cast<std::uint32_t>(n);
}

inline int PluginCatalogueIndex() { return FindCatalogueRowByCode(TypeCodePlugin); }

// Waits (real time, bounded) until `done` holds.
template <class Pred>
bool WaitFor(Pred done)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(1);
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        testing_support::LetTheProgramRun();
    }
    return true;
}

inline std::vector<double> ReadDoubles(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::vector<char> bytes((std::istreambuf_iterator<char>(in)), {});
    std::vector<double> values(bytes.size() / sizeof(double));
    std::memcpy(values.data(), bytes.data(), values.size() * sizeof(double));
    return values;
}

class EngineTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        static const bool initialised = VarInit("") == VarInitOk;
        ASSERT_TRUE(initialised);
        Language = 1;
        AdcCalls = AdcHooks{};
        AdcCalls.take_plugin_output = TakeScripted;
        AdcCalls.show_at_write = [] { return g_show_at_write; };
        AdcCalls.message_popup = [](const char* title, const char* text) {
            g_popups.push_back(std::string(title) + "|" + text);
        };
        g_show_at_write = 0;
        g_popups.clear();
        g_order.clear();
        for (auto& s : g_source) {
            s.allowed = 0;
            s.produced = 0;
            s.block_frames = 7;
        }
        DevicesN = 0;
        ZapuskMode = SingleRun;
        ProcessorLoad = 1; // yield only: passes stay fast
        LookMode = 0;
        AdcSetting.ram_mode = 0;
        WriteEnable = 1;
        StopEvent = 0;
        PauseEvent = 0;
        HaltgateEvent = 0;
        InputEmptyMode = 0;
        GlobalHardwareSeriesEnabled = 0;
        GlobalHardwareInitDisable = 0;
        EndOfDiskFlag = 0;
        EraseSegments();
        AddOneSegment();
    }

    void TearDown() override
    {
        StopEvent = 1;
        EndInputThread();
        CloseDatFiles();
        FreeDevicesMemory();
    }

    // A scripted row recording `frames` frames of `nch` doubles.
    void AddRow(int nch, std::uint64_t frames, const char* suffix)
    {
        const int r = DevicesN++;
        DeviceTreeStr& d = DevicesTree[r];
        d = DeviceTreeStr{};
        d.type_index = PluginCatalogueIndex();
        d.used = d.opened = d.in_run = 1;
        d.is_plugin = 1;
        d.nch = nch;
        d.point_bytes = 8;
        d.kadr_period = 100.0;
        d.data_stream = 1e4;
        d.kadrs_to_input = frames;
        d.samples_to_input = frames * static_cast<std::uint64_t>(nch);
        d.temp_samples = 4'000'000;
        std::snprintf(d.file_suffix, sizeof d.file_suffix, "%s", suffix);
        std::snprintf(d.serial, sizeof d.serial, "S%d", r);
        DataStream = 0;
        for (int i = 0; i < DevicesN; ++i) DataStream += DevicesTree[i].data_stream;
    }

    std::string Base() const { return (dir_ / "rec").string(); }
    std::filesystem::path DatPath(const char* suffix) const { return dir_ / ("rec" + std::string(suffix) + ".dat"); }

    // Opens the files and prepares and starts the run; the thread then runs.
    void Begin()
    {
        for (auto& n : n_pointsArray) n = 0;
        std::string list;
        char text[4096] = {};
        ASSERT_EQ(OpenDatFilesForWriting(0, Base().c_str(), text, sizeof text, list), DatFilesOk) << text;
        ASSERT_EQ(InputPrepare(text, sizeof text, 1), 0) << text;
        ASSERT_EQ(InputStart(text, sizeof text), 0) << text;
    }

    void Finish()
    {
        InputWaitForEnd(0, 1);
        StopInput();
        CloseDatFiles();
    }

    void Allow(int row, std::int64_t samples) { g_source[row].allowed += samples; }
    // Waits until the thread has taken and fully served all the row may give.
    bool Drained(int row)
    {
        return WaitFor([&] {
            const std::int64_t produced = g_source[row].produced.load();
            return produced == g_source[row].allowed.load() && n_pointsArray[row].load() == produced;
        });
    }

    util::ManualClockScope clock_{1'700'000'000'000'000'000};
    testing_support::TempDir dir_;
};

} // namespace adc_test
