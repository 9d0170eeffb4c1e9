// The acquisition engine's shared state: run values, per-row counters,
// settings it reads, the hooks into neighbouring parts and the type-code
// groups.
#include "engine/adc.h"

#include "shared/hardware.h"
#include "platform/ui/userint.h"

// Each message is a pair, Russian at index 0 and English at index 1. The texts are printf formats,
// so both languages must keep the same conversions in the same order; here two strings and then a
// signed error code.
const char* const U7014String[2] = {"Ошибка установки параметров модуля %s (%s). Код ошибки %d.",
                                    "Error setting parameters at module %s (%s). Error code %d."};
const char* const U7015String[2] = {"Ошибка запуска модуля %s (%s). Код ошибки %d.",
                                    "Error starting module %s (%s). Error code %d."};
const char* const U7016String[2] = {"Не хватает памяти для плагина", "Not enough memory for plugin."};
const char* const U7017String[2] = {"Не удалось запустить поток сбора данных.",
                                    "Can't start the acquisition thread."};
const char* const U7019String[2] = {
    "Модуль %s (%s) ещё не ответил на вызов прошлого ввода: ввод с ним невозможен.",
    "Module %s (%s) has not yet answered a call of the last input: no input can be made with it."};
// The last argument is an unsigned count of whole seconds, so a limit held in milliseconds has to
// be divided by 1000 before it is passed.
const char* const U7020String[2] = {
    "Модуль %s (%s) не ответил на остановку за %u с и, возможно, продолжает преобразование.",
    "Module %s (%s) did not answer its stop within %u s and may still be converting."};
const char* const U7022String[2] = {
    "Модуль %s (%s) не ответил на установку параметров за %u с: ввод не начат.",
    "Module %s (%s) did not answer the setting of its parameters within %u s: the input was not started."};
const char* const U7024String[2] = {
    "Модуль %s (%s) не ответил на установку параметров за %u с: чтение не начато.",
    "Module %s (%s) did not answer the setting of its parameters within %u s: the reading was not started."};
const char* const U7025String[2] = {
    "Модуль %s (%s) не ответил на пуск за %u с: чтение не начато, модуль будет остановлен, когда ответит.",
    "Module %s (%s) did not answer its start within %u s: the reading was not started, and the module is stopped "
    "once it answers."};
const char* const U7026String[2] = {
    "Модуль %s (%s) не ответил на чтение данных за %u с: до ответа он не принимает других вызовов, после ответа "
    "будет остановлен.",
    "Module %s (%s) did not answer a read of its data within %u s: it takes no other call until it answers, and is "
    "stopped then."};
// Both languages end in a space, so that a text appended after this one stays separated from it.
const char* const U7023String[2] = {
    "Крейт %s (%s) не ответил на общий пуск за %u с: ввод идёт без его модулей. ",
    "Crate %s (%s) did not answer its common start within %u s: the input goes on without its modules. "};
const char* const U7021String[2] = {"Модуль %s (%s) не ответил на пуск за %u с: ввод идёт без него. ",
                                    "Module %s (%s) did not answer its start within %u s: the input goes on without it. "};

const char* const U7029String[2] = {
    "Модуль %s (%s) не ответил на проверку частоты за %u с: ввод не начат, до его ответа модуль больше не "
    "опрашивается. ",
    "Module %s (%s) did not answer its rate check within %u s: the input was not started, and the module is asked "
    "nothing more until it answers. "};
const char* const U7030String[2] = {
    "Модуль %s (%s) ещё не ответил на прошлый вызов: его частота не проверена, ввод не начат.",
    "Module %s (%s) has not yet answered an earlier call: its rate was not checked, and the input was not started."};

// The entries start null through the struct's member initialisers, so a caller has to test an
// entry before calling through it.
AdcHooks AdcCalls;

std::int32_t LookMode = 0;
std::int32_t ChartMode = 0;

std::atomic<std::int32_t> write_mode{0};
std::atomic<std::int32_t> PauseMode{0};
std::atomic<std::int32_t> StripTextEvent{0};
std::atomic<double> StripTextLastX{0.0};
// This flag publishes AddSegmentTime: the time is stored first and the flag last, so the thread
// that sees the flag set finds the time that belongs to it.
std::atomic<std::int32_t> AddSegmentFlag{0};
// Starts at -1 because 0 is a valid device row.
std::atomic<std::int32_t> LostDeviceRow{-1};
std::atomic<bool> LostDeviceOverflowed{false};
std::atomic<bool> PluginFinishWait{false};
std::atomic<bool> PluginWaitStopEvent{false};
std::atomic<std::int32_t> AddSegmentTime{0};
double Seconds = 0.0;
double OldSeconds = 0.0;
// Typed as double, but the block behind it may hold samples of another width, so adding to it
// directly steps 8 bytes: data_ptr + 1 passes four 16-bit samples. It owns nothing and moves
// between buffers during a run, so memory must not be freed through it.
double* data_ptr = nullptr;
std::atomic<std::uint64_t> WritedAllPoints{0};
std::uint64_t ExpectedAllPoints = 0;

os::Thread hThread;
os::ThreadId Tid{};

// The row arrays are indexed without a bounds check, so a row must be within 0 to MaxDevices - 1.
// Each element is atomic only by itself: two counters read one after the other may belong to
// different moments of the run.
RowArray<std::atomic<std::int64_t>> BigIndexArray{};
RowArray<std::atomic<std::int64_t>> PointsInputedArray{};
RowArray<std::atomic<std::int64_t>> PointsBeforeBlockArray{};
RowArray<std::atomic<std::int64_t>> n_pointsArray{};
RowArray<std::atomic<std::int64_t>> current_segment_lengthArray{};
// A plain integer, unlike the counters above, because it is set after the run and not while the
// acquisition thread is counting.
RowArray<std::int64_t> RealSamplesQuantityArray{};
std::atomic<std::int32_t> DebugTestVar1{0};

int DEBUG_F(int, int, int event, void*, int, int)
{
    // Only a commit arms the flag; other events leave it as it is. It then stays 1 until a display
    // ring overflows, so another commit is needed to watch again after that.
    if (event == EVENT_COMMIT) DebugTestVar1 = 1;
    return 0;
}
RowArray<std::atomic<std::uint64_t>> ZapuskPeriodSavedArray{};
RowArray<std::int64_t> ZapuskPeriodBlockSizeArray{};
RowArray<std::int64_t> PreLookSizeArray{};
RowArray<std::atomic<std::int64_t>> PreLookIndexArray{};
RowArray<std::atomic<std::int64_t>> PreLookNextSampleArray{};
RowArray<std::atomic<std::int64_t>> DataRealTimeIndexArray{};
RowArray<std::atomic<std::int64_t>> RealTimeIndexArray{};
RowArray<std::atomic<std::int32_t>> RealTimeOveflowFlagArray{};
RowArray<std::atomic<std::int32_t>> RealTimeSuspendFlagArray{};
RowArray<std::atomic<std::int64_t>> RealTimeFirstIndexArray{};
RowArray<std::atomic<std::uint8_t>> UpdateStripFirstFlag{};

// The type code of a row, or 0 for a row outside the table. The range is tested before DevicesTree
// is indexed, so the "no row" value -1 gives 0 as well, as does MaxDevices itself.
std::int32_t TypeCodeOf(int row)
{
    if (row < 0 || row >= MaxDevices) return 0;
    // Looked up at each call and not cached, so the answer follows the device the row holds now.
    return CatalogueOf(DevicesTree[row]).type_code;
}

// True when the code belongs to at least one of three groups. A new family has to be added to one
// of them, or it is reported here as having no operations.
bool HasAcquisitionOps(std::int32_t code)
{
    return IsBoardFamilyCode(code) || IsHighSpeedCode(code) || IsCrateModuleCode(code);
}
