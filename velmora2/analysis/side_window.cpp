// What the spectrum and histogram side windows share.
#include "analysis/side_window.h"

#include <algorithm>
#include <cmath>

#include "shared/main_state.h"
#include "display/graph.h"
#include "display/graph_new.h"
#include "platform/ui/userint.h"

// Takes a side window's settings dialog from opening to closing, and holds helpers for the values,
// time borders and text colours around the side graph. The window-specific work sits behind the
// show, take and dim pointers of SideOptionsDialog. dialog.panel ties the steps together: it is
// set before the first show, because the field helpers address that panel, and cleared only after
// take has read the controls.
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
    // take runs first so that show can write back what was accepted: SpektrGetParm limits the
    // number of harmonics, and the control then displays the limited number.
    dialog.take();
    dialog.show();
    dialog.dim();
    return 0;
}

int CloseSideOptions(SideOptionsDialog& dialog, int event)
{
    if (event != EVENT_COMMIT) return 0;
    // The controls can be read only while the panel exists, so this comes before the discard.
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
    // The cast drops any fraction of a native unit, so the control may show a slightly different
    // value from the one typed.
    border = static_cast<std::int64_t>(DivToNative(value));
    SetCtrlVal(panel, control, NativeToDiv(static_cast<std::uint64_t>(border)));
    RedrawGraphs();
    return 0;
}

namespace {

// Relative luminance of a colour 0xRRGGBB, 0 for black to 1 for white.
double Luminance(int colour)
{
    const auto channel = [](int v) {
        const double c = v / 255.0;
        return c <= 0.03928 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * channel((colour >> 16) & 0xFF) + 0.7152 * channel((colour >> 8) & 0xFF) +
           0.0722 * channel(colour & 0xFF);
}

} // namespace

// A colour too close to the background (dark blue on black) is mixed with
// white, or on a light background with black, until a text can be read.
int ReadableOn(int colour, int background)
{
    const double ground = Luminance(background);
    const int towards = ground < 0.5 ? 0xFF : 0x00;
    int shown = colour;
    for (int step = 1; step <= 10; ++step) {
        const double l = Luminance(shown);
        // This contrast ratio runs from 1 for equal colours to 21 for black on white. The 0.05
        // also keeps a black ground from causing a division by zero.
        if ((std::max(l, ground) + 0.05) / (std::min(l, ground) + 0.05) >= 2.0) break;
        const auto mix = [&](int shift) {
            const int v = (colour >> shift) & 0xFF;
            // Each step starts from the original colour, not the last mix, so step 10 reaches pure
            // white or black. A channel of 0 going to 255 is 25 at step 1 and 127 at step 5.
            return (v + (towards - v) * step / 10) << shift;
        };
        shown = mix(16) | mix(8) | mix(0);
    }
    return shown;
}
