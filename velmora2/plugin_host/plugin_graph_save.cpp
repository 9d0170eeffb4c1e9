// The text export of what a plug-in's display objects show (SAVE and
// APPEND of the control panel): numeric values, every plot of every graph
// as X/Y columns and every cell of every table, read back from the controls
// of the view the button was pressed in.
#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "shared/hardware.h"
#include "shared/var.h"
#include "display/graph_new.h"
#include "platform/os/files.h"
#include "platform/ui/userint.h"
#include "platform/utility/text_cp1251.h"
#include "plugin_host/plugin.h"
#include "plugin_host/plugin_graph.h"
#include "plugin_host/plugin_texts.h"

std::string PluginSaveFileName;

namespace {

// A number in fixed-point notation with `precision` decimals, C locale.
// Precisions outside 0..30 are taken as their nearest bound.
std::string Fixed(double value, int precision)
{
    char buffer[400];
    const auto [end, ec] =
        std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, std::clamp(precision, 0, 30));
    if (ec != std::errc{}) return "0";
    return std::string(buffer, end);
}

// The file is code page 1251, like the other text exports: the plug-in's
// own texts go in as they are, what the controls show is converted.
std::string Label(const PluginVisualStr& v) { return std::string(v.label_text, strnlen(v.label_text, sizeof v.label_text)); }

std::string FileText(const std::string& utf8) { return text::Utf8ToCp1251(utf8); }

void WriteNumeric(std::FILE* f, int panel, int control, const PluginVisualStr& v)
{
    double value = 0.0;
    GetCtrlVal(panel, control, &value);
    std::fprintf(f, "Name '%s', Value %s\n", Label(v).c_str(), Fixed(value, v.y_precision).c_str());
}

void WriteGraph(std::FILE* f, int panel, int control, const PluginVisualStr& v)
{
    if (v.no_save_flag) return;
    std::vector<int> plots;
    GetGraphPlots(panel, control, &plots);
    const std::string label = Label(v);
    if (!plots.empty() && !label.empty()) std::fprintf(f, "%s\n", label.c_str());
    std::string previous;
    std::vector<double> x, y;
    for (std::size_t k = 0; k < plots.size(); ++k) {
        std::string legend;
        GetPlotAttribute(panel, control, plots[k], ATTR_PLOT_LG_TEXT, &legend);
        if (k == 0 || legend != previous) {
            if (k > 0) std::fputs("\n", f);
            std::fprintf(f, "Plot %u, Plotname '%s'\n", static_cast<unsigned>(k + 1), FileText(legend).c_str());
            std::fputs("X      Y\n", f);
            previous = legend;
        }
        x.clear();
        y.clear();
        GetPlotData(panel, control, plots[k], &x, &y);
        for (std::size_t i = 0; i < std::min(x.size(), y.size()); ++i)
            std::fprintf(f, "%s   %s\n", Fixed(x[i], v.x_precision).c_str(), Fixed(y[i], v.y_precision).c_str());
    }
    std::fputs("\n", f);
}

void WriteTable(std::FILE* f, int panel, int control, const PluginVisualStr& v)
{
    int rows = 0, columns = 0;
    GetNumTableRows(panel, control, &rows);
    GetNumTableColumns(panel, control, &columns);
    if (rows < 1 || columns < 1) return;
    const std::string label = Label(v);
    std::fprintf(f, "%s\n", label.empty() ? "Table" : label.c_str());
    for (int r = 1; r <= rows; ++r) {
        for (int c = 1; c <= columns; ++c) {
            std::string cell;
            GetTableCellVal(panel, control, MakePoint(c, r), &cell);
            std::fprintf(f, "%s ", FileText(cell).c_str());
        }
        std::fputs("\n", f);
    }
}

bool ChooseFile(int append, const PluginStr& p)
{
    if (append == 1 && p.append_no_request && !PluginSaveFileName.empty()) return true;
    const std::string directory = first_flag ? std::string() : std::string(AdcSetting.data_dir);
    std::string path;
    const int chosen = FileSelectPopup(directory.c_str(), "*.txt", "*.txt", Msg(PluginSave1String),
                                       append == 1 ? VAL_LOAD_BUTTON : VAL_SAVE_BUTTON, &path);
    if (chosen == VAL_NO_FILE_SELECTED || chosen < 0 || path.empty()) return false;
    PluginSaveFileName = path;
    return true;
}

} // namespace

void WritePluginVisual(std::FILE* f, const PluginStr& p, int panel, const std::int32_t* object_ctrl)
{
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    char date[16] = {}, clock[16] = {};
    std::strftime(date, sizeof date, "%m-%d-%Y", &local);
    std::strftime(clock, sizeof clock, "%H:%M:%S", &local);
    std::fprintf(f, "Velmora2 plugin save, %s %s\n", date, clock);
    for (int i = 0; i < std::min<std::int32_t>(p.objects_n, PLUGIN_MAX_OBJECTS); ++i) {
        const PluginVisualStr& v = p.visual[i];
        const int control = object_ctrl[i];
        if (control <= 0) continue;
        switch (v.type) {
        case 0: WriteGraph(f, panel, control, v); break;
        case 1: case 2: case 3: case 4: case 5: case 6: case 7: WriteNumeric(f, panel, control, v); break;
        case 10: WriteTable(f, panel, control, v); break;
        default: break; // numeric-style indicators (8), texts (9): no line
        }
    }
    std::fputs("\n", f);
}

int PluginSaveVisual(int append, int panel, int, int event)
{
    if (event != EVENT_COMMIT || !DataOn) return 0;
    const int row = PluginRowOfControlPanel(panel);
    const PluginStr* p = row >= 0 ? PluginOfRow(row) : nullptr;
    if (!p) return 0;
    const bool side = panel == SpecPlugin.control_panel_page;
    const int objects_panel = side ? SpecPlugin.objects_panel : p->objects_panel;
    const std::int32_t* object_ctrl = side ? SpecPlugin.object_ctrl : p->object_ctrl;

    if (!ChooseFile(append, *p)) return 0;
    std::FILE* f = std::fopen(PluginSaveFileName.c_str(), append == 1 ? "a" : "w");
    if (!f) {
        MessagePopup("ERROR", Msg(PluginSave2String));
        return 0;
    }
    WritePluginVisual(f, *p, objects_panel, object_ctrl);
    // The buffered text reaches the disk only at the close: a full disk
    // shows there, and a file cut short must not pass for saved.
    const bool write_failed = std::ferror(f) != 0;
    errno = 0;
    int error = std::fclose(f) != 0 ? (errno != 0 ? errno : EIO) : 0;
    if (write_failed && error == 0) error = EIO;
    if (error != 0) {
        char text[2048];
        std::snprintf(text, sizeof text, Msg(PluginSave3String), PluginSaveFileName.c_str(),
                      os::ErrorText(error).c_str());
        MessagePopup("ERROR", text);
    }
    return 0;
}

int PLUGIN_SAVE_F(int panel, int control, int event, void*, int, int)
{
    return PluginSaveVisual(0, panel, control, event);
}

int PLUGIN_APPEND_F(int panel, int control, int event, void*, int, int)
{
    return PluginSaveVisual(1, panel, control, event);
}
