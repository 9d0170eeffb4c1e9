// Segments added during a recording: the request on the user-interface
// thread (ADDSEGMENT), its execution on the acquisition thread, the input
// progress indicator and the in-place rotation of a sample ring.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <memory>
#include <new>

#include "analysis/segments.h"
#include "engine/adc.h"
#include "shared/hardware.h"
#include "shared/language.h"
#include "shared/language_uir.h"
#include "shared/main_dialogs.h"
#include "shared/main_state.h"
#include "shell/run.h"
#include "shared/var.h"
#include "display/graph.h"
#include "display/stripchart.h"
#include "platform/ui/userint.h"
#include "platform/utility/clock.h"
#include "shared/file_samples_format.h"
#include "velmora_uir.h"

std::int32_t AddSegmentTimeSamples = 0;
std::int64_t AddSegmentSamples[MaxDevices] = {};
std::int64_t AddSegmentAllSamples[MaxDevices] = {};
std::int32_t AddSegmentsN = 0;

namespace {

constexpr int SegmentPanelNumber = ADDSEGMENT;
constexpr int HourCtrl = ADDSEGMENT_HOUR, MinuteCtrl = ADDSEGMENT_MINUTE, SecondCtrl = ADDSEGMENT_SECOND;
constexpr int CommentCtrl = ADDSEGMENT_COMMENT;
constexpr int NumberCtrl = ADDSEGMENT_NUMBER;
constexpr int ProgressSlider = MAINPANEL_PROGRESS;
constexpr int StripSegmentMark = 4;
constexpr std::int32_t LshiftScratchSamples = 1'048'576;

const LanguageItemStr LanguageADDSEGMENT_PNL[] = {
    {0, ATTR_TITLE, 2, "Добавление сегмента", "Add segment "},
    {HourCtrl, ATTR_LABEL_TEXT, 0, "Часы", "Hour"},
    {MinuteCtrl, ATTR_LABEL_TEXT, 0, "Минуты", "Minute"},
    {SecondCtrl, ATTR_LABEL_TEXT, 0, "Секунды", "Seconds"},
    {NumberCtrl, ATTR_LABEL_TEXT, 0, "Номер добавляемого сегмента", "Adding segment number"},
    {CommentCtrl, ATTR_LABEL_TEXT, 0, "Комментарий к сегменту (не больше 255 символов)",
     "Comment to segment (up to 255 chars)"},
    {ADDSEGMENT_CHANGETIME, ATTR_LABEL_TEXT, 9, "ИЗМЕНИТЬ ВРЕМЯ", "CHANGE TIME"},
    {ADDSEGMENT_ADD, ATTR_LABEL_TEXT, 9, "ДОБАВИТЬ", "ADD"},
    {ADDSEGMENT_DISCARD, ATTR_LABEL_TEXT, 9, "ОТМЕНИТЬ", "DISCARD"},
    {-1, 0, 0, "", ""},
};

// State of the open panel.
int SegmentPanel = 0;
std::int32_t RequestTime = 0;           // time() when the panel opened
std::int32_t RequestSecondsOfDay = 0;   // the same as seconds of the local day
std::int32_t EarliestStart = 0;         // start of the current segment
std::int32_t ProposedStart = 0;
bool SegmentPanelIsPopup = false;

util::LocalDateTime LocalOf(std::int32_t seconds)
{
    return util::ToLocalDateTime(static_cast<std::int64_t>(seconds) * 1'000'000'000);
}

void ShowTime(std::int32_t seconds)
{
    const util::LocalDateTime t = LocalOf(seconds);
    SetCtrlVal(SegmentPanel, HourCtrl, t.hour);
    SetCtrlVal(SegmentPanel, MinuteCtrl, t.minute);
    SetCtrlVal(SegmentPanel, SecondCtrl, t.second);
}

void ClosePanel()
{
    RemoveDialog(SegmentPanel, SegmentPanelIsPopup);
    SegmentPanel = 0;
}

double MarkInDisplayUnit(std::uint64_t native)
{
    if (RunCalls.native_to_div) return RunCalls.native_to_div(native);
    if (AdcCalls.native_to_div) return AdcCalls.native_to_div(native); // the strip charts' unit
    return static_cast<double>(native) / 10'000'000.0;
}

// The acquisition thread of the recording is still there to split the
// segments (the panel opens only during a recording, and the thread marks
// its end, which stays marked until the next run prepares).
bool RecordingTakesSegments() { return complete.load() == 0; }

// Frames a time span of `dt` seconds covers on a row.
std::int64_t FramesIn(std::int32_t dt, double kadr_period)
{
    return kadr_period > 0 ? static_cast<std::int64_t>(1'000'000.0 * dt / kadr_period) : 0;
}

} // namespace

void AddRunSegment()
{
    if (WriteEnable.load() == 0 || PauseMode.load() || AddSegmentFlag.load() || SegmentPanel != 0) return;
    for (int r = 0; r < DevicesN; ++r) {
        // The segment as far as it has arrived, the blocks still being
        // written included: where the strip mark of the request stands.
        AddSegmentSamples[r] = CurrentSegmentSamples(r);
        AddSegmentAllSamples[r] = n_pointsArray[r].load();
    }
    AddSegmentTimeSamples = static_cast<std::int32_t>(util::WallTimeSeconds());
    int ref = -1;
    for (int r = 0; r < DevicesN && ref < 0; ++r)
        if (DevicesTree[r].in_run) ref = r;
    if (ref < 0) return;
    SegmentPanel = LoadPanel(0, "velmora.uir", SegmentPanelNumber);
    if (SegmentPanel < 0) {
        SegmentPanel = 0;
        return;
    }
    SetPanelLanguage(SegmentPanel, LanguageADDSEGMENT_PNL);
    AddSegmentsN = DevicesN;
    RequestTime = AddSegmentTimeSamples;
    ProposedStart = RequestTime;
    ShowTime(RequestTime);
    const util::LocalDateTime t = LocalOf(RequestTime);
    RequestSecondsOfDay = t.hour * 3600 + t.minute * 60 + t.second;
    const SegmentStr* current = SegmentsN.load() > 0 ? SegmentsNew[SegmentsN.load() - 1][ref].get() : nullptr;
    EarliestStart = current ? current->seg_start_time : RequestTime;
    SetCtrlVal(SegmentPanel, NumberCtrl, SegmentsN.load() + 1);
    SegmentPanelIsPopup = ShowDialogBesideRun(SegmentPanel);
}

void ADD_SEGMENT_BAR_F(int, int, void*, int) { AddRunSegment(); }

int ADD_SEGMENT_CLOCK_F(int, int, int event, void*, int, int)
{
    if (event != EVENT_COMMIT || SegmentPanel == 0) return 0;
    int hour = 0, minute = 0, second = 0;
    GetCtrlVal(SegmentPanel, HourCtrl, &hour);
    GetCtrlVal(SegmentPanel, MinuteCtrl, &minute);
    GetCtrlVal(SegmentPanel, SecondCtrl, &second);
    auto t = static_cast<std::uint32_t>(second + 60 * minute + 3600 * hour);
    t = std::min(t, static_cast<std::uint32_t>(RequestSecondsOfDay));
    ProposedStart = std::max(RequestTime - (RequestSecondsOfDay - static_cast<std::int32_t>(t)), EarliestStart);
    ShowTime(ProposedStart);
    return 0;
}

int SEGMENT_PNL_DONE_F(int, int, int event, void*, int, int)
{
    if (event != EVENT_COMMIT || SegmentPanel == 0) return 0;
    if (!RecordingTakesSegments()) {
        // Nothing would carry the request out any more.
        ClosePanel();
        MessagePopup(Msg(Adc8String), Msg(Run17String));
        return 0;
    }
    const int next = SegmentsN.load();
    if (next < MaxSegments) {
        GetCtrlVal(SegmentPanel, CommentCtrl, SegmentsComment[next], sizeof SegmentsComment[next]);
        AddSegmentTime = ProposedStart;
        AddSegmentFlag = 1; // last: the acquisition thread reads the rest after it
    }
    ClosePanel();
    return 0;
}

int SEGMENT_PNL_F(int, int, int event, void*, int, int)
{
    if (event == EVENT_COMMIT && SegmentPanel != 0) ClosePanel();
    return 0;
}

namespace {

// Splits the current segment of every row `dt` seconds before the request:
// the new segment takes the samples since then. Returns the first row of the
// run with channels (-1 none), or -2 when no segment can be added. Called
// with SegmentsMutex held.
int SplitCurrentSegment(std::int32_t dt, std::int32_t start)
{
    const int old = SegmentsN.load() - 1;
    if (AddOneSegment() != AddSegmentOk) return -2;
    int ref = -1;
    for (int r = 0; r < DevicesN; ++r) {
        const DeviceTreeStr& d = DevicesTree[r];
        // A row without channels has no frames to split.
        if (!d.in_run || d.nch <= 0) continue;
        if (ref < 0) ref = r;
        const std::int64_t back_samples = FramesIn(dt, d.kadr_period) * d.nch;
        // Never more than the segment holds: a block that was still being
        // written at the request may have failed to reach the disk.
        const std::int64_t kept =
            std::min(back_samples < AddSegmentSamples[r] ? AddSegmentSamples[r] - back_samples : 0,
                     current_segment_lengthArray[r].load());
        if (SegmentStr* seg = SegmentsNew[old][r].get()) seg->seg_length = kept / d.nch;
        if (SegmentStr* seg = SegmentsNew[old + 1][r].get()) {
            seg->seg_start_time = start;
            seg->seg_length = (current_segment_lengthArray[r].load() - kept) / d.nch;
            seg->seg_flag = 1;
        }
        current_segment_lengthArray[r] -= kept;
    }
    return ref;
}

} // namespace

int AddSegmentInRealTime(std::int32_t start)
{
    const int count = SegmentsN.load();
    if (count >= MaxSegments || count == 0 || DevicesN != AddSegmentsN) return 1;
    if (static_cast<std::uint32_t>(start) > static_cast<std::uint32_t>(AddSegmentTimeSamples)) return 1;
    const std::int32_t dt = AddSegmentTimeSamples - start;
    int ref = -1;
    {
        // The user-interface thread reads the segments while the run goes on
        // (the parameter file kept current): it never sees half a split.
        const std::scoped_lock hold(SegmentsMutex);
        ref = SplitCurrentSegment(dt, start);
    }
    if (ref == -2) return 1;
    if (RunCalls.create_panel_segments) RunCalls.create_panel_segments(1);
    if (ref < 0) return 0;
    const DeviceTreeStr& d = DevicesTree[ref];
    const auto frames = static_cast<std::uint64_t>(AddSegmentAllSamples[ref]) / static_cast<std::uint64_t>(d.nch);
    const auto back = static_cast<std::uint64_t>(FramesIn(dt, d.kadr_period));
    const std::uint64_t mark = frames > back ? frames - back : 0;
    // The mark text is built in its own buffer, so the message table stays
    // unchanged and any segment count fits.
    std::snprintf(StripSegmentText, sizeof StripSegmentText, "%s%3u", Msg(Strip2String, StripSegmentMark),
                  static_cast<unsigned>(SegmentsN.load()));
    StripTextLastX = MarkInDisplayUnit(static_cast<std::uint64_t>(static_cast<double>(mark) * d.kadr_period * 10.0));
    StripTextEvent = StripSegmentMark;
    return 0;
}

int SetInputSlider(int)
{
    const std::uint64_t written = WritedAllPoints.load();
    const double value = ExpectedAllPoints != 0 && written != 0
                             ? 100.0 * static_cast<double>(written) / static_cast<double>(ExpectedAllPoints)
                             : 0.0;
    SetCtrlVal(panelHandle, ProgressSlider, value);
    return 0;
}

int Lshift(void* ring, std::int32_t n, std::int32_t shift)
{
    const std::size_t bytes = static_cast<std::size_t>(PointBytes > 0 ? PointBytes : 1);
    std::unique_ptr<std::byte[]> scratch(new (std::nothrow) std::byte[LshiftScratchSamples * bytes]);
    if (!scratch) return 1;
    if (n <= 0 || shift <= 0 || shift >= n) return 0;
    auto* base = static_cast<std::byte*>(ring);
    auto at = [&](std::int64_t sample) { return base + sample * static_cast<std::int64_t>(bytes); };
    // Rotate in steps no larger than the scratch buffer: each step saves the
    // front, moves the rest down and puts the front at the end.
    std::int32_t remaining = shift;
    while (remaining > 0) {
        const std::int32_t step = std::min(remaining, LshiftScratchSamples);
        std::memcpy(scratch.get(), at(0), static_cast<std::size_t>(step) * bytes);
        std::memmove(at(0), at(step), static_cast<std::size_t>(n - step) * bytes);
        std::memcpy(at(n - step), scratch.get(), static_cast<std::size_t>(step) * bytes);
        remaining -= step;
    }
    return 0;
}

void RunRegisterCallbacks()
{
    RegisterPanelLanguage(SegmentPanelNumber, LanguageADDSEGMENT_PNL);
    RegisterCtrlCallback("RUN_F", RUN_F);
    RegisterCtrlCallback("LOOK_F", LOOK_F);
    RegisterCtrlCallback("PAUSE_F", PAUSE_F);
    RegisterCtrlCallback("STOP_F", STOP_F);
    RegisterMenuCallback("ADD_SEGMENT_BAR_F", ADD_SEGMENT_BAR_F);
    RegisterCtrlCallback("ADD_SEGMENT_CLOCK_F", ADD_SEGMENT_CLOCK_F);
    RegisterCtrlCallback("SEGMENT_PNL_DONE_F", SEGMENT_PNL_DONE_F);
    RegisterCtrlCallback("SEGMENT_PNL_F", SEGMENT_PNL_F);
    RegisterCtrlCallback("DEBUG_F", DEBUG_F);
}

void ShowRunPauseButton()
{
    const int pause = Language == 1 ? 30 : 25;
    const int start = Language == 1 ? 29 : 26;
    SetCtrlAttribute(panelHandle, pause, ATTR_VISIBLE, 1);
    SetCtrlAttribute(panelHandle, start, ATTR_VISIBLE, 0);
}
