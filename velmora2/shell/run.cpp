// Run commands of the main window and the run procedure: the readiness
// check, the run state of the window, the hand-over to the recording
// procedure and the report of its outcome.
#include "shell/run.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <vector>
#include <strings.h>

#include "shell/language_uir_main.h"
#include "shared/segments_table.h"
#include "engine/adc.h"
#include "engine/adc_blocks.h"
#include "engine/device_calls.h"
#include "shared/adc_texts.h"
#include "shell/gps.h"
#include "shared/hardware.h"
#include "shared/language.h"
#include "shared/language_uir.h"
#include "shell/command_line.h"
#include "shell/main_exit.h"
#include "shared/main_state.h"
#include "shared/var.h"
#include "display/graph.h"
#include "display/graph_new.h"
#include "display/stripchart.h"
#include "display/window.h"
#include "drivers/family.h"
#include "drivers/vorax.h"
#include "record_files/file.h"
#include "record_files/file_samples.h"
#include "record_files/file_save.h"
#include "shared/menu_adc_parm_units.h"
#include "platform/os/launch.h"
#include "platform/ui/userint.h"
#include "platform/utility/clock.h"
#include "plugin_host/plugin.h"
#include "shared/file_new_vars.h"
#include "velmora_uir.h"

RunHooks RunCalls;
char RunErrorText[RunErrorTextSize] = {};
std::int32_t DevicesWriteN = 0;

namespace {

// Main panel controls.
constexpr int StatusLamp = MAINPANEL_STATUSLAMP;
constexpr int ProgressSlider = MAINPANEL_PROGRESS;
constexpr int StartRu = MAINPANEL_STARTREC_RU, PauseRu = MAINPANEL_PAUSE_RU;
constexpr int StartEn = MAINPANEL_STARTREC_EN, PauseEn = MAINPANEL_PAUSE_EN;
// Stop of both languages: it acts only while a run is under way.
constexpr int StopButtons[] = {MAINPANEL_STOP_RU, MAINPANEL_STOP_EN};
constexpr int StatTable = MAINPANEL_STAT_TABLE; // on StatPanel
constexpr int InsertMarkItem = MAINBAR_SEGMENTS_INSERTMARK;
constexpr int RunMenuBar = RUNBAR;
// Navigation, one-sample-per-pixel, preview, fit-file and X-unit controls:
// out of reach while a run is under way.
constexpr int RunDimmedControls[] = {MAINPANEL_TOBEGIN, MAINPANEL_SCREENLEFT, MAINPANEL_SCREENRIGHT, MAINPANEL_TOEND,
                                     MAINPANEL_ONEPOINT, MAINPANEL_PREVIEW_RU, MAINPANEL_FITFILE, MAINPANEL_XUNITS,
                                     MAINPANEL_PREVIEW_EN};

int ShowAtWrite() { return WindowSetting.show_at_write; }
int XUnits() { return WindowSetting.x_units; }

int StartButton() { return Language == 1 ? StartEn : StartRu; }
int PauseButton() { return Language == 1 ? PauseEn : PauseRu; }

void Call(void (*fn)()) { if (fn) fn(); }
void Call(void (*fn)(int), int value) { if (fn) fn(value); }

// Appends a formatted text to `out` (cut at its size).
template <class... Args>
void AppendText(char* out, std::size_t size, const char* pattern, Args... args)
{
    const std::size_t used = std::strlen(out);
    if (used + 1 >= size) return;
    std::snprintf(out + used, size - used, pattern, args...);
}

bool IsCrate(const DeviceTreeStr& row) { return CatalogueOf(row).kind == KindCrate; }
// A row that only a loaded record holds goes with the record at the start of
// a run (it is never switched on, so no other check meets it).
bool IsDevice(const DeviceTreeStr& row) { return !row.from_file; }

// Menu bar 2 and the dimmed controls of a run.
void EnterRunState()
{
    MenuHandle1 = LoadMenuBar(panelHandle, "velmora.uir", RunMenuBar);
    if (MenuHandle1 > 0) SetPanelMenuBar(panelHandle, MenuHandle1);
    SetBar1Language();
    SetMenuBarAttribute(MenuHandle, InsertMarkItem, ATTR_MENU_DIMMED, 1);
    for (const int control : RunDimmedControls) SetInputMode(panelHandle, control, 0);
    for (const int control : StopButtons) SetInputMode(panelHandle, control, 1);
    SetCtrlAttribute(panelHandle, ProgressSlider, ATTR_ACCEPTS_INPUT, 0);
    SetCtrlAttribute(StatPanel, StatTable, ATTR_ACCEPTS_INPUT, 0);
    if (LookMode == 0) {
        SetCtrlVal(panelHandle, PauseButton(), 0);
        SetCtrlAttribute(panelHandle, PauseButton(), ATTR_VISIBLE, 1);
        SetCtrlAttribute(panelHandle, StartButton(), ATTR_VISIBLE, 0);
    }
    if (ShowAtWrite() || LookMode) {
        ChartMode = 1;
        Call(RunCalls.create_charts);
    } else {
        Call(RunCalls.set_graph_inputs, 0);
    }
    SetCtrlAttribute(panelHandle, StatusLamp, ATTR_ON_COLOR, RunLampBusy);
    ShowStatusLine("");
}

void LeaveRunState()
{
    SetPanelMenuBar(panelHandle, MenuHandle);
    if (MenuHandle1 > 0) DiscardMenuBar(MenuHandle1);
    MenuHandle1 = 0;
    for (const int control : RunDimmedControls) SetInputMode(panelHandle, control, 1);
    for (const int control : StopButtons) SetInputMode(panelHandle, control, 0);
    SetCtrlAttribute(panelHandle, ProgressSlider, ATTR_ACCEPTS_INPUT, 1);
    SetCtrlAttribute(StatPanel, StatTable, ATTR_ACCEPTS_INPUT, 1);
    SetInputMode(panelHandle, StartRu, 1);
    SetCtrlAttribute(panelHandle, PauseButton(), ATTR_VISIBLE, 0);
    SetCtrlAttribute(panelHandle, StartButton(), ATTR_VISIBLE, 1);
}

// The first row of the run that writes a file and is no channel-less
// plug-in, preferring one that took enough frames for a record: a device
// left out must not make the others' record read as failed. -1 when none.
int ReportReferenceRow()
{
    int first = -1;
    for (int r = 0; r < DevicesN; ++r) {
        const DeviceTreeStr& d = DevicesTree[r];
        if (!d.in_run || (d.is_plugin && d.nch == 0) || d.no_disk) continue;
        if (d.kadrs_inputed > MinRecordedFrames) return r;
        if (first < 0) first = r;
    }
    return first;
}

bool WritesFiles() { return AdcSetting.ram_mode == 0 || AdcSetting.ram_autosave != 0; }

// Which devices (`names`) the recording left out and why; "" when none.
std::string LeftOutText(const std::string& names)
{
    if (names.empty()) return {};
    char text[2048];
    std::snprintf(text, sizeof text, Msg(Run16String), static_cast<unsigned>(MinRecordedFrames), names.c_str());
    return text;
}

// A record holds only whole frames, so each is measured with an allowance
// of its own frame and this: the moments the program takes to start the
// devices and to take their ends beyond what its clock saw of them.
constexpr double RecordsApartAtMostS = 0.05;

// The devices of the run that start at one moment: 0 those that convert
// from their start on, 1 the modules of synchronised crates, which begin at
// their common start. -1 for a record that cannot be compared: its device
// starts at an outside edge or records in frames with gaps, its end was not
// taken with the others', or it has no record of its own.
int StartGroup(int row)
{
    const DeviceTreeStr& d = DevicesTree[row];
    if (!d.in_run || d.no_disk || d.is_plugin || d.nch <= 0 || !(d.kadr_period > 0.0) ||
        d.kadrs_inputed <= MinRecordedFrames || RecordsInFramesWithGaps(d) || !EndTakenAtInputEnd(row))
        return -1;
    if (FamilyStartsWhenStarted(row)) return 0;
    return d.crate_synchronised && IsCrateModuleCode(CatalogueOf(d).type_code) ? 1 : -1;
}

double RecordSeconds(int row)
{
    return static_cast<double>(DevicesTree[row].kadrs_inputed) * DevicesTree[row].kadr_period / 1e6;
}

double AllowanceS(int row) { return DevicesTree[row].kadr_period / 1e6 + RecordsApartAtMostS; }

// Seconds from `from_ns` to `at_ns` on the program's clock; negative when
// `at_ns` is the earlier.
double SecondsBetween(std::uint64_t from_ns, std::uint64_t at_ns)
{
    return static_cast<double>(static_cast<std::int64_t>(at_ns - from_ns)) / 1e9;
}

// Whether the records of the last recording are compared at all: a preview
// records nothing, and periodic saving cuts them into periods.
bool RecordsCompared() { return WriteEnable.load() != 0 && ZapuskMode != Periodic; }

// ---- Devices that convert from their own start: each judged by its own moments

// The moments of the last run the records of StartGroup 0 are judged by.
// Each device is judged by these and its own calls' moments alone, never
// by the other devices' records: when most of them ended late, or all, the
// crowd would name the wrong ones, or none.
struct RunMoments {
    std::uint64_t began_ns = 0; // the input began: the first of their start calls, or writing switched on
    std::uint64_t ended_ns = 0; // the input ended, before any end was taken; 0 never
    // A pause, writing switched on during a preview, or records cut at
    // their set length leave every record shorter than the clock's span:
    // their lengths tell nothing then, though a late start still does.
    bool lengths_follow_clock = false;
};

RunMoments MomentsOfRun(bool cut_at_set_length)
{
    RunMoments run;
    for (int r = 0; r < DevicesN; ++r) {
        const std::uint64_t before_ns = DeviceStartMoments(r).before_ns;
        if (StartGroup(r) == 0 && before_ns != 0 && (run.began_ns == 0 || before_ns < run.began_ns))
            run.began_ns = before_ns;
    }
    const RecordBreaks breaks = RecordBreaksOfRun();
    // A record begins where writing did: a start answered before that
    // costs it nothing.
    if (run.began_ns != 0) run.began_ns = std::max(run.began_ns, breaks.writing_began_ns);
    run.ended_ns = InputEndedAtNs();
    run.lengths_follow_clock = !cut_at_set_length && !breaks.paused && breaks.writing_began_ns == 0 && run.ended_ns != 0;
    return run;
}

// What a device's own moments show of its record: the seconds of each
// cause it is named for, 0 where that cause is not so.
struct OwnMomentsVerdict {
    double started_late_s = 0.0; // its record begins that long after the input began
    double short_s = 0.0;        // shorter than the least its calls allow: samples lost
    double ran_on_s = 0.0;       // its end answered late, and its record runs on past the input's end
    double long_s = 0.0;         // longer than the most its calls allow
    bool Named() const { return started_late_s > 0.0 || short_s > 0.0 || ran_on_s > 0.0 || long_s > 0.0; }
};

// Whether the record of `row` stopped at the frames planned for it (a set
// length or frame count): it is as long as planned, however long the input
// lasted, so its length tells nothing of a loss.
bool RecordReachedItsPlan(int row)
{
    const DeviceTreeStr& d = DevicesTree[row];
    return d.kadrs_to_input > 0 && d.kadrs_inputed >= d.kadrs_to_input;
}

// How long after the input began the record of `row` begins, by the
// moments its calls give: a device starts converting while its start call
// is under way, so the answer alone only bounds it. Where the record's
// length follows the clock, its samples counted back from the moment its
// end call was made give the earliest it can have begun; else the answer.
double StartedLateS(int row, const RunMoments& run, const CallMoments& start, const CallMoments& end,
                    bool length_follows_clock)
{
    const double answered_s = SecondsBetween(run.began_ns, start.after_ns);
    if (!length_follows_clock || end.before_ns == 0) return answered_s;
    const double counted_back_s = SecondsBetween(run.began_ns, end.before_ns) - RecordSeconds(row);
    return std::min(answered_s, counted_back_s);
}

// What a record's length is set against, in seconds: the least and the
// most its calls allow, the span from its start to the input's end, and
// how long after the input's end its end call answered.
struct RecordBounds {
    double least_s = 0.0;
    double most_s = 0.0;
    double to_input_end_s = 0.0;
    double end_answered_after_s = 0.0;
};

// Shorter than the least is a loss; past the input's end, its end having
// answered late, it ran on; longer than the most, it holds too much.
void JudgeRecordLength(int row, const RecordBounds& bounds, OwnMomentsVerdict& verdict)
{
    const double allowed_s = AllowanceS(row);
    const double record_s = RecordSeconds(row);
    if (bounds.least_s - record_s > allowed_s)
        verdict.short_s = bounds.least_s - record_s;
    else if (bounds.end_answered_after_s > allowed_s && record_s - bounds.to_input_end_s > allowed_s)
        verdict.ran_on_s = record_s - bounds.to_input_end_s;
    else if (record_s - bounds.most_s > allowed_s)
        verdict.long_s = record_s - bounds.most_s;
}

// The record of `row` (StartGroup 0) against its own moments. Its samples
// began between its start call's moments and end between its end call's
// (a board's at the answer, a module's stop acts within the call). The
// least span is measured from its start's answer, so a late start explains
// a record shorter by as much: only a shortfall beyond that is a loss.
OwnMomentsVerdict JudgeByOwnMoments(int row, const RunMoments& run)
{
    OwnMomentsVerdict verdict;
    const CallMoments start = DeviceStartMoments(row);
    const CallMoments end = DeviceEndMoments(row);
    if (run.began_ns == 0 || start.before_ns == 0 || start.after_ns == 0) return verdict;
    const double allowed_s = AllowanceS(row);
    const bool length_follows_clock =
        run.lengths_follow_clock && !RecordReachedItsPlan(row) && end.before_ns != 0 && end.after_ns != 0;
    if (const double late_s = StartedLateS(row, run, start, end, length_follows_clock); late_s > allowed_s)
        verdict.started_late_s = late_s;
    if (!length_follows_clock) return verdict;
    JudgeRecordLength(row,
                      {SecondsBetween(start.after_ns, end.before_ns), SecondsBetween(start.before_ns, end.after_ns),
                       SecondsBetween(start.before_ns, run.ended_ns), SecondsBetween(run.ended_ns, end.after_ns)},
                      verdict);
    return verdict;
}

// ---- The modules of synchronised crates: measured against each other

// They begin at their crate's common start, which the program's clock
// does not see: where their end calls do not place it (CommonStartS),
// their records are measured against each other's. Each crate makes its
// own mark, so a module is set only against the modules of its own crate.

bool OfCrate(int row, int crate) { return DevicesTree[row].parent_row == crate; }

// Whether the program's clock saw the row's end call answer within
// `allowed_s` of the moment the input ended.
bool EndAnsweredInTime(int row, double allowed_s)
{
    const std::uint64_t ended_ns = DeviceEndMoments(row).after_ns;
    const std::uint64_t input_ended_ns = InputEndedAtNs();
    return input_ended_ns == 0 || (ended_ns != 0 && SecondsBetween(input_ended_ns, ended_ns) <= allowed_s);
}

// A record the others of its group are measured against.
struct ReferenceRecord {
    double seconds = -1.0; // negative when there is none
    double frame_s = 0.0;
};

ReferenceRecord RecordOfRow(int row) { return {RecordSeconds(row), DevicesTree[row].kadr_period / 1e6}; }

// The upper middle one of `records` (not empty).
ReferenceRecord MiddleOf(std::vector<ReferenceRecord>& records)
{
    const auto middle = records.begin() + static_cast<std::ptrdiff_t>(records.size() / 2);
    std::nth_element(records.begin(), middle, records.end(),
                     [](const ReferenceRecord& a, const ReferenceRecord& b) { return a.seconds < b.seconds; });
    return *middle;
}

// Whether `records` hold another record as long as `record`, within the
// longer frame of the two and RecordsApartAtMostS: a record no other bears
// out is no measure for the rest, as its own device may be the one that
// ended apart.
bool AgreedOn(const ReferenceRecord& record, const std::vector<ReferenceRecord>& records)
{
    if (record.seconds < 0.0) return false;
    int as_long = 0;
    for (const ReferenceRecord& r : records)
        if (std::abs(r.seconds - record.seconds) <= std::max(r.frame_s, record.frame_s) + RecordsApartAtMostS) ++as_long;
    return as_long >= 2; // itself and another
}

// The record the synchronised modules of `crate` are measured against: the
// middle one (the upper of the two middle ones) of those that lost nothing
// and whose end calls answered in time; when no two of them agree, the
// middle of all that lost nothing.
ReferenceRecord SynchronisedReferenceRecord(int crate)
{
    std::vector<ReferenceRecord> records, in_time;
    for (int r = 0; r < DevicesN; ++r) {
        if (StartGroup(r) != 1 || !OfCrate(r, crate) || DeviceLossOfRun(r) != DeviceLoss::None ||
            RecordReachedItsPlan(r))
            continue;
        records.push_back(RecordOfRow(r));
        if (EndAnsweredInTime(r, AllowanceS(r))) in_time.push_back(RecordOfRow(r));
    }
    if (const ReferenceRecord middle = in_time.empty() ? ReferenceRecord{} : MiddleOf(in_time); AgreedOn(middle, in_time))
        return middle;
    return records.empty() ? ReferenceRecord{} : MiddleOf(records);
}

// How many seconds shorter (positive) or longer (negative) the record of a
// synchronised module is than the others' (SynchronisedReferenceRecord),
// when that is more than RecordsApartAtMostS and the longer frame of the
// two; 0 when it is not, or it cannot be compared.
double RecordApartFromTheOthersS(int row)
{
    if (!RecordsCompared() || StartGroup(row) != 1 || RecordReachedItsPlan(row)) return 0.0;
    const ReferenceRecord reference = SynchronisedReferenceRecord(DevicesTree[row].parent_row);
    if (reference.seconds < 0.0) return 0.0;
    const double apart = reference.seconds - RecordSeconds(row);
    const double allowed = std::max(DevicesTree[row].kadr_period / 1e6, reference.frame_s) + RecordsApartAtMostS;
    return std::abs(apart) > allowed ? apart : 0.0;
}

// ---- The modules of synchronised crates: judged by their common start

// Where the crates' common start lies, as one module's record and end call
// show it: its record counted back from the moments its end call was made
// and answered (a module's stop acts within the call), widened by half its
// allowance, so that two spans meet when the records agree within it;
// seconds from the moment the input ended.
struct StartSpan {
    double from_s = 0.0;
    double to_s = 0.0;
};

std::optional<StartSpan> CommonStartSpanOf(int row)
{
    const CallMoments end = DeviceEndMoments(row);
    const std::uint64_t input_ended_ns = InputEndedAtNs();
    if (input_ended_ns == 0 || end.before_ns == 0 || end.after_ns == 0) return std::nullopt;
    const double record_s = RecordSeconds(row);
    const double half_allowed_s = AllowanceS(row) / 2.0;
    return StartSpan{SecondsBetween(input_ended_ns, end.before_ns) - record_s - half_allowed_s,
                     SecondsBetween(input_ended_ns, end.after_ns) - record_s + half_allowed_s};
}

// The common start of `crate`, seconds from the input's end: where the
// spans of the most of its modules that lost nothing meet. A module whose stop answered
// late has a wide span that still holds the start, so however many end
// late, the start is where the modules in time put it; a module that lost
// samples, or holds too many, has a span apart. None when no two spans
// meet, or two groups of as many modules disagree: the records are then
// measured against one another (RecordApartFromTheOthersS).
std::optional<double> CommonStartS(int crate)
{
    std::vector<StartSpan> spans;
    for (int r = 0; r < DevicesN; ++r) {
        if (StartGroup(r) != 1 || !OfCrate(r, crate) || DeviceLossOfRun(r) != DeviceLoss::None ||
            RecordReachedItsPlan(r))
            continue;
        if (const std::optional<StartSpan> span = CommonStartSpanOf(r)) spans.push_back(*span);
    }
    // A crate's lone module is the only witness of its start: it is set
    // against the other crates' starts, never found apart from its own.
    if (spans.size() == 1) return (spans[0].from_s + spans[0].to_s) / 2.0;
    int most = 0;
    StartSpan met;
    bool tied = false;
    for (const StartSpan& candidate : spans) {
        // The spans that hold the candidate's beginning, and what they share.
        int holding = 0;
        StartSpan shared = candidate;
        for (const StartSpan& span : spans) {
            if (span.from_s > candidate.from_s || span.to_s < candidate.from_s) continue;
            ++holding;
            shared.to_s = std::min(shared.to_s, span.to_s);
        }
        if (holding > most) {
            most = holding;
            met = shared;
            tied = false;
        } else if (holding == most && (shared.to_s < met.from_s || shared.from_s > met.to_s)) {
            tied = true;
        }
    }
    if (most < 2 || tied) return std::nullopt;
    return (met.from_s + met.to_s) / 2.0;
}

// Whether the crate's mark is made by the program itself, as every such
// crate's is, at once (not armed for an outside edge): such crates' common
// starts lie together unless a mark came late.
bool MarkMadeAtOnce(int crate)
{
    return crate >= 0 && crate < DevicesN && DevicesTree[crate].sync_mode == 1;
}

// How long after the earliest common start of the crates whose marks the
// program makes at once the common start of `crate` lies (`start_s`):
// a mark that came late begins all its crate's records late.
double CommonStartLateS(int crate, double start_s)
{
    if (!MarkMadeAtOnce(crate)) return 0.0;
    double earliest_s = start_s;
    for (int c = 0; c < DevicesN; ++c) {
        if (c == crate || !MarkMadeAtOnce(c)) continue;
        if (const std::optional<double> other_s = CommonStartS(c)) earliest_s = std::min(earliest_s, *other_s);
    }
    return start_s - earliest_s;
}

// A synchronised module's record against its crate's common start and its
// own end call's moments, as a device that converts from its start is
// judged against its own (a common start is no module's late start, but a
// crate whose common start lies after the others' began late); none when
// the lengths do not follow the clock or no common start is found.
std::optional<OwnMomentsVerdict> JudgeByTheCommonStart(int row, const RunMoments& run)
{
    const CallMoments end = DeviceEndMoments(row);
    if (!run.lengths_follow_clock || RecordReachedItsPlan(row) || end.before_ns == 0 || end.after_ns == 0)
        return std::nullopt;
    const int crate = DevicesTree[row].parent_row;
    const std::optional<double> start_s = CommonStartS(crate);
    if (!start_s) return std::nullopt;
    OwnMomentsVerdict verdict;
    if (const double late_s = CommonStartLateS(crate, *start_s); late_s > AllowanceS(row))
        verdict.started_late_s = late_s;
    JudgeRecordLength(row,
                      {SecondsBetween(run.ended_ns, end.before_ns) - *start_s,
                       SecondsBetween(run.ended_ns, end.after_ns) - *start_s, -*start_s,
                       SecondsBetween(run.ended_ns, end.after_ns)},
                      verdict);
    return verdict;
}

// ---- What the run tells of the records

// The records named beside their devices' losses: the lines, and whether
// any of them lacks frames, or begins late (the others only ran on past the
// input's end).
struct RecordsApart {
    std::string lines;
    bool frames_missing = false;
    bool started_late = false;
};

// Appends one message of a device (%s name, %s serial, %.2f seconds) to
// `line`, a space apart.
void AddDeviceSentence(std::string& line, const char* const (&message)[2], const DeviceTreeStr& d, double seconds)
{
    char text[512];
    std::snprintf(text, sizeof text, Msg(message), CatalogueOf(d).full_name, RowText(d.serial).c_str(), seconds);
    if (!line.empty()) line += ' ';
    line += text;
}

// The line that names the record of `row`, "" when it is not named; a
// record that lacks frames or begins late notes it in `told`.
std::string RecordApartLine(int row, const RunMoments& run, RecordsApart& told)
{
    const DeviceTreeStr& d = DevicesTree[row];
    std::string line;
    std::optional<OwnMomentsVerdict> judged;
    if (StartGroup(row) == 1) {
        judged = JudgeByTheCommonStart(row, run);
        if (!judged) {
            if (const double apart = RecordApartFromTheOthersS(row); apart != 0.0) {
                AddDeviceSentence(line, apart > 0.0 ? Run26String : Run27String, d, std::abs(apart));
                told.frames_missing = told.frames_missing || apart > 0.0;
            }
            return line;
        }
    } else if (StartGroup(row) == 0) {
        judged = JudgeByOwnMoments(row, run);
    } else {
        return line;
    }
    const OwnMomentsVerdict& verdict = *judged;
    // A late start and a loss beyond it are both told: the one does not
    // explain the other.
    if (verdict.started_late_s > 0.0) AddDeviceSentence(line, Run28String, d, verdict.started_late_s);
    if (verdict.short_s > 0.0) AddDeviceSentence(line, Run30String, d, verdict.short_s);
    if (verdict.ran_on_s > 0.0) AddDeviceSentence(line, Run29String, d, verdict.ran_on_s);
    if (verdict.long_s > 0.0) AddDeviceSentence(line, Run31String, d, verdict.long_s);
    told.frames_missing = told.frames_missing || verdict.short_s > 0.0;
    told.started_late = told.started_late || verdict.started_late_s > 0.0;
    return line;
}

// A line for each record that is named, "" when none. `cut_at_set_length`:
// the run ended at its set length, its records cut at their planned count.
RecordsApart RecordsApartOf(bool cut_at_set_length)
{
    RecordsApart apart;
    if (!RecordsCompared()) return apart;
    const RunMoments run = MomentsOfRun(cut_at_set_length);
    for (int r = 0; r < DevicesN; ++r) {
        // A device that lost part of its record is told with its loss; one
        // whose stop alone missed the limit, after an end that ended its
        // input, has its whole record, judged as every other.
        const DeviceLoss loss = DeviceLossOfRun(r);
        if (loss != DeviceLoss::None && !(loss == DeviceLoss::EndUnanswered && DeviceEndAnsweredWhole(r))) continue;
        const std::string line = RecordApartLine(r, run, apart);
        if (line.empty()) continue;
        if (!apart.lines.empty()) apart.lines += '\n';
        apart.lines += line;
    }
    return apart;
}

// Whether the record of `row` gives the run's length: it lost nothing and
// is not named.
bool RecordGivesTheRunsLength(int row, bool cut_at_set_length)
{
    if (!RecordsCompared() || DeviceLossOfRun(row) != DeviceLoss::None) return false;
    switch (StartGroup(row)) {
    case 0:
        return !JudgeByOwnMoments(row, MomentsOfRun(cut_at_set_length)).Named();
    case 1:
        if (const auto judged = JudgeByTheCommonStart(row, MomentsOfRun(cut_at_set_length))) return !judged->Named();
        return RecordApartFromTheOthersS(row) == 0.0;
    default:
        return false;
    }
}

// Whether the devices' ends were taken at one moment as the input ended:
// so they are on a Stop and on every fault but a full disk (which takes
// nothing more), unless the program is closing, and a record shorter than
// the others' then lacks samples of its own.
bool EndsTakenTogether(const RunEndStr& end)
{
    switch (end.cause) {
    case RunEndPlanReached:
    case RunEndStopped:
    case RunEndLostDevice:
    case RunEndRingOverflow:
    case RunEndDataFileGone:
        return true;
    case RunEndDiskFull:
    case RunEndParFileNotWritten:
    case RunEndProgramClosing:
        return false;
    }
    return false;
}

// The frames the modules of the recording took that its record lacks, and
// the records its devices' moments do not bear out, a line a cause and
// device; "" when none. A preview records nothing: what its modules lacked
// is forgotten. A recording whose ends were not taken together (a full
// disk) has records of unequal length because of it: they are not blamed
// on the devices.
RecordsApart FramesMissingText(const RunEndStr& end)
{
    RecordsApart told;
    std::string& lines = told.lines;
    const auto add = [&lines](const char* const (&message)[2], const DeviceTreeStr& d, std::uint64_t frames) {
        if (frames == 0) return;
        char line[512];
        std::snprintf(line, sizeof line, Msg(message), CatalogueOf(d).full_name, RowText(d.serial).c_str(),
                      static_cast<unsigned long long>(frames));
        if (!lines.empty()) lines += '\n';
        lines += line;
    };
    for (int r = 0; r < DevicesN; ++r) {
        const DeviceTreeStr& d = DevicesTree[r];
        if (!d.in_run) continue;
        const FramesMissingStr missing = FamilyTakeFramesMissing(r);
        if (!WriteEnable.load() || d.no_disk) continue;
        add(Run22String, d, missing.lost);
        add(Run23String, d, missing.left);
        add(Run24String, d, missing.dropped);
    }
    told.frames_missing = !lines.empty();
    // A crate whose common start did not answer left its modules to begin
    // late, if at all; the others recorded on.
    for (int r = 0; r < DevicesN; ++r) {
        if (!CommonStartUnanswered(r)) continue;
        const DeviceTreeStr& d = DevicesTree[r];
        char line[512];
        std::snprintf(line, sizeof line, Msg(Adc40String), CatalogueOf(d).full_name, RowText(d.serial).c_str(),
                      static_cast<unsigned>(DeviceCallLimitMs / 1000));
        if (!lines.empty()) lines += '\n';
        lines += line;
        told.started_late = true;
    }
    // A refused stop, a start given up, a read or a board's end given up
    // after the Stop ended no run: they are told here, unless a lost
    // device's report, which names every loss, tells them.
    if (end.cause != RunEndLostDevice && end.cause != RunEndRingOverflow) {
        for (int r = 0; r < DevicesN; ++r) {
            const std::string line = DevicesTree[r].in_run ? RunEndingLossLine(r) : std::string();
            if (line.empty()) continue;
            if (!lines.empty()) lines += '\n';
            lines += line;
            told.started_late = told.started_late || DeviceLossOfRun(r) == DeviceLoss::StartUnanswered;
        }
    }
    if (!EndsTakenTogether(end)) return told;
    if (const RecordsApart apart = RecordsApartOf(end.cause == RunEndPlanReached); !apart.lines.empty()) {
        if (!lines.empty()) lines += '\n';
        lines += apart.lines;
        told.frames_missing = told.frames_missing || apart.frames_missing;
        told.started_late = told.started_late || apart.started_late;
    }
    return told;
}

// What the status line says of the records of a recording.
enum class RecordsState { Whole, FramesMissing, StartedLate, EndedLate };

// The status line of a recording that took place, in the language of the
// moment: made again after a switch. A run a plug-in stopped, thinned or
// took no part in, or whose record lacks frames its modules took or holds
// more than the input lasted, says so.
std::string RecordedText(double duration, int unit, const std::string& file_name, const std::string& left_out_names,
                         const std::string& stopped_by, bool lost, bool plugin_left_out, RecordsState records)
{
    // The unit names of the X axis, which WindowConvertKadrsToTime
    // converts into (the record-length names count frames instead).
    const char* unit_name = unit >= 0 && unit < 7 ? TimeScaleName[unit] : "";
    char text[2048];
    if (!stopped_by.empty())
        std::snprintf(text, sizeof text, Msg(Run18String), stopped_by.c_str(), duration, unit_name);
    else
        std::snprintf(text, sizeof text,
                      Msg(records == RecordsState::FramesMissing ? Run21String
                          : records == RecordsState::StartedLate ? Run33String
                          : records == RecordsState::EndedLate   ? Run32String
                          : plugin_left_out                      ? Run25String
                          : lost                                 ? Run19String
                                                                 : Run3String),
                      duration, unit_name);
    if (!file_name.empty()) AppendText(text, sizeof text, ". File %s. ", file_name.c_str());
    if (const std::string left_out = LeftOutText(left_out_names); !left_out.empty()) {
        const bool after_file_name = text[std::strlen(text) - 1] == ' ';
        AppendText(text, sizeof text, after_file_name ? "%s" : ". %s", left_out.c_str());
    }
    return text;
}

// The row whose record gives the run's length on the status line: the
// first whose record lost nothing and is not named, so that a record that
// ran on or fell short is not told as the run's; else ReportReferenceRow.
int RunLengthRow(const RunEndStr& end)
{
    const int reference = ReportReferenceRow();
    if (reference < 0 || DevicesTree[reference].kadrs_inputed <= MinRecordedFrames) return reference;
    for (int r = 0; r < DevicesN; ++r)
        if (RecordGivesTheRunsLength(r, end.cause == RunEndPlanReached)) return r;
    return reference;
}

void ReportResult(int result, const char* file_name, const RunEndStr& end)
{
    // A run that a plug-in cut short or thinned never reads as a plain
    // success: the status line says so and a message says what was lost.
    std::string losses, stopped_by;
    bool plugin_left_out = false;
    if (RunCalls.take_plugin_run_report) RunCalls.take_plugin_run_report(losses, stopped_by, &plugin_left_out);
    // Nor does one whose record lacks frames its modules took.
    const RecordsApart frames_missing = FramesMissingText(end);
    if (!frames_missing.lines.empty()) losses = frames_missing.lines + (losses.empty() ? "" : "\n" + losses);
    const RecordsState records = frames_missing.lines.empty()   ? RecordsState::Whole
                                 : frames_missing.frames_missing ? RecordsState::FramesMissing
                                 : frames_missing.started_late   ? RecordsState::StartedLate
                                                                 : RecordsState::EndedLate;
    const auto tell_losses = [&losses] {
        if (!losses.empty()) MessagePopup(Msg(Block14String), losses.c_str());
    };
    const int ref = ReportReferenceRow();
    const std::uint64_t frames = ref >= 0 ? DevicesTree[ref].kadrs_inputed : 0;
    const std::string left_out_names = LeftOutDevices();
    if (result == 0 && frames > MinRecordedFrames) {
        if (AdcSetting.name_autoincrement && WriteEnable.load()) ++AdcSetting.name_counter;
        const int unit = XUnits();
        const int length_row = RunLengthRow(end);
        const double duration = WindowConvertKadrsToTime(DevicesTree[length_row].kadrs_inputed, unit,
                                                         DevicesTree[length_row].kadr_period);
        const std::string file = WritesFiles() && WriteEnable.load() ? file_name : "";
        const bool lost = !losses.empty();
        // A stamp file that lost bytes leaves the record without its trusted
        // GPS start: the line that reports the record says so.
        const std::string stamp = GpsFileProblem();
        ShowStatusLine([=] {
            const std::string recorded =
                RecordedText(duration, unit, file, left_out_names, stopped_by, lost, plugin_left_out, records);
            return stamp.empty() ? recorded : recorded + " " + stamp;
        });
        SetCtrlAttribute(panelHandle, StatusLamp, ATTR_ON_COLOR, lost || !stamp.empty() ? RunLampFailed : RunLampOk);
        tell_losses();
        return;
    }
    // A failed run is reported even when no device of it writes a file.
    const bool failed = result != 0 || (WriteEnable.load() && InputEmptyMode.load() == 0);
    if (!failed) {
        tell_losses();
        return;
    }
    SetCtrlAttribute(panelHandle, StatusLamp, ATTR_ON_COLOR, RunLampFailed);
    ShowStatusLine([] { return std::string(Msg(Run5String)); });
    if (result != 2) {
        const std::string left_out = LeftOutText(left_out_names);
        if (RunErrorText[0] == '\0' && frames <= MinRecordedFrames)
            std::snprintf(RunErrorText, sizeof RunErrorText, "%s", Msg(Run6String));
        if (!left_out.empty())
            AppendText(RunErrorText, sizeof RunErrorText, RunErrorText[0] != '\0' ? "\n%s" : "%s", left_out.c_str());
        // A step that reported its failure itself (a full disk, a parameter
        // file) leaves no text: an empty box would tell the user nothing.
        if (RunErrorText[0] != '\0') MessagePopup(Msg(Adc7String), RunErrorText);
    }
    tell_losses();
}

// The window out of run mode before it tells how the run went: Stop and
// Pause have nothing left to act on, nothing of the run's drawing stands
// behind the message, with no record open its segments go too, and the
// commands that act on a record wait for the record to be drawn.
void LeaveTheRun()
{
    LeaveRunState();
    run_mode = 0;
    if (DataOn.load() == 0) EraseSegments();
    CheckSegments();
    ChartMode = 0;
    Call(RunCalls.erase_charts);
    for (const int control : {MAINPANEL_ONEPOINT, MAINPANEL_FITFILE}) SetInputMode(panelHandle, control, 0);
}

// The record the run left drawn, once the run has been told: drawing a long
// record reads all of it, which must not hold the report.
void ShowWhatTheRunLeft()
{
    GraphSetting.x_left = 0; // the graphs start at the beginning of the record
    Call(RunCalls.create_graphs, 1);
    Call(RunCalls.redraw_graphs);
    Call(RunCalls.enable_cursor);
    Call(RunCalls.config_slaider);
    Call(RunCalls.set_graph_inputs, 1);
}

// The title of the two GPS refusals, the same in both languages.
constexpr const char* GpsErrorTitle = "Error";
// The receiver gets GpsFirstRecordTries reads, GpsFirstRecordPauseMs apart,
// to deliver its first RMC sentence.
constexpr int GpsFirstRecordTries = 20;
constexpr std::uint32_t GpsFirstRecordPauseMs = 50;

// Opens the GPS port and waits briefly for a first record; false when the
// run must not go on (the user has been told).
bool StartGps()
{
    GpsValid = 0;
    GpsRmc.rmc_count = 0;
    if (InitGpsPort(0) != 0) {
        if (!GpsStopNoGps) return true; // record without GPS data
        MessagePopup(GpsErrorTitle, Msg(Run7String));
        return false;
    }
    for (int i = 0; i < GpsFirstRecordTries; ++i) {
        HandleGpsPort();
        if (GpsRmc.rmc_count != 0) {
            GpsValid = 1;
            break;
        }
        util::SleepMs(GpsFirstRecordPauseMs);
    }
    if (GpsStopNoGps && !GpsValid) {
        MessagePopup(GpsErrorTitle, Msg(Run8String));
        CloseGpsPort();
        return false;
    }
    return true;
}

void RefuseRun(const char* text)
{
    MessagePopup(Msg(Adc7String), text);
    SetInputMode(panelHandle, StartRu, 1);
}

// A refusal of Start that gave the plug-ins' reasons has told them: a later
// device check does not tell them again.
void NotePluginReasonsTold()
{
    for (int r = 0; r < DevicesN; ++r) {
        const DeviceTreeStr& d = DevicesTree[r];
        DeviceOptionStr& option = DevicesTreeOption[r];
        if (d.is_plugin && d.used && !d.opened && option.plugin_error[Language == 1 ? 1 : 0][0] != '\0')
            option.plugin_error_told = 1;
    }
}

} // namespace

RecordShortfall RecordShortfallOf(int row)
{
    if (row < 0 || row >= DevicesN || !RecordsCompared()) return {};
    switch (StartGroup(row)) {
    case 0:
        return {JudgeByOwnMoments(row, MomentsOfRun(false)).short_s, false};
    case 1:
        if (const auto judged = JudgeByTheCommonStart(row, MomentsOfRun(false))) return {judged->short_s, false};
        return {std::max(RecordApartFromTheOthersS(row), 0.0), true};
    default:
        return {};
    }
}

int StartExternalProgram(const char* path)
{
    return os::LaunchProgram(path, {});
}

int CheckReadyToInput(char* error_text, std::size_t size)
{
    if (size == 0) return 1;
    error_text[0] = '\0';
    auto set = [&](const char* const (&table)[2]) { std::snprintf(error_text, size, "%s", Msg(table)); };
    if (std::none_of(DevicesTree, DevicesTree + DevicesN, IsDevice)) {
        set(Run9String);
        return 1;
    }
    DevicesWriteN = 0;
    for (int r = 0; r < DevicesN; ++r)
        if (!IsCrate(DevicesTree[r]) && DevicesTree[r].used) ++DevicesWriteN;
    if (ZapuskMode == Periodic && DevicesWriteN > 1) {
        set(Run14String);
        return 1;
    }
    if (DevicesWriteN == 0) {
        set(Run10String);
        return 2;
    }
    bool any_writes = false;
    for (int r = 0; r < DevicesN; ++r) {
        const DeviceTreeStr& d = DevicesTree[r];
        if (!IsCrate(d) && d.used && d.in_run && !d.no_disk) any_writes = true;
    }
    if (!any_writes) {
        set(Run15String);
        return 2;
    }
    for (int r = 0; r < DevicesN; ++r) {
        const DeviceTreeStr& d = DevicesTree[r];
        if (IsCrate(d) || !d.used || d.opened) continue;
        if (d.is_plugin && PluginLeftOutUnopened(r)) continue;
        // A plug-in that could not be opened or refused its set-up says
        // why; a lost connection is not the reason there.
        const char* reason = DevicesTreeOption[r].plugin_error[Language == 1 ? 1 : 0];
        if (d.is_plugin && reason[0] != '\0')
            AppendText(error_text, size, "%s. ", reason);
        else
            AppendText(error_text, size, Msg(Run11String), CatalogueOf(d).full_name, RowText(d.serial).c_str());
    }
    if (error_text[0]) return 3;
    // A device whose call of the last input has not answered takes no other
    // call meanwhile: the run is refused before the loaded record is closed.
    for (int r = 0; r < DevicesN; ++r) {
        const DeviceTreeStr& d = DevicesTree[r];
        if (IsCrate(d) || !d.used || !DeviceCallPending(r)) continue;
        AppendText(error_text, size, Msg(U7019String), CatalogueOf(d).full_name, RowText(d.serial).c_str());
        return 7;
    }
    for (int r = 0; r < DevicesN; ++r) {
        const DeviceTreeStr& d = DevicesTree[r];
        // A module without analog inputs in the catalogue (the digital
        // KMX80, KMX81, KMX82) takes no part in a run; it is not missing
        // its channels.
        const bool has_inputs = CatalogueOf(d).channels > 0;
        if (!IsCrate(d) && !d.is_plugin && d.used && d.nch == 0 && has_inputs)
            AppendText(error_text, size, Msg(Run12String), CatalogueOf(d).full_name, RowText(d.serial).c_str());
    }
    if (error_text[0]) return 4;
    for (int r = 0; r < DevicesN; ++r) {
        const DeviceTreeStr& d = DevicesTree[r];
        double frame_us = 0.0, period_us = 0.0;
        // Frames due faster than the module takes them pile up until its
        // link gives out: the setting is refused before anything starts.
        if (!d.used || !d.opened || !Kmx40FramesOverrun(d, frame_us, period_us)) continue;
        AppendText(error_text, size, Msg(Run20String), CatalogueOf(d).full_name, RowText(d.serial).c_str(),
                   static_cast<int>(d.family_mode[0]), frame_us, period_us);
    }
    if (error_text[0]) return 6;
    bool first = true;
    for (int r = 0; r < DevicesN; ++r) {
        const DeviceTreeStr& d = DevicesTree[r];
        if (IsCrate(d) || d.is_plugin || !d.used || !d.opened) continue;
        if (first) {
            first = false;
            continue;
        }
        for (int e = 0; e < r; ++e) {
            const DeviceTreeStr& earlier = DevicesTree[e];
            if (!earlier.used || !earlier.opened) continue;
            if (strcasecmp(d.file_suffix, earlier.file_suffix) != 0) continue;
            AppendText(error_text, size, Msg(Run13String), CatalogueOf(d).full_name, RowText(d.serial).c_str(),
                       CatalogueOf(earlier).full_name, RowText(earlier.serial).c_str());
            break;
        }
    }
    return error_text[0] ? 5 : 0;
}

int RunInput()
{
    // A live preview or calibration read shares the worker thread and the
    // stop flags with the run: it ends before anything of the run starts.
    StopServiceRead();
    DemoAutoStart = 0;
    // A refused Start leaves the loaded record and the settings as they
    // are: the record is forgotten only once the run will take place. A
    // plug-in that refuses is named by the refusal alone.
    {
        const PluginErrorsKeptForCaller named_by_the_refusal;
        CheckDeviceTreeVars();
    }
    if (const int not_ready = CheckReadyToInput(RunErrorText, sizeof RunErrorText); not_ready != 0) {
        RefuseRun(RunErrorText);
        if (not_ready == 3) NotePluginReasonsTold();
        return 0;
    }

    char name[256] = {};
    char file_path[1024] = {};
    if (WritesFiles() || ZapuskMode != SingleRun) {
        if (RunCalls.make_file_name) RunCalls.make_file_name(name, sizeof name);
        if (name[0] == '\0') {
            RefuseRun(Msg(Run2String));
            return 0;
        }
        const std::string dir = AdcSetting.data_dir;
        const char* separator = !dir.empty() && dir.back() == '/' ? "" : "/";
        std::snprintf(file_path, sizeof file_path, "%s%s%s", dir.c_str(), separator, name);
    }
    // Held until the recording is over, so that another copy of the
    // program cannot write the same record meanwhile.
    os::ExclusiveLock record_lock;
    if (CheckRecordingMayStart(file_path, record_lock, RunErrorText, sizeof RunErrorText) != 0) {
        if (arg_start && arg_exit_on_error) {
            ExitFrom(1); // a failed recording ends the program without a message
            return 0;
        }
        RefuseRun(RunErrorText);
        return 0;
    }
    Call(RunCalls.close_loaded_files);
    CheckDeviceTreeVars();

    if (StartExternalProgramFlag) StartExternalProgram(ExternalProgramPath);

    run_mode = 1;
    HaltgateEvent = 0;
    ClearStopRequest();
    DataOn = 0;
    WasFileLoaded = 0;
    ParFilePath[0] = '\0';
    AddSegmentFlag = 0;
    if (RunCalls.copy_graph_setting_to_devices_tree) RunCalls.copy_graph_setting_to_devices_tree(-1);
    for (int r = 0; r < MaxDevices; ++r) {
        n_pointsArray[r] = 0;
        DevicesTree[r].kadrs_inputed = 0;
        DevicesTree[r].samples_inputed = 0;
        DevicesTree[r].data_present = 0;
    }

    EnterRunState();
    if (!GpsSynchroOn || StartGps()) {
        // A message of the run leaves Stop and Pause within reach.
        SetMessagePopupsModeless(1);
        const int result = GetAdcToFile(file_path, RunErrorText, sizeof RunErrorText, RecordLengthCheckedAtStart);
        SetMessagePopupsModeless(0);
        if (GpsSynchroOn) CloseGpsPort();

        if (result != 0 && arg_start && arg_exit_on_error) {
            run_mode = 0; // the run is over; the program ends without a report
            ExitFrom(1);
            return 0;
        }
        LeaveTheRun();
        ReportResult(result, name, LastRunEnd());
        ShowWhatTheRunLeft();
        // A segment confirmed just as the acquisition ended found nobody
        // to add it.
        if (AddSegmentFlag.exchange(0) != 0) MessagePopup(Msg(Adc8String), Msg(Run17String));
    } else {
        LeaveTheRun();
        ShowWhatTheRunLeft();
    }
    Call(RunCalls.update_chanel_menu);

    if (DemoAutoStart.load()) {
        DemoAutoStart = 0;
        Call(RunCalls.demo_switch);
        PostDeferredCall(ReRunInput, nullptr);
    }
    if (ExitFlag.load()) ExitFrom(0);
    return 0;
}

void DeferredRun(void*)
{
    WriteEnable = 1;
    LookMode = 0;
    SetInputMode(panelHandle, StartRu, 0);
    RunInput();
}

void ReRunInput(void*) { RunInput(); }

namespace {

// The overwrite question for a preview turned into a recording; true when
// nothing is replaced or the user agreed.
bool MayReplaceEarlierRecording()
{
    const std::string path = RecordingAPreviewWouldReplace();
    if (path.empty() || !AdcSetting.ask_overwrite) return true;
    char question[2048];
    std::snprintf(question, sizeof question, Msg(Adc1String), path.c_str());
    return ConfirmPopup(Msg(Adc2String), question) == 1;
}

} // namespace

int RUN_F(int, int, int event, void*, int, int)
{
    if (event != EVENT_COMMIT) return 0;
    if (run_mode.load()) {
        // Only a preview can be running: writing starts from here on, once
        // the user has agreed to replace an earlier recording of its name.
        if (WriteEnable.load() == 0 && !MayReplaceEarlierRecording()) return 0;
        WriteEnable = 1;
        SetInputMode(panelHandle, StartRu, 0);
        return 0;
    }
    DeferredRun(nullptr);
    return 0;
}

int LOOK_F(int, int, int event, void*, int, int)
{
    if (event != EVENT_COMMIT) return 0;
    if (!ShowAtWrite()) MessagePopup(Msg(Adc8String), Msg(Run1String));
    LookMode = 1;
    WriteEnable = 0;
    RunInput();
    return 0;
}

int PAUSE_F(int, int, int event, void*, int, int)
{
    if (event == EVENT_COMMIT) PauseEvent = 1;
    return 0;
}

int STOP_F(int, int, int event, void*, int, int)
{
    if (event == EVENT_COMMIT) AskRunToStop();
    return 0;
}
