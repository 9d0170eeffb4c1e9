/*
 * Implements the host's side of the plug-in interface for the tests. LoadedPlugin opens a library
 * and binds its entry points, SourceSetup, Block and Layout prepare the records passed to them,
 * and NewFrames joins the steps for one block of samples. The records hold plain pointers into
 * vectors, so the vectors must outlive the calls. Each builder starts from zeroed memory and then
 * sets the host's presets, which lets a test tell an untouched member from a written one.
 */
#include "plugin_harness.h"

#include "platform/utility/text_cp1251.h"

#include <gtest/gtest.h>

#include <cstring>
#include <dlfcn.h>
#include <filesystem>

LoadedPlugin::LoadedPlugin(const std::string& file_name)
{
    const std::filesystem::path path = std::filesystem::path(VELMORA_TEST_BIN_DIR) / file_name;
    // RTLD_NOW makes an unresolved symbol fail here instead of at a later call. RTLD_LOCAL keeps
    // each library's symbols to itself, so two plug-ins with the same entry names can be open at
    // once.
    handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) {
        // ADD_FAILURE is used because the ASSERT macros return from the function, which a
        // constructor does not allow. All the entry pointers stay null on this path.
        ADD_FAILURE() << "cannot load " << path << ": " << dlerror();
        return;
    }
    info = reinterpret_cast<PluginInfoProc>(dlsym(handle, "PluginInfo"));
    visual_setting = reinterpret_cast<PluginVisualSettingProc>(dlsym(handle, "PluginVisualSetting"));
    data_info = reinterpret_cast<PluginDataInfoProc>(dlsym(handle, "PluginDataInfo"));
    exchange = reinterpret_cast<PluginDataExchangeProc>(dlsym(handle, "PluginDataExchange"));
    start = reinterpret_cast<PluginStartInputProc>(dlsym(handle, "PluginStartInput"));
    stop = reinterpret_cast<PluginStopInputProc>(dlsym(handle, "PluginStopInput"));
    if (!info || !visual_setting || !data_info || !exchange || !start || !stop)
        ADD_FAILURE() << path << " lacks an entry point";
}

LoadedPlugin::~LoadedPlugin()
{
    // The entry pointers lead into the library, so they must not be used after this.
    if (handle != nullptr) dlclose(handle);
}

std::unique_ptr<PluginInfoStr> LoadedPlugin::Describe() const
{
    auto record = std::make_unique<PluginInfoStr>();
    record->velmora_version = 548;
    record->general_panel_control = 42;
    record->general_tab_index = 2;
    info(record.get());
    return record;
}

std::unique_ptr<PluginDataInfoStr> SourceSetup(int channels, double rate, int inputs)
{
    auto setup = std::make_unique<PluginDataInfoStr>();
    setup->devices = 1;
    setup->nch[0] = channels;
    for (int c = 0; c < channels; ++c) {
        setup->chan_on[0][c] = 1;
        setup->chan_kadr_offset[0][c] = c;
    }
    setup->rate[0] = rate;
    setup->interchannel_delay[0] = 1000.0 / 400.0;
    setup->adc_nch = inputs;
    // Inputs beyond the given count keep channel 0 from the zero fill, unless a test sets them.
    for (int i = 0; i < inputs; ++i) setup->adc_channels[i] = i;
    setup->plugin_channel_rate = rate;
    setup->file_mode = 1;
    return setup;
}

Block::Block(std::vector<double>& frames, int frame_width, int objects, std::size_t out_capacity)
    : data(std::make_unique<PluginDataStr>()), out(out_capacity)
{
    // Integer division drops an incomplete last frame, and a width of 0 gives an empty block.
    data->n = frame_width > 0 ? static_cast<int32_t>(frames.size() / frame_width) : 0;
    // Points into the caller's vector without copying it, so that vector must neither be resized
    // nor destroyed while the block is in use.
    data->data_to_plugin = frames.empty() ? nullptr : frames.data();
    data->data_from_plugin = out.empty() ? nullptr : out.data();
    for (int j = 0; j < objects && j < PLUGIN_MAX_SERIES; ++j) data->delete_graphs[j] = 1;
}

std::vector<double> NewFrames(const LoadedPlugin& plugin, std::vector<double> frames, int frame_width, int channels)
{
    // There is room for one output frame per input frame, and frame_width must not be 0. The
    // by-value parameter keeps the samples alive for the call.
    Block block(frames, frame_width, 0, frames.size() / frame_width * channels);
    plugin.exchange(block.data.get());
    // Cuts the buffer to what was delivered: 10 frames decimated by 4 into 2 channels may yield 3
    // frames, so 20 values shrink to 6.
    block.out.resize(static_cast<std::size_t>(block.data->n_from_plugin) * channels);
    return block.out;
}

Layout::Layout(int height, int width) : objects(PLUGIN_MAX_OBJECTS)
{
    main.height = height;
    main.width = width;
    for (PluginVisualStr& o : objects) {
        std::strcpy(o.label_font, "Arial");
        o.label_size = 13;
        std::strcpy(o.text_font, "Arial");
        o.text_size = 13;
        o.show_digits = 1;
        o.fill_color = -1;
        o.x_axis_mode = 1;
        o.y_axis_mode = 1;
        o.fon_color = 0xC3C3C3;
        o.graph_back_color = 0xFFFFFF;
        o.x_grid_on = 1;
        o.y_grid_on = 1;
        o.grid_color = 0xB3B3B3;
        o.x_divisions = -1;
        o.y_divisions = -1;
        o.x_scale_format = 65520;
    }
}

void Layout::Call(const LoadedPlugin& plugin)
{
    plugin.visual_setting(&main, objects.data());
}

std::string Utf8(const char* cp1251)
{
    return text::Cp1251ToUtf8(cp1251);
}

std::string Cp(std::string_view utf8)
{
    return text::Utf8ToCp1251(utf8);
}
