// Start and Stop, repeated: does every device of a run end its record at one
// moment, and does the run say truly how it ended?
//
// Each run starts velmora2 afresh in this process, as record_demo does (the
// offscreen platform, a scratch program directory without a settings file,
// the first start's two questions answered), with the "start" argument and
// a record length the run never reaches. Once the run's first data file is
// there, the driver waits a random time and ends the run as a user does:
// the Stop button or the window's close box. Faults of the simulated
// devices may come first. Then it reads each device's parameter file with
// the program's own reader and compares the records' lengths with what the
// run told: its status line, its lamp and its popups.
//
//   startstop_driver [--runs N] [--min S] [--max S] [--seed S] [--end stop|close]
//                    [--scenario FILE] [--dir DIR] [--keep] [--bin DIR]
//                    [--lose-server S] [--overflow SERIAL S] [--fail-receives SERIAL S]
//                    [--slow-reader MS] [--start-timeout S]
//
// The exit code is 0 when every run's report matched its record, else 1.
#include <algorithm>
#include <atomic>
#include <charconv>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>
#include <optional>
#include <random>
#include <stop_token>
#include <string>
#include <string_view>
#include <system_error>
#include <thread>
#include <vector>

#include <stdlib.h>

#include "engine/adc.h"
#include "engine/adc_blocks.h"
#include "engine/hardware_search.h"
#include "kmx/kmx_sim_control.h"
#include "kmx/kmxapi.h"
#include "platform/ui/ui_test_harness.h"
#include "platform/ui/userint.h"
#include "record_files/file.h"
#include "scratch_program_dir.h"
#include "shared/hardware.h"
#include "shared/language.h"
#include "shared/main_state.h"
#include "shared/var.h"
#include "shell/main_start.h"
#include "shell/run.h"
#include "tests/support/program_state.h"
#include "tests/support/sim_program.h"
#include "velmora_uir.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// Every device's record must lie within its own frame period and this much
// of the longest record of the run.
constexpr double kToleranceS = 0.05;
// Long enough that no run ends by its length before the driver ends it.
constexpr double kRecordMs = 600'000.0;
// How often the driver looks for the run's first data file.
constexpr auto kPollStep = std::chrono::milliseconds(20);
// A slowed reader stalls once in this time.
constexpr auto kStallEvery = std::chrono::seconds(1);

// ---- Options ---------------------------------------------------------------

enum class StepKind { LoseServer, Overflow, FailReceives, End };

struct Fault {
    StepKind kind;
    std::string serial; // the device; empty for the crate server
    double before_end_s;
};

enum class EndBy { Stop, Close };

struct Options {
    int runs = 10;
    double min_s = 2.0;
    double max_s = 10.0;
    std::optional<std::uint64_t> seed;
    EndBy end = EndBy::Stop;
    fs::path scenario;
    fs::path dir;  // where the run's record directories go; a temporary one when empty
    bool keep = false;
    fs::path bin;  // the build's program directory
    std::vector<Fault> faults;
    int slow_reader_ms = 0;
    double start_timeout_s = 120.0;
};

constexpr const char* kUsage =
    "usage: startstop_driver [options]\n"
    "  --runs N               runs, each a fresh start of the program (10)\n"
    "  --min A --max B        the run ends A to B seconds after its first data file (2, 10)\n"
    "  --seed S               the random times of an earlier invocation again\n"
    "  --end stop|close       the Stop button, or the main window's close box (stop)\n"
    "  --scenario FILE        the simulated devices of FILE instead of the built-in set\n"
    "  --dir DIR              record under DIR (a temporary directory)\n"
    "  --keep                 keep the records\n"
    "  --bin DIR              the program directory (../bin beside this tool)\n"
    "  --lose-server S        the crate server goes down S seconds before the end\n"
    "  --overflow SERIAL S    that device's buffer overflows S seconds before the end\n"
    "  --fail-receives SERIAL S  that crate module's receives fail S seconds before the end\n"
    "  --slow-reader MS       the acquisition thread sleeps MS milliseconds once a second\n"
    "  --start-timeout S      give a run up when no data file came S seconds after the start (120)\n";

template <class T>
bool ParseNumber(std::string_view text, T& out)
{
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), out);
    return ec == std::errc{} && end == text.data() + text.size();
}

// The options, or nothing after saying what was wrong.
class OptionReader {
public:
    OptionReader(int argc, char** argv) : args_(argv + 1, argv + argc) {}

    std::optional<Options> Read()
    {
        Options o;
        while (ok_ && next_ < args_.size()) {
            const std::string name = args_[next_++];
            if (name == "--runs") o.runs = Number<int>(name);
            else if (name == "--min") o.min_s = Number<double>(name);
            else if (name == "--max") o.max_s = Number<double>(name);
            else if (name == "--seed") o.seed = Number<std::uint64_t>(name);
            else if (name == "--end") o.end = EndWay(name);
            else if (name == "--scenario") o.scenario = fs::absolute(Text(name));
            else if (name == "--dir") o.dir = fs::absolute(Text(name));
            else if (name == "--keep") o.keep = true;
            else if (name == "--bin") o.bin = fs::absolute(Text(name));
            else if (name == "--lose-server") o.faults.push_back({StepKind::LoseServer, "", Number<double>(name)});
            else if (name == "--overflow") o.faults.push_back(DeviceFault(StepKind::Overflow, name));
            else if (name == "--fail-receives") o.faults.push_back(DeviceFault(StepKind::FailReceives, name));
            else if (name == "--slow-reader") o.slow_reader_ms = Number<int>(name);
            else if (name == "--start-timeout") o.start_timeout_s = Number<double>(name);
            else Fail("unknown option " + name);
        }
        if (ok_ && (o.runs < 1 || o.min_s < 0 || o.max_s < o.min_s || o.slow_reader_ms < 0 || o.start_timeout_s <= 0))
            Fail("--runs takes 1 or more, --min 0 or more up to --max, --slow-reader 0 or more");
        for (const Fault& f : o.faults)
            if (ok_ && f.before_end_s < 0) Fail("a fault comes 0 or more seconds before the end");
        if (!ok_) return std::nullopt;
        return o;
    }

private:
    void Fail(const std::string& why)
    {
        if (ok_) std::fprintf(stderr, "startstop_driver: %s\n%s", why.c_str(), kUsage);
        ok_ = false;
    }

    std::string Text(const std::string& name)
    {
        if (next_ < args_.size()) return args_[next_++];
        Fail(name + " needs a value");
        return {};
    }

    template <class T>
    T Number(const std::string& name)
    {
        const std::string text = Text(name);
        T value{};
        if (ok_ && !ParseNumber(text, value)) Fail(name + " takes a number, not " + text);
        return value;
    }

    EndBy EndWay(const std::string& name)
    {
        const std::string way = Text(name);
        if (way == "close") return EndBy::Close;
        if (way != "stop" && ok_) Fail("--end takes stop or close");
        return EndBy::Stop;
    }

    Fault DeviceFault(StepKind kind, const std::string& name)
    {
        std::string serial = Text(name);
        return {kind, std::move(serial), Number<double>(name)};
    }

    std::vector<std::string> args_;
    std::size_t next_ = 0;
    bool ok_ = true;
};

// ---- Numbers and texts ------------------------------------------------------

// Figures in the C locale's form whatever the locale the toolkit set: the
// output is read by scripts too.
std::string Fixed(double value, int digits)
{
    char text[64];
    const auto [end, ec] = std::to_chars(text, text + sizeof text, value, std::chars_format::fixed, digits);
    return ec == std::errc{} ? std::string(text, end) : std::string("?");
}

std::string MachineLoad()
{
    std::string line;
    std::getline(std::ifstream("/proc/loadavg"), line);
    return line;
}

std::string LampName(int colour)
{
    switch (colour) {
    case RunLampOk: return "green";
    case RunLampFailed: return "red";
    case RunLampBusy: return "grey (busy)";
    default: {
        char hex[16];
        std::snprintf(hex, sizeof hex, "0x%06X", static_cast<unsigned>(colour));
        return hex;
    }
    }
}

// A text of several lines, each after `indent`.
std::string Indented(const std::string& text, const std::string& indent)
{
    std::string out = indent;
    for (const char c : text) {
        out += c;
        if (c == '\n') out += indent;
    }
    return out;
}

// The part of a status-line pattern before its first figure.
std::string PatternHead(const char* pattern)
{
    const std::string text = pattern;
    return text.substr(0, text.find('%'));
}

// ---- One run's plan and what it did -----------------------------------------

// A step of the run, at a moment after its first data file.
struct Step {
    StepKind kind;
    std::string serial;
    double at_s;
};

struct DeviceInRun {
    std::string name;
    std::string serial;
    // On the program's clock: when the program started the device and when
    // it took its end (0 when it did not).
    std::uint64_t started_ns = 0;
    std::uint64_t end_taken_ns = 0;
};

// A window of the program's own that stood beside the run at its end.
struct WindowSeen {
    std::string what; // its panel and title
    std::string text;
    bool acknowledged = false;
};

// What the run did and told. The user-interface thread writes it, except
// where a member says otherwise.
struct RunState {
    int number = 0;
    EndBy end = EndBy::Stop;
    std::vector<Step> steps;
    fs::path record_dir;
    Clock::time_point program_started;
    // The driver's thread writes it as the first data file appears (ns since
    // program_started, -1 before).
    std::atomic<std::int64_t> first_data_ns{-1};
    std::vector<std::string> log; // what the driver did, and when
    std::size_t popups_before_run = 0;
    bool run_over = false;
    bool over_before_end = false;
    double end_s = -1.0; // on the run's clock: the user's end, or the run's own when it came first
    std::string status;
    int lamp = 0;
    std::vector<DeviceInRun> devices; // the rows of the run that record
    std::vector<WindowSeen> windows;
    // The driver's thread (it reads number, record_dir and program_started,
    // set before it starts); last, so that it is joined before they go.
    std::jthread watch;
};

// The run under way, for the program's hooks and the deferred calls; only
// the user-interface thread touches it.
RunState* g_run = nullptr;

double SecondsSince(Clock::time_point from) { return std::chrono::duration<double>(Clock::now() - from).count(); }

// Seconds since the run's first data file (since the program's start before
// it came).
double RunClockS(const RunState& run)
{
    const double since_start = SecondsSince(run.program_started);
    const std::int64_t first = run.first_data_ns.load();
    return first < 0 ? since_start : since_start - static_cast<double>(first) / 1e9;
}

void Note(RunState& run, const std::string& what)
{
    std::string line = "+";
    line += Fixed(RunClockS(run), 2);
    line += " s  ";
    line += what;
    run.log.push_back(std::move(line));
}

// ---- The steps, on the user-interface thread ---------------------------------

// The scenario lines of a keyword that name `serial` in argument `at`.
std::optional<sim::ScenarioLine> ScenarioLineOf(std::string_view keyword, std::size_t at, const std::string& serial)
{
    for (const sim::ScenarioLine& line : sim::ScenarioLines(keyword))
        if (line.args.size() > at && line.args[at] == serial) return line;
    return std::nullopt;
}

std::string TakeServersDown()
{
    std::string done;
    for (const sim::ScenarioLine& line : sim::ScenarioLines("crate_server")) {
        int port = 0;
        if (line.args.size() < 2 || !ParseNumber(line.args[1], port)) continue;
        kmxsim::SetServerDown(line.args[0], port, true);
        done += (done.empty() ? "" : ", ") + line.args[0] + ":" + line.args[1];
    }
    return done.empty() ? "no crate server in the scenario to take down" : "crate server " + done + " taken down";
}

// The row of the run's device of this serial, -1 when none.
int RowOfSerial(const std::string& serial)
{
    char field[sizeof DeviceTreeStr{}.serial] = {};
    serial.copy(field, sizeof field - 1);
    return RowOfDevice(field);
}

// Each family's own way to a buffer overflow: a crate module's buffer, a
// board's ring overrun by its driver, a high-speed device's buffer.
std::string ForceOverflowOf(const std::string& serial)
{
    const int row = RowOfSerial(serial);
    if (row < 0) return "overflow: no device " + serial + " in the program's device list";
    const DeviceTreeStr& d = DevicesTree[row];
    const HardwareStr& catalogue = CatalogueOf(d);
    const std::string name = std::string(catalogue.full_name) + " (" + serial + ")";
    if (catalogue.kind == KindCrateModule) {
        kmxsim::ForceOverflow(serial);
        return "overflow forced on crate module " + name;
    }
    if (IsBoardFamilyCode(catalogue.type_code)) {
        sim::vorax::ForceOverrun(d.slot);
        return "ring overrun forced on board " + name + " in slot " + std::to_string(d.slot);
    }
    sim::rx::ForceOverflow(serial);
    return "overflow forced on high-speed device " + name;
}

// The module's receives answer a broken link from now on, through the
// crate library's common receive and its family's own.
std::string FailReceivesOf(const std::string& serial)
{
    const std::optional<sim::ScenarioLine> module = ScenarioLineOf("module", 3, serial);
    if (!module) return "failing receives: no crate module " + serial + " in the scenario";
    const std::string model = module->args[2];
    kmxsim::FailCall(serial, "KMX_Recv", KMX_ERR_LINK);
    kmxsim::FailCall(serial, model + "_Recv", KMX_ERR_LINK);
    return "receives of " + model + " (" + serial + ") fail from now on";
}

int StopButton() { return Language == 1 ? MAINPANEL_STOP_EN : MAINPANEL_STOP_RU; }

std::string EndTheRun(RunState& run)
{
    run.end_s = RunClockS(run);
    if (run_mode.load() == 0) {
        run.over_before_end = true;
        return "the run was over before the end moment";
    }
    if (run.end == EndBy::Close) {
        uitest::RequestClose(panelHandle);
        return "the main window's close box";
    }
    int dimmed = 0;
    GetCtrlAttribute(panelHandle, StopButton(), ATTR_DIMMED, &dimmed);
    if (dimmed != 0 || !uitest::Reachable(panelHandle)) return "Stop could not be pressed (dimmed or behind a box)";
    uitest::PressButton(panelHandle, StopButton());
    return "Stop pressed";
}

std::string TakeStep(RunState& run, const Step& step)
{
    switch (step.kind) {
    case StepKind::LoseServer: return TakeServersDown();
    case StepKind::Overflow: return ForceOverflowOf(step.serial);
    case StepKind::FailReceives: return FailReceivesOf(step.serial);
    case StepKind::End: return EndTheRun(run);
    }
    return {};
}

// A deferred call names its run (and step): one still queued when its
// program has ended must do nothing to the next run's program.
constexpr std::intptr_t kStepsPerRun = 1000;
void* Token(int run, std::size_t step = 0)
{
    return reinterpret_cast<void*>(static_cast<std::intptr_t>(run) * kStepsPerRun + static_cast<std::intptr_t>(step));
}

// The run a deferred call was posted for, if it is the one under way.
RunState* RunOfToken(void* token)
{
    const auto run = reinterpret_cast<std::intptr_t>(token) / kStepsPerRun;
    return g_run != nullptr && run == g_run->number ? g_run : nullptr;
}

std::size_t StepOfToken(void* token)
{
    return static_cast<std::size_t>(reinterpret_cast<std::intptr_t>(token) % kStepsPerRun);
}

void TakeStepNow(void* token)
{
    RunState* run = RunOfToken(token);
    if (run == nullptr || run->run_over) return;
    Note(*run, TakeStep(*run, run->steps[StepOfToken(token)]));
}

void CloseMainWindow(void* token)
{
    if (RunOfToken(token) != nullptr && panelHandle > 0) uitest::RequestClose(panelHandle);
}

void GiveUpWaiting(void* token)
{
    RunState* run = RunOfToken(token);
    if (run == nullptr) return;
    Note(*run, "no data file came: the window is closed");
    CloseMainWindow(token);
}

// ---- The driver's thread -------------------------------------------------------

bool HasDataFile(const fs::path& dir)
{
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(dir, ec))
        if (entry.path().extension() == ".dat") return true;
    return false;
}

// Sleeps until `when`; false when asked to stop first.
bool SleepUntil(std::stop_token stop, Clock::time_point when)
{
    std::mutex mutex;
    std::condition_variable_any wake;
    std::unique_lock lock(mutex);
    // Nothing but the stop request wakes it: the wait ends at `when` or then.
    wake.wait_until(lock, stop, when, [] { return false; });
    return !stop.stop_requested();
}

// Watches the record directory for the run's first data file, then posts
// each step at its moment; the steps themselves run on the user-interface
// thread, where a user's click lands too.
void WatchAndPost(std::stop_token stop, RunState& run, const std::vector<double>& step_at_s, double timeout_s)
{
    const Clock::time_point give_up = run.program_started + std::chrono::duration_cast<Clock::duration>(
                                                                std::chrono::duration<double>(timeout_s));
    while (!HasDataFile(run.record_dir)) {
        if (Clock::now() >= give_up) {
            PostDeferredCall(GiveUpWaiting, Token(run.number));
            return;
        }
        if (!SleepUntil(stop, Clock::now() + kPollStep)) return;
    }
    const Clock::time_point first = Clock::now();
    run.first_data_ns = std::chrono::duration_cast<std::chrono::nanoseconds>(first - run.program_started).count();
    for (std::size_t i = 0; i < step_at_s.size(); ++i) {
        const auto at = first + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(step_at_s[i]));
        if (!SleepUntil(stop, at)) return;
        PostDeferredCall(TakeStepNow, Token(run.number, i));
    }
}

// ---- The program's hooks --------------------------------------------------------

void (*g_program_update_chanel_menu)() = nullptr;
int (*g_program_show_at_write)() = nullptr;
int g_stall_ms = 0;
std::thread::id g_window_thread;
// The acquisition thread alone reads and writes it (a run has one).
std::atomic<Clock::rep> g_last_stall{0};

// The devices as the first start opens them, recording into the run's
// directory for longer than the driver lets the run go on.
void OpenDevicesForTheRun(int first_start)
{
    OpenDevicesAtStartUp(first_start);
    AdcSetting.input_time_ms = kRecordMs;
    std::snprintf(AdcSetting.data_dir, sizeof AdcSetting.data_dir, "%s", g_run->record_dir.c_str());
    g_run->popups_before_run = uitest::Popups().size();
    if (OpenedDevices == 0) {
        Note(*g_run, "no device opened: no run starts, the window is closed");
        PostDeferredCall(CloseMainWindow, Token(g_run->number));
    }
}

std::vector<DeviceInRun> DevicesThatRecord()
{
    std::vector<DeviceInRun> devices;
    for (int r = 0; r < DevicesN; ++r) {
        const DeviceTreeStr& d = DevicesTree[r];
        if (!d.in_run || d.no_disk || d.nch <= 0 || CatalogueOf(d).kind == KindCrate) continue;
        devices.push_back({CatalogueOf(d).full_name, RowText(d.serial), DeviceStartMoments(r).after_ns,
                           DeviceEndMoments(r).after_ns});
    }
    return devices;
}

bool IsPanelNamed(const uitest::LoadedItem& item, const std::string& name)
{
    return item.what.rfind("panel " + std::to_string(item.handle) + " " + name + " ", 0) == 0;
}

std::string TextsOf(int panel)
{
    std::string text;
    for (const uitest::TextSeen& seen : uitest::VisibleTexts(panel))
        if (seen.control != 0) text += (text.empty() ? "" : "\n") + seen.text;
    return text;
}

// The windows that stand beside the run besides the main one (a warning
// that need not stop the run) tell the user something too. A warning is
// acknowledged with its OK button, as a user does; any other window is only
// read.
std::vector<WindowSeen> WindowsBesideTheRun()
{
    std::vector<WindowSeen> windows;
    for (const uitest::LoadedItem& item : uitest::LoadedWindowsAndMenuBars()) {
        if (item.menu_bar || !item.shown || item.handle == panelHandle) continue;
        WindowSeen seen{item.what, {}, false};
        if (IsPanelNamed(item, "WARNING")) {
            GetCtrlVal(item.handle, WARNING_TEXT, &seen.text);
            seen.acknowledged = uitest::PressButton(item.handle, WARNING_OK) == 0;
        } else {
            seen.text = TextsOf(item.handle);
        }
        windows.push_back(std::move(seen));
    }
    return windows;
}

// The run procedure has put the window back and told its outcome: what the
// status line, the lamp and the windows beside it say is taken, and the
// user closes the window.
void AfterRun()
{
    if (g_program_update_chanel_menu) g_program_update_chanel_menu();
    if (g_run == nullptr || run_mode.load() != 0 || g_run->run_over) return;
    g_run->run_over = true;
    g_run->watch.request_stop();
    if (g_run->end_s < 0) {
        g_run->end_s = RunClockS(*g_run);
        g_run->over_before_end = true;
    }
    GetCtrlVal(panelHandle, MAINPANEL_STATUSLINE, &g_run->status);
    GetCtrlAttribute(panelHandle, MAINPANEL_STATUSLAMP, ATTR_ON_COLOR, &g_run->lamp);
    g_run->devices = DevicesThatRecord();
    g_run->windows = WindowsBesideTheRun();
    Note(*g_run, "the run procedure is over");
    PostDeferredCall(CloseMainWindow, Token(g_run->number));
}

// Between two of its blocks the acquisition thread asks whether to draw:
// there the reader falls behind, as on a machine that does not run it.
int StallTheReader()
{
    if (std::this_thread::get_id() != g_window_thread) {
        const Clock::rep now = Clock::now().time_since_epoch().count();
        const Clock::rep every = std::chrono::duration_cast<Clock::duration>(kStallEvery).count();
        if (now - g_last_stall.load() >= every) {
            g_last_stall = now;
            std::this_thread::sleep_for(std::chrono::milliseconds(g_stall_ms));
        }
    }
    return g_program_show_at_write ? g_program_show_at_write() : 1;
}

void InstallHooks(const Options& options)
{
    InstallProgramCalls();
    StartUpCalls.open_devices_at_start_up = OpenDevicesForTheRun;
    g_program_update_chanel_menu = RunCalls.update_chanel_menu;
    RunCalls.update_chanel_menu = AfterRun;
    if (options.slow_reader_ms > 0) {
        g_stall_ms = options.slow_reader_ms;
        g_program_show_at_write = AdcCalls.show_at_write;
        AdcCalls.show_at_write = StallTheReader;
    }
}

// ---- The record and the verdict ---------------------------------------------------

struct DeviceRecord {
    std::string name;
    std::string serial;
    std::uint64_t frames = 0;
    double frame_s = 0.0;
    double Seconds() const { return static_cast<double>(frames) * frame_s; }
};

// Each device's parameter file, read by the program's own parser; a file
// it refuses is named in `problems`.
std::vector<DeviceRecord> ReadRecord(const fs::path& dir, std::vector<std::string>& problems)
{
    std::vector<fs::path> files;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(dir, ec))
        if (entry.path().extension() == ".par") files.push_back(entry.path());
    std::sort(files.begin(), files.end());
    std::vector<DeviceRecord> records;
    for (const fs::path& file : files) {
        std::ifstream in(file, std::ios::binary);
        const std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        std::vector<std::byte> image(bytes.size());
        std::transform(bytes.begin(), bytes.end(), image.begin(), [](char c) { return static_cast<std::byte>(c); });
        if (const char* error = ParseParFileImage(image, file.string()); *error != '\0') {
            problems.push_back(file.filename().string() + ": " + error);
            continue;
        }
        records.push_back({CatalogueOf(ReadParTemp).full_name, RowText(ReadParTemp.serial), ReadParTemp.kadrs_inputed,
                           ReadParTemp.kadr_period / 1e6});
    }
    return records;
}

struct Lengths {
    double longest_s = 0.0;
    double shortest_s = 0.0;
    double worst_excess_s = 0.0; // over own frame period + tolerance; negative when all within
    std::string worst;           // the device of the worst excess
    std::vector<std::string> beyond; // the devices beyond the criterion
    bool whole = false;
};

Lengths Measure(const std::vector<DeviceRecord>& records)
{
    Lengths m;
    if (records.empty()) return m;
    const auto by_length = [](const DeviceRecord& a, const DeviceRecord& b) { return a.Seconds() < b.Seconds(); };
    m.longest_s = std::max_element(records.begin(), records.end(), by_length)->Seconds();
    m.shortest_s = std::min_element(records.begin(), records.end(), by_length)->Seconds();
    m.worst_excess_s = -1e300;
    for (const DeviceRecord& r : records) {
        const double excess = m.longest_s - r.Seconds() - (r.frame_s + kToleranceS);
        if (excess > 0.0) m.beyond.push_back(r.name + " " + r.serial);
        if (excess <= m.worst_excess_s) continue;
        m.worst_excess_s = excess;
        m.worst = r.name + " " + r.serial;
    }
    m.whole = m.worst_excess_s <= 0.0;
    return m;
}

struct Told {
    bool success = false;
    std::vector<std::string> named; // devices of the run its report names
    std::vector<uitest::PopupSeen> popups;
};

Told WhatTheRunTold(const RunState& run, const std::vector<DeviceRecord>& records)
{
    Told told;
    const std::vector<uitest::PopupSeen> all = uitest::Popups();
    if (run.popups_before_run < all.size())
        told.popups.assign(all.begin() + static_cast<std::ptrdiff_t>(run.popups_before_run), all.end());
    told.success = run.run_over && run.lamp == RunLampOk && run.status.rfind(PatternHead(Msg(Run3String)), 0) == 0;
    std::string texts = run.status;
    for (const uitest::PopupSeen& p : told.popups) texts += "\n" + p.title + "\n" + p.text;
    for (const WindowSeen& w : run.windows) texts += "\n" + w.text;
    std::vector<DeviceInRun> devices = run.devices;
    for (const DeviceRecord& r : records) devices.push_back({r.name, r.serial});
    for (const DeviceInRun& d : devices) {
        const std::string name = d.name + " " + d.serial;
        if (texts.find("(" + d.serial + ")") != std::string::npos &&
            std::find(told.named.begin(), told.named.end(), name) == told.named.end())
            told.named.push_back(name);
    }
    return told;
}

struct Verdict {
    bool measured = false; // a record to measure
    bool whole = false;
    bool success = false;
    bool truthful = false;
    double spread_s = 0.0;
};

Verdict Judge(const std::vector<DeviceRecord>& records, const Lengths& lengths, const Told& told)
{
    Verdict v;
    v.measured = !records.empty();
    v.whole = v.measured && lengths.whole;
    v.success = told.success;
    v.spread_s = lengths.longest_s - lengths.shortest_s;
    v.truthful = v.success ? v.whole : !told.named.empty();
    return v;
}

// ---- Printing --------------------------------------------------------------------

// The records against the run's time: records that all end together can
// still all lack the end of the run.
void PrintRunTime(const RunState& run, const Lengths& lengths)
{
    if (run.first_data_ns.load() < 0 || run.end_s < 0 || lengths.longest_s <= 0) return;
    const double shorter_s = run.end_s - lengths.longest_s;
    std::printf("  the end came %s s after the first data file; the longest record holds %s s, %s s %s\n",
                Fixed(run.end_s, 3).c_str(), Fixed(lengths.longest_s, 3).c_str(), Fixed(std::abs(shorter_s), 3).c_str(),
                shorter_s > 0 ? "less" : "more");
}

// Milliseconds from the earliest of the moments `of` gives the devices of
// the run, "-" for a device without one.
std::string MsAfterEarliest(const std::vector<DeviceInRun>& devices, const std::string& serial,
                            std::uint64_t DeviceInRun::*of)
{
    std::uint64_t earliest = 0;
    for (const DeviceInRun& d : devices)
        if (d.*of != 0 && (earliest == 0 || d.*of < earliest)) earliest = d.*of;
    const auto it = std::find_if(devices.begin(), devices.end(), [&](const DeviceInRun& d) { return d.serial == serial; });
    if (it == devices.end() || (*it).*of == 0) return "-";
    return Fixed(static_cast<double>((*it).*of - earliest) / 1e6, 1);
}

// The time from the device's start to its end by the program's clock, s;
// "-" without both.
std::string RanSeconds(const std::vector<DeviceInRun>& devices, const std::string& serial)
{
    const auto it = std::find_if(devices.begin(), devices.end(), [&](const DeviceInRun& d) { return d.serial == serial; });
    if (it == devices.end() || it->started_ns == 0 || it->end_taken_ns <= it->started_ns) return "-";
    return Fixed(static_cast<double>(it->end_taken_ns - it->started_ns) / 1e9, 4);
}

// Each record, and when the program started its device and took its end
// (ms after the first of the run's), which the run's report may let a
// record off.
void PrintRecords(const std::vector<DeviceRecord>& records, const Lengths& lengths,
                  const std::vector<DeviceInRun>& devices)
{
    std::printf("  %-12s %-16s %10s %13s %12s %14s %9s %9s %9s\n", "device", "serial", "frames", "period_s",
                "recorded_s", "behind_long_s", "start_ms", "end_ms", "ran_s");
    for (const DeviceRecord& r : records)
        std::printf("  %-12s %-16s %10llu %13s %12s %14s %9s %9s %9s\n", r.name.c_str(), r.serial.c_str(),
                    static_cast<unsigned long long>(r.frames), Fixed(r.frame_s, 9).c_str(),
                    Fixed(r.Seconds(), 4).c_str(), Fixed(lengths.longest_s - r.Seconds(), 4).c_str(),
                    MsAfterEarliest(devices, r.serial, &DeviceInRun::started_ns).c_str(),
                    MsAfterEarliest(devices, r.serial, &DeviceInRun::end_taken_ns).c_str(),
                    RanSeconds(devices, r.serial).c_str());
    if (records.empty()) return;
    std::printf("  spread %s s (longest %s s, shortest %s s); largest excess over own frame period + %s s: %s s (%s)\n",
                Fixed(lengths.longest_s - lengths.shortest_s, 4).c_str(), Fixed(lengths.longest_s, 4).c_str(),
                Fixed(lengths.shortest_s, 4).c_str(), Fixed(kToleranceS, 2).c_str(),
                Fixed(lengths.worst_excess_s, 4).c_str(), lengths.worst.c_str());
}

// The devices that recorded in the run and left no parameter file.
void PrintDevicesWithoutRecord(const RunState& run, const std::vector<DeviceRecord>& records)
{
    for (const DeviceInRun& d : run.devices) {
        const auto same = [&d](const DeviceRecord& r) { return r.serial == d.serial; };
        if (std::none_of(records.begin(), records.end(), same))
            std::printf("  no record: %s %s\n", d.name.c_str(), d.serial.c_str());
    }
}

// A message has one button: closed unanswered, it is acknowledged all the
// same. Any other popup closed unanswered took its cancel (No).
const char* AnswerGiven(const uitest::PopupSeen& p)
{
    if (p.answered) return "answered from the script";
    return p.kind == uitest::PopupKind::Message ? "acknowledged" : "closed unanswered: cancel";
}

std::string Listed(const std::vector<std::string>& names)
{
    std::string text;
    for (const std::string& n : names) text += (text.empty() ? "" : ", ") + n;
    return text;
}

void PrintTold(const RunState& run, const Told& told, const Lengths& lengths)
{
    if (!run.run_over) std::printf("  told: the run procedure never reported (no run, or it did not end)\n");
    else std::printf("  told: status line \"%s\", lamp %s\n", run.status.c_str(), LampName(run.lamp).c_str());
    for (const uitest::PopupSeen& p : told.popups)
        std::printf("  popup %s (%s) \"%s\":\n%s\n", uitest::PopupKindName(p.kind), AnswerGiven(p), p.title.c_str(),
                    Indented(p.text, "      ").c_str());
    for (const WindowSeen& w : run.windows)
        std::printf("  window %s%s:\n%s\n", w.what.c_str(), w.acknowledged ? " (OK pressed)" : "",
                    Indented(w.text, "      ").c_str());
    if (!told.named.empty()) std::printf("  named: %s\n", Listed(told.named).c_str());
    // The verdict takes any device named in a failure; a reader wants to
    // know whether the short ones were among them.
    std::vector<std::string> unnamed;
    for (const std::string& d : lengths.beyond)
        if (std::find(told.named.begin(), told.named.end(), d) == told.named.end()) unnamed.push_back(d);
    if (!unnamed.empty()) std::printf("  beyond the criterion and not named: %s\n", Listed(unnamed).c_str());
}

void PrintVerdict(int run, const Verdict& v)
{
    std::printf("run %d verdict: %s, told %s: %s\n", run, !v.measured ? "no record" : v.whole ? "whole" : "short",
                v.success ? "success" : "failure", v.truthful ? "TRUE" : "FALSE");
}

// ---- The runs ------------------------------------------------------------------------

std::string ScenarioText(const fs::path& file)
{
    std::ifstream in(file);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Every run starts the program as a fresh process would: the program-wide
// tables as start-up leaves them, no window left of the run before, the
// simulated devices rebuilt, with the state keeper the whole-program tests
// use between their starts.
class FreshStarts {
public:
    FreshStarts()
    {
        for (testing_support::StateLayer& layer : testing_support::StateLayers())
            if (layer.capture) layer.capture();
    }

    void PutBack(const std::string& scenario)
    {
        for (testing_support::StateLayer& layer : testing_support::StateLayers())
            if (layer.reset) layer.reset();
        CloseVoraxDll();
        testing_support::UseScenario(scenario);
    }

    // What the run left that putting the tables back cannot undo (ended as it
    // is named).
    static std::vector<std::string> LeftBehind()
    {
        std::vector<std::string> left;
        for (testing_support::StateLayer& layer : testing_support::StateLayers())
            if (layer.leftovers)
                for (const std::string& what : layer.leftovers()) left.push_back(layer.name + std::string(": ") + what);
        return left;
    }
};

// The run's steps in their order: the faults, each at its time before the
// end (at the first data file when that is earlier), and the end.
std::vector<Step> PlanSteps(const Options& options, double end_at_s)
{
    std::vector<Step> steps;
    for (const Fault& f : options.faults) steps.push_back({f.kind, f.serial, std::max(0.0, end_at_s - f.before_end_s)});
    steps.push_back({StepKind::End, "", end_at_s});
    std::stable_sort(steps.begin(), steps.end(), [](const Step& a, const Step& b) { return a.at_s < b.at_s; });
    return steps;
}

std::string StepName(const Step& step)
{
    switch (step.kind) {
    case StepKind::LoseServer: return "crate server down";
    case StepKind::Overflow: return "overflow of " + step.serial;
    case StepKind::FailReceives: return "receives of " + step.serial + " fail";
    case StepKind::End: return "end";
    }
    return {};
}


// The program from its start to its end, while the driver's thread ends the
// run; the exit code of VelmoraMain.
int StartTheProgram(const fs::path& program_dir, RunState& run, double start_timeout_s)
{
    std::string arg0 = (program_dir / "velmora2").string();
    std::string start = "start";
    char* argv[] = {arg0.data(), start.data(), nullptr};
    uitest::StartScript();
    // Every other popup is listed with the run's; a message closed unanswered
    // has been acknowledged, as with its one button.
    uitest::OnUnansweredPopup([](const std::string&) {});
    uitest::AnswerConfirm(0); // the fonts question: the program's own fonts do
    uitest::AnswerConfirm(1); // a recording longer than the disk holds shortened: the run goes on
    SetUIResourceDirectory(program_dir.c_str());
    std::vector<double> at_s;
    for (const Step& s : run.steps) at_s.push_back(s.at_s);
    run.program_started = Clock::now();
    run.watch = std::jthread(WatchAndPost, std::ref(run), at_s, start_timeout_s);
    const int code = VelmoraMain(2, argv);
    run.watch.request_stop();
    run.watch.join();
    return code;
}

void PrintPlan(const RunState& run, int runs, EndBy end)
{
    std::printf("\nrun %d of %d: %s at +%s s after the first data file\n", run.number, runs,
                end == EndBy::Stop ? "Stop" : "close", Fixed(run.steps.back().at_s, 2).c_str());
    for (const Step& s : run.steps)
        if (s.kind != StepKind::End) std::printf("  planned: %s at +%s s\n", StepName(s).c_str(), Fixed(s.at_s, 2).c_str());
    std::fflush(stdout);
}

void PrintLog(const RunState& run, int code)
{
    if (const std::int64_t first = run.first_data_ns.load(); first >= 0)
        std::printf("  first data file %s s after the program's start\n", Fixed(static_cast<double>(first) / 1e9, 2).c_str());
    for (const std::string& line : run.log) std::printf("  %s\n", line.c_str());
    if (run.over_before_end) std::printf("  the run ended on its own before the driver ended it\n");
    if (code != 0) std::printf("  the program's exit code: %d\n", code);
}

// Over all runs.
struct Summary {
    int runs = 0;
    int truthful = 0;
    int whole_success = 0, whole_failure = 0, short_success = 0, short_failure = 0, unmeasured = 0;
    double widest_spread_s = 0.0;

    void Add(const Verdict& v)
    {
        ++runs;
        truthful += v.truthful ? 1 : 0;
        if (!v.measured) ++unmeasured;
        else if (v.whole) ++(v.success ? whole_success : whole_failure);
        else ++(v.success ? short_success : short_failure);
        widest_spread_s = std::max(widest_spread_s, v.spread_s);
    }

    void Print() const
    {
        std::printf("\nsummary of %d runs: %d TRUE, %d FALSE\n", runs, truthful, runs - truthful);
        std::printf("  whole, told success: %d   (true)\n", whole_success);
        std::printf("  short, told failure: %d   (true when a device is named)\n", short_failure);
        std::printf("  short, told success: %d   (false)\n", short_success);
        std::printf("  whole, told failure: %d   (true when a device is named)\n", whole_failure);
        std::printf("  no record:           %d\n", unmeasured);
        std::printf("  widest spread: %s s\n", Fixed(widest_spread_s, 4).c_str());
    }
};

// Where the run's record goes: a new directory under `parent`.
fs::path NewRecordDir(const fs::path& parent, int run)
{
    fs::path dir = parent / ("run-" + std::to_string(run));
    for (int n = 2; fs::exists(dir); ++n) dir = parent / ("run-" + std::to_string(run) + "-" + std::to_string(n));
    fs::create_directories(dir);
    return dir;
}

// One run from a fresh start of the program to its verdict.
Verdict OneRun(const Options& options, int number, double end_at_s, const fs::path& record_dir)
{
    RunState run;
    run.number = number;
    run.end = options.end;
    run.steps = PlanSteps(options, end_at_s);
    run.record_dir = record_dir;
    PrintPlan(run, options.runs, options.end);
    g_run = &run;
    InstallHooks(options);
    const fs::path cwd = fs::current_path();
    const fs::path program_dir = bench::ScratchProgramDir(options.bin, "velmora_startstop_" + std::to_string(number) + "_");
    const int code = StartTheProgram(program_dir, run, options.start_timeout_s);
    fs::current_path(cwd); // start-up made the program directory the working directory
    PrintLog(run, code);

    std::vector<std::string> problems;
    const std::vector<DeviceRecord> records = ReadRecord(record_dir, problems);
    const Lengths lengths = Measure(records);
    const Told told = WhatTheRunTold(run, records);
    uitest::StopScript();
    g_run = nullptr;
    PrintRecords(records, lengths, run.devices);
    PrintRunTime(run, lengths);
    PrintDevicesWithoutRecord(run, records);
    for (const std::string& p : problems) std::printf("  unreadable: %s\n", p.c_str());
    PrintTold(run, told, lengths);
    for (const std::string& left : FreshStarts::LeftBehind()) std::printf("  left behind: %s\n", left.c_str());
    const Verdict verdict = Judge(records, lengths, told);
    PrintVerdict(number, verdict);
    std::fflush(stdout);
    std::error_code ec;
    fs::remove_all(program_dir, ec);
    return verdict;
}

std::uint64_t FreshSeed()
{
    std::random_device device;
    return (static_cast<std::uint64_t>(device()) << 32) ^ device();
}

// The options' paths made good: the program directory found, the
// scenario read. False after saying what is wrong.
bool CheckPaths(Options& options, std::string& scenario)
{
    if (options.bin.empty()) options.bin = fs::canonical("/proc/self/exe").parent_path().parent_path() / "bin";
    if (!fs::exists(options.bin / "velmora2")) {
        std::fprintf(stderr, "startstop_driver: no velmora2 in %s (--bin)\n", options.bin.c_str());
        return false;
    }
    if (options.scenario.empty()) return true;
    if (!fs::is_regular_file(options.scenario)) {
        std::fprintf(stderr, "startstop_driver: no scenario file %s\n", options.scenario.c_str());
        return false;
    }
    scenario = ScenarioText(options.scenario);
    // Where the simulated devices look for it, as in a program started anew.
    setenv("VELMORA_SIM_SCENARIO", options.scenario.c_str(), 1);
    return true;
}

int RunAll(const Options& options, const std::string& scenario, std::uint64_t seed)
{
    const fs::path parent = options.dir.empty() ? bench::PrivateTempDir("startstop_records_") : options.dir;
    std::error_code ec;
    fs::create_directories(parent, ec);
    if (parent.empty() || ec) {
        std::fprintf(stderr, "startstop_driver: cannot make a directory for the records\n");
        return 1;
    }
    std::printf("startstop_driver: %d runs on %s, seed %llu, records under %s\n", options.runs,
                options.scenario.empty() ? "the built-in devices" : options.scenario.c_str(),
                static_cast<unsigned long long>(seed), parent.c_str());
    std::printf("load at the start: %s\n", MachineLoad().c_str());
    const fs::path runtime = bench::PrivateRuntimeDir("startstop_runtime_");
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    FreshStarts fresh;
    // The toolkit keeps the arguments it was started with for the process's
    // life; only the driver's name is given, so it reads none of its options.
    static char* toolkit_argv[] = {const_cast<char*>("startstop_driver"), nullptr};
    InitUserInterface(1, toolkit_argv);
    std::mt19937_64 random(seed);
    std::uniform_real_distribution<double> end_at(options.min_s, options.max_s);
    Summary summary;
    for (int n = 1; n <= options.runs; ++n) {
        fresh.PutBack(scenario);
        const fs::path record_dir = NewRecordDir(parent, n);
        summary.Add(OneRun(options, n, end_at(random), record_dir));
        if (!options.keep) fs::remove_all(record_dir, ec);
    }
    if (options.keep) std::printf("\nthe records are kept under %s\n", parent.c_str());
    else if (options.dir.empty()) fs::remove_all(parent, ec);
    if (!runtime.empty()) fs::remove_all(runtime, ec);
    summary.Print();
    std::printf("load at the end: %s\n", MachineLoad().c_str());
    return summary.truthful == summary.runs ? 0 : 1;
}

} // namespace

int main(int argc, char** argv)
{
    g_window_thread = std::this_thread::get_id();
    if (argc > 1 && (std::string_view(argv[1]) == "--help" || std::string_view(argv[1]) == "-h")) {
        std::fputs(kUsage, stdout);
        return 0;
    }
    std::optional<Options> options = OptionReader(argc, argv).Read();
    if (!options) return 2;
    std::string scenario;
    if (!CheckPaths(*options, scenario)) return 2;
    const std::uint64_t seed = options->seed.value_or(FreshSeed());
    return RunAll(*options, scenario, seed);
}
