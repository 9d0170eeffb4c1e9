// The XY oscilloscopes: "XY oscilloscope" (lissaview), "VA oscilloscope"
// (ampliview) and the simple builds lissaview_b5 and lissaview_b6.
#include "plugin_harness.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <string>
#include <utility>
#include <vector>

namespace {

// Runs the XY scope plug-ins on synthetic two-channel signals and compares their declarations,
// layouts, curves and readings with fixed expectations. Two tests walk one table of expected
// declarations, while the others drive a single plug-in, or the pair of simple builds, through its
// settings. A test takes a setup filled with the plug-in's own defaults, changes the parameters it
// is about, passes the setup to data_info and only then exchanges blocks or asks for a layout. A
// changed parameter takes effect through another data_info call. Readings in slow_data are indexed
// like the display objects, with the graph as object 0.
double Sine(double f, int k, double rate)
{
    return std::sin(2 * std::numbers::pi * f * k / rate);
}

// Copies the defaults the plug-in declares into a two-input setup, so a test sets only the
// parameters it is about and the rest follow the plug-in's declaration.
std::unique_ptr<PluginDataInfoStr> XYSetup(const LoadedPlugin& plugin, double rate)
{
    auto info = plugin.Describe();
    auto setup = SourceSetup(2, rate, 2);
    for (int p = 0; p < info->parameters; ++p) {
        setup->parameters_int[p] = info->default_parameters_int[p];
        setup->parameters_dbl[p] = info->default_parameters_dbl[p];
    }
    return setup;
}

// What a stored plug-in layout refers to: each scope's parameters by index
// (caption, type, default, list items) and its display objects.
struct DeclaredParameter {
    const char* caption;
    int type;
    int default_int;
    double default_real;
    std::vector<std::string> items;  // list items; integer limits as "min..max"
};

// The order matters: a setup selects the unit by its index here, so 0 is seconds, 1 milliseconds,
// 2 microseconds and 3 frames.
const std::vector<std::string> kUnits = {"Секунды", "Миллисекунды", "Микросекунды", "Кадры"};
const std::vector<std::string> kNoYes = {"Нет", "Да"};
const std::vector<std::string> kLines = {"Тонкая", "Толстая"};

struct Scope {
    const char* file;
    const char* x_channel;
    const char* y_channel;
    std::vector<DeclaredParameter> parameters;
    std::vector<std::pair<std::string, int>> indicators;  // label and top of objects 1 ..
};

// The table is built on the first call and kept, so the references handed out stay valid for the
// whole run. The position of a parameter in its list is the index that setups use, so entries
// can't be reordered freely.
const std::vector<Scope>& Scopes()
{
    static const std::vector<Scope> scopes = {
        {"lissaview.so", "Канал X", "Канал Y",
         {{"Масштаб временного интервала отображения", 2, 0, 0.0, kUnits},
          {"Временной интервал отображения", 1, 0, 0.1, {}},
          {"Отображать", 2, 0, 0.0, {"Всю выборку", "Максимальный период"}},
          {"Компенсировать межканальную задержку", 2, 1, 0.0, kNoYes},
          {"Рассчитывать частоты", 2, 1, 0.0, kNoYes},
          {"Число знаков после запятой.", 0, 3, 0.0, {"1..10"}},
          {"Тип линии", 2, 0, 0.0, kLines}},
         {{"AC (X)", 25}, {"DC (X)", 75}, {"F (X), Гц", 125}, {"AC (Y)", 195}, {"DC (Y)", 245},
          {"F (Y), Гц", 295}, {"T, секунды", 365}}},
        {"ampliview.so", "Канал V", "Канал A",
         {{"Усреднять значения", 2, 1, 0.0, kNoYes},
          {"Масштаб установки временного интервала", 2, 0, 0.0, kUnits},
          {"Временной интервал усреднения", 1, 0, 0.1, {}},
          {"Компенсировать межканальную задержку", 2, 1, 0.0, kNoYes},
          {"Число знаков после запятой.", 0, 3, 0.0, {"1..10"}},
          {"Тип линии", 2, 0, 0.0, kLines}},
         {{"AC (X)", 25}, {"DC (X)", 75}, {"AC (Y)", 195}, {"DC (Y)", 245}, {"T, секунды", 365}}},
        {"lissaview_b5.so", "Канал X", "Канал Y",
         {{"Масштаб временного интервала отображения", 2, 0, 0.0, kUnits},
          {"Временной интервал отображения", 1, 0, 0.1, {}},
          {"Число знаков после запятой.", 0, 3, 0.0, {"1..10"}},
          {"Тип линии", 2, 0, 0.0, kLines}},
         {{"MX (X)", 25}, {"DX (X)", 75}, {"MX (Y)", 195}, {"DX (Y)", 245}, {"T, секунды", 365}}},
    };
    return scopes;
}

// Parameters are compared by index, because a stored layout finds its values that way: a caption
// moved to another place fails here even if the set of captions is unchanged.
TEST(XYScopesTest, EachDeclaresItsInputsAndParametersAsStoredLayoutsExpectThem)
{
    for (const Scope& scope : Scopes()) {
        SCOPED_TRACE(scope.file);
        LoadedPlugin plugin(scope.file);
        auto info = plugin.Describe();
        EXPECT_STREQ(info->error, "");
        EXPECT_EQ(info->max_nch, 2);
        EXPECT_EQ(info->min_nch, 2);
        EXPECT_EQ(Utf8(info->channel_names[0]), scope.x_channel);
        EXPECT_EQ(Utf8(info->channel_names[1]), scope.y_channel);
        // Must stop the test on a mismatch, since the loop below indexes the expected list by the
        // plug-in's own count.
        ASSERT_EQ(info->parameters, static_cast<int>(scope.parameters.size()));
        for (int p = 0; p < info->parameters; ++p) {
            const DeclaredParameter& d = scope.parameters[static_cast<std::size_t>(p)];
            SCOPED_TRACE(d.caption);
            EXPECT_EQ(Utf8(info->parameters_names[p]), d.caption);
            EXPECT_EQ(info->parameters_type[p], d.type);
            EXPECT_EQ(info->default_parameters_int[p], d.default_int);
            EXPECT_EQ(info->default_parameters_dbl[p], d.default_real);
            // Rebuilds the item list in the table's form: an integer parameter gives one
            // "min..max" entry, a list gives its names up to the first empty one, and a real
            // parameter (type 1) leaves it empty.
            std::vector<std::string> items;
            if (d.type == 0)
                items.push_back(std::to_string(info->min_parameters_int[p]) + ".." +
                                std::to_string(info->max_parameters_int[p]));
            // The bound on i is tested before the name is read, so a list that fills every slot
            // without an empty name still ends the loop.
            for (int i = 0; d.type == 2 && i < PLUGIN_MAX_PARAMETERS && info->ring_names[p][i][0] != '\0'; ++i)
                items.push_back(Utf8(info->ring_names[p][i]));
            EXPECT_EQ(items, d.items);
        }
    }
}

TEST(XYScopesTest, EachLaysOutItsGraphAndIndicators)
{
    for (const Scope& scope : Scopes()) {
        SCOPED_TRACE(scope.file);
        LoadedPlugin plugin(scope.file);
        auto setup = XYSetup(plugin, 10000.0);
        plugin.data_info(setup.get());
        Layout layout(800, 600);
        layout.Call(plugin);
        // One more than the indicators, because object 0 is the graph; indicator i of the table is
        // therefore object i + 1. The loop below relies on this count.
        ASSERT_EQ(layout.main.n, static_cast<int>(scope.indicators.size()) + 1);
        EXPECT_EQ(layout.main.plugin_height, 560);
        const PluginVisualStr& graph = layout.objects[0];
        EXPECT_EQ(graph.left, 10);
        EXPECT_EQ(graph.top, 20);
        // The indicators stand 10 to the right of the graph: 10 + 480 + 10 = 500. Its height
        // leaves 20 above and below: 560 - 40 = 520.
        EXPECT_EQ(graph.width, 480);
        EXPECT_EQ(graph.height, 520);
        for (std::size_t i = 0; i < scope.indicators.size(); ++i) {
            const PluginVisualStr& o = layout.objects[i + 1];
            EXPECT_EQ(o.type, 1) << i + 1;
            EXPECT_EQ(Utf8(o.label_text), scope.indicators[i].first) << i + 1;
            EXPECT_EQ(o.top, scope.indicators[i].second) << i + 1;
            EXPECT_EQ(o.left, 500) << i + 1;
            EXPECT_EQ(o.y_precision, 3) << i + 1;
        }
    }
}

// At 10000 frames/s the first three cases are the same window in different units: 0.1 s, 100 ms
// and 100000 us each make 1000 frames. The last three are given in frames and probe the limits,
// with 100000 still accepted and 100001 refused.
TEST(LissaviewTest, WindowLengthChecks)
{
    LoadedPlugin plugin("lissaview.so");
    struct Case {
        double length;
        int unit;
        const char* error;
        int points;
    };
    const Case cases[] = {
        {0.1, 0, "", 1000},
        {100.0, 1, "", 1000},
        {100000.0, 2, "", 1000},
        {0.25, 3, "Слишком мало точек", 0},
        {100001.0, 3, "Слишком много точек", 0},
        {100000.0, 3, "", 100000},
    };
    for (const Case& c : cases) {
        auto setup = XYSetup(plugin, 10000.0);
        setup->parameters_dbl[1] = c.length;
        setup->parameters_int[0] = c.unit;
        plugin.data_info(setup.get());
        EXPECT_EQ(Utf8(setup->error), c.error);
        // An accepted window is both the least and the greatest block, so the plug-in asks for
        // exactly that many frames. A refused one leaves both at 0, along with no_omit_old_data.
        EXPECT_EQ(setup->input_kadrs_min, c.points);
        EXPECT_EQ(setup->input_kadrs_max, c.points);
        EXPECT_EQ(setup->no_omit_old_data, c.points > 0 ? 1 : 0);
    }
    auto one_input = XYSetup(plugin, 10000.0);
    one_input->adc_nch = 1;
    plugin.data_info(one_input.get());
    EXPECT_EQ(Utf8(one_input->error), "Не выбраны каналы АЦП");
    auto y_off = XYSetup(plugin, 10000.0);
    // This flag is the only difference from an accepted setup, so the message has to name Y.
    y_off->chan_on[0][1] = 0;
    plugin.data_info(y_off.get());
    EXPECT_EQ(Utf8(y_off->error), "Не выбран канал Y");
}

TEST(LissaviewTest, LayoutFollowsTheUnit)
{
    LoadedPlugin plugin("lissaview.so");
    auto setup = XYSetup(plugin, 10000.0);
    // Unit 2 is microseconds, so the length of 100000 set below is 0.1 s again. Parameter 5 is the
    // number of decimals, which must reach y_precision.
    setup->parameters_int[0] = 2;
    setup->parameters_dbl[1] = 100000.0;
    setup->parameters_int[5] = 4;
    plugin.data_info(setup.get());
    Layout layout(1000, 900);
    layout.Call(plugin);
    EXPECT_EQ(layout.main.n, 8);
    // A height of 600 gave 560, but 900 gives 700 and not 860: the panel does not follow the
    // window all the way up. The graph still takes 40 less, 660.
    EXPECT_EQ(layout.main.plugin_height, 700);
    EXPECT_EQ(layout.objects[0].width, 780);
    EXPECT_EQ(layout.objects[0].height, 660);
    EXPECT_EQ(layout.objects[3].label_text, Cp("F (X), Гц"));
    EXPECT_EQ(layout.objects[7].label_text, Cp("T, микросекукнды"));
    EXPECT_EQ(layout.objects[7].top, 365);
    EXPECT_EQ(layout.objects[7].left, 800);
    EXPECT_EQ(layout.objects[7].y_precision, 4);
}

TEST(LissaviewTest, OnePeriodFrequenciesAndOutputRequest)
{
    LoadedPlugin plugin("lissaview.so");
    auto setup = XYSetup(plugin, 10000.0);
    setup->parameters_int[2] = 1;  // one period of the slower input
    setup->adc_channels[1] = 0;    // both on one channel: no compensation
    setup->adc_channels[0] = 0;
    plugin.data_info(setup.get());
    ASSERT_STREQ(setup->error, "");
    // Column 1 holds 9.0 while both inputs point at channel 0. If Y were read by its input number
    // instead of its channel, the equality of the two curves at frame 57 would fail.
    auto frames = Frames(1000, 2, [](int k, int c) { return c == 0 ? Sine(50.0, k, 10000.0) : 9.0; });
    Block block(frames, 2, 8);
    plugin.exchange(block.data.get());
    const PluginDataStr& d = *block.data;
    EXPECT_NEAR(+d.slow_data[3], 50.0, 0.1);
    // One period of 50 Hz at 10000 frames/s is 200 frames, cut from the 1000 delivered, and 200 /
    // 10000 = 0.02 s is the time shown.
    EXPECT_EQ(d.n_from_graph[0], 200);
    EXPECT_NEAR(+d.slow_data[7], 0.02, 1e-9);
    EXPECT_EQ(d.x_data[0][57], d.data_from_graph[0][57]);  // same channel: a straight line
    EXPECT_EQ(frames[2 * 57], d.x_data[0][57]);            // the caller's samples unchanged
    // Each window replaces the curve before it, unlike ampliview, whose curve grows from block to
    // block and which leaves this at 0.
    EXPECT_EQ(d.delete_graphs[0], 1);
    EXPECT_EQ(+d.dac_value[0], 2.0);
    EXPECT_EQ(d.dac_submit[0], 1);
    EXPECT_EQ(d.color[0], 0xFF0000);

    // A constant input has no frequency: the window is not shortened.
    auto constant = Frames(1000, 2, [](int, int) { return 1.0; });
    Block flat(constant, 2, 8);
    plugin.exchange(flat.data.get());
    EXPECT_EQ(flat.data->n_from_graph[0], 1000);
}

// A marker value is planted in the frequency reading before the exchange. It must survive, so with
// the calculation off the plug-in may not even write a zero there.
TEST(LissaviewTest, FrequenciesLeftAloneWhenNotAsked)
{
    LoadedPlugin plugin("lissaview.so");
    auto setup = XYSetup(plugin, 10000.0);
    setup->parameters_int[4] = 0;
    plugin.data_info(setup.get());
    auto frames = Frames(1000, 2, [](int k, int) { return Sine(50.0, k, 10000.0); });
    Block block(frames, 2, 8);
    block.data->slow_data[3] = 123.0;
    plugin.exchange(block.data.get());
    EXPECT_EQ(+block.data->slow_data[3], 123.0);
    // The 1000 frames hold five whole periods of the sine, so its mean vanishes up to rounding.
    EXPECT_NEAR(+block.data->slow_data[2], 0.0, 1e-9);  // DC of X
}

TEST(LissaviewTest, DelayCompensationMovesYToTheInstantsOfX)
{
    // Y one channel after X: 100 us behind at 1000 frames/s. A linear ramp
    // resampled 100 us earlier is the ramp minus 0.1 of a frame's step.
    LoadedPlugin plugin("lissaview.so");
    auto setup = XYSetup(plugin, 1000.0);
    setup->interchannel_delay[0] = 100.0;
    setup->parameters_dbl[1] = 10.0;
    setup->parameters_int[0] = 3;
    plugin.data_info(setup.get());
    ASSERT_STREQ(setup->error, "");
    auto frames = Frames(10, 2, [](int k, int) { return 2.0 * k; });
    Block block(frames, 2, 8);
    plugin.exchange(block.data.get());
    // The shift is 0.1 frame times a step of 2.0, hence 0.2. At k = 0 this expects -0.2, below the
    // first sample, so the ramp must be extended backwards and not held at 0.
    for (int k = 0; k < 10; ++k) EXPECT_NEAR(block.data->data_from_graph[0][k], 2.0 * k - 0.2, 1e-12) << k;

    setup->parameters_int[3] = 0;  // compensation off
    plugin.data_info(setup.get());
    Block plain(frames, 2, 8);
    plugin.exchange(plain.data.get());
    EXPECT_EQ(plain.data->data_from_graph[0][3], 6.0);
}

// A ramp makes every average tell which frames went into it: ten frames from 20 to 29 average
// 24.5. Frames left over from a block must be kept for the next average, and each block that adds
// points repeats the last one drawn so the pieces join.
TEST(AmpliviewTest, AveragedCurveGrowsAcrossBlocks)
{
    LoadedPlugin plugin("ampliview.so");
    auto info = plugin.Describe();
    EXPECT_STREQ(info->name, "VA oscilloscope");
    EXPECT_EQ(info->channel_names[1], Cp("Канал A"));
    auto setup = XYSetup(plugin, 1000.0);
    setup->parameters_int[1] = 3;  // frames
    setup->parameters_dbl[2] = 10.0;
    // Without delay compensation the averages come from the samples as given and can be compared
    // exactly.
    setup->parameters_int[3] = 0;
    plugin.data_info(setup.get());
    ASSERT_STREQ(setup->error, "");
    EXPECT_EQ(setup->input_kadrs_min, 1);
    EXPECT_EQ(setup->input_kadrs_max, 99999);
    EXPECT_EQ(setup->no_blocks, 1);
    PluginDataStr start{};
    plugin.start(&start);

    int frame = 0;
    // Continues the ramp from call to call through the captured counter, and returns the X points
    // as a copy because the block is gone once the lambda ends.
    auto next_block = [&](int n) {
        auto frames = Frames(n, 2, [&](int k, int c) { return c == 0 ? double(frame + k) : -double(frame + k); });
        frame += n;
        Block block(frames, 2, 6);
        plugin.exchange(block.data.get());
        EXPECT_EQ(block.data->delete_graphs[0], 0);
        const int points = block.data->n_from_graph[0];
        return std::vector<double>(block.data->x_data[0], block.data->x_data[0] + points);
    };
    // Frames 0 to 9 average 4.5 and 10 to 19 average 14.5; the five left over complete 24.5 in the
    // next block.
    EXPECT_EQ(next_block(25), (std::vector<double>{4.5, 14.5}));
    EXPECT_EQ(next_block(25), (std::vector<double>{14.5, 24.5, 34.5, 44.5}));  // joined to the last point
    EXPECT_EQ(next_block(5), (std::vector<double>{}));                          // no average completed
    EXPECT_EQ(next_block(5), (std::vector<double>{44.5, 54.5}));

    setup->parameters_int[0] = 0;  // averaging off: every frame a point
    plugin.data_info(setup.get());
    // Opens a new run, so the first block below starts at its own frame 0 and is not joined to the
    // 54.5 drawn last.
    plugin.start(&start);
    frame = 0;
    EXPECT_EQ(next_block(3), (std::vector<double>{0, 1, 2}));
    EXPECT_EQ(next_block(2), (std::vector<double>{2, 3, 4}));

    setup->parameters_int[0] = 1;
    // The unit is still frames, so this asks for averages over a single frame, which is refused
    // while averaging is on.
    setup->parameters_dbl[2] = 1.0;
    plugin.data_info(setup.get());
    EXPECT_EQ(Utf8(setup->error), "Слишком мало точек");
}

// The simple builds put the mean before the deviation, the reverse of lissaview's AC and DC, so
// the same slow_data index means different things in the two plug-ins.
TEST(SimpleXYTest, BothBuildsAndTheirReadings)
{
    struct Build {
        const char* file;
        const char* name;
    };
    for (Build b : {Build{"lissaview_b5.so", "XY oscilloscope"}, Build{"lissaview_b6.so", "XY oscilloscope (b6)"}}) {
        LoadedPlugin plugin(b.file);
        auto info = plugin.Describe();
        EXPECT_STREQ(info->name, b.name);
        EXPECT_EQ(info->parameters, 4);
        auto setup = XYSetup(plugin, 10000.0);
        setup->parameters_int[0] = 3;
        setup->parameters_dbl[1] = 4.0;
        plugin.data_info(setup.get());
        ASSERT_STREQ(setup->error, "");
        EXPECT_EQ(setup->input_kadrs_max, 4);
        auto frames = Frames(4, 2, [](int k, int c) { return c == 0 ? k + 1.0 : 7.0; });
        Block block(frames, 2, 6);
        plugin.exchange(block.data.get());
        const PluginDataStr& d = *block.data;
        EXPECT_DOUBLE_EQ(+d.slow_data[1], 2.5);
        // X is 1, 2, 3, 4 with mean 2.5, and the squared deviations add up to 5. Divided by the 4
        // frames, not by 3, that gives 1.25 under the root.
        EXPECT_DOUBLE_EQ(+d.slow_data[2], std::sqrt(1.25));
        EXPECT_DOUBLE_EQ(+d.slow_data[3], 7.0);
        EXPECT_DOUBLE_EQ(+d.slow_data[4], 0.0);
        // The time reading follows the chosen unit, here 4 frames, and the label checked below
        // names the same unit.
        EXPECT_DOUBLE_EQ(+d.slow_data[5], 4.0);
        EXPECT_EQ(d.n_from_graph[0], 4);
        EXPECT_EQ(d.dac_submit[0], 0);

        Layout layout(500, 600);
        layout.Call(plugin);
        EXPECT_EQ(layout.main.n, 6);
        EXPECT_EQ(layout.objects[5].label_text, Cp("T, кадры"));
        EXPECT_STREQ(layout.objects[4].label_text, "DX (Y)");
    }
}

}  // namespace
