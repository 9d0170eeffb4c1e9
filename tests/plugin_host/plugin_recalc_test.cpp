// Recalculation of a stored record through a plug-in into the plug-in
// device's own record, in memory and in a data file.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstring>
#include <mutex>
#include <sys/resource.h>
#include <filesystem>
#include <limits>
#include <string>
#include <vector>

#include "record_files/calibr.h"
#include "plugin_host_fixture.h"
#include "record_files/file.h"
#include "record_files/file_samples.h"
#include "tests/support/temp_dir.h"

namespace {

int g_extra = 0;     // frames made beyond the block
int g_divider = 1;   // frames made per frame taken
int g_source_nch = 4;
double g_rate_factor = 1.0; // rate of the new channels / source rate
std::int32_t g_max_frames = 1000;

void RecalcDataInfo(PluginDataInfoStr* info)
{
    g_source_nch = info->nch[0];
    info->input_kadrs_min = 1;
    info->input_kadrs_max = g_max_frames;
    info->plugin_nch = 1;
    info->plugin_channel_rate = info->rate[0] / g_divider * g_rate_factor;
}

void RecalcExchange(PluginDataStr* data)
{
    int made = 0;
    for (int k = 0; k < data->n; k += g_divider) data->data_from_plugin[made++] = 2.0 * data->data_to_plugin[k * g_source_nch];
    for (int e = 0; e < g_extra; ++e) data->data_from_plugin[made++] = -1.0;
    data->n_from_plugin = made;
}

// A block call that stays inside the plug-in until the test lets it go:
// asleep on a condition, as a call blocked for good, or spinning, as one
// still working. A minute at most, so that a host that waits for it fails
// the test rather than hanging it.
enum class Inside { returns, sleeps, works };
std::atomic<Inside> g_inside{Inside::returns};
std::atomic<int> g_calls_inside{0};
std::mutex g_let_go_mutex;
std::condition_variable g_let_go_cv;
std::atomic<bool> g_let_go{false};

void LetGo()
{
    const std::lock_guard lock(g_let_go_mutex);
    g_let_go = true;
    g_let_go_cv.notify_all();
}

void StayingExchange(PluginDataStr* data)
{
    const Inside inside = g_inside.load();
    if (inside != Inside::returns) {
        ++g_calls_inside;
        const auto until = std::chrono::steady_clock::now() + std::chrono::minutes(1);
        if (inside == Inside::sleeps) {
            std::unique_lock lock(g_let_go_mutex);
            g_let_go_cv.wait_until(lock, until, [] { return g_let_go.load(); });
        } else {
            while (!g_let_go.load() && std::chrono::steady_clock::now() < until) {}
        }
    }
    RecalcExchange(data);
}

// What the window did while a call stayed inside the plug-in: a deferred
// call ran, and saw the wait box; a working call is let go then.
struct WindowDuringCallStr {
    bool on = false;
    bool answered = false;
    bool box_seen = false;
};
WindowDuringCallStr g_window;

void LookAtTheWindow(void*)
{
    if (!g_window.on) return;
    if (g_calls_inside.load() > 0) g_window.answered = true;
    if (PluginWaitBox().panel > 0) {
        g_window.box_seen = true;
        if (g_inside.load() == Inside::works) LetGo();
        return;
    }
    PostDeferredCall(LookAtTheWindow, nullptr);
}

void NoVisual(PluginVisualMainStr*, PluginVisualStr*) {}
void NoInfo(PluginInfoStr*) {}

std::vector<std::string> g_status;

class Recalculation : public PluginHostTest {
protected:
    int src_ = -1;
    int row_ = -1;
    testing_support::TempDir dir_;

    void SetUp() override
    {
        PluginHostTest::SetUp();
        g_extra = 0;
        g_divider = 1;
        g_rate_factor = 1.0;
        g_max_frames = 1000;
        g_status.clear();
        g_inside = Inside::returns;
        g_calls_inside = 0;
        g_let_go = false;
        g_window = {};
        PluginHostCalls.set_status_text = [](const char* text) { g_status.emplace_back(text); };
        src_ = AddSource("M1", 4, 100.0);
        StoreRecord(10500);
        PluginStr p{};
        std::snprintf(p.name, sizeof p.name, "Doubler");
        p.max_nch = 1;
        p.info_fn = NoInfo;
        p.visual_fn = NoVisual;
        p.data_info_fn = RecalcDataInfo;
        p.exchange_fn = StayingExchange;
        row_ = AddPluginRow(p, src_);
        char text[PluginErrorTextBytes] = {};
        ASSERT_EQ(ExchangePluginDataInfo(row_, text), 0) << text;
    }

    // A record in memory: sample (k, c) = k * 10 + c.
    void StoreRecord(std::uint64_t frames)
    {
        DeviceTreeStr& s = DevicesTree[src_];
        DeviceMemoryStr& m = Memory[src_];
        m.sample_buffer_size = static_cast<std::int64_t>(frames * 4 * 8);
        m.sample_buffer = std::make_unique<std::byte[]>(frames * 4 * 8);
        for (std::uint64_t k = 0; k < frames; ++k)
            for (int c = 0; c < 4; ++c) {
                const double v = static_cast<double>(k) * 10.0 + c;
                std::memcpy(m.sample_buffer.get() + (k * 4 + c) * 8, &v, 8);
            }
        s.kadrs_inputed = frames;
        s.data_present = 1;
        DataOn = 1;
    }

    std::vector<double> MemoryRecord(int row) const
    {
        const DeviceMemoryStr& m = Memory[row];
        std::vector<double> v(static_cast<std::size_t>(m.sample_buffer_size) / 8);
        std::memcpy(v.data(), m.sample_buffer.get(), v.size() * 8);
        return v;
    }

    void Run(int expected)
    {
        uitest::AnswerConfirm(1);
        EXPECT_EQ(RecalculatePlugin(row_), expected);
    }

    // The source record as a data file, read through its read cache, and
    // the plug-in's record going to files in the data directory; the path
    // of the plug-in's data file, and its base name in `base`.
    std::filesystem::path UseFileRecords(std::string& base)
    {
        const std::vector<double> values = MemoryRecord(src_);
        const std::filesystem::path source = dir_.path() / "source.dat";
        std::FILE* f = std::fopen(source.c_str(), "wb");
        EXPECT_NE(f, nullptr);
        if (f) {
            std::fwrite(values.data(), 8, values.size(), f);
            std::fclose(f);
        }
        DiskOn = 1;
        EXPECT_EQ(OpenDatFile(src_, source.string(), 1), 0);
        std::snprintf(AdcSetting.data_dir, sizeof AdcSetting.data_dir, "%s", dir_.path().string().c_str());
        std::snprintf(DevicesTree[row_].file_suffix, 32, "Doubler");
        char name[1024] = {};
        MakeFileName(name, sizeof name);
        base = name;
        return dir_.path() / (base + "Doubler.dat");
    }

    static std::vector<double> ReadFile(const std::filesystem::path& path)
    {
        std::vector<double> values(std::filesystem::file_size(path) / 8);
        std::FILE* f = std::fopen(path.c_str(), "rb");
        if (!f) return {};
        values.resize(std::fread(values.data(), 8, values.size(), f));
        std::fclose(f);
        return values;
    }
};

TEST_F(Recalculation, TheWholeRecordGoesThroughInBlocksIntoMemory)
{
    Run(0);
    ASSERT_EQ(g_status.size(), 12u);
    EXPECT_EQ(g_status.front(), "Stage 1 of 11.");
    EXPECT_EQ(g_status[10], "Stage 11 of 11.");
    EXPECT_EQ(g_status.back(), "Recalculating plugin finished successfully.");
    const DeviceTreeStr& d = DevicesTree[row_];
    EXPECT_EQ(d.kadrs_inputed, 10500u);
    EXPECT_EQ(d.data_present, 1);
    std::vector<double> source(4);
    const std::vector<double> made = MemoryRecord(row_);
    ASSERT_EQ(made.size(), 10500u);
    for (std::uint64_t k = 0; k < 10500; k += 997) {
        GetDoubleKadrArray(static_cast<std::int64_t>(k), 1, source.data(), 0, src_);
        EXPECT_DOUBLE_EQ(made[k], 2.0 * source[0]) << k;
    }
}

// A block call that sleeps without end: the window keeps answering, the
// call is given up and named, and no record is made of what came before.
TEST_F(Recalculation, ABlockCallThatNeverReturnsIsGivenUpAndNamedWhileTheWindowAnswers)
{
    g_inside = Inside::sleeps;
    g_window.on = true;
    PostDeferredCall(LookAtTheWindow, nullptr);
    uitest::AnswerConfirm(1);
    uitest::AnswerMessage();
    EXPECT_EQ(RecalculatePlugin(row_), 1);
    g_window.on = false;
    EXPECT_FALSE(g_let_go.load()) << "the recalculation waited for the plug-in";
    EXPECT_TRUE(g_window.answered) << "the window did not answer while the call stayed inside";
    EXPECT_TRUE(g_window.box_seen);
    EXPECT_EQ(uitest::Popups().back().text,
              "Error of plugin Doubler: the plugin does not answer: its call PluginDataExchange has not returned");
    EXPECT_EQ(DevicesTree[row_].data_present, 0);
    EXPECT_EQ(g_calls_inside.load(), 1);
    LetGo();
    WaywardPlugin::WaitUntilNoneLeftBehind();
}

// A block call that works on for as long as it takes is waited for with
// the wait shown, and the recalculation completes with its answers.
TEST_F(Recalculation, ASlowBlockCallIsWaitedForWithTheWaitShownAndTheRecordCompletes)
{
    g_inside = Inside::works;
    g_window.on = true;
    PostDeferredCall(LookAtTheWindow, nullptr);
    Run(0);
    g_window.on = false;
    EXPECT_TRUE(g_window.box_seen) << "the wait was not shown";
    EXPECT_EQ(DevicesTree[row_].kadrs_inputed, 10500u);
    EXPECT_EQ(g_status.back(), "Recalculating plugin finished successfully.");
}

TEST_F(Recalculation, TheRecordNeverPassesItsPlannedLength)
{
    g_extra = 1; // 1001 frames from a block of 1000
    Run(0);
    EXPECT_EQ(DevicesTree[row_].kadrs_inputed, 10500u);
    EXPECT_EQ(MemoryRecord(row_).size(), 10500u);
}

TEST_F(Recalculation, AHalvedRatePlansHalfTheFrames)
{
    StoreRecord(10000);
    g_divider = 2;
    char text[PluginErrorTextBytes] = {};
    ASSERT_EQ(ExchangePluginDataInfo(row_, text), 0);
    Run(0);
    EXPECT_EQ(DevicesTree[row_].kadrs_inputed, 5000u);
}

// The new record is as long as the source's at the plug-in's rate: at the
// source's own rate every frame comes back, whatever the rate; only a real
// fraction of a frame is dropped.
TEST_F(Recalculation, TheNewRecordKeepsEveryWholeFrameOfTheSource)
{
    struct Case {
        double source_hz;
        std::uint64_t frames;
        int divider;
        std::uint64_t expected;
    };
    const Case cases[] = {
        {3000.0, 1001, 1, 1001}, {44100.0, 1006, 1, 1006}, {10000.0, 10500, 1, 10500}, {10000.0, 10001, 2, 5000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.source_hz << " Hz, " << c.frames << " frames, 1/" << c.divider);
        DevicesTree[src_].kadr_period = 1'000'000.0 / c.source_hz;
        StoreRecord(c.frames);
        g_divider = c.divider;
        char text[PluginErrorTextBytes] = {};
        ASSERT_EQ(ExchangePluginDataInfo(row_, text), 0) << text;
        Run(0);
        EXPECT_EQ(DevicesTree[row_].kadrs_inputed, c.expected);
        EXPECT_EQ(MemoryRecord(row_).size(), c.expected);
    }
}

TEST_F(Recalculation, ChecksStopTheCommandWithAWarning)
{
    SetPluginInputChannel(DevicesTree[row_], 0, 3);
    DevicesTree[src_].chan_on[3] = 0;
    uitest::AnswerMessage();
    EXPECT_EQ(RecalculatePlugin(row_), 1);
    EXPECT_EQ(uitest::Popups().back().title, "Warning!");
    EXPECT_EQ(uitest::Popups().back().text, "No data at plugin channel 1 (ADC channel 4)");

    DevicesTree[src_].data_present = 0;
    uitest::AnswerMessage();
    EXPECT_EQ(RecalculatePlugin(row_), 1);
    EXPECT_EQ(uitest::Popups().back().text, "No source data");

    // Declining the question changes nothing.
    DevicesTree[src_].data_present = 1;
    DevicesTree[src_].chan_on[3] = 1;
    uitest::AnswerConfirm(0);
    EXPECT_EQ(RecalculatePlugin(row_), 1);
    EXPECT_EQ(DevicesTree[row_].data_present, 0);
}

TEST_F(Recalculation, ARecordTooLargeForMemoryIsRefusedAndEveryRecordStays)
{
    Run(0);
    const std::vector<double> earlier = MemoryRecord(row_);
    // A source record of 10^6 frames at 10 kHz and new channels at 1 GHz:
    // 10^11 frames of 8 bytes, far more than memory holds.
    StoreRecord(1'000'000);
    g_rate_factor = 1.0e5;
    char text[PluginErrorTextBytes] = {};
    ASSERT_EQ(ExchangePluginDataInfo(row_, text), 0) << text;
    uitest::AnswerConfirm(1);
    uitest::AnswerMessage();
    EXPECT_EQ(RecalculatePlugin(row_), 1);
    EXPECT_EQ(uitest::Popups().back().title, "ERROR");
    EXPECT_EQ(uitest::Popups().back().text, "Not enough memory.");

    // The source's samples, the flags that say so, and the plug-in's
    // earlier record are all still there.
    EXPECT_EQ(DataOn.load(), 1);
    EXPECT_EQ(DevicesTree[src_].data_present, 1);
    ASSERT_NE(Memory[src_].sample_buffer, nullptr);
    double last = 0.0;
    std::memcpy(&last, Memory[src_].sample_buffer.get() + 999'999 * 4 * 8, 8);
    EXPECT_EQ(last, 9'999'990.0);
    EXPECT_EQ(DevicesTree[row_].data_present, 1);
    EXPECT_EQ(MemoryRecord(row_), earlier);
}

TEST_F(Recalculation, AnAbsurdRateOfNewChannelsRefusesTheSetUp)
{
    struct Case {
        double factor;
        bool refused;
    };
    const Case cases[] = {{1.0e4, false}, {1.0e12, true}, {-1.0, true}, {std::numeric_limits<double>::infinity(), true},
                          {std::numeric_limits<double>::quiet_NaN(), true}};
    for (const Case& c : cases) {
        g_rate_factor = c.factor;
        char text[PluginErrorTextBytes] = {};
        EXPECT_EQ(ExchangePluginDataInfo(row_, text), c.refused ? 1 : 0) << c.factor;
        if (c.refused)
            EXPECT_NE(std::string(text).find("Hz, is out of range"), std::string::npos) << text;
        else
            EXPECT_GT(DevicesTree[row_].kadr_period, 0.0);
    }
    // Blocks of 2^31 frames would ask for 64 GiB of input buffer.
    g_rate_factor = 1.0;
    g_max_frames = std::numeric_limits<std::int32_t>::max();
    char text[PluginErrorTextBytes] = {};
    EXPECT_EQ(ExchangePluginDataInfo(row_, text), 1);
    EXPECT_EQ(std::string(text), "Error of plugin Doubler: Not enough memory for plugin");
    g_max_frames = 1000;

    // The recalculation says why and keeps the plug-in's record untouched.
    g_rate_factor = 1.0e12;
    uitest::AnswerConfirm(1);
    uitest::AnswerMessage();
    EXPECT_EQ(RecalculatePlugin(row_), 1);
    EXPECT_NE(uitest::Popups().back().text.find("Error of plugin Doubler"), std::string::npos);
    EXPECT_EQ(DevicesTree[row_].data_present, 0);
}

TEST_F(Recalculation, WithFilesTheRecordIsANamedDataFileWithItsParameterFile)
{
    const std::vector<double> values = MemoryRecord(src_);
    std::string base;
    const std::filesystem::path dat = UseFileRecords(base);

    Run(0);
    EXPECT_EQ(std::string(DevicesTree[row_].dat_file_name), (dir_.path() / (base + "Doubler")).string());
    EXPECT_TRUE(std::filesystem::exists(std::filesystem::path(dat).replace_extension(".par")));
    const std::vector<double> made = ReadFile(dat);
    ASSERT_EQ(made.size(), 10500u);
    for (std::size_t k = 0; k < made.size(); k += 1013) EXPECT_DOUBLE_EQ(made[k], 2.0 * values[k * 4]) << k;
    EXPECT_EQ(DevicesTree[row_].data_present, 1);
    EXPECT_EQ(g_status.back(), "Recalculating plugin finished successfully.");
}

// A recalculation that cannot write its new record fails as such, and the
// earlier record, its file and its parameter file stay as they were.
TEST_F(Recalculation, AFailedWriteKeepsTheEarlierRecordFile)
{
    std::string base;
    const std::filesystem::path dat = UseFileRecords(base);
    Run(0);
    const std::vector<double> earlier = ReadFile(dat);
    const std::filesystem::path par = std::filesystem::path(dat).replace_extension(".par");
    const auto par_size = std::filesystem::file_size(par);
    g_status.clear();

    // The file-size limit stands in for a full disk.
    struct rlimit old {};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old), 0);
    const auto old_handler = std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit small = old;
    small.rlim_cur = 40000;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    g_extra = 1; // a different record, had it been written
    uitest::AnswerConfirm(1);
    uitest::AnswerMessage();
    const int result = RecalculatePlugin(row_);
    setrlimit(RLIMIT_FSIZE, &old);
    std::signal(SIGXFSZ, old_handler);

    EXPECT_EQ(result, 1);
    EXPECT_EQ(uitest::Popups().back().title, "ERROR");
    EXPECT_EQ(uitest::Popups().back().text, "Failed to store the entire data file. No free space on target disk.");
    ASSERT_FALSE(g_status.empty());
    EXPECT_NE(g_status.back(), "Recalculating plugin finished successfully.");
    EXPECT_EQ(g_status.back(), "") << "the failed stage stays in the status line";
    EXPECT_EQ(ReadFile(dat), earlier);
    EXPECT_EQ(std::filesystem::file_size(par), par_size);
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::path(dat) += ".new"));
    EXPECT_EQ(DevicesTree[row_].data_present, 1);
    EXPECT_EQ(DevicesTree[row_].kadrs_inputed, 10500u);
}

} // namespace
