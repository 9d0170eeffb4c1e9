// The output front end for the DAC outputs and digital lines.
#include "core/u70.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "core/adc_texts.h"
#include "core/hardware.h"
#include "core/var.h"
#include "drivers/family.h"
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
    case 1: case 2: case 3: case 4: case 5: case 7: case 8: case 9: case 10: case 22: case 24:
        return Outputs::Board;
    case 29: case 38: return Outputs::HighSpeed;
    case 10012: return Outputs::Kmx80;
    case 10013: return Outputs::Kmx81;
    case 10014: return Outputs::Kmx82;
    default: return Outputs::None;
    }
}

bool IsOpen(int row) { return row >= 0 && row < MaxDevices && DevicesTree[row].opened != 0; }

// The Board operations tell the user why nothing happened.
bool OpenOrSay(int row)
{
    if (IsOpen(row)) return true;
    MessagePopup(Msg(Adc8String), Msg(Adc9String));
    return false;
}

// Not built yet: the high-speed family's DAC and digital lines, and the
// digital crate modules KMX80, KMX81 and KMX82 (their port calls
// Kmx80GetTtl, Kmx81SetTtl, Kmx82GetTtl and Kmx82SetTtl take their place
// here once the drivers exist).
int NotBuilt() { return FamilyNotSupported; }

} // namespace

std::int32_t DacCodeOfVolts(int row, double volts)
{
    const HardwareStr& h = CatalogueOf(DevicesTree[row]);
    const double code = std::trunc(h.dac_max_code * volts / h.dac_range_volts);
    if (std::isnan(code)) return 0;
    // Beyond the DAC's range the code passes on; only the integer's own
    // limits bound it.
    constexpr double lo = std::numeric_limits<std::int32_t>::min();
    constexpr double hi = std::numeric_limits<std::int32_t>::max();
    return static_cast<std::int32_t>(code < lo ? lo : code > hi ? hi : code);
}

int BoardSetDacs(int row)
{
    if (!OpenOrSay(row)) return 1;
    switch (OutputsOf(row)) {
    case Outputs::Board: {
        const int outputs = std::min(CatalogueOf(DevicesTree[row]).dac_nch, 2);
        for (int i = 0; i < outputs; ++i) U70_SetDac(i, DacCodeOfVolts(row, AdcSetting.dac_volts[i]), row);
        return 0;
    }
    case Outputs::HighSpeed: return NotBuilt();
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
    case Outputs::HighSpeed: return NotBuilt();
    default: return 0;
    }
}

int BoardSetTtl(int row)
{
    if (!OpenOrSay(row)) return 1;
    switch (OutputsOf(row)) {
    case Outputs::Board: U70_SetTtl(AdcSetting.ttl_out, row); return 0;
    case Outputs::HighSpeed:
    case Outputs::Kmx81:
    case Outputs::Kmx82: return NotBuilt();
    default: return 0;
    }
}

int NewSetTtl(int row, int word)
{
    if (!IsOpen(row)) return 1;
    switch (OutputsOf(row)) {
    case Outputs::Board:
        // The plug-in's word is also what the digital-I/O panel shows next.
        AdcSetting.ttl_out = word;
        U70_SetTtl(word, row);
        return 0;
    case Outputs::HighSpeed: return NotBuilt();
    default: return 0; // the crate's digital modules are not driven by plug-ins
    }
}

int BoardGetTtl(int row)
{
    if (!OpenOrSay(row)) return 1;
    switch (OutputsOf(row)) {
    case Outputs::Board: U70_GetTtl(row); return 0;
    case Outputs::HighSpeed:
    case Outputs::Kmx80:
    case Outputs::Kmx82: return NotBuilt();
    default: return 0;
    }
}

int NewGetTtl(int row, std::int32_t* word)
{
    if (!IsOpen(row)) return 1;
    switch (OutputsOf(row)) {
    case Outputs::Board:
        U70_GetTtl(row);
        if (word) *word = AdcSetting.ttl_in;
        return 0;
    case Outputs::HighSpeed:
    case Outputs::Kmx80:
    case Outputs::Kmx82: return NotBuilt();
    default: return 0;
    }
}
