// The device catalogue: the 44 device types in their fixed order.
#include <cstring>
#include <initializer_list>

#include "shared/hardware.h"
#include "device_identities.h"

// Indexed by the sample format code, in step with PointSizeArray below. Codes 0 and 3 both read
// "int16", so a name can't be turned back into a code.
const char* const DataFormatName[SampleFormatCount] = {"int16", "int32", "float", "int16", "double"};
// Bytes per sample, index for index with DataFormatName: code 4 is "double" and takes 8. A new
// format needs an entry in both tables; a missing one would compile and quietly leave a null name
// or a size of 0.
const std::int32_t PointSizeArray[SampleFormatCount] = {2, 4, 4, 2, 8};

// The three M63 tables share one index, the mezzanine kind. The figures are in the unit of the
// matching range name, not all in volts: kind 5 (C5) is 5 mA, kind 8 (Z100) is 100 Om and kind 10
// (T) is 75 mV.
const double M63RangesMax[M63Kinds] = {1, 10, 20, 30, 300, 5, 10, 20, 100, 250, 75, 100};
const char* const M63Names[M63Kinds] = {"V1", "V10", "V20", "V30", "V300", "C5",
                                        "C10", "C20", "Z100", "Z250", "T", "V100"};
// Two blocks of M63Kinds texts in the same order, so the English text of kind i stands at i +
// M63Kinds: kind 10 has "75 мВ" at 10 and "75 mV" at 22. A kind added to one block only would
// shift the lookups of the other.
const char* const M63RangesNames[2 * M63Kinds] = {
    "1 В", "10 В", "20 В", "30 В", "300 В", "5  мА", "10 мА", "20 мА", "100 Ом", "250 Ом", "75 мВ", "100 В",
    "1 V", "10 V", "20 V", "30 V", "300 V", "5 mA", "10 mA", "20 mA", "100 Om", "250 Om", "75 mV", "100 V",
};

namespace {

// One selectable input range as written in the table below. Ranges() splits a list of these into
// the parallel arrays range_names and gain.
struct Range {
    const char* name;
    double divisor; // 0: the limits come from range_max / range_min
};

// Fills a fixed char field from a literal and cuts what doesn't fit. It is written as plain loops
// so that it can run in a constant expression with the other builders.
template <std::size_t N>
constexpr void CopyText(char (&out)[N], const char* text)
{
    // Declared outside the loops because the second continues where the first stopped.
    std::size_t i = 0;
    // The test i + 1 < N keeps the last place free: with N = 4 the text "ABCDE" is stored as "ABC"
    // and a terminator. The cut counts chars, not letters, so a letter of several bytes can be
    // split by it.
    for (; text[i] != '\0' && i + 1 < N; ++i) out[i] = text[i];
    // Runs at least once, as i is at most N - 1 here; this is what guarantees the terminator.
    for (; i < N; ++i) out[i] = '\0';
}

// The innermost call of every catalogue row. The other builders take the entry by value, set their
// own fields and return it, so they nest around this one, and whichever of them a row leaves out
// keeps its fields at zero.
constexpr HardwareStr Entry(std::int32_t code, const char* short_name, const char* full_name, std::int32_t kind,
                            std::int32_t identity, std::int32_t channels, std::int32_t halves, std::int32_t format)
{
    // The zeroing is relied on: a crate row made by Entry alone has no ranges, no DAC channels and
    // no period limits because of it.
    HardwareStr h{};
    h.type_code = code;
    CopyText(h.short_name, short_name);
    CopyText(h.full_name, full_name);
    h.kind = kind;
    // The identity is a board type, a crate type or a module id depending on the kind, so it means
    // something only together with kind; FindCatalogueRowByIdentity compares both.
    h.driver_id = identity;
    h.channels = channels;
    h.diff_halves = halves;
    h.data_format = format;
    return h;
}

// Sets the input ranges in list order; the position in the list is the range index that names,
// divisors and the limits from Limits() share. A range spans the full scale over its divisor: 10 V
// / 16 = ±0.625 V. Index 0 need not be the widest: KMX61 lists ±2.0 V (divisor 5) before ±10 V.
// The list must not be longer than the arrays of HardwareStr, as nothing here checks it.
constexpr HardwareStr Ranges(HardwareStr h, double full_scale, std::initializer_list<Range> ranges, double max_code)
{
    h.range_volts = full_scale;
    h.max_code = max_code;
    // Serves as the write index during the loop and is the number of ranges after it.
    h.ranges_n = 0;
    for (const Range& r : ranges) {
        CopyText(h.range_names[h.ranges_n], r.name);
        // A divisor of 0 is stored as it is, so code that computes a limit from gain has to test
        // for 0 before dividing.
        h.gain[h.ranges_n] = r.divisor;
        ++h.ranges_n;
    }
    return h;
}

// For modules without a range list, KMX80, KMX81 and KMX82, which would otherwise keep a max_code
// of 0. Rows built with Ranges() get theirs there.
constexpr HardwareStr Code(HardwareStr h, double max_code)
{
    h.max_code = max_code;
    return h;
}

// Shortest and longest period in µs; U73 starts at 25 / 3, about 8.33 µs or 120 kHz. Rows that
// skip this call, such as KMX40, KMX41 and the crates, hold 0 in both fields, which means no limit
// is given here, not a limit of 0.
constexpr HardwareStr Period(HardwareStr h, double min_us, double max_us)
{
    h.min_period = min_us;
    h.max_period = max_us;
    return h;
}

// Describes the analog output; rows without the call report 0 output channels. A channel count
// above 0 doesn't promise a scale: RX920 and RX910 have 2 channels with a full scale and a max
// code of 0.
constexpr HardwareStr Dac(HardwareStr h, double full_scale, std::int32_t channels, std::int32_t max_code)
{
    h.dac_range_volts = full_scale;
    h.dac_nch = channels;
    h.dac_max_code = max_code;
    return h;
}

// Gives explicit limits for ranges a divisor can't express, such as resistances or one-sided
// spans. Both lists must follow the order of the row's Ranges() list: for KMX3 index 1 is 2 and -2
// (±2.0 В), index 3 is 400 and 0 (400 Ом). A list that is too short leaves 0 for the rest.
constexpr HardwareStr Limits(HardwareStr h, std::initializer_list<double> upper, std::initializer_list<double> lower)
{
    int i = 0;
    for (double v : upper) h.range_max[i++] = v;
    // Back to index 0, so that each lower limit lands beside its upper one.
    i = 0;
    for (double v : lower) h.range_min[i++] = v;
    return h;
}

// Range sets several types share.
constexpr std::initializer_list<Range> Ranges10x4 = {{"±10 В", 1}, {"±2.5 В", 4}, {"±0.625 В", 16}, {"±0.156 В", 64}};
// Meant for a full scale of 5 V. The names are rounded, 5 / 64 being 0.078125 and not 0.078, so
// limits are better computed from the divisor than read from the text.
constexpr std::initializer_list<Range> Ranges5x4 = {{"±5 В", 1}, {"±1.25 В", 4}, {"±0.3125 В", 16}, {"±0.078 В", 64}};
// For a full scale of 3 V: 3 / 10 = 0.3.
constexpr std::initializer_list<Range> Ranges3x3 = {{"±3 В", 1}, {"±1.0 В", 3}, {"±0.3 В", 10}};
// For a full scale of 5.12 V: 5.12 / 5 = 1.024.
constexpr std::initializer_list<Range> Ranges512 = {{"±5.12 В", 1}, {"±2.56 В", 2}, {"±1.024 В", 5}};
// For a full scale of 10 V, down to 10 / 50 = 0.2; shared by RX920 and RX910.
constexpr std::initializer_list<Range> RangesHighSpeed = {{"±10 В", 1}, {"±5.0 В", 2}, {"±2.0 В", 5},
                                                          {"±1.0 В", 10}, {"±0.5 В", 20}, {"±0.2 В", 50}};

} // namespace

// The position of an entry is the type_index that device rows keep, so inserting, removing or
// reordering entries changes what existing indexes mean; KMX5 stands last, far from the other KMX
// modules. Type codes and short names are not unique: rows 5 and 6 are both P12 and differ in
// driver_id and max_code (8000 and 8100). The array isn't const because the import writes to row
// 0.
std::array<HardwareStr, CatalogueSize> Hardware = {
    // 0: imported file; the import rewrites its format, code and first limit.
    Ranges(Entry(TypeCodeFile, "File", "Imported File", KindModule, 0, 32, 1, FormatLegacyInt16), 10, Ranges10x4, 8192),
    Dac(Period(Ranges(Entry(TypeCodeU70, "U70", "U70", KindModule, BoardTypeU70, 32, 1, FormatInt16),
                      10, Ranges10x4, 8000),
               2.5, 10000), 5, 2, 2048),
    Dac(Period(Ranges(Entry(TypeCodeU71, "U71", "U71", KindModule, BoardTypeU71, 32, 1, FormatInt16),
                      10, Ranges10x4, 8000),
               10, 10000), 5, 2, 2048),
    Dac(Period(Ranges(Entry(TypeCodeP13, "P13", "P13", KindBoard, BoardTypeP1x, 32, 1, FormatInt16), 5,
                      {{"±5 В", 1}, {"±2.5 В", 2}, {"±1.25 В", 4}, {"±0.625 В", 8}}, 2000),
               0.3, 10000), 5, 2, 2048),
    Dac(Period(Ranges(Entry(TypeCodeP11, "P11", "P11", KindBoard, BoardTypeP1x, 32, 1, FormatInt16),
                      5, Ranges5x4, 8000),
               8, 10000), 5, 2, 2048),
    Dac(Period(Ranges(Entry(TypeCodeP12, "P12", "P12", KindBoard, BoardTypeP1x, 32, 1, FormatInt16),
                      5, Ranges5x4, 8000),
               2.5, 10000), 5, 2, 2048),
    Dac(Period(Ranges(Entry(TypeCodeP12, "P12", "P12", KindBoard, BoardTypeP12B, 32, 1, FormatInt16),
                      5, Ranges5x4, 8100),
               2.5, 10000), 5, 2, 2048),
    Dac(Period(Ranges(Entry(TypeCodeP21, "P21", "P21", KindBoard, BoardTypeP21, 32, 1, FormatInt16), 10,
                      {{"±10 В", 1}, {"±5.0 В", 2}, {"±2.5 В", 4}, {"±1.25 В", 8}, {"±0.625 В", 16},
                       {"±0.312 В", 32}, {"±0.156 В", 64}, {"±0.078 В", 128}},
                      8000),
               2.5, 10000), 5, 2, 2048),
    Dac(Period(Ranges(Entry(TypeCodeU72, "U72", "U72", KindModule, BoardTypeU72, 4, 0, FormatInt16),
                      3, Ranges3x3, 8192),
               0.1, 10000), 5, 2, 2048),
    Dac(Period(Ranges(Entry(TypeCodeU73, "U73", "U73", KindModule, BoardTypeU73, 8, 0, FormatInt16), 5,
                      {{"±5.0 В", 1}, {"±1.6 В", 3.125}, {"±0.5 В", 10}, {"±0.160 В", 31.25}}, 2000),
               25.0 / 3.0, 60000), 5, 1, 128),
    Dac(Period(Ranges(Entry(TypeCodeU72B, "U72B", "U72B", KindModule, BoardTypeU72B, 4, 0, FormatInt16),
                      3, Ranges3x3, 8000),
               0.1, 10000), 5, 2, 2048),
    Entry(TypeCodeBox3, "KMX-BOX-3", "KMX-BOX-3", KindCrate, CrateTypeBox3, 1, 0, FormatInt16),
    Entry(TypeCodeBox5, "KMX-BOX-5", "KMX-BOX-5/9", KindCrate, CrateTypeBox59, 8, 0, FormatInt16),
    Entry(TypeCodeBox9, "KMX-BOX-9", "KMX-BOX-9", KindCrate, CrateTypeBox59, 16, 0, FormatInt16),
    Entry(TypeCodeHub4, "KMX-HUB-4", "KMX-HUB-4", KindCrate, CrateTypeHub4, 2, 0, FormatInt16),
    Entry(TypeCodeHub5, "KMX-HUB-5", "KMX-HUB-5/9", KindCrate, CrateTypeHub59, 8, 0, FormatInt16),
    Entry(TypeCodeHub9, "KMX-HUB-9", "KMX-HUB-9", KindCrate, CrateTypeHub59, 16, 0, FormatInt16),
    Period(Ranges(Entry(TypeCodeKmx7, "KMX7", "KMX7", KindCrateModule, ModuleIdKmx7, 32, 1, FormatDouble), 10,
                  {{"±10 В", 1}, {"±2.5 В", 4}, {"±0.6 В", 16}, {"±0.15 В", 64}}, 8192),
           2.5, 10000),
    Limits(Period(Ranges(Entry(TypeCodeKmx3, "KMX3", "KMX3", KindCrateModule, ModuleIdKmx3, 16, 0, FormatDouble), 10,
                         {{"±10 В", 1}, {"±2.0 В", 5}, {"±0.4 В", 25},
                          {"400 Ом (I+)", 0}, {"1200 Ом (I+)", 0}, {"4000 Ом (I+)", 0},
                          {"400 Ом (I-)", 0}, {"1200 Ом (I-)", 0}, {"4000 Ом (I-)", 0},
                          {"400 Ом (I+/-)", 0}, {"1200 Ом (I+/-)", 0}, {"4000 Ом (I+/-)", 0}},
                         8192),
                  250, 10000),
           {10, 2, 0.4, 400, 1200, 4000, 400, 1200, 4000, 400, 1200, 4000},
           {-10, -2, -0.4, 0, 0, 0, 0, 0, 0, 0, 0, 0}),
    Ranges(Entry(TypeCodeKmx60, "KMX60", "KMX60", KindCrateModule, ModuleIdKmx60, 4, 0, FormatDouble), 10,
           {{"±10 В", 1}, {"±3.0 В", 10.0 / 3.0}, {"±1.0 В", 10}, {"±0.3 В", 10.0 / 0.3}, {"±0.1 В", 100},
            {"±0.03 В", 10.0 / 0.03}},
           32767),
    Period(Ranges(Entry(TypeCodeKmx63, "KMX63", "KMX63", KindCrateModule, ModuleIdKmx63, 16, 0, FormatDouble), 10,
                  {{"±10 В", 1}, {"±2.5 В", 5}, {"±0.4 В", 25}}, 8192),
           10000, 200000),
    Limits(Ranges(Entry(TypeCodeKmx41, "KMX41", "KMX41", KindCrateModule, ModuleIdKmx41, 8, 0, FormatDouble), 0.08,
                  {{"±80 мВ", 1}, {"±40 мВ", 5}, {"±20 мВ", 25}, {"±10 мВ", 0}, {"0...+80 мВ", 0},
                   {"0...+40 мВ", 0}, {"0...+20 мВ", 0}, {"0...+10 мВ", 0}},
                  8192),
           {0.08, 0.04, 0.02, 0.01, 0.08, 0.04, 0.02, 0.01}, {-0.08, -0.04, -0.02, -0.01, 0, 0, 0, 0}),
    Dac(Period(Ranges(Entry(TypeCodeU71M, "U71M", "U71M", KindModule, BoardTypeU71, 32, 1, FormatInt16),
                      10, Ranges10x4, 8000),
               5, 10000), 5, 2, 2048),
    Dac(Period(Ranges(Entry(TypeCodePlugin, "Plugin", "Plugin", KindPlugin, 31, 32, 1, FormatDouble),
                      10, Ranges10x4, 8192),
               5, 10000), 5, 2, 2048),
    Dac(Period(Ranges(Entry(TypeCodeP31, "P31", "P31", KindIsaBoard, BoardTypeP31, 32, 1, FormatInt16),
                      5.12, Ranges512, 2048),
               2, 10000), 5.12, 1, 2048),
    Dac(Period(Ranges(Entry(TypeCodeP32, "P32", "P32", KindIsaBoard, BoardTypeP32, 32, 1, FormatInt16),
                      5.12, Ranges512, 2048),
               5, 10000), 5.12, 1, 2048),
    Dac(Period(Ranges(Entry(TypeCodeP33, "P33", "P33", KindIsaBoard, BoardTypeP33, 32, 1, FormatInt16), 10.24,
                      {{"±10.24 В", 1}, {"±5.12 В", 2}, {"±2.56 В", 5}}, 2048),
               2, 10000), 5.12, 2, 2048),
    Dac(Period(Ranges(Entry(TypeCodeP34, "P34", "P34", KindIsaBoard, BoardTypeP34, 32, 1, FormatInt16), 10.24,
                      {{"±10.24 В", 1}, {"±2.56 В", 4}, {"±0.625 В", 16}, {"±0.1562 В", 64}}, 8192),
               2, 10000), 5.12, 2, 2048),
    Limits(Period(Ranges(Entry(TypeCodeU74, "U74", "U74", KindManualModule, 0, 16, 0, FormatDouble), 2.5,
                         {{"±2.5 В", 1}, {"±312.5 мВ", 4}, {"±156.2 мВ", 16}, {"±78.125 мВ", 0},
                          {"±39.06 мВ", 0}, {"±19.53 мВ", 0}, {"2.5 В", 0}, {"312.5 мВ", 0},
                          {"156.2 мВ", 0}, {"78.125 мВ", 0}, {"39.06 мВ", 0}, {"19.53 мВ", 0}},
                         8192),
                  200, 10000),
           {2.5, 0.3125, 0.1562, 0.078125, 0.03906, 0.01953, 2.5, 0.3125, 0.1562, 0.078125, 0.03906, 0.01953},
           {-2.5, -0.3125, -0.1562, -0.078125, -0.03906, -0.01953, 0, 0, 0, 0, 0, 0}),
    Dac(Period(Ranges(Entry(TypeCodeRx920, "RX920", "RX920", KindPciExpressBoard, 0, 32, 1, FormatDouble),
                      10, RangesHighSpeed,
                      8192),
               0.5, 10000), 0, 2, 0),
    Period(Ranges(Entry(TypeCodeKmx90, "KMX90", "KMX90", KindCrateModule, ModuleIdKmx90, 16, 0, FormatDouble), 10,
                  {{"±10 В", 1}, {"±1.2 В", 8.4}}, 65535),
           40, 65535),
    Code(Entry(TypeCodeKmx80, "KMX80", "KMX80", KindCrateModule, ModuleIdKmx80, 0, 0, FormatDouble), 65535),
    Code(Entry(TypeCodeKmx81, "KMX81", "KMX81", KindCrateModule, ModuleIdKmx81, 0, 0, FormatDouble), 65535),
    Code(Entry(TypeCodeKmx82, "KMX82", "KMX82", KindCrateModule, ModuleIdKmx82, 0, 0, FormatDouble), 65535),
    Period(Ranges(Entry(TypeCodeKmx61, "KMX61", "KMX61", KindCrateModule, ModuleIdKmx61, 4, 0, FormatDouble), 10,
                  {{"±2.0 В", 5}, {"±10 В", 1}}, 16777215),
           0.1, 10000),
    Ranges(Entry(TypeCodeKmx40, "KMX40", "KMX40", KindCrateModule, ModuleIdKmx40, 2, 0, FormatDouble), 10,
           {{"±10 В", 1}, {"±5 В", 2}, {"±2 В", 5}, {"±1 В", 10}, {"±0.5 В", 20}}, 13000),
    Entry(TypeCodeMini3, "KMX-MINI-3", "KMX-MINI-3", KindCrate, CrateTypeMini3, 2, 0, FormatInt16),
    Entry(TypeCodeMiniHub3, "KMX-MINIHUB-3", "KMX-MINIHUB-3", KindCrate, CrateTypeMiniHub3, 2, 0, FormatInt16),
    Dac(Period(Ranges(Entry(TypeCodeRx910, "RX910", "RX910", KindModule, 0, 32, 1, FormatDouble),
                      10, RangesHighSpeed, 8192),
               0.5, 10000), 0, 2, 0),
    Period(Ranges(Entry(TypeCodeKmx62, "KMX62", "KMX62", KindCrateModule, ModuleIdKmx62, 8, 0, FormatDouble), 10,
                  {{"±10 В", 1}, {"", 0}}, 16777215),
           0.1, 10000),
    Ranges(Entry(TypeCodeKmx42, "KMX42", "KMX42", KindCrateModule, ModuleIdKmx42, 16, 0, FormatDouble), 0.075,
           {{"±75 мВ", 1}, {"±35 мВ", 15.0 / 7.0}}, 8192),
    Entry(TypeCodeNet6, "KMX-NET-6", "KMX-NET-6", KindCrate, CrateTypeNet, 7, 0, FormatInt16),
    Entry(TypeCodeNet12, "KMX-NET-12", "KMX-NET-12", KindCrate, CrateTypeNet, 15, 0, FormatInt16),
    Period(Ranges(Entry(TypeCodeKmx5, "KMX5", "KMX5", KindCrateModule, ModuleIdKmx5, 32, 1, FormatDouble), 20,
                  {{"±20 мА", 1}}, 8192),
           2.5, 10000),
};

// The result is never 0, since every table entry and the fallback are positive, so a byte count
// can be divided by it. The lower bound matters because the code is signed: -1 gives 2.
std::int32_t SampleSizeOf(std::int32_t format)
{
    return format >= 0 && format < SampleFormatCount ? PointSizeArray[format] : 2;
}

// Row 0 counts as valid, so true doesn't mean a real device type.
bool IsValidTypeIndex(std::int32_t type_index)
{
    return type_index >= 0 && type_index < CatalogueSize;
}

// The fallback can't be told from a genuine imported file by the result; a caller that must know
// asks IsValidTypeIndex first. The reference points into the live table, so one to row 0 sees what
// a later import writes.
const HardwareStr& CatalogueOf(const DeviceTreeStr& row)
{
    return Hardware[IsValidTypeIndex(row.type_index) ? row.type_index : 0];
}

// An explicit list because kind doesn't draw this line: P34 has the same KindIsaBoard as P31 to
// P33, and RX910 the same KindModule as U70. A new type gives false until its code is added.
bool IsBoardFamilyCode(std::int32_t code)
{
    switch (code) {
    case TypeCodeU70: case TypeCodeU71: case TypeCodeP13: case TypeCodeP11: case TypeCodeP12: case TypeCodeP21:
    case TypeCodeU72: case TypeCodeU73: case TypeCodeU72B: case TypeCodeU71M: case TypeCodeP31: case TypeCodeP32:
    case TypeCodeP33:
        return true;
    default:
        return false;
    }
}

// The two differ in kind, KindPciExpressBoard and KindModule, so only the type code groups them.
bool IsHighSpeedCode(std::int32_t code) { return code == TypeCodeRx920 || code == TypeCodeRx910; }

// Narrower than KindCrateModule: KMX80, KMX81 and KMX82 are of that kind but have 0 channels in
// the catalogue and give false here.
bool IsCrateModuleCode(std::int32_t code)
{
    switch (code) {
    case TypeCodeKmx7: case TypeCodeKmx3: case TypeCodeKmx60: case TypeCodeKmx63: case TypeCodeKmx41:
    case TypeCodeKmx90: case TypeCodeKmx61: case TypeCodeKmx40: case TypeCodeKmx62: case TypeCodeKmx42:
    case TypeCodeKmx5:
        return true;
    default:
        return false;
    }
}

// Narrower than KindCrate: the BOX and NET controllers, for example, are of that kind and give
// false.
bool IsCrateStartCode(std::int32_t code)
{
    return code == TypeCodeHub4 || code == TypeCodeHub5 || code == TypeCodeMini3 || code == TypeCodeMiniHub3;
}

// The lowest row wins where types share an identity: BoardTypeP1x stands in P13, P11 and P12 and
// yields P13, and U71M can't be reached because U71 has the same pair earlier. Telling such types
// apart needs more than this lookup.
int FindCatalogueRowByIdentity(std::int32_t kind, std::int32_t identity)
{
    // Starting at 1 keeps the imported file out of the result: its pair, KindModule with 0, is
    // also that of RX910.
    for (int i = 1; i < CatalogueSize; ++i)
        if (Hardware[i].kind == kind && Hardware[i].driver_id == identity) return i;
    return -1;
}

// An exact, case-sensitive match, since the terminator is compared too: "KMX6" doesn't find
// "KMX60". "P12" always gives row 5, never row 6. The argument must not be null.
int FindCatalogueRowByShortName(const char* short_name)
{
    // Row 0 takes part here, so "File" is found as well.
    for (int i = 0; i < CatalogueSize; ++i)
        if (std::strncmp(Hardware[i].short_name, short_name, sizeof Hardware[i].short_name) == 0) return i;
    return -1;
}

// Row 0 is searched too, unlike in the search by identity. The code of P12 gives row 5, so the
// variant in row 6 is only found through its driver_id.
int FindCatalogueRowByCode(std::int32_t code)
{
    for (int i = 0; i < CatalogueSize; ++i)
        if (Hardware[i].type_code == code) return i;
    return -1;
}
