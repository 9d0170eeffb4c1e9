// "Digital Stop": the stop request from one digital input line.
#include "plugin_harness.h"

#include <gtest/gtest.h>

namespace {

// Checks when the plug-in asks for a stop, given the state of its switch, a line number and the
// level that counts as a stop. Setup hands over the three parameters with data_info and then calls
// start; StopFor sends one block with a given input word and returns the stop flag. The plug-in
// keeps its settings and its armed state between these calls, so Setup comes first and the order
// of the StopFor calls matters.
struct HaltgateTest : ::testing::Test {
    LoadedPlugin plugin{"haltgate.so"};
    std::vector<double> frames = std::vector<double>(100, 0.0);

    void Setup(int state, int line, int level)
    {
        auto setup = SourceSetup(1, 1000.0, 0);
        setup->parameters_int[0] = state;
        setup->parameters_int[1] = line;
        setup->parameters_int[2] = level;
        plugin.data_info(setup.get());
        PluginDataStr record{};
        plugin.start(&record);
    }
    int StopFor(uint32_t word, bool with_frames = true)
    {
        PluginDataStr data{};
        data.n = with_frames ? 100 : 0;
        data.data_to_plugin = with_frames ? frames.data() : nullptr;
        // The whole block carries a single input word, so the answer depends on this value and on
        // the earlier calls, not on the samples, which are all zero.
        data.ttl_in = word;
        plugin.exchange(&data);
        return data.stop_event;
    }
};

TEST_F(HaltgateTest, DescriptionAndSetup)
{
    auto info = plugin.Describe();
    EXPECT_STREQ(info->name, "Digital Stop");
    EXPECT_EQ(info->max_nch, 0);
    EXPECT_EQ(info->min_nch, 0);
    EXPECT_EQ(info->parameters, 3);
    EXPECT_EQ(info->parameters_names[1], Cp("Номер линии (от 1 до 16)"));
    EXPECT_EQ(info->min_parameters_int[1], 1);
    EXPECT_EQ(info->max_parameters_int[1], 16);
    EXPECT_EQ(info->default_parameters_int[1], 1);
    EXPECT_EQ(info->ring_names[0][1], Cp("Выключен"));
    EXPECT_EQ(info->ring_names[2][1], Cp("Единица"));

    auto setup = SourceSetup(1, 1000.0, 0);
    plugin.data_info(setup.get());
    EXPECT_EQ(setup->ttl_read_flag, 1);
    EXPECT_EQ(setup->input_kadrs_min, 100);
    EXPECT_EQ(setup->input_kadrs_max, 1000000);
    EXPECT_EQ(setup->no_omit_old_data, 0);

    struct Case {
        int entered, used;
    };
    // The plug-in writes the line number it will use back into the record: 0 is raised to 1, 20 is
    // lowered to 16, and 7 stays.
    for (Case c : {Case{0, 1}, Case{20, 16}, Case{7, 7}}) {
        setup->parameters_int[1] = c.entered;
        plugin.data_info(setup.get());
        EXPECT_EQ(setup->parameters_int[1], c.used);
    }
    setup->devices = 0;
    plugin.data_info(setup.get());
    EXPECT_EQ(setup->error, Cp("Нет модуля АЦП"));
}

TEST_F(HaltgateTest, StopsOnTheChosenLineAndLevel)
{
    struct Case {
        int state, line, level;
        uint32_t word;
        int stop;
    };
    const Case cases[] = {
        {0, 1, 0, 0xFFFE, 1},      // defaults: bit 0 clear stops
        {0, 1, 0, 0x0001, 0},
        {0, 16, 1, 0x8000, 1},     // line 16 is bit 15
        {0, 16, 1, 0x7FFF, 0},
        {0, 16, 1, 0xFFFF0000, 0}, // bits above 15 are never looked at
        {0, 0, 1, 0x0001, 1},      // line 0 is used as 1
        {0, 20, 1, 0x8000, 1},     // line 20 as 16
        {1, 1, 0, 0x0000, 0},      // switched off
        {1, 1, 1, 0xFFFF, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.word);
        // Runs start again for each case, so no case inherits the armed state of the one before.
        Setup(c.state, c.line, c.level);
        EXPECT_EQ(StopFor(c.word), c.stop);
    }
}

TEST_F(HaltgateTest, ArmedOnlyFromTheFirstBlockWithFrames)
{
    Setup(0, 1, 0);
    EXPECT_EQ(StopFor(0, false), 0);
    // This block has frames and arms the plug-in, while bit 0 is set and so gives no stop itself.
    EXPECT_EQ(StopFor(1), 0);
    EXPECT_EQ(StopFor(0, false), 1);  // armed now, until the next start
    PluginDataStr record{};
    plugin.start(&record);
    EXPECT_EQ(StopFor(0, false), 0);
}

}  // namespace
