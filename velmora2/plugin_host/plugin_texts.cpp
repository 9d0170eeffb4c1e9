/*
 * Holds the plug-in host's messages as pairs of Russian and English text and turns them into
 * finished sentences. A caller takes one text of a pair by language index, or leaves the choice to
 * Msg, and hands it to FormatTexts together with the values to insert. Calls into a plug-in are
 * named through a table indexed by the PluginCall value, and the lookup functions fall back to its
 * first row. The phrase found there is in turn inserted into sentences such as those of the run
 * report.
 */
#include "plugin_host/plugin_texts.h"

#include <array>
#include <string>

// Index 0 is Russian and 1 is English, the order that callers indexing by language rely on. A
// const array at namespace scope is local to its file unless it was declared extern earlier, so a
// new text needs its declaration in the header before other files can use it.
const char* const PluginSave1String[2] = {"Выберите имя файла", "Choose file name"};
const char* const PluginSave2String[2] = {"ОШИБКА ОТКРЫТИЯ ФАЙЛА", "File open error "};
const char* const PluginSave3String[2] = {"Файл %s записан не полностью: %s.", "The file %s is incomplete: %s."};
const char* const Plugin1String[2] = {"Ошибка открытия файла %s", "Error opening file %s"};
const char* const Plugin2String[2] = {"В DLL файле отсутствует обязательная функция PluginInfo()",
                                      "No function PluginInfo() in DLL file"};
const char* const Plugin3String[2] = {"Плагин '%s' уже загружен.", "Plugin '%s' is already loaded"};
const char* const Plugin4String[2] = {
    "Достигнуто максимальное количество подключенных устройств, удалите ненужные.",
    "Maximum number of attached devices reached. Delete not needed."};
const char* const Plugin5String[2] = {"Плагин '%s' успешно добавлен к списку устройств.",
                                      "Plugin '%s' is succefully added to the devices list."};
const char* const Plugin6String[2] = {"Выберите DLL файл плагина", "Choose DLL plugin file"};
const char* const Plugin7String[2] = {"В DLL файле отсутствует обязательная функция %s()",
                                      "No function %s() in DLL file"};
// The outer sentence of a set-up failure: the plug-in's name first, then the reason. Because the
// marks are filled by position, both languages must name them in the same order.
const char* const Plugin21String[2] = {"Ошибка плагина %s: %s", "Error of plugin %s: %s"};
const char* const Plugin22String[2] = {"Не хватает памяти для плагина", "Not enough memory for plugin"};
// Inserted as the reason in Plugin21String, hence the small initial letter. The rate arrives
// already printed with %g, so a refused rate of -5 reads "-5 Hz".
const char* const Plugin23String[2] = {"недопустимая частота новых каналов, %s Гц",
                                       "the rate of its new channels, %s Hz, is out of range"};

// LossLine fills this text and the next one alike: name, frame count, seconds. For example, 500
// frames with a period of 1000 us give 500 * 1000 / 1e6, shown as "0.50".
const char* const Plugin24String[2] = {
    "Плагин %s не успевал обрабатывать данные: пропущено %s кадров его входа (%s с).",
    "Plugin %s could not keep up: %s frames of its input (%s s) were skipped."};
const char* const Plugin25String[2] = {
    "Плагин %s не успел обработать %s кадров своего входа (%s с) к концу ввода.",
    "Plugin %s had not worked through %s frames of its input (%s s) when the input ended."};
const char* const Plugin26String[2] = {"Плагин %s: %s кадров его каналов не записаны.",
                                       "Plugin %s: %s frames of its channels were not recorded."};
// The second mark takes a phrase from PluginCallSaid. The Russian verb after it is masculine
// singular, so each phrase in the call table has to agree with it.
const char* const Plugin27String[2] = {
    "Плагин %s не ответил: %s не завершился к остановке. Пока вызов не завершится, плагин не вызывается.",
    "Plugin %s did not answer: %s had not returned at the stop. It is not called until that call returns."};
const char* const Plugin28String[2] = {"плагин не отвечает: его предыдущий вызов не завершился",
                                       "the plugin does not answer: its previous call has not returned"};
const char* const Plugin29String[2] = {"У плагина %s не выбран модуль-источник данных",
                                       "Plugin %s has no source device"};
const char* const Plugin30String[2] = {
    "Плагин %s не участвовал в записи: %s не завершился. Пока вызов не завершится, плагин не вызывается.",
    "Plugin %s took no part in the recording: %s has not returned. It is not called until that call returns."};
namespace {

// Counted as written, so that a row too few (or too many) for the calls
// fails the build instead of naming the call before it.
constexpr auto CallRows = std::to_array<PluginCallTextStr>({
    {"", {"его предыдущий вызов", "its previous call"}},
    {"PluginInfo", {"его вызов описания PluginInfo", "its description call PluginInfo"}},
    {"PluginVisualSetting", {"его вызов разметки PluginVisualSetting", "its layout call PluginVisualSetting"}},
    {"PluginDataInfo", {"его вызов настройки PluginDataInfo", "its set-up call PluginDataInfo"}},
    {"PluginStartInput", {"его вызов начала ввода PluginStartInput", "its start call PluginStartInput"}},
    {"PluginDataExchange", {"его вызов обработки данных PluginDataExchange", "its data call PluginDataExchange"}},
    {"PluginStopInput", {"его вызов остановки PluginStopInput", "its stop call PluginStopInput"}},
});
// Only the number of rows is checked here. Two rows swapped would still build, and messages would
// then name the wrong call.
static_assert(CallRows.size() == PluginCallCount, "every PluginCall needs its row in PluginCallTexts, in its order");

} // namespace

const std::array<PluginCallTextStr, PluginCallCount> PluginCallTexts = CallRows;

namespace {

// A value outside the calls, which no code stores, reads as "its previous call".
const PluginCallTextStr& TextsOf(PluginCall call)
{
    // A negative value becomes a very large unsigned number in this conversion, so the single
    // upper bound check below covers both ends of the range.
    const auto k = static_cast<std::size_t>(call);
    return k < PluginCallTexts.size() ? PluginCallTexts[k] : PluginCallTexts[0];
}

} // namespace

const char* PluginCallName(PluginCall call) { return TextsOf(call).entry; }
// The phrase already begins with "its", so a sentence that takes it must have named the plug-in
// before.
const char* PluginCallSaid(PluginCall call) { return Msg(TextsOf(call).said); }

const char* const Plugin31String[2] = {"Плагин %s ещё не ответил на вызов %s. Программа ждёт его ответа.",
                                       "Plugin %s has not answered its call %s yet. The program waits for its answer."};
const char* const Plugin32String[2] = {"Не ждать", "Give up"};
const char* const Plugin33String[2] = {"Ожидание плагина", "Waiting for a plugin"};
const char* const Plugin34String[2] = {"плагин не отвечает: его вызов %s не завершился",
                                       "the plugin does not answer: its call %s has not returned"};

const char* const Recalc1String[2] = {"Плагин не может быть запущен", "Plugin is not ready"};
const char* const Recalc2String[2] = {"У плагина нет рассчетных каналов!", "Plugin has no calculating channels"};
const char* const Recalc3String[2] = {"Нет исходных данных для расчета", "No source data"};
// The %u marks need printf-style formatting with unsigned arguments; FormatTexts replaces only %s
// and would leave them as they are.
const char* const Recalc4String[2] = {"Отсутствуют данные с канала плагина %u (канал АЦП %u)",
                                      "No data at plugin channel %u (ADC channel %u)"};
const char* const Recalc5String[2] = {"Подтвердите перерасчет плагина (может занять определенное время)",
                                      "Confirm recalculating plugin data"};
const char* const Recalc6String[2] = {"Не могу создать файл %s", "Can't create file %s"};
const char* const Recalc7String[2] = {"Не хватает памяти", "Not enough memory."};
const char* const Recalc8String[2] = {"Идет цикл %u из %u.", "Stage %u of %u."};
const char* const Recalc9String[2] = {"Файл данных дописан не до конца. Коничилось место на диске.",
                                      "Failed to store the entire data file. No free space on target disk."};
const char* const Recalc10String[2] = {"Перерасчет плагина завершен успешно.",
                                       "Recalculating plugin finished successfully."};
const char* const Recalc11String[2] = {"Ошибка создания par файла!", "Error creating par file!"};
const char* const Recalc12String[2] = {"Ошибка открытия файла %s", "Error opening file %s"};

// Fills the marks from left to right, one text each. Surplus texts are dropped, and marks without
// a text stay visible as "%s". The pattern must not be null, since a std::string is built from it.
std::string FormatTexts(const char* pattern, std::initializer_list<std::string> texts)
{
    std::string out = pattern;
    std::size_t from = 0;
    for (const std::string& t : texts) {
        const std::size_t at = out.find("%s", from);
        if (at == std::string::npos) break;
        out.replace(at, 2, t);
        // The search resumes behind the inserted text, so a "%s" inside a plug-in's name is not
        // taken for a mark. With "Error of plugin %s: %s" and the name "A%sB", the first mark is
        // at 16, the search goes on from 20, and the reason lands at 22.
        from = at + t.size();
    }
    return out;
}

MessageTable<2> PluginRestore1String = {"Предупреждение!", "Warning!"};
MessageTable<2> PluginRestore2String = {
    "Вы действительно хотите восстановить графические настройки элементов плагина по умолчанию?", "Do you?"};
