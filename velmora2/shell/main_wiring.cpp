// The composition root: every hook table of the program is filled here, once,
// before the main panel is loaded. A hook is a call from a subsystem into one
// built above it (the acquisition engine into the display, the display into
// the hardware-setup dialog, ...); calls that may include their callee's
// header are made directly and have no entry.
//
// One section per table. An entry left empty here is either one whose
// function is still to come (the whole-program test lists them) or one with
// a do-nothing default that its header explains.
#include <string>

#include "analysis/block.h"
#include "analysis/hystogram.h"
#include "analysis/segments.h"
#include "analysis/spektr.h"
#include "engine/adc.h"
#include "shared/hardware.h"
#include "engine/hardware_search.h"
#include "shared/language_uir.h"
#include "shell/language_uir_main.h"
#include "shell/main_start.h"
#include "shared/main_state.h"
#include "shell/run.h"
#include "display/calibr_dialog.h"
#include "display/channels.h"
#include "display/cursor.h"
#include "display/graph.h"
#include "display/graph_new.h"
#include "display/stripchart.h"
#include "display/window.h"
#include "display/zoom.h"
#include "drivers/family.h"
#include "drivers/kmx40.h"
#include "drivers/kmx42.h"
#include "drivers/vorax.h"
#include "hardware_setup/boardmenu.h"
#include "hardware_setup/boardmenu_preview.h"
#include "hardware_setup/dac_graph.h"
#include "hardware_setup/menu_adc_parm.h"
#include "hardware_setup/ttl.h"
#include "platform/os/resources.h"
#include "platform/ui/userint.h"
#include "platform/utility/paths.h"
#include "plugin_host/plugin.h"
#include "plugin_host/plugin_graph.h"
#include "record_files/file.h"
#include "record_files/file_new.h"
#include "velmora_uir.h"

namespace {


// Message, Confirm and Status are named functions rather than lambdas because several tables store
// the same ones. Whatever MessagePopup returns is dropped here, as the callers of this entry get
// no result.
void Message(const char* title, const char* text) { MessagePopup(title, text); }
int Confirm(const char* title, const char* text) { return ConfirmPopup(title, text); }
// ShowStatusLine is also called with a function that makes the text (see InstallRecordFileCalls).
// This wrapper settles on the plain text form, so its address can be stored without choosing
// between the two.
void Status(const char* text) { ShowStatusLine(text); }

// The settings-file dialogs: the save dialog takes any name, the load dialog
// only an existing file; both restrict the extension to ".grb".
bool ChooseSettingsFileToSave(const char* title, std::string& path)
{
    // The test is for no selection, so the name of an existing file and a new name both go on. On
    // a cancel the function returns false and the caller must not use path.
    if (FileSelectPopup("", "*.grb", "", title, VAL_SAVE_BUTTON, &path) == VAL_NO_FILE_SELECTED) return false;
    // Done only after a choice, so a cancelled dialog never reaches the extension step. The result
    // is a path object, turned back into the string that the caller handed in.
    path = util::WithDefaultExtension(path, ".grb").string();
    return true;
}
bool ChooseSettingsFileToLoad(const char* title, std::string& path)
{
    // Stricter than the save dialog: any answer but an existing file gives false. No extension is
    // added here, since the name chosen already belongs to a file on disk.
    return FileSelectPopup("", "*.grb", "", title, VAL_LOAD_BUTTON, &path) == VAL_EXISTING_FILE_SELECTED;
}
// Returns the chosen path, or an empty string when no existing file was selected. The caller has
// no other sign of a cancel, so it must test for empty before it opens anything.
std::string SelectRecordFile(const std::string& title, const std::string& start_dir)
{
    std::string path;
    if (FileSelectPopup(start_dir.c_str(), "*.par;*.gfl", "*.par;*.gfl;", title.c_str(), VAL_LOAD_BUTTON, &path) !=
        VAL_EXISTING_FILE_SELECTED)
        return {};
    return path;
}

// Like the other sections that begin by assigning a fresh table, this one first puts each entry
// back to its default. An entry not named below therefore ends up at that default, and a
// replacement made earlier, say by a test, is lost if the section runs again.
void InstallStartUpCalls()
{
    StartUpHooks& c = StartUpCalls;
    c = StartUpHooks{};
    // A lambda without captures converts to a plain function pointer. It is used where the
    // function's own address would not fit: a pointer needs the exact parameter and result types
    // and carries no default arguments.
    c.load_velmora_option = [](const char* path, int from_menu) { return LoadVelmoraOption(path, from_menu); };
    c.open_devices_at_start_up = OpenDevicesAtStartUp;
    c.open_vorax_dll = OpenVoraxDll;
    c.board_set_ttl = SetTtlOutputsWithinLimit;
    c.load_new_velmora_file = LoadNewVelmoraFile;
    c.reopen_last_record = ReopenLastRecord;
    c.change_x_scale = ChangeXScale;
    c.up_date_bar_window_check = UpDateBarWindowCheck;
    c.create_plugin_graph_panels = [] { CreatePluginGraphPanels(); };
    c.fit_plugin_pages = FitPluginPagesToSize;
    c.redraw_x_scale = RedrawXScale;
    c.set_series_led = SetSeriesLed;
    c.set_sync_led = SetSyncLed;
}

void InstallAdcCalls()
{
    AdcHooks& c = AdcCalls;
    c = AdcHooks{};
    c.set_status_text = Status;
    c.confirm_popup = Confirm;
    c.message_popup = Message;
    c.process_events = ProcessRunEvents;
    c.show_pause_button = ShowRunPauseButton;
    c.create_panel_segments = CreatePanelSegments;
    // The setting is read at each call, not when the table is filled, so a change made after
    // start-up reaches the acquisition engine. The same holds for x_units below.
    c.show_at_write = [] { return static_cast<int>(WindowSetting.show_at_write); };
    c.x_units = [] { return static_cast<int>(WindowSetting.x_units); };
    // Units 0 to 6 index TimeScaleName; any other value gives an empty string instead of a read
    // outside those seven names. Unit 6 returns TimeScaleName[6], while 7 and -1 both return "".
    // The return type is written out so that both branches give a const char*.
    c.time_scale_name = [](int unit) -> const char* { return unit >= 0 && unit < 7 ? TimeScaleName[unit] : ""; };
    c.native_to_div = NativeToDiv;
    c.chart_thread = [](int first) { ChartThread(first); };
    c.update_stat_table = [](int full) { UpdateStatTable(full); };
    c.add_segment_in_real_time = [](std::int32_t start) { AddSegmentInRealTime(start); };
    c.set_input_slider = [](int row) { SetInputSlider(row); };
    c.keep_par_files_current = KeepParFilesCurrent;
    c.exchange_plugin_data_info = ExchangePluginDataInfo;
    c.allocate_plugin_memory = AllocatePluginMemory;
    // Each plug-in of a run starts with empty displays.
    c.start_plugin = [](int row) {
        // The windows are emptied before StartPlugin, not after it: in the other order, anything
        // the plug-in shows while it starts would be wiped at once.
        EmptyPluginWindowsOfRow(row);
        StartPlugin(row);
    };
    c.stop_plugin = [](int row) { StopPlugin(row); };
    c.free_plugin_memory = FreePluginMemory;
    // The entry takes no argument, so the engine cannot choose one; the 0 is fixed here.
    c.plugin_thread = [] { PluginThread(0); };
    c.feed_plugins = FeedPlugins;
    c.take_plugin_output = TakePluginOutput;
    c.end_plugin_input = EndPluginInput;
    c.plugin_input_done = PluginInputDone;
    c.plugin_threads_ended = PluginThreadsEnded;
    c.test_rates = CheckRatesOfRun;
}

// Unlike the other sections, this one assigns a single entry and does not reset the table first,
// so any other entry of LanguageCalls keeps what it held.
void InstallLanguageCalls()
{
    // The graph page is built in the language of the moment: the side
    // window's texts and the channel names in the rings come again.
    LanguageCalls.localise_main_pages = [] {
        LocaliseDacPanels();
        LocaliseStatTable();
        LocalisePluginPanels();
        CreateGraphs(1);
    };
}

void InstallRunCalls()
{
    RunHooks& c = RunCalls;
    c = RunHooks{};
    c.make_file_name = MakeFileName;
    c.show_file_name_in_panel = ShowFileNameInPanel;
    c.write_par_file = WriteRunParFile;
    c.load_gfl_file = LoadGflFile;
    c.close_loaded_files = CloseLoadedFiles;
    c.copy_graph_setting_to_devices_tree = CopyGraphSettingToDevicesTree;
    c.create_charts = CreateCharts;
    c.erase_charts = EraseStripCharts;
    c.create_graphs = CreateGraphs;
    c.redraw_graphs = RedrawGraphs;
    c.enable_cursor = EnableCursor;
    c.config_slaider = ConfigSlaider;
    c.update_chanel_menu = UpdateChanelMenu;
    c.demo_switch = DemoSwitch;
    // Passes the same enabled value to each graph that exists. The index is held below both
    // NWindow and MaxGraphWindows, and handles of 0 or less are skipped as graphs not created.
    // With NWindow 3 and handles 12, 0 and 14, the input mode is set on 12 and 14 only.
    c.set_graph_inputs = [](int enabled) {
        for (int w = 0; w < NWindow && w < MaxGraphWindows; ++w)
            if (GraphHandle[w] > 0) SetInputMode(GraphPanel, GraphHandle[w], enabled);
    };
    c.create_stat_table = [](int flag) { CreateStatTable(flag); };
    c.native_to_div = NativeToDiv;
    c.create_panel_segments = CreatePanelSegments;
    c.empty_plugin_windows = EmptyPluginWindows;
    c.take_plugin_run_report = TakePluginRunReport;
    c.test_for_hardware_series = TestForHardwareSeries;
}

void InstallHardwareSearchCalls()
{
    HardwareSearchHooks& c = HardwareSearchCalls;
    c = HardwareSearchHooks{};
    c.show_message = Message;
    // Hands out the program's own buffer, not a copy, so the caller must not free it.
    c.program_dir = [] { return static_cast<const char*>(VelmoraPath); };
    c.plugin_init = PluginInit;
    c.plugin_close = PluginClose;
    c.draw_window = [] { DrawWindowsOnly(); };
}

void InstallDeviceTreeCalls()
{
    DeviceTreeMoveHooks& m = DeviceTreeMoves;
    m = DeviceTreeMoveHooks{};
    // The drivers' tables and the opening's marks of a row move with it.
    m.move_row = [](int from, int to) {
        // Both calls must get the same from and to. If one were left out, its data would stay
        // under the old row number while the rest of the row had moved.
        FamilyMoveRow(from, to);
        OpeningMoveRow(from, to);
    };
    // The address of the counter is stored, not its value, so the device tree sees the count as it
    // is at the time of use. A copy taken here would stay at the number held during start-up.
    m.plugin_count = &PluginN;
    m.plugin_move = MovePluginRecord;

    DeviceTreeVarsHooks& v = DeviceTreeVarsCalls;
    v = DeviceTreeVarsHooks{};
    v.update_plugin_hardware = UpdatePluginHardware;
    v.test_and_correct_time = TestAndCorrectTime;
    v.check_segments = CheckSegments;
    v.convert_time_string_to_seconds = ConvertTimeStringToSeconds;
}

void InstallDriverCalls()
{
    // Called on the acquisition thread: the layer posts the popup and returns.
    Kmx42Calls = Kmx42Hooks{};
    Kmx42Calls.show_error = Message;
    // The KMX40's frames open their segments in the acquisition engine.
    Kmx40Calls = Kmx40Hooks{};
    Kmx40Calls.open_frame_segment = OpenFrameSegment;
}

void InstallRecordFileCalls()
{
    RecordFileHooks& c = RecordFileCalls;
    c = RecordFileHooks{};
    // This table passes std::string, so Message with its const char* parameters does not fit. The
    // c_str() pointers hold for the length of the popup call, as both strings belong to the
    // caller.
    c.message = [](const std::string& title, const std::string& text) { MessagePopup(title.c_str(), text.c_str()); };
    c.create_graphs = CreateGraphs;
    c.redraw_graphs = RedrawGraphs;
    c.create_stat_table = [](int flag) { CreateStatTable(flag); };
    // Here one call both sets the scale and redraws it, in that order, since a redraw made first
    // would still show the old range. The settings-file and start-up tables store ChangeXScale
    // alone, so a caller there has to see to the redraw itself.
    c.change_x_scale = [](std::int64_t left, std::int64_t span) {
        ChangeXScale(left, span);
        RedrawXScale();
    };
    c.update_graph_channels = UpdateGraphChannels;
    c.forget_block = ForgetBlock;
    c.new_side_intervals = SideIntervalsForNewRecord;
    // The function that makes the title is handed on, not called here. When and how often it runs
    // is up to ShowMainTitle, so it should not refer to local variables of the code that passed
    // it. The status line below works the same way.
    c.set_title = [](std::function<std::string()> make) { ShowMainTitle(std::move(make)); };
    c.set_status_line = [](std::function<std::string()> make) { ShowStatusLine(std::move(make)); };
    c.select_record_file = SelectRecordFile;
    c.confirm_panel = ShowConfirmPanel;
    c.ask_calibration = AskOldCalibration;
    c.file_name_panel = ShowFileNamePanel;
    c.test_and_correct_time = TestAndCorrectTime;
}

void InstallSettingsFileCalls()
{
    SettingsFileHooks& c = SettingsFileCalls;
    c = SettingsFileHooks{};
    c.message = Message;
    c.confirm = Confirm;
    c.show_status = Status;
    c.wait_cursor = [](bool on) { SetWaitCursor(on ? 1 : 0); };
    c.choose_save_file = ChooseSettingsFileToSave;
    c.choose_load_file = ChooseSettingsFileToLoad;
    c.create_graphs = CreateGraphs;
    c.change_x_scale = ChangeXScale;
    c.close_loaded_files = CloseLoadedFiles;
    c.close_hardware = DeviceTreeCloseHardware;
    c.init_hardware = DeviceTreeInitHardware;
    c.save_plugin_parms = SavePluginParms;
    c.create_plugin_list = [] { CreatePluginList(); };
    c.plugin_count = PluginSettingsCount;
    c.store_plugin_entry = StorePluginSettingsEntry;
    c.restore_plugin_entry = RestorePluginSettingsEntry;
}

void InstallGraphDisplayCalls()
{
    GraphDisplayHooks& c = GraphDisplayCalls;
    c = GraphDisplayHooks{};
    c.correct_min_points = CorrectMinPoints;
    c.update_graph_channels = UpdateGraphChannels;
    c.update_chanel_menu = UpdateChanelMenu;
    c.enable_cursor = EnableCursor;
    c.update_cursor_info = UpdateCursorInfo;
    c.show_segments_borders = ShowSegmentsBorders;
    c.create_panel_segments = CreatePanelSegments;
    c.set_sync_led = SetSyncLed;
    c.set_series_led = SetSeriesLed;
    c.draw_spektr = [] { DrawSpektr(); };
    c.draw_gist = [] { DrawGist(); };
    c.draw_and_test_hyst_values = DrawAndTestHystValues;
    c.zoom_init = ZoomInit;
    c.plugin_redraw_graphs = PluginRedrawGraphs;
    c.plugin_block_init = PluginBlockInit;
    c.clear_plugin_cursors = ClearPluginCursors;
    c.test_plugin_index = TestPluginIndex;
    c.plugin_view_size = PluginViewSize;
    c.discard_plugin_view_controls = DiscardPluginViewControls;
    c.plugin_span_mouse = PluginSpanMouse;
    // Packs the two heights into the array that CreatePluginGraphSpecWindow takes, main graph
    // first and view second: 400 and 120 become {400, 120}. The array lives only until this call
    // returns, so the callee must not keep its address.
    c.create_plugin_graph_spec_window = [](int main_height, int view_height, int top, int width) {
        const int heights[2] = {main_height, view_height};
        CreatePluginGraphSpecWindow(heights, top, width);
    };
    c.graph_callback = GraphCallback;
    c.chan_menu_callback = ChanMenuCallback;
    c.zoomer_window1_callback = ZoomerWindow1Callback;
    c.cursor_callback = CursorCallback;
    c.mf_zyd = mf_zyd;
    c.mf_zyx = mf_zyx;
    c.snap_callback = SnapCallback;
    c.spektr_callback = SpektrCallback;
    c.spektr_channel_callback = SpektrChannelCallback;
    c.spektr_export = SpektrExport;
    c.spektr_get_time_left = SpektrGetTimeLeft_F;
    c.spektr_get_time_right = SpektrGetTimeRight_F;
    c.gist_callback = GistCallback;
    c.gist_channel_callback1 = GistChannelCallback1;
    c.gist_channel_callback2 = GistChannelCallback2;
    c.gist_get_time_left = GistGetTimeLeft_F;
    c.gist_get_time_right = GistGetTimeRight_F;
    c.gist_var_n = GistVarN_F;
    c.gist_var_width = GistVarWidth_F;
    c.gist_var_get_x = GistVarGetX;
    c.gist_two_channel_callback = GistTwoChannelCallback;
    c.gist_var_export = GistVarExport;
    c.spec_index_callback = SpecIndexCallback;
    c.clamp_side_window_channels = ClampSideWindowChannels;
    c.update_block_info = UpdateBlockInfo;
    c.block_size_change_event = [] { BlockSizeChangeEvent(); };
}

void InstallWindowCalls()
{
    WindowHooks& c = WindowCalls;
    c = WindowHooks{};
    c.create_graphs = CreateGraphs;
    c.create_plugin_graph_panels = [] { CreatePluginGraphPanels(); };
    c.maximize_window = [](int panel) { MaximizeWindow(panel); };
    c.run_hardware_setup = RunHardwareSetup;
    c.window_equal = WINDOW_EQUAL_F;
    // MENU_CHANS_F is a menu callback, called here from code with no menu behind it. Its four
    // arguments are zeros and a null pointer, so it must not come to depend on them.
    c.menu_chans = [] { MENU_CHANS_F(0, 0, nullptr, 0); };
    c.channel_graph_setting = ChannelGraphSetting;
}

void InstallCalibrCalls()
{
    CalibrHooks& c = CalibrCalls;
    c = CalibrHooks{};
    c.calibr_exit = CalibrExit;
    c.maximize_window = [](int panel) { MaximizeWindow(panel); };
}

void InstallStripChartCalls()
{
    StripChartHooks& c = StripChartCalls;
    c = StripChartHooks{};
    c.redraw_x_scale = RedrawXScale;
    c.set_time_axe_format = SetTimeAxeFormat;
    c.convert_time_string_to_seconds = ConvertTimeStringToSeconds;
}

void InstallPluginHostCalls()
{
    PluginHostHooks& c = PluginHostCalls;
    c = PluginHostHooks{};
    c.create_plugin_graph_panels = [] { CreatePluginGraphPanels(); };
    c.create_graphs = CreateGraphs;
    c.redraw_graphs = RedrawGraphs;
    c.set_status_text = Status;
    c.update_stat_table = [](int flag) { UpdateStatTable(flag); };
    c.check_segments = CheckSegments;
    c.plugin_cursor_callback = PluginCursorCallback;
    // The plug-in pages of the main panel follow the DAC generator pages.
    c.create_dac_panels = CreateDacPanels;
    c.run_hardware_setup = RunHardwareSetup;
}

void InstallHardwareSetupCalls()
{
    MenuAdcParmHooks& c = MenuAdcParmCalls;
    c = MenuAdcParmHooks{};
    // An empty optional means that the space could not be found out, which the caller can tell
    // from a full disk, reported as 0 bytes. The return type must be written out, because the two
    // return statements have different types and the compiler could not deduce one.
    c.free_disk_bytes = [](const char* directory) -> std::optional<std::uint64_t> {
        const auto space = os::DiskSpaceOf(directory);
        if (!space) return std::nullopt;
        return space->free_bytes;
    };
    c.available_memory = [] { return os::AvailablePhysicalMemory(); };
    c.is_ntfs = IsNtfs;
}

void InstallAnalysisDisplayCalls()
{
    AnalysisDisplayHooks& c = AnalysisDisplayCalls;
    c = AnalysisDisplayHooks{};
    c.redraw_graphs = RedrawGraphs;
    // The analysis side counts left as unsigned, ChangeXScale as signed, hence the cast. Values
    // below 2^63 come through unchanged, and left must stay in that range. Nothing is redrawn
    // here; redraw_x_scale is a separate entry for that.
    c.change_x_scale = [](std::uint64_t left, std::int64_t span) {
        ChangeXScale(static_cast<std::int64_t>(left), span);
    };
    c.redraw_x_scale = RedrawXScale;
    c.config_slider = ConfigSlaider;
    c.update_cursor_info = UpdateCursorInfo;
    c.native_to_div = NativeToDiv;
    c.div_to_native = DivToNative;
    c.cursor_x_position = [] { return CursorXPosition; };
    // Only stores the position, which the getter above then returns. Bringing the display up to
    // date is left to the caller, for instance through update_cursor_info.
    c.set_cursor_x_position = [](double x) { CursorXPosition = x; };
    c.available_memory = [] { return os::AvailablePhysicalMemory(); };
}

} // namespace

bool ProgramCallsInstalled = false;

// The sections can run in any order: each fills tables of its own and only stores addresses,
// calling none of the stored functions. A new section must be added to this list, or its table
// keeps its defaults. Calling this again undoes entries replaced since the last call, so
// replacements must come after it.
void InstallProgramCalls()
{
    InstallStartUpCalls();
    InstallAdcCalls();
    InstallRunCalls();
    InstallLanguageCalls();
    InstallHardwareSearchCalls();
    InstallDeviceTreeCalls();
    InstallDriverCalls();
    InstallRecordFileCalls();
    InstallSettingsFileCalls();
    InstallGraphDisplayCalls();
    InstallWindowCalls();
    InstallCalibrCalls();
    InstallStripChartCalls();
    InstallPluginHostCalls();
    InstallHardwareSetupCalls();
    InstallAnalysisDisplayCalls();
    // Set last, so that true means every section above has run. Nothing in this function reads the
    // flag; the check that avoids a second run is the caller's.
    ProgramCallsInstalled = true;
}
