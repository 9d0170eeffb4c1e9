// What the spectrum and histogram side windows share.
#include "analysis/side_window.h"

#include "shared/main_state.h"
#include "display/graph.h"
#include "display/graph_new.h"
#include "platform/ui/userint.h"

void OpenSideOptions(SideOptionsDialog& dialog)
{
    const int panel = LoadPanel(0, "velmora.uir", dialog.panel_number);
    if (panel < 0) return;
    dialog.panel = panel;
    SetPanelLanguage(panel, dialog.texts);
    dialog.show();
    dialog.dim();
    InstallPopup(panel);
}

int UpdateSideOptions(const SideOptionsDialog& dialog, int event)
{
    if (event != EVENT_COMMIT) return 0;
    dialog.take();
    dialog.show();
    dialog.dim();
    return 0;
}

int CloseSideOptions(SideOptionsDialog& dialog, int event)
{
    if (event != EVENT_COMMIT) return 0;
    dialog.take();
    RemovePopup(0);
    DiscardPanel(dialog.panel);
    dialog.panel = 0;
    CreateGraphs(1);
    return 0;
}

void ShowSideOptionFields(const SideOptionsDialog& dialog)
{
    for (const SideOptionField& field : dialog.fields)
        std::visit([&](auto* setting) { SetCtrlVal(dialog.panel, field.control, *setting); }, field.setting);
}

void TakeSideOptionFields(const SideOptionsDialog& dialog)
{
    for (const SideOptionField& field : dialog.fields)
        std::visit([&](auto* setting) { GetCtrlVal(dialog.panel, field.control, setting); }, field.setting);
}

void DimSideOptions(const SideOptionsDialog& dialog, std::initializer_list<int> controls, bool dimmed)
{
    for (const int control : controls) SetCtrlAttribute(dialog.panel, control, ATTR_DIMMED, dimmed ? 1 : 0);
}

int SideGraph() { return GraphHandle[1]; }

void ShowSideValue(int entry, double value)
{
    if (SpektrCtrlHandle[entry] > 0) SetCtrlVal(GraphPanel, SpektrCtrlHandle[entry], value);
}

int TakeSideTimeBorder(int panel, int control, std::int64_t& border)
{
    double value = 0.0;
    GetCtrlVal(panel, control, &value);
    border = static_cast<std::int64_t>(DivToNative(value));
    SetCtrlVal(panel, control, NativeToDiv(static_cast<std::uint64_t>(border)));
    RedrawGraphs();
    return 0;
}
