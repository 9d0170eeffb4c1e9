// The plug-in windows: pages built from a plug-in's layout, the drawing pass
// over a run's outputs, the control-panel switches and the text export.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <sstream>
#include <cstdlib>
#include <unistd.h>
#include <vector>

#include "shell/command_line.h"
#include "shell/main_start.h"
#include "engine/adc.h"
#include "shared/language_uir.h"
#include "engine/hardware_search.h"
#include "shared/main_state.h"
#include "shared/var.h"
#include "display/cursor.h"
#include "display/graph.h"
#include "display/graph_new.h"
#include "display/window.h"
#include "drivers/family.h"
#include "drivers/kmx61.h"
#include "plugin_host/plugin_graph.h"
#include "plugin_host_fixture.h"
#include "record_files/file_new.h"
#include "shared/file_new_vars.h"
#include "board/wvorax_sim_control.h"
#include "drivers/vorax.h"
#include "kmx_sim_control.h"
#include "rx/rx_sim_control.h"
#include "platform/utility/clock_manual.h"
#include "sim/sim_core.h"
#include "sim/sim_test_controls.h"
#include "tests/support/temp_dir.h"
#include "velmora_uir.h"

namespace {

// Layout of the test's own plug-in: a graph, a numeric, a text and a table.
TableStr g_table{};

void SyntheticVisual(PluginVisualMainStr* m, PluginVisualStr* v)
{
    m->n = 4;
    m->plugin_height = 300;
    v[0].type = 0;
    std::strcpy(v[0].label_text, "Signal");
    v[0].left = 10;
    v[0].top = 10;
    v[0].width = 400;
    v[0].height = 200;
    v[0].x_precision = 3;
    v[0].y_precision = 6;
    v[0].cursors_n = 2;
    v[1].type = 1;
    std::strcpy(v[1].label_text, "Y1");
    v[1].top = 220;
    v[1].left = 10;
    v[1].y_precision = 3;
    v[2].type = 9;
    std::strcpy(v[2].label_text, "caption");
    v[2].top = 260;
    v[3].type = 10;
    v[3].top = 300;
    v[3].width = 300;
    v[3].height = 100;
    g_table.columns = 5;
    for (int c = 0; c < 5; ++c) g_table.columns_width[c] = 40;
    v[3].table_object = &g_table;
}

std::string ReadFile(const std::filesystem::path& path)
{
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// The export without its dated first line.
std::string Body(const std::string& text)
{
    EXPECT_EQ(text.rfind("Velmora2 plugin save, ", 0), 0u) << text;
    return text.substr(text.find('\n') + 1);
}

// The first graph object of a plug-in's page.
int FirstGraph(const PluginStr& p)
{
    for (int i = 0; i < p.objects_n; ++i)
        if (p.visual_default[i].type == 0 && p.object_ctrl[i] > 0) return i;
    return -1;
}

class PluginWindows : public PluginHostTest {
protected:
    void SetUp() override
    {
        PluginHostTest::SetUp();
        SetUIResourceDirectory(VELMORA_TEST_BIN_DIR);
        RegisterMainCallbacks(); // every callback the main panel names
        PluginGraphRegisterCallbacks();
        panelHandle = LoadPanel(0, "velmora.uir", MAINPANEL);
        ASSERT_GT(panelHandle, 0) << GetLastUILoadError();
        GetPanelHandleFromTabPage(panelHandle, MAINPANEL_TAB, MAINPANEL_GRAPHS, &GraphPanel);
        GetNumTabPages(panelHandle, PluginTabControl, &host_pages_);
        WindowSetting = WindowSettingStr{};
        WindowSetting.show_legend = 1;
        SpecWindow = 0;
        SpecWindowPluginDevicesIndex = -1;
        InstallProgramCalls();
        src_ = AddSource("M1", 1, 1000.0);
        dir_ = std::filesystem::temp_directory_path() / ("plugwin_" + std::to_string(::getpid()));
        std::filesystem::create_directories(dir_);
        PluginSaveFileName.clear();
    }

    void TearDown() override
    {
        for (int k = 0; k < PluginN; ++k) {
            DiscardPanel(PluginList[k].tab_panel);
            DiscardPanel(PluginList[k].control_panel);
        }
        DiscardPanel(SpecPluginPanel);
        SpecPluginPanel = 0;
        SpecPlugin = PluginStr{};
        DiscardPanel(panelHandle);
        panelHandle = GraphPanel = 0;
        // The graphs and rings went with the main panel: a handle left over
        // would place the next test's side window under a control of ours.
        std::fill(std::begin(GraphHandle), std::end(GraphHandle), 0);
        std::fill(std::begin(ChanMenuHandle), std::end(ChanMenuHandle), 0);
        InstallProgramCalls();
        SpecWindow = 0;
        SpecWindowPluginDevicesIndex = -1;
        std::filesystem::remove_all(dir_);
        PluginHostTest::TearDown();
    }

    // A shipped plug-in of the program directory, opened and set up.
    // `inputs` source channels go in (all of them channel 0 of the source).
    int AddShipped(const char* file, int inputs = 1)
    {
        auto record = std::make_unique<PluginStr>();
        std::string error;
        const std::string path = std::string(VELMORA_TEST_BIN_DIR) + "/" + file;
        EXPECT_EQ(ReadDllPlugin(path.c_str(), *record, error), 0) << error;
        const int row = AddPluginRow(*record, src_);
        PluginInputs(DevicesTree[row]) = inputs;
        for (int i = 0; i < inputs; ++i) SetPluginInputChannel(DevicesTree[row], i, 0);
        CopyTextField(DevicesTree[row].plugin_path, sizeof DevicesTree[row].plugin_path, path.c_str());
        EXPECT_EQ(PluginInit(row), 0) << PluginInitError();
        char text[PluginErrorTextBytes] = {};
        EXPECT_EQ(ExchangePluginDataInfo(row, text), 0) << text;
        return row;
    }

    // The only plug-in, a shipped one, with its page built: its first graph
    // object.
    int ShippedGraph(const char* file, int inputs)
    {
        AddShipped(file, inputs);
        EXPECT_EQ(CreatePluginGraphPanels(), 0);
        const int k = FirstGraph(PluginList[0]);
        EXPECT_GE(k, 0);
        return k;
    }

    // A plug-in row of the test's own, laid out by `layout`.
    int AddLaidOut(const char* name, PluginVisualSettingProc layout)
    {
        auto record = std::make_unique<PluginStr>();
        std::strcpy(record->name, name);
        record->visual_fn = layout;
        return AddPluginRow(*record, src_);
    }

    int AddSynthetic() { return AddLaidOut("Synth", SyntheticVisual); }

    // The pages built, and the plug-in of `row` in a side window of 200
    // pixels under a main graph of 300.
    static void ShowInSideWindow(int row)
    {
        ASSERT_EQ(CreatePluginGraphPanels(), 0);
        SpecWindow = 1;
        WindowSetting.spec_window_kind = SpecKindPlugin;
        SpecWindowPluginDevicesIndex = row;
        const int heights[2] = {300, 200};
        ASSERT_EQ(CreatePluginGraphSpecWindow(heights, 60, 800), 0);
        ASSERT_GT(SpecPlugin.objects_panel, 0);
    }

    static int Ctrl(const PluginStr& p, int i) { return p.object_ctrl[i]; }
    static double Value(int panel, int control)
    {
        double v = 0.0;
        GetCtrlVal(panel, control, &v);
        return v;
    }
    static int Attribute(int panel, int control, int attribute)
    {
        int v = 0;
        GetCtrlAttribute(panel, control, attribute, &v);
        return v;
    }

    // Two series on object 0 (the first unnamed, the second with a 40
    // character name), a mark, three table rows and a value.
    static void FillOutputs(PluginStr& p)
    {
        for (int g = 0; g < 2; ++g) {
            p.graph_x[g] = {0.5, 1.0};
            p.graph_y[g] = {1.0 / 3.0, 2.0 + g};
            p.graph_n[g] = 2;
            p.graph_control_index[g] = 0;
            p.graph_delete[g] = 1;
        }
        std::memset(p.graph_name[1], 'U', 31);
        p.slow_value[1] = 2.5;
    }

    int src_ = -1;
    int host_pages_ = 0;
    std::filesystem::path dir_;
};

TEST_F(PluginWindows, TheShippedMultimeterGetsAPageWithItsIndicatorsAndAControlPanel)
{
    const int row = AddShipped("numerix.so");
    ASSERT_EQ(CreatePluginGraphPanels(), 0);
    const PluginStr& p = PluginList[0];

    int pages = 0;
    GetNumTabPages(panelHandle, PluginTabControl, &pages);
    EXPECT_EQ(pages, host_pages_ + 1);
    EXPECT_EQ(p.tab_page_index, host_pages_);
    std::string label;
    GetTabPageAttribute(panelHandle, PluginTabControl, p.tab_page_index, ATTR_LABEL_TEXT, &label);
    EXPECT_EQ(label, "Numerix");
    // The plug-in's tab has its own label font, at the height of the host's
    // tabs, which keep the bar's.
    std::string font;
    int size = 0, bold = 0, hostSize = 0, hostBold = 1;
    GetTabPageAttribute(panelHandle, PluginTabControl, p.tab_page_index, ATTR_LABEL_FONT, &font);
    GetTabPageAttribute(panelHandle, PluginTabControl, p.tab_page_index, ATTR_LABEL_POINT_SIZE, &size);
    GetTabPageAttribute(panelHandle, PluginTabControl, p.tab_page_index, ATTR_LABEL_BOLD, &bold);
    GetTabPageAttribute(panelHandle, PluginTabControl, 0, ATTR_LABEL_POINT_SIZE, &hostSize);
    GetTabPageAttribute(panelHandle, PluginTabControl, 0, ATTR_LABEL_BOLD, &hostBold);
    EXPECT_EQ(font, "Arial");
    EXPECT_GT(hostSize, 0);
    EXPECT_EQ(size, hostSize) << "the plug-in's tab is drawn at another height than the others";
    EXPECT_EQ(bold, 1);
    EXPECT_EQ(hostBold, 0);

    ASSERT_EQ(p.objects_n, 6); // one input: its caption and five readings
    EXPECT_EQ(Attribute(p.objects_panel, Ctrl(p, 0), ATTR_CTRL_STYLE), CTRL_TEXT_MSG);
    std::string caption;
    GetCtrlVal(p.objects_panel, Ctrl(p, 0), &caption);
    EXPECT_EQ(caption, "Канал A:");
    for (int i = 1; i < 6; ++i) {
        EXPECT_EQ(Attribute(p.objects_panel, Ctrl(p, i), ATTR_CTRL_STYLE), CTRL_NUMERIC) << i;
        EXPECT_EQ(Attribute(p.objects_panel, Ctrl(p, i), ATTR_CTRL_MODE), VAL_INDICATOR) << i;
        EXPECT_EQ(Attribute(p.objects_panel, Ctrl(p, i), ATTR_WIDTH), 150) << i;
    }
    std::string mx;
    GetCtrlAttribute(p.objects_panel, Ctrl(p, 1), ATTR_LABEL_TEXT, &mx);
    EXPECT_EQ(mx, "MX");

    // The control panel sits beside the objects; with no graph object the
    // cursor switches are dimmed.
    ASSERT_GT(p.control_panel_page, 0);
    EXPECT_EQ(PluginRowOfControlPanel(p.control_panel_page), row);
    EXPECT_EQ(Attribute(p.control_panel_page, PluginCtrlHostCursor, ATTR_DIMMED), 1);
    EXPECT_EQ(Attribute(p.control_panel_page, PluginCtrlSave, ATTR_DIMMED), 0);
    EXPECT_GT(Attribute(p.tab_panel_page, p.control_tab, ATTR_LEFT),
              Attribute(p.tab_panel_page, p.objects_tab, ATTR_LEFT) +
                  Attribute(p.tab_panel_page, p.objects_tab, ATTR_WIDTH));

    // A rebuild replaces the page instead of adding one.
    ASSERT_EQ(CreatePluginGraphPanels(), 0);
    GetNumTabPages(panelHandle, PluginTabControl, &pages);
    EXPECT_EQ(pages, host_pages_ + 1);
}

TEST_F(PluginWindows, WithoutTheSideAreaThePageHasNoControlPanel)
{
    WindowSetting.show_legend = 0;
    AddSynthetic();
    ASSERT_EQ(CreatePluginGraphPanels(), 0);
    const PluginStr& p = PluginList[0];
    EXPECT_EQ(p.control_panel_page, 0);
    // The objects have the page's width, but for its margins.
    int W = 0;
    GetPanelAttribute(p.tab_panel_page, ATTR_WIDTH, &W);
    EXPECT_GE(Attribute(p.tab_panel_page, p.objects_tab, ATTR_WIDTH), W - 10);
    ASSERT_EQ(p.objects_n, 4);
    // Graph object with two plug-in cursors behind the host's.
    EXPECT_EQ(Attribute(p.objects_panel, Ctrl(p, 0), ATTR_NUM_CURSORS), 3);
    EXPECT_EQ(p.cursor_numbers[0][0], 2);
    int columns = 0;
    GetNumTableColumns(p.objects_panel, Ctrl(p, 3), &columns);
    EXPECT_EQ(columns, 5);
    // Nothing draws onto a missing control panel.
    PluginList[0].exchange_time_new = 1;
    DevicesTree[1].in_run = 1;
    PluginThread(0);
}

TEST_F(PluginWindows, ARunOfTheMultimeterIsDrawnOnItsIndicators)
{
    const int row = AddShipped("numerix.so");
    ASSERT_EQ(CreatePluginGraphPanels(), 0);
    ASSERT_EQ(AllocatePluginMemory(row), 0);
    AdcCalls.start_plugin(row);
    std::vector<double> block(4000, 2.0);
    FeedPlugins(src_, block.data(), static_cast<std::uint32_t>(block.size()));
    WaitForPlugin(row);
    PluginStr& p = PluginList[0];
    AdcCalls.plugin_thread(); // the drawing pass takes the outputs
    ASSERT_DOUBLE_EQ(p.slow_value[1], 2.0);
    EXPECT_NEAR(Value(p.objects_panel, Ctrl(p, 1)), 2.0, 1e-12); // MX

    // Times as the control panel shows them (the call above was timed too).
    p.exchange_time = 0.0123;
    p.exchange_time_max = 0.0;
    p.exchange_time_new = 1;
    AdcCalls.plugin_thread();
    EXPECT_NEAR(Value(p.control_panel_page, PluginCtrlTimeCurrent), 12.3, 1e-9);
    EXPECT_NEAR(Value(p.control_panel_page, PluginCtrlTimeMax), 12.3, 1e-9);

    // Paused: values stay, the times still move; RESET brings the maximum
    // down to the last time.
    uitest::PressButton(p.control_panel_page, PluginCtrlPause);
    ASSERT_EQ(p.pause, 1);
    p.slow_value[1] = 9.0;
    p.exchange_time = 0.002;
    p.exchange_time_new = 1;
    PluginThread(0);
    EXPECT_NEAR(Value(p.objects_panel, Ctrl(p, 1)), 2.0, 1e-12);
    EXPECT_NEAR(Value(p.control_panel_page, PluginCtrlTimeCurrent), 2.0, 1e-9);
    EXPECT_NEAR(Value(p.control_panel_page, PluginCtrlTimeMax), 12.3, 1e-9);
    uitest::PressButton(p.control_panel_page, PluginCtrlReset);
    EXPECT_NEAR(Value(p.control_panel_page, PluginCtrlTimeMax), 2.0, 1e-9);

    // The next run starts with cleared indicators.
    AdcCalls.start_plugin(row);
    EXPECT_EQ(Value(p.objects_panel, Ctrl(p, 1)), 0.0);
}

TEST_F(PluginWindows, GraphsTablesAndMarksAreDrawnOnceAndOnlyForRunningPlugins)
{
    const int row = AddSynthetic();
    ASSERT_EQ(CreatePluginGraphPanels(), 0);
    PluginStr& p = PluginList[0];
    FillOutputs(p);
    std::vector<TableDataRowStr> rows(2);
    std::strcpy(rows[0].text[0], "a");
    std::strcpy(rows[0].text[3], "never");
    std::strcpy(rows[1].text[2], "c");
    p.table_rows = rows;
    GraphObjectStr marks[2] = {};
    marks[0].x1 = 7.0;
    marks[0].y1 = 8.0;
    marks[1].type = 1; // not drawn
    p.graph_objects.assign(std::begin(marks), std::end(marks));

    PluginThread(0); // not in the run: nothing drawn
    std::vector<int> plots;
    GetGraphPlots(p.objects_panel, Ctrl(p, 0), &plots);
    EXPECT_TRUE(plots.empty());

    DevicesTree[row].in_run = 1;
    PluginThread(0);
    GetGraphPlots(p.objects_panel, Ctrl(p, 0), &plots);
    ASSERT_EQ(plots.size(), 3u); // two series, one mark
    std::string legend;
    GetPlotAttribute(p.objects_panel, Ctrl(p, 0), plots[0], ATTR_PLOT_LG_TEXT, &legend);
    EXPECT_EQ(legend, "plot");
    GetPlotAttribute(p.objects_panel, Ctrl(p, 0), plots[1], ATTR_PLOT_LG_TEXT, &legend);
    EXPECT_EQ(legend, std::string(31, 'U'));
    EXPECT_EQ(p.graph_n[0], 0);
    EXPECT_EQ(Value(p.objects_panel, Ctrl(p, 1)), 2.5);
    int table_rows = 0;
    GetNumTableRows(p.objects_panel, Ctrl(p, 3), &table_rows);
    ASSERT_EQ(table_rows, 2);
    std::string cell;
    GetTableCellVal(p.objects_panel, Ctrl(p, 3), MakePoint(1, 1), &cell);
    EXPECT_EQ(cell, "a");
    GetTableCellVal(p.objects_panel, Ctrl(p, 3), MakePoint(4, 1), &cell);
    EXPECT_EQ(cell, "");
    GetTableCellVal(p.objects_panel, Ctrl(p, 3), MakePoint(3, 2), &cell);
    EXPECT_EQ(cell, "c");

    // Series are drawn once; the mark on every pass.
    PluginThread(0);
    GetGraphPlots(p.objects_panel, Ctrl(p, 0), &plots);
    EXPECT_EQ(plots.size(), 4u);

    // A plug-in that wants no view recomputation is left alone after it stopped.
    p.no_blocks = 1;
    p.stopped = 1;
    p.slow_value[1] = 4.0;
    PluginThread(0);
    EXPECT_EQ(Value(p.objects_panel, Ctrl(p, 1)), 2.5);
}

TEST_F(PluginWindows, TheSideWindowShowsTheChosenPluginAndIsDrawnToo)
{
    const int row = AddSynthetic();
    ShowInSideWindow(row);
    if (HasFatalFailure()) return;
    ASSERT_GT(SpecPlugin.object_ctrl[1], 0);
    EXPECT_EQ(PluginRowOfControlPanel(SpecPlugin.control_panel_page), row);

    PluginStr& p = PluginList[0];
    FillOutputs(p);
    DevicesTree[row].in_run = 1;
    PluginThread(0);
    EXPECT_EQ(Value(SpecPlugin.objects_panel, SpecPlugin.object_ctrl[1]), 2.5);
    std::vector<int> plots;
    GetGraphPlots(SpecPlugin.objects_panel, SpecPlugin.object_ctrl[0], &plots);
    EXPECT_EQ(plots.size(), 2u);

    // The host cursor switch of the side window turns it off on both views.
    uitest::PressButton(SpecPlugin.control_panel_page, PluginCtrlHostCursor);
    EXPECT_EQ(p.no_host_cursor, 1);
    EXPECT_EQ(Attribute(SpecPlugin.objects_panel, SpecPlugin.object_ctrl[0], ATTR_NUM_CURSORS), 2);
    EXPECT_EQ(Attribute(p.objects_panel, Ctrl(p, 0), ATTR_NUM_CURSORS), 2);
    int shown = 1;
    GetCtrlVal(p.control_panel_page, PluginCtrlHostCursor, &shown);
    EXPECT_EQ(shown, 0);
}

void PlaceObject(PluginVisualStr& o, std::int32_t type, const char* label, int top, int width, int height)
{
    o.type = type;
    std::strcpy(o.label_text, label);
    o.left = 10;
    o.top = top;
    o.width = width;
    o.height = height;
}

// A graph, a numeric under it and a table under that, laid out for 400
// pixels whatever room the host offers.
void TallVisual(PluginVisualMainStr* m, PluginVisualStr* v)
{
    m->n = 3;
    m->plugin_height = 400;
    PlaceObject(v[0], 0, "Signal", 30, 400, 200);
    PlaceObject(v[1], 1, "Y1", 260, 0, 0);
    PlaceObject(v[2], 10, "", 300, 300, 100);
}

TEST_F(PluginWindows, ALayoutTallerThanTheSideWindowHasItsGraphAndTableMadeLowerToFit)
{
    ShowInSideWindow(AddLaidOut("Tall", TallVisual));
    if (HasFatalFailure()) return;
    const int view = SpecPlugin.objects_panel;
    EXPECT_EQ(uitest::LayoutProblems(view), std::vector<std::string>{});

    // The page has the room: there the objects stand as the plug-in put them.
    const PluginStr& p = PluginList[0];
    struct Shown {
        int top, height;
    };
    auto shown = [&](int panel, const std::int32_t* ctrl, int i) {
        return Shown{Attribute(panel, ctrl[i], ATTR_TOP), Attribute(panel, ctrl[i], ATTR_HEIGHT)};
    };
    const Shown graph = shown(view, SpecPlugin.object_ctrl, 0), numeric = shown(view, SpecPlugin.object_ctrl, 1),
                table = shown(view, SpecPlugin.object_ctrl, 2);
    const Shown page_graph = shown(p.objects_panel, p.object_ctrl, 0),
                page_numeric = shown(p.objects_panel, p.object_ctrl, 1);
    ASSERT_EQ(page_graph.height, 200);
    // The graph and the table gave up the same share of their height; the
    // numeric kept its own and the room between it and its neighbours.
    EXPECT_LT(graph.height, 200);
    EXPECT_NEAR(graph.height / 200.0, table.height / 100.0, 0.02);
    EXPECT_EQ(numeric.height, page_numeric.height);
    EXPECT_EQ(numeric.top - (graph.top + graph.height), page_numeric.top - (page_graph.top + page_graph.height));
    EXPECT_EQ(table.top - numeric.top, 40);
}

TEST_F(PluginWindows, SaveWritesWhatTheObjectsShowAndAppendAddsASnapshot)
{
    const int row = AddSynthetic();
    ASSERT_EQ(CreatePluginGraphPanels(), 0);
    PluginStr& p = PluginList[0];
    FillOutputs(p);
    // Plug-in texts are code page 1251 ("Ток", "р1"); so is the file.
    std::strcpy(p.graph_name[0], "\xD2\xEE\xEA");
    std::vector<TableDataRowStr> rows(1);
    std::strcpy(rows[0].text[0], "\xF0\x31");
    p.table_rows = rows;
    DevicesTree[row].in_run = 1;
    PluginThread(0);

    const std::string file = (dir_ / "out.txt").string();
    // No record: the buttons do nothing.
    uitest::PressButton(p.control_panel_page, PluginCtrlSave);
    EXPECT_FALSE(std::filesystem::exists(file));

    DataOn = 1;
    uitest::AnswerFile(file);
    uitest::PressButton(p.control_panel_page, PluginCtrlSave);
    const std::string expected = "Signal\n"
                                 "Plot 1, Plotname '\xD2\xEE\xEA'\n"
                                 "X      Y\n"
                                 "0.500   0.333333\n"
                                 "1.000   2.000000\n"
                                 "\n"
                                 "Plot 2, Plotname '" + std::string(31, 'U') + "'\n"
                                 "X      Y\n"
                                 "0.500   0.333333\n"
                                 "1.000   3.000000\n"
                                 "\n"
                                 "Name 'Y1', Value 2.500\n"
                                 "Table\n"
                                 "\xF0\x31     \n"
                                 "\n";
    EXPECT_EQ(Body(ReadFile(file)), expected);

    // APPEND with the no-request switch: the same file, no dialog.
    uitest::PressButton(p.control_panel_page, PluginCtrlAppendNoRequest);
    ASSERT_EQ(p.append_no_request, 1);
    uitest::PressButton(p.control_panel_page, PluginCtrlAppend);
    const std::string twice = ReadFile(file);
    const std::size_t second = twice.find("Velmora2 plugin save, ", 1);
    ASSERT_NE(second, std::string::npos);
    EXPECT_EQ(Body(twice.substr(second)), expected);

    // A cancelled dialog writes nothing; a file that cannot be opened says so.
    uitest::AnswerFile("");
    uitest::PressButton(p.control_panel_page, PluginCtrlSave);
    EXPECT_EQ(ReadFile(file), twice);
    uitest::AnswerFile((dir_ / "missing" / "x.txt").string());
    uitest::AnswerMessage();
    uitest::PressButton(p.control_panel_page, PluginCtrlSave);
    ASSERT_FALSE(uitest::Popups().empty());
    EXPECT_EQ(uitest::Popups().back().title, "ERROR");
}

// A save whose bytes do not reach the disk says so instead of passing for
// saved.
TEST_F(PluginWindows, SaveOnAFullDiskIsReportedAsIncomplete)
{
    const int row = AddSynthetic();
    ASSERT_EQ(CreatePluginGraphPanels(), 0);
    PluginStr& p = PluginList[0];
    FillOutputs(p);
    DevicesTree[row].in_run = 1;
    PluginThread(0);
    DataOn = 1;
    // A text file's name that leads to a device whose writes always find
    // the disk full.
    const std::filesystem::path full = dir_ / "full.txt";
    std::filesystem::create_symlink("/dev/full", full);
    uitest::AnswerFile(full.string());
    uitest::AnswerMessage();
    const std::size_t before = uitest::Popups().size();
    uitest::PressButton(p.control_panel_page, PluginCtrlSave);
    ASSERT_EQ(uitest::Popups().size(), before + 2) << "the file dialog, then the message";
    EXPECT_EQ(uitest::Popups().back().title, "ERROR");
    EXPECT_EQ(uitest::Popups().back().text,
              "The file " + full.string() + " is incomplete: No space left on device.");
}

TEST_F(PluginWindows, SameNamedPlotsRunOnUnderOneHeadingAndAGraphCanBeLeftOut)
{
    const int row = AddSynthetic();
    ASSERT_EQ(CreatePluginGraphPanels(), 0);
    PluginStr& p = PluginList[0];
    const int panel = p.objects_panel, graph = Ctrl(p, 0);
    const double x[1] = {1.0}, y[1] = {2.0};
    for (const char* name : {"U", "U", "I"}) {
        const int plot = PlotXY(panel, graph, x, y, 1, VAL_DOUBLE, VAL_DOUBLE, 0, 0, 0, 1, 0);
        SetPlotAttribute(panel, graph, plot, ATTR_PLOT_LG_TEXT, name);
    }
    (void)row;
    char* buffer = nullptr;
    std::size_t size = 0;
    std::FILE* f = open_memstream(&buffer, &size);
    p.objects_n = 1;
    WritePluginVisual(f, p, panel, p.object_ctrl);
    p.visual[0].no_save_flag = 1;
    WritePluginVisual(f, p, panel, p.object_ctrl);
    std::fclose(f);
    const std::string text(buffer, size);
    std::free(buffer);
    const std::size_t second = text.find("Velmora2 plugin save, ", 1);
    ASSERT_NE(second, std::string::npos);
    EXPECT_EQ(Body(text.substr(0, second)), "Signal\n"
                                            "Plot 1, Plotname 'U'\nX      Y\n1.000   2.000000\n1.000   2.000000\n"
                                            "\n"
                                            "Plot 3, Plotname 'I'\nX      Y\n1.000   2.000000\n"
                                            "\n"
                                            "\n");
    EXPECT_EQ(Body(text.substr(second)), "\n");
}

} // namespace

namespace {

// What the view's plug-in saw of its calls.
struct ViewCalls {
    int calls = 0;
    int frames = -1;
    char flag_seen = 0;
};
ViewCalls g_view;

// While set, a view call sleeps until let go (a minute at most) and answers
// nothing, as a plug-in blocked for good does.
std::atomic<bool> g_view_sleeps{false};
std::mutex g_view_let_go_mutex;
std::condition_variable g_view_let_go_cv;
bool g_view_let_go = false; // under g_view_let_go_mutex

void LetTheViewCallGo()
{
    const std::lock_guard lock(g_view_let_go_mutex);
    g_view_let_go = true;
    g_view_let_go_cv.notify_all();
}

void ViewExchange(PluginDataStr* data)
{
    if (g_view_sleeps.load()) {
        std::unique_lock lock(g_view_let_go_mutex);
        g_view_let_go_cv.wait_for(lock, std::chrono::minutes(1), [] { return g_view_let_go; });
        return;
    }
    ++g_view.calls;
    g_view.frames = data->n;
    g_view.flag_seen = data->cursor_change_flag[0][0];
    data->slow_data[1] = 42.0;
}

// ---- Layout editing, the attribute dialog and the settings file ----------------

TEST_F(PluginWindows, EditModeFramesEveryObjectAndADraggedSplitterMovesThatEdge)
{
    const int k = ShippedGraph("ampliview.so", 2);
    ASSERT_GE(k, 0);
    PluginStr& p = PluginList[0];
    const int panel = p.objects_panel;
    const int graph = p.object_ctrl[k];

    // Four splitters around every object, hidden until edit mode is on.
    for (int i = 0; i < p.objects_n; ++i) {
        if (p.object_ctrl[i] <= 0) continue;
        for (int j = 0; j < 4; ++j) {
            ASSERT_GT(p.splitter_ctrl[i][j], 0) << i << " " << j;
            EXPECT_EQ(Attribute(panel, p.splitter_ctrl[i][j], ATTR_VISIBLE), 0);
        }
    }
    uitest::PressButton(p.control_panel_page, PluginCtrlSplitters);
    EXPECT_EQ(p.splitters_on, 1);
    for (int j = 0; j < 4; ++j) EXPECT_EQ(Attribute(panel, p.splitter_ctrl[k][j], ATTR_VISIBLE), 1);

    // The frame holds control and label: top and left splitters on its top
    // left corner, the bottom one below the control.
    const PluginObjectPlaceStr g = p.place[k];
    EXPECT_EQ(g.frame_top, std::max(1, std::min(g.top, g.label_top)));
    EXPECT_EQ(g.frame_top + g.frame_height, std::max(g.top + g.height, g.label_top + g.label_height));
    EXPECT_EQ(g.no_digital_display, 1);
    EXPECT_EQ(Attribute(panel, p.splitter_ctrl[k][0], ATTR_TOP), g.frame_top);
    EXPECT_EQ(Attribute(panel, p.splitter_ctrl[k][2], ATTR_TOP), g.frame_top + g.frame_height);
    EXPECT_EQ(p.place_customised, 0);

    // Bottom edge 40 pixels down, right edge 30 to the left.
    const int height = Attribute(panel, graph, ATTR_HEIGHT);
    const int width = Attribute(panel, graph, ATTR_WIDTH);
    const int top = Attribute(panel, graph, ATTR_TOP);
    ASSERT_EQ(uitest::DragSplitter(panel, p.splitter_ctrl[k][2], g.frame_top + g.frame_height + 40), 0);
    ASSERT_EQ(uitest::DragSplitter(panel, p.splitter_ctrl[k][3], g.frame_left + g.frame_width - 30), 0);
    EXPECT_EQ(Attribute(panel, graph, ATTR_HEIGHT), height + 40);
    EXPECT_EQ(Attribute(panel, graph, ATTR_WIDTH), width - 30);
    EXPECT_EQ(Attribute(panel, graph, ATTR_TOP), top);
    EXPECT_EQ(p.place[k].height, height + 40);
    EXPECT_EQ(p.place[k].width, width - 30);
    EXPECT_EQ(p.place_customised, 1);
    EXPECT_EQ(p.spec_place_customised, 0);
    EXPECT_EQ(Attribute(panel, p.splitter_ctrl[k][2], ATTR_TOP), p.place[k].frame_top + p.place[k].frame_height);

    // The top edge down by 20: the control shrinks from above.
    ASSERT_EQ(uitest::DragSplitter(panel, p.splitter_ctrl[k][0], p.place[k].frame_top + 20), 0);
    EXPECT_EQ(Attribute(panel, graph, ATTR_TOP), top + 20);
    EXPECT_EQ(Attribute(panel, graph, ATTR_HEIGHT), height + 20);

    // Edit mode off hides the splitters and keeps the geometry; a rebuild
    // (a later layout answer) keeps the user's places.
    uitest::PressButton(p.control_panel_page, PluginCtrlSplitters);
    EXPECT_EQ(Attribute(panel, p.splitter_ctrl[k][0], ATTR_VISIBLE), 0);
    ASSERT_EQ(CreatePluginGraphPanels(), 0);
    EXPECT_EQ(Attribute(p.objects_panel, p.object_ctrl[k], ATTR_HEIGHT), height + 20);
    EXPECT_EQ(Attribute(p.objects_panel, p.object_ctrl[k], ATTR_TOP), top + 20);
}

// During a run the attribute dialog of a plug-in's graph stands in front of
// the main window without holding back its Stop and Pause.
TEST_F(PluginWindows, DuringARunTheAttributeDialogLeavesTheMainWindowWithinReach)
{
    const int k = ShippedGraph("fourivue.so", 2);
    ASSERT_GE(k, 0);
    PluginStr& p = PluginList[0];
    DisplayPanel(panelHandle);
    run_mode = 1;
    uitest::GraphMouse(p.objects_panel, p.object_ctrl[k], EVENT_RIGHT_CLICK, MakePoint(50, 50));
    const int dialog = PluginDialogPanel;
    const bool reachable = uitest::Reachable(panelHandle), in_front = uitest::KeptInFrontOf(dialog, panelHandle);
    run_mode = 0;
    ASSERT_GT(dialog, 0);
    EXPECT_TRUE(reachable);
    EXPECT_TRUE(in_front);
    uitest::PressButton(dialog, 18);
    EXPECT_EQ(PluginDialogPanel, 0);
}

TEST_F(PluginWindows, TheAttributeDialogRestylesAGraphAndRestoreBringsThePluginsOwnBack)
{
    const int k = ShippedGraph("fourivue.so", 2);
    ASSERT_GE(k, 0);
    PluginStr& p = PluginList[0];
    ASSERT_NE(+p.visual[k].x_axis_mode, 0) << "the spectrum's X axis scales itself";

    // A right click on the graph opens the dialog with the X limits dimmed.
    uitest::GraphMouse(p.objects_panel, p.object_ctrl[k], EVENT_RIGHT_CLICK, MakePoint(50, 50));
    const int dialog = PluginDialogPanel;
    ASSERT_GT(dialog, 0);
    EXPECT_EQ(PluginDialogObject, k);
    for (const std::string& problem : uitest::LayoutProblems(dialog)) ADD_FAILURE() << "English: " << problem;
    EXPECT_EQ(Attribute(dialog, PLUGINOBJECT_XMIN, ATTR_DIMMED), 1);
    EXPECT_EQ(Attribute(dialog, PLUGINOBJECT_XMAX, ATTR_DIMMED), 1);

    // X axis fixed to 10 .. 250, a grey background, left out of the export.
    // Every value takes effect as it is entered: the maximum goes first, so
    // that the range never lacks room on the way.
    uitest::PressButton(dialog, PLUGINOBJECT_XAUTO);
    EXPECT_EQ(Attribute(dialog, PLUGINOBJECT_XMIN, ATTR_DIMMED), 0) << "the limits come alive at once";
    uitest::EnterValue(dialog, PLUGINOBJECT_XMAX, "250");
    uitest::EnterValue(dialog, PLUGINOBJECT_XMIN, "10");
    uitest::EnterValue(dialog, PLUGINOBJECT_XPRECISION, "1");
    SetCtrlVal(dialog, PLUGINOBJECT_BACKCOLOR, 0x808080);
    uitest::PressButton(dialog, PLUGINOBJECT_NOSAVE);
    uitest::PressButton(dialog, PLUGINOBJECT_APPLY);
    EXPECT_EQ(p.visual_customised[k], 1);
    EXPECT_EQ(+p.visual[k].x_axis_mode, 0);
    EXPECT_EQ(+p.visual[k].axis_x_min, 10.0);
    EXPECT_EQ(+p.visual[k].axis_x_max, 250.0);
    EXPECT_EQ(+p.visual[k].x_precision, 1);
    EXPECT_EQ(+p.visual[k].graph_back_color, 0x808080);
    EXPECT_EQ(+p.visual[k].no_save_flag, 1);
    int mode = -1;
    double lo = 0.0, hi = 0.0;
    GetAxisScalingMode(p.objects_panel, p.object_ctrl[k], VAL_XAXIS, &mode, &lo, &hi);
    EXPECT_EQ(mode, VAL_MANUAL);
    EXPECT_EQ(lo, 10.0);
    EXPECT_EQ(hi, 250.0);
    EXPECT_EQ(Attribute(p.objects_panel, p.object_ctrl[k], ATTR_PLOT_BGCOLOR), 0x808080);
    uitest::PressButton(dialog, PLUGINOBJECT_CLOSE);
    EXPECT_EQ(PluginDialogPanel, 0);

    // A new layout answer keeps the restyled object.
    ASSERT_EQ(CreatePluginGraphPanels(), 0);
    EXPECT_EQ(+p.visual[k].axis_x_max, 250.0);

    // Restore: "no" changes nothing, "yes" brings the plug-in's own back.
    uitest::AnswerConfirm(0);
    uitest::PressButton(p.control_panel_page, PluginCtrlRestore);
    EXPECT_EQ(p.visual_customised[k], 1);
    uitest::AnswerConfirm(1);
    uitest::PressButton(p.control_panel_page, PluginCtrlRestore);
    EXPECT_EQ(p.visual_customised[k], 0);
    EXPECT_NE(+p.visual[k].x_axis_mode, 0);
    EXPECT_EQ(+p.visual[k].no_save_flag, 0);
    GetAxisScalingMode(p.objects_panel, p.object_ctrl[k], VAL_XAXIS, &mode, &lo, &hi);
    EXPECT_EQ(mode, VAL_AUTOSCALE);
    const std::vector<uitest::PopupSeen> seen = uitest::Popups();
    ASSERT_FALSE(seen.empty());
    EXPECT_EQ(seen.back().title, "Warning!");
    EXPECT_EQ(seen.back().text, "Do you?");
}

// An axis fixed to no room at all is refused as the window settings refuse
// it: the user is told, the axis keeps the range it had, and the dialog
// shows that range again. Taken off autoscale, an axis starts from the range
// it shows.
TEST_F(PluginWindows, TheAttributeDialogRefusesAnAxisWithoutRoom)
{
    const int k = ShippedGraph("fourivue.so", 2);
    ASSERT_GE(k, 0);
    PluginStr& p = PluginList[0];
    const int graph = p.object_ctrl[k];
    uitest::GraphMouse(p.objects_panel, graph, EVENT_RIGHT_CLICK, MakePoint(50, 50));
    const int dialog = PluginDialogPanel;
    ASSERT_GT(dialog, 0);
    for (const int autoscale : {PLUGINOBJECT_XAUTO, PLUGINOBJECT_YAUTO}) uitest::PressButton(dialog, autoscale);
    ASSERT_EQ(+p.visual[k].x_axis_mode, 0);
    ASSERT_EQ(+p.visual[k].y_axis_mode, 0);
    ASSERT_LT(+p.visual[k].axis_y_min, +p.visual[k].axis_y_max) << "the range the graph showed";

    struct Case {
        int language, axis, min_control, max_control;
        double min, max;
        const char* text;
    };
    const Case cases[] = {
        {1, VAL_LEFT_YAXIS, PLUGINOBJECT_YMIN, PLUGINOBJECT_YMAX, 5.0, 5.0,
         "The minimum of the Y axis must be below its maximum."},
        {1, VAL_LEFT_YAXIS, PLUGINOBJECT_YMIN, PLUGINOBJECT_YMAX, 7.0, 3.0,
         "The minimum of the Y axis must be below its maximum."},
        {1, VAL_XAXIS, PLUGINOBJECT_XMIN, PLUGINOBJECT_XMAX, 2.0, 2.0,
         "The minimum of the X axis must be below its maximum."},
        {0, VAL_LEFT_YAXIS, PLUGINOBJECT_YMIN, PLUGINOBJECT_YMAX, 1.0, 1.0,
         "Минимум оси Y должен быть меньше максимума."},
    };
    for (const Case& c : cases) {
        Language = c.language;
        int mode = 0;
        double lo = 0.0, hi = 0.0;
        GetAxisScalingMode(p.objects_panel, graph, c.axis, &mode, &lo, &hi);
        SetCtrlVal(dialog, c.min_control, c.min);
        SetCtrlVal(dialog, c.max_control, c.max);
        uitest::AnswerMessage();
        uitest::PressButton(dialog, PLUGINOBJECT_APPLY);
        ASSERT_FALSE(uitest::Popups().empty());
        EXPECT_EQ(uitest::Popups().back().title, "ERROR");
        EXPECT_EQ(uitest::Popups().back().text, c.text);
        int mode_after = -1;
        double lo_after = 0.0, hi_after = 0.0;
        GetAxisScalingMode(p.objects_panel, graph, c.axis, &mode_after, &lo_after, &hi_after);
        EXPECT_EQ(mode_after, VAL_MANUAL) << c.text;
        EXPECT_EQ(lo_after, lo) << c.text;
        EXPECT_EQ(hi_after, hi) << c.text;
        EXPECT_EQ(Value(dialog, c.min_control), lo) << c.text;
        EXPECT_EQ(Value(dialog, c.max_control), hi) << c.text;
    }
    Language = 1;
    uitest::PressButton(dialog, PLUGINOBJECT_CLOSE);
}

TEST_F(PluginWindows, TheArrangedWindowsComeBackFromTheSettingsFile)
{
    const int volt = AddShipped("ampliview.so", 2);
    const int spectrum = AddShipped("fourivue.so", 2);
    ASSERT_EQ(CreatePluginGraphPanels(), 0);
    PluginStr& va = PluginList[DevicesTree[volt].plugin_index];
    PluginStr& sp = PluginList[DevicesTree[spectrum].plugin_index];
    const int kv = FirstGraph(va);
    const int ks = FirstGraph(sp);
    ASSERT_GE(kv, 0);
    ASSERT_GE(ks, 0);

    // The volt-ampere graph grows by 60 pixels; the spectrum's Y axis is fixed.
    uitest::PressButton(va.control_panel_page, PluginCtrlSplitters);
    const int height = Attribute(va.objects_panel, va.object_ctrl[kv], ATTR_HEIGHT);
    const PluginObjectPlaceStr g = va.place[kv];
    uitest::DragSplitter(va.objects_panel, va.splitter_ctrl[kv][2], g.frame_top + g.frame_height + 60);
    uitest::GraphMouse(sp.objects_panel, sp.object_ctrl[ks], EVENT_RIGHT_CLICK, MakePoint(40, 40));
    ASSERT_GT(PluginDialogPanel, 0);
    const int dialog = PluginDialogPanel;
    if (sp.visual[ks].y_axis_mode != 0) uitest::PressButton(dialog, PLUGINOBJECT_YAUTO);
    uitest::EnterValue(dialog, PLUGINOBJECT_YMIN, "-3");
    uitest::EnterValue(dialog, PLUGINOBJECT_YMAX, "7");
    uitest::PressButton(dialog, PLUGINOBJECT_CLOSE);

    const std::filesystem::path file = dir_ / "velmora2.grb";
    ASSERT_EQ(SaveGraphOption(file), 0);

    // The stored entry, read at the offsets of the file's table.
    std::ifstream in(file, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // Fixed part, device table (N rows of 11643 bytes), MATLAB settings,
    // the two options, the plug-in count, then the entries of 85064 bytes.
    const std::size_t plugins_at = 100348 + 4 + 11643 * static_cast<std::size_t>(DevicesN) + 2088 + 8;
    ASSERT_GT(bytes.size(), plugins_at + 4);
    std::int32_t stored_plugins = 0;
    std::memcpy(&stored_plugins, bytes.data() + plugins_at, 4);
    ASSERT_EQ(stored_plugins, PluginN);
    const std::size_t at = plugins_at + 4 + 85064 * static_cast<std::size_t>(DevicesTree[volt].plugin_index);
    EXPECT_EQ(std::string(bytes.data() + at), std::string(va.name));
    auto i32 = [&](std::size_t offset) {
        std::int32_t v = 0;
        std::memcpy(&v, bytes.data() + at + offset, 4);
        return v;
    };
    const std::size_t object = 264 + 848 * static_cast<std::size_t>(kv);
    EXPECT_EQ(i32(256), 1) << "place_customised";
    EXPECT_EQ(i32(260), 0) << "spec_place_customised";
    EXPECT_EQ(i32(object + 0), va.place[kv].left);
    EXPECT_EQ(i32(object + 4), va.place[kv].top);
    EXPECT_EQ(i32(object + 8), va.place[kv].width);
    EXPECT_EQ(i32(object + 12), height + 60);
    EXPECT_EQ(i32(object + 36), 0) << "type of a graph";

    // The next start: the list is rebuilt from the file and the libraries
    // opened again; the pages come back as they were arranged.
    ASSERT_EQ(LoadVelmoraOption(file, 0), 0);
    for (const int row : {volt, spectrum}) {
        ASSERT_EQ(PluginInit(row), 0) << PluginInitError();
        char text[PluginErrorTextBytes] = {};
        ASSERT_EQ(ExchangePluginDataInfo(row, text), 0) << text;
    }
    ASSERT_EQ(CreatePluginGraphPanels(), 0);
    PluginStr& va2 = PluginList[DevicesTree[volt].plugin_index];
    PluginStr& sp2 = PluginList[DevicesTree[spectrum].plugin_index];
    EXPECT_EQ(va2.place_customised, 1);
    EXPECT_EQ(Attribute(va2.objects_panel, va2.object_ctrl[kv], ATTR_HEIGHT), height + 60);
    EXPECT_EQ(sp2.visual_customised[ks], 1);
    EXPECT_EQ(sp2.visual_customised[kv == ks ? ks + 1 : 0], 0);
    int mode = -1;
    double lo = 0.0, hi = 0.0;
    GetAxisScalingMode(sp2.objects_panel, sp2.object_ctrl[ks], VAL_LEFT_YAXIS, &mode, &lo, &hi);
    EXPECT_EQ(mode, VAL_MANUAL);
    EXPECT_EQ(lo, -3.0);
    EXPECT_EQ(hi, 7.0);
}

// The two XY oscilloscopes, whose names begin with the same fifteen letters,
// added through the program's own command: each row has a serial of its own,
// and after a restart (a tree of the devices alone, the settings file read)
// each comes back with its own library, parameters and restyled graph; so
// they do from a file written when both rows had the same serial.
TEST_F(PluginWindows, TwoPluginsWhoseNamesBeginAlikeKeepTheirOwnRowsOverARestart)
{
    const char* const files[2] = {"lissaview.so", "lissaview_b6.so"};
    const double window_length[2] = {0.25, 0.5};
    const int back_colour[2] = {0x808080, 0xFFFFFF};
    for (int i = 0; i < 2; ++i) {
        auto record = std::make_unique<PluginStr>();
        std::string error;
        const std::string path = std::string(VELMORA_TEST_BIN_DIR) + "/" + files[i];
        ASSERT_EQ(ReadDllPlugin(path.c_str(), *record, error), 0) << error;
        int row = -1;
        uitest::AnswerMessage();
        ASSERT_EQ(AddPluginToDevices(*record, error, &row), 0) << error;
        ASSERT_EQ(row, src_ + 1 + i);
        ASSERT_EQ(PluginInit(row), 0) << PluginInitError();
        PluginOfRow(row)->value_parameters_dbl[1] = window_length[i];
    }
    CheckDeviceTreeVars();
    const std::string serials[2] = {"XY oscilloscope", "XY oscillosco~2"};
    for (int i = 0; i < 2; ++i) EXPECT_EQ(RowText(DevicesTree[src_ + 1 + i].serial), serials[i]);
    ASSERT_EQ(CreatePluginGraphPanels(), 0);
    // The first one's graph restyled through its attribute dialog.
    PluginStr& lissaview = *PluginOfRow(src_ + 1);
    const int k = FirstGraph(lissaview);
    ASSERT_GE(k, 0);
    uitest::GraphMouse(lissaview.objects_panel, lissaview.object_ctrl[k], EVENT_RIGHT_CLICK, MakePoint(40, 40));
    ASSERT_GT(PluginDialogPanel, 0);
    SetCtrlVal(PluginDialogPanel, PLUGINOBJECT_BACKCOLOR, back_colour[0]);
    uitest::PressButton(PluginDialogPanel, PLUGINOBJECT_APPLY);
    uitest::PressButton(PluginDialogPanel, PLUGINOBJECT_CLOSE);
    const std::filesystem::path file = dir_ / "velmora2.grb";
    ASSERT_EQ(SaveGraphOption(file), 0);
    // The older file: the second plug-in row's serial (16 bytes into its row
    // of the device section) is the first's.
    const std::filesystem::path older = dir_ / "older.grb";
    std::filesystem::copy_file(file, older);
    {
        std::fstream f(older, std::ios::in | std::ios::out | std::ios::binary);
        f.seekp(static_cast<std::streamoff>(100348 + 4 + 11643 * static_cast<std::size_t>(src_ + 2) + 16));
        f.write(serials[0].c_str(), static_cast<std::streamsize>(serials[0].size() + 1));
    }

    for (const std::filesystem::path& settings : {file, older}) {
        // The next start knows the devices only.
        for (const int row : {src_ + 1, src_ + 2}) PluginClose(row);
        for (int j = 0; j < PluginN; ++j) DiscardPluginPanels(PluginList[j]);
        for (auto& p : PluginList) p = PluginStr{};
        PluginN = 0;
        DevicesN = src_ + 1;
        ASSERT_EQ(LoadVelmoraOption(settings, 0), 0);
        ASSERT_EQ(DevicesN, src_ + 3) << settings;
        for (const int row : {src_ + 1, src_ + 2}) ASSERT_EQ(PluginInit(row), 0) << PluginInitError();
        CheckDeviceTreeVars();
        ASSERT_EQ(CreatePluginGraphPanels(), 0);
        for (int i = 0; i < 2; ++i) {
            const int row = src_ + 1 + i;
            const PluginStr* p = PluginOfRow(row);
            ASSERT_NE(p, nullptr);
            EXPECT_EQ(RowText(DevicesTree[row].serial), serials[i]) << settings;
            EXPECT_EQ(std::filesystem::path(DevicesTree[row].plugin_path).filename(), files[i]) << settings;
            EXPECT_EQ(p->value_parameters_dbl[1], window_length[i]) << settings << " " << files[i];
            const int graph = FirstGraph(*p);
            ASSERT_GE(graph, 0);
            EXPECT_EQ(Attribute(p->objects_panel, p->object_ctrl[graph], ATTR_PLOT_BGCOLOR), back_colour[i])
                << settings << " " << files[i];
        }
    }
}

TEST_F(PluginWindows, ThePanelsOfARecordGoWithIt)
{
    const int row = AddShipped("ampliview.so", 2);
    // Every settings load or hardware set-up throws the records away and
    // builds them anew with their pages; the panels they loaded must not
    // pile up.
    auto rebuild = [&] {
        ASSERT_EQ(CreatePluginList(), 0);
        ASSERT_EQ(PluginInit(row), 0) << PluginInitError();
        ASSERT_EQ(CreatePluginGraphPanels(), 0);
    };
    rebuild();
    rebuild();
    const int after_first = uitest::LivePanelCount();
    for (int run = 0; run < 5; ++run) {
        rebuild();
        EXPECT_EQ(uitest::LivePanelCount(), after_first) << "run " << run;
    }
}

TEST_F(PluginWindows, TheOptionDialogSetsTheSpanColour)
{
    PluginOption[0] = 0x9900FF;
    PLUGIN_BAR_OPTION_F(0, 0, nullptr, panelHandle);
    const int dialog = PluginDialogPanel;
    ASSERT_GT(dialog, 0);
    for (const std::string& problem : uitest::LayoutProblems(dialog)) ADD_FAILURE() << "English: " << problem;
    int colour = 0;
    GetCtrlVal(dialog, PLUGINOPTION_RECTCOLOR, &colour);
    EXPECT_EQ(colour, 0x9900FF);
    SetCtrlVal(dialog, PLUGINOPTION_RECTCOLOR, 0x00FF00);
    uitest::PressButton(dialog, PLUGINOPTION_CLOSE);
    EXPECT_EQ(PluginOption[0], 0x00FF00);
    EXPECT_EQ(PluginDialogPanel, 0);
}

class PluginView : public PluginWindows {
protected:
    void SetUp() override
    {
        PluginWindows::SetUp();
        g_view = ViewCalls{};
        WindowSetting.spec_window_on = 1;
        WindowSetting.spec_window_kind = SpecKindPlugin;
        auto record = std::make_unique<PluginStr>();
        std::strcpy(record->name, "Synth");
        record->visual_fn = SyntheticVisual;
        record->exchange_fn = ViewExchange;
        record->input_kadrs_min = 100;
        record->input_kadrs_max = 2000;
        row_ = AddPluginRow(*record, src_);
        DevicesTree[src_].kadr_period = 100.0; // µs
        DevicesTree[src_].kadrs_inputed = 1000;
        SpecWindowPluginDevicesIndex = row_;
        BlockPlugin = PluginBlockStr{};
        GraphHandle[0] = NewCtrl(GraphPanel, CTRL_GRAPH, "", 10, 10);
        PluginRectangleHandle = -1;
    }

    void TearDown() override
    {
        Memory[src_].sample_buffer.reset();
        Memory[src_].sample_buffer_size = 0;
        GraphHandle[0] = 0;
        GraphSetting.x_left = 0;
        WindowSetting = WindowSettingStr{};
        SpecWindowPluginSerial[0] = '\0';
        PluginWindows::TearDown();
    }

    // A stored record of the source in memory (1000 frames of one channel,
    // a frame every 100 µs) for the plug-in of the view to be recomputed
    // from, with the span limits of the plug-in, once its pages are built.
    PluginStr& ViewAStoredRecord()
    {
        PluginStr& p = PluginList[DevicesTree[row_].plugin_index];
        DeviceMemoryStr& m = Memory[src_];
        m.sample_buffer_size = 1000 * 8;
        m.sample_buffer = std::make_unique<std::byte[]>(1000 * 8);
        DevicesTree[src_].data_present = 1;
        DevicesTree[src_].kadr_rate = 10.0f; // kHz
        DataOn = 1;
        p.input_buffer.assign(2000, 0.0);
        PluginBlockInit();
        return p;
    }

    int row_ = -1;
};

TEST_F(PluginView, TheSpanIsClampedToTheRecordAndToItsLimits)
{
    // Record of 1000 frames at 100 µs: 1 000 000 native units.
    BlockPlugin.block_start = 500000;
    BlockPlugin.block_end = 2000000;
    PluginBlockInit();
    EXPECT_EQ(BlockPlugin.span_min, 100000);
    EXPECT_EQ(BlockPlugin.span_max, 2000000);
    EXPECT_EQ(BlockPlugin.block_end, 1000000);

    // A span after the record's end starts again at 0, with the shortest length.
    BlockPlugin.block_start = 3000000;
    BlockPlugin.block_end = 0;
    PluginBlockInit();
    EXPECT_EQ(BlockPlugin.block_start, 0);
    EXPECT_EQ(BlockPlugin.block_end, 100000);

    // Drawing keeps the start and cuts a long span to the longest.
    BlockPlugin.block_start = 10;
    BlockPlugin.block_end = 5000000;
    PluginBlockDraw();
    EXPECT_EQ(BlockPlugin.block_end, 10 + 2000000);
    EXPECT_GT(PluginRectangleHandle, 0);
    const int first = PluginRectangleHandle;
    PluginBlockDraw(); // the rectangle is replaced, not added
    std::vector<int> plots;
    GetGraphPlots(GraphPanel, GraphHandle[0], &plots);
    EXPECT_EQ(plots.size(), 1u);
    EXPECT_NE(PluginRectangleHandle, first);

    // Outside the plug-in view nothing happens.
    WindowSetting.spec_window_kind = SpecKindZoom;
    BlockPlugin.block_end = 0;
    PluginBlockDraw();
    PluginBlockInit();
    EXPECT_EQ(BlockPlugin.block_end, 0);
}

TEST_F(PluginView, APluginCursorCallsThePluginAndTheHostCursorOnlyShowsItsPlace)
{
    ASSERT_EQ(CreatePluginGraphPanels(), 0);
    PluginStr& p = PluginList[0];
    const int panel = p.objects_panel, graph = Ctrl(p, 0);
    ASSERT_EQ(Attribute(panel, graph, ATTR_NUM_CURSORS), 3);

    // Cursor 2 is the plug-in's first: the flag is up during the call only.
    SetGraphCursor(panel, graph, 2, 1.5, 2.5);
    PluginCursorCallback(panel, graph, EVENT_VAL_CHANGED, nullptr, 0, 2);
    EXPECT_EQ(g_view.calls, 1);
    EXPECT_EQ(g_view.frames, 0);
    EXPECT_EQ(g_view.flag_seen, 1);
    EXPECT_EQ(p.cursor_change_flag[0][0], 0);
    EXPECT_DOUBLE_EQ(p.cursor_x[0][0], 1.5);
    EXPECT_DOUBLE_EQ(p.slow_value[1], 42.0);

    // The host cursor: X and Y shown on the control panel, no call.
    SetGraphCursor(panel, graph, 1, 3.0, 4.0);
    PluginCursorCallback(panel, graph, EVENT_VAL_CHANGED, nullptr, 0, 1);
    EXPECT_EQ(g_view.calls, 1);
    EXPECT_EQ(Value(p.control_panel_page, PluginCtrlCursorX), 3.0);
    EXPECT_EQ(Value(p.control_panel_page, PluginCtrlCursorY), 4.0);
}

TEST_F(PluginView, TheLeftButtonMovesGraphsAndSpanBackAndStopsAtTheStart)
{
    ASSERT_EQ(CreatePluginGraphPanels(), 0);
    const int cp = PluginList[0].control_panel_page;
    int redraws = 0;
    static int* counter = nullptr;
    counter = &redraws;
    PluginHostCalls.redraw_graphs = [] { ++*counter; };
    BlockPlugin.block_start = 300;
    BlockPlugin.block_end = 800;
    GraphSetting.x_left = 200;
    uitest::PressButton(cp, PluginCtrlSpanBack);
    EXPECT_EQ(GraphSetting.x_left, 0);
    EXPECT_EQ(BlockPlugin.block_start, 100);
    EXPECT_EQ(BlockPlugin.block_end, 600);
    uitest::PressButton(cp, PluginCtrlSpanBack);
    EXPECT_EQ(BlockPlugin.block_start, 100);
    EXPECT_EQ(redraws, 2);
}

} // namespace

namespace {

TEST_F(PluginView, ANoBlocksPluginIsRecomputedOnlyOnceItsRunHasStopped)
{
    ASSERT_EQ(CreatePluginGraphPanels(), 0);
    PluginStr& p = ViewAStoredRecord();

    struct Case {
        char no_blocks;
        std::int32_t stopped;
        int calls;
    };
    // The volt-ampere plug-in's case: no view call while its run goes on.
    const Case cases[] = {{1, 0, 0}, {1, 1, 1}, {0, 0, 1}, {0, 1, 1}};
    for (const Case& c : cases) {
        g_view = ViewCalls{};
        BlockPlugin.block_start = 0;
        BlockPlugin.block_end = 200000;
        p.no_blocks = c.no_blocks;
        p.stopped = c.stopped;
        p.slow_value[1] = 0.0;
        SetCtrlVal(p.objects_panel, Ctrl(p, 1), 0.0);
        PluginRedrawGraphs();
        EXPECT_EQ(g_view.calls, c.calls) << int(c.no_blocks) << " " << c.stopped;
        // What was recomputed is on the page, also after the run.
        EXPECT_EQ(Value(p.objects_panel, Ctrl(p, 1)), c.calls ? 42.0 : 0.0) << int(c.no_blocks) << " " << c.stopped;
    }
}

} // namespace

namespace {

// A view call that never returns: the window keeps answering while it is
// made, it is given up and the plug-in named with the call, and until it
// returns the view neither calls the plug-in nor waits for it.
TEST_F(PluginView, AViewCallThatNeverReturnsIsGivenUpAndNamedWhileTheWindowAnswers)
{
    ASSERT_EQ(CreatePluginGraphPanels(), 0);
    PluginStr& p = ViewAStoredRecord();
    BlockPlugin.block_start = 0;
    BlockPlugin.block_end = 200000;
    {
        const std::lock_guard lock(g_view_let_go_mutex);
        g_view_let_go = false;
    }
    g_view_sleeps = true;
    static bool answered_inside = false;
    answered_inside = false;
    PostDeferredCall([](void* plugin) {
        const PluginStr& viewed = *static_cast<const PluginStr*>(plugin);
        answered_inside = viewed.gate && viewed.gate->in_call.load() == PluginCall::exchange;
    }, &p);
    uitest::AnswerMessage();
    PluginRedrawGraphs();
    EXPECT_TRUE(answered_inside) << "the window did not answer while the call was made";
    ASSERT_FALSE(uitest::Popups().empty());
    EXPECT_EQ(uitest::Popups().back().text,
              "Error of plugin Synth: the plugin does not answer: its call PluginDataExchange has not returned");
    const std::size_t told = uitest::Popups().size();
    PluginRedrawGraphs();
    EXPECT_EQ(uitest::Popups().size(), told);

    LetTheViewCallGo();
    WaywardPlugin::WaitUntilNoneLeftBehind();
    g_view_sleeps = false;
    g_view = ViewCalls{};
    PluginRedrawGraphs();
    EXPECT_EQ(g_view.calls, 1) << "the plug-in was not called again once its call returned";
}

TEST_F(PluginView, TheSpanFollowsTheMouseOnTheMainGraph)
{
    const int graph = GraphHandle[0];
    SetCtrlAttribute(GraphPanel, graph, ATTR_WIDTH, 600);
    SetCtrlAttribute(GraphPanel, graph, ATTR_HEIGHT, 300);
    SetAxisRange(GraphPanel, graph, VAL_MANUAL, 0.0, NativeToDiv(1000000), VAL_MANUAL, -1.0, 1.0);
    InstallCtrlCallback(GraphPanel, graph, GraphCallback, nullptr);
    PluginBlockInit();
    BlockPlugin.block_start = 200000;
    BlockPlugin.block_end = 400000;
    PluginBlockDraw();

    // The first point of the graph at or right of axis value x, and its value.
    auto at = [&](std::uint64_t native, double* x) {
        const double target = NativeToDiv(native);
        for (int px = 0; px < 700; ++px) {
            double gx = 0.0, gy = 0.0;
            if (GetGraphCoordsFromPoint(GraphPanel, graph, MakePoint(px, 150), &gx, &gy) == 1 && gx >= target) {
                *x = gx;
                return MakePoint(px, 150);
            }
        }
        ADD_FAILURE() << "no point for " << native;
        return MakePoint(0, 0);
    };
    auto mouse = [&](int event, Point p) { uitest::GraphMouse(GraphPanel, graph, event, p); };
    auto shape = [&] { return Attribute(GraphPanel, graph, ATTR_MOUSE_CURSOR); };

    // Over the inside the hand; dragged 100 000 units to the right.
    double x1 = 0.0, x2 = 0.0;
    const Point inside = at(300000, &x1);
    mouse(EVENT_MOUSE_POINTER_MOVE, inside);
    EXPECT_EQ(shape(), VAL_OPEN_HAND_CURSOR);
    mouse(EVENT_LEFT_CLICK_DOWN, inside);
    EXPECT_EQ(BlockPlugin.dragging, 1);
    mouse(EVENT_MOUSE_POINTER_MOVE, at(400000, &x2));
    const auto moved = static_cast<std::int64_t>(DivToNative(x2 - x1));
    EXPECT_EQ(BlockPlugin.block_start, 200000 + moved);
    EXPECT_EQ(BlockPlugin.block_end, 400000 + moved);
    mouse(EVENT_LEFT_CLICK_UP, at(400000, &x2));
    EXPECT_EQ(BlockPlugin.dragging, 0);

    // Just right of the right edge the sizing shape; the edge follows.
    double edge = 0.0, to = 0.0;
    mouse(EVENT_MOUSE_POINTER_MOVE, at(static_cast<std::uint64_t>(BlockPlugin.block_end), &edge));
    EXPECT_EQ(shape(), VAL_SIZE_EW_CURSOR);
    EXPECT_EQ(BlockPlugin.drag_right_edge, 1);
    mouse(EVENT_LEFT_CLICK_DOWN, at(static_cast<std::uint64_t>(BlockPlugin.block_end), &edge));
    mouse(EVENT_MOUSE_POINTER_MOVE, at(700000, &to));
    EXPECT_EQ(BlockPlugin.block_end, static_cast<std::int64_t>(DivToNative(to)));
    mouse(EVENT_LEFT_CLICK_UP, at(700000, &to));

    // A click away from the span moves it there with its length.
    const std::int64_t length = BlockPlugin.block_end - BlockPlugin.block_start;
    double away = 0.0;
    mouse(EVENT_MOUSE_POINTER_MOVE, at(50000, &away));
    EXPECT_EQ(shape(), VAL_DEFAULT_CURSOR);
    mouse(EVENT_LEFT_CLICK_DOWN, at(50000, &away));
    EXPECT_EQ(BlockPlugin.dragging, 0);
    EXPECT_EQ(BlockPlugin.block_start, static_cast<std::int64_t>(DivToNative(away)));
    EXPECT_EQ(BlockPlugin.block_end - BlockPlugin.block_start, length);

    // Dragged left past the record start, the span keeps its length at 0.
    double from = 0.0, left = 0.0;
    mouse(EVENT_MOUSE_POINTER_MOVE, at(static_cast<std::uint64_t>(BlockPlugin.block_start + length / 2), &from));
    mouse(EVENT_LEFT_CLICK_DOWN, at(static_cast<std::uint64_t>(BlockPlugin.block_start + length / 2), &from));
    mouse(EVENT_MOUSE_POINTER_MOVE, at(0, &left));
    EXPECT_EQ(BlockPlugin.block_start, 0);
    EXPECT_EQ(BlockPlugin.block_end, length);
    mouse(EVENT_LEFT_CLICK_UP, at(0, &left));
}

// On the main graph of the real layout, which draws only when asked, the
// rectangle is on the screen at every place the drag takes it, whether the
// plug-in is recomputed at every step or only at the end.
TEST_F(PluginView, TheSpanRectangleIsDrawnAtEveryStepOfADrag)
{
    std::snprintf(SpecWindowPluginSerial, sizeof SpecWindowPluginSerial, "%s", "Synth");
    WindowSetting.windows_n = 1;
    WindowSetting.x_div_n = 10;
    WindowSetting.autoscale[0] = 1;
    for (const int cont : {0, 1}) {
        CreateGraphs(0);
        const int graph = GraphHandle[0];
        ASSERT_GT(graph, 0);
        PluginList[0].cont = cont;
        SetAxisScalingMode(GraphPanel, graph, VAL_XAXIS, VAL_MANUAL, 0.0, NativeToDiv(1000000));
        BlockPlugin.block_start = 200000;
        BlockPlugin.block_end = 400000;
        PluginBlockDraw();
        ASSERT_TRUE(uitest::GraphShowsItsPlots(GraphPanel, graph));

        int left = 0, width = 0, top = 0, height = 0;
        GetCtrlAttribute(GraphPanel, graph, ATTR_LEFT, &left);
        GetCtrlAttribute(GraphPanel, graph, ATTR_WIDTH, &width);
        GetCtrlAttribute(GraphPanel, graph, ATTR_TOP, &top);
        GetCtrlAttribute(GraphPanel, graph, ATTR_HEIGHT, &height);
        // Panel points inside the span, then one step to the right after another.
        double x = 0.0, y = 0.0;
        std::vector<Point> path;
        for (int px = left; px < left + width && path.size() < 4; ++px)
            if (GetGraphCoordsFromPoint(GraphPanel, graph, MakePoint(px, top + height / 2), &x, &y) == 1 &&
                x >= NativeToDiv(300000))
                for (int step = 0; step < 4; ++step) path.push_back(MakePoint(px + 40 * step, top + height / 2));
        ASSERT_EQ(path.size(), 4u);
        uitest::GraphMouse(GraphPanel, graph, EVENT_MOUSE_POINTER_MOVE, path[0]);
        uitest::GraphMouse(GraphPanel, graph, EVENT_LEFT_CLICK_DOWN, path[0]);
        for (std::size_t step = 1; step < path.size(); ++step) {
            const std::int64_t before = BlockPlugin.block_start;
            uitest::GraphMouse(GraphPanel, graph, EVENT_MOUSE_POINTER_MOVE, path[step]);
            ASSERT_GT(BlockPlugin.block_start, before) << "cont " << cont << ", step " << step;
            EXPECT_TRUE(uitest::GraphShowsItsPlots(GraphPanel, graph)) << "cont " << cont << ", step " << step;
            std::vector<double> xs, ys;
            ASSERT_EQ(GetPlotData(GraphPanel, graph, PluginRectangleHandle, &xs, &ys), 0);
            EXPECT_DOUBLE_EQ(xs[0], NativeToDiv(static_cast<std::uint64_t>(BlockPlugin.block_start)));
        }
        uitest::GraphMouse(GraphPanel, graph, EVENT_LEFT_CLICK_UP, path.back());
    }
}

} // namespace

namespace {

// One tank with its own label font and size, digits shown and a green fill.
void TankVisual(PluginVisualMainStr* m, PluginVisualStr* v)
{
    m->n = 1;
    m->plugin_height = 200;
    v[0].type = 3;
    std::strcpy(v[0].label_text, "Level");
    std::strcpy(v[0].label_font, "Courier");
    v[0].label_size = 20;
    v[0].top = 30;
    v[0].left = 10;
    v[0].show_digits = 1;
    v[0].fill_color = 0x00FF00;
    v[0].min_value = 0.0;
    v[0].max_value = 100.0;
}

TEST_F(PluginWindows, AnObjectTakesItsLabelFontDigitsAndFillColour)
{
    AddLaidOut("Tank", TankVisual);
    ASSERT_EQ(CreatePluginGraphPanels(), 0);
    const PluginStr& p = PluginList[0];
    const int panel = p.objects_panel, tank = Ctrl(p, 0);
    ASSERT_GT(tank, 0);
    std::string font;
    GetCtrlAttribute(panel, tank, ATTR_LABEL_FONT, &font);
    EXPECT_EQ(font, "Courier");
    EXPECT_EQ(Attribute(panel, tank, ATTR_LABEL_POINT_SIZE), 15) << "20 pixels are 15 points here";
    EXPECT_EQ(Attribute(panel, tank, ATTR_SHOW_DIG_DISP), 1);
    EXPECT_EQ(Attribute(panel, tank, ATTR_FILL_COLOR), 0x00FF00);
}

} // namespace

namespace {

// A gauge with its digits and a meter without, both over 0 .. 40.
void DialsVisual(PluginVisualMainStr* m, PluginVisualStr* v)
{
    m->n = 2;
    m->plugin_height = 200;
    for (int i = 0; i < 2; ++i) {
        v[i].type = 6 + i;   // gauge, meter
        v[i].top = 20;
        v[i].left = 10 + 150 * i;
        v[i].show_digits = i == 0 ? 1 : 0;
        v[i].y_precision = 1;
        v[i].min_value = 0.0;
        v[i].max_value = 40.0;
    }
}

TEST_F(PluginWindows, AGaugeShowsItsDigitsOnlyWhenTheObjectSaysSo)
{
    AddLaidOut("Dials", DialsVisual);
    ASSERT_EQ(CreatePluginGraphPanels(), 0);
    const PluginStr& p = PluginList[0];
    ASSERT_EQ(p.objects_n, 2);
    const uitest::DialDigitsSeen gauge = uitest::DialDigits(p.objects_panel, Ctrl(p, 0));
    EXPECT_TRUE(gauge.shown);
    EXPECT_EQ(gauge.scale, (std::vector<std::string>{"0", "10", "20", "30", "40"}));
    EXPECT_EQ(gauge.value, "0.0");
    EXPECT_FALSE(uitest::DialDigits(p.objects_panel, Ctrl(p, 1)).shown);
}

} // namespace

// ---- The pages of the shipped plug-ins in the whole program --------------------

namespace {

namespace fs = std::filesystem;

// Every library the program ships as a plug-in.
const char* const ShippedPlugins[] = {"discriminator.so", "twinrate.so",     "purivox_ext.so", "purivox.so",
                                      "numerix.so",       "Dialmont.so",     "lissaview_b5.so", "lissaview_b6.so",
                                      "lissaview.so",     "ampliview.so",    "fourivue.so",    "integrator.so",
                                      "haltgate.so"};

std::string Trimmed(const std::string& text)
{
    const auto first = text.find_first_not_of(' ');
    if (first == std::string::npos) return {};
    return text.substr(first, text.find_last_not_of(' ') - first + 1);
}

// What is wrong with a view of a plug-in as a person sees it: anything of
// its panels lying past their edges or on top of another, and a text of its
// control panel that is not the one of the language in force.
std::vector<std::string> ViewProblems(const std::string& name, std::initializer_list<int> panels, int control_panel)
{
    std::vector<std::string> problems;
    for (const int panel : panels) {
        if (panel <= 0) continue;
        for (const std::string& problem : uitest::LayoutProblems(panel)) problems.push_back(name + ": " + problem);
    }
    if (control_panel <= 0) return problems;
    const std::vector<uitest::TextSeen> seen = uitest::VisibleTexts(control_panel);
    for (const LanguageItemStr* item = LanguageUsrPlugin; item->control >= 0; ++item) {
        if (item->control == 0) continue;
        const std::string want = Trimmed(Language == 1 ? item->en : item->ru);
        const bool shown = std::any_of(seen.begin(), seen.end(), [&](const uitest::TextSeen& t) {
            return t.control == item->control && Trimmed(t.text) == want;
        });
        if (!shown) problems.push_back(name + ": control panel does not show \"" + want + "\"");
    }
    return problems;
}

// The page of the plug-in of `row`: the page, its objects, its control panel.
std::vector<std::string> PageProblems(int row)
{
    const PluginStr& p = *PluginOfRow(row);
    return ViewProblems(PluginNameUtf8(p), {p.tab_panel_page, p.objects_panel, p.control_panel_page},
                        p.control_panel_page);
}

// The plug-in view beside the graphs: the graph page with the ring of
// plug-ins, the view's objects and its control panel.
std::vector<std::string> SideViewProblems()
{
    return ViewProblems("side window", {GraphPanel, SpecPlugin.objects_panel, SpecPlugin.control_panel_page}, SpecPlugin.control_panel_page);
}

// The program started as a user starts it, on a screen of 1600 x 1000 that
// leaves the main window its own size, with one crate of KMX61 modules; the
// test walks through it at the end of start-up and then closes it.
class PluginPagesOfTheProgram : public UiHarnessTest {
protected:
    void SetUp() override
    {
        UiHarnessTest::SetUp();
        cwd_ = fs::current_path();
        fs::copy_file(fs::path(VELMORA_TEST_BIN_DIR) / "velmora.uir", dir_ / "velmora.uir");
        SetUIResourceDirectory(dir_.path().c_str());
        sim::SetScenarioText(kScenario);
        sim::UseManualClock(true);
        kmxsim::Reset();
        CloseVoraxDll(); // an earlier test may have left the board library open
        sim::vorax::Reset();
        sim::rx::Reset();
        for (auto& row : DevicesTree) row = DeviceTreeStr{};
        DevicesN = 0;
        ActiveDevices = OpenedDevices = 0;
        for (auto& p : PluginList) p = PluginStr{};
        PluginN = 0;
        saved_language_ = Language;
        saved_windows_ = WindowSetting;
        saved_view_row_ = SpecWindowPluginDevicesIndex;
        std::memcpy(saved_view_serial_, SpecWindowPluginSerial, sizeof saved_view_serial_);
        Language = 0;
        ClearCommandLine();
        uitest::PretendScreen(1600, 1000);
        InstallProgramCalls();
    }

    void TearDown() override
    {
        fs::current_path(cwd_);
        SetUIResourceDirectory(VELMORA_TEST_BIN_DIR);
        sim::SetScenarioText({});
        kmxsim::Reset();
        uitest::PretendScreen(0, 0);
        InstallProgramCalls();
        ClearCommandLine();
        // The panels the plug-in windows loaded for themselves outlive the
        // main window.
        for (auto& p : PluginList) {
            DiscardPluginPanels(p);
            p = PluginStr{};
        }
        PluginN = 0;
        DiscardPanel(SpecPluginPanel);
        SpecPluginPanel = 0;
        SpecPlugin = PluginStr{};
        ExitFlag = 0;
        WindowSetting = saved_windows_;
        SpecWindowPluginDevicesIndex = saved_view_row_;
        std::memcpy(SpecWindowPluginSerial, saved_view_serial_, sizeof saved_view_serial_);
        Language = saved_language_;
        UiHarnessTest::TearDown();
    }

    // The devices as start-up opens them, the first module set up by the
    // user for four channels at 610 Hz, which every shipped plug-in takes.
    static void OpenDevicesAndSetThemUp(int first_start)
    {
        OpenDevicesAtStartUp(first_start);
        for (int r = 0; r < DevicesN; ++r) {
            DeviceTreeStr& d = DevicesTree[r];
            if (CatalogueOf(d).kind != KindCrateModule) continue;
            for (int c = 0; c < 4; ++c) d.chan_on[c] = 1;
            d.kadr_period = 1'000'000.0 / Kmx61Rates[15];
            FamilyTestRate(r);
            break;
        }
        CheckDeviceTreeVars();
    }

    // Starts the program; `walk` runs once start-up is through.
    void Run(void (*walk)(void*))
    {
        uitest::AnswerConfirm(0); // the fonts question: no settings file yet
        uitest::AnswerMessage();  // the devices found
        g_walk = walk;
        StartUpCalls.open_devices_at_start_up = OpenDevicesAndSetThemUp;
        StartUpCalls.set_sync_led = [] { PostDeferredCall(g_walk, nullptr); };
        std::string program = (dir_ / "velmora2").string();
        char* argv[] = {program.data(), nullptr};
        EXPECT_EQ(VelmoraMain(1, argv), 0);
    }

    static constexpr const char* kScenario = R"(vorax_driver missing
crate_server 127.0.0.1 11111
crate 127.0.0.1 11111 BOX0001 2
module BOX0001 1 KMX61 61001
module BOX0001 2 KMX61 61002
)";
    static inline void (*g_walk)(void*) = nullptr;
    util::ManualClockScope clock_{1'700'000'000LL * 1'000'000'000LL};
    testing_support::TempDir dir_;
    fs::path cwd_;
    std::int32_t saved_language_ = 0;
    WindowSettingStr saved_windows_{};
    std::int32_t saved_view_row_ = -1;
    char saved_view_serial_[sizeof SpecWindowPluginSerial] = {};
};

// The plug-in rows of the program, in tree order.
std::vector<int> PluginRows()
{
    std::vector<int> rows;
    for (int r = 0; r < DevicesN; ++r)
        if (DevicesTree[r].is_plugin && DevicesTree[r].opened) rows.push_back(r);
    return rows;
}

std::string AllProblems(const char* when)
{
    std::string all;
    for (const int row : PluginRows())
        for (const std::string& problem : PageProblems(row)) all += std::string(when) + ": " + problem + "\n";
    return all;
}

// Every shipped plug-in added through the menu, its page looked at in
// Russian and in English, with and without the side area, and again after
// the main window took another size.
void WalkThroughThePages(void*)
{
    for (const char* file : ShippedPlugins) {
        uitest::AnswerFile((fs::path(VELMORA_TEST_BIN_DIR) / file).string());
        // "Added", or, for the second build named like the first XY
        // oscilloscope, "already loaded".
        uitest::AnswerMessage();
        uitest::ChooseMenuItem(MenuHandle, MAINBAR_SETTINGS_ADDPLUGIN);
    }
    EXPECT_EQ(PluginRows().size(), std::size(ShippedPlugins) - 1) << "all but the build named like another";
    std::string problems = AllProblems("Russian, no side area");
    uitest::ChooseMenuItem(MenuHandle, MAINBAR_LANGUAGE_ENGLISH);
    problems += AllProblems("English, no side area");
    // The window settings switch the side area on; closing them builds the
    // pages anew.
    WindowSetting.show_legend = 1;
    CreatePluginGraphPanels();
    problems += AllProblems("English");
    uitest::ChooseMenuItem(MenuHandle, MAINBAR_LANGUAGE_RUSSIAN);
    problems += AllProblems("Russian");
    // A larger window gives the pages more room, and the plug-ins use it:
    // the graph of an XY oscilloscope grows with the page.
    const PluginStr& xy = *PluginOfRow(PluginRows()[6]);
    EXPECT_EQ(PluginNameUtf8(xy), "XY oscilloscope");
    auto graph_width = [&] {
        int width = 0;
        GetCtrlAttribute(xy.objects_panel, xy.object_ctrl[0], ATTR_WIDTH, &width);
        return width;
    };
    const int default_width = graph_width();
    for (const auto& [width, height] : {std::pair{1500, 950}, std::pair{1200, 820}}) {
        uitest::ResizePanel(panelHandle, width, height);
        problems += AllProblems(("Russian, window " + std::to_string(width)).c_str());
        if (width == 1500) {
            EXPECT_GT(graph_width(), default_width + 250);
        }
    }
    EXPECT_EQ(graph_width(), default_width);
    // The view of the plug-ins beside the graphs, with and without the side
    // area, in both languages.
    uitest::ChooseMenuItem(MenuHandle, MAINBAR_VIEW_NORMALPLUGIN);
    for (const int legend : {1, 0}) {
        WindowSetting.show_legend = legend;
        for (const int language : {MAINBAR_LANGUAGE_ENGLISH, MAINBAR_LANGUAGE_RUSSIAN}) {
            uitest::ChooseMenuItem(MenuHandle, language);
            CreateGraphs(0);
            int shown = 0;
            GetNumListItems(GraphPanel, SpecPluginCtrl[1], &shown);
            EXPECT_EQ(shown, static_cast<int>(PluginRows().size()));
            for (int item = 0; item < shown; ++item) {
                uitest::ChooseItem(GraphPanel, SpecPluginCtrl[1], item);
                const std::string when = std::string(Language == 1 ? "English" : "Russian") + ", side area " +
                                         std::to_string(legend) + ", plug-in view of " +
                                         PluginNameUtf8(*PluginOfRow(SpecWindowPluginDevicesIndex)) + ": ";
                for (const std::string& problem : SideViewProblems()) problems += when + problem + "\n";
                if (!uitest::RingShowsItemWhole(GraphPanel, SpecPluginCtrl[1]))
                    problems += when + "the ring of plug-ins cuts the name\n";
            }
        }
    }
    EXPECT_EQ(problems, "");
    uitest::RequestClose(panelHandle);
}

TEST_F(PluginPagesOfTheProgram, EveryShippedPluginsPageFitsAndSpeaksTheLanguage)
{
    Run(WalkThroughThePages);
}

} // namespace
