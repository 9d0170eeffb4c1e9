// Start and Stop, repeated: does every device's record of a run span the run,
// from its start to the moment its input ended, and does the run say truly
// how it ended?
//
// Each run starts velmora2 afresh in this process, as record_demo does (the
// offscreen platform, a scratch program directory without a settings file,
// the first start's two questions answered), with the "start" argument and
// a record length the run never reaches. Once the run's first data file is
// there, the driver waits a random time and ends the run as a user does:
// the Stop button or the window's close box. Faults of the simulated
// devices may come first. Then it reads each device's parameter file with
// the program's own reader, judges each record at its edges by the
// program's clock (its start against the moment the input began, its end
// against the moment the input ended, each counted from its own calls'
// moments as the program counts them), and compares that with what the run
// told: its status line, its lamp and its popups.
//
//   startstop_driver [--runs N] [--min S] [--max S] [--seed S] [--end stop|close]
//                    [--scenario FILE] [--dir DIR] [--keep] [--bin DIR]
//                    [--lose-server S] [--overflow SERIAL S] [--fail-receives SERIAL S]
//                    [--fail-position SERIAL S] [--slow-start WHO MS] [--slow-stop WHO MS]
//                    [--slow-position SERIAL MS] [--slow-receive SERIAL MS] [--slow-reader MS]
//                    [--start-timeout S]
//                    [--length S] [--refuse-start SERIAL] [--refuse-stop SERIAL] [--again]
//                    [--common-start] [--hold-receive SERIAL MS AT] [--hold-position SERIAL MS AT]
//
// A device the driver made fail must be named with what befell it: the text
// that names it must be the one of its fault (a lost link, an overflow, a
// late start or end, a refused start or stop, a call that did not answer).
// A device beyond its allowance that no fault explains must be named with
// the cause its record shows, in the program's own sentence for it. On a
// close the program judges no record's length: only what befell a device
// must be told. Every report is timed against its action's deadline: the
// Stop's, the close's, the end of a run that ended by itself, and the end
// of the input a read held past the limit in the middle of a run must
// bring. The exit code is 0 when every run's report matched its record and
// came in time, else 1.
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
#include "engine/device_calls.h"
#include "engine/hardware_search.h"
#include "board/wvorax_sim_control.h"
#include "drivers/family.h"
#include "drivers/vorax.h"
#include "kmx/kmx_sim_control.h"
#include "kmx/kmxapi.h"
#include "platform/ui/ui_test_harness.h"
#include "platform/ui/userint.h"
#include "platform/utility/clock.h"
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
// of the run's length, and its start within as much of the earliest start.
constexpr double kToleranceS = 0.05;
// A board's overflow holds the acquisition thread this much longer than its
// ring lasts.
constexpr double kBeyondTheRingS = 0.5;
// Long enough that no run ends by its length before the driver ends it.
constexpr double kRecordMs = 600'000.0;
// How often the driver looks for the run's first data file.
constexpr auto kPollStep = std::chrono::milliseconds(20);
// A slowed reader stalls once in this time.
constexpr auto kStallEvery = std::chrono::seconds(1);

// ---- Options ---------------------------------------------------------------

enum class StepKind { LoseServer, Overflow, FailReceives, FailPosition, HoldReceive, HoldPosition, End };

struct Fault {
    StepKind kind;
    std::string serial; // the device; empty for the crate server
    double before_end_s;
};

enum class EndBy { Stop, Close };

// A crate module's start or stop call answers late for the whole run.
enum class SlowWhich { Start, Stop };
struct SlowCallPlan {
    SlowWhich which;
    std::string who; // a module serial or a family name
    std::uint32_t ms;
};

// A crate module's receives or a board's position calls answer late from a
// moment in the middle of the run until it is over.
struct ReadHold {
    StepKind kind; // HoldReceive or HoldPosition
    std::string serial;
    std::uint32_t ms;
    double at_s; // after the run's first data file
};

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
    std::vector<SlowCallPlan> slow_calls;
    std::vector<SlowCallPlan> slow_positions; // `who` a board's serial
    std::vector<SlowCallPlan> slow_receives;  // `who` a crate module's serial
    std::vector<ReadHold> holds;
    int slow_reader_ms = 0;
    double start_timeout_s = 120.0;
    // The run's set length: it ends by itself, not by the driver (0: no).
    double length_s = 0.0;
    std::vector<std::string> refused_starts; // serials of boards or crate modules
    std::vector<std::string> refused_stops;  // serials of crate modules or high-speed devices
    // After the run's verdict a second run in the same program, once the
    // calls the first left behind have answered.
    bool again = false;
    // The crates that make a common start (hubs) start their modules
    // together, as their start mode "Internal" does.
    bool common_start = false;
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
    "  --overflow SERIAL S    that device's buffer overflows S seconds before the end (a board's\n"
    "                         ring: the acquisition thread is held once for longer than it lasts)\n"
    "  --fail-receives SERIAL S  that crate module's receives fail S seconds before the end\n"
    "  --fail-position SERIAL S  that board's position calls fail from S seconds before the end\n"
    "  --slow-start WHO MS    a crate module's start call answers MS ms late (WHO: a module\n"
    "                         serial or a family: KMX61, KMX7, KMX5, KMX3, KMX41, KMX42, KMX60,\n"
    "                         KMX62, KMX63, KMX40, KMX90)\n"
    "  --slow-stop WHO MS     the same for its stop call\n"
    "  --slow-position SERIAL MS  that board's position calls answer MS ms late from the end\n"
    "  --slow-receive SERIAL MS   that crate module's receives answer MS ms late from the end\n"
    "  --hold-receive SERIAL MS AT   that crate module's receives answer MS ms late from AT s after\n"
    "                         the first data file on (with --length)\n"
    "  --hold-position SERIAL MS AT  the same for that board's position calls\n"
    "  --slow-reader MS       the acquisition thread sleeps MS milliseconds once a second\n"
    "  --start-timeout S      give a run up when no data file came S seconds after the start (120)\n"
    "  --length S             the run's set length: it ends by itself, and each record must hold S s\n"
    "                         (no --slow-position, --slow-receive nor fault before the end then)\n"
    "  --refuse-start SERIAL  that board's or crate module's start is refused\n"
    "  --refuse-stop SERIAL   that crate module's or high-speed device's stop is refused from the end on\n"
    "  --again                after the run's verdict, once its late calls have answered, Start again\n"
    "                         in the same program, Stop after --min to --max s, and judge that run too\n"
    "  --common-start         the hubs start their modules together (start mode Internal)\n";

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
            else if (name == "--fail-position") o.faults.push_back(DeviceFault(StepKind::FailPosition, name));
            else if (name == "--slow-start") o.slow_calls.push_back(SlowCallOf(SlowWhich::Start, name));
            else if (name == "--slow-stop") o.slow_calls.push_back(SlowCallOf(SlowWhich::Stop, name));
            else if (name == "--slow-position") o.slow_positions.push_back(SlowCallOf(SlowWhich::Stop, name));
            else if (name == "--slow-receive") o.slow_receives.push_back(SlowCallOf(SlowWhich::Stop, name));
            else if (name == "--slow-reader") o.slow_reader_ms = Number<int>(name);
            else if (name == "--start-timeout") o.start_timeout_s = Number<double>(name);
            else if (name == "--length") o.length_s = Number<double>(name);
            else if (name == "--refuse-start") o.refused_starts.push_back(Text(name));
            else if (name == "--refuse-stop") o.refused_stops.push_back(Text(name));
            else if (name == "--again") o.again = true;
            else if (name == "--common-start") o.common_start = true;
            else if (name == "--hold-receive") o.holds.push_back(HoldOf(StepKind::HoldReceive, name));
            else if (name == "--hold-position") o.holds.push_back(HoldOf(StepKind::HoldPosition, name));
            else Fail("unknown option " + name);
        }
        if (ok_ && (o.runs < 1 || o.min_s < 0 || o.max_s < o.min_s || o.slow_reader_ms < 0 || o.start_timeout_s <= 0 ||
                    o.length_s < 0))
            Fail("--runs takes 1 or more, --min 0 or more up to --max, --slow-reader and --length 0 or more");
        if (ok_ && o.length_s > 0 && (!o.slow_positions.empty() || !o.slow_receives.empty() || !o.faults.empty()))
            Fail("--length takes no --slow-position, --slow-receive nor a fault before the end");
        for (const Fault& f : o.faults)
            if (ok_ && f.before_end_s < 0) Fail("a fault comes 0 or more seconds before the end");
        // A hold in the middle of a run needs a run that goes on past it by
        // itself: a Stop would end it first, or the hold would come at it.
        for (const ReadHold& h : o.holds)
            if (ok_ && (o.length_s <= 0 || h.at_s < 0 || h.at_s >= o.length_s))
                Fail("--hold-receive and --hold-position take --length, and a moment from 0 to before it");
        if (ok_ && o.again && o.end == EndBy::Close) Fail("--again takes --end stop: a close ends the program");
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

    SlowCallPlan SlowCallOf(SlowWhich which, const std::string& name)
    {
        std::string who = Text(name);
        return {which, std::move(who), Number<std::uint32_t>(name)};
    }

    ReadHold HoldOf(StepKind kind, const std::string& name)
    {
        std::string serial = Text(name);
        const auto ms = Number<std::uint32_t>(name);
        return {kind, std::move(serial), ms, Number<double>(name)};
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
    std::uint32_t ms = 0; // a hold's: how late the held calls answer
};

bool IsHold(StepKind kind) { return kind == StepKind::HoldReceive || kind == StepKind::HoldPosition; }

// A hold of a device's reads the driver made in the middle of the run.
struct HoldMade {
    std::string serial;
    std::uint32_t ms = 0;
    std::uint64_t at_ns = 0; // the program's clock as it was set
    double at_s = 0.0;       // the run's clock
    bool PastTheLimit() const { return ms >= DeviceCallLimitMs; }
};

struct DeviceInRun {
    std::string name;
    std::string serial;
    // On the program's clock: the moments just before and just after the
    // program's start call of the device and its end call (0 when it made
    // none).
    CallMoments start;
    CallMoments end;
    std::uint64_t frames = 0; // the frames the program took of it
    double frame_s = 0.0;
    // Why its record is not set beside the run's length; empty when it is.
    std::string not_compared;
    bool crate_module = false;
    // A module of a synchronised crate: the program measures its record
    // against the other modules'.
    bool crate_synchronised = false;
    // Times its own driver lost what nobody read: a board's ring written
    // over, a crate module's frames its memory could not hold.
    std::uint64_t overflows = 0;
    double ring_s = 0.0; // how long a board's ring lasts at its rate (0: not a board)
};

// A window of the program's own that stood beside the run at its end.
struct WindowSeen {
    std::string what; // its panel and title
    std::string text;
    bool acknowledged = false;
};

// What the driver found of a run, beside what the run told.
struct Verdict {
    bool measured = false; // the run's length is known
    bool whole = false;    // no device beyond the criterion
    bool success = false;
    bool complete = true;  // every device that took frames enough left its record
    bool truthful = false;
    std::vector<std::string> unnamed_beyond;
    std::vector<std::string> named_within;
    std::vector<std::string> unnamed_left_out;
    std::vector<std::string> without_record;
    // Made to fail, and not named with what befell it; beyond, and named
    // with a cause its moments do not show.
    std::vector<std::string> fault_untold;
    std::vector<std::string> wrong_cause;
    // The report came later than the program's limit and a second after
    // the action it follows (ReportAfterEndS); or, after a Stop, never.
    bool end_held = false;
    bool never_reported = false;
    // A close: how long after the close box the program had ended, and
    // whether that passed the limit and a second.
    std::optional<double> program_end_after_close_s;
    bool close_held = false;
    // A read held past the limit in the middle of the run: how long after
    // the hold began the input ended and the run reported, whether either
    // passed its deadline (the limit and a second, the report a second
    // more), and the devices but the held one that the run named or whose
    // records the end cut short or long.
    std::optional<double> input_end_after_hold_s;
    std::optional<double> report_after_hold_s;
    bool hold_end_late = false;
    std::vector<std::string> hit_beside_hold;
    // A hold within the limit in the middle of a run of a set length: the
    // run ended before it with no device's buffer overflowed.
    bool ended_early = false;
    // Boards whose overruns may have come after their records ended
    // (OverflowMayFollowItsEnd): told or not, either is taken.
    std::vector<std::string> overflow_unsure;
    // Devices whose reads the driver held at the end for the call limit or
    // longer (ReadPastTheLimit).
    std::vector<std::string> held_reads;
    bool closed = false; // ended by the close box: no record's length judged
    // How long after the end (ReportAfterEndS) the run reported.
    std::optional<double> report_after_end_s;
    double largest_deviation_s = 0.0; // of the compared records, either way
    double latest_start_s = 0.0;      // of the compared devices
    // The most a compared device's deviation or lateness exceeds its
    // allowance (negative when every one is within), and the device.
    double worst_excess_s = -1e300;
    std::string worst;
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
    // The program's clock when the input ended (0 when it never did).
    std::uint64_t input_ended_ns = 0;
    std::vector<WindowSeen> windows;
    std::vector<SlowCallPlan> slow_calls;
    bool slow_calls_set = false;
    std::vector<int> position_failing; // the slots of boards whose position calls fail
    std::vector<SlowCallPlan> slow_positions;
    std::vector<int> position_slow; // the slots of boards whose position calls answer late
    std::vector<SlowCallPlan> slow_receives;
    std::vector<std::pair<std::string, std::string>> receive_slow; // (serial, call) answering late
    std::vector<HoldMade> holds_made; // the holds set in the middle of the run
    std::vector<int> held_beyond_ring;  // the slots of boards whose rings the reader was held beyond
    double length_s = 0.0;              // the run's set length (0: the driver ends it)
    std::vector<std::string> refused_starts;
    std::vector<std::string> refused_stops;
    std::vector<int> start_refused_slots;     // boards whose starts are refused
    std::vector<std::string> stop_refused_rx; // high-speed devices whose stops are refused
    bool common_start = false; // the hubs start their modules together
    double told_s = -1.0; // on the run's clock: when the run procedure reported
    std::uint64_t told_ns = 0; // the same on the program's clock
    double calls_left_s = 0.0; // how long device calls went on after the program ended
    double program_ended_s = -1.0; // on the run's clock: when the program had ended
    // The run to start in the same program once this one is judged (null:
    // the program is closed), and whether this one is such a second run.
    RunState* again = nullptr;
    bool second = false;
    double start_timeout_s = 120.0; // give the run up when no data file came by then
    double waited_s = 0.0; // a second run: how long the first's late calls went on after its verdict
    std::optional<Verdict> verdict; // once judged
    // The driver's thread (it reads number, record_dir and program_started,
    // set before it starts); last, so that it is joined before they go.
    std::jthread watch;
};

// The run under way, for the program's hooks and the deferred calls; only
// the user-interface thread touches it.
RunState* g_run = nullptr;

// A moment of the driver's clock (ticks) in seconds since the run's first
// data file (since the program's start before it came).
double RunClockAt(const RunState& run, Clock::rep ticks)
{
    const Clock::time_point at{Clock::duration{ticks}};
    const double since_start = std::chrono::duration<double>(at - run.program_started).count();
    const std::int64_t first = run.first_data_ns.load();
    return first < 0 ? since_start : since_start - static_cast<double>(first) / 1e9;
}

// Seconds since the run's first data file (since the program's start before
// it came).
double RunClockS(const RunState& run) { return RunClockAt(run, Clock::now().time_since_epoch().count()); }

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

// The acquisition thread is held once, for this long, where it asks
// whether to draw (0: no hold asked); the moments it was held from and to
// (Clock ticks, 0 before).
std::atomic<int> g_hold_once_ms{0};
std::atomic<Clock::rep> g_hold_began{0};
std::atomic<Clock::rep> g_hold_ended{0};

// A board's ring in samples, and the rate its driver writes them at.
std::pair<double, double> RingOf(int row)
{
    const DeviceTreeStr& d = DevicesTree[row];
    const double ring = 2.0 * static_cast<double>(VoraxState.ring_half[row]);
    const double rate = d.kadr_period > 0.0 ? 1e6 * d.nch / d.kadr_period : 0.0;
    return {ring, rate};
}

// A board's ring overflows as on a machine that does not run the reader for
// a while: the acquisition thread is held once for longer than the ring
// lasts, and the board's driver writes over samples nobody read.
std::string HoldTheReaderBeyondTheRing(RunState& run, int row, const std::string& name)
{
    const DeviceTreeStr& d = DevicesTree[row];
    const auto [ring, rate] = RingOf(row);
    if (ring <= 0.0 || rate <= 0.0) return "overflow: the ring of board " + name + " is not known";
    const double hold_s = ring / rate + kBeyondTheRingS;
    g_hold_once_ms = static_cast<int>(std::ceil(hold_s * 1000.0));
    run.held_beyond_ring.push_back(d.slot);
    return "the acquisition thread is held once for " + Fixed(hold_s, 2) + " s: the ring of board " + name + " holds " +
           Fixed(ring, 0) + " samples, " + Fixed(ring / rate, 2) + " s at " + Fixed(rate, 0) + " samples/s";
}

// Each family's own way to a buffer overflow: a crate module's buffer, a
// board's ring outrun while the reader is held, a high-speed device's
// buffer.
std::string ForceOverflowOf(RunState& run, const std::string& serial)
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
    if (IsBoardFamilyCode(catalogue.type_code)) return HoldTheReaderBeyondTheRing(run, row, name);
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

// A board's position calls (the write position its reader asks) fail from
// now on, until the run is over.
std::string FailPositionOf(RunState& run, const std::string& serial)
{
    const int row = RowOfSerial(serial);
    if (row < 0) return "failing position: no device " + serial + " in the program's device list";
    const DeviceTreeStr& d = DevicesTree[row];
    const HardwareStr& catalogue = CatalogueOf(d);
    if (!IsBoardFamilyCode(catalogue.type_code)) return "failing position: " + serial + " is no board";
    sim::vorax::SetFault(d.slot, sim::vorax::Fault::Position, true);
    run.position_failing.push_back(d.slot);
    return "position calls of board " + std::string(catalogue.full_name) + " (" + serial + ") in slot " +
           std::to_string(d.slot) + " fail from now on";
}

// The library calls each crate family's driver starts and ends a run with.
struct FamilyCalls {
    std::string_view model;
    std::string_view start;
    std::string_view stop;
};
constexpr std::array<FamilyCalls, 11> kFamilyCalls{{
    {"KMX61", "KMX61_Start", "KMX61_Stop"},
    {"KMX7", "KMX7_Start", "KMX7_Stop"},
    {"KMX5", "KMX5_Start", "KMX5_Stop"},
    {"KMX3", "KMX3_Start", "KMX3_Stop"},
    {"KMX41", "KMX41_Start", "KMX41_Stop"},
    {"KMX42", "KMX42_Start", "KMX42_Stop"},
    {"KMX60", "KMX60_StartADC", "KMX60_StopADC"},
    {"KMX62", "KMX62_Start", "KMX62_Stop"},
    {"KMX63", "KMX63_ADCStart", "KMX63_ADCStop"},
    {"KMX40", "KMX40_Start", "KMX40_Stop"},
    {"KMX90", "KMX90_Start", "KMX90_Stop"},
}};

const FamilyCalls* CallsOfModel(std::string_view model)
{
    const auto it = std::find_if(kFamilyCalls.begin(), kFamilyCalls.end(),
                                 [model](const FamilyCalls& f) { return f.model == model; });
    return it == kFamilyCalls.end() ? nullptr : &*it;
}

// The serial ("" for every module of a family) and the library call a slow
// call names; nothing when WHO is neither a family nor a crate module of
// one in the scenario.
std::optional<std::pair<std::string, std::string>> SlowCallTarget(const SlowCallPlan& plan)
{
    std::string serial;
    std::string model = plan.who;
    if (CallsOfModel(model) == nullptr) {
        const std::optional<sim::ScenarioLine> module = ScenarioLineOf("module", 3, plan.who);
        if (!module) return std::nullopt;
        serial = plan.who;
        model = module->args[2];
    }
    const FamilyCalls* calls = CallsOfModel(model);
    if (calls == nullptr) return std::nullopt;
    return std::pair{serial, std::string(plan.which == SlowWhich::Start ? calls->start : calls->stop)};
}

// Makes the planned calls answer late (or lifts them, `on` false); what was
// done, a line each.
std::vector<std::string> SetSlowCalls(const std::vector<SlowCallPlan>& plans, bool on)
{
    std::vector<std::string> done;
    for (const SlowCallPlan& plan : plans) {
        const auto target = SlowCallTarget(plan);
        if (!target) {
            if (on) done.push_back("slow call: " + plan.who + " is neither a crate family that records nor a module of one in the scenario");
            continue;
        }
        kmxsim::SlowCall(target->first, target->second, on ? plan.ms : 0);
        const std::string whose = target->first.empty() ? "every module's" : target->first + "'s";
        done.push_back(on ? whose + " " + target->second + " answers " + std::to_string(plan.ms) + " ms late"
                          : whose + " " + target->second + " answers in time again");
    }
    return done;
}

// Lifts what was to last until the run was over: the slow calls and the
// boards' failing position calls.
void LiftRunFaults(RunState& run)
{
    if (run.slow_calls_set)
        for (const std::string& line : SetSlowCalls(run.slow_calls, false)) Note(run, line);
    run.slow_calls_set = false;
    for (const int slot : run.position_failing) {
        sim::vorax::SetFault(slot, sim::vorax::Fault::Position, false);
        Note(run, "position calls of the board in slot " + std::to_string(slot) + " answer again");
    }
    run.position_failing.clear();
    for (const int slot : run.position_slow) {
        sim::vorax::SlowPosition(slot, 0);
        Note(run, "position calls of the board in slot " + std::to_string(slot) + " answer in time again");
    }
    run.position_slow.clear();
    for (const auto& [serial, call] : run.receive_slow) {
        kmxsim::SlowCall(serial, call, 0);
        Note(run, call + " of " + serial + " answers in time again");
    }
    run.receive_slow.clear();
    for (const int slot : run.start_refused_slots) sim::vorax::SetFault(slot, sim::vorax::Fault::Start, false);
    run.start_refused_slots.clear();
    for (const std::string& serial : run.stop_refused_rx) sim::rx::SetFault(serial, sim::rx::Fault::Stop, false);
    run.stop_refused_rx.clear();
}

// The board's position calls answer late from now on, until the run is
// over; what was done, or why nothing was.
std::string SlowPositionOf(RunState& run, const std::string& serial, std::uint32_t ms, bool& set)
{
    set = false;
    const int row = RowOfSerial(serial);
    if (row < 0 || !IsBoardFamilyCode(CatalogueOf(DevicesTree[row]).type_code))
        return "slow position: " + serial + " is no board in the program's device list";
    const int slot = DevicesTree[row].slot;
    sim::vorax::SlowPosition(slot, ms);
    run.position_slow.push_back(slot);
    set = true;
    return "position calls of board " + serial + " in slot " + std::to_string(slot) + " answer " + std::to_string(ms) +
           " ms late from now on";
}

// The crate module's receives answer late from now on, through the crate
// library's common receive and the family's own, until the run is over;
// what was done, or why nothing was.
std::string SlowReceiveOf(RunState& run, const std::string& serial, std::uint32_t ms, bool& set)
{
    set = false;
    const std::optional<sim::ScenarioLine> module = ScenarioLineOf("module", 3, serial);
    if (!module) return "slow receive: no crate module " + serial + " in the scenario";
    for (const std::string& call : {std::string("KMX_Recv"), module->args[2] + "_Recv"}) {
        kmxsim::SlowCall(serial, call, ms);
        run.receive_slow.emplace_back(serial, call);
    }
    set = true;
    return "receives of " + module->args[2] + " (" + serial + ") answer " + std::to_string(ms) + " ms late from now on";
}

// The boards' position calls planned to answer late from the end of the
// input on: set just before the end, a line each.
std::vector<std::string> SetSlowPositions(RunState& run)
{
    std::vector<std::string> done;
    bool set = false;
    for (const SlowCallPlan& plan : run.slow_positions) done.push_back(SlowPositionOf(run, plan.who, plan.ms, set));
    return done;
}

// The crate modules' receives planned to answer late from the end of the
// input on: set just before the end, a line each.
std::vector<std::string> SetSlowReceives(RunState& run)
{
    std::vector<std::string> done;
    bool set = false;
    for (const SlowCallPlan& plan : run.slow_receives) done.push_back(SlowReceiveOf(run, plan.who, plan.ms, set));
    return done;
}

// A hold in the middle of the run: the device's reads answer late from
// now on, and the moment is kept to time the run's end by.
std::string HoldReadsOf(RunState& run, const Step& step)
{
    bool set = false;
    const std::uint64_t at_ns = util::MonotonicNs();
    const double at_s = RunClockS(run);
    std::string done = step.kind == StepKind::HoldPosition ? SlowPositionOf(run, step.serial, step.ms, set)
                                                           : SlowReceiveOf(run, step.serial, step.ms, set);
    if (set) run.holds_made.push_back({step.serial, step.ms, at_ns, at_s});
    return done;
}

// The crate module's or board's start is refused: set as the devices are
// opened, a line each.
std::vector<std::string> RefuseStarts(RunState& run)
{
    std::vector<std::string> done;
    for (const std::string& serial : run.refused_starts) {
        const int row = RowOfSerial(serial);
        const HardwareStr* catalogue = row >= 0 ? &CatalogueOf(DevicesTree[row]) : nullptr;
        if (catalogue && IsBoardFamilyCode(catalogue->type_code)) {
            sim::vorax::SetFault(DevicesTree[row].slot, sim::vorax::Fault::Start, true);
            run.start_refused_slots.push_back(DevicesTree[row].slot);
            done.push_back("the start of board " + serial + " is refused");
            continue;
        }
        const std::optional<sim::ScenarioLine> module = ScenarioLineOf("module", 3, serial);
        const FamilyCalls* calls = module ? CallsOfModel(module->args[2]) : nullptr;
        if (calls == nullptr) {
            done.push_back("refused start: " + serial + " is neither a board nor a crate module that records");
            continue;
        }
        kmxsim::FailCall(serial, std::string(calls->start), KMX_ERR_COMMAND);
        done.push_back(std::string(calls->start) + " of " + serial + " is refused (" + std::to_string(KMX_ERR_COMMAND) + ")");
    }
    return done;
}

// The crate module's or high-speed device's stop is refused from now on:
// set just before the end, a line each.
std::vector<std::string> RefuseStops(RunState& run)
{
    std::vector<std::string> done;
    for (const std::string& serial : run.refused_stops) {
        const std::optional<sim::ScenarioLine> module = ScenarioLineOf("module", 3, serial);
        if (const FamilyCalls* calls = module ? CallsOfModel(module->args[2]) : nullptr) {
            kmxsim::FailCall(serial, std::string(calls->stop), KMX_ERR_COMMAND);
            done.push_back(std::string(calls->stop) + " of " + serial + " is refused (" + std::to_string(KMX_ERR_COMMAND) +
                           ") from now on");
            continue;
        }
        const int row = RowOfSerial(serial);
        if (row < 0 || !IsHighSpeedCode(CatalogueOf(DevicesTree[row]).type_code)) {
            done.push_back("refused stop: " + serial + " is neither a crate module that records nor a high-speed device");
            continue;
        }
        sim::rx::SetFault(serial, sim::rx::Fault::Stop, true);
        run.stop_refused_rx.push_back(serial);
        done.push_back("the stop of high-speed device " + serial + " is refused from now on");
    }
    return done;
}

int StopButton() { return Language == 1 ? MAINPANEL_STOP_EN : MAINPANEL_STOP_RU; }

std::string EndTheRun(RunState& run)
{
    if (run.length_s > 0) return "the run is left to end at its set length";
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
    case StepKind::Overflow: return ForceOverflowOf(run, step.serial);
    case StepKind::FailReceives: return FailReceivesOf(step.serial);
    case StepKind::FailPosition: return FailPositionOf(run, step.serial);
    case StepKind::HoldReceive:
    case StepKind::HoldPosition: return HoldReadsOf(run, step);
    case StepKind::End:
        for (const std::string& line : SetSlowPositions(run)) Note(run, line);
        for (const std::string& line : SetSlowReceives(run)) Note(run, line);
        for (const std::string& line : RefuseStops(run)) Note(run, line);
        return EndTheRun(run);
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
void (*g_program_create_graphs)(int keep_plugin_view) = nullptr;
int (*g_program_show_at_write)() = nullptr;
// Whether the acquisition thread of the current run has read a block.
std::atomic<bool> g_input_seen{false};
std::atomic<int> g_stall_ms{0};
std::thread::id g_window_thread;
// The acquisition thread alone reads and writes it (a run has one).
std::atomic<Clock::rep> g_last_stall{0};

// The crates that make a common start set to start their modules together,
// as a user sets a hub's start mode to "Internal"; a line each.
std::vector<std::string> StartHubModulesTogether()
{
    std::vector<std::string> done;
    for (int r = 0; r < DevicesN; ++r) {
        DeviceTreeStr& d = DevicesTree[r];
        if (CatalogueOf(d).kind != KindCrate || !IsCrateStartCode(CatalogueOf(d).type_code)) continue;
        d.sync_mode = 1;
        done.push_back("crate " + RowText(d.serial) + " starts its modules together");
    }
    if (done.empty()) done.push_back("common start: no crate of the scenario makes one");
    CheckDeviceTreeVars(); // the modules' synchronised flags follow their crate's mode
    return done;
}

// The devices as the first start opens them, recording into the run's
// directory for longer than the driver lets the run go on.
void OpenDevicesForTheRun(int first_start)
{
    OpenDevicesAtStartUp(first_start);
    if (g_run->common_start)
        for (const std::string& line : StartHubModulesTogether()) Note(*g_run, line);
    for (const std::string& line : SetSlowCalls(g_run->slow_calls, true)) Note(*g_run, line);
    g_run->slow_calls_set = true;
    for (const std::string& line : RefuseStarts(*g_run)) Note(*g_run, line);
    AdcSetting.input_time_ms = g_run->length_s > 0 ? g_run->length_s * 1000.0 : kRecordMs;
    std::snprintf(AdcSetting.data_dir, sizeof AdcSetting.data_dir, "%s", g_run->record_dir.c_str());
    g_run->popups_before_run = uitest::Popups().size();
    g_input_seen = false;
    if (OpenedDevices == 0) {
        Note(*g_run, "no device opened: no run starts, the window is closed");
        PostDeferredCall(CloseMainWindow, Token(g_run->number));
    }
}

// Why the record of the row's device cannot be set beside the run's length,
// empty when it can: its device does not begin to convert when the program
// starts it (an outside edge or clock starts it, it takes frames with gaps
// between them, or it converts at a hardware series' pulses), or it is a
// plug-in device, whose record follows its plug-in.
std::string NotCompared(int row)
{
    const DeviceTreeStr& d = DevicesTree[row];
    if (d.is_plugin) return "a plug-in device";
    if (RecordsInFramesWithGaps(d)) return "takes frames with gaps";
    if (FamilyStartsWhenStarted(row)) return {};
    if (d.crate_synchronised && IsCrateModuleCode(CatalogueOf(d).type_code)) return {};
    if (d.synchronised) return "started by an outside edge or clock";
    return "does not convert from its start";
}

std::uint64_t OverflowsOf(const DeviceTreeStr& d)
{
    const HardwareStr& catalogue = CatalogueOf(d);
    if (catalogue.kind == KindCrateModule) return kmxsim::FramesLost(RowText(d.serial));
    return IsBoardFamilyCode(catalogue.type_code) ? sim::vorax::Overruns(d.slot) : 0;
}

std::vector<DeviceInRun> DevicesThatRecord()
{
    std::vector<DeviceInRun> devices;
    for (int r = 0; r < DevicesN; ++r) {
        const DeviceTreeStr& d = DevicesTree[r];
        const HardwareStr& catalogue = CatalogueOf(d);
        if (!d.in_run || d.no_disk || d.nch <= 0 || catalogue.kind == KindCrate) continue;
        DeviceInRun device{catalogue.full_name, RowText(d.serial), DeviceStartMoments(r), DeviceEndMoments(r),
                           d.kadrs_inputed, d.kadr_period / 1e6, NotCompared(r)};
        device.crate_module = catalogue.kind == KindCrateModule;
        device.crate_synchronised = device.crate_module && d.crate_synchronised;
        device.overflows = OverflowsOf(d);
        if (IsBoardFamilyCode(catalogue.type_code)) {
            const auto [ring, rate] = RingOf(r);
            device.ring_s = ring > 0.0 && rate > 0.0 ? ring / rate : 0.0;
        }
        devices.push_back(std::move(device));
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

void JudgeThenStartAgain(void* token);

// The moment the run procedure has told the run's outcome: before it draws
// the record, or, when it draws none, as it ends.
void NoteTheRunTold()
{
    if (g_run->told_ns != 0) return;
    g_run->told_s = RunClockS(*g_run);
    g_run->told_ns = util::MonotonicNs();
    if (g_run->end_s < 0) {
        g_run->end_s = g_run->told_s;
        g_run->over_before_end = true;
    }
}

// The record is drawn once the run has been told.
void DrawAfterRun(int keep_plugin_view)
{
    if (g_run != nullptr && !g_run->run_over && run_mode.load() == 0 && g_input_seen.load()) NoteTheRunTold();
    if (g_program_create_graphs) g_program_create_graphs(keep_plugin_view);
}

// The run procedure has put the window back and told its outcome: what the
// status line, the lamp and the windows beside it say is taken, and the
// user closes the window.
void AfterRun()
{
    if (g_program_update_chanel_menu) g_program_update_chanel_menu();
    if (g_run == nullptr || run_mode.load() != 0 || g_run->run_over) return;
    NoteTheRunTold();
    g_run->run_over = true;
    g_run->watch.request_stop();
    LiftRunFaults(*g_run);
    GetCtrlVal(panelHandle, MAINPANEL_STATUSLINE, &g_run->status);
    GetCtrlAttribute(panelHandle, MAINPANEL_STATUSLAMP, ATTR_ON_COLOR, &g_run->lamp);
    g_run->devices = DevicesThatRecord();
    g_run->input_ended_ns = InputEndedAtNs();
    // Whether the board's driver did write over samples nobody read.
    for (const int slot : g_run->held_beyond_ring)
        Note(*g_run, "the board in slot " + std::to_string(slot) + " overwrote unread samples " +
                         std::to_string(sim::vorax::Overruns(slot)) + " times");
    g_run->windows = WindowsBesideTheRun();
    Note(*g_run, "the run procedure is over");
    PostDeferredCall(g_run->again != nullptr ? JudgeThenStartAgain : CloseMainWindow, Token(g_run->number));
}

// Between two of its blocks the acquisition thread asks whether to draw:
// there the reader falls behind, as on a machine that does not run it: once
// for a board's overflow, and once a second for a slow reader.
int StallTheReader()
{
    if (std::this_thread::get_id() != g_window_thread) {
        g_input_seen = true;
        if (const int hold_ms = g_hold_once_ms.exchange(0); hold_ms > 0) {
            g_hold_began = Clock::now().time_since_epoch().count();
            std::this_thread::sleep_for(std::chrono::milliseconds(hold_ms));
            g_hold_ended = Clock::now().time_since_epoch().count();
        }
        const Clock::rep now = Clock::now().time_since_epoch().count();
        const Clock::rep every = std::chrono::duration_cast<Clock::duration>(kStallEvery).count();
        if (g_stall_ms > 0 && now - g_last_stall.load() >= every) {
            g_last_stall = now;
            std::this_thread::sleep_for(std::chrono::milliseconds(g_stall_ms.load()));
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
    g_program_create_graphs = RunCalls.create_graphs;
    RunCalls.create_graphs = DrawAfterRun;
    g_stall_ms = options.slow_reader_ms;
    g_hold_once_ms = 0;
    g_hold_began = 0;
    g_hold_ended = 0;
    g_program_show_at_write = AdcCalls.show_at_write;
    AdcCalls.show_at_write = StallTheReader;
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

// The run's own length by the program's clock: from the earliest start of a
// device whose record is set beside it (the moment just after its start
// call) to the moment the input ended, where every record ends.
struct RunLength {
    std::uint64_t first_ns = 0;          // the run's first moment: the earliest just before a start call
    // The input began: the earliest just before the start call of a device
    // that converts from its own start and took frames enough for a record.
    std::uint64_t began_ns = 0;
    std::uint64_t earliest_start_ns = 0; // the earliest just after a start call
    std::uint64_t input_ended_ns = 0;
    bool Known() const { return earliest_start_ns != 0 && input_ended_ns > earliest_start_ns; }
    double Seconds() const { return Known() ? static_cast<double>(input_ended_ns - earliest_start_ns) / 1e9 : 0.0; }
};

// The earliest non-zero moment `of` gives the devices `among` admits; 0
// when none.
template <class Of, class Among>
std::uint64_t Earliest(const std::vector<DeviceInRun>& devices, Of of, Among among)
{
    std::uint64_t earliest = 0;
    for (const DeviceInRun& d : devices) {
        const std::uint64_t at = of(d);
        if (at != 0 && among(d) && (earliest == 0 || at < earliest)) earliest = at;
    }
    return earliest;
}

// `by_common_start`: the synchronised modules are set beside their crates'
// common start instead, and do not place the run's beginning.
RunLength LengthOfRun(const RunState& run, bool by_common_start)
{
    const auto started = [](const DeviceInRun& d) { return d.start.after_ns; };
    const auto compared = [by_common_start](const DeviceInRun& d) {
        return d.not_compared.empty() && !(by_common_start && d.crate_synchronised);
    };
    const auto any = [](const DeviceInRun&) { return true; };
    // A synchronised module begins at its crates' common start, and one
    // that took too few frames leaves no record: neither places the input's
    // beginning.
    const auto starts_the_input = [](const DeviceInRun& d) {
        return d.not_compared.empty() && !d.crate_synchronised && d.frames > MinRecordedFrames;
    };
    RunLength length;
    const auto asked = [](const DeviceInRun& d) { return d.start.before_ns; };
    length.first_ns = Earliest(run.devices, asked, any);
    length.began_ns = Earliest(run.devices, asked, starts_the_input);
    if (length.began_ns == 0) length.began_ns = length.first_ns;
    length.earliest_start_ns = Earliest(run.devices, started, compared);
    if (length.earliest_start_ns == 0) length.earliest_start_ns = Earliest(run.devices, started, any);
    length.input_ended_ns = run.input_ended_ns;
    return length;
}

// A run of a set length whose input ran it (by its earliest start's answer
// and the moment the input ended, within this much) was cut at it.
constexpr double kSetLengthReachedS = 0.5;

// Whether the run ended at its set length, which cut every record at it. A
// run of a set length that ended before it (a read held past the limit, a
// buffer overflowed) is judged as one the driver ended, from its own
// moments.
bool CutAtSetLength(const RunState& run)
{
    if (run.length_s <= 0) return false;
    if (run.input_ended_ns == 0) return true;
    const auto started = [](const DeviceInRun& d) { return d.start.after_ns; };
    const std::uint64_t earliest = Earliest(run.devices, started, [](const DeviceInRun&) { return true; });
    if (earliest == 0 || run.input_ended_ns <= earliest) return true;
    return static_cast<double>(run.input_ended_ns - earliest) / 1e9 >= run.length_s - kSetLengthReachedS;
}

// ---- The modules of synchronised crates ------------------------------------

// They begin at their crates' common start, which no call's moments show.
// Each one's record, counted back from the moments its end call was made
// and answered (a module's stop acts within the call), places it within a
// span, widened by half the module's allowance so that the spans of two
// records agreeing within it meet; seconds from the moment the input ended.
struct StartSpan {
    double from_s = 0.0;
    double to_s = 0.0;
};

// Whether samples of the device were lost, by a fault the driver made or
// by its own driver: its record then places no common start.
bool LostSamples(const RunState& run, const DeviceInRun& d)
{
    const auto lost_by = [&d](const Step& step) {
        if (step.kind == StepKind::End) return false;
        if (IsHold(step.kind) && step.ms < DeviceCallLimitMs) return false;
        return step.kind == StepKind::LoseServer ? d.crate_module : step.serial == d.serial;
    };
    return d.overflows > 0 || std::any_of(run.steps.begin(), run.steps.end(), lost_by);
}

std::vector<StartSpan> CommonStartSpans(const RunState& run, const std::vector<DeviceRecord>& records)
{
    const auto after_input_end_s = [&run](std::uint64_t at_ns) {
        return (static_cast<double>(at_ns) - static_cast<double>(run.input_ended_ns)) / 1e9;
    };
    std::vector<StartSpan> spans;
    for (const DeviceInRun& d : run.devices) {
        const auto record =
            std::find_if(records.begin(), records.end(), [&d](const DeviceRecord& r) { return r.serial == d.serial; });
        if (!d.crate_synchronised || record == records.end() || record->frames <= MinRecordedFrames ||
            d.end.before_ns == 0 || d.end.after_ns == 0 || LostSamples(run, d))
            continue;
        const double widened_s = (d.frame_s + kToleranceS) / 2.0;
        spans.push_back({after_input_end_s(d.end.before_ns) - record->Seconds() - widened_s,
                         after_input_end_s(d.end.after_ns) - record->Seconds() + widened_s});
    }
    return spans;
}

// The common start, seconds from the input's end: the middle of what the
// most spans share. A late stop's wide span still holds it, so the modules
// in time place it however many end late. None in a run cut at its set
// length, or when fewer than two spans meet or two groups of as many place
// it apart: the program then sets the modules' records against one another.
std::optional<double> CommonStartS(const RunState& run, const std::vector<DeviceRecord>& records)
{
    if (CutAtSetLength(run) || run.input_ended_ns == 0) return std::nullopt;
    const std::vector<StartSpan> spans = CommonStartSpans(run, records);
    std::size_t most = 0;
    StartSpan shared_by_most;
    bool placed_apart = false;
    for (const StartSpan& candidate : spans) {
        // The spans that hold its beginning share from there to the
        // earliest of their ends.
        StartSpan shared = candidate;
        std::size_t holding = 0;
        for (const StartSpan& span : spans) {
            if (span.from_s > candidate.from_s || span.to_s < candidate.from_s) continue;
            ++holding;
            shared.to_s = std::min(shared.to_s, span.to_s);
        }
        const bool apart = shared.to_s < shared_by_most.from_s || shared.from_s > shared_by_most.to_s;
        if (holding == most) placed_apart = placed_apart || apart;
        if (holding <= most) continue;
        most = holding;
        shared_by_most = shared;
        placed_apart = false;
    }
    if (most < 2 || placed_apart) return std::nullopt;
    return (shared_by_most.from_s + shared_by_most.to_s) / 2.0;
}

// What a record's length is set against at its edges, in seconds, as the
// program sets it: its samples began between the moments its start call
// was made and answered (a synchronised module's at the crates' common
// start) and end between its end call's. The least and the most those
// allow, the span from the moment its start call was made to the input's
// end, and how long after the input's end its end call answered.
struct OwnSpans {
    double least_s = 0.0;
    double most_s = 0.0;
    double to_input_end_s = 0.0;
    double end_answered_after_s = 0.0;
};

// A device of the run set beside the run's length.
struct Judged {
    DeviceInRun device;
    std::optional<DeviceRecord> record;
    // It took too few frames for a record and left none (the run must name
    // it), or took enough and left none.
    bool left_out = false;
    bool record_missing = false;
    double seconds = 0.0;     // its record's length, or what it took when it left none
    double deviation_s = 0.0; // that less the run's length
    // How long after the input began (the first start call made, as the
    // program counts it) its record begins at the latest the program can
    // know: its start call's answer, or, where `own` is known, its samples
    // counted back from the moment its end call was made when that is
    // earlier; none for a synchronised module.
    std::optional<double> late_s;
    // Where its record's length follows the program's clock and its calls'
    // moments are known, each edge is judged apart (a late start, then a
    // record shorter than the least, running on past the input's end with
    // its end answered late, or longer than the most); else its length
    // against the run's.
    std::optional<OwnSpans> own;
    bool beyond = false;
    // A synchronised module set beside its crates' common start: its record
    // spans from there to the input's end.
    bool by_common_start = false;

    double Allowance() const { return device.frame_s + kToleranceS; }
    std::string Name() const { return device.name + " " + device.serial; }
    bool StartedLate() const { return late_s.value_or(0.0) > Allowance(); }
    // How far its end lies past the input's end, counted from the moment its
    // start call was made: at least that far, wherever it began.
    double PastEndS() const { return own ? seconds - own->to_input_end_s : 0.0; }
    bool EndAnsweredLate() const { return own && own->end_answered_after_s > Allowance(); }
    // Its end edge beyond the allowance, one cause at most, as the program
    // tells it: shorter than the least its calls allow; else running on
    // past the input's end, its end having answered late; else longer than
    // the most its calls allow.
    bool Short() const { return own && own->least_s - seconds > Allowance(); }
    bool RanOn() const { return !Short() && EndAnsweredLate() && PastEndS() > Allowance(); }
    bool Long() const { return !Short() && !RanOn() && own && seconds - own->most_s > Allowance(); }
    // The largest figure its end edge is held to against the allowance.
    double EndEdgeS() const
    {
        if (!own) return std::abs(deviation_s);
        const double end_s = EndAnsweredLate() ? PastEndS() : seconds - own->most_s;
        return std::max(own->least_s - seconds, end_s);
    }
    bool Beyond() const
    {
        return StartedLate() || (own ? Short() || RanOn() || Long() : std::abs(deviation_s) > Allowance());
    }
};

struct Judgement {
    RunLength length;
    std::optional<double> common_start_s; // CommonStartS
    std::vector<Judged> devices;
    std::vector<DeviceRecord> strays; // records of no device of the run
};

// Seconds from `from_ns` to `at_ns`; negative when `at_ns` is the earlier.
double SecondsBetween(std::uint64_t from_ns, std::uint64_t at_ns)
{
    return static_cast<double>(static_cast<std::int64_t>(at_ns - from_ns)) / 1e9;
}

// The spans a record is judged against at its edges: where the run was not
// cut at a set length, its input's end and its end call's moments are
// known, and it begins at its own start (its start call's moments) or at
// the crates' common start; none elsewhere, or for a module measured
// against the others.
std::optional<OwnSpans> OwnSpansOf(const RunState& run, const Judgement& j, const DeviceInRun& d, bool recorded)
{
    const std::uint64_t ended_ns = run.input_ended_ns;
    if (!recorded || !d.not_compared.empty() || CutAtSetLength(run) || ended_ns == 0 || d.end.before_ns == 0 ||
        d.end.after_ns == 0)
        return std::nullopt;
    const double end_answered_after_s = SecondsBetween(ended_ns, d.end.after_ns);
    if (d.crate_synchronised) {
        if (!j.common_start_s) return std::nullopt;
        const double start_s = *j.common_start_s;
        return OwnSpans{SecondsBetween(ended_ns, d.end.before_ns) - start_s, end_answered_after_s - start_s, -start_s,
                        end_answered_after_s};
    }
    if (d.start.before_ns == 0 || d.start.after_ns == 0) return std::nullopt;
    return OwnSpans{SecondsBetween(d.start.after_ns, d.end.before_ns), SecondsBetween(d.start.before_ns, d.end.after_ns),
                    SecondsBetween(d.start.before_ns, ended_ns), end_answered_after_s};
}

Judgement JudgeRecords(const RunState& run, const std::vector<DeviceRecord>& records)
{
    Judgement j;
    j.common_start_s = CommonStartS(run, records);
    j.length = LengthOfRun(run, j.common_start_s.has_value());
    for (const DeviceInRun& d : run.devices) {
        Judged x;
        x.device = d;
        x.by_common_start = j.common_start_s && d.crate_synchronised && d.not_compared.empty();
        const auto it = std::find_if(records.begin(), records.end(), [&d](const DeviceRecord& r) { return r.serial == d.serial; });
        if (it != records.end()) x.record = *it;
        else if (d.frames > MinRecordedFrames) x.record_missing = true;
        else x.left_out = true;
        x.seconds = x.record ? x.record->Seconds() : static_cast<double>(d.frames) * d.frame_s;
        x.own = OwnSpansOf(run, j, d, x.record.has_value());
        // A synchronised module's record begins at the common start, which
        // waits for every module's start: its start is never late.
        if (d.start.after_ns != 0 && j.length.began_ns != 0 && !d.crate_synchronised) {
            x.late_s = SecondsBetween(j.length.began_ns, d.start.after_ns);
            if (x.own) x.late_s = std::min(*x.late_s, SecondsBetween(j.length.began_ns, d.end.before_ns) - x.seconds);
        }
        // A run that ended at its set length cut every record at it.
        std::optional<double> span_s;
        if (CutAtSetLength(run)) span_s = run.length_s;
        else if (x.by_common_start) span_s = -*j.common_start_s;
        else if (j.length.Known()) span_s = j.length.Seconds();
        if (span_s) {
            x.deviation_s = x.seconds - *span_s;
            x.beyond = d.not_compared.empty() && x.Beyond();
        }
        j.devices.push_back(std::move(x));
    }
    for (const DeviceRecord& r : records)
        if (std::none_of(run.devices.begin(), run.devices.end(), [&r](const DeviceInRun& d) { return d.serial == r.serial; }))
            j.strays.push_back(r);
    return j;
}

struct Told {
    bool success = false;
    std::vector<std::string> named; // devices of the run its report names
    std::vector<uitest::PopupSeen> popups;
    std::vector<std::string> lines; // of the status line and the popups
};

// The run's report: its status line, its lamp and its popups. A device is
// named when its serial stands in brackets in the status line or a popup.
Told WhatTheRunTold(const RunState& run, const std::vector<DeviceRecord>& records)
{
    Told told;
    const std::vector<uitest::PopupSeen> all = uitest::Popups();
    if (run.popups_before_run < all.size())
        told.popups.assign(all.begin() + static_cast<std::ptrdiff_t>(run.popups_before_run), all.end());
    told.success = run.run_over && run.lamp == RunLampOk && run.status.rfind(PatternHead(Msg(Run3String)), 0) == 0;
    std::string texts = run.status;
    for (const uitest::PopupSeen& p : told.popups) texts += "\n" + p.title + "\n" + p.text;
    for (std::size_t from = 0; from <= texts.size();) {
        const std::size_t end = std::min(texts.find('\n', from), texts.size());
        told.lines.push_back(texts.substr(from, end - from));
        from = end + 1;
    }
    const auto look_for = [&](const std::string& name, const std::string& serial) {
        const std::string full = name + " " + serial;
        if (texts.find("(" + serial + ")") != std::string::npos &&
            std::find(told.named.begin(), told.named.end(), full) == told.named.end())
            told.named.push_back(full);
    };
    for (const DeviceInRun& d : run.devices) look_for(d.name, d.serial);
    for (const DeviceRecord& r : records) look_for(r.name, r.serial);
    return told;
}


// ---- Causes ----------------------------------------------------------------------

using Table = const char* const (*)[2];

// The index just past a figure as the program prints one (a sign, digits,
// a fraction) that begins at `at`; npos when none begins there.
std::size_t PastFigure(std::string_view text, std::size_t at)
{
    std::size_t i = at;
    if (i < text.size() && (text[i] == '-' || text[i] == '+')) ++i;
    const auto digits = [&] {
        const std::size_t from = i;
        while (i < text.size() && text[i] >= '0' && text[i] <= '9') ++i;
        return i > from;
    };
    if (!digits()) return std::string_view::npos;
    if (i + 1 < text.size() && (text[i] == '.' || text[i] == ',') && text[i + 1] >= '0' && text[i + 1] <= '9') {
        ++i;
        digits();
    }
    return i;
}

// The sentence of a device's message: its pattern with the device's name
// and serial put in for its first two texts, and each figure left to
// match any number. Every message of a device starts with them.
struct DeviceSentence {
    std::vector<std::string> words; // the fixed text between two figures
};

std::optional<DeviceSentence> SentenceOf(std::string_view pattern, const std::string& name, const std::string& serial)
{
    DeviceSentence s{{std::string()}};
    int texts = 0;
    for (std::size_t i = 0; i < pattern.size(); ++i) {
        if (pattern[i] != '%') {
            s.words.back() += pattern[i];
            continue;
        }
        std::size_t k = i + 1; // past the conversion: flags, width, precision, length, its letter
        while (k < pattern.size() && std::string_view("-+ #0123456789.hlz").find(pattern[k]) != std::string_view::npos) ++k;
        if (k >= pattern.size()) return std::nullopt;
        if (pattern[k] == '%') s.words.back() += '%';
        else if (pattern[k] == 's' && texts < 2) s.words.back() += texts++ == 0 ? name : serial;
        else if (pattern[k] == 's') return std::nullopt; // no message the driver looks for has a third text
        else s.words.emplace_back();
        i = k;
    }
    return s;
}

// Whether the sentence stands in `line` from `at`: its fixed words in
// their places and a figure between each two.
bool SentenceAt(std::string_view line, std::size_t at, const DeviceSentence& s)
{
    for (std::size_t w = 0; w < s.words.size(); ++w) {
        if (w > 0 && (at = PastFigure(line, at)) == std::string_view::npos) return false;
        if (line.compare(at, s.words[w].size(), s.words[w]) != 0) return false;
        at += s.words[w].size();
    }
    return true;
}

// Whether `line` says the message `pattern` of this device: the whole
// sentence, word for word, with numbers where its figures are. So "shorter"
// is never taken for "longer", nor a loss for an overflow, in either
// language.
bool Says(const std::string& line, const char* pattern, const std::string& name, const std::string& serial)
{
    const std::optional<DeviceSentence> sentence = SentenceOf(pattern, name, serial);
    if (!sentence) return false;
    for (std::size_t at = line.find(sentence->words.front()); at != std::string::npos;
         at = line.find(sentence->words.front(), at + 1))
        if (SentenceAt(line, at, *sentence)) return true;
    return false;
}

// Whether a line of the report names the device with one of `causes`.
bool NamedWith(const Told& told, const DeviceInRun& d, const std::vector<Table>& causes)
{
    for (const std::string& line : told.lines)
        for (const Table cause : causes)
            if (Says(line, Msg(*cause), d.name, d.serial)) return true;
    return false;
}

// Whether the run ended by the main window's close box: the program then
// judges none of the records' lengths, and tells only what befell a device
// (a lost link, an overflow, a refused or unanswered call) and the devices
// left out.
bool EndedByClose(const RunState& run)
{
    return run.end == EndBy::Close && run.length_s <= 0 && !run.over_before_end;
}

// A read the driver made answer late from the end on for the program's call
// limit or longer. A board's end is its position call, which the program
// waits for as long as any end call; a read it leaves to the thread that
// made it once it is held, and tells past the limit.
bool ReadPastTheLimit(const RunState& run, const DeviceInRun& d)
{
    const auto of = [&d](const SlowCallPlan& plan) { return plan.who == d.serial && plan.ms >= DeviceCallLimitMs; };
    return std::any_of(run.slow_positions.begin(), run.slow_positions.end(), of) ||
           std::any_of(run.slow_receives.begin(), run.slow_receives.end(), of);
}

// What the driver made befall the device, told as the program tells it:
// any one of the texts tells it; empty when nothing must be told. A late
// call within the device's allowance need not be told.
std::vector<Table> FaultCauses(const RunState& run, const Judged& x)
{
    const DeviceInRun& d = x.device;
    const double allowance_s = x.Allowance();
    std::vector<Table> causes;
    const bool judged = !EndedByClose(run);
    for (const Step& step : run.steps) {
        if (step.kind == StepKind::End || IsHold(step.kind)) continue;
        if (step.kind == StepKind::LoseServer ? !d.crate_module : step.serial != d.serial) continue;
        causes.push_back(step.kind == StepKind::Overflow ? &Adc32String : &Adc25String);
    }
    // A read held past the limit in the middle of the run is a read that did
    // not answer, a board's position call as much as a module's receive: its
    // end was not yet asked. One within the limit need not be told; a buffer
    // it overflows is told as the device's own loss.
    for (const HoldMade& hold : run.holds_made)
        if (hold.serial == d.serial && hold.PastTheLimit()) causes.push_back(&Adc39String);
    for (const SlowCallPlan& plan : run.slow_calls) {
        if (plan.who != d.serial && plan.who != d.name) continue;
        if (plan.which == SlowWhich::Start) {
            // A start past the limit is the device's own "did not answer its
            // start"; once it has answered before the input's end, its
            // record's late beginning tells it as truly; but a synchronised
            // module's common start waits for every module's start, so none
            // of their records begins late.
            if (plan.ms >= DeviceCallLimitMs) causes.push_back(&Adc36String);
            const bool answered = d.start.after_ns != 0 && d.start.after_ns < run.input_ended_ns;
            if (judged && plan.ms / 1e3 > allowance_s && (plan.ms < DeviceCallLimitMs || answered) &&
                !d.crate_synchronised)
                causes.push_back(&Run28String);
        } else if (plan.ms >= DeviceCallLimitMs) {
            // A refused start fails the run, and the devices started beside
            // it are stopped again, with a sentence of its own.
            causes.push_back(run.refused_starts.empty() ? &Adc37String : &U7020String);
        } else if (judged && !CutAtSetLength(run) && plan.ms / 1e3 > allowance_s) {
            // A run that ended at its set length cut the record at it: a
            // late stop adds nothing to it. Synchronised modules without a
            // common start are set against one another.
            causes.push_back(d.crate_synchronised && !x.by_common_start ? &Run27String : &Run29String);
        }
    }
    // A read held past the limit is told as such; a board's position call
    // held at its end is its end call, told as the end of its input that did
    // not answer.
    if (ReadPastTheLimit(run, d)) {
        causes.push_back(&Adc39String);
        if (!d.crate_module) causes.push_back(&Adc38String);
    }
    // A board's position call at the end tells where its record ends: a
    // late one makes it run on. A late receive only brings the same
    // samples later.
    for (const SlowCallPlan& plan : run.slow_positions)
        if (plan.who == d.serial && plan.ms < DeviceCallLimitMs && judged && plan.ms / 1e3 > allowance_s)
            causes.push_back(&Run29String);
    const auto listed = [&d](const std::vector<std::string>& serials) {
        return std::find(serials.begin(), serials.end(), d.serial) != serials.end();
    };
    if (listed(run.refused_starts)) causes.push_back(&U7015String);
    if (listed(run.refused_stops)) causes.push_back(&Adc35String);
    return causes;
}

// The causes a record beyond its allowance shows, edge by edge where its
// own moments are known: a late start; a record shorter than the least its
// calls allow (samples lost), running on past the input's end (its end
// answered late), or longer than the most. Elsewhere its length against
// the run's: longer or shorter; for a module of a synchronised crate
// without a common start, measured against the others, only shorter or
// longer than theirs, the same way round as its record. An overflow when
// the device's own driver lost what nobody read (the program tells such a
// device with its loss and judges its record no further); a lost link only
// as a fault the driver made (FaultCauses).
std::vector<Table> MomentCauses(const Judged& x)
{
    const bool against_the_others = x.device.crate_synchronised && !x.by_common_start;
    std::vector<Table> causes;
    if (x.StartedLate()) causes.push_back(&Run28String);
    if (x.own) {
        if (x.Short()) causes.push_back(&Run30String);
        if (x.RanOn()) causes.push_back(&Run29String);
        if (x.Long()) causes.push_back(&Run31String);
    } else if (x.deviation_s > x.Allowance()) {
        if (against_the_others) {
            causes.push_back(&Run27String);
        } else {
            causes.push_back(&Run29String);
            causes.push_back(&Run31String);
        }
    } else if (x.deviation_s < -x.Allowance()) {
        causes.push_back(against_the_others ? &Run26String : &Run30String);
    }
    if (x.device.overflows > 0) {
        causes.push_back(&Adc32String);
        causes.push_back(&Run22String);
    }
    return causes;
}

// The moment a refused start answered, on the program's clock (0: none):
// the program then stops again the devices it started.
std::uint64_t StartRefusedNs(const RunState& run)
{
    std::uint64_t at = 0;
    for (const DeviceInRun& d : run.devices)
        if (std::find(run.refused_starts.begin(), run.refused_starts.end(), d.serial) != run.refused_starts.end())
            at = std::max(at, d.start.after_ns);
    return at;
}

// How long after the run's end the run procedure reported: after the
// driver's end, after the input's end in a run that ended by itself, or,
// in a run that never began, after its start was refused; nothing when
// none came.
std::optional<double> ReportAfterEndS(const RunState& run)
{
    if (run.told_s < 0) return std::nullopt;
    if (const std::uint64_t refused = StartRefusedNs(run); refused != 0 && run.over_before_end) {
        if (run.told_ns <= refused) return std::nullopt;
        return static_cast<double>(run.told_ns - refused) / 1e9;
    }
    // A run that ended by itself (its set length, a lost device) ended as
    // its input did.
    if (run.over_before_end)
        return run.input_ended_ns != 0 && run.told_ns > run.input_ended_ns
                   ? std::optional(static_cast<double>(run.told_ns - run.input_ended_ns) / 1e9)
                   : std::nullopt;
    return run.end_s < 0 ? std::nullopt : std::optional(run.told_s - run.end_s);
}

// The earliest hold past the limit the driver made in the middle of the
// run; null when none.
const HoldMade* FirstHoldPastTheLimit(const RunState& run)
{
    const HoldMade* first = nullptr;
    for (const HoldMade& hold : run.holds_made)
        if (hold.PastTheLimit() && (first == nullptr || hold.at_ns < first->at_ns)) first = &hold;
    return first;
}

// Seconds from `from_ns` to `to_ns` on the program's clock; nothing when
// either is missing or `to_ns` is not later.
std::optional<double> NsApartS(std::uint64_t from_ns, std::uint64_t to_ns)
{
    if (from_ns == 0 || to_ns <= from_ns) return std::nullopt;
    return static_cast<double>(to_ns - from_ns) / 1e9;
}

// Every action is over within the program's limit and a second: the
// report after a Stop (or after the input's end in a run that ended by
// itself, or after a refused start), the program's end after a close; a
// read held past the limit in the middle of the run ends the input within
// as long of the hold's start, and the report comes within a second more.
void TimeTheEnd(const RunState& run, const HoldMade* hold, Verdict& v)
{
    const double deadline_s = DeviceCallLimitMs / 1e3 + 1.0;
    v.report_after_end_s = ReportAfterEndS(run);
    v.end_held = v.report_after_end_s && *v.report_after_end_s > deadline_s;
    // A Stop the run procedure never answered.
    v.never_reported = run.end == EndBy::Stop && !run.run_over && run.end_s >= 0 && !run.over_before_end;
    if (EndedByClose(run) && run.end_s >= 0 && run.program_ended_s >= run.end_s) {
        v.program_end_after_close_s = run.program_ended_s - run.end_s;
        v.close_held = *v.program_end_after_close_s > deadline_s;
    }
    if (hold == nullptr) return;
    v.input_end_after_hold_s = NsApartS(hold->at_ns, run.input_ended_ns);
    v.report_after_hold_s = NsApartS(hold->at_ns, run.told_ns);
    v.hold_end_late = !v.input_end_after_hold_s || *v.input_end_after_hold_s > deadline_s ||
                      !v.report_after_hold_s || *v.report_after_hold_s > deadline_s + 1.0;
}

// A board's driver goes on writing its ring after the board's end was
// taken, until the program stops it after the run. An overrun counted in a
// run whose end went on past the board's longer than its ring lasts may lie
// past the board's record, which then lost nothing and need not be told;
// the count does not say when it came, so, unless the record is short of
// its end, either report is taken.
bool OverflowMayFollowItsEnd(const RunState& run, const Judged& x)
{
    const DeviceInRun& d = x.device;
    if (d.overflows == 0 || d.ring_s <= 0.0 || d.end.after_ns == 0 || run.told_ns <= d.end.after_ns) return false;
    if (x.own ? x.Short() : x.deviation_s < -x.Allowance()) return false;
    return static_cast<double>(run.told_ns - d.end.after_ns) / 1e9 > d.ring_s;
}

// TRUE when the run told what its records hold: a success only when every
// compared record is whole; every device beyond the criterion named with
// the cause its moments show, and every device left out named; no device
// within it named; every device that took frames enough for a record left
// one. A failure of whole records is true only when it names a device whose
// record is not compared (a KMX40's lost frames, say). A run whose input
// never ended by the program's clock has no length to judge by: true only
// when told as a failure. A device the driver made fail is named with what
// befell it (FaultCauses), whatever its record's length; so is one refused
// its start, and the run that never began then leaves no record. Every
// report comes within the program's limit and a second of its action
// (TimeTheEnd); a read held past the limit in the middle of the run names
// the held device alone and cuts no other record. On a close the program judges no record's
// length: only what befell the devices is told, and a success is true
// exactly when nothing befell one.
Verdict Judge(const Judgement& j, const Told& told, const RunState& run)
{
    Verdict v;
    v.measured = j.length.Known();
    v.success = told.success;
    v.closed = EndedByClose(run);
    const auto named = [&told](const std::string& name) {
        return std::find(told.named.begin(), told.named.end(), name) != told.named.end();
    };
    const bool start_refused = !run.refused_starts.empty();
    bool named_not_compared = false;
    bool named_faulted = false;
    bool any_beyond = false;
    bool any_fault = false;
    bool fault_unsure = false;
    const HoldMade* hold = FirstHoldPastTheLimit(run);
    for (const Judged& x : j.devices) {
        const std::string name = x.Name();
        const std::vector<Table> faults = FaultCauses(run, x);
        // A device whose own driver lost what nobody read is told with it,
        // as if the driver had made it fail.
        const bool unsure = OverflowMayFollowItsEnd(run, x);
        const bool befell = !faults.empty() || (x.device.overflows > 0 && !unsure);
        any_fault = any_fault || befell;
        fault_unsure = fault_unsure || unsure;
        if (unsure) v.overflow_unsure.push_back(name);
        // The input a read held past the limit ends must end every other
        // record at that moment, and the report name the held device alone.
        if (hold != nullptr && x.device.serial != hold->serial &&
            (x.beyond || (named(name) && !x.left_out)))
            v.hit_beside_hold.push_back(name);
        if (ReadPastTheLimit(run, x.device)) v.held_reads.push_back(name);
        if (x.record_missing && !start_refused) {
            v.complete = false;
            v.without_record.push_back(name);
        }
        if (!faults.empty() && !NamedWith(told, x.device, faults)) v.fault_untold.push_back(name);
        if (x.beyond && !v.closed) {
            any_beyond = true;
            std::vector<Table> causes = MomentCauses(x);
            causes.insert(causes.end(), faults.begin(), faults.end());
            if (!named(name)) v.unnamed_beyond.push_back(name);
            else if (!NamedWith(told, x.device, causes)) v.wrong_cause.push_back(name);
        } else if (x.left_out) {
            if (!named(name) && !start_refused) v.unnamed_left_out.push_back(name);
        } else if (!x.device.not_compared.empty()) {
            named_not_compared = named_not_compared || named(name);
        } else if (named(name) && (befell || unsure)) {
            named_faulted = true;
        } else if (named(name)) {
            v.named_within.push_back(name);
        }
        if (!v.measured || !x.device.not_compared.empty()) continue;
        if (std::abs(x.deviation_s) > std::abs(v.largest_deviation_s)) v.largest_deviation_s = x.deviation_s;
        v.latest_start_s = std::max(v.latest_start_s, x.late_s.value_or(0.0));
        const double excess = std::max(x.EndEdgeS(), x.late_s.value_or(0.0)) - x.Allowance();
        if (excess > v.worst_excess_s) {
            v.worst_excess_s = excess;
            v.worst = name;
        }
    }
    TimeTheEnd(run, hold, v);
    v.ended_early = !run.holds_made.empty() && hold == nullptr && run.length_s > 0 && !CutAtSetLength(run) &&
                    std::none_of(run.devices.begin(), run.devices.end(),
                                 [](const DeviceInRun& d) { return d.overflows > 0; });
    v.whole = v.measured && !any_beyond;
    const bool causes_told = v.fault_untold.empty() && v.wrong_cause.empty();
    const bool in_time = !v.end_held && !v.never_reported && !v.close_held && !v.hold_end_late;
    const bool hold_kept = v.hit_beside_hold.empty() && !v.ended_early;
    if (!v.measured) {
        v.truthful = v.complete && !v.success && causes_told && in_time && hold_kept;
        return v;
    }
    const bool told_rightly = v.closed    ? (v.success ? !any_fault : any_fault || fault_unsure)
                              : v.success ? v.whole
                                          : (!v.whole || named_not_compared || named_faulted);
    v.truthful = v.complete && told_rightly && causes_told && in_time && hold_kept && v.unnamed_beyond.empty() &&
                 v.named_within.empty() && v.unnamed_left_out.empty();
    return v;
}

// ---- Printing --------------------------------------------------------------------

// Milliseconds from the run's first moment, "-" for a moment not taken.
std::string MsAfter(std::uint64_t first_ns, std::uint64_t at_ns)
{
    if (at_ns == 0 || first_ns == 0) return "-";
    return Fixed((static_cast<double>(at_ns) - static_cast<double>(first_ns)) / 1e6, 1);
}

// The time from the device's start to its end by the program's clock, s;
// "-" without both.
std::string RanSeconds(const DeviceInRun& d)
{
    if (d.start.after_ns == 0 || d.end.after_ns <= d.start.after_ns) return "-";
    return Fixed(static_cast<double>(d.end.after_ns - d.start.after_ns) / 1e9, 4);
}

std::string JudgedNote(const Judged& x)
{
    if (x.record_missing) return "NO RECORD (took " + std::to_string(x.device.frames) + " frames)";
    std::string note = x.left_out ? "left out (took " + std::to_string(x.device.frames) + " frames)" : "";
    if (!x.device.not_compared.empty()) return note + (note.empty() ? "" : "; ") + "not compared: " + x.device.not_compared;
    if (x.beyond) note += (note.empty() ? "" : "; ") + std::string("BEYOND");
    // Its own driver lost what nobody read: the run must tell it.
    if (x.device.overflows > 0)
        note += (note.empty() ? "" : "; ") + std::string("overflowed (") + std::to_string(x.device.overflows) + ")";
    return note;
}

// Each device beside the run's length: its record (from its parameter
// file), how much longer (+) or shorter (-) than the run's length it is
// (a synchronised module's: than from the common start to the input's end),
// how late its record begins (late_s), how far its end lies past the
// input's end counted from its own start (past_end_s), and the moments
// just before and after its start and end calls, in ms after the run's
// first.
void PrintRecords(const Judgement& j, const Verdict& v)
{
    const std::uint64_t first = j.length.first_ns;
    std::printf("  %-6s %-14s %10s %12s %11s %10s %8s %10s %9s %9s %9s %9s %8s  %s\n", "device", "serial", "frames",
                "period_s", "recorded_s", "off_run_s", "late_s", "past_end_s", "start<ms", "start>ms", "end<ms", "end>ms",
                "ran_s", "allowance_s / note");
    for (const Judged& x : j.devices) {
        const DeviceInRun& d = x.device;
        const std::string late = x.late_s ? Fixed(*x.late_s, 4) : "-";
        const std::string off = j.length.Known() || x.by_common_start ? Fixed(x.deviation_s, 4) : "-";
        const std::string past_end = x.own ? Fixed(x.PastEndS(), 4) : "-";
        std::printf("  %-6s %-14s %10llu %12s %11s %10s %8s %10s %9s %9s %9s %9s %8s  %s %s\n", d.name.c_str(),
                    d.serial.c_str(), static_cast<unsigned long long>(x.record ? x.record->frames : d.frames),
                    Fixed(d.frame_s, 9).c_str(), x.record ? Fixed(x.seconds, 4).c_str() : "-", off.c_str(), late.c_str(),
                    past_end.c_str(), MsAfter(first, d.start.before_ns).c_str(), MsAfter(first, d.start.after_ns).c_str(),
                    MsAfter(first, d.end.before_ns).c_str(), MsAfter(first, d.end.after_ns).c_str(),
                    RanSeconds(d).c_str(), Fixed(x.Allowance(), 4).c_str(), JudgedNote(x).c_str());
    }
    for (const DeviceRecord& r : j.strays)
        std::printf("  record of a device not in the run: %s %s, %s s\n", r.name.c_str(), r.serial.c_str(),
                    Fixed(r.Seconds(), 4).c_str());
    if (j.common_start_s)
        std::printf("  the synchronised modules' common start, as their records and end calls place it: %s ms, %s s "
                    "before the input's end\n",
                    MsAfter(first, j.length.input_ended_ns + static_cast<std::int64_t>(*j.common_start_s * 1e9)).c_str(),
                    Fixed(-*j.common_start_s, 4).c_str());
    if (!j.length.Known()) {
        std::printf("  the run's length is not known: %s\n",
                    j.length.input_ended_ns == 0 ? "the input's end was never noted" : "no device's start was noted");
        return;
    }
    std::printf("  the run's length: %s s, from the earliest start (%s ms) to the input's end (%s ms); largest "
                "deviation %s s, latest start %s s\n",
                Fixed(j.length.Seconds(), 4).c_str(), MsAfter(first, j.length.earliest_start_ns).c_str(),
                MsAfter(first, j.length.input_ended_ns).c_str(), Fixed(v.largest_deviation_s, 4).c_str(),
                Fixed(v.latest_start_s, 4).c_str());
    if (!v.worst.empty())
        std::printf("  largest excess over the allowance (own frame period + %s s): %s s (%s)\n",
                    Fixed(kToleranceS, 2).c_str(), Fixed(v.worst_excess_s, 4).c_str(), v.worst.c_str());
}

// The run's length beside the driver's own time from the first data file
// to its end.
void PrintRunTime(const RunState& run, const Judgement& j)
{
    if (run.first_data_ns.load() < 0 || run.end_s < 0 || !j.length.Known()) return;
    std::printf("  the end came %s s after the first data file (by the driver's clock)\n", Fixed(run.end_s, 3).c_str());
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

void PrintTold(const RunState& run, const Told& told, const Verdict& v)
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
    if (!v.unnamed_beyond.empty()) std::printf("  beyond the criterion and not named: %s\n", Listed(v.unnamed_beyond).c_str());
    if (!v.named_within.empty()) std::printf("  within the criterion and named: %s\n", Listed(v.named_within).c_str());
    if (!v.unnamed_left_out.empty()) std::printf("  left out and not named: %s\n", Listed(v.unnamed_left_out).c_str());
    if (!v.without_record.empty()) std::printf("  took frames and left no record: %s\n", Listed(v.without_record).c_str());
    if (!v.fault_untold.empty()) std::printf("  made to fail and not named with it: %s\n", Listed(v.fault_untold).c_str());
    if (!v.wrong_cause.empty()) std::printf("  beyond and named with another cause: %s\n", Listed(v.wrong_cause).c_str());
    const std::string deadline = Fixed(DeviceCallLimitMs / 1e3 + 1.0, 2);
    if (v.report_after_end_s)
        std::printf("  the run reported %s s after %s (deadline %s s)%s\n", Fixed(*v.report_after_end_s, 2).c_str(),
                    StartRefusedNs(run) != 0 && run.over_before_end ? "its start was refused"
                    : run.over_before_end                           ? "its input ended"
                                                                    : "the driver ended it",
                    deadline.c_str(), v.end_held ? ": LATE, past the program's limit and a second" : "");
    if (v.never_reported) std::printf("  the run never reported after the driver ended it: LATE\n");
    if (v.end_held && !v.held_reads.empty())
        std::printf("  the end was held on a read past the program's limit (%s): it does not bound it\n",
                    Listed(v.held_reads).c_str());
    if (v.program_end_after_close_s)
        std::printf("  the program ended %s s after the close box (deadline %s s)%s\n",
                    Fixed(*v.program_end_after_close_s, 2).c_str(), deadline.c_str(), v.close_held ? ": LATE" : "");
    for (const HoldMade& hold : run.holds_made)
        std::printf("  the reads of %s answered %u ms late from +%s s\n", hold.serial.c_str(), hold.ms,
                    Fixed(hold.at_s, 2).c_str());
    if (const HoldMade* hold = FirstHoldPastTheLimit(run)) {
        const auto after = [](const std::optional<double>& s) {
            return s ? Fixed(*s, 2) + " s" : std::string("never");
        };
        std::printf("  after the hold of %s began: the input ended %s (deadline %s s), the run reported %s (deadline "
                    "%s s)%s\n",
                    hold->serial.c_str(), after(v.input_end_after_hold_s).c_str(), deadline.c_str(),
                    after(v.report_after_hold_s).c_str(), Fixed(DeviceCallLimitMs / 1e3 + 2.0, 2).c_str(),
                    v.hold_end_late ? ": LATE" : "");
    }
    if (!v.hit_beside_hold.empty())
        std::printf("  beside the held device, named or cut by the end: %s\n", Listed(v.hit_beside_hold).c_str());
    if (!v.overflow_unsure.empty())
        std::printf("  overrun perhaps after its record's end (its end went on longer than its ring lasts), told "
                    "or not: %s\n",
                    Listed(v.overflow_unsure).c_str());
    if (v.ended_early)
        std::printf("  a hold within the limit, and the run ended before its set length with no buffer overflowed\n");
    if (v.closed) std::printf("  ended by the close box: the program judges no record's length, only what befell a device\n");
    if (run.calls_left_s > 0)
        std::printf("  device calls went on %s s after the program ended\n", Fixed(run.calls_left_s, 2).c_str());
}

void PrintVerdict(const std::string& run, const Verdict& v)
{
    std::printf("run %s verdict: %s, told %s: %s\n", run.c_str(),
                !v.measured ? "no run length" : v.closed ? "closed, not judged" : v.whole ? "whole" : "short",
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
    for (const ReadHold& h : options.holds) steps.push_back({h.kind, h.serial, h.at_s, h.ms});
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
    case StepKind::FailPosition: return "position calls of " + step.serial + " fail";
    case StepKind::HoldReceive: return "receives of " + step.serial + " answer " + std::to_string(step.ms) + " ms late";
    case StepKind::HoldPosition:
        return "position calls of " + step.serial + " answer " + std::to_string(step.ms) + " ms late";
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
    if (g_run != nullptr) g_run->program_ended_s = RunClockS(*g_run);
    run.watch.request_stop();
    run.watch.join();
    return code;
}

void PrintPlan(const RunState& run, int runs, EndBy end_by)
{
    const auto end =
        std::find_if(run.steps.begin(), run.steps.end(), [](const Step& s) { return s.kind == StepKind::End; });
    const double end_at_s = end == run.steps.end() ? -1.0 : end->at_s;
    if (run.length_s > 0)
        std::printf("\nrun %d of %d: ends by itself at its set length, %s s\n", run.number, runs,
                    Fixed(run.length_s, 2).c_str());
    else
        std::printf("\nrun %d of %d: %s at +%s s after the first data file\n", run.number, runs,
                    end_by == EndBy::Stop ? "Stop" : "close", Fixed(end_at_s, 2).c_str());
    for (const Step& s : run.steps)
        if (s.kind != StepKind::End) std::printf("  planned: %s at +%s s\n", StepName(s).c_str(), Fixed(s.at_s, 2).c_str());
    std::fflush(stdout);
}

void PrintLog(const RunState& run, int code)
{
    if (const std::int64_t first = run.first_data_ns.load(); first >= 0)
        std::printf("  first data file %s s after the program's start\n", Fixed(static_cast<double>(first) / 1e9, 2).c_str());
    for (const std::string& line : run.log) std::printf("  %s\n", line.c_str());
    if (const Clock::rep began = g_hold_began.load(); began != 0)
        std::printf("  the acquisition thread was held from +%s s to +%s s\n", Fixed(RunClockAt(run, began), 2).c_str(),
                    Fixed(RunClockAt(run, g_hold_ended.load()), 2).c_str());
    if (run.over_before_end) std::printf("  the run ended on its own before the driver ended it\n");
    if (code != 0) std::printf("  the program's exit code: %d\n", code);
}

// The least, the median and the most of `seconds`.
void PrintSpread(const char* what, std::vector<double> seconds)
{
    if (seconds.empty()) return;
    std::sort(seconds.begin(), seconds.end());
    std::printf("  %s: %s / %s / %s s (least / median / most of %zu)\n", what, Fixed(seconds.front(), 2).c_str(),
                Fixed(seconds[seconds.size() / 2], 2).c_str(), Fixed(seconds.back(), 2).c_str(), seconds.size());
}

// Over all runs.
struct Summary {
    int runs = 0;
    int truthful = 0;
    int whole_success = 0, whole_failure = 0, short_success = 0, short_failure = 0, unmeasured = 0;
    int unnamed_beyond = 0, named_within = 0, unnamed_left_out = 0, records_missing = 0, causes_untold = 0;
    int late_reports = 0, holds_not_kept = 0;
    // Seconds from each run's action to its report: the Stop's (the input's
    // end in a run that ended by itself), the hold's start for a read held
    // past the limit; the program's end after a close.
    std::vector<double> report_s;
    std::vector<double> close_s;    double largest_deviation_s = 0.0;
    double latest_start_s = 0.0;
    double worst_excess_s = -1e300;
    std::string worst;

    void Add(const Verdict& v)
    {
        ++runs;
        truthful += v.truthful ? 1 : 0;
        if (!v.measured) ++unmeasured;
        else if (v.whole) ++(v.success ? whole_success : whole_failure);
        else ++(v.success ? short_success : short_failure);
        unnamed_beyond += v.unnamed_beyond.empty() ? 0 : 1;
        named_within += v.named_within.empty() ? 0 : 1;
        unnamed_left_out += v.unnamed_left_out.empty() ? 0 : 1;
        records_missing += v.complete ? 0 : 1;
        causes_untold += v.fault_untold.empty() && v.wrong_cause.empty() ? 0 : 1;
        late_reports += v.end_held || v.never_reported || v.close_held || v.hold_end_late ? 1 : 0;
        holds_not_kept += v.hit_beside_hold.empty() && !v.ended_early ? 0 : 1;
        if (v.report_after_hold_s) report_s.push_back(*v.report_after_hold_s);
        else if (v.report_after_end_s) report_s.push_back(*v.report_after_end_s);
        if (v.program_end_after_close_s) close_s.push_back(*v.program_end_after_close_s);
        if (std::abs(v.largest_deviation_s) > std::abs(largest_deviation_s)) largest_deviation_s = v.largest_deviation_s;
        latest_start_s = std::max(latest_start_s, v.latest_start_s);
        if (!v.worst.empty() && v.worst_excess_s > worst_excess_s) {
            worst_excess_s = v.worst_excess_s;
            worst = v.worst;
        }
    }

    void Print() const
    {
        std::printf("\nsummary of %d runs: %d TRUE, %d FALSE\n", runs, truthful, runs - truthful);
        std::printf("  whole, told success: %d   (true when nothing is named but left-out devices)\n", whole_success);
        std::printf("  short, told failure: %d   (true when exactly the devices beyond are named)\n", short_failure);
        std::printf("  short, told success: %d   (false)\n", short_success);
        std::printf("  whole, told failure: %d   (false, unless it names a device not compared)\n", whole_failure);
        std::printf("  no run length:       %d   (true when told failure)\n", unmeasured);
        std::printf("  runs with a device beyond and not named: %d, a device within and named: %d, a device left out "
                    "and not named: %d, a device without its record: %d\n",
                    unnamed_beyond, named_within, unnamed_left_out, records_missing);
        std::printf("  runs with a fault or cause not told as it was: %d\n", causes_untold);
        std::printf("  runs with a report (or a close's end) past its deadline: %d; a hold whose end named or cut "
                    "another device, or a run that ended early on a hold within the limit: %d\n",
                    late_reports, holds_not_kept);
        PrintSpread("report after its action", report_s);
        PrintSpread("program's end after the close box", close_s);
        std::printf("  largest deviation from the run's length: %s s; latest start: %s s\n",
                    Fixed(largest_deviation_s, 4).c_str(), Fixed(latest_start_s, 4).c_str());
        if (!worst.empty())
            std::printf("  largest excess over the allowance: %s s (%s)\n", Fixed(worst_excess_s, 4).c_str(), worst.c_str());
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

// A device call the program stopped waiting for goes on in the devices'
// library: the next run's program waits for it to answer.
void WaitForCallsLeftBehind(RunState& run)
{
    const Clock::time_point began = Clock::now();
    while (DeviceCallsLeftBehind() > 0 && Clock::now() - began < std::chrono::minutes(10))
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    run.calls_left_s = std::chrono::duration<double>(Clock::now() - began).count();
    if (run.calls_left_s < 0.02) run.calls_left_s = 0.0;
}

// Reads the run's record, sets it beside what the run told and prints both;
// `code` the program's exit code (0 while it still runs).
Verdict JudgeAndPrint(RunState& run, int code)
{
    PrintLog(run, code);
    std::vector<std::string> problems;
    const std::vector<DeviceRecord> records = ReadRecord(run.record_dir, problems);
    const Judgement judgement = JudgeRecords(run, records);
    const Told told = WhatTheRunTold(run, records);
    const Verdict verdict = Judge(judgement, told, run);
    PrintRecords(judgement, verdict);
    PrintRunTime(run, judgement);
    for (const std::string& p : problems) std::printf("  unreadable: %s\n", p.c_str());
    PrintTold(run, told, verdict);
    return verdict;
}

// ---- A second run in the same program ------------------------------------------

// Added to a run's number for its second run, so that the first's deferred
// calls never act on it.
constexpr int kSecondRun = 100'000;

std::string RunLabel(const RunState& run)
{
    return run.second ? std::to_string(run.number - kSecondRun) + " again" : std::to_string(run.number);
}

int StartButton() { return Language == 1 ? MAINPANEL_STARTREC_EN : MAINPANEL_STARTREC_RU; }

// Start pressed again, in the program that made the first run, recording
// into the second run's directory.
void StartAgainNow(void* token)
{
    RunState* first = g_run;
    if (first == nullptr || first->again == nullptr || Token(first->again->number) != token) return;
    RunState& second = *first->again;
    g_run = &second;
    std::printf("\nrun %s, in the same program: Stop at +%s s after its first data file\n", RunLabel(second).c_str(),
                Fixed(second.steps.back().at_s, 2).c_str());
    std::fflush(stdout);
    Note(second, "the late calls of run " + RunLabel(*first) + " answered " + Fixed(second.waited_s, 2) +
                     " s after its verdict");
    second.popups_before_run = uitest::Popups().size();
    g_input_seen = false;
    std::snprintf(AdcSetting.data_dir, sizeof AdcSetting.data_dir, "%s", second.record_dir.c_str());
    int dimmed = 0;
    GetCtrlAttribute(panelHandle, StartButton(), ATTR_DIMMED, &dimmed);
    if (dimmed != 0 || !uitest::Reachable(panelHandle)) {
        Note(second, "Start could not be pressed (dimmed or behind a box): the window is closed");
        CloseMainWindow(token);
        return;
    }
    // The run procedure runs inside the press: what it does is noted after
    // this line.
    Note(second, "Start pressed");
    uitest::PressButton(panelHandle, StartButton());
}

// The driver's thread of a second run: once no device call of the first is
// under way (the program refuses a Start meanwhile), Start is pressed, and
// the run's first data file watched for as in any run.
void WaitThenStartAgain(std::stop_token stop, RunState& second, const std::vector<double>& step_at_s)
{
    const Clock::time_point began = Clock::now();
    while (DeviceCallsLeftBehind() > 0 && Clock::now() - began < std::chrono::minutes(10))
        if (!SleepUntil(stop, Clock::now() + kPollStep)) return;
    second.waited_s = std::chrono::duration<double>(Clock::now() - began).count();
    second.program_started = Clock::now();
    PostDeferredCall(StartAgainNow, Token(second.number));
    WatchAndPost(stop, second, step_at_s, second.start_timeout_s);
}

// The first run is judged while its program goes on, then the second is
// set going.
void JudgeThenStartAgain(void* token)
{
    RunState* run = RunOfToken(token);
    if (run == nullptr || run->again == nullptr || run->verdict) return;
    run->verdict = JudgeAndPrint(*run, 0);
    PrintVerdict(RunLabel(*run), *run->verdict);
    std::fflush(stdout);
    RunState& second = *run->again;
    std::vector<double> at_s;
    for (const Step& step : second.steps) at_s.push_back(step.at_s);
    second.watch = std::jthread(WaitThenStartAgain, std::ref(second), at_s);
}

// ---- One program, one run or two ---------------------------------------------------

void PlanRun(RunState& run, const Options& options, int number, double end_at_s, const fs::path& record_dir)
{
    run.number = number;
    run.end = options.end;
    // A run of a set length ends by itself: the driver only sets what is
    // to befall its end, at its first data file.
    run.steps = PlanSteps(options, options.length_s > 0 ? 0.0 : end_at_s);
    run.record_dir = record_dir;
    run.slow_calls = options.slow_calls;
    run.slow_positions = options.slow_positions;
    run.slow_receives = options.slow_receives;
    run.length_s = options.length_s;
    run.refused_starts = options.refused_starts;
    run.refused_stops = options.refused_stops;
    run.start_timeout_s = options.start_timeout_s;
    run.common_start = options.common_start;
}

// A second run has no fault of its own: it is ended by Stop.
void PlanSecondRun(RunState& second, int number, double end_at_s, const fs::path& record_dir, double timeout_s)
{
    second.number = number + kSecondRun;
    second.second = true;
    second.steps = {{StepKind::End, "", end_at_s}};
    second.record_dir = record_dir;
    second.start_timeout_s = timeout_s;
}

// One fresh start of the program to the verdict of its run, or of its two
// runs with --again (`again_dir` their second's directory).
std::vector<Verdict> OneRun(const Options& options, int number, std::pair<double, double> end_at_s,
                            const fs::path& record_dir, const fs::path& again_dir)
{
    std::optional<RunState> second; // outlives the first, which points to it
    RunState run;
    PlanRun(run, options, number, end_at_s.first, record_dir);
    if (options.again) {
        PlanSecondRun(second.emplace(), number, end_at_s.second, again_dir, options.start_timeout_s);
        run.again = &*second;
    }
    PrintPlan(run, options.runs, options.end);
    g_run = &run;
    InstallHooks(options);
    const fs::path cwd = fs::current_path();
    const fs::path program_dir = bench::ScratchProgramDir(options.bin, "velmora_startstop_" + std::to_string(number) + "_");
    const int code = StartTheProgram(program_dir, run, options.start_timeout_s);
    fs::current_path(cwd); // start-up made the program directory the working directory
    RunState& last = *g_run;
    if (second) second->watch.request_stop();
    LiftRunFaults(last); // when the run procedure never reported
    WaitForCallsLeftBehind(last);
    std::vector<Verdict> verdicts;
    if (run.verdict) verdicts.push_back(*run.verdict);
    const bool judge_last = !run.verdict || &last != &run;
    if (judge_last) verdicts.push_back(JudgeAndPrint(last, code));
    uitest::StopScript();
    g_run = nullptr;
    for (const std::string& left : FreshStarts::LeftBehind()) std::printf("  left behind: %s\n", left.c_str());
    if (judge_last) PrintVerdict(RunLabel(last), verdicts.back());
    if (second && &last != &*second) {
        std::printf("run %s verdict: never started in the same program: FALSE\n", RunLabel(*second).c_str());
        verdicts.emplace_back();
    }
    std::fflush(stdout);
    std::error_code ec;
    fs::remove_all(program_dir, ec);
    return verdicts;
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
        const fs::path again_dir = options.again ? NewRecordDir(parent, n) : fs::path();
        const double first_end_s = end_at(random);
        const double second_end_s = options.again ? end_at(random) : 0.0;
        for (const Verdict& v : OneRun(options, n, {first_end_s, second_end_s}, record_dir, again_dir)) summary.Add(v);
        if (!options.keep) fs::remove_all(record_dir, ec);
        if (!options.keep && !again_dir.empty()) fs::remove_all(again_dir, ec);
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
