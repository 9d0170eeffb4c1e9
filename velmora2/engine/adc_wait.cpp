// Waiting for the end of input on the user-interface thread, and stopping
// the devices of a run.
#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "engine/adc.h"
#include "engine/adc_blocks.h"
#include "engine/adc_thread_parts.h"
#include "engine/device_calls.h"
#include "engine/device_outputs.h"
#include "shared/hardware.h"
#include "shared/language.h"
#include "shared/var.h"
#include "drivers/family.h"
#include "drivers/kmx.h"
#include "shared/menu_adc_parm_units.h"
#include "platform/utility/clock.h"

const char* const U705String[2] = {"Введено %.2f из %.2f (%s)", "Stored %.2f of %.2f (%s)"};
const char* const U708String[2] = {"Введено %.2f (%s)", "Stored %.2f (%s)"};
const char* const U709String[2] = {"Блок %u из %u; ", "Block %u from %u; "};
const char* const U7010String[2] = {"Блок %u; ", "Block %u; "};
const char* const U7011String[2] = {
    "В буфере предпросмотра введено %.2f (%s). Буфера хватит на %.2f (%s)",
    "Preview buffer is filled with %.2f (%s). Buffer size is enough for %.2f (%s)."};
const char* const U7012String[2] = {"Пауза! Введено %.2f из %.2f (%s)", "Paused! Stored %.2f of %.2f (%s)"};
const char* const U7018String[2] = {
    "Введено %.2f из %.2f (%s); ожидание плагинов: они обрабатывают конец записи. «Стоп» прекращает ожидание.",
    "Stored %.2f of %.2f (%s); waiting for the plugins to work through the end of the record. Stop ends the wait."};

namespace {

constexpr int SecondsXUnit = 2;

int XUnits() { return AdcCalls.x_units ? AdcCalls.x_units() : SecondsXUnit; }
int ShowAtWrite() { return AdcCalls.show_at_write ? AdcCalls.show_at_write() : 1; }

const char* UnitName(int unit)
{
    const char* name = AdcCalls.time_scale_name ? AdcCalls.time_scale_name(unit) : nullptr;
    return name ? name : "";
}

template <class... Args>
std::string Format(const char* pattern, Args... args)
{
    char text[512];
    std::snprintf(text, sizeof text, pattern, args...);
    return text;
}

bool PeriodHeld() { return ZapuskMode == Periodic && ZapuskPeriodPauseFlag.load() != 0; }

double NowSeconds() { return static_cast<double>(util::WallTimeNs()) / 1e9; }

// Samples of the row as a duration in the X unit.
double SamplesAsTime(int row, std::uint64_t samples, int unit)
{
    const DeviceTreeStr& d = DevicesTree[row];
    if (d.nch <= 0) return 0.0;
    return WindowConvertKadrsToTime(samples / static_cast<std::uint64_t>(d.nch), unit, d.kadr_period);
}

// Whether StopInput stops the row's device: a board (not while a hardware
// series runs on), a high-speed device, a crate module.
bool StoppedAtTheEnd(int row)
{
    const std::int32_t code = TypeCodeOf(row);
    if (IsBoardFamilyCode(code)) return !GlobalHardwareInitDisable.load();
    return IsHighSpeedCode(code) || IsCrateModuleCode(code);
}

// A device whose end call ended its input is only brought to rest: its
// stop call was that end call, and made again it would hold the run's end
// up as long once more.
void StopDeviceOfRow(int row)
{
    if (DeviceInputEnded(row))
        FamilyStopAfterEnd(row);
    else
        FamilyStop(row);
}

} // namespace

int InputReferenceRow()
{
    int given_up = -1;
    for (int r = 0; r < DevicesN; ++r) {
        const DeviceTreeStr& d = DevicesTree[r];
        if (!d.in_run || d.no_disk != 0 || (d.is_plugin && d.nch == 0)) continue;
        // A device whose start was given up may never deliver: the input's
        // progress is told by one that does.
        if (!DeviceStartUnanswered(r)) return r;
        if (given_up < 0) given_up = r;
    }
    return given_up;
}

namespace {

// The devices whose starts were given up, and the crates whose common
// starts were, that have not answered since: told while the run goes on
// without them, not only once it has ended.
std::string StartsGivenUpText()
{
    std::string text;
    for (int row = 0; row < DevicesN; ++row) {
        const char* const(*message)[2] = nullptr;
        if (DevicesTree[row].in_run && DeviceStartUnanswered(row) && RowStartPending[static_cast<std::size_t>(row)].load())
            message = &U7021String;
        else if (CommonStartUnanswered(row) && DeviceCallPending(row))
            message = &U7023String;
        if (message == nullptr) continue;
        const DeviceTreeStr& d = DevicesTree[row];
        text += Format(Msg(*message), CatalogueOf(d).full_name, RowText(d.serial).c_str(),
                       static_cast<unsigned>(DeviceCallLimitMs / 1000));
    }
    return text;
}

} // namespace

std::string InputStatusText(int ref, int run_number, int run_count)
{
    std::string prefix = StartsGivenUpText() + OutputsUnansweredNowText();
    if (ZapuskMode >= Scheduled && ZapuskMode <= Periodic) {
        const auto number = static_cast<unsigned>(run_number + 1);
        prefix += run_count == -1 ? Format(Msg(U7010String), number)
                                  : Format(Msg(U709String), number, static_cast<unsigned>(run_count));
    }
    const int unit = XUnits();
    const char* name = UnitName(unit);
    const DeviceTreeStr* d = ref >= 0 ? &DevicesTree[ref] : nullptr;
    const double stored = d ? SamplesAsTime(ref, SamplesInputed(*d), unit) : 0.0;

    std::string progress;
    if (ZapuskMode == Periodic) {
        if (run_count == -1) {
            progress = Format(Msg(U708String), stored, name);
        } else {
            const double planned_s = 60.0 * ZapuskPeriodMinutes * run_count;
            const double planned = planned_s * 1e6 / MicrosecondsPerUnit(unit);
            progress = Format(Msg(U705String), stored, planned, name);
        }
    } else if (LookMode && WriteEnable.load() == 0) {
        double held = 0.0, capacity = 0.0;
        if (d) {
            const auto size = static_cast<std::uint64_t>(std::max<std::int64_t>(PreLookSizeArray[ref], 0));
            const auto next = static_cast<std::uint64_t>(std::max<std::int64_t>(PreLookNextSampleArray[ref].load(), 0));
            held = SamplesAsTime(ref, std::min(next, size), unit);
            capacity = SamplesAsTime(ref, size, unit);
        }
        progress = Format(Msg(U7011String), held, name, capacity, name);
    } else {
        const double planned = d && d->nch > 0 ? WindowConvertKadrsToTime(d->kadrs_to_input, unit, d->kadr_period) : 0.0;
        const char* const(&message)[2] =
            PluginFinishWait.load() ? U7018String : PauseMode.load() ? U7012String : U705String;
        progress = Format(Msg(message), stored, planned, name);
    }
    return prefix + progress;
}

int InputWaitForEnd(int run_number, int run_count)
{
    const int ref = InputReferenceRow();
    bool waiting_shown = false;
    while (complete.load() == 0) {
        MakeCommonStart();
        if (PeriodHeld()) return 0;
        Seconds = NowSeconds();
        ShowDeviceOutputWords();
        // The wait for the plug-ins is told as it begins: the figures alone
        // would read as a run that has hung at its end.
        const bool plugins_waited_for = PluginFinishWait.load();
        const bool wait_news = plugins_waited_for != waiting_shown;
        if ((Seconds - OldSeconds > 1.0 || wait_news) && !GlobalHardwareInitDisable.load()) {
            waiting_shown = plugins_waited_for;
            const std::string text = InputStatusText(ref, run_number, run_count);
            if (AdcCalls.set_status_text) AdcCalls.set_status_text(text.c_str());
            if (AdcCalls.update_stat_table) AdcCalls.update_stat_table(1);
            if (AdcCalls.set_input_slider) AdcCalls.set_input_slider(ref);
            if (AdcCalls.keep_par_files_current) AdcCalls.keep_par_files_current();
            OldSeconds = Seconds;
        }
        if (PeriodHeld()) return 0;
        if (AdcCalls.process_events) AdcCalls.process_events();
        if (PeriodHeld()) return 0;
        if (!ShowAtWrite() && !LookMode) {
            util::SleepMs(GlobalHardwareInitDisable.load() ? 1 : 10);
        } else {
            util::SleepMs(10);
            if (AdcCalls.chart_thread) AdcCalls.chart_thread(0);
            if (AdcCalls.plugin_thread) AdcCalls.plugin_thread();
        }
    }
    return 0;
}

namespace {
// Who ended the input with the ask that found StopEvent clear (UI thread).
StopAsker g_first_asker = StopAsker::User;
} // namespace

void AskRunToStop(StopAsker asker)
{
    if (StopEvent.exchange(1) != 0)
        PluginWaitStopEvent = true;
    else
        g_first_asker = asker;
}

bool StopAskedByClose() { return g_first_asker == StopAsker::Close; }

void ClearStopRequest()
{
    StopEvent = 0;
    g_first_asker = StopAsker::User;
}

int StopInput()
{
    if (ZapuskMode == Periodic && complete.load() == 0) {
        ZapuskPeriodStopFlag = 1;
        ZapuskPeriodPauseFlag = 0;
        StopEvent = 1;
    }
    // The thread has ended or is told to; it never reads a stopped device.
    EndInputThread();
    // The stops are the Stop's last stage: they wait for what is left of its
    // deadline, which the input's end fixed (from now when the run never
    // reached it), so that a device whose end and stop answer late in turn
    // holds the Stop no longer than one late call.
    const std::uint64_t ended_ns = InputEndedAtNs();
    if (ended_ns != 0) EndOwnWorkOfStop();
    const std::uint64_t deadline_ns = ended_ns != 0 ? StopDeadlineNs() : DeadlineFrom(util::MonotonicNs());
    // What the plug-ins asked of the devices' outputs is made before the
    // devices stop, or told.
    EndDeviceOutputs();
    std::vector<int> devices;
    for (int row = 0; row < DevicesN; ++row)
        if (DevicesTree[row].in_run && StoppedAtTheEnd(row)) devices.push_back(row);
    // The devices are stopped at once, and the window answers meanwhile: a
    // stop that answers late holds neither another device nor the user. A
    // device whose start or end has not answered yet is stopped once it
    // does, so that it is at rest, as the next run expects it, before
    // anything calls it again.
    const std::vector<int> unanswered = CallEachRow(devices, StopDeviceOfRow, AnswerTheWindow,
                                                    MsLeftUntil(deadline_ns), WhileCallPending::CallAfter);
    for (const int row : unanswered) {
        // Still in an outputs call, which is told: its record is whole, and
        // it is stopped once the call answers.
        if (DeviceLossOfRun(row) != DeviceLoss::None || OutputsHeldAtRunEnd(row)) continue;
        const bool never_started = RowStartPending[static_cast<std::size_t>(row)].load();
        NoteDeviceLost(row, never_started ? DeviceLoss::StartUnanswered : DeviceLoss::EndUnanswered);
    }
    // A start that answered only once it had been given up, its device
    // taking nothing since (a synchronised module has missed its crate's
    // common start), is told as one that never answered is: the input went
    // on without the device.
    for (int row = 0; row < DevicesN; ++row)
        if (DevicesTree[row].in_run && DeviceStartUnanswered(row) && DeviceLossOfRun(row) == DeviceLoss::None &&
            PointsInputedArray[row].load() <= 0)
            NoteDeviceLost(row, DeviceLoss::StartUnanswered);
    for (int row = 0; row < DevicesN; ++row) {
        DeviceTreeStr& d = DevicesTree[row];
        if (!d.in_run) continue;
        if (TypeCodeOf(row) == TypeCodePlugin && AdcCalls.stop_plugin) AdcCalls.stop_plugin(row);
        if (d.nch > 0) d.kadrs_inputed = d.samples_inputed / static_cast<std::uint64_t>(d.nch);
    }
    return 0;
}
