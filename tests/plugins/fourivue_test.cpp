// "Fourivue": two power spectra in decibels.
#include "plugin_harness.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>

namespace {

// Takes the plug-in through the host's calls and checks what it writes back. The first test covers
// the description, the refusal of a switched-off channel and the placing of both graphs. The
// second sends one block of two sines through exchange and reads the spectra from the same record.
// data_info has to run before exchange, because the block built here sets neither the rate nor the
// choice of channels.
TEST(FourivueTest, DescriptionSetupAndLayout)
{
    LoadedPlugin plugin("fourivue.so");
    auto info = plugin.Describe();
    EXPECT_STREQ(info->name, "Fourivue");
    EXPECT_EQ(info->min_nch, 1);
    EXPECT_EQ(info->channel_names[1], Cp("Канал B для расчета спектра"));
    EXPECT_STREQ(info->ring_names[0][7], "Vpk2/ (volts squared peak per Hertz) ");
    EXPECT_STREQ(info->ring_names[1][9], "Low Sidelobe");

    auto setup = SourceSetup(4, 1000.0, 1);  // one input: B is still adc_channels[1]
    // Index 2 is switched off on the next line, and the message counts channels from 1, so it must
    // name channel 3.
    setup->adc_channels[1] = 2;
    setup->chan_on[0][2] = 0;
    plugin.data_info(setup.get());
    EXPECT_EQ(Utf8(setup->error), "Не выбран канал 3");
    setup->chan_on[0][2] = 1;
    // Emptied by hand, so that an empty text after the next call shows that this call raised no
    // error.
    setup->error[0] = '\0';
    plugin.data_info(setup.get());
    EXPECT_STREQ(setup->error, "");
    EXPECT_EQ(setup->input_kadrs_min, 256);
    EXPECT_EQ(setup->input_kadrs_max, 32768);

    Layout layout(400, 700);
    layout.objects[0].y_axis_mode = 0;
    layout.Call(plugin);
    EXPECT_EQ(layout.main.n, 2);
    EXPECT_EQ(layout.main.plugin_height, 600);
    EXPECT_EQ(layout.objects[1].top, 270);
    EXPECT_EQ(layout.objects[1].width, 680);
    EXPECT_EQ(layout.objects[0].y_axis_mode, 0);  // the other axis mode keeps the preset
    EXPECT_EQ(layout.objects[1].axis_y_label, Cp("Напряжение, дБ"));
    EXPECT_EQ(+layout.objects[1].axis_y_min, -120.0);
}

TEST(FourivueTest, SpectrumPeak)
{
    LoadedPlugin plugin("fourivue.so");
    const double rate = 1000.0;
    auto setup = SourceSetup(2, rate, 2);
    setup->parameters_int[1] = 1;  // Hanning
    plugin.data_info(setup.get());
    ASSERT_STREQ(setup->error, "");
    // 257 frames are analysed as 256: 128 lines, df = rate / 256.
    auto frames = Frames(257, 2, [&](int k, int c) {
        return std::sin(2 * std::numbers::pi * (c == 0 ? 125.0 : 250.0) * k / rate);
    });
    Block block(frames, 2, 2);
    plugin.exchange(block.data.get());
    const PluginDataStr& d = *block.data;
    for (int s = 0; s < 2; ++s) {
        ASSERT_EQ(d.n_from_graph[s], 128);
        EXPECT_EQ(d.control_index[s], s);
        EXPECT_EQ(d.line_mode[s], 3);
        const double* y = d.data_from_graph[s];
        const int peak = static_cast<int>(std::max_element(y, y + 128) - y);
        EXPECT_EQ(peak, s == 0 ? 32 : 64);
        EXPECT_NEAR(d.x_data[s][peak], s == 0 ? 125.0 : 250.0, 1e-9);
        // An amplitude of 1 is 0.7071 rms, which is about -3.01 dB.
        EXPECT_NEAR(y[peak], 20 * std::log10(std::sqrt(0.5)), 0.1);  // 1 V peak as dB Vrms
        EXPECT_EQ(d.x_data[s][127], 127 * rate / 256);
    }
    EXPECT_EQ(d.name[1], Cp("Канал 2"));
}

}  // namespace
