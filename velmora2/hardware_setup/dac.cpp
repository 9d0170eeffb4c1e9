// The DAC output dialog (DAC_P).
#include "hardware_setup/dac.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>

#include "shared/hardware.h"
#include "engine/u70.h"
#include "shared/var.h"
#include "hardware_setup/dac_graph.h"
#include "hardware_setup/dialog_calls.h"
#include "platform/ui/userint.h"

MessageTable<2> Dac1String = {"Установка ЦАПов прошла успешно.", "DAC value set successfully."};

// What a device that does not answer was asked (Board31String).
const char* const DacSetCall[2] = {"установку ЦАП", "the setting of its DAC outputs"};

const LanguageItemStr LanguageDAC_P[LanguagePanelTableSize] = {
    {0, ATTR_LABEL_TEXT, 2, "Управление ЦАП", "DAC control"},
    {Dac1Volts, ATTR_LABEL_TEXT, 9, "ЦАП1 (Вольт)", "DAC1 (Volts)"},
    {Dac2Volts, ATTR_LABEL_TEXT, 9, "ЦАП2 (Вольт)", "DAC2 (Volts)"},
    {DacSet, ATTR_LABEL_TEXT, 9, "УСТАНОВИТЬ", "SET"},
    {DacExit, ATTR_LABEL_TEXT, 9, "ВЫХОД", "EXIT"},
    {-1, 0, 0, "", ""},
};

std::int32_t DacPanel = -1;
std::int32_t DacRow = 0;
char DacSerial[16] = {};

namespace {

// Full scale of the row's DAC outputs in volts; 0 when it has none.
double DacFullScale()
{
    if (DacRow < 0 || DacRow >= MaxDevices) return 0.0;
    const double volts = CatalogueOf(DevicesTree[DacRow]).dac_range_volts;
    return std::isfinite(volts) && volts > 0.0 ? volts : 0.0;
}

// A voltage beyond the output's range would reach the DAC as a code beyond
// full scale; it is set to the nearest end of the range instead.
double ClampToDac(double volts)
{
    if (!std::isfinite(volts)) return 0.0;
    const double full = DacFullScale();
    return full > 0.0 ? std::clamp(volts, -full, full) : volts;
}

void ShowVolts()
{
    SetCtrlVal(DacPanel, Dac1Volts, AdcSetting.dac_volts[0]);
    SetCtrlVal(DacPanel, Dac2Volts, AdcSetting.dac_volts[1]);
}

// Loads and shows the dialog for DacRow.
void OpenDialog()
{
    DacPanel = LoadPanel(0, "velmora.uir", DacPanelNumber);
    if (DacPanel < 0) {
        DacPanel = -1;
        return;
    }
    SetPanelLanguage(DacPanel, LanguageDAC_P);
    if (const double full = DacFullScale(); full > 0.0)
        for (const int control : {Dac1Volts, Dac2Volts}) {
            SetCtrlAttribute(DacPanel, control, ATTR_MIN_VALUE, -full);
            SetCtrlAttribute(DacPanel, control, ATTR_MAX_VALUE, full);
        }
    for (double& volts : AdcSetting.dac_volts) volts = ClampToDac(volts);
    ShowVolts();
    InstallPopup(DacPanel);
}

} // namespace

int RunDacPanel(int row)
{
    DacRow = row;
    std::memset(DacSerial, 0, sizeof DacSerial);
    if (row >= 0 && row < MaxDevices) std::memcpy(DacSerial, DevicesTree[row].serial, sizeof DacSerial);
    OpenDialog();
    return 1;
}

void DAC_MENU_F(int, int, void*, int)
{
    if (DacSerial[0] != '\0') DacRow = RowOfDevice(DacSerial);
    OpenDialog();
}

int GET_DAC_F(int, int, int event, void*, int, int)
{
    if (event != EVENT_COMMIT || DacPanel < 0) return 0;
    GetCtrlVal(DacPanel, Dac1Volts, &AdcSetting.dac_volts[0]);
    GetCtrlVal(DacPanel, Dac2Volts, &AdcSetting.dac_volts[1]);
    for (double& volts : AdcSetting.dac_volts) volts = ClampToDac(volts);
    ShowVolts();
    return 0;
}

int DAC_SET_F(int, int, int event, void*, int, int)
{
    if (event != EVENT_COMMIT || DacPanel < 0) return 0;
    if (!OutputsOpenOrSay(DacRow)) {
        SetCtrlVal(DacPanel, DacStatus, "error");
        return 0;
    }
    const std::array<double, 2> volts = {AdcSetting.dac_volts[0], AdcSetting.dac_volts[1]};
    const bool answered =
        DialogCallWithinLimit(DacRow, DacSetCall, [volts](int r) { return WriteDacVolts(r, volts); }).has_value();
    // An output that did not answer is told in its box; no earlier success stays shown.
    SetCtrlVal(DacPanel, DacStatus, answered ? Msg(Dac1String) : "");
    return 0;
}

int DAC_EXIT_F(int, int, int event, void*, int, int)
{
    if (event != EVENT_COMMIT || DacPanel < 0) return 0;
    RemovePopup(0);
    DiscardPanel(DacPanel);
    DacPanel = -1;
    return 0;
}

void DacRegisterCallbacks()
{
    RegisterPanelLanguage(DacPanelNumber, LanguageDAC_P);
    RegisterCtrlCallback("GET_DAC_F", GET_DAC_F);
    RegisterCtrlCallback("DAC_SET_F", DAC_SET_F);
    RegisterCtrlCallback("DAC_EXIT_F", DAC_EXIT_F);
    RegisterMenuCallback("DAC_MENU_F", DAC_MENU_F);
    DacGraphRegisterCallbacks();
}
