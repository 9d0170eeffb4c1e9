// Hands the user-interface functions of the main window to the modules that
// reach the user through hooks (the settings file, the record files, device
// discovery and the acquisition engine), once the main window exists.
#include <string>

#include "analysis/block.h"
#include "core/adc.h"
#include "core/hardware_search.h"
#include "core/main_start.h"
#include "drivers/kmx42.h"
#include "plugin_host/plugin_graph.h"
#include "core/main_state.h"
#include "core/run.h"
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
    GraphDisplayCalls.update_block_info = UpdateBlockInfo;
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

    RecordFileCalls.message = [](const std::string& title, const std::string& text) {
        MessagePopup(title.c_str(), text.c_str());
    };
    RecordFileCalls.set_title = [](const std::string& title) {
        SetPanelAttribute(panelHandle, ATTR_TITLE, title.c_str());
    };
    RecordFileCalls.set_status_line = [](const std::string& text) { Status(text.c_str()); };
}
