// The plug-in host: the host's record of each loaded plug-in (PluginStr in
// PluginList), loading and binding a plug-in library, plug-ins acting as
// devices of the device tree, the run cycle around a recording (set-up,
// input ring, block calls on a thread of each plug-in's own, start and
// stop), the recalculation of a stored record through a plug-in, and the
// text export of a plug-in's outputs.
//
// Threads: everything runs on the user-interface thread except the feeding
// of the plug-ins during a run (plugin_feed.h). Calls into one plug-in never
// overlap: they pass its library's gate. The user-interface thread never
// calls a plug-in itself: its calls run on a thread of their own while the
// window is kept drawn (CallPluginForWindow), and a plug-in still inside a
// call given up on is not called and says which call that is. The outputs of a call are copied into host memory
// while the call is in hand; nothing reads the plug-in's memory later.
//
// Texts in a record's char arrays (name, captions, list items) are code page
// 1251 as the plug-in gave them; they become UTF-8 where they meet the user
// interface or a device row.
#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <vector>

#include "hardware_records.h"
#include "include/plugin.h"
#include "platform/os/library.h"
#include "plugin_host/plugin_feed.h"
#include "plugin_host/plugin_texts.h"

// Sample format code of a source row (its own, else its catalogue's).
std::int32_t SourceSampleFormat(const DeviceTreeStr& src);

// Catalogue row of the plug-in entry (type code 100, "Plugin", double samples).
inline constexpr std::int32_t PluginTypeIndex = 23;
inline constexpr int MaxPlugins = 100;
// Room an error text of the set-up call needs: the plug-in name, the
// plug-in's own text and the words of the message.
inline constexpr std::size_t PluginErrorTextBytes = 512;
// Version handed to a plug-in in the describe call.
inline constexpr std::int32_t PluginHostVersion = 548;
// Tab control of the main panel that carries the plug-in pages, and the
// index of the host's last own page.
inline constexpr std::int32_t PluginTabControl = 42;
inline constexpr std::int32_t PluginHostLastTab = 2;
inline constexpr std::int32_t PluginGraphStartPoints = 32768;
// The fastest new channels a plug-in may announce: far above every device
// of the catalogue, low enough that frame counts derived from it stay
// within 64 bits.
inline constexpr double PluginMaxChannelRateHz = 1.0e9;
// The largest input or output buffer a plug-in's block limits may ask for.
inline constexpr std::uint64_t PluginMaxBufferBytes = std::uint64_t{1} << 30;
// The most a call's answer may bring for display (the points of all its
// plot series together, its marks, its table rows); a larger count is cut
// there. Every shipped plug-in stays well within them.
inline constexpr std::uint64_t PluginMaxGraphPoints = std::uint64_t{1} << 20;
inline constexpr std::int32_t PluginMaxMarks = 1 << 16;
inline constexpr std::int32_t PluginMaxTableRows = 4096;
// A call made for the user-interface thread that has not returned after this
// long (real time) is shown to the user as waited for, in a box that lets
// the user give it up. Only what is shown depends on it.
inline constexpr int PluginWaitShownMs = 300;
// When the run's wait for its plug-ins was cut short (a further Stop, a
// fault, an end at once), the stop gives a plug-in's thread this moment
// before it looks at its call (real time)...
inline constexpr int PluginBusyWaitMs = 200;
// ...and a call under way this long to return (real time, counted from the
// stop). Otherwise the run waited for the call, judged by its progress
// (plugin_progress.h).
inline constexpr int PluginStopWaitMs = 500;

// Geometry of one display object in one view (the plug-in page or the side
// window), as the plug-in laid it out or the user placed it. The first four
// fields place the control (height and width 0: the size it was created
// with); the others are measured from the controls when splitters are put
// around it, the frame enclosing control, label and digital display.
struct PluginObjectPlaceStr {
    std::int32_t top, left, height, width;
    std::int32_t label_top, label_left, label_height, label_width;
    std::int32_t no_digital_display; // nonzero: the control has no digital display
    std::int32_t digital_top, digital_left, digital_height, digital_width;
    std::int32_t frame_top, frame_left, frame_height, frame_width; // frame_top at least 1
};

// Calls into one loaded library never overlap, as the plug-in contract
// asks: every record of the library and its feeding thread share this gate.
// A thread still inside a call keeps it, so the call is never overlapped by
// one from a record made afresh meanwhile. Beside it the gate keeps the one
// record of which call is under way, and of which call the host gave up on
// while its thread is still inside it (the plug-in is left out until that
// call returns); any thread may read both.
struct PluginGateStr {
    std::mutex mutex;
    std::atomic<PluginCall> in_call{PluginCall::none};
    std::atomic<PluginCall> hung_in{PluginCall::none};
};

// The call that holds the plug-in: the one given up on while still inside
// it, else the one under way (none: the plug-in is free).
PluginCall PluginCallHolding(const PluginGateStr& gate);

// Marks the call a thread makes into the plug-in behind a gate, whose mutex
// the thread holds, for as long as it lives.
class PluginCallUnderWay {
public:
    PluginCallUnderWay(PluginGateStr& gate, PluginCall call) : gate_(gate) { gate_.in_call = call; }
    ~PluginCallUnderWay() { gate_.in_call = PluginCall::none; }
    PluginCallUnderWay(const PluginCallUnderWay&) = delete;
    PluginCallUnderWay& operator=(const PluginCallUnderWay&) = delete;

private:
    PluginGateStr& gate_;
};

// A description or layout call given up on while its thread stays inside
// it. The thread marks it returned once the call is over (its answer then
// whole, and no longer written); the interface thread, once idle, takes the
// answer into the plug-in's row as it would have taken a prompt one.
struct PluginLateAnswerStr {
    std::atomic<bool> returned{false};
    std::function<void(int row)> take;
};

// The host's record of one plug-in. A value-initialised record is the empty
// record (all zero, no buffers).
struct PluginStr {
    // Description and parameters (code page 1251 texts).
    char name[256];
    char dll_path[2572];
    std::int32_t stopped;
    std::int32_t min_nch, max_nch;
    char channel_names[32][64];
    std::int32_t plugin_nch;
    std::int32_t source_device; // device row of the source, -1 none
    std::int32_t parameters;
    char parameters_names[32][64];
    std::int32_t parameters_type[32]; // 0 integer, 1 real, 2 list
    double min_parameters_dbl[32], max_parameters_dbl[32], default_parameters_dbl[32], value_parameters_dbl[32];
    std::int32_t min_parameters_int[32], max_parameters_int[32], default_parameters_int[32],
        value_parameters_int[32];
    char ring_names[32][32][64];

    // Set-up answer.
    std::int32_t input_kadrs_min, input_kadrs_max, no_omit_old_data;
    std::int32_t out_buffer_kadrs; // set once, from the first set-up answer
    char no_blocks;
    // Why the last set-up call failed (empty after one that succeeded).
    HeldTwoLanguageText setup_error;

    // Page and display objects (the plug-in windows).
    std::int32_t tab_panel, tab_page_index, tab_panel_page, control_tab, objects_tab, control_panel,
        control_panel_page, objects_panel;
    std::int32_t object_ctrl[100];
    PluginVisualStr visual_default[100];
    PluginVisualStr visual[100];
    std::int32_t visual_customised[100];
    std::int32_t objects_n;
    std::int32_t splitter_ctrl[100][4];
    char cursor_numbers[100][10];
    char host_cursor_number[100];
    char cursor_change_flag[100][10];
    double cursor_x[100][10], cursor_y[100][10];
    std::int32_t cursors_placed;
    std::int32_t panel_height, panel_width;

    // Run buffers. The input ring of a run lives with the plug-in's feeding
    // thread (feeder, during a run); its size is kept here, in samples of
    // the source. The input and output buffers serve the calls of the
    // user-interface thread, and the feeding thread's during a run.
    std::int64_t ring_bytes, ring_samples, ring_kadrs;
    std::vector<double> input_buffer;
    std::int64_t input_buffer_bytes, input_buffer_samples, input_buffer_kadrs;
    std::vector<double> out_buffer;
    std::int32_t calibrate;
    double calibr_zero[32], calibr_scale[32], calibr_offset[32];
    std::shared_ptr<PluginFeedStr> feeder; // from the run's preparation to its stop
    PluginRunFiguresStr run_figures;       // of the runs since the last report
    // The row's last open call did not answer (given up, or held by a call
    // given up before): the row stays closed and is left out of runs,
    // named, rather than refusing them.
    bool open_unanswered;
    // The answer of the description or layout call given up on last, while
    // it is still to come.
    std::shared_ptr<PluginLateAnswerStr> late_answer;

    // Display copies of the last outputs, in host memory; the
    // user-interface thread writes and draws them.
    double slow_value[100];
    std::array<std::vector<double>, 32> graph_y, graph_x;
    std::int32_t graph_n[32];        // points to draw, 0 once drawn
    std::int32_t graph_capacity[32]; // points allocated
    std::vector<GraphObjectStr> graph_objects;
    std::vector<TableDataRowStr> table_rows;
    std::int32_t graph_control_index[32], graph_color[32], graph_line_type[32], graph_line_mode[32],
        graph_delete[32];
    char graph_name[32][32];
    std::uint64_t kadr_number;
    // The columns of the table objects of the last layout answer, copied
    // during the call; table_object of the objects points here.
    std::shared_ptr<std::vector<TableStr>> table_columns;

    // View state.
    std::int32_t pause;
    std::int32_t no_host_cursor, host_cursor_mode;
    PluginObjectPlaceStr place[100], spec_place[100];
    std::int32_t splitters_on, place_customised, spec_place_customised;
    double exchange_time, exchange_time_max; // s
    std::int32_t exchange_time_new;
    std::int32_t cont;
    std::int32_t append_no_request;

    // Library.
    os::LibraryHandle hinstance;
    PluginInfoProc info_fn;
    PluginVisualSettingProc visual_fn;
    PluginDataInfoProc data_info_fn;
    PluginDataExchangeProc exchange_fn;
    PluginStartInputProc start_fn; // null when the library has none
    PluginStopInputProc stop_fn;   // null when the library has none
    char ttl_read_flag;
    std::shared_ptr<PluginGateStr> gate; // of the library, once opened
};

extern PluginStr PluginList[MaxPlugins];
extern std::int32_t PluginN;
extern PluginStr PluginListRestore[MaxPlugins];
extern PluginStr SpecPlugin;
// Directory of the library the user chose last (UTF-8, empty at start).
extern std::string PluginLastDirectory;

// ---- Calls into the plug-in windows and the graph display ------------------
// A null entry does nothing.
struct PluginHostHooks {
    void (*create_plugin_graph_panels)() = nullptr;
    void (*create_graphs)(int keep) = nullptr;
    void (*redraw_graphs)() = nullptr;
    void (*set_status_text)(const char* text) = nullptr; // status control of the main panel
    void (*update_stat_table)(int flag) = nullptr;
    void (*check_segments)() = nullptr;   // default: CheckSegments
    // The plug-in windows: DAC pages inserted from page 3 on (their count),
    // the splitters of a display object (side 0 page, 1 side window) and the
    // callback of graph objects whose cursors were moved.
    int (*create_dac_panels)() = nullptr;
    // The hardware-setup dialog opened on device row `row` at tab page `tab`
    // (the plug-in options button of the control panel).
    void (*run_hardware_setup)(int row, int tab) = nullptr;
    int (*plugin_cursor_callback)(int panel, int control, int event, void* data, int event_data1,
                                  int event_data2) = nullptr;
};
extern PluginHostHooks PluginHostCalls;


// ---- Plug-in fields of a device row ------------------------------------------
// Number of inputs the user assigned.
std::int32_t& PluginInputs(DeviceTreeStr& row);
// Source channel of input `i` (0 to 31), one signed byte each.
std::int32_t PluginInputChannel(const DeviceTreeStr& row, int i);
void SetPluginInputChannel(DeviceTreeStr& row, int i, std::int32_t channel);
// Saved parameter values: integer and list values, real values.
std::span<std::int32_t, 32> PluginParamInt(DeviceTreeStr& row);
std::span<double, 32> PluginParamDbl(DeviceTreeStr& row);

// The record of a plug-in device row; null when the row is no plug-in row or
// its index lies outside the list.
PluginStr* PluginOfRow(int row);
// Name of a record in UTF-8.
std::string PluginNameUtf8(const PluginStr& p);
// The serial of plug-in row `row`, its identity among the rows (the settings
// file, the parameter files and the plug-in view find the row by it): the
// record's name cut to the field, in code page 1251 as the record gives it (a
// byte is a letter, so the cut never splits one). Two plug-ins whose names
// begin alike would get the same serial: the later row's then ends in "~2"
// (or the next number free). A row keeps the serial it has while that is
// still one of its name's and no row before it holds it, so the identity
// stays over restarts. `row` may be the row about to be added (DevicesN).
void AssignPluginSerial(int row, const PluginStr& p);
// Names equal without regard to case (code page 1251 letters).
bool SamePluginName(const char* a, const char* b);

// ---- Loading and the plug-in list ----------------------------------------------
// The texts fill `error` (UTF-8) on failure; it stays empty when the call
// was given up because the program closes, which nobody is to be told.
int ReadDllPlugin(const char* path, PluginStr& record, std::string& error);
int AddPluginToDevices(const PluginStr& record, std::string& error, int* row);
int AddPluginToList(const PluginStr& record, std::string& error);
// The record of PluginList other than `except` whose name is `name` (case
// aside), -1 none.
int PluginNamed(const char* name, int except = -1);
// Row `row` takes record `k` of PluginList, just described, as the list is
// made at start-up: its serial, its catalogue row and its saved parameters.
void EnterDescribedPlugin(int row, int k);
int PluginInit(int row);
int PluginClose(int row);
// Whether the used plug-in row stays closed because its open call did not
// answer: it is left out of a run, named in the run's report, and the
// devices record without it.
bool PluginLeftOutUnopened(int row);
// The loader's text of the last failed PluginInit, in the language of the
// moment.
const std::string& PluginInitError();
// The panels a record loads for its windows (the page and control-panel
// templates) go with the record: discarded when it is thrown away, released
// (handles cleared, nothing discarded) when it moved to another slot.
void DiscardPluginPanels(PluginStr& p);
void ReleasePluginPanels(PluginStr& p);
// The gate of a loaded library, shared while anything holds it.
std::shared_ptr<PluginGateStr> PluginGateOf(os::LibraryHandle library);
// A call into a plug-in made for the user-interface thread. It runs on a
// thread of its own, which owns everything `call` touches (the call's copy
// of its inputs and room for its outputs). After PluginWaitShownMs the
// user-interface thread shows a box that names the plug-in (`name`, UTF-8)
// and the call and lets the user give it up, and waits in its event loop,
// the windows drawn and the program's events going on; a slow call is
// waited for as long as it takes. The call is given up without the user only when it makes no
// progress: its thread sleeps, neither running nor ready to run, over nine
// tenths of PluginCallReturnMs, as a thread blocked on something that never
// comes does, where a working call runs or at least waits for a processor,
// however busy the machine. A call given up on leaves its thread behind with
// a reference of its own to the library at `library_path`, and the gate
// names the call (hung_in) until it returns; the plug-in is not called
// meanwhile.
enum class PluginCallEnd {
    answered,
    busy,     // not called: an earlier call has not returned, or it was given up while waiting
    given_up, // the call did not return: its thread was left behind
    closing,  // as given_up, because the program is closing: nothing more is to be told
};
PluginCallEnd CallPluginForWindow(const std::shared_ptr<PluginGateStr>& gate, const char* library_path,
                                  const std::string& name, PluginCall which, std::function<void()> call);
// A data call (PluginCall::exchange or PluginCall::start) of plug-in `p`
// made for the window with `data` as the caller prepared it, whose
// data_to_plugin and data_from_plugin point into p.input_buffer and
// p.out_buffer (or are null): the call is made on copies of its own. Once
// answered, `data` holds the answer (pointing at the host's buffers again),
// p.out_buffer what the plug-in wrote there and, with `outputs`, the display
// outputs copied while the call was in hand.
PluginCallEnd CallPluginDataForWindow(PluginStr& p, PluginCall which, PluginDataStr& data,
                                      PluginOutputsStr* outputs = nullptr);
// A thread whose call was given up on, left behind (+1), or ended after
// all (-1); the count is PluginThreadsLeftBehind (plugin_feed.h).
void CountPluginThreadLeftBehind(int change);
// Interface thread, idle (a call given up on came back meanwhile): the late
// answers of the plug-in rows whose calls have returned are taken. A row
// whose description came late is opened then, its page made and its set-up
// made, and it takes part in the next Start; a layout that came late gives
// the page its objects.
void TakeLatePluginAnswers();
// The name a plug-in is told by: its own, else its library's file name.
std::string PluginShownName(const PluginStr& p);
// "Error of plugin <name>: <reason>" for a plug-in whose call behind `gate`
// could not be made or did not return: the reason names the call it hangs
// in, when one does.
TwoLanguageText PluginNotAnsweringText(const std::string& name, const PluginGateStr* gate);
// "Error of plugin %s: <reason>" for a plug-in that cannot be called now.
TwoLanguageText PluginBusyText(const PluginStr& p);
// Lets go of a reference to a plug-in library on a thread of its own, as
// the loader may be held by another library's loading. The library itself
// stays loaded until the process ends, whatever its references: a thread
// of its own may still run its code. Its destructors run in the process's
// exit, which does not wait long for them (EndProgramProcess). The library
// a plug-in was described from keeps one reference until the program's
// end (ReleaseKeptPluginLibraries).
void ReleasePluginLibrary(os::LibraryHandle library);
void ReleaseKeptPluginLibraries();
// Waits at most `wait_ms` (real time) for the unloads under way to end;
// false when some still run: the process then ends without them.
bool PluginUnloadsEnded(int wait_ms);
inline constexpr int PluginUnloadWaitMs = 1000;
// Moves record `from` of PluginList onto `to`, whose own panels go.
void MovePluginRecord(int from, int to);
void BAR_START_PLUGIN_F(int menuBar, int menuItem, void* callbackData, int panel);

// ---- Plug-in devices --------------------------------------------------------------
int CreatePluginList();
int ConnectPluginToAdc(int row);
void UpdatePluginHardware();
void SavePluginParms();
void LoadPluginParms(int row);
void UpdatePluginFilename(int row);
int TestPluginIndex(const char* name);
// Shows why the plug-in row, switched on, is not opened, unless the user
// has been told already.
void InformPluginError(int row);
// Keeps why the plug-in row cannot be opened or take part in a run (UTF-8);
// `tell` shows it at once, unless the user has been told already.
void SetPluginError(int row, const TwoLanguageText& text, bool tell);
// While one lives (user-interface thread), a refusal is kept without being
// shown: its caller names it in a word of its own (Start refuses the run
// with the reason), so that the user reads it once.
class PluginErrorsKeptForCaller {
public:
    PluginErrorsKeptForCaller();
    ~PluginErrorsKeptForCaller();
    PluginErrorsKeptForCaller(const PluginErrorsKeptForCaller&) = delete;
    PluginErrorsKeptForCaller& operator=(const PluginErrorsKeptForCaller&) = delete;
};
// A plug-in row that is switched on but not opened tries to open again
// (the user selected it); a refusal is told.
void ReopenPluginRow(int row);

// ---- Run cycle -----------------------------------------------------------------
// `text` receives the error (at most PluginErrorTextBytes bytes, UTF-8) in
// the language of the moment; the record keeps it in both (setup_error).
// 0 ready; 1 refused or not opened; PluginBusy when the plug-in is still
// inside an earlier call and was not asked.
inline constexpr int PluginBusy = 2;
int ExchangePluginDataInfo(int row, char* text);
int AllocatePluginMemory(int row);
void FreePluginMemory();
int StartPlugin(int row);
int StopPlugin(int row);
// The outputs of a call just made (the call still in hand: the plug-in has
// not been called again) copied into the record for display.
void CopyPluginDataToPlg(PluginStr& plugin, const PluginDataStr& data, double time_s);
void CopySlowToData(const PluginStr& plugin, PluginDataStr& data);
// The steps of that copy: the outputs out of the plug-in's memory, each
// count cut to what its memory can hold, merged into `into` (a later call's
// outputs replace an earlier one's); then into the record.
void CopyPluginOutputs(const PluginDataStr& data, double time_s, PluginOutputsStr& into);
void ApplyPluginOutputs(PluginStr& plugin, PluginOutputsStr& outputs);
// User-interface thread: the display outputs the plug-in's feeding thread
// made since the last time, into the record.
void CollectPluginOutputs(PluginStr& plugin);
void HandlePluginTtlAndDac(const PluginDataStr& data, int row, int flag);

// The report of the runs since the last one: a line for each plug-in that
// lost input or output, did not answer (naming the call), or was left out
// of a run inside an earlier call (empty when none), and the name
// of a plug-in whose stop request ended the input (empty when none);
// `left_out`, given, says whether a plug-in took no part in the run at all.
// The figures start again.
void TakePluginRunReport(std::string& losses, std::string& stopped_by, bool* left_out = nullptr);

// ---- Recalculation of a stored record -----------------------------------------
// The command for plug-in device `row`; 0 done, 1 ended with a message.
int RecalculatePlugin(int row);
// The recalculate button; finds its plug-in by the panel (see
// PluginRowOfControlPanel).
int PLUGIN_RECALCULATE_F(int panel, int control, int event, void* callbackData, int eventData1, int eventData2);

