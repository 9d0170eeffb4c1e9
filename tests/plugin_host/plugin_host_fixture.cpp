/*
 * Gives the plug-in host tests their starting state and a handle on a misbehaving plug-in. The
 * device and plug-in tables are globals filled from the front, with DevicesN and PluginN as the
 * next free indices, so clearing the tables and zeroing the counts go together. A test adds a
 * source row first and passes the index it gets back to the plug-in row that it feeds.
 * WaywardPlugin steers the plug-in through functions looked up in its library, while a watchdog
 * thread bounds how long a hang can last.
 */
#include "shell/main_start.h"
#include "plugin_host_fixture.h"

#include <chrono>
#include <cstdio>
#include <cstring>
#include <thread>

#include "engine/adc.h"
#include "platform/os/library.h"
#include "plugin_host/plugin_texts.h"
#include "shared/hardware_search_list.h"
#include "tests/support/let_program_run.h"

std::string TestPlugin(const std::string& target) { return std::string(TEST_PLUGIN_DIR) + "/" + target + ".so"; }

// Each matching window replaces the whole result, so the last match wins: with matching handles 5
// and 9 the box ends as 9, and a button found in 5 is dropped with it. Titles must match exactly.
PluginWaitBoxStr PluginWaitBox()
{
    PluginWaitBoxStr box;
    for (const int panel : uitest::ShownWindows()) { // by handle: the newest last
        std::string title;
        GetPanelAttribute(panel, ATTR_TITLE, &title);
        if (title != Plugin33String[0] && title != Plugin33String[1]) continue;
        box = {panel, 0};
        // Only a control whose style could be read and is a command button counts, so the message
        // text itself is passed over. With several such buttons the last one seen is kept.
        for (const uitest::TextSeen& seen : uitest::VisibleTexts(panel)) {
            int style = 0;
            if (seen.control > 0 && GetCtrlAttribute(panel, seen.control, ATTR_CTRL_STYLE, &style) >= 0 &&
                style == CTRL_COMMAND_BUTTON)
                box.give_up = seen.control;
        }
    }
    return box;
}

void WireProgramForEngineRun()
{
    InitUserInterface(0, nullptr);
    uitest::StartScript();
    InstallProgramCalls();
    // Set after InstallProgramCalls, so that wiring the program's calls cannot put another hook in
    // its place.
    AdcCalls.show_at_write = [] { return 0; };
    for (auto& p : PluginList) p = PluginStr{};
    PluginN = 0;
}

// A failed load is reported but does not abort: the function pointers stay null and no watchdog is
// started, which the methods and the destructor allow for.
WaywardPlugin::WaywardPlugin(const std::string& target) : path_(TestPlugin(target))
{
    std::string error;
    library_ = os::LoadLibrary(path_, error);
    EXPECT_NE(library_, nullptr) << error;
    if (!library_) return;
    behave_ = reinterpret_cast<void (*)(int, int, long long)>(os::FindSymbol(library_, "WaywardBehave", error));
    release_ = reinterpret_cast<void (*)()>(os::FindSymbol(library_, "WaywardRelease", error));
    frames_per_call_ = reinterpret_cast<void (*)(int)>(os::FindSymbol(library_, "WaywardFramesPerCall", error));
    calls_ = reinterpret_cast<int (*)()>(os::FindSymbol(library_, "WaywardCalls", error));
    hang_in_ = reinterpret_cast<void (*)(int)>(os::FindSymbol(library_, "WaywardHangIn", error));
    spin_ = reinterpret_cast<void (*)(int)>(os::FindSymbol(library_, "WaywardSpin", error));
    stop_takes_ = reinterpret_cast<void (*)(int)>(os::FindSymbol(library_, "WaywardStopTakes", error));
    refuse_setup_ = reinterpret_cast<void (*)(int)>(os::FindSymbol(library_, "WaywardRefuseSetUp", error));
    frames_ = reinterpret_cast<long long (*)()>(os::FindSymbol(library_, "WaywardFrames", error));
    channel_rate_ = reinterpret_cast<void (*)(double)>(os::FindSymbol(library_, "WaywardChannelRate", error));
    ask_outputs_ = reinterpret_cast<void (*)(int)>(os::FindSymbol(library_, "WaywardAskOutputs", error));
    EXPECT_TRUE(behave_ && release_ && calls_ && frames_per_call_ && hang_in_ && refuse_setup_ && frames_ &&
                channel_rate_ && stop_takes_ && ask_outputs_)
        << error;
    // Started last, so that release_ is already set when the thread reads it. wait_for returns the
    // value of ending_: true means the destructor came first and nothing is released; false means
    // the minute ran out, and the hang is let go.
    watchdog_ = std::thread([this] {
        std::unique_lock lock(mutex_);
        if (done_.wait_for(lock, std::chrono::minutes(1), [this] { return ending_; })) return;
        watchdog_fired_ = true;
        if (release_) release_();
    });
}

WaywardPlugin::~WaywardPlugin()
{
    {
        // The flag changes under the mutex, so the notification cannot fall between the watchdog's
        // check of it and its wait, which would leave the join waiting out the minute.
        const std::lock_guard lock(mutex_);
        ending_ = true;
    }
    done_.notify_all();
    if (watchdog_.joinable()) watchdog_.join();
    // The order matters: hung calls are let go first, then the threads still inside the plug-in
    // get time to come out, and only then is the library unloaded, since a thread cannot go on
    // running code that is no longer mapped.
    Release();
    WaitUntilNoneLeftBehind();
    if (behave_) behave_(Behaves, 0, 0);
    os::FreeLibrary(library_);
}

// Like the other forwarding methods, does nothing when its function was not found, so a failed
// load does not turn into a call through a null pointer.
void WaywardPlugin::Behave(Behaviour behaviour, int sleep_ms, long long stop_frame)
{
    if (behave_) behave_(behaviour, sleep_ms, stop_frame);
}

void WaywardPlugin::FramesPerCall(int frames)
{
    if (frames_per_call_) frames_per_call_(frames);
}

void WaywardPlugin::HangIn(int calls)
{
    if (hang_in_) hang_in_(calls);
}

void WaywardPlugin::Spin()
{
    if (spin_) spin_(1);
}

void WaywardPlugin::StopTakes(int ms)
{
    if (stop_takes_) stop_takes_(ms);
}

void WaywardPlugin::Release()
{
    if (release_) release_();
}

void WaywardPlugin::RefuseSetUp()
{
    if (refuse_setup_) refuse_setup_(1);
}

void WaywardPlugin::ChannelRate(double rate)
{
    if (channel_rate_) channel_rate_(rate);
}

void WaywardPlugin::AskOutputs(int asks)
{
    if (ask_outputs_) ask_outputs_(asks);
}

long long WaywardPlugin::Frames() const { return frames_ ? frames_() : 0; }

int WaywardPlugin::Calls() const { return calls_ ? calls_() : 0; }

// Polls every millisecond for at most a minute, then records a failure and returns rather than
// blocking the test program.
void WaywardPlugin::WaitUntilNoneLeftBehind()
{
    const auto until = std::chrono::steady_clock::now() + std::chrono::minutes(1);
    while (PluginThreadsLeftBehind() > 0 && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_EQ(PluginThreadsLeftBehind(), 0);
}

namespace {

// The first match in catalogue order, starting from entry 1. Plug-in entries and types with fewer
// than four channels are skipped; -1 means that no entry fits.
int TypeIndexOfKind(std::int32_t kind)
{
    for (int i = 1; i < CatalogueSize; ++i)
        if (Hardware[i].kind == kind && Hardware[i].channels >= 4 && Hardware[i].type_code != TypeCodePlugin) return i;
    return -1;
}

} // namespace

int CrateTypeIndex() { return TypeIndexOfKind(KindCrate); }
int ModuleTypeIndex() { return TypeIndexOfKind(KindCrateModule); }

void PluginHostTest::SetUp()
{
    UiHarnessTest::SetUp();
    for (auto& option : DevicesTreeOption) option = DeviceOptionStr{};
    Language = 1;
}

// Plug-in rows are closed while the tables still describe them, before the base class tears down.
// They are found through DevicesN, so a row cleared earlier by ResetTables is not reached here.
void PluginHostTest::TearDown()
{
    FreePluginMemory(); // a feeding thread a test started ends first
    // The libraries the tests loaded are unloaded as the program unloads them.
    for (int r = 0; r < DevicesN; ++r)
        if (DevicesTree[r].is_plugin) PluginClose(r);
    UiHarnessTest::TearDown();
}

void PluginHostTest::ResetTables()
{
    for (auto& row : DevicesTree) row = DeviceTreeStr{};
    for (auto& option : DevicesTreeOption) option = DeviceOptionStr{};
    // Buffers and their sizes are cleared together, so no size outlives the memory it describes.
    for (auto& m : Memory) {
        m.sample_buffer.reset();
        m.sample_buffer_size = 0;
        m.display_ring.reset();
        m.display_ring_size = 0;
        m.display_ring_len = 0;
    }
    DevicesN = 0;
    for (auto& p : PluginList) p = PluginStr{};
    PluginN = 0;
    PluginHostCalls = PluginHostHooks{};
    PluginLastDirectory.clear();
    HaltgateEvent = 0;
    DataOn = 0;
    DiskOn = 0;
}

// A negative type_index selects the crate module type. The caller must leave room for the row in
// DevicesTree and keep nch within the per-channel arrays.
int PluginHostTest::AddSource(const char* serial, int nch, double kadr_period, int type_index)
{
    const int r = DevicesN++;
    DeviceTreeStr& d = DevicesTree[r];
    d = DeviceTreeStr{};
    d.type_index = type_index >= 0 ? type_index : ModuleTypeIndex();
    std::snprintf(d.serial, sizeof d.serial, "%s", serial);
    d.used = 1;
    d.opened = 1;
    d.nch = nch;
    d.nch_max = 32;
    // Channel and frame position map to themselves in both directions: with nch 3, kadr_chan and
    // chan_kadr_offset both start 0, 1, 2. A test that wants another order must change both.
    for (int i = 0; i < nch; ++i) {
        d.chan_on[i] = 1;
        d.kadr_chan[i] = i;
        d.chan_kadr_offset[i] = i;
        d.chan_format[i] = 1;
        d.chan_scale[i] = 1.0;
    }
    d.kadr_period = kadr_period;
    d.adc_rate = 100.0;
    d.data_format = 4;
    d.point_bytes = 8;
    d.parent_row = -1;
    return r;
}

int PluginHostTest::AddCrate(const char* serial)
{
    const int r = AddSource(serial, 0, 1000.0, CrateTypeIndex());
    DevicesTree[r].nch = 0;
    return r;
}

// The row and its record refer to each other by index: with DevicesN 2 and PluginN 1, row 2 gets
// plugin_index 1, the record goes into PluginList[1], and PluginN becomes 2. Hence PluginN moves
// on only after both are filled.
int PluginHostTest::AddPluginRow(const PluginStr& record, int source)
{
    const int r = DevicesN++;
    DeviceTreeStr& d = DevicesTree[r];
    d = DeviceTreeStr{};
    d.is_plugin = 1;
    d.type_index = PluginTypeIndex;
    d.used = 1;
    d.opened = 1;
    d.plugin_index = PluginN;
    CopyTextField(d.serial, sizeof d.serial, record.name);
    d.parent_row = source;
    // A negative source has no row to read from, so the parent serial then stays as the cleared
    // row left it.
    if (source >= 0) std::memcpy(d.parent_serial, DevicesTree[source].serial, sizeof d.parent_serial);
    PluginInputs(d) = 1;
    SetPluginInputChannel(d, 0, 0);
    PluginList[PluginN] = record;
    // Set after the record is copied in, as the copy would overwrite it with the caller's value.
    PluginList[PluginN].source_device = source;
    ++PluginN;
    return r;
}

void PluginHostTest::WaitForPlugin(int row)
{
    // The plug-in's own thread makes the calls; a generous bound only keeps
    // a fault from hanging the test program.
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!PluginFeedIdle(row) && std::chrono::steady_clock::now() < until) testing_support::LetTheProgramRun();
    // ASSERT_TRUE leaves only this function, so a caller that must not go on after a timeout has
    // to check HasFatalFailure.
    ASSERT_TRUE(PluginFeedIdle(row)) << "the plug-in's thread did not work through its ring";
}
