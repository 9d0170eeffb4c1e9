// Loads a plug-in library from the program directory the way the host does
// (dlopen by absolute path, RTLD_NOW | RTLD_LOCAL), binds its six entry
// points and builds the records the host would hand over.
#pragma once

#include "plugin.h"

#include <memory>
#include <string>
#include <string_view>
#include <vector>

struct LoadedPlugin {
    explicit LoadedPlugin(const std::string& file_name);
    ~LoadedPlugin();
    LoadedPlugin(const LoadedPlugin&) = delete;
    LoadedPlugin& operator=(const LoadedPlugin&) = delete;

    void* handle = nullptr;
    PluginInfoProc info = nullptr;
    PluginVisualSettingProc visual_setting = nullptr;
    PluginDataInfoProc data_info = nullptr;
    PluginDataExchangeProc exchange = nullptr;
    PluginStartInputProc start = nullptr;
    PluginStopInputProc stop = nullptr;

    // The describe call: a zero-filled record with the host's members.
    std::unique_ptr<PluginInfoStr> Describe() const;
};

// A source device with `channels` channels switched on, channel c at frame
// position c, at `rate` frames per second; input i fed by ADC channel i.
std::unique_ptr<PluginDataInfoStr> SourceSetup(int channels, double rate, int inputs);

// A zero-filled data record for a block of n frames at `frames`, with the
// host's presets, and an output buffer of `out_capacity` doubles.
struct Block {
    Block(std::vector<double>& frames, int frame_width, int objects = 0, std::size_t out_capacity = 0);
    std::unique_ptr<PluginDataStr> data;
    std::vector<double> out;
};

// One block of frames (frame_width samples each) through the plug-in, with
// an output buffer as large as the input; the new frames it delivered, of
// `channels` values each.
std::vector<double> NewFrames(const LoadedPlugin& plugin, std::vector<double> frames, int frame_width, int channels);

// The host's 100 display objects preset to its defaults, and an area.
struct Layout {
    Layout(int height, int width);
    PluginVisualMainStr main{};
    std::vector<PluginVisualStr> objects;
    void Call(const LoadedPlugin& plugin);
};

// A text of a contract char array, back in UTF-8.
std::string Utf8(const char* cp1251);
// A UTF-8 text as code page 1251, for comparing with contract arrays.
std::string Cp(std::string_view utf8);

// Frames of `channels` samples built by value(frame, channel).
template <typename F>
std::vector<double> Frames(int n, int channels, F value)
{
    std::vector<double> frames(static_cast<std::size_t>(n) * channels);
    for (int k = 0; k < n; ++k)
        for (int c = 0; c < channels; ++c) frames[static_cast<std::size_t>(k) * channels + c] = value(k, c);
    return frames;
}
