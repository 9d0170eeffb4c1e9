// The run cycle with the test's own entry points: the set-up call and its
// buffers, the input ring, block calls, output frames and display copies.
#include <atomic>
#include <chrono>
#include <thread>
#include <cstring>
#include <ctime>
#include <optional>
#include <pthread.h>
#include <functional>
#include <string>
#include <memory>
#include <vector>

#include "plugin_host_fixture.h"
#include "platform/os/threads.h"

namespace {

// What the fake plug-in saw and what it answers.
struct Fake {
    PluginDataInfoStr seen_setup{};
    PluginDataInfoStr answer{};
    std::vector<int> block_n;
    std::vector<std::vector<double>> blocks;
    int delete_flags = 0;
    int out_frames = 0;       // new-channel frames each block makes
    int stop_after = 0;       // sets stop_event in this block (1-based)
    int series_points = 0;    // points of series 0 per block
    std::vector<double> series;
    std::function<void()> on_start; // in the start call: the plug-in's thread, before its block calls
    std::atomic<bool> started{false};
};
Fake* g_fake = nullptr;

void FakeStart(PluginDataStr*)
{
    if (g_fake->on_start) g_fake->on_start();
    g_fake->started = true;
}

void FakeDataInfo(PluginDataInfoStr* info)
{
    g_fake->seen_setup = *info;
    const PluginDataInfoStr& a = g_fake->answer;
    info->input_kadrs_min = a.input_kadrs_min;
    info->input_kadrs_max = a.input_kadrs_max;
    info->no_omit_old_data = a.no_omit_old_data;
    info->plugin_nch = a.plugin_nch;
    const double rate = a.plugin_channel_rate;
    if (rate != -1.0) info->plugin_channel_rate = rate;
    std::memcpy(info->plugin_channel_names, a.plugin_channel_names, sizeof a.plugin_channel_names);
    std::memcpy(info->error, a.error, sizeof a.error);
}

void FakeExchange(PluginDataStr* data)
{
    Fake& f = *g_fake;
    f.block_n.push_back(data->n);
    const int nch = f.seen_setup.nch[0];
    f.blocks.emplace_back(data->data_to_plugin, data->data_to_plugin + static_cast<std::ptrdiff_t>(data->n) * nch);
    f.delete_flags = 0;
    for (int g = 0; g < 32; ++g) f.delete_flags += data->delete_graphs[g];
    for (int k = 0; k < f.out_frames; ++k) data->data_from_plugin[k] = 100.0 * static_cast<double>(f.block_n.size()) + k;
    data->n_from_plugin = f.out_frames;
    data->slow_data[1] = 7.5;
    if (f.series_points > 0) {
        f.series.assign(static_cast<std::size_t>(f.series_points), 3.0);
        data->n_from_graph[0] = f.series_points;
        data->data_from_graph[0] = f.series.data();
        data->x_data[0] = f.series.data();
        std::memset(data->name[0], 'n', 32); // no terminator: the host keeps 31
    }
    if (f.stop_after == static_cast<int>(f.block_n.size())) data->stop_event = 1;
}

void FakeVisual(PluginVisualMainStr*, PluginVisualStr*) {}
void FakeInfo(PluginInfoStr*) {}

PluginStr FakeRecord()
{
    PluginStr p{};
    std::snprintf(p.name, sizeof p.name, "Fake");
    p.max_nch = 2;
    p.min_nch = 1;
    p.info_fn = FakeInfo;
    p.visual_fn = FakeVisual;
    p.data_info_fn = FakeDataInfo;
    p.exchange_fn = FakeExchange;
    p.parameters = 2;
    p.parameters_type[0] = 0;
    p.value_parameters_int[0] = 17;
    p.parameters_type[1] = 1;
    p.value_parameters_dbl[1] = 0.25;
    return p;
}

// A block call is timed by its thread's CPU time. This program links its
// own clock in place of the platform's: the real one by default, while a
// run-cycle test holds it a clock that moves `g_clock_step` (100-ns units)
// at each reading a thread makes of its own time (what the timing of a call
// reads; the watch of a thread reads another's).
std::atomic<bool> g_fake_cpu_clock{false};
std::uint64_t g_clock = 0;
std::uint64_t g_clock_step = 0;

} // namespace

std::optional<std::uint64_t> os::ThreadCpuTimeNs(ThreadId thread)
{
    if (!g_fake_cpu_clock.load() || ::pthread_equal(thread, ::pthread_self()) == 0) {
        clockid_t clock;
        if (::pthread_getcpuclockid(thread, &clock) != 0) return std::nullopt;
        timespec t{};
        if (::clock_gettime(clock, &t) != 0) return std::nullopt;
        return static_cast<std::uint64_t>(t.tv_sec) * 1'000'000'000u + static_cast<std::uint64_t>(t.tv_nsec);
    }
    g_clock += g_clock_step;
    return g_clock * 100;
}

namespace {

class RunCycle : public PluginHostTest {
protected:
    Fake fake_;
    int src_ = -1;
    int row_ = -1;

    void SetUp() override
    {
        PluginHostTest::SetUp();
        g_fake = &fake_;
        fake_.answer.input_kadrs_min = 100;
        fake_.answer.input_kadrs_max = 1000;
        fake_.answer.no_omit_old_data = 1;
        fake_.answer.plugin_channel_rate = -1.0;
        src_ = AddSource("M1", 4, 100.0);
        row_ = AddPluginRow(FakeRecord(), src_);
        g_clock = 0;
        g_clock_step = 0;
        g_fake_cpu_clock.store(true);
    }

    void TearDown() override
    {
        PluginHostTest::TearDown(); // the plug-in's thread ends first
        g_fake_cpu_clock.store(false);
    }

    PluginStr& P() { return PluginList[0]; }

    // Runs the set-up, the ring allocation and the start.
    void Prepare()
    {
        PrepareFeed();
        StartPlugin(row_);
    }

    // The set-up and the plug-in's ring, without its thread: what the test
    // changes in the ring before the thread starts, no look of the thread
    // can see half done.
    void PrepareFeed()
    {
        char text[PluginErrorTextBytes] = {};
        ASSERT_EQ(ExchangePluginDataInfo(row_, text), 0) << text;
        ASSERT_EQ(AllocatePluginMemory(row_), 0);
    }

    // Feeds `frames` frames of the source whose sample (k, c) is k * 10 + c,
    // counting frames on from `first`, and lets the plug-in's thread make
    // the calls they allow.
    void Feed(int first, int frames)
    {
        std::vector<double> block;
        for (int k = first; k < first + frames; ++k)
            for (int c = 0; c < 4; ++c) block.push_back(k * 10.0 + c);
        FeedPlugins(src_, block.data(), static_cast<std::uint32_t>(block.size()));
        WaitForPlugin(row_);
    }

    PluginFeedStr& Feeder() { return *P().feeder; }
};

TEST_F(RunCycle, TheSetUpCallDescribesTheSourceAndTheInputs)
{
    DevicesTree[src_].chan_on[1] = 0; // channels 0, 2, 3 at positions 0..2
    DevicesTree[src_].nch = 3;
    DevicesTree[src_].kadr_chan[1] = 2;
    DevicesTree[src_].kadr_chan[2] = 3;
    DevicesTree[src_].range[3] = 2;
    DevicesTree[src_].adc_rate = 250.0;
    PluginInputs(DevicesTree[row_]) = 2;
    SetPluginInputChannel(DevicesTree[row_], 0, 3);
    SetPluginInputChannel(DevicesTree[row_], 1, 2);
    DataOn = 1;
    char text[PluginErrorTextBytes] = {};
    ASSERT_EQ(ExchangePluginDataInfo(row_, text), 0) << text;
    const PluginDataInfoStr& s = fake_.seen_setup;
    EXPECT_EQ(s.devices, 1);
    EXPECT_EQ(s.devices_codes[0], Hardware[ModuleTypeIndex()].type_code);
    EXPECT_STREQ(s.serials[0], "M1");
    EXPECT_EQ(s.nch[0], 3);
    EXPECT_EQ(s.chan_on[0][1], 0);
    EXPECT_EQ(s.chan_on[0][3], 1);
    EXPECT_EQ(s.chan_kadr_offset[0][0], 0);
    EXPECT_EQ(s.chan_kadr_offset[0][2], 1);
    EXPECT_EQ(s.chan_kadr_offset[0][3], 2);
    EXPECT_EQ(s.range[0][3], 2);
    EXPECT_DOUBLE_EQ(+s.rate[0], 10000.0);
    EXPECT_DOUBLE_EQ(+s.interchannel_delay[0], 4.0);
    EXPECT_DOUBLE_EQ(+s.plugin_channel_rate, 10000.0);
    EXPECT_EQ(s.file_mode, 1);
    EXPECT_EQ(s.adc_nch, 2);
    EXPECT_EQ(s.adc_channels[0], 3);
    EXPECT_EQ(s.adc_channels[1], 2);
    EXPECT_EQ(s.parameters_int[0], 17);
    EXPECT_EQ(+s.parameters_dbl[1], 0.25);
    EXPECT_EQ(DevicesTree[row_].in_run, 1);
}

TEST_F(RunCycle, WithoutASourceTheDeviceMembersStayZero)
{
    DevicesTree[row_].parent_row = -1;
    char text[PluginErrorTextBytes] = {};
    ExchangePluginDataInfo(row_, text);
    EXPECT_EQ(fake_.seen_setup.devices, 0);
    EXPECT_EQ(fake_.seen_setup.nch[0], 0);
    EXPECT_EQ(+fake_.seen_setup.rate[0], 0.0);
    EXPECT_EQ(fake_.seen_setup.serials[0][0], '\0');
}

TEST_F(RunCycle, NewChannelsMakeThePluginRowADataSource)
{
    struct Case {
        double answered_rate;
        double period_us;
    } cases[] = {{0.0, 100.0}, {500.0, 2000.0}};
    for (const Case& c : cases) {
        fake_.answer.plugin_nch = 2;
        fake_.answer.no_omit_old_data = 0;
        fake_.answer.plugin_channel_rate = c.answered_rate;
        std::snprintf(fake_.answer.plugin_channel_names[1], 24, "Sum");
        char text[PluginErrorTextBytes] = {};
        ASSERT_EQ(ExchangePluginDataInfo(row_, text), 0);
        const DeviceTreeStr& d = DevicesTree[row_];
        EXPECT_EQ(d.nch, 2);
        EXPECT_EQ(d.chan_on[1], 1);
        EXPECT_EQ(d.chan_on[2], 0);
        EXPECT_STREQ(d.chan_name[1], "Sum");
        EXPECT_DOUBLE_EQ(d.kadr_period, c.period_us);
        EXPECT_EQ(P().no_omit_old_data, 1); // forced by the new channels
    }
}

TEST_F(RunCycle, BlockLimitsAndTheFixedOutputBuffer)
{
    fake_.answer.plugin_nch = 2;
    char text[PluginErrorTextBytes] = {};
    ASSERT_EQ(ExchangePluginDataInfo(row_, text), 0);
    EXPECT_EQ(P().input_buffer.size(), 4000u);
    EXPECT_EQ(P().out_buffer.size(), 4000u);
    fake_.answer.input_kadrs_min = 200;
    fake_.answer.input_kadrs_max = 5000;
    ASSERT_EQ(ExchangePluginDataInfo(row_, text), 0);
    EXPECT_EQ(P().input_buffer.size(), 20000u);
    EXPECT_EQ(P().out_buffer.size(), 4000u); // sized by the first answer only
    fake_.answer.input_kadrs_max = 50;        // below the minimum
    ASSERT_EQ(ExchangePluginDataInfo(row_, text), 0);
    EXPECT_EQ(P().input_kadrs_max, 200);
}

TEST_F(RunCycle, ARefusedOrClosedSetUpLeavesTheRowOutOfTheRun)
{
    std::snprintf(fake_.answer.error, sizeof fake_.answer.error, "No channels");
    char text[PluginErrorTextBytes] = {};
    EXPECT_EQ(ExchangePluginDataInfo(row_, text), 1);
    EXPECT_STREQ(text, "Error of plugin Fake: No channels");
    EXPECT_EQ(DevicesTree[row_].in_run, 0);

    fake_.answer.error[0] = '\0';
    DevicesTree[row_].opened = 0;
    EXPECT_EQ(ExchangePluginDataInfo(row_, text), 1);
    EXPECT_STREQ(text, "");
    EXPECT_EQ(AllocatePluginMemory(row_), 1);
    EXPECT_EQ(AllocatePluginMemory(src_), 0); // no plug-in row: nothing to do
}

TEST_F(RunCycle, TheRingHoldsFourSecondsAtLeastFourMiBAndMoreThanADriverBlock)
{
    struct Case {
        double stream;
        std::uint32_t max_block;
        std::int64_t frames;
    } cases[] = {
        {160000.0, 0, 262144},              // 640000 bytes raised to 4 MiB, 16-byte frames
        {160000.0, 16000000, 1000001},      // a driver block plus one frame
        {2000000.0, 0, 500000},             // four seconds
    };
    DeviceTreeStr& s = DevicesTree[src_];
    s.nch = 8;
    s.data_format = 3; // int16
    for (const Case& c : cases) {
        s.data_stream = c.stream;
        DevicesTreeOption[src_].max_block_bytes = c.max_block;
        DevicesTree[row_].opened = 1;
        ASSERT_EQ(AllocatePluginMemory(row_), 0);
        EXPECT_EQ(P().ring_kadrs, c.frames);
        EXPECT_EQ(P().ring_samples, c.frames * 8);
        EXPECT_EQ(P().ring_bytes, c.frames * 16);
        EXPECT_EQ(DevicesTree[row_].in_run, 1);
    }
}

TEST_F(RunCycle, BlocksWaitForTheMinimumAndTakeAtMostTheMaximum)
{
    Prepare();
    Feed(0, 99); // 396 samples: not enough
    EXPECT_TRUE(fake_.block_n.empty());
    Feed(99, 1);
    ASSERT_EQ(fake_.block_n.size(), 1u);
    EXPECT_EQ(fake_.block_n[0], 100);
    // 5000 samples wait: a block of 1000 frames, then the 250 that stay,
    // as they are above the minimum.
    Feed(100, 1250);
    ASSERT_EQ(fake_.block_n, (std::vector<int>{100, 1000, 250}));
    EXPECT_EQ(fake_.blocks[1][0], 1000.0); // frame 100, channel 0
    EXPECT_EQ(fake_.blocks[2][0], 11000.0); // frame 1100
    EXPECT_EQ(Feeder().ring_write.load(), Feeder().ring_read.load());
}

TEST_F(RunCycle, BlockModeEmptiesTheRingAfterEveryCall)
{
    fake_.answer.no_omit_old_data = 0;
    Prepare();
    Feed(0, 1500); // more than one call may take: the surplus is dropped
    ASSERT_EQ(fake_.block_n.size(), 1u);
    EXPECT_EQ(fake_.block_n[0], 1000);
    EXPECT_EQ(Feeder().ring_write.load(), Feeder().ring_read.load());
    // The load: what waited after the append.
    EXPECT_DOUBLE_EQ(DevicesTreeOption[row_].buffer_load, 100.0 * 6000 / static_cast<double>(P().ring_samples));
}

TEST_F(RunCycle, AWrappedRingIsHandedOverInOrderAndCalibrated)
{
    DeviceTreeStr& s = DevicesTree[src_];
    s.data_format = 3; // int16 codes
    s.chan_format[1] = 0;
    fake_.answer.input_kadrs_min = 1;
    ASSERT_NO_FATAL_FAILURE(PrepareFeed());
    // The start call is the plug-in's thread's first: there the test sets
    // the calibration the thread takes and puts the ring's positions just
    // before its end, which no look of the thread may see half done.
    PluginFeedStr& f = Feeder();
    P().start_fn = FakeStart;
    f.start_fn = FakeStart;
    fake_.on_start = [&] {
        f.calibr_zero[1] = 1.0;
        f.calibr_scale[1] = 2.0;
        f.calibr_offset[1] = 0.5;
        f.ring_read = f.ring_samples - 4;
        f.ring_write = f.ring_samples - 4;
    };
    StartPlugin(row_);
    const auto until = std::chrono::steady_clock::now() + std::chrono::minutes(1);
    while (!fake_.started.load() && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ASSERT_TRUE(fake_.started.load());
    std::vector<std::int16_t> block = {1, 2, 3, 4, 5, 6, 7, 8};
    FeedPlugins(src_, block.data(), 8);
    WaitForPlugin(row_);
    ASSERT_EQ(fake_.blocks.size(), 1u);
    const std::vector<double> expected = {1, (2 + 1) * 2 + 0.5, 3, 4, 5, (6 + 1) * 2 + 0.5, 7, 8};
    EXPECT_EQ(fake_.blocks[0], expected);
    EXPECT_EQ(f.ring_read.load(), 4);
}

// A plug-in that falls behind loses the block its ring has no room for:
// what waits stays in order, the loss is counted and shown.
TEST_F(RunCycle, ABlockTheRingCannotHoldIsSkippedAndCounted)
{
    fake_.answer.input_kadrs_min = 1000;
    Prepare();
    const std::int64_t frames = P().ring_kadrs;
    Feed(0, 999);
    EXPECT_TRUE(fake_.block_n.empty());
    Feed(999, static_cast<int>(frames) - 999); // the ring cannot hold both
    EXPECT_TRUE(fake_.block_n.empty());
    EXPECT_EQ(Feeder().frames_skipped.load(), static_cast<std::uint64_t>(frames - 999));
    EXPECT_EQ(DevicesTreeOption[row_].buffer_overflow, 1);
    Feed(999, 1);
    ASSERT_EQ(fake_.block_n.size(), 1u);
    EXPECT_EQ(fake_.blocks[0][0], 0.0);          // from the first frame
    EXPECT_EQ(fake_.blocks[0][999 * 4], 9990.0); // the kept block follows
}

TEST_F(RunCycle, BlockCallsAreTimedAndAZeroTimeIsNotMeasured)
{
    fake_.answer.input_kadrs_min = 1;
    Prepare();
    g_clock_step = 12345; // 100-ns units between the two readings
    Feed(0, 10);
    CollectPluginOutputs(P());
    EXPECT_DOUBLE_EQ(P().exchange_time, 0.0012345);
    EXPECT_EQ(P().exchange_time_new, 1);
    g_clock_step = 0;
    Feed(10, 10);
    CollectPluginOutputs(P());
    EXPECT_DOUBLE_EQ(P().exchange_time, 0.0012345);
}

// New channels go to the plug-in device's turn of the acquisition thread,
// in whole frames and in order; the display outputs wait for the drawing.
TEST_F(RunCycle, NewChannelFramesGoToThePluginDeviceAndDisplayOutputsToTheDrawing)
{
    fake_.answer.plugin_nch = 1;
    fake_.answer.input_kadrs_min = 1;
    P().objects_n = 2;
    P().visual_default[1].type = 1;
    Prepare();
    fake_.out_frames = 5;
    Feed(0, 10);
    EXPECT_EQ(P().slow_value[1], 0.0); // not before the drawing takes it

    std::vector<double> out(100);
    EXPECT_EQ(TakePluginOutput(row_, out.data(), 3), 3u); // room for three
    EXPECT_EQ(out[0], 100.0);
    EXPECT_EQ(out[2], 102.0);
    EXPECT_EQ(TakePluginOutput(row_, out.data(), 100), 2u);
    EXPECT_EQ(out[0], 103.0);
    EXPECT_EQ(TakePluginOutput(row_, out.data(), 100), 0u);
    Feed(10, 1);
    EXPECT_EQ(TakePluginOutput(row_, out.data(), 100), 5u);
    EXPECT_EQ(out[0], 200.0);
    CollectPluginOutputs(P());
    EXPECT_EQ(P().slow_value[1], 7.5);
}

TEST_F(RunCycle, AStopRequestSetsTheDigitalStopEvent)
{
    fake_.answer.input_kadrs_min = 1;
    Prepare();
    fake_.stop_after = 2;
    std::vector<double> out(8);
    Feed(0, 1);
    TakePluginOutput(row_, out.data(), 8);
    EXPECT_EQ(HaltgateEvent.load(), 0);
    // The request is carried out by the acquisition thread, in its next
    // turn of the plug-in's device or of its source.
    Feed(1, 1);
    EXPECT_EQ(HaltgateEvent.load(), 0);
    TakePluginOutput(row_, out.data(), 8);
    EXPECT_EQ(HaltgateEvent.load(), 1);
    StopPlugin(row_);
    std::string losses, stopped_by;
    TakePluginRunReport(losses, stopped_by);
    EXPECT_EQ(stopped_by, "Fake");
    EXPECT_EQ(losses, "");
}

TEST_F(RunCycle, ClearFlagsArePresetForTheFirst32Objects)
{
    fake_.answer.input_kadrs_min = 1;
    P().objects_n = 40;
    Prepare();
    Feed(0, 1);
    EXPECT_EQ(fake_.delete_flags, 32);
}

TEST_F(RunCycle, GraphBuffersGrowToTheLargestSeriesAndKeepIt)
{
    fake_.answer.input_kadrs_min = 1;
    P().objects_n = 1; // one graph object
    Prepare();
    EXPECT_EQ(P().graph_capacity[0], PluginGraphStartPoints);
    fake_.series_points = 40000;
    Feed(0, 1);
    CollectPluginOutputs(P());
    EXPECT_EQ(P().graph_capacity[0], 40000);
    EXPECT_EQ(P().graph_n[0], 40000);
    EXPECT_EQ(std::string(P().graph_name[0]).size(), 31u);
    fake_.series_points = 100;
    Feed(1, 1);
    CollectPluginOutputs(P());
    EXPECT_EQ(P().graph_capacity[0], 40000);
    EXPECT_EQ(P().graph_n[0], 100);

    FreePluginMemory();
    EXPECT_EQ(P().graph_capacity[0], 0);
    EXPECT_EQ(P().feeder, nullptr);
    EXPECT_FALSE(P().out_buffer.empty()); // kept for the next set-up call
}

TEST_F(RunCycle, CursorPositionsAndShownValuesGoBackToThePlugin)
{
    PluginStr& p = P();
    p.objects_n = 3;
    p.visual_default[0].type = 0;
    p.visual_default[0].cursors_n = 1;
    p.visual_default[1].type = 0;
    p.visual_default[1].cursors_n = 2;
    p.visual_default[2].type = 6;
    p.cursor_x[1][0] = 1.5;
    p.cursor_y[1][1] = -2.0;
    p.cursor_change_flag[1][1] = 1;
    p.slow_value[2] = 42.0;
    auto data = std::make_unique<PluginDataStr>();
    CopySlowToData(p, *data);
    EXPECT_EQ(+data->cursor_x[1][0], 1.5);
    EXPECT_EQ(+data->cursor_y[1][1], -2.0);
    EXPECT_EQ(data->cursor_change_flag[1][1], 1);
    EXPECT_EQ(+data->slow_data[2], 42.0);

    // A copy without a time keeps the previous figure.
    p.exchange_time = 0.5;
    CopyPluginDataToPlg(p, *data, -1.0);
    EXPECT_EQ(p.exchange_time, 0.5);
}

} // namespace
