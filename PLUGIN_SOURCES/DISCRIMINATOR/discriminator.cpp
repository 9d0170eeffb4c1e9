// Description, set-up check and display layout of the pulse discriminator.
#include "discriminator.h"

#include "plugin_common.h"

#include <cstring>
#include <new>

// Declares the discriminator's parameters, lays out its window and accepts the host's set-up, and
// it defines the globals that block processing works on. PluginDataInfo keeps a copy of the
// set-up, from which the block code later takes the channel, sampling rate and parameters.
// PluginVisualSetting keeps the host's layout, whose time scale fixes the unit of the sample
// times. The position of an indicator in the layout is also the slow_data slot that feeds it, so
// the two must change together.
PluginDataInfoStr DataInfoCopy;
PluginVisualMainStr VelmoraVisual;
std::vector<double> SignalData;
std::vector<double> FilterData;
std::vector<double> TimeData;
int32_t AdcDataSize = 0;
double Y1Level = 0.0;
double Y2Level = 0.0;
std::array<ObjectStr, kMaxPulses> Objects{};
int32_t ObjectsN = 0;
int32_t GoodN = 0;
std::array<GraphObjectStr, kMaxPulses> MarkObjects{};
std::array<TableDataRowStr, kMaxPulses> TableRows{};
TableStr TableColumns{};

bool SizeWorkArrays(int frames)
{
    try {
        SignalData.resize(frames);
        FilterData.resize(frames);
        TimeData.resize(frames);
    } catch (const std::bad_alloc&) {
        // Memory may run out after one or two arrays have grown. Emptying all three keeps their
        // sizes equal, and a size of 0 makes the next set-up or block try again.
        SignalData = {};
        FilterData = {};
        TimeData = {};
        AdcDataSize = 0;
        return false;
    }
    AdcDataSize = frames;
    return true;
}

namespace {

void DeclareParameters(PluginInfoStr* info)
{
    info->parameters = 11;
    DeclareRealParameter(info, kMaxDeviationParameter, "Максимальное отклонение по длительности, %", 20.0);
    info->min_parameters_dbl[kMaxDeviationParameter] = 0.1;
    info->max_parameters_dbl[kMaxDeviationParameter] = 75.0;
    DeclareListParameter(info, kCheckDeviationParameter, "Проверять допустимое отклонение по длительности",
                         {"Нет", "Да"}, 0);
    DeclareRealParameter(info, kMinDurationParameter, "Минимальная длительность пика", 0.1);
    DeclareListParameter(info, kCheckDurationParameter, "Проверять минимальную длительность пика", {"Нет", "Да"}, 0);
    // Item positions index TminK, so their order must match it. Default item 2 is 1,000,000 us per
    // unit, which makes the default minimum of 0.1 equal 100,000 us.
    DeclareListParameter(info, kDurationUnitParameter, "Масштаб минимальной длительности",
                         {"микросекунды", "миллисекунды", "секунды"}, 2);
    // Item positions are the case numbers in FilterAndTrim; item 0 reaches its default branch and
    // leaves the signal raw.
    DeclareListParameter(info, kFilterParameter, "Фильтр ФВЧ",
                         {"Отключен", "Баттерворта", "Чебышева", "Инверсный Чебышева", "Эллиптический"}, 0);
    DeclareIntParameter(info, kFilterOrderParameter, "Порядок фильтра (от 2 до 10)", 2, 10, 3);
    DeclareRealParameter(info, kCutoffParameter, "Полоса среза, Гц", 1.0);
    // Counted in the duration unit above: 1.0 with seconds at 1000 Hz drops 1000 samples.
    DeclareRealParameter(info, kDropAfterFilterParameter, "Сколько отбросить после фильтрации", 1.0);
    DeclareListParameter(info, kNegativePulsesParameter, "Поиск отрицательных пиков", {"Выключен", "Включен"}, 0);
    DeclareIntParameter(info, kYDecimalsParameter, "Число точек после запятой для Y (от 1 до 10)", 1, 10, 3);
}

void Numeric(PluginVisualStr& object, const char* label, int left, int top, int precision)
{
    object.type = 1;
    SetText(object.label_text, label);
    object.left = left;
    object.top = top;
    object.y_precision = precision;
}

}  // namespace

extern "C" {

void PluginInfo(PluginInfoStr* info)
{
    DeclareIdentity(info, "Discrimnator1", 1, 1);
    SetText(info->channel_names[0], "Канал для анализа");
    DeclareParameters(info);
}

void PluginVisualSetting(PluginVisualMainStr* main_visual, PluginVisualStr* visual)
{
    // HostTimeUnit_us reads time_scale_index from this copy, so sample times match the axis laid
    // out here.
    VelmoraVisual = *main_visual;
    const int width = main_visual->width;
    // With an area of 700 the graph spans 10 to 550, the indicator rows start at 580 and 630, and
    // the table runs from 560 to 685.
    const int area = static_cast<int>(main_visual->height * 0.7);
    main_visual->n = 8;
    main_visual->plugin_height = area;

    PluginVisualStr& graph = visual[0];
    graph.type = 0;
    graph.left = 10;
    graph.top = 10;
    graph.width = width - 20;
    graph.height = area - 160;
    graph.x_axis_mode = 1;
    graph.y_axis_mode = 1;
    const bool clock_format = main_visual->time_scale_index == 5 || main_visual->time_scale_index == 6;
    graph.x_scale_format = clock_format ? 65524 : 65520;
    graph.x_show_ms = main_visual->show_ms;
    // The heights of these two cursors become Y1 and Y2. The block code sorts them, so either may
    // be the upper one.
    graph.cursors_n = 2;
    for (int k = 0; k < 2; ++k) {
        graph.cursor_color[k] = 0x00FF00;
        graph.cursot_hair[k] = 2;
        graph.cursor_enabled[k] = 1;
        graph.cursor_mode[k] = 0;
        graph.cursor_point_style[k] = 15;
    }

    Numeric(visual[1], "Y1", 40, area - 120, 3);
    Numeric(visual[2], "Y2", 140, area - 120, 3);
    Numeric(visual[3], "N", 240, area - 120, 0);
    Numeric(visual[4], "Average T", 340, area - 120, 3);

    TableColumns = TableStr{};
    TableColumns.columns = 3;
    TableColumns.columns_width[0] = 50;
    TableColumns.columns_width[1] = 60;
    TableColumns.columns_width[2] = 70;
    // Same order as the cells in WriteRecordOutputs; T is the interval to the next pulse.
    SetText(TableColumns.columns_names[0], "X");
    SetText(TableColumns.columns_names[1], "Y");
    SetText(TableColumns.columns_names[2], "T");
    TableColumns.scroll_bars = 2;
    PluginVisualStr& table = visual[5];
    table.type = 10;
    table.left = 440;
    table.top = area - 140;
    table.width = 250;
    table.height = 125;
    table.table_object = &TableColumns;

    // These two are filled only over a stored record, unlike the row above.
    Numeric(visual[6], "Average Y", 40, area - 70, 6);
    Numeric(visual[7], "Deviation Y", 140, area - 70, 6);
}

void PluginDataInfo(PluginDataInfoStr* setup)
{
    if (RefuseWithoutSource(setup)) return;
    std::memcpy(&DataInfoCopy, setup, sizeof DataInfoCopy);
    const int32_t channel = setup->adc_channels[0];
    // The range test must come first because channel indexes chan_on. The message counts from 1,
    // so index 0 is reported as channel 1.
    if (channel < 0 || channel >= PLUGIN_MAX_CHANNELS || setup->chan_on[0][channel] == 0) {
        SetTextF(setup->error, sizeof setup->error, "Не выбран канал %u", static_cast<unsigned>(channel + 1));
        return;
    }
    setup->input_kadrs_min = 100;
    setup->input_kadrs_max = 1000000;
    // Allocated once and kept for later set-ups. A block may exceed the initial 500,000 frames,
    // and PluginDataExchange then enlarges the arrays.
    if (AdcDataSize == 0 && !SizeWorkArrays(kInitialBufferFrames)) SetText(setup->error, "Не хватает памяти");
}

void PluginStartInput(PluginDataStr*) {}

void PluginStopInput(PluginDataStr*) {}

}  // extern "C"
