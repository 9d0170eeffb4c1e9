// "Numerix" (multimeter) and "Dialmont" (gauges): indicator plug-ins.
#include "plugin_harness.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

namespace {

// Checks two plug-ins whose results are numbers shown on display objects rather than new channels.
// data_info fixes the inputs and parameters, the layout call then arranges the objects, and
// exchange fills slow_data, where the index of a value is the index of the object that shows it.
// The layout call receives no setup record, so data_info has to come first for the objects to
// match the inputs.
struct NumerixTest : ::testing::Test {
    LoadedPlugin plugin{"numerix.so"};
};

TEST_F(NumerixTest, DescriptionAndClampedSetup)
{
    auto info = plugin.Describe();
    EXPECT_STREQ(info->name, "Numerix");
    EXPECT_EQ(info->max_nch, 8);
    EXPECT_EQ(info->channel_names[7], Cp("Канал 8"));
    EXPECT_EQ(info->parameters, 2);
    EXPECT_EQ(info->parameters_names[0], Cp("Число отсчетов для усреднения."));
    EXPECT_EQ(info->min_parameters_int[0], 20);
    EXPECT_EQ(info->max_parameters_int[0], 10000);
    EXPECT_EQ(info->default_parameters_int[0], 1000);
    EXPECT_EQ(info->default_parameters_int[1], 4);

    struct Case {
        int n, digits, used_n, used_digits;
    };
    // Values outside the limits are moved to the nearest one and written back: 5 samples become
    // 20, 0 digits become 1, and 20000 and 12 become 10000 and 10.
    for (Case c : {Case{5, 0, 20, 1}, Case{20000, 12, 10000, 10}, Case{500, 3, 500, 3}}) {
        auto setup = SourceSetup(1, 1000.0, 1);
        setup->parameters_int[0] = c.n;
        setup->parameters_int[1] = c.digits;
        plugin.data_info(setup.get());
        EXPECT_STREQ(setup->error, "");
        EXPECT_EQ(setup->parameters_int[0], c.used_n);
        EXPECT_EQ(setup->parameters_int[1], c.used_digits);
        // Minimum and maximum are equal, so the host is asked for blocks of exactly the averaging
        // length.
        EXPECT_EQ(setup->input_kadrs_min, c.used_n);
        EXPECT_EQ(setup->input_kadrs_max, c.used_n);
    }
}

TEST_F(NumerixTest, LayoutOfThreeInputs)
{
    auto setup = SourceSetup(3, 1000.0, 3);
    setup->parameters_int[0] = 1000;
    setup->parameters_int[1] = 5;
    plugin.data_info(setup.get());
    Layout layout(601, 900);
    layout.Call(plugin);
    // Six objects per input, a caption and five readings, make 18 for three inputs. Object 6 * c
    // is the caption of input c, and 6 * c + j is its reading j.
    EXPECT_EQ(layout.main.n, 18);
    EXPECT_EQ(layout.main.plugin_height, 300);
    const auto& o = layout.objects;
    const char* labels[] = {"MX", "DX", "AC", "DC", "F, Hz"};
    for (int j = 1; j <= 5; ++j) {
        EXPECT_STREQ(o[j].label_text, labels[j - 1]);
        // Columns are 155 apart and 150 wide, which leaves a gap of 5; the first starts at 95 and
        // the fifth at 715.
        EXPECT_EQ(o[j].left, 155 * j - 60);
        // Only the first row carries the headings, so the same column in the second row has an
        // empty label.
        EXPECT_STREQ(o[6 + j].label_text, "");
        EXPECT_EQ(o[12 + j].top, 90);
        EXPECT_EQ(o[12 + j].width, 150);
        EXPECT_EQ(o[12 + j].text_size, 22);
        EXPECT_EQ(o[12 + j].y_precision, 5);
    }
    for (int c = 0; c < 3; ++c) {
        EXPECT_EQ(o[6 * c].type, 9);
        EXPECT_EQ(o[6 * c].label_text, Cp(std::string("Канал ") + char('A' + c) + ":"));
        // Rows are 30 apart, and a caption sits 6 below the top of its readings: 96 against 90 in
        // the third row.
        EXPECT_EQ(o[6 * c].top, 30 * c + 36);
    }
}

TEST_F(NumerixTest, Readings)
{
    auto setup = SourceSetup(2, 10000.0, 2);
    setup->adc_channels[0] = 1;  // a sine on channel 1
    setup->adc_channels[1] = 0;  // a constant on channel 0
    setup->parameters_int[0] = 2000;
    setup->parameters_int[1] = 4;
    plugin.data_info(setup.get());
    auto frames = Frames(2000, 2, [](int k, int c) {
        // One period of 50 Hz is 200 frames at 10 kHz, so the 2000 frames hold ten whole periods
        // and the sine adds nothing to the mean of 1.
        return c == 0 ? 3.25 : 1.0 + 2.0 * std::sin(2 * std::numbers::pi * 50.0 * k / 10000.0);
    });
    Block block(frames, 2);
    plugin.exchange(block.data.get());
    const PluginDataStr& d = *block.data;
    EXPECT_NEAR(+d.slow_data[1], 1.0, 1e-9);
    // A sine of amplitude 2 has a standard deviation of 2 / sqrt(2), about 1.414; the offset of 1
    // does not enter it.
    EXPECT_NEAR(+d.slow_data[2], std::sqrt(2.0), 1e-6);  // the deviation itself
    EXPECT_NEAR(+d.slow_data[3], std::sqrt(2.0), 1e-3);  // rms of the alternating part
    EXPECT_NEAR(+d.slow_data[4], 1.0, 1e-6);
    EXPECT_NEAR(+d.slow_data[5], 50.0, 0.1);
    // The second input's row starts at index 6, so its mean is at 7, its deviation at 8 and its
    // frequency at 11.
    EXPECT_NEAR(+d.slow_data[7], 3.25, 1e-12);
    EXPECT_NEAR(+d.slow_data[8], 0.0, 1e-12);
    EXPECT_EQ(+d.slow_data[11], 0.0);
    EXPECT_EQ(+d.slow_data[0], 0.0);  // the caption objects get nothing
    EXPECT_EQ(d.n_from_plugin, 0);
}

TEST(DialmontTest, DescriptionLayoutAndValues)
{
    LoadedPlugin plugin("Dialmont.so");
    auto info = plugin.Describe();
    EXPECT_STREQ(info->name, "Dialmont");
    EXPECT_EQ(info->parameters, 8);
    EXPECT_EQ(info->parameters_names[0], Cp("Внешний вид канала 1"));
    EXPECT_EQ(info->ring_names[3][6], Cp("Стрелка"));
    EXPECT_EQ(info->default_parameters_int[5], 5);
    EXPECT_EQ(info->default_parameters_int[6], 0);
    EXPECT_EQ(info->default_parameters_int[7], 1);

    auto setup = SourceSetup(6, 1000.0, 5);
    setup->adc_channels[0] = 0;
    setup->adc_channels[4] = 5;
    // The entered look is one less than the object type checked below: 2 gives type 3, and 6 gives
    // type 7.
    for (int i = 0; i < 5; ++i) setup->parameters_int[i] = i + 2;
    plugin.data_info(setup.get());
    EXPECT_STREQ(setup->error, "");
    EXPECT_EQ(setup->input_kadrs_min, 1);
    EXPECT_EQ(setup->input_kadrs_max, 0);

    Layout layout(700, 860);
    layout.Call(plugin);
    EXPECT_EQ(layout.main.n, 5);
    EXPECT_EQ(layout.main.plugin_height, 450);
    const auto& o = layout.objects;
    EXPECT_EQ(o[0].label_text, Cp("Канал 1 (АЦП 1)"));
    EXPECT_EQ(o[4].label_text, Cp("Канал 5 (АЦП 6)"));
    EXPECT_EQ(o[0].type, 3);
    EXPECT_EQ(o[4].type, 7);
    // Four gauges fill a row at a pitch of 200, so the fifth goes back to left 60 and moves down
    // from 30 to 230.
    EXPECT_EQ(o[3].left, 3 * 200 + 60);
    EXPECT_EQ(o[3].top, 30);
    EXPECT_EQ(o[4].left, 60);
    EXPECT_EQ(o[4].top, 230);
    EXPECT_EQ(+o[4].min_value, -20.0);
    EXPECT_EQ(+o[4].max_value, 10.0);
    EXPECT_EQ(o[4].text_size, 13);  // host preset kept

    auto frames = Frames(3, 6, [](int k, int c) { return 10.0 * k + c; });
    Block block(frames, 6);
    plugin.exchange(block.data.get());
    EXPECT_EQ(+block.data->slow_data[0], 0.0);  // first frame only
    // Input 4 reads channel 5, whose first frame is 10 * 0 + 5; the later frames would give 15 or
    // 25.
    EXPECT_EQ(+block.data->slow_data[4], 5.0);
    EXPECT_EQ(+block.data->slow_data[5], 0.0);
}

}  // namespace
