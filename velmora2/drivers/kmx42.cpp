// KMX42 bridge module driver.
#include "drivers/kmx42.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <limits>
#include <mutex>

#include "shared/hardware.h"
#include "shared/language.h"
#include "shared/var.h"
#include "drivers/kmx.h"
#include "drivers/kmx41.h" // the receive error log

Kmx42DriverState Kmx42State;
Kmx42Hooks Kmx42Calls;

const double Kmx42Type0SingleRates[21] = {250000, 125000, 62500, 50000, 31250, 25000, 15625,
                                          10000,  5000,   2500,  1000,  500,   397.5, 200,
                                          100.2,  59.98,  49.96, 20,    16.66, 10,    5};
const double Kmx42Type0MultiRates[21] = {50000, 41667, 31250, 27778, 20833, 17857, 12500,
                                         10000, 5000,  2500,  1000,  500,   397.5, 200,
                                         100.2, 59.98, 49.96, 20,    16.66, 10,    5};
const double Kmx42Type2Rates[4] = {27.27, 25, 20, 16.667};

namespace {

constexpr int kChannels = 16;
constexpr int kBackgroundChecks = 12;

// Places of the settings in the device row.
constexpr int kFilterType = 2;      // family_int
constexpr int kTareMask = 3;        // family_int
constexpr int kClockDivider = 5;    // family_int
constexpr int kManualFilter = 3;    // chan_int_b; 0 to 2 hold each type's parameter
constexpr int kOptimalRequest = 4;  // chan_int_b
constexpr int kNoFactoryCoeff = 12; // chan_int_c; 0 to 11 the background checks
constexpr int kSwitchLeft = 4;      // family_real: time left for switching, us
constexpr int kSwitchTime = 6;      // family_real: requested switch time, us

constexpr int kType0Last = 20;
constexpr int kType1Max = 32767;
constexpr int kType2Last = 3;

// The library's measurement set-up, the same before every run and scale tare.
constexpr int kMeasParams[3] = {3, 0, 0};

MessageTable<2> Kmx42SetupErrorTitle = {"Ошибка установки параметров!", "Parameter setting error!"};
MessageTable<2> Kmx42RecvErrorTitle = {"Ошибка сбора данных!", "Data acquisition error!"};
MessageTable<2> Kmx42ErrorCodeFormat = {"Код ошибки %i: %s", "Error code %i: %s"};
// The library names its codes in English only; the box names them in the
// language of the moment.
struct CodeText {
    int code;
    const char* text[2];
};
constexpr CodeText kCodeTexts[] = {
    {KMX_ERR_ARGUMENT, {"Неверный аргумент", "Invalid argument"}},
    {KMX_ERR_NOT_OPEN, {"Модуль не открыт", "Module is not open"}},
    {KMX_ERR_NO_SERVER, {"Сервер крейтов не отвечает", "Crate server does not answer"}},
    {KMX_ERR_NO_CRATE, {"Крейт не найден", "Crate not found"}},
    {KMX_ERR_NO_MODULE, {"В слоте нет модуля", "Module not found in the slot"}},
    {KMX_ERR_LINK, {"Потеряна связь с сервером крейтов", "Connection to the crate server lost"}},
    {KMX_ERR_NOT_CONFIGURED, {"Модуль не настроен", "Module is not configured"}},
    {KMX_ERR_NOT_STARTED, {"Модуль не запущен", "Module is not started"}},
    {KMX_ERR_OVERFLOW, {"Переполнение буфера модуля", "Module buffer overflow"}},
};
MessageTable<2> UnknownCodeText = {"Неизвестная ошибка", "Unknown error"};

std::mutex g_recorded_mutex;
std::vector<std::string> g_recorded;

KMX42_DESC& Desc(int row) { return Kmx42State.hkmx42[row]; }

bool SingleChannel(const DeviceTreeStr& d) { return d.family_mode[0] != 0; }

// A divider or count from a computed value; out-of-range values are held
// at the int32 limits instead of overflowing.
std::int32_t WholePart(double value)
{
    if (std::isnan(value)) return 0;
    constexpr double lo = std::numeric_limits<std::int32_t>::min();
    constexpr double hi = std::numeric_limits<std::int32_t>::max();
    return static_cast<std::int32_t>(std::trunc(std::clamp(value, lo, hi)));
}

const char* CodeName(int code)
{
    for (const CodeText& c : kCodeTexts)
        if (c.code == code) return Msg(c.text);
    if (Language == 1) {
        const char* what = KMX42_GetErrorString(code);
        return what != nullptr ? what : "";
    }
    return Msg(UnknownCodeText);
}

// A crate server gone: the run tells the user that it lost the module.
bool LinkLost(int code) { return code == KMX_ERR_LINK || code == KMX_ERR_NO_SERVER; }

void ShowError(const char* title, int code)
{
    char text[512];
    std::snprintf(text, sizeof text, Msg(Kmx42ErrorCodeFormat), code, CodeName(code));
    if (Kmx42Calls.show_error) {
        Kmx42Calls.show_error(title, text);
        return;
    }
    const std::lock_guard lock(g_recorded_mutex);
    g_recorded.push_back(std::string(title) + "|" + text);
}

std::uint32_t ProcessingFlags(const DeviceTreeStr& d)
{
    std::uint32_t flags = 0;
    if (d.family_extra[0] == 1) flags |= KMX42_PROC_DIFFERENCE;
    else if (d.family_extra[0] == 2) flags |= KMX42_PROC_CODES;
    if (d.chan_int_c[kNoFactoryCoeff] != 0) flags |= KMX42_PROC_NO_FACTORY;
    return flags;
}

std::uint16_t ChannelMask(const DeviceTreeStr& d)
{
    std::uint16_t mask = 0;
    for (int i = 0; i < kChannels; ++i)
        if (d.chan_on[i]) mask |= static_cast<std::uint16_t>(1u << i);
    return mask;
}

// ---- Filter fit -------------------------------------------------------------

double Type0Rate(bool single, int k) { return (single ? Kmx42Type0SingleRates : Kmx42Type0MultiRates)[k]; }

// Type 1 divides the 8 MHz clock by 32 N; the setup's stored choice takes the
// whole-number quotient, the search for a fit the exact one.
double Type1Rate(bool single, int n, bool whole)
{
    const double rate = whole ? static_cast<double>(8'000'000 / (32 * n)) : 8'000'000.0 / (32.0 * n);
    return single ? rate : rate / 3.0;
}

struct FilterChoice {
    int param;     // the type's setting index or divider
    double rate;   // ADC rate of the setting, Hz
    double period; // channel period, us (raised when even the fastest setting does not fit)
};

// The stored parameter of `type`, brought into range.
FilterChoice StoredFilter(int type, bool single, int param, double period)
{
    switch (type) {
    case 0:
        param = std::clamp(param, 0, kType0Last);
        return {param, Type0Rate(single, param), period};
    case 1:
        param = std::clamp(param, 1, kType1Max);
        return {param, Type1Rate(single, param, true), period};
    default:
        param = std::clamp(param, 0, kType2Last);
        return {param, Kmx42Type2Rates[param], period};
    }
}

// The slowest setting of type 0 or 2 whose conversion and switch fit the
// channel period.
FilterChoice OptimalTabled(int type, bool single, double period, double switch_us)
{
    const int last = type == 0 ? kType0Last : kType2Last;
    auto rate = [&](int k) { return type == 0 ? Type0Rate(single, k) : Kmx42Type2Rates[k]; };
    auto needs = [&](int k) { return 1'000'000.0 / rate(k) + switch_us; };
    if (needs(0) > period) return {0, rate(0), needs(0)};
    for (int k = 0; k <= last; ++k) {
        const double upper = k < last ? needs(k + 1) : needs(last);
        if (needs(k) <= period && period <= upper) return {k, rate(k), period};
    }
    // Longer than the slowest setting needs: the slowest.
    return {last, rate(last), period};
}

// Type 1: the first divider that fits, which is 1 whenever any does.
FilterChoice OptimalDivided(bool single, double period, double switch_us)
{
    const double rate = Type1Rate(single, 1, false);
    return {1, rate, std::max(period, 1'000'000.0 / rate + switch_us)};
}

// The automatic choice: the clock divider of the period, and the module's
// filter proposal asked when it is open.
void FitAutomatic(int row, double period, Kmx42FilterFit& fit)
{
    DeviceTreeStr& d = DevicesTree[row];
    const double f = 1'000'000.0 / period;
    d.family_int[kClockDivider] = WholePart(32'000'000.0 / f - 1);
    // A module that is not open cannot propose a filter; the stored choice
    // stays until it is opened (switching a module off is no error).
    if (!d.opened) return;
    Kmx42FillDescriptor(row);
    fit.asks = true;
    fit.desc = Desc(row);
    fit.channel_rate = f;
}

// ---- Receiving --------------------------------------------------------------

// A receive of the module of `row` that reports the first failure of a read
// through `shown`: a receive call for KmxReceiveFrames. During a run a lost
// link is only logged: the run ends on it and tells the user in one box.
auto Receive(int row, std::int32_t& shown, bool in_run)
{
    return [row, &shown, in_run](std::uint32_t* words, std::uint32_t* marks, int n, int timeout_ms) {
        errno = 0; // the log shows the system error of this receive only
        const int count = KMX42_Recv(&Desc(row), words, marks, n, timeout_ms);
        if (count < 0 && shown == 0) {
            shown = count;
            if (in_run && LinkLost(count))
                WriteToErrorLog(row, count);
            else
                ShowError(Msg(Kmx42RecvErrorTitle), count);
        }
        return count;
    };
}

// SetADC, then the measurement set-up the run and the scale tare need.
int SetAdcAndMeasure(int row)
{
    if (const int rc = KMX42_SetADC(&Desc(row)); rc != KMX_OK) return rc;
    return KMX42_InitMeasParams(&Desc(row), kMeasParams[0], kMeasParams[1], kMeasParams[2]);
}

// The row's settings into the module for a run or a one-shot read.
int FillAndMeasure(int row)
{
    Kmx42FillDescriptor(row);
    return SetAdcAndMeasure(row);
}

// Sets the module and tares the switched-on channels; the row's tare mask
// takes the channels tared.
template <class TareCall>
int Tare(int row, bool measure, TareCall tare)
{
    if (!IsRow(row)) return KMX_ERR_ARGUMENT;
    DeviceTreeStr& d = DevicesTree[row];
    Kmx42FillDescriptor(row);
    const int set = measure ? SetAdcAndMeasure(row) : KMX42_SetADC(&Desc(row));
    if (set != KMX_OK) return set;
    const std::uint16_t mask = ChannelMask(d);
    std::uint16_t done = 0;
    const int rc = tare(&Desc(row), mask, &done);
    d.family_int[kTareMask] = done;
    if (rc != KMX_OK) return rc;
    return done != mask ? 1 : 0;
}

} // namespace

std::vector<std::string> RecordedKmx42Messages()
{
    const std::lock_guard lock(g_recorded_mutex);
    return g_recorded;
}

void ClearRecordedKmx42Messages()
{
    const std::lock_guard lock(g_recorded_mutex);
    g_recorded.clear();
}

void Kmx42FillDescriptor(int row)
{
    if (!IsRow(row)) return;
    const DeviceTreeStr& d = DevicesTree[row];
    KMX42_DESC& desc = Desc(row);
    const int type = d.family_int[kFilterType];
    desc.single_channel = SingleChannel(d) ? 1 : 0;
    desc.clock_divider = d.family_int[kClockDivider];
    desc.filter_type = type;
    desc.filter_param = type >= 0 && type <= 2 ? d.chan_int_b[type] : 0;
    desc.switch_time_us = d.family_real[kSwitchTime];
    desc.reserved0 = 0.0;
    desc.supply_current = d.family_mode[1];
    desc.ref_connection = static_cast<std::uint8_t>(d.family_mode[2]);
    desc.background_mask = 0;
    for (int i = 0; i < kBackgroundChecks; ++i)
        if (d.chan_int_c[i] != 0) desc.background_mask |= 1u << i;
    desc.apply_tare = static_cast<std::uint8_t>(d.family_mode[3]);
    int n = 0;
    for (int i = 0; i < kChannels; ++i) {
        if (!d.chan_on[i]) continue;
        desc.lchannel[n++] = KMX42_LCHANNEL{static_cast<std::uint8_t>(i), d.range[i]};
    }
    desc.lchannels = n;
    desc.wire_resistance = d.family_real[0];
    desc.short_threshold = d.family_real[1];
    desc.cable_length = d.family_real[2];
    desc.cable_capacity = d.family_real[3];
    desc.reserved1 = 0;
}

int Kmx42Init(const char*, int row)
{
    if (!IsRow(row)) return 1;
    if (KmxOpenModuleAlone(row, Desc(row), KMX42_Init, KMX42_Open, KMX42_Close) != 0) return 1;
    DevicesTree[row].adc_rate = 0.0;
    return 0;
}

int Kmx42Close(int row) { return KmxCloseModule(row, Kmx42State.hkmx42, KMX42_Close); }

Kmx42FilterFit Kmx42FilterFitOf(int row)
{
    Kmx42FilterFit fit;
    if (!IsRow(row)) return fit;
    DeviceTreeStr& d = DevicesTree[row];
    const bool optimal = d.chan_int_b[kOptimalRequest] != 0;
    d.chan_int_b[kOptimalRequest] = 0;
    // The setup keeps a frame period of one channel when none is on.
    const double period = d.kadr_period / std::max(d.nch, 1);
    if (d.chan_int_b[kManualFilter] == 0) {
        FitAutomatic(row, period, fit);
        return fit;
    }
    const int type = d.family_int[kFilterType];
    if (type < 0 || type > 2) return fit; // no such filter: the stored settings stay
    const bool single = SingleChannel(d);
    const double switch_us = std::trunc(d.family_real[kSwitchTime]);
    const FilterChoice choice = !optimal   ? StoredFilter(type, single, d.chan_int_b[type], period)
                                : type == 1 ? OptimalDivided(single, period, switch_us)
                                            : OptimalTabled(type, single, period, switch_us);
    d.chan_int_b[type] = choice.param;
    d.family_table[0] = choice.rate;
    d.family_real[kSwitchLeft] = choice.period - 1'000'000.0 / choice.rate;
    d.family_int[kClockDivider] = WholePart(32 * choice.period - 1);
    return fit;
}

int MakeKmx42FilterFit(Kmx42FilterFit& fit)
{
    return KMX42_FillFilterParams(&fit.desc, fit.channel_rate, &fit.filter, &fit.switch_left_us);
}

void TakeKmx42FilterFit(int row, const Kmx42FilterFit& fit, int rc)
{
    if (!IsRow(row) || !fit.asks) return;
    if (rc != KMX_OK) {
        ShowError(Msg(Kmx42SetupErrorTitle), rc);
        return;
    }
    DeviceTreeStr& d = DevicesTree[row];
    d.family_real[kSwitchLeft] = fit.switch_left_us;
    d.family_table[0] = fit.filter.rate;
    d.family_int[kFilterType] = fit.filter.type;
    if (fit.filter.type >= 0 && fit.filter.type <= 2) d.chan_int_b[fit.filter.type] = fit.filter.param;
}

int TestRateKmx42(int row)
{
    Kmx42FilterFit fit = Kmx42FilterFitOf(row);
    if (fit.asks) TakeKmx42FilterFit(row, fit, MakeKmx42FilterFit(fit));
    return 0;
}

int Kmx42_start(int row) { return IsRow(row) ? KMX42_Start(&Desc(row)) : KMX_ERR_ARGUMENT; }
int Kmx42_stop(int row) { return IsRow(row) ? KMX42_Stop(&Desc(row)) : KMX_ERR_ARGUMENT; }

int Kmx42PrepareProc(int row, int) { return KmxPrepare(row, FillAndMeasure); }

int Kmx42AdcThread(int flag, double* output, int maxWords, int row)
{
    if (!IsRow(row)) return 0;
    Kmx42DriverState& s = Kmx42State;
    if (flag == 0) {
        s.error_shown = 0;
        s.frame_words[row] = Desc(row).frame_words;
        s.proc_flags[row] = ProcessingFlags(DevicesTree[row]);
        return KmxResetReceive(s, row);
    }
    if (!output) return 0;
    int count = KmxReceiveFrames(s, row, maxWords, s.frame_words[row], Receive(row, s.error_shown, true));
    if (count <= 0) return 0;
    if (KMX42_ProcessData(&Desc(row), KmxBuffer1().data(), output, &count, s.proc_flags[row], 0, 0) != KMX_OK)
        return 0;
    return count;
}

int Kmx42_InitGetAdcKadrs(int, double* buffer, int row)
{
    return KmxBeginOneShot(Kmx42State, row, buffer, FillAndMeasure, Kmx42SimpleThread);
}

int Kmx42SimpleThread(int flag)
{
    Kmx42DriverState& s = Kmx42State;
    if (!IsRow(s.service_row)) return 0;
    if (flag == 0) {
        s.service_error_shown = 0;
        s.service_flags = ProcessingFlags(DevicesTree[s.service_row]);
        return KmxResetService(s, Desc(s.service_row).frame_words);
    }
    if (!s.service_output) return 0;
    int count = KmxServiceReceiveFrames(s, Receive(s.service_row, s.service_error_shown, false));
    if (count <= 0) return 0;
    if (KMX42_ProcessData(&Desc(s.service_row), KmxBuffer1().data(), s.service_output, &count, s.service_flags, 0,
                          0) != KMX_OK)
        return 0;
    return count;
}

int Kmx42_TareOffset(int row) { return Tare(row, false, KMX42_TareOffset); }
int Kmx42_TareScale(int row) { return Tare(row, true, KMX42_TareScale); }

int Kmx42_TareWrite(int row)
{
    if (!IsRow(row)) return KMX_ERR_ARGUMENT;
    // Only channels that hold coefficients: storing a channel whose tare
    // failed would overwrite what the module kept with nothing.
    const DeviceTreeStr& d = DevicesTree[row];
    const auto tared = static_cast<std::uint16_t>(ChannelMask(d) & d.family_int[kTareMask]);
    return KMX42_WriteTareInfo(&Desc(row), tared);
}

int Kmx42_TareRead(int row)
{
    if (!IsRow(row)) return KMX_ERR_ARGUMENT;
    const std::uint16_t mask = ChannelMask(DevicesTree[row]);
    const int rc = KMX42_ReadTareInfo(&Desc(row), mask);
    if (rc == KMX_OK) DevicesTree[row].family_int[kTareMask] = mask;
    return rc;
}

void Kmx42MoveRow(int from, int to)
{
    if (!IsRow(from) || !IsRow(to)) return;
    Kmx42DriverState& s = Kmx42State;
    KmxMoveFamilyRow(s, s.hkmx42, from, to);
    s.frame_words[to] = s.frame_words[from];
    s.proc_flags[to] = s.proc_flags[from];
}
