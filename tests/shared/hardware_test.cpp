// Device catalogue and device tree.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "shared/hardware.h"
#include "shared/var.h"

namespace {

// The catalogue's main table as documented, kept apart from the program's
// array so that a slip in either shows.
struct Row {
    // The type code is neither a row number nor a unique key: row 6 repeats code 5 of row 5, and
    // row 11 has code 10000.
    int code;
    const char* short_name;
    const char* full_name;
    int kind;
    int channels;
    // Set to 1 on exactly the rows with 32 channels and to 0 on the others.
    int halves;
    // Index into DataFormatName and PointSizeArray, so 3 means int16 of 2 bytes and 4 means double
    // of 8 bytes.
    int format;
};

// The tests address the catalogue by position, so the order here counts as much as the values.
// With fewer initialisers than CatalogueSize the remaining names would be null and fail the string
// comparison; with more, the array would not compile.
const Row kRows[CatalogueSize] = {
    {0, "File", "Imported File", 1, 32, 1, 0},   {1, "U70", "U70", 1, 32, 1, 3},
    {2, "U71", "U71", 1, 32, 1, 3},              {3, "P13", "P13", 0, 32, 1, 3},
    {4, "P11", "P11", 0, 32, 1, 3},              {5, "P12", "P12", 0, 32, 1, 3},
    {5, "P12", "P12", 0, 32, 1, 3},              {7, "P21", "P21", 0, 32, 1, 3},
    {8, "U72", "U72", 1, 4, 0, 3},               {9, "U73", "U73", 1, 8, 0, 3},
    {10, "U72B", "U72B", 1, 4, 0, 3},            {10000, "KMX-BOX-3", "KMX-BOX-3", 2, 1, 0, 3},
    {10001, "KMX-BOX-5", "KMX-BOX-5/9", 2, 8, 0, 3}, {10002, "KMX-BOX-9", "KMX-BOX-9", 2, 16, 0, 3},
    {10003, "KMX-HUB-4", "KMX-HUB-4", 2, 2, 0, 3}, {10004, "KMX-HUB-5", "KMX-HUB-5/9", 2, 8, 0, 3},
    {10005, "KMX-HUB-9", "KMX-HUB-9", 2, 16, 0, 3}, {10006, "KMX7", "KMX7", 3, 32, 1, 4},
    {10007, "KMX3", "KMX3", 3, 16, 0, 4},        {10008, "KMX60", "KMX60", 3, 4, 0, 4},
    {10009, "KMX63", "KMX63", 3, 16, 0, 4},      {10010, "KMX41", "KMX41", 3, 8, 0, 4},
    {22, "U71M", "U71M", 1, 32, 1, 3},           {100, "Plugin", "Plugin", 5, 32, 1, 4},
    {24, "P31", "P31", 6, 32, 1, 3},             {25, "P32", "P32", 6, 32, 1, 3},
    {26, "P33", "P33", 6, 32, 1, 3},             {27, "P34", "P34", 6, 32, 1, 3},
    {28, "U74", "U74", 7, 16, 0, 4},             {29, "RX920", "RX920", 4, 32, 1, 4},
    {10011, "KMX90", "KMX90", 3, 16, 0, 4},      {10012, "KMX80", "KMX80", 3, 0, 0, 4},
    {10013, "KMX81", "KMX81", 3, 0, 0, 4},       {10014, "KMX82", "KMX82", 3, 0, 0, 4},
    {10015, "KMX61", "KMX61", 3, 4, 0, 4},       {10016, "KMX40", "KMX40", 3, 2, 0, 4},
    {10017, "KMX-MINI-3", "KMX-MINI-3", 2, 2, 0, 3}, {10018, "KMX-MINIHUB-3", "KMX-MINIHUB-3", 2, 2, 0, 3},
    {38, "RX910", "RX910", 1, 32, 1, 4},         {10019, "KMX62", "KMX62", 3, 8, 0, 4},
    {10022, "KMX42", "KMX42", 3, 16, 0, 4},      {10020, "KMX-NET-6", "KMX-NET-6", 2, 7, 0, 3},
    {10021, "KMX-NET-12", "KMX-NET-12", 2, 15, 0, 3}, {10023, "KMX5", "KMX5", 3, 32, 1, 4},
};

TEST(Catalogue, EveryRowMatchesTheTable)
{
    for (int i = 0; i < CatalogueSize; ++i) {
        SCOPED_TRACE("row " + std::to_string(i));
        const HardwareStr& h = Hardware[i];
        EXPECT_EQ(h.type_code, kRows[i].code);
        EXPECT_STREQ(h.short_name, kRows[i].short_name);
        EXPECT_STREQ(h.full_name, kRows[i].full_name);
        EXPECT_EQ(h.kind, kRows[i].kind);
        EXPECT_EQ(h.channels, kRows[i].channels);
        EXPECT_EQ(h.diff_halves, kRows[i].halves);
        EXPECT_EQ(h.data_format, kRows[i].format);
    }
}

TEST(Catalogue, BoardIdentitiesAndSharedCrateTypes)
{
    // Pairs of catalogue row and expected driver_id. The identifier alone does not name a row:
    // rows 3, 4 and 5 share 6, rows 2, 22 and 23 share 31, and rows 0, 28, 29 and 38 have 0. A
    // lookup needs the kind as well.
    const std::pair<int, int> boards[] = {{0, 0},  {1, 30}, {2, 31}, {3, 6},  {4, 6},  {5, 6},  {6, 14}, {7, 19},
                                          {8, 32}, {9, 38}, {10, 39}, {22, 31}, {23, 31}, {24, 9}, {25, 8},
                                          {26, 1}, {27, 11}, {28, 0}, {29, 0}, {38, 0}};
    for (auto [row, id] : boards) EXPECT_EQ(Hardware[row].driver_id, id) << "row " << row;

    // Rows with one crate label share one type, and a search finds the first.
    EXPECT_EQ(Hardware[12].driver_id, Hardware[13].driver_id);
    EXPECT_EQ(Hardware[15].driver_id, Hardware[16].driver_id);
    EXPECT_EQ(Hardware[41].driver_id, Hardware[42].driver_id);
    // The first row of each crate identity: 12 stands for 12 and 13, 15 for 15 and 16, 41 for 41
    // and 42. The lookup has to return this row, and the inner loop shows that no two of the seven
    // identities coincide.
    const int crates[] = {11, 12, 14, 15, 36, 37, 41};
    for (int a : crates) {
        EXPECT_EQ(FindCatalogueRowByIdentity(KindCrate, Hardware[a].driver_id), a);
        for (int b : crates)
            if (a != b) {
                EXPECT_NE(Hardware[a].driver_id, Hardware[b].driver_id);
            }
    }
    // Every crate module has its own non-zero identifier.
    for (int i = 0; i < CatalogueSize; ++i) {
        if (Hardware[i].kind != KindCrateModule) continue;
        EXPECT_NE(Hardware[i].driver_id, 0) << "row " << i;
        // Because the lookup returns the first match, getting i back also shows that no earlier
        // module row has the same identifier.
        EXPECT_EQ(FindCatalogueRowByIdentity(KindCrateModule, Hardware[i].driver_id), i);
    }
}

struct RangeRow {
    int row;
    double full_scale;
    // Label and divisor of the full scale. Row 9 has 5 / 3.125 = 1.6 V and row 40 has 0.075 /
    // (15/7) = 0.035 V. Row 21 does not follow this: its 40 mV range has divisor 5, and its limits
    // are kept in range_max and range_min.
    std::vector<std::pair<const char*, double>> ranges;
    double max_code;
    double min_period, max_period;
};

TEST(Catalogue, RangesCodesAndPeriodsOfRepresentativeRows)
{
    // Divisors without a short decimal form are written as quotients, because EXPECT_DOUBLE_EQ
    // tolerates only 4 units in the last place. The 0.3 V range of row 19 is 10 / 0.3, which a
    // rounded 33.3 would not match.
    const RangeRow rows[] = {
        {0, 10, {{"±10 В", 1}, {"±2.5 В", 4}, {"±0.625 В", 16}, {"±0.156 В", 64}}, 8192, 0, 0},
        {6, 5, {{"±5 В", 1}, {"±1.25 В", 4}, {"±0.3125 В", 16}, {"±0.078 В", 64}}, 8100, 2.5, 10000},
        {9, 5, {{"±5.0 В", 1}, {"±1.6 В", 3.125}, {"±0.5 В", 10}, {"±0.160 В", 31.25}}, 2000, 25.0 / 3, 60000},
        {19, 10, {{"±10 В", 1}, {"±3.0 В", 10.0 / 3}, {"±1.0 В", 10}, {"±0.3 В", 10 / 0.3}, {"±0.1 В", 100},
                  {"±0.03 В", 10 / 0.03}}, 32767, 0, 0},
        {21, 0.08, {{"±80 мВ", 1}, {"±40 мВ", 5}, {"±20 мВ", 25}, {"±10 мВ", 0}, {"0...+80 мВ", 0},
                    {"0...+40 мВ", 0}, {"0...+20 мВ", 0}, {"0...+10 мВ", 0}}, 8192, 0, 0},
        {30, 10, {{"±10 В", 1}, {"±1.2 В", 8.4}}, 65535, 40, 65535},
        {31, 0, {}, 65535, 0, 0},
        {34, 10, {{"±2.0 В", 5}, {"±10 В", 1}}, 16777215, 0.1, 10000},
        {39, 10, {{"±10 В", 1}, {"", 0}}, 16777215, 0.1, 10000},
        {40, 0.075, {{"±75 мВ", 1}, {"±35 мВ", 15.0 / 7}}, 8192, 0, 0},
        {43, 20, {{"±20 мА", 1}}, 8192, 2.5, 10000},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE("row " + std::to_string(r.row));
        const HardwareStr& h = Hardware[r.row];
        EXPECT_DOUBLE_EQ(h.range_volts, r.full_scale);
        // A wrong count ends the test here, before the loop indexes names and divisors the row
        // does not have. A range without a label still counts: row 39 has two, the second with
        // divisor 0.
        ASSERT_EQ(h.ranges_n, static_cast<int>(r.ranges.size()));
        for (std::size_t k = 0; k < r.ranges.size(); ++k) {
            EXPECT_STREQ(h.range_names[k], r.ranges[k].first);
            EXPECT_DOUBLE_EQ(h.gain[k], r.ranges[k].second);
        }
        EXPECT_DOUBLE_EQ(h.max_code, r.max_code);
        EXPECT_DOUBLE_EQ(h.min_period, r.min_period);
        EXPECT_DOUBLE_EQ(h.max_period, r.max_period);
    }
    // The crate controllers carry neither ranges nor a code.
    for (int row : {11, 12, 13, 14, 15, 16, 36, 37, 41, 42}) {
        EXPECT_EQ(Hardware[row].ranges_n, 0);
        EXPECT_EQ(Hardware[row].max_code, 0.0);
    }
}

TEST(Catalogue, DacBlocksAndRangeLimits)
{
    struct Dac { int row; double volts; int nch; int code; };
    // Rows 29 and 38 have two output channels but range and code 0, so a non-zero channel count
    // does not promise a full scale that can be divided by.
    const Dac dacs[] = {{1, 5, 2, 2048},    {2, 5, 2, 2048},    {3, 5, 2, 2048},   {4, 5, 2, 2048},
                        {5, 5, 2, 2048},    {6, 5, 2, 2048},    {7, 5, 2, 2048},   {8, 5, 2, 2048},
                        {9, 5, 1, 128},     {10, 5, 2, 2048},   {22, 5, 2, 2048},  {23, 5, 2, 2048},
                        {24, 5.12, 1, 2048}, {25, 5.12, 1, 2048}, {26, 5.12, 2, 2048}, {27, 5.12, 2, 2048},
                        {29, 0, 2, 0},      {38, 0, 2, 0}};
    int rows_with_dac = 0;
    // Counts the rows with output channels. The list above also has 18 entries, each with a
    // non-zero count, so together the checks leave no room for a further row with a DAC.
    for (int i = 0; i < CatalogueSize; ++i) rows_with_dac += Hardware[i].dac_nch != 0;
    EXPECT_EQ(rows_with_dac, 18);
    for (const auto& d : dacs) {
        EXPECT_DOUBLE_EQ(Hardware[d.row].dac_range_volts, d.volts) << d.row;
        EXPECT_EQ(Hardware[d.row].dac_nch, d.nch) << d.row;
        EXPECT_EQ(Hardware[d.row].dac_max_code, d.code) << d.row;
    }

    // Limits of row 18 by range index: the first three are symmetric about zero, the other nine
    // run from 0 up to the maximum.
    const double kmx3_max[] = {10, 2, 0.4, 400, 1200, 4000, 400, 1200, 4000, 400, 1200, 4000};
    const double kmx3_min[] = {-10, -2, -0.4, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    const double u74_max[] = {2.5, 0.3125, 0.1562, 0.078125, 0.03906, 0.01953,
                              2.5, 0.3125, 0.1562, 0.078125, 0.03906, 0.01953};
    for (int k = 0; k < 12; ++k) {
        EXPECT_DOUBLE_EQ(Hardware[18].range_max[k], kmx3_max[k]);
        EXPECT_DOUBLE_EQ(Hardware[18].range_min[k], kmx3_min[k]);
        EXPECT_DOUBLE_EQ(Hardware[28].range_max[k], u74_max[k]);
        // Row 28 lists its six maxima twice, first for bipolar and then for unipolar ranges: index
        // 1 is -0.3125 to 0.3125, index 7 is 0 to 0.3125.
        EXPECT_DOUBLE_EQ(Hardware[28].range_min[k], k < 6 ? -u74_max[k] : 0.0);
    }
    // The limits are in volts although the labels of row 21 are in millivolts: index 7, labelled
    // up to 10 mV, ends at 0.01.
    EXPECT_DOUBLE_EQ(Hardware[21].range_max[7], 0.01);
    EXPECT_DOUBLE_EQ(Hardware[21].range_min[3], -0.01);
    EXPECT_DOUBLE_EQ(Hardware[21].range_min[4], 0.0);
    for (int i = 0; i < CatalogueSize; ++i)
        if (i != 18 && i != 21 && i != 28) {
            // The other rows leave this at zero and get their limits from full scale and divisor,
            // as the MinMaxRange test shows for row 19: 10 / (10/3) = 3.
            EXPECT_EQ(Hardware[i].range_max[0], 0.0) << i;
        }
}

TEST(Catalogue, SampleFormats)
{
    // Formats 0 and 3 are both int16 of 2 bytes, so neither a name nor a size can be turned back
    // into a format number.
    const char* names[] = {"int16", "int32", "float", "int16", "double"};
    const int sizes[] = {2, 4, 4, 2, 8};
    for (int f = 0; f < SampleFormatCount; ++f) {
        EXPECT_STREQ(DataFormatName[f], names[f]);
        EXPECT_EQ(PointSizeArray[f], sizes[f]);
    }
    // A format beyond either end of the table gets the int16 size instead of indexing past the
    // array.
    EXPECT_EQ(SampleSizeOf(7), 2);
    EXPECT_EQ(SampleSizeOf(-1), 2);
}

// ---- Device tree -----------------------------------------------------------

class DeviceTree : public ::testing::Test {
protected:
    void SetUp() override { Reset(); }
    void TearDown() override { Reset(); }
    // The tree, its options, the row count and the hooks are globals shared by the tests, so they
    // are cleared on both sides of each one.
    static void Reset()
    {
        for (auto& d : DevicesTree) d = DeviceTreeStr{};
        for (auto& o : DevicesTreeOption) o = DeviceOptionStr{};
        DevicesN = 0;
        // The plug-in test points plugin_count at a local variable. Clearing the hooks keeps a
        // later deletion from writing through that pointer once the variable is gone.
        DeviceTreeMoves = {};
    }
    // Takes a catalogue row, not a type code, and appends without comparing against MaxDevices, so
    // callers must leave room.
    static int Add(int type_index, const char* serial)
    {
        const int row = DevicesN++;
        DevicesTree[row] = DeviceTreeStr{};
        DevicesTree[row].type_index = type_index;
        // A serial may fill its whole field, with no terminator after it.
        std::memcpy(DevicesTree[row].serial, serial, strnlen(serial, sizeof DevicesTree[row].serial));
        // Has to follow the type and the serial, because defaults are derived from them: catalogue
        // row 30 with serial 9001 gives the suffix _KMX90_9001.
        SetHardwareDefault(row);
        return row;
    }
};

TEST_F(DeviceTree, DefaultsOfANewRow)
{
    const int row = Add(30, "9001"); // KMX90
    const DeviceTreeStr& d = DevicesTree[row];
    EXPECT_EQ(d.used, 1);
    EXPECT_EQ(d.chan_on[0], 1);
    EXPECT_STREQ(d.file_suffix, "_KMX90_9001");
    EXPECT_DOUBLE_EQ(d.kadr_period, 2.0);
    EXPECT_EQ(d.family_int[5], 5000);
    EXPECT_EQ(d.family_mode[0], 1000);
    EXPECT_EQ(d.kadrs_to_input, 500000u); // 1 s at 2 µs a frame
    EXPECT_EQ(d.chan_line_width[31], 1);
    EXPECT_DOUBLE_EQ(d.factory_scale[127], 1.0);

    const int hs = Add(38, "RX1");
    EXPECT_EQ(DevicesTreeOption[hs].dac_panel_on, 1);
    EXPECT_DOUBLE_EQ(DevicesTree[hs].ref_frequency, 1'500'000.0);

    // A long name and serial are cut to the field.
    const int crate = Add(37, "ABCDEFGHIJKLMNOP");
    // The parts add up to 31: an underscore, the 13 characters of KMX-MINIHUB-3, another
    // underscore and 16 serial letters.
    EXPECT_EQ(std::strlen(DevicesTree[crate].file_suffix), 31u);
    EXPECT_EQ(DevicesTree[crate].kadrs_to_input, 0u); // no frame period, no frames
}

TEST_F(DeviceTree, InsertMovesRowsAndRefusesAFullTable)
{
    Add(1, "A");
    Add(2, "B");
    DevicesTreeOption[1].dac_option_a = 7;
    // The result is the new row count. The row at the given place and those after it move up by
    // one together with their options, so B goes from 1 to 2 and its 7 goes along.
    EXPECT_EQ(InsertDevice(1), 3);
    EXPECT_STREQ(DevicesTree[2].serial, "B");
    EXPECT_EQ(DevicesTreeOption[2].dac_option_a, 7);

    DevicesN = MaxDevices;
    DevicesTree[99].type_index = 5;
    // A refusal returns the unchanged count, the same number that filling the last free row would
    // give, so a caller has to compare with the count before the call.
    EXPECT_EQ(InsertDevice(0), MaxDevices);
    EXPECT_EQ(DevicesN, MaxDevices);
    EXPECT_STREQ(DevicesTree[0].serial, "A");
}

// The hook is a lambda without captures, so it can only report through a variable at file level.
std::vector<int> g_plugin_moves;

TEST_F(DeviceTree, DeletingAPluginRowRenumbersTheLaterOnes)
{
    Add(1, "BOARD");
    for (int p = 0; p < 3; ++p) {
        const int row = Add(23, ("PLG" + std::to_string(p)).c_str());
        DevicesTree[row].is_plugin = 1;
        // Plug-in numbers run separately from tree rows: the board takes row 0, so plug-in 0 sits
        // in row 1.
        DevicesTree[row].plugin_index = p;
    }
    std::int32_t plugin_n = 3;
    g_plugin_moves.clear();
    DeviceTreeMoves.plugin_count = &plugin_n;
    DeviceTreeMoves.plugin_move = [](int from, int to) { g_plugin_moves.push_back(from * 10 + to); };

    DeleteDevice(1); // plug-in 0
    EXPECT_EQ(DevicesN, 3);
    EXPECT_EQ(plugin_n, 2);
    EXPECT_STREQ(DevicesTree[1].serial, "PLG1");
    EXPECT_EQ(DevicesTree[1].plugin_index, 0);
    EXPECT_EQ(DevicesTree[2].plugin_index, 1);
    // Each move is coded as from * 10 + to, so 10 is 1 to 0 and 21 is 2 to 1. Ascending order
    // matters: slot 1 must be emptied before plug-in 2 moves into it.
    EXPECT_EQ(g_plugin_moves, (std::vector<int>{10, 21}));

    DeleteDevice(5); // not a row: nothing
    EXPECT_EQ(DevicesN, 3);
}

TEST_F(DeviceTree, MinMaxRange)
{
    struct Case { int type_index; int range; int submodule; double max, min; };
    const Case cases[] = {
        {19, 1, -1, 3.0, -3.0},        // KMX60, divisor 10/3
        {18, 3, -1, 400.0, 0.0},       // KMX3 resistance range
        {18, 0, -1, 10.0, -10.0},
        {21, 4, -1, 0.08, 0.0},        // KMX41 unipolar
        {1, 2, -1, 8000.0, -8000.0},   // board: codes
        {39, 1, -1, 10.0, -10.0},      // KMX62 range without a divisor: finite
        {20, 0, 4, 300.0, -300.0},     // KMX63 with a V300 mezzanine
        {20, 1, -1, 2.0, -2.0},        // KMX63 without a mezzanine: the divisor
        {17, 200, -1, 10.0, -10.0},    // a damaged range index reads range 0
    };
    for (const auto& c : cases) {
        SCOPED_TRACE("type " + std::to_string(c.type_index) + " range " + std::to_string(c.range));
        Reset();
        const int row = Add(c.type_index, "S");
        DevicesTree[row].range[3] = static_cast<std::uint8_t>(c.range);
        // Channel 3 is served by submodules[1], and -1 stands for no mezzanine.
        DevicesTree[row].submodules[1] = c.submodule;
        // NaN compares equal to nothing, so an output that GetMinMaxRange leaves unwritten fails
        // the checks.
        double max = NAN, min = NAN;
        GetMinMaxRange(row, 3, &max, &min);
        EXPECT_DOUBLE_EQ(max, c.max);
        EXPECT_DOUBLE_EQ(min, c.min);
    }
    // Channel 40 is beyond the 32 channels that are the catalogue's maximum. Starting from 1 shows
    // that the zeros are written and not left over.
    double max = 1, min = 1;
    GetMinMaxRange(0, 40, &max, &min);
    EXPECT_EQ(max, 0.0);
    EXPECT_EQ(min, 0.0);
}

TEST_F(DeviceTree, DataStreams)
{
    const int kmx40 = Add(35, "K40");
    DevicesTree[kmx40].nch = 2;
    DevicesTree[kmx40].kadr_period = 12345.0; // the frame mode's own period counts
    const int board = Add(1, "B");
    DevicesTree[board].nch = 4;
    DevicesTree[board].kadr_period = 100.0;
    const int crate = Add(11, "C");
    DevicesTree[crate].nch = 3;
    DevicesTree[crate].kadr_period = 1.0;
    const int no_period = Add(18, "NP");
    DevicesTree[no_period].nch = 1;
    DevicesTree[no_period].kadr_period = 0.0;
    // A row without a frame period keeps the stream it had, and that value still enters the total.
    DevicesTree[no_period].data_stream = 77.0;
    const int off_disk = Add(1, "OD");
    DevicesTree[off_disk].nch = 1;
    DevicesTree[off_disk].no_disk = 1;

    CalculateDataStreams();
    // Two channels of 8-byte doubles make 16 bytes a frame, so this is 250,000 frames a second, a
    // 4 µs period instead of the 12345 stored above.
    EXPECT_DOUBLE_EQ(DevicesTree[kmx40].data_stream, 4'000'000.0);
    // Four channels of 2 bytes are 8 bytes a frame; at 100 µs that is 10,000 frames a second.
    EXPECT_DOUBLE_EQ(DevicesTree[board].data_stream, 80'000.0);
    EXPECT_DOUBLE_EQ(DevicesTree[crate].data_stream, 0.0);
    EXPECT_DOUBLE_EQ(DevicesTree[no_period].data_stream, 77.0);
    // The crate adds nothing and the row with no_disk set is left out, so three rows make up the
    // sum.
    EXPECT_DOUBLE_EQ(DataStream, 4'000'000.0 + 80'000.0 + 77.0);
}

} // namespace
