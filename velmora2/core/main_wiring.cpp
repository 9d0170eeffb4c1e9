// Hands the user-interface functions of the main window to the modules that
// reach the user through hooks (the settings file, the record files, device
// discovery and the acquisition engine), once the main window exists.
#include <string>

#include "core/adc.h"
#include "core/hardware_search.h"
#include "core/main_start.h"
#include "drivers/kmx42.h"
#include "plugin_host/plugin_graph.h"
#include "core/main_state.h"
#include "core/run.h"
#include "analysis/hystogram.h"
#include "display/channels.h"
#include "display/graph.h"
#include "display/stripchart.h"
#include "plugin_host/plugin.h"
#include "display/window.h"
#include "platform/ui/userint.h"
#include "record_files/file.h"
#include "record_files/file_new.h"

namespace {

constexpr int StatusLine = 10;

void Message(const char* title, const char* text) { MessagePopup(title, text); }
int Confirm(const char* title, const char* text) { return ConfirmPopup(title, text); }
void Status(const char* text) { SetCtrlVal(panelHandle, StatusLine, text); }
void WaitCursor(bool on) { SetWaitCursor(on ? 1 : 0); }
const char* ProgramDir() { return VelmoraPath; }
int CloseHardware() { return DeviceTreeCloseHardware(); }
int InitHardware() { return DeviceTreeInitHardware(); }

// The settings-file dialogs: the save dialog takes any name, the load dialog
// only an existing file; both restrict the extension to ".grb".
bool ChooseSettingsFileToSave(const char* title, std::string& path)
{
    return FileSelectPopup("", "*.grb", "", title, VAL_SAVE_BUTTON, &path) != VAL_NO_FILE_SELECTED;
}
bool ChooseSettingsFileToLoad(const char* title, std::string& path)
{
    return FileSelectPopup("", "*.grb", "", title, VAL_LOAD_BUTTON, &path) == VAL_EXISTING_FILE_SELECTED;
}
std::string SelectRecordFile(const std::string& title, const std::string& start_dir)
{
    std::string path;
    if (FileSelectPopup(start_dir.c_str(), "*.par;*.gfl", "*.par;*.gfl;", title.c_str(), VAL_LOAD_BUTTON, &path) !=
        VAL_EXISTING_FILE_SELECTED)
        return {};
    return path;
}

} // namespace

void InstallProgramCalls()
{
    InstallRunEngineHooks();
    DisplayInstallCalls();
    PluginHostInstall();
    PluginGraphInstall();
    // Called on the acquisition thread: the layer posts the popup and returns.
    Kmx42Calls.show_error = [](const char* title, const char* text) { MessagePopup(title, text); };
    WindowInstallHooks();
    WindowCalls.menu_chans = [] { MENU_CHANS_F(0, 0, nullptr, 0); };
    WindowCalls.channel_graph_setting = ChannelGraphSetting;
    GraphDisplayCalls.clamp_side_window_channels = ClampSideWindowChannels;
    // The strip charts draw during a run unless a test drives the wait loop itself.
    if (!AdcCalls.chart_thread) StripChartInstallEngineHooks();
    InstallDriverRowMoves();
    HardwareSearchCalls.show_message = Message;
    HardwareSearchCalls.program_dir = ProgramDir;

    SettingsFileCalls.message = Message;
    SettingsFileCalls.confirm = Confirm;
    SettingsFileCalls.show_status = Status;
    SettingsFileCalls.wait_cursor = WaitCursor;
    SettingsFileCalls.close_loaded_files = CloseLoadedFiles;
    SettingsFileCalls.close_hardware = CloseHardware;
    SettingsFileCalls.init_hardware = InitHardware;
    SettingsFileCalls.choose_save_file = ChooseSettingsFileToSave;
    SettingsFileCalls.choose_load_file = ChooseSettingsFileToLoad;

    RecordFileCalls.message = [](const std::string& title, const std::string& text) {
        MessagePopup(title.c_str(), text.c_str());
    };
    RecordFileCalls.set_title = [](const std::string& title) {
        SetPanelAttribute(panelHandle, ATTR_TITLE, title.c_str());
    };
    RecordFileCalls.set_status_line = [](const std::string& text) { Status(text.c_str()); };
    RecordFileCalls.select_record_file = SelectRecordFile;
    RecordFileCalls.confirm_panel = ShowConfirmPanel;
    RecordFileCalls.ask_calibration = AskOldCalibration;
    RecordFileCalls.file_name_panel = ShowFileNamePanel;
}
