// Import of raw sample files (IMPORTOPT panel for the options).
#include "record_files/file_import.h"

#include <array>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "shared/segments_table.h"
#include "shared/hardware.h"
#include "shared/language.h"
#include "shared/language_uir.h"
#include "shared/main_state.h"
#include "shared/var.h"
#include "engine/hardware_search.h"
#include "platform/ui/userint.h"
#include "record_files/calibr.h"
#include "record_files/file.h"
#include "shared/file_new_vars.h"
#include "record_files/file_samples.h"
#include "velmora_uir.h"

const char* const Import1String[2] = {"Выберите имя двоичного файла", "Choose binary file name"};
const char* const Import2String[2] = {"ОШИБКА ОТКРЫТИЯ ФАЙЛА ДАННЫХ", "Error opening data file"};
const char* const Import3String[2] = {
    "Неверные параметры импорта: число каналов от 1 до 32, частота от 0,000001 Гц до 1 ГГц, максимальный код не 0, "
    "диапазон больше 0.",
    "Wrong import parameters: 1 to 32 channels, a frequency from 0.000001 Hz to 1 GHz, a maximal code other "
    "than 0 and a range above 0."};
const char* const Import4String[2] = {"Файл %s короче одного кадра.", "File %s is shorter than one frame."};
const char* const Import5String[2] = {
    "Размер файла %s не кратен размеру кадра: последние %llu байт не показываются.",
    "The size of file %s is not a whole number of frames: the last %llu bytes are not shown."};

const LanguageItemStr LanguageIMPORT_OPT[LanguagePanelTableSize] = {
    {0, ATTR_TITLE, 2, "Ввод параметров импорта файла", "File import parameters"},
    {IMPORTOPT_HINT, 0, 5, "Заполните следующие поля для корректного отображения данных:",
     "Fill in the following fields to ensure correct data representation:"},
    {IMPORTOPT_CHANNELS, ATTR_LABEL_TEXT, 9, "Число каналов", "Number of channels"},
    {IMPORTOPT_RATE, ATTR_LABEL_TEXT, 9, "Частота АЦП на канал (в Гц)", "ADC frequency per channel (Hz)"},
    {IMPORTOPT_MAXCODE, ATTR_LABEL_TEXT, 9, "Максимальный код АЦП", "Maximal ADC code"},
    {IMPORTOPT_RANGE, ATTR_LABEL_TEXT, 9, "Диапазон АЦП (Вольт)", "ADC range (Volts)"},
    {IMPORTOPT_TYPE, ATTR_LABEL_TEXT, 9, "Тип данных", "Data Type"},
    {IMPORTOPT_TYPE, 0, 1, "signed short int (2 байтное знаковое)", "signed short int (2 bytes integer)"},
    {IMPORTOPT_TYPE, 1, 1, "signed int (4 байтное знаковое)", "signed int (4 bytes integer)"},
    {IMPORTOPT_TYPE, 2, 1, "float (4 байтное с плавающей точкой)", "float (4 bytes floating point)"},
    {IMPORTOPT_TYPE, 3, 1, "double (8 байтное с плавающей точкой)", "double (8 bytes floating point)"},
    {IMPORTOPT_OK, ATTR_LABEL_TEXT, 9, "__OK", "__OK"},
    {-1, 0, 0, "", ""},
};

namespace {

std::string ImportPath;
int ImportChannels = 1;
double ImportRate = 1000.0;
int ImportMaxCode = 32767;
double ImportRange = 10.0;

constexpr int ImportFormats[4] = {FormatInt16, FormatInt32, FormatFloat, FormatDouble};
constexpr std::uint64_t ImportWidths[4] = {2, 4, 4, 8};

void Message(const char* title, const std::string& text)
{
    if (RecordFileCalls.message) RecordFileCalls.message(title, text);
}

std::string WithPath(const char* pattern, unsigned long long number = 0)
{
    char text[2400];
    if (std::strstr(pattern, "%llu") != nullptr) std::snprintf(text, sizeof text, pattern, ImportPath.c_str(), number);
    else std::snprintf(text, sizeof text, pattern, ImportPath.c_str());
    return text;
}

// The device rows that forgetting the loaded record leaves: a record's row
// before a row still in a device call stays (CloseLoadedFiles).
int RowsKeptByClose()
{
    int kept = 0;
    for (int r = 0; r < DevicesN; ++r)
        if (!DevicesTree[r].from_file || FirstHeldRow(r) >= 0) ++kept;
    return kept;
}

// The frame rate in Hz must give a frame period the program can count in
// (1 GHz down to about one frame in eleven days).
bool RateValid(double rate_hz)
{
    return std::isfinite(rate_hz) && rate_hz > 0.0 && IsFramePeriodInRange(1e6 / rate_hz);
}

// A range of 0 would turn every value into 0 V, a negative one turn the
// signal upside down.
bool OptionsValid(int channels, int max_code, double rate, double range_volts)
{
    return channels >= 1 && channels <= MaxDeviceChannels && RateValid(rate) && std::isfinite(range_volts) &&
           range_volts > 0.0 && max_code != 0 && ImportDataType >= 0 && ImportDataType <= 3;
}

// An imported channel shows volts through the range and code the user
// typed, with no user calibration (scale 1, offset 0) until one is set: a
// row left all zero would convert every value to 0 and draw it in black.
void SetImportedChannels(DeviceTreeStr& d, int row, int channels)
{
    SetChannelDefaults(d, FirstDefaultColour(row));
    for (int i = 0; i < MaxDeviceChannels; ++i) {
        d.chan_on[i] = i < channels ? 1 : 0;
        d.range[i] = 0;
        d.chan_format[i] = ChanFormatVolts;
        if (i >= channels) d.chan_window[i] = 0; // the active ones go to window 1 once the file opens
    }
}

} // namespace

void SetImportFilePath(const std::string& path) { ImportPath = path; }

int ImportBinaryFile(int channels, int max_code, double frame_rate_hz, double range_volts)
{
    // Absurd options would give a division by zero or a row beyond its
    // channel tables: refuse them before the present record is forgotten.
    if (!OptionsValid(channels, max_code, frame_rate_hz, range_volts)) {
        Message(Msg(Adc7String), Msg(Import3String));
        return 1;
    }
    // A tree full of devices has no row for the file even after the loaded
    // record's rows go: say so and keep the present record.
    if (RowsKeptByClose() >= MaxDevices) {
        Message(Msg(Adc7String), Msg(Filenew4String));
        return 1;
    }
    CloseLoadedFiles();
    DataOn = 0;
    SegmentsN = 0;

    const int format = ImportFormats[ImportDataType];
    const std::uint64_t width = ImportWidths[ImportDataType];
    DataType = static_cast<std::uint8_t>(format);
    Hardware[0].data_format = format;
    if (DevicesN >= MaxDevices) return 1;

    const int row = DevicesN;
    Hardware[0].range_max[0] = range_volts;
    // The typed range is the full scale: a file of volts imported with
    // equal range and code shows its own values.
    Hardware[0].range_volts = range_volts;
    Hardware[0].max_code = static_cast<double>(max_code);

    DeviceTreeStr& d = DevicesTree[row];
    d = DeviceTreeStr{};
    d.type_index = 0;
    d.nch_max = MaxDeviceChannels;
    d.nch = channels;
    d.kadr_period = 1000000.0 / frame_rate_hz;
    d.kadr_rate = static_cast<float>(frame_rate_hz / 1000.0);
    SetImportedChannels(d, row, channels);

    std::error_code ec;
    const std::uint64_t size = std::filesystem::file_size(ImportPath, ec);
    if (ec) {
        Message(Msg(Adc7String), Msg(Import2String));
        return 1;
    }
    const std::uint64_t frame_bytes = width * static_cast<std::uint64_t>(channels);
    if (size < frame_bytes) {
        Message(Msg(Adc7String), WithPath(Msg(Import4String)));
        return 1;
    }
    std::string open_message;
    if (OpenDatFile(row, ImportPath, 1, &open_message) != 0) {
        Message(Msg(Adc7String), open_message);
        if (RecordFileCalls.redraw_graphs) RecordFileCalls.redraw_graphs();
        return 1;
    }
    DevicesN = row + 1;
    d.samples_inputed = size / width;
    d.kadrs_inputed = d.samples_inputed / static_cast<std::uint64_t>(channels);
    d.real_input_time = static_cast<double>(d.kadrs_inputed) / frame_rate_hz;
    d.data_present = 1;
    d.from_file = 1;
    for (int i = 0; i < channels; ++i) d.chan_window[i] = 1;
    CheckDeviceTreeVars();

    SegmentIndex = row;
    DiskOn = 1;
    if (RecordFileCalls.update_graph_channels) RecordFileCalls.update_graph_channels();
    DataOn = 1;
    // The graphs, the slider and the segment list of the closed record go.
    ShowNewRecord();
    // The title and the status line name the imported file.
    CopyTextField(LoadedFileName, sizeof LoadedFileName, ImportPath.c_str());
    ShowFileInfo();
    if (size % frame_bytes != 0)
        Message(Msg(Adc8String), WithPath(Msg(Import5String), static_cast<unsigned long long>(size % frame_bytes)));
    return 0;
}

void ImportF()
{
    std::string path;
    const int chosen = FileSelectPopup("", "*.*", "*.bin;*.dat", Msg(Import1String), VAL_LOAD_BUTTON, &path);
    if (chosen != VAL_EXISTING_FILE_SELECTED) return;
    ImportPath = path;
    const int panel = LoadPanel(0, "velmora.uir", IMPORTOPT);
    if (panel < 0) return;
    SetPanelLanguage(panel, LanguageIMPORT_OPT);
    SetCtrlVal(panel, IMPORTOPT_CHANNELS, ImportChannels);
    SetCtrlVal(panel, IMPORTOPT_RATE, ImportRate);
    SetCtrlVal(panel, IMPORTOPT_MAXCODE, ImportMaxCode);
    SetCtrlVal(panel, IMPORTOPT_RANGE, ImportRange);
    SetCtrlVal(panel, IMPORTOPT_TYPE, ImportDataType);
    InstallPopup(panel);
}

namespace {

// The OK button: the fields keep what was typed into them, committed with
// Enter or by leaving them, and only OK imports.
int FileImportOpt_F(int panel, int, int event, void*, int, int)
{
    GetCtrlVal(panel, IMPORTOPT_CHANNELS, &ImportChannels);
    GetCtrlVal(panel, IMPORTOPT_RATE, &ImportRate);
    GetCtrlVal(panel, IMPORTOPT_MAXCODE, &ImportMaxCode);
    GetCtrlVal(panel, IMPORTOPT_RANGE, &ImportRange);
    GetCtrlVal(panel, IMPORTOPT_TYPE, &ImportDataType);
    if (event != EVENT_COMMIT) return 0;
    RemovePopup(0);
    DiscardPanel(panel);
    ImportBinaryFile(ImportChannels, ImportMaxCode, ImportRate, ImportRange);
    return 0;
}


} // namespace

void FileImportRegisterCallbacks()
{
    RegisterPanelLanguage(IMPORTOPT, LanguageIMPORT_OPT);
    RegisterCtrlCallback("FileImportOpt_F", FileImportOpt_F);
}
