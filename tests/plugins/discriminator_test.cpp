// "Discrimnator1": pulse search between two cursor levels.
#include "plugin_harness.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

// A triangle pulse 0, 1, peak, 1, 0 starting at frame `at`.
void AddPulse(std::vector<double>& x, int at, double peak)
{
    // Only the three inner samples are written. The zeros at `at` and `at + 4` must already be in
    // the vector, which has to reach at least to `at + 3`.
    x[at + 1] = 1.0;
    x[at + 2] = peak;
    x[at + 3] = 1.0;
}

// Each test starts from the plug-in's own defaults and changes just the parameters it concerns.
// Set-up answers are requested by the tests themselves, mostly through Exchange.
struct DiscriminatorTest : ::testing::Test {
    LoadedPlugin plugin{"discriminator.so"};
    std::unique_ptr<PluginDataInfoStr> setup = SourceSetup(2, 1000.0, 1);  // 1 ms a frame

    void SetUp() override
    {
        auto info = plugin.Describe();
        // Both the integer and the double default are copied for each parameter, so its type need
        // not be looked at.
        for (int p = 0; p < info->parameters; ++p) {
            setup->parameters_int[p] = info->default_parameters_int[p];
            setup->parameters_dbl[p] = info->default_parameters_dbl[p];
        }
        Layout layout(500, 800);
        layout.main.time_scale_index = 1;  // times in milliseconds
        layout.Call(plugin);
    }
    // The block with the samples on input 0 (ADC channel 1) and the cursors
    // at y1 and y2.
    std::unique_ptr<PluginDataStr> Exchange(const std::vector<double>& x, double y1, double y2,
                                            uint64_t kadr_number = 0)
    {
        // The set-up call is repeated for each block, so parameters a test changed since the last
        // block reach the plug-in before it is searched.
        setup->adc_channels[0] = 1;
        plugin.data_info(setup.get());
        EXPECT_STREQ(setup->error, "");
        // The other input holds a constant 99, above every window used here, so a plug-in reading
        // the wrong channel or stride would miss the expected pulses.
        frames = Frames(static_cast<int>(x.size()), 2, [&](int k, int c) { return c == 1 ? x[k] : 99.0; });
        Block block(frames, 2, 8);
        block.data->kadr_number = kadr_number;
        block.data->cursor_y[0][0] = y1;
        block.data->cursor_y[0][1] = y2;
        plugin.exchange(block.data.get());
        return std::move(block.data);
    }
    // Kept in the fixture so the samples outlive the Exchange call that made them; the next
    // Exchange replaces them.
    std::vector<double> frames;
};

TEST_F(DiscriminatorTest, Description)
{
    auto info = plugin.Describe();
    EXPECT_STREQ(info->name, "Discrimnator1");
    EXPECT_EQ(info->max_nch, 1);
    EXPECT_EQ(info->channel_names[0], Cp("Канал для анализа"));
    EXPECT_EQ(info->parameters, 11);
    EXPECT_EQ(info->parameters_names[0], Cp("Максимальное отклонение по длительности, %"));
    // The unary plus hands EXPECT_EQ a temporary copy instead of a reference to the field itself,
    // which a packed field could not give.
    EXPECT_EQ(+info->min_parameters_dbl[0], 0.1);
    EXPECT_EQ(+info->max_parameters_dbl[0], 75.0);
    EXPECT_EQ(info->default_parameters_int[4], 2);
    EXPECT_EQ(info->ring_names[5][4], Cp("Эллиптический"));
    EXPECT_EQ(info->min_parameters_int[6], 2);
    EXPECT_EQ(info->max_parameters_int[10], 10);
}

TEST_F(DiscriminatorTest, SetupChecks)
{
    auto none = SourceSetup(2, 1000.0, 1);
    none->devices = 0;
    plugin.data_info(none.get());
    EXPECT_EQ(Utf8(none->error), "Нет модуля АЦП");
    auto off = SourceSetup(8, 1000.0, 1);
    off->adc_channels[0] = 4;
    off->chan_on[0][4] = 0;
    plugin.data_info(off.get());
    // Channels are indexed from 0 but named from 1, so the switched-off index 4 is reported as 5.
    EXPECT_EQ(Utf8(off->error), "Не выбран канал 5");
    plugin.data_info(setup.get());
    EXPECT_STREQ(setup->error, "");
    EXPECT_EQ(setup->input_kadrs_min, 100);
    EXPECT_EQ(setup->input_kadrs_max, 1000000);
    EXPECT_EQ(setup->plugin_nch, 0);
}

TEST_F(DiscriminatorTest, Layout)
{
    // Format 0 gets an X scale format of its own, while 5 and 6 must share the other one.
    for (int time_format : {0, 5, 6}) {
        Layout layout(500, 800);
        layout.main.time_scale_index = time_format;
        layout.Call(plugin);
        EXPECT_EQ(layout.main.n, 8);
        EXPECT_EQ(layout.main.plugin_height, 350);
        const auto& o = layout.objects;
        EXPECT_EQ(o[0].width, 780);
        EXPECT_EQ(o[0].height, 190);
        EXPECT_EQ(o[0].x_scale_format, time_format == 0 ? 65520 : 65524);
        EXPECT_EQ(o[0].cursors_n, 2);
        EXPECT_EQ(o[0].cursor_point_style[1], 15);
        EXPECT_STREQ(o[4].label_text, "Average T");
        EXPECT_EQ(o[1].top, 230);
        EXPECT_EQ(o[3].y_precision, 0);
        EXPECT_EQ(o[5].type, 10);
        EXPECT_EQ(o[5].top, 210);
        ASSERT_NE(o[5].table_object, nullptr);
        EXPECT_EQ(o[5].table_object->columns, 3);
        EXPECT_STREQ(o[5].table_object->columns_names[2], "T");
        EXPECT_EQ(o[5].table_object->scroll_bars, 2);
        EXPECT_EQ(o[7].top, 280);
        EXPECT_EQ(o[7].y_precision, 6);
        EXPECT_EQ(o[8].type, 0);  // untouched host preset
    }
}

// A zeroed block has no frames and no sample pointers. The plug-in must still take the cursor
// levels, here even without a set-up call in the test, and the 7.0 put in beforehand shows that
// other results are left alone.
TEST_F(DiscriminatorTest, CursorCallUpdatesOnlyTheLevels)
{
    PluginDataStr data{};
    data.cursor_y[0][0] = 1.5;
    data.cursor_y[0][1] = -0.5;
    data.slow_data[3] = 7.0;
    plugin.exchange(&data);
    EXPECT_EQ(+data.slow_data[1], 1.5);
    EXPECT_EQ(+data.slow_data[2], -0.5);
    EXPECT_EQ(+data.slow_data[3], 7.0);
    EXPECT_EQ(data.n_from_graph[0], 0);
}

TEST_F(DiscriminatorTest, IntervalsMarksAndTable)
{
    // The peaks lie at frames 2, 12, 22, 42 and 52, so the intervals are 10, 10, 20 and 10 ms with
    // a mean of 12.5. The long one deviates by 7.5 / 12.5 = 60 %, the short ones by 20 %. At a
    // limit of 60 all four count; at 59.9 the long one is refused and the mean of the remaining
    // three is 10.
    setup->parameters_int[1] = 1;    // deviation check on
    setup->parameters_dbl[0] = 60.0;  // exactly the deviation of the long interval passes ...
    setup->parameters_int[10] = 2;
    std::vector<double> x(70, 0.0);
    for (int at : {0, 10, 20, 40}) AddPulse(x, at, 2.0);
    AddPulse(x, 50, 2.5);
    auto data = Exchange(x, 3.0, 0.5, 100);  // Y1 above Y2: the same window
    EXPECT_EQ(data->n_from_graph[0], 70);
    EXPECT_EQ(+data->x_data[0][0], 100.0);  // frame 100 at 1 ms a frame
    EXPECT_EQ(data->graph_objects_n, 5);
    EXPECT_EQ(+data->slow_data[3], 4.0);

    setup->parameters_dbl[0] = 59.9;  // ... and a little less refuses it
    data = Exchange(x, 0.5, 3.0);
    ASSERT_EQ(data->graph_objects_n, 5);
    EXPECT_EQ(+data->slow_data[3], 3.0);
    EXPECT_DOUBLE_EQ(+data->slow_data[4], 10.0);
    // The third pulse, at 22 ms, opens the refused interval and is green. The last pulse opens no
    // interval, yet keeps the ordinary colour.
    const int colours[] = {0, 0, 0x00FF00, 0, 0};
    for (int k = 0; k < 5; ++k) {
        EXPECT_EQ(data->graph_objects[k].color, colours[k]) << k;
        EXPECT_EQ(data->graph_objects[k].mode, 12);
    }
    EXPECT_EQ(+data->graph_objects[4].x1, 52.0);
    EXPECT_EQ(+data->graph_objects[4].y1, 2.5);
    // There is a row for each accepted interval, holding the time and peak of the pulse that opens
    // it and then its length. The refused interval leaves no row, so the third row belongs to the
    // pulse at 42 ms.
    ASSERT_EQ(data->table_rows_n, 3);
    EXPECT_STREQ(data->table_rows[0].text[0], "2.000");
    EXPECT_STREQ(data->table_rows[0].text[1], "2.00");
    EXPECT_STREQ(data->table_rows[0].text[2], "10.000");
    EXPECT_STREQ(data->table_rows[2].text[0], "42.000");  // pulse 4
    // The peak statistics cover all five pulses, including the one whose interval was refused: the
    // mean is (4 * 2.0 + 2.5) / 5 = 2.1 and the spread is sqrt((4 * 0.01 + 0.16) / 5) = 0.2.
    EXPECT_DOUBLE_EQ(+data->slow_data[6], 2.1);
    EXPECT_DOUBLE_EQ(+data->slow_data[7], 0.2);
    EXPECT_EQ(data->name[0], Cp("Канал 2"));
    EXPECT_EQ(data->color[0], 0xFF0000);
    EXPECT_EQ(data->line_mode[0], 5);
}

TEST_F(DiscriminatorTest, WindowEdgesAndSpecialBlocks)
{
    struct Case {
        std::vector<double> x;
        double y1, y2;
        int negative;
        int pulses;
        // Compared only when one pulse is expected; the 0.0 in the other rows is a filler.
        double peak;
    };
    const Case cases[] = {
        {{0, 1, 2, 1, 0}, 1.0, 2.0, 0, 1, 2.0},       // entering at lo, hi stays inside, lo ends
        {{0, -1, -2, -1, 0}, -2.0, -1.0, 1, 1, -2.0},  // negative: lo stays inside, hi ends
        {{0, 1, 3, 1, 0}, 0.5, 2.0, 0, 0, 0.0},        // beyond the window: not taken
        {{1.5, 1.5, 0, 0, 0}, 1.0, 2.0, 0, 1, 1.5},    // inside from the first sample
        {{0, 0, 0, 1.5, 1.5}, 1.0, 2.0, 0, 0, 0.0},    // still inside at the end: lost
        {{0, 1, 2, 1, 0}, 1.0, 1.0, 0, 0, 0.0},        // no window, no search
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.y1);
        setup->parameters_int[9] = c.negative;
        auto data = Exchange(c.x, c.y1, c.y2);
        // The graph gets the whole block even when the search finds nothing or does not run.
        EXPECT_EQ(data->n_from_graph[0], 5);
        ASSERT_EQ(data->graph_objects_n, c.pulses);
        if (c.pulses == 1) {
            EXPECT_EQ(+data->graph_objects[0].y1, c.peak);
            EXPECT_EQ(data->graph_objects[0].color, 0x00FF00);  // no interval: green
        }
        // One pulse or none makes no interval, so both the interval count and the mean must be a
        // plain 0, not the result of a division by zero.
        EXPECT_EQ(+data->slow_data[3], 0.0);
        EXPECT_EQ(+data->slow_data[4], 0.0);
    }
}

TEST_F(DiscriminatorTest, MinimumDurationAndRecordOnlyOutputs)
{
    std::vector<double> x(10, 0.0);
    AddPulse(x, 0, 2.0);  // inside from frame 1 to 4: 3 ms
    setup->parameters_int[3] = 1;
    setup->parameters_int[4] = 1;  // milliseconds
    // The limit is inclusive: a pulse of exactly 3 ms passes a minimum of 3.0 and fails one of
    // 3.001.
    for (auto [minimum, pulses] : {std::pair{3.0, 1}, std::pair{3.001, 0}}) {
        setup->parameters_dbl[2] = minimum;
        EXPECT_EQ(Exchange(x, 0.5, 3.0)->graph_objects_n, pulses);
    }
    // With the duration check off, the 3.001 left from the loop no longer matters and the pulse is
    // found again. File mode 0 then withholds the table and the peak mean, but not the marks.
    setup->parameters_int[3] = 0;
    setup->file_mode = 0;
    auto data = Exchange(x, 0.5, 3.0);
    EXPECT_EQ(data->graph_objects_n, 1);
    EXPECT_EQ(data->table_rows, nullptr);
    EXPECT_EQ(+data->slow_data[6], 0.0);
}

TEST_F(DiscriminatorTest, HighPassFilterAndDrop)
{
    setup->parameters_int[5] = 1;  // Butterworth high-pass, 1 Hz
    setup->parameters_int[4] = 1;
    setup->parameters_dbl[8] = 20.0;  // drop 20 ms = 20 frames
    std::vector<double> x(200, 5.0);   // a constant: filtered towards 0
    auto data = Exchange(x, 0.5, 3.0);
    // The dropped frames are gone from the graph's count: 200 - 20 = 180.
    ASSERT_EQ(data->n_from_graph[0], 180);
    // The block lasts 0.2 s, a fifth of a period at 1 Hz, too short for the constant to die away.
    // So the last sample is only required to be below the input's 5.0.
    EXPECT_LT(std::abs(data->data_from_graph[0][179]), 5.0);
    EXPECT_EQ(+data->x_data[0][0], 0.0);  // trimmed samples keep the block's first times

    // At 1 ms a frame, 200 ms is exactly the 200 frames of the block, the smallest drop that must
    // give an empty graph.
    setup->parameters_dbl[8] = 200.0;  // at least the block: nothing left
    EXPECT_EQ(Exchange(x, 0.5, 3.0)->n_from_graph[0], 0);
    setup->parameters_dbl[8] = -5.0;  // a negative drop drops nothing
    EXPECT_EQ(Exchange(x, 0.5, 3.0)->n_from_graph[0], 200);
}

}  // namespace
