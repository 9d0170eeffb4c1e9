// Fitting a panel to the screen; the links to the hardware-setup dialog and
// the registration of the module's callbacks.
#include "hardware_setup/menu_adc_parm.h"

#include <algorithm>
#include <cmath>

#include "engine/adc.h"
#include "shared/hardware.h"
#include "shared/main_state.h"
#include "platform/ui/userint.h"
#include "display/graph.h"
#include "display/graph_new.h"
#include "record_files/file.h"

// Works out one factor per axis and applies the smaller to both, which keeps the proportions. A
// 1600 x 1200 panel with bands of 20 and 30 on a 1280 x 1024 screen gives kx 0.768 and ky 0.8032,
// so it becomes 1228 x 921 (fractions are cut off) at left 26, top 50.
PanelFit FitPanelToScreen(int width, int height, int menu_height, int title_height, int screen_width,
                          int screen_height)
{
    const int total_height = height + menu_height + title_height;
    double kx = 1.0, ky = 1.0;
    if (width > screen_width) kx = 0.96 * screen_width / width;
    if (total_height > screen_height && height > 0) ky = 0.96 * (screen_height - menu_height) / height;
    // Exact comparison works here because a factor that was not needed still holds the literal
    // 1.0. The zero left and top are no position, so a caller must look at `changed` before using
    // them.
    if (kx == 1.0 && ky == 1.0) return {0, width, height, 0, 0};

    const double k = std::min(kx, ky);
    PanelFit fit{};
    fit.changed = 1;
    fit.width = static_cast<int>(width * k);
    fit.height = static_cast<int>(height * k);
    fit.left = std::max(screen_width / 2 - fit.width / 2, 0);
    // The top is that of the panel's area, below its bands, so both are added after the clamp; a
    // panel too tall for the screen starts at 0 and keeps its title bar visible.
    fit.top = std::max(screen_height / 2 - total_height / 2, 0) + menu_height + title_height;
    return fit;
}

int MaximizeWindow(int panel)
{
    if (panel <= 0) return 0;
    int width = 0, height = 0, menu_band = 0, frame = 0;
    GetPanelAttribute(panel, ATTR_WIDTH, &width);
    GetPanelAttribute(panel, ATTR_HEIGHT, &height);
    // The band above the panel's area holds its menu bar; the frame stands
    // for the title bar.
    GetPanelAttribute(panel, ATTR_TITLEBAR_THICKNESS, &menu_band);
    GetPanelAttribute(panel, ATTR_FRAME_THICKNESS, &frame);
    int screen_width = ScreenWidth, screen_height = ScreenHeight;
    // Used while the graph display's size is not known yet; this call takes the height first,
    // unlike the fit below.
    if (screen_width <= 0 || screen_height <= 0) GetScreenSize(&screen_height, &screen_width);
    const PanelFit fit = FitPanelToScreen(width, height, menu_band, frame, screen_width, screen_height);
    if (fit.changed == 0) return 0;
    // A dialog's controls shrink with it, so that none is lost past its
    // edge. The main window lays its rows out to whatever size it has (and
    // the plug-in windows on it keep positions the settings file stores), so
    // only its size changes.
    const bool scale = panel != panelHandle;
    // Must be on before the size changes, since the controls are scaled by the resize itself.
    if (scale) SetPanelAttribute(panel, ATTR_SCALE_CONTENTS_ON_RESIZE, 1);
    SetPanelAttribute(panel, ATTR_WIDTH, fit.width);
    SetPanelAttribute(panel, ATTR_HEIGHT, fit.height);
    // Switched off again so that a later resize of the dialog does not scale its controls.
    if (scale) SetPanelAttribute(panel, ATTR_SCALE_CONTENTS_ON_RESIZE, 0);
    SetPanelAttribute(panel, ATTR_LEFT, fit.left);
    SetPanelAttribute(panel, ATTR_TOP, fit.top);
    return 1;
}

// ---- Links, hooks and registration -------------------------------------------

HardwareDialogLinks HardwareDialog;

// The link is followed on every call, so the answer is the dialog's present value; an unset link
// reads as -1.
int SetupPanel() { return HardwareDialog.panel ? *HardwareDialog.panel : -1; }
// The row is atomic and is loaded once per call; a caller that needs one consistent row should
// keep the result, and test it for -1 before using it as an index.
int SetupActiveRow() { return HardwareDialog.active_row ? HardwareDialog.active_row->load() : -1; }
int SetupChanTabPanel() { return HardwareDialog.chan_tab_panel ? *HardwareDialog.chan_tab_panel : -1; }

// Each handler is registered under its own name as a string, odd spellings included, so renaming a
// function here means looking at every place that uses the string.
void MenuAdcParmRegisterCallbacks()
{
    AdcOptionsRegisterLanguage();
    ZapuskRegisterLanguage();
    RegisterCtrlCallback("RATE_F", RATE_F);
    RegisterCtrlCallback("RATE_FORMAT_F", RATE_FORMAT_F);
    RegisterCtrlCallback("GET_TIME_F", GET_TIME_F);
    RegisterCtrlCallback("TIME_FORMAT_F", TIME_FORMAT_F);
    RegisterCtrlCallback("GET_KADR_MODE_F", GET_KADR_MODE_F);
    RegisterCtrlCallback("GET_KADRS_F", GET_KADRS_F);
    RegisterCtrlCallback("HARD_KADR_DEVICE_F", HARD_KADR_DEVICE_F);
    RegisterCtrlCallback("HARD_MAX_TIME_F", HARD_MAX_TIME_F);
    RegisterCtrlCallback("RAM_MODE_F", RAM_MODE_F);
    // Menu handlers take a menu bar and an item instead of a control and an event, so they need
    // this separate call.
    RegisterMenuCallback("ADVANVCEDSTART_F", ADVANVCEDSTART_F);
    RegisterCtrlCallback("LED_SERIES_CALLBACK", LED_SERIES_CALLBACK);
    RegisterCtrlCallback("LED_SYNC_CALLBACK", LED_SYNC_CALLBACK);
    RegisterCtrlCallback("ADVANMCED_MODE_F", ADVANMCED_MODE_F);
    RegisterCtrlCallback("GET_ADVANCED_ZAPUSK_F", GET_ADVANCED_ZAPUSK_F);
    RegisterCtrlCallback("GET_ADVANCED_ZAPUSK1_F", GET_ADVANCED_ZAPUSK1_F);
    RegisterCtrlCallback("ADVANCED_TABLE_F", ADVANCED_TABLE_F);
    RegisterCtrlCallback("ADVANCED_SET_DATE_F", ADVANCED_SET_DATE_F);
    RegisterCtrlCallback("ADVANCED_SET_COPY_F", ADVANCED_SET_COPY_F);
    RegisterCtrlCallback("S_FILE_START", S_FILE_START);
    RegisterCtrlCallback("S_START_MENY_F", S_START_MENY_F);
    RegisterCtrlCallback("S_ADV_EXIT_F", S_ADV_EXIT_F);
    RegisterMenuCallback("GENERAL_F", GENERAL_F);
    RegisterMenuCallback("ADC_MENU_RATE_F", ADC_MENU_RATE_F);
    RegisterCtrlCallback("ADC_OPT2_EXIT_F", ADC_OPT2_EXIT_F);
    RegisterCtrlCallback("ADC_PARM_TABLE_F", ADC_PARM_TABLE_F);
    RegisterCtrlCallback("OPT_MAXTIME_F", OPT_MAXTIME_F);
    RegisterCtrlCallback("ADC_OPT_EXIT_F", ADC_OPT_EXIT_F);
}
