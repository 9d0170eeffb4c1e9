// The IIR filter plug-ins "Purivox" and "PurivoxExt".
#include "plugin_harness.h"

#include "platform/analysis/iir.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

namespace {

// Checks the two filter plug-ins against known responses and against the IIR library called
// directly. A test fills the parameters, hands them over with data_info and compares the output of
// NewFrames with what Reference computes from the same samples. Filter states and the decimation
// count stay in the plug-in between blocks, and start resets them. Comparisons with Reference are
// exact, so plug-in and reference must run the same arithmetic in the same order.
std::vector<double> Sine(int n, double f, double rate)
{
    std::vector<double> x(n);
    for (int k = 0; k < n; ++k) x[k] = std::sin(2 * std::numbers::pi * f * k / rate);
    return x;
}

// The same filter run directly.
std::vector<double> Reference(int type, int order, double rate, double low, double high, std::vector<double> x,
                              int (*design)(double, double, double, IIRFilterPtr))
{
    IIRFilterPtr filter = AllocIIRFilterPtr(type, order);
    EXPECT_EQ(design(rate, low, high, filter), 0);
    // Input and output are the same array: x was passed by value, so the caller's samples stay as
    // they were and can be used for a further stage.
    IIRCascadeFiltering(x.data(), static_cast<int>(x.size()), filter, x.data());
    FreeIIRFilterPtr(filter);
    return x;
}

// Skips the first half, where the filter is still settling from its zero state, and returns the
// largest magnitude of the rest. An empty vector gives 0.
double PeakOfSecondHalf(const std::vector<double>& y)
{
    double peak = 0.0;
    for (std::size_t k = y.size() / 2; k < y.size(); ++k) peak = std::max(peak, std::abs(y[k]));
    return peak;
}

struct PurivoxTest : ::testing::Test {
    LoadedPlugin plugin{"purivox.so"};

    // Gives a low-pass Bessel filter of order 5 with cut-offs of 100 and 120 Hz and no decimation;
    // the tests change single parameters from there.
    std::unique_ptr<PluginDataInfoStr> Defaults(double rate, int inputs = 1)
    {
        auto setup = SourceSetup(inputs, rate, inputs);
        setup->parameters_int[0] = 0;
        setup->parameters_int[1] = 0;
        setup->parameters_int[2] = 5;
        setup->parameters_dbl[3] = 100.0;
        setup->parameters_dbl[4] = 120.0;
        setup->parameters_int[5] = 1;
        return setup;
    }
};

TEST_F(PurivoxTest, Description)
{
    auto info = plugin.Describe();
    EXPECT_STREQ(info->name, "Purivox");
    EXPECT_EQ(info->max_nch, 8);
    EXPECT_EQ(info->min_nch, 1);
    EXPECT_EQ(info->channel_names[7], Cp("Канал H"));
    EXPECT_EQ(info->parameters, 6);
    EXPECT_EQ(info->ring_names[0][3], Cp("Режекторный фильтр"));
    EXPECT_EQ(info->ring_names[1][4], Cp("Эллиптический"));
    EXPECT_EQ(info->default_parameters_int[2], 5);
    EXPECT_EQ(info->max_parameters_int[5], 2048);
    EXPECT_EQ(+info->default_parameters_dbl[4], 120.0);
    EXPECT_EQ(info->parameters_names[5], Cp("Коэффициент децимации (1...2048)"));
}

TEST_F(PurivoxTest, CutoffChecks)
{
    struct Case {
        double rate, low, high;
        int type;
        const char* error;
    };
    // The limits are strict. Half of 241 Hz is 120.5, so an upper cut-off of 120 passes, while at
    // 240 Hz it equals the half and is refused. The low-pass type has both cut-offs checked as
    // well. A lower cut-off of 500 is also above the upper one, but the message about half the
    // rate comes first.
    const Case cases[] = {
        {241.0, 100.0, 120.0, 0, ""},
        {240.0, 100.0, 120.0, 0, "Неверная верхняя частота среза. Должна быть меньше половины частоты дискретизации АЦП"},
        {1000.0, 0.0, 120.0, 0, "Неверная нижняя частота среза. Должна быть больше 0."},
        {1000.0, 500.0, 120.0, 0,
         "Неверная нижняя частота среза. Должна быть меньше половины частоты дискретизации АЦП"},
        {1000.0, 120.0, 120.0, 0, "Неверная нижняя частота среза. Должна быть меньше верхней частоты среза."},
        {1000.0, 150.0, 120.0, 1, "Неверная нижняя частота среза. Должна быть меньше верхней частоты среза."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.rate);
        auto setup = Defaults(c.rate);
        setup->parameters_dbl[3] = c.low;
        setup->parameters_dbl[4] = c.high;
        setup->parameters_int[0] = c.type;
        plugin.data_info(setup.get());
        EXPECT_EQ(Utf8(setup->error), c.error);
        EXPECT_EQ(setup->plugin_nch, 1);  // answered before the checks
    }
    auto none = Defaults(1000.0);
    none->devices = 0;
    plugin.data_info(none.get());
    EXPECT_EQ(Utf8(none->error), "Нет модуля АЦП");
}

TEST_F(PurivoxTest, DecimationFactorIsClampedAndSetsTheRate)
{
    for (auto [entered, used] : {std::pair{0, 1}, std::pair{5000, 2048}, std::pair{4, 4}}) {
        auto setup = Defaults(10000.0);
        setup->parameters_int[5] = entered;
        plugin.data_info(setup.get());
        EXPECT_STREQ(setup->error, "");
        EXPECT_EQ(setup->parameters_int[5], used);
        // The output rate is divided by the clamped factor, not the entered one: 5000 becomes 2048
        // and gives 4.8828125 frames per second.
        EXPECT_EQ(+setup->plugin_channel_rate, 10000.0 / used);
        EXPECT_EQ(setup->input_kadrs_min, 10);
        EXPECT_EQ(setup->input_kadrs_max, 1000000);
        EXPECT_EQ(setup->plugin_channel_names[0], Cp("Канал A"));
    }
}

TEST_F(PurivoxTest, LowPassResponse)
{
    auto setup = Defaults(10000.0);
    setup->parameters_int[1] = 1;  // Butterworth
    plugin.data_info(setup.get());
    ASSERT_STREQ(setup->error, "");
    PluginDataStr start{};
    plugin.start(&start);
    // The second half of 4000 samples spans 0.2 s, two whole periods of 10 Hz, so it is sure to
    // contain a crest. The tone is far below both cut-offs and passes almost unchanged.
    EXPECT_NEAR(PeakOfSecondHalf(NewFrames(plugin, Sine(4000, 10.0, 10000.0), 1, 1)), 1.0, 0.01);
    // Without this the new tone would start on the filter state left by the previous one.
    plugin.start(&start);
    // At 1000 Hz a fifth-order Butterworth low-pass lets through about 1e-5 with a cut-off of 100
    // Hz and 2.5e-5 with 120 Hz, both below the limit.
    EXPECT_LT(PeakOfSecondHalf(NewFrames(plugin, Sine(4000, 1000.0, 10000.0), 1, 1)), 1e-4);
}

TEST_F(PurivoxTest, DecimationCountsAcrossBlocksAndStartClearsState)
{
    auto setup = Defaults(10000.0, 2);
    setup->adc_channels[1] = 0;  // both inputs on channel 0
    setup->parameters_int[5] = 4;
    plugin.data_info(setup.get());
    PluginDataStr start{};
    plugin.start(&start);
    std::vector<double> x = Sine(20, 300.0, 10000.0);
    const std::vector<double> y = Reference(0, 5, 10000.0, 100.0, 120.0, x, Bessel_CascadeCoef);
    auto frames = [&](int first) {
        // The value -99 on channel 1 is a decoy: neither input reads that channel, so it must
        // leave no trace in the output.
        return Frames(10, 2, [&](int k, int c) { return c == 0 ? x[first + k] : -99.0; });
    };
    // Both inputs get the same samples and must give the same values, which needs a filter state
    // for each; a shared one would take every sample twice.
    EXPECT_EQ(NewFrames(plugin, frames(0), 2, 2), (std::vector<double>{y[0], y[0], y[4], y[4], y[8], y[8]}));
    // The count runs on: this block starts at sample 10 overall, so the next multiples of 4 are 12
    // and 16, its own frames 2 and 6. The filter still sees every sample, since decimation only
    // picks from its output.
    EXPECT_EQ(NewFrames(plugin, frames(10), 2, 2), (std::vector<double>{y[12], y[12], y[16], y[16]}));
    plugin.start(&start);
    EXPECT_EQ(NewFrames(plugin, frames(0), 2, 2), (std::vector<double>{y[0], y[0], y[4], y[4], y[8], y[8]}));
}

struct PurivoxExtTest : ::testing::Test {
    LoadedPlugin plugin{"purivox_ext.so"};

    // The defaults of the description as the host would hand them back.
    std::unique_ptr<PluginDataInfoStr> Defaults(double rate, int inputs)
    {
        auto info = plugin.Describe();
        auto setup = SourceSetup(inputs, rate, inputs);
        for (int p = 0; p < info->parameters; ++p) {
            setup->parameters_int[p] = info->default_parameters_int[p];
            setup->parameters_dbl[p] = info->default_parameters_dbl[p];
        }
        return setup;
    }
};

TEST_F(PurivoxExtTest, Description)
{
    auto info = plugin.Describe();
    EXPECT_STREQ(info->name, "PurivoxExt");
    // Indices 0 to 7 choose the chain of each input. From 11 on, six stages take three parameters
    // each, a type and the lower and upper cut-offs: A1 at 11, A2 at 14, B1 at 17, B2 at 20, C1 at
    // 23 and C2 at 26, which ends at 28.
    EXPECT_EQ(info->parameters, 29);
    EXPECT_EQ(info->parameters_names[7], Cp("Канал H"));
    EXPECT_EQ(info->ring_names[7][2], Cp("Фильтр C"));
    EXPECT_EQ(info->parameters_names[11], Cp("Фильтр A1"));
    EXPECT_EQ(info->parameters_names[15], Cp("Нижняя полоса среза фильтра A2 , Гц"));
    EXPECT_EQ(info->parameters_names[28], Cp("Верхняя полоса среза фильтра C2 , Гц"));
    EXPECT_EQ(info->default_parameters_int[11], 0);
    EXPECT_EQ(info->default_parameters_int[14], 4);
    EXPECT_EQ(info->ring_names[14][4], Cp("Отключен"));
    EXPECT_EQ(+info->default_parameters_dbl[27], 100.0);
}

TEST_F(PurivoxExtTest, DefaultsFilterLikePurivox)
{
    LoadedPlugin single{"purivox.so"};
    auto ext_setup = Defaults(10000.0, 1);
    plugin.data_info(ext_setup.get());
    ASSERT_STREQ(ext_setup->error, "");
    auto setup = SourceSetup(1, 10000.0, 1);
    setup->parameters_int[2] = 5;
    setup->parameters_dbl[3] = 100.0;
    setup->parameters_dbl[4] = 120.0;
    setup->parameters_int[5] = 1;
    single.data_info(setup.get());
    ASSERT_STREQ(setup->error, "");
    std::vector<double> x = Sine(500, 150.0, 10000.0);
    // start is not called on either plug-in, so data_info alone has to leave the filters ready to
    // run.
    EXPECT_EQ(NewFrames(plugin, x, 1, 1), NewFrames(single, x, 1, 1));
}

TEST_F(PurivoxExtTest, ChainsOfTwoStages)
{
    auto setup = Defaults(10000.0, 3);
    setup->parameters_int[14] = 2;  // A2 band-pass 100 .. 120 Hz
    setup->parameters_int[17] = 4;  // B1 off: chain B passes samples through
    setup->parameters_int[10] = 2;  // decimation
    setup->parameters_int[0] = 0;   // input 0 on chain A
    setup->parameters_int[1] = 1;   // input 1 on chain B
    setup->parameters_int[2] = 0;   // input 2 on chain A too, with its own state
    plugin.data_info(setup.get());
    ASSERT_STREQ(setup->error, "");
    std::vector<double> x = Sine(40, 110.0, 10000.0);
    std::vector<double> a = Reference(0, 5, 10000.0, 100.0, 120.0, x, Bessel_CascadeCoef);
    // The second stage takes the output of the first, in the order A1 then A2.
    a = Reference(2, 5, 10000.0, 100.0, 120.0, a, Bessel_CascadeCoef);
    std::vector<double> out = NewFrames(plugin, Frames(40, 3, [&](int k, int) { return x[k]; }), 3, 3);
    // 40 frames decimated by 2 leave 20, with three values in each.
    ASSERT_EQ(out.size(), 60u);
    for (int m = 0; m < 20; ++m) {
        EXPECT_EQ(out[3 * m], a[2 * m]);
        EXPECT_EQ(out[3 * m + 1], x[2 * m]);
        // Input 2 carries the same signal as input 0 on the same chain, so equal results show that
        // neither disturbs the other's state.
        EXPECT_EQ(out[3 * m + 2], a[2 * m]);
    }
}

TEST_F(PurivoxExtTest, EveryStageInUseIsCheckedInOrder)
{
    struct Case {
        int type_parameter, type;
        double low, high;
        const char* error;
    };
    const Case cases[] = {
        {23, 0, 0.0, 120.0, "Неверная нижняя частота среза. Должна быть больше 0."},  // C1, unused chain
        {23, 4, 0.0, 120.0, ""},                                                     // C1 switched off
        {26, 1, 130.0, 120.0, "Неверная нижняя частота среза. Должна быть меньше верхней частоты среза."},
    };
    for (const Case& c : cases) {
        auto setup = Defaults(10000.0, 1);
        setup->parameters_int[c.type_parameter] = c.type;
        // The cut-offs follow the type directly, so type parameter 23 has its lower limit at 24
        // and its upper one at 25.
        setup->parameters_dbl[c.type_parameter + 1] = c.low;
        setup->parameters_dbl[c.type_parameter + 2] = c.high;
        plugin.data_info(setup.get());
        EXPECT_EQ(Utf8(setup->error), c.error);
    }
    // B1's fault is reported before C1's.
    auto setup = Defaults(10000.0, 1);
    // Index 18 is B1's lower cut-off, and 6000 is above the half rate of 5000. Index 24 is C1's,
    // where -1 would give the "greater than 0" message, so the text shows which stage was checked
    // first.
    setup->parameters_dbl[18] = 6000.0;
    setup->parameters_dbl[24] = -1.0;
    plugin.data_info(setup.get());
    EXPECT_EQ(Utf8(setup->error), "Неверная нижняя частота среза. Должна быть меньше половины частоты дискретизации АЦП");
}

}  // namespace
