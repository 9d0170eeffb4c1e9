// The DAC generator pages of the main panel (copies of DACGRAPH).
#include "shared/ctrl_values.h"
#include "hardware_setup/dac_graph.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "shared/hardware.h"
#include "shared/language_uir.h"
#include "shared/main_state.h"
#include "shared/var.h"
#include "platform/ui/userint.h"
#include "plugin_host/plugin.h"
#include "velmora_uir.h"

// Runs the generator pages that open devices have on the main panel's tab control. CreateDacPanels
// removes the previous pages, clears their handles and inserts an empty tab for each device that
// asks for one; the controls are built when the tab is first shown. Values live in the row's
// DeviceOptionStr: an edit callback finds the row by its sub-page handle, stores what the controls
// hold and calls SetDacPanelVars to show the stored values again. Handles and tab indexes must
// therefore match the tabs that exist. These callbacks store settings and send nothing to a
// device.
MessageTable<2> DacGraph1String = {"ЦАП (%s)", "DAC (%s)"};

namespace {

// The DAC page and its two sub-pages. The title goes before the page takes
// the device's name as its tab label.
const LanguageItemStr LanguageDACGRAPH[LanguagePanelTableSize] = {
    {0, ATTR_TITLE, 2, "ЦАП", "DAC"},
    {DacGraphTab, 0, 7, "Каналы", "Channels"},
    {DacGraphTab, 1, 7, "Дополнительно", "More"},
    {-1, 0, 0, "", ""},
};

// Wording of the first sub-page, held as dac_panel[0]. The value captions carry code 0 and the
// three switches code 9.
const LanguageItemStr LanguageDacChannels[LanguagePanelTableSize] = {
    {DACGRAPH_CHANNELS_AMPLITUDE1, ATTR_LABEL_TEXT, 0, "Амплитуда 1, В", "Amplitude 1, V"},
    {DACGRAPH_CHANNELS_AMPLITUDE2, ATTR_LABEL_TEXT, 0, "Амплитуда 2, В", "Amplitude 2, V"},
    {DACGRAPH_CHANNELS_FREQUENCY1, ATTR_LABEL_TEXT, 0, "Частота 1, Гц", "Frequency 1, Hz"},
    {DACGRAPH_CHANNELS_FREQUENCY2, ATTR_LABEL_TEXT, 0, "Частота 2, Гц", "Frequency 2, Hz"},
    {DACGRAPH_CHANNELS_VALUEA1, ATTR_LABEL_TEXT, 0, "Параметр A1", "Parameter A1"},
    {DACGRAPH_CHANNELS_VALUEA2, ATTR_LABEL_TEXT, 0, "Параметр A2", "Parameter A2"},
    {DACGRAPH_CHANNELS_VALUEB1, ATTR_LABEL_TEXT, 0, "Параметр B1", "Parameter B1"},
    {DACGRAPH_CHANNELS_VALUEB2, ATTR_LABEL_TEXT, 0, "Параметр B2", "Parameter B2"},
    {DACGRAPH_CHANNELS_WAVEFORM1, ATTR_LABEL_TEXT, 0, "Форма сигнала 1", "Waveform 1"},
    {DACGRAPH_CHANNELS_WAVEFORM2, ATTR_LABEL_TEXT, 0, "Форма сигнала 2", "Waveform 2"},
    {DACGRAPH_CHANNELS_LINKFREQUENCIES, ATTR_LABEL_TEXT, 9, "Равные частоты", "Equal frequencies"},
    {DACGRAPH_CHANNELS_LINKAMPLITUDES, ATTR_LABEL_TEXT, 9, "Равные амплитуды", "Equal amplitudes"},
    {DACGRAPH_CHANNELS_COMMONFLAG, ATTR_LABEL_TEXT, 9, "Общий режим", "Common mode"},
    {-1, 0, 0, "", ""},
};

// Wording of the second sub-page, dac_panel[1]. The numbers in the captions follow the control
// letters, not one array: integers 1 and 2 are dac_second_int, 3 is dac_second_int2 and 4 is
// dac_second_count.
const LanguageItemStr LanguageDacMore[LanguagePanelTableSize] = {
    {DACGRAPH_MORE_INTA, ATTR_LABEL_TEXT, 0, "Целое 1", "Integer 1"},
    {DACGRAPH_MORE_INTB, ATTR_LABEL_TEXT, 0, "Целое 2", "Integer 2"},
    {DACGRAPH_MORE_INTC, ATTR_LABEL_TEXT, 0, "Целое 3", "Integer 3"},
    {DACGRAPH_MORE_INTD, ATTR_LABEL_TEXT, 0, "Целое 4", "Integer 4"},
    {DACGRAPH_MORE_REALA, ATTR_LABEL_TEXT, 0, "Число 1", "Number 1"},
    {DACGRAPH_MORE_REALB, ATTR_LABEL_TEXT, 0, "Число 2", "Number 2"},
    {DACGRAPH_MORE_REALC, ATTR_LABEL_TEXT, 0, "Число 3", "Number 3"},
    {-1, 0, 0, "", ""},
};

// Shared filter of the edit callbacks, so that other events of a control leave the stored values
// alone.
bool Acts(int event) { return event == EVENT_COMMIT || event == EVENT_VAL_CHANGED; }

// A page belongs to an opened device that is no plug-in and asks for one.
bool GetsPage(int row)
{
    // The open state is read when the pages are made, so a device opened later gets its page at
    // the next CreateDacPanels.
    const DeviceTreeStr& d = DevicesTree[row];
    return !d.is_plugin && d.opened && DevicesTreeOption[row].dac_panel_on;
}

// The pages of the last build go, found by their panels: the caller
// deletes from index 3 on, but the main panel may hold fewer own pages.
void RemoveOldPages()
{
    int pages = 0;
    GetNumTabPages(panelHandle, PluginTabControl, &pages);
    // Goes from the last tab down because deleting one moves the later tabs; the indexes still to
    // visit stay right. Tab 0 is never looked at.
    for (int index = pages - 1; index > 0; --index) {
        int page = 0;
        if (GetPanelHandleFromTabPage(panelHandle, PluginTabControl, index, &page) < 0 || page <= 0) continue;
        for (int row = 0; row < MaxDevices; ++row) {
            // A tab is deleted only if its panel is stored as some row's dac_page, which leaves
            // the other tabs in place. This is why the handles must not be cleared before this
            // method has run.
            if (DevicesTreeOption[row].dac_page != page) continue;
            DeleteTabPage(panelHandle, PluginTabControl, index, 1);
            break;
        }
    }
}

// Handles of pages that no longer exist are forgotten, so no callback
// finds a row through them.
void ForgetPages()
{
    // Covers the full table and not just DevicesN rows, so a row that has dropped out of use keeps
    // no old handle either. The index becomes -1 because 0 is a real tab.
    for (int row = 0; row < MaxDevices; ++row) {
        DeviceOptionStr& o = DevicesTreeOption[row];
        o.dac_page = 0;
        o.dac_page_index = -1;
        o.dac_panel[0] = o.dac_panel[1] = 0;
    }
}

// One frequency or amplitude edited on sub-page 1; `linked` copies it to
// the other channel.
void EditPair(int panel, int control, double (&values)[16], int channel, int linked)
{
    const int row = FindDacIndex(panel);
    if (row < 0) return;
    DeviceOptionStr& o = DevicesTreeOption[row];
    // The edited channel always wins. With linked frequencies of 100 and 200, typing 150 for
    // channel 0 stores 150 in values[0] and also in values[1 - 0].
    values[channel] = CtrlDouble(panel, control);
    // The argument linked chooses the switch: 0 for frequencies, 1 for amplitudes. The channel
    // must be 0 or 1, or 1 - channel leaves the pair.
    if (o.dac_linked[linked]) values[1 - channel] = values[channel];
    // Shows the row again so that the other channel's control follows a linked edit.
    SetDacPanelVars(row);
}

} // namespace

namespace {

// A page is built when it is first shown: its tab is there from the start,
// its two sub-pages of controls come when the page is opened. Building the
// pages of every device cost milliseconds of each start, for pages most
// starts never show.
bool Built(const DeviceOptionStr& o) { return o.dac_panel[0] > 0; }

void LocaliseDacPage(int row)
{
    const DeviceOptionStr& o = DevicesTreeOption[row];
    // A row without a tab has nothing to name.
    if (o.dac_page <= 0 || o.dac_page_index < 0) return;
    // A tab not built yet has no sub-pages to translate and gets just its label. It receives the
    // rest when BuildDacPage calls this method again.
    if (Built(o)) {
        SetPanelLanguage(o.dac_page, LanguageDACGRAPH);
        SetPanelLanguage(o.dac_panel[0], LanguageDacChannels);
        SetPanelLanguage(o.dac_panel[1], LanguageDacMore);
    }
    const DeviceTreeStr& d = DevicesTree[row];
    char title[64];
    // The label is cut to fit 64 bytes, the end mark included.
    std::snprintf(title, sizeof title, Msg(DacGraph1String), RowText(d.serial).c_str());
    SetTabPageAttribute(panelHandle, PluginTabControl, o.dac_page_index, ATTR_LABEL_TEXT, title);
}

// The row's page, empty so far, becomes the generator page in its place.
void BuildDacPage(int row)
{
    DeviceOptionStr& o = DevicesTreeOption[row];
    // The index stays the same through the exchange, so the indexes stored for other rows remain
    // right. Example: at 4 the new page is inserted as 4, the empty one moves to 5 and is deleted
    // there.
    const int at = o.dac_page_index;
    // Built straight on its page: a loaded panel to copy from would only
    // add a whole panel's building.
    if (InsertPanelResourceAsTabPage(panelHandle, PluginTabControl, at, "velmora.uir", DacGraphPanelNumber) != at)
        return;
    // Done only after the insertion succeeded; if it fails, the empty tab stays and the page can
    // be tried again when next shown.
    DeleteTabPage(panelHandle, PluginTabControl, at + 1, 1);
    // The exchange can leave another tab in front, so the new page is made the active one.
    SetActiveTabPage(panelHandle, PluginTabControl, at);
    // The old dac_page handle belonged to the deleted tab and must be replaced first, since the
    // two sub-page handles are read through it.
    GetPanelHandleFromTabPage(panelHandle, PluginTabControl, at, &o.dac_page);
    GetPanelHandleFromTabPage(o.dac_page, DacGraphTab, DACGRAPH_CHANNELS, &o.dac_panel[0]);
    GetPanelHandleFromTabPage(o.dac_page, DacGraphTab, DACGRAPH_MORE, &o.dac_panel[1]);
    // Must follow the reading of the handles: the method tests dac_panel[0] to decide whether the
    // page is built.
    LocaliseDacPage(row);
    SetDacPanelVars(row);
}

// The page on show is built if it is a generator page not built yet.
void BuildShownDacPage()
{
    int shown = -1;
    if (GetActiveTabPage(panelHandle, PluginTabControl, &shown) < 0) return;
    for (int row = 0; row < MaxDevices; ++row) {
        const DeviceOptionStr& o = DevicesTreeOption[row];
        // An index matches at most one generator page, so the search ends at the first hit. Other
        // tabs match no row and nothing is built.
        if (o.dac_page > 0 && o.dac_page_index == shown && !Built(o)) {
            BuildDacPage(row);
            return;
        }
    }
}

int DacPageChosen(int, int, int event, void*, int, int)
{
    if (event == EVENT_ACTIVE_TAB_CHANGE) BuildShownDacPage();
    return 0;
}

} // namespace

void LocaliseDacPanels()
{
    // Rows without a page return at once, so this can run at any time, for instance after a change
    // of language.
    for (int row = 0; row < MaxDevices; ++row) LocaliseDacPage(row);
}

int CreateDacPanels()
{
    // The order matters: the old tabs are found through the stored handles, which ForgetPages then
    // clears.
    RemoveOldPages();
    ForgetPages();
    InstallCtrlCallback(panelHandle, PluginTabControl, DacPageChosen, nullptr);
    // The generator pages follow the plug-in host's last tab, one after another in row order.
    int next = PluginHostLastTab + 1;
    int count = 0;
    for (int row = 0; row < DevicesN && row < MaxDevices; ++row) {
        if (!GetsPage(row)) continue;
        DeviceOptionStr& o = DevicesTreeOption[row];
        // Inserted without a label; LocaliseDacPage writes it once the index and the handle are
        // stored.
        const int at = InsertTabPage(panelHandle, PluginTabControl, next, "");
        // If a tab cannot be added, the pages made so far stay and their number is returned.
        if (at < 0) return count;
        o.dac_page_index = at;
        next = at + 1;
        GetPanelHandleFromTabPage(panelHandle, PluginTabControl, at, &o.dac_page);
        LocaliseDacPage(row);
        ++count;
    }
    // A page on show when the pages were made again is built at once.
    BuildShownDacPage();
    return count;
}

void SetDacPanelVars(int row)
{
    if (row < 0 || row >= MaxDevices) return;
    const DeviceOptionStr& o = DevicesTreeOption[row];
    // A sub-page that is not built has handle 0 and is skipped, so the method can be called for a
    // row at any time. BuildDacPage calls it at the end to fill the new controls from the stored
    // values.
    if (const int p = o.dac_panel[0]; p > 0) {
        SetCtrlVal(p, DacAmplitude1, o.dac_amplitude[0]);
        SetCtrlVal(p, DacAmplitude2, o.dac_amplitude[1]);
        SetCtrlVal(p, DacFrequency1, o.dac_frequency[0]);
        SetCtrlVal(p, DacFrequency2, o.dac_frequency[1]);
        SetCtrlVal(p, DacValueA1, o.dac_value_a[0]);
        SetCtrlVal(p, DacValueA2, o.dac_value_a[1]);
        SetCtrlVal(p, DacValueB1, o.dac_value_b[0]);
        SetCtrlVal(p, DacValueB2, o.dac_value_b[1]);
        SetCtrlVal(p, DacWaveform1, o.dac_waveform[0]);
        SetCtrlVal(p, DacWaveform2, o.dac_waveform[1]);
        SetCtrlVal(p, DacLinkFrequencies, o.dac_linked[0]);
        SetCtrlVal(p, DacLinkAmplitudes, o.dac_linked[1]);
        SetCtrlVal(p, DacCommonFlag, o.dac_second_mode);
    }
    // The control letters and the fields do not run in step: real A is a single field, while B and
    // C are the two elements of dac_second_real2. DAC_VAR1_F reads them back by the same pairing,
    // so change both together.
    if (const int p = o.dac_panel[1]; p > 0) {
        SetCtrlVal(p, DacIntA, o.dac_second_int[0]);
        SetCtrlVal(p, DacIntB, o.dac_second_int[1]);
        SetCtrlVal(p, DacRealA, o.dac_second_real);
        SetCtrlVal(p, DacRealB, o.dac_second_real2[0]);
        SetCtrlVal(p, DacRealC, o.dac_second_real2[1]);
        SetCtrlVal(p, DacIntC, o.dac_second_int2);
        SetCtrlVal(p, DacIntD, o.dac_second_count);
    }
}

int FindDacIndex(int panel)
{
    // Rows not built hold handle 0, so without the test for panel > 0 a call with 0 would match
    // the first of them.
    for (int row = 0; row < DevicesN && row < MaxDevices; ++row)
        if (panel > 0 && DevicesTreeOption[row].dac_panel[0] == panel) return row;
    return -1;
}

int FindDacPIndex(int panel)
{
    // Matches the second sub-page only. A handle from the first gives -1 here, so a callback must
    // use the finder for the sub-page its controls are on.
    for (int row = 0; row < DevicesN && row < MaxDevices; ++row)
        if (panel > 0 && DevicesTreeOption[row].dac_panel[1] == panel) return row;
    return -1;
}

int DAC_VAR_F(int panel, int, int event, void*, int, int)
{
    if (!Acts(event)) return 0;
    const int row = FindDacIndex(panel);
    if (row < 0) return 0;
    DeviceOptionStr& o = DevicesTreeOption[row];
    // Reads the whole group whichever control was changed, so one callback serves them all.
    // Frequencies and amplitudes are left to their own callbacks, which know the edited channel.
    o.dac_value_a[0] = CtrlDouble(panel, DacValueA1);
    o.dac_value_a[1] = CtrlDouble(panel, DacValueA2);
    o.dac_value_b[0] = CtrlDouble(panel, DacValueB1);
    o.dac_value_b[1] = CtrlDouble(panel, DacValueB2);
    o.dac_waveform[0] = CtrlInt(panel, DacWaveform1);
    o.dac_waveform[1] = CtrlInt(panel, DacWaveform2);
    // Turning a link on copies nothing yet: 100 and 200 stay as they are until one of the two is
    // edited.
    o.dac_linked[0] = CtrlInt(panel, DacLinkFrequencies);
    o.dac_linked[1] = CtrlInt(panel, DacLinkAmplitudes);
    o.dac_second_mode = CtrlInt(panel, DacCommonFlag);
    SetDacPanelVars(row);
    return 0;
}

int DAC_F1_F(int panel, int, int event, void*, int, int)
{
    if (!Acts(event)) return 0;
    const int row = FindDacIndex(panel);
    // Channel 0 with link switch 0, the one for frequencies.
    if (row >= 0) EditPair(panel, DacFrequency1, DevicesTreeOption[row].dac_frequency, 0, 0);
    return 0;
}

int DAC_F2_F(int panel, int, int event, void*, int, int)
{
    if (!Acts(event)) return 0;
    const int row = FindDacIndex(panel);
    // Channel 1, so a linked edit is copied to channel 0.
    if (row >= 0) EditPair(panel, DacFrequency2, DevicesTreeOption[row].dac_frequency, 1, 0);
    return 0;
}

int DAC_A1_F(int panel, int, int event, void*, int, int)
{
    if (!Acts(event)) return 0;
    const int row = FindDacIndex(panel);
    // Amplitudes use link switch 1 and are linked independently of the frequencies.
    if (row >= 0) EditPair(panel, DacAmplitude1, DevicesTreeOption[row].dac_amplitude, 0, 1);
    return 0;
}

int DAC_A2_F(int panel, int, int event, void*, int, int)
{
    if (!Acts(event)) return 0;
    const int row = FindDacIndex(panel);
    if (row >= 0) EditPair(panel, DacAmplitude2, DevicesTreeOption[row].dac_amplitude, 1, 1);
    return 0;
}

int DAC_VAR1_F(int panel, int, int event, void*, int, int)
{
    if (!Acts(event)) return 0;
    const int row = FindDacPIndex(panel);
    if (row < 0) return 0;
    DeviceOptionStr& o = DevicesTreeOption[row];
    // Stores the whole second sub-page at once, as DAC_VAR_F does for its group; none of these
    // values is linked to another.
    o.dac_second_int[0] = CtrlInt(panel, DacIntA);
    o.dac_second_int[1] = CtrlInt(panel, DacIntB);
    o.dac_second_real2[0] = CtrlDouble(panel, DacRealB);
    o.dac_second_real2[1] = CtrlDouble(panel, DacRealC);
    o.dac_second_int2 = CtrlInt(panel, DacIntC);
    o.dac_second_count = CtrlInt(panel, DacIntD);
    o.dac_second_real = CtrlDouble(panel, DacRealA);
    SetDacPanelVars(row);
    return 0;
}

void DacGraphRegisterCallbacks()
{
    // Called from DacRegisterCallbacks. DacPageChosen is not registered by name here, as
    // CreateDacPanels installs it directly on the tab control.
    RegisterCtrlCallback("DAC_VAR_F", DAC_VAR_F);
    RegisterPanelLanguage(DacGraphPanelNumber, LanguageDACGRAPH);
    // Page numbers 0 and 1 must agree with the order of the sub-pages in LanguageDACGRAPH,
    // channels first.
    RegisterPageLanguage(DacGraphPanelNumber, DacGraphTab, 0, LanguageDacChannels);
    RegisterPageLanguage(DacGraphPanelNumber, DacGraphTab, 1, LanguageDacMore);
    RegisterCtrlCallback("DAC_F1_F", DAC_F1_F);
    RegisterCtrlCallback("DAC_F2_F", DAC_F2_F);
    RegisterCtrlCallback("DAC_A1_F", DAC_A1_F);
    RegisterCtrlCallback("DAC_A2_F", DAC_A2_F);
    RegisterCtrlCallback("DAC_VAR1_F", DAC_VAR1_F);
}
