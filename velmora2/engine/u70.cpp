// The output front end for the DAC outputs and digital lines.
#include "engine/u70.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>

#include "shared/adc_texts.h"
#include "shared/hardware.h"
#include "shared/var.h"
#include "drivers/kmx_dio.h"
#include "drivers/rx920.h"
#include "drivers/vorax.h"
#include "platform/ui/userint.h"

MessageTable<2> Adc9String = {"Плата не подключена.", "ADC not installed."};

namespace {

// The families with outputs or digital lines.
enum class Outputs { None, Board, HighSpeed, Kmx80, Kmx81, Kmx82 };

Outputs OutputsOf(int row)
{
    switch (CatalogueOf(DevicesTree[row]).type_code) {
    // The ISA boards P32, P33 and P34 have a DAC block but no outputs here.
    case TypeCodeU70: case TypeCodeU71: case TypeCodeP13: case TypeCodeP11: case TypeCodeP12: case TypeCodeP21:
    case TypeCodeU72: case TypeCodeU73: case TypeCodeU72B: case TypeCodeU71M: case TypeCodeP31:
        return Outputs::Board;
    case TypeCodeRx920: case TypeCodeRx910: return Outputs::HighSpeed;
    case TypeCodeKmx80: return Outputs::Kmx80;
    case TypeCodeKmx81: return Outputs::Kmx81;
    case TypeCodeKmx82: return Outputs::Kmx82;
    default: return Outputs::None;
    }
}

bool IsOpen(int row) { return row >= 0 && row < MaxDevices && DevicesTree[row].opened != 0; }

// The dialogs tell the user why nothing happened.
bool OpenOrSay(int row)
{
    if (IsOpen(row)) return true;
    MessagePopup(Msg(Adc8String), Msg(Adc9String));
    return false;
}

// The high-speed family takes volts; flags 3 on every write.
constexpr std::uint32_t kHighSpeedDacFlags = 3;

} // namespace

std::int32_t DacCodeOfVolts(int row, double volts)
{
    const HardwareStr& h = CatalogueOf(DevicesTree[row]);
    const double code = std::trunc(h.dac_max_code * volts / h.dac_range_volts);
    if (std::isnan(code)) return 0;
    // A code beyond full scale would wrap around in the converter and drive
    // the output towards the other end: it is held at full scale.
    const double full = std::abs(static_cast<double>(h.dac_max_code));
    return static_cast<std::int32_t>(std::clamp(code, -full, full));
}

double DacVoltsInRange(int row, double volts)
{
    if (std::isnan(volts)) return 0.0;
    const double full = CatalogueOf(DevicesTree[row]).dac_range_volts;
    return std::isfinite(full) && full > 0.0 ? std::clamp(volts, -full, full) : volts;
}

bool OutputsOpenOrSay(int row) { return OpenOrSay(row); }

int WriteDacVolts(int row, const std::array<double, 2>& volts)
{
    switch (OutputsOf(row)) {
    case Outputs::Board: {
        const int outputs = std::min(CatalogueOf(DevicesTree[row]).dac_nch, 2);
        for (int i = 0; i < outputs; ++i) U70_SetDac(i, DacCodeOfVolts(row, volts[i]), row);
        return 0;
    }
    case Outputs::HighSpeed: {
        const int outputs = std::min(CatalogueOf(DevicesTree[row]).dac_nch, 2);
        for (int i = 0; i < outputs; ++i)
            RX900_AsyncOutDac(hrx920[row], i, DacVoltsInRange(row, volts[i]), kHighSpeedDacFlags);
        return 0;
    }
    default: return 0;
    }
}

int NewSetDac(int row, int channel, double volts, int in_acquisition)
{
    if (!IsOpen(row)) return 1;
    switch (OutputsOf(row)) {
    case Outputs::Board: {
        const std::int32_t code = DacCodeOfVolts(row, volts);
        if (in_acquisition) U70_FonSetDac(channel, code, row);
        else U70_SetDac(channel, code, row);
        return 0;
    }
    case Outputs::HighSpeed:
        RX900_AsyncOutDac(hrx920[row], channel, DacVoltsInRange(row, volts), kHighSpeedDacFlags);
        return 0;
    default: return 0;
    }
}

int WriteTtlWord(int row, std::int32_t word)
{
    switch (OutputsOf(row)) {
    case Outputs::Board: U70_SetTtl(word, row); return 0;
    case Outputs::HighSpeed: RX900_SetTtl(row, word); return 0;
    case Outputs::Kmx81: Kmx81SetTtl(row, static_cast<std::uint16_t>(word)); return 0;
    case Outputs::Kmx82: Kmx82SetTtl(row, static_cast<std::uint32_t>(word)); return 0;
    default: return 0;
    }
}

int PluginSetTtl(int row, int word, bool* shown)
{
    *shown = false;
    if (!IsOpen(row)) return 1;
    switch (OutputsOf(row)) {
    case Outputs::Board:
        *shown = true;
        U70_SetTtl(word, row);
        return 0;
    case Outputs::HighSpeed: RX900_SetTtl(row, word); return 0;
    default: return 0; // the crate's digital modules are not driven by plug-ins
    }
}

int ReadTtlWord(int row, std::int32_t* word)
{
    switch (OutputsOf(row)) {
    case Outputs::Board: U70_ReadTtl(row, word); return 0;
    case Outputs::HighSpeed: {
        int w = 0;
        RX900_GetTtl(row, &w);
        *word = w;
        return 0;
    }
    case Outputs::Kmx80: {
        std::uint16_t w = 0;
        Kmx80GetTtl(row, &w);
        *word = w;
        return 0;
    }
    case Outputs::Kmx82: {
        std::uint32_t w = 0;
        Kmx82GetTtl(row, &w);
        *word = static_cast<std::int32_t>(w);
        return 0;
    }
    default: return 0;
    }
}

int PluginGetTtl(int row, std::int32_t* word, bool* shown)
{
    *shown = false;
    if (!IsOpen(row)) return 1;
    const Outputs outputs = OutputsOf(row);
    if (outputs == Outputs::None) return 0;
    ReadTtlWord(row, word);
    // ttl_in keeps the panel's last word of a high-speed device.
    *shown = outputs != Outputs::HighSpeed;
    return 0;
}

