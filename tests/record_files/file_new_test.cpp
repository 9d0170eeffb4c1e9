// The settings file: layout and lengths, older versions, save and load,
// refusals of damaged files, the replacing save and the menu commands.
#include <gtest/gtest.h>

#include <sys/resource.h>

#include <algorithm>
#include <cmath>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "shared/hardware.h"
#include "shared/language.h"
#include "shared/var.h"
#include "record_files/file_new.h"
#include "shared/segments_table.h"
#include "shared/file_new_vars.h"

#include "record_files/matlab.h"
#include "tests/support/grb_fixture.h"
#include "tests/support/temp_dir.h"
#include "tests/support/contrast.h"
#include "tests/support/numbered.h"

namespace {

using grb_fixture::Bytes;
using grb_fixture::FixtureRow;

// Length of the part before the device rows for version 548. BuildGrb takes 4 off for earlier
// versions, and DamagedFileChangesNothing starts from it to find the plug-in count.
constexpr std::size_t FixedBytes = 100348;

// What a hand-built file holds beyond its counts.
struct GrbSpec {
    // Selects both the length of the fixed part and the length of one device row.
    std::int32_t version = 548;
    int rows = 2;
    // Sets the number of plug-in entries and also of the mark blocks near the end of the file, so
    // the two sections agree.
    int plugins = 1;
    std::int32_t bad_type_row = -1;  // that row gets type index 44
    // The marker is -1000 and not -1, because small negative counts are themselves damaged values
    // a test wants to store, such as -2. The rows actually written still follow `rows`.
    std::int32_t row_count = -1000;  // stored N when not -1000
    std::int32_t plugin_count = -1000;
    std::int32_t option_count = -1000;
};

// Builds a settings file from the documented layout.
std::vector<std::byte> BuildGrb(const GrbSpec& s)
{
    // Grows as it is written: an absolute offset places a field of the fixed part, and writing at
    // the current size appends.
    Bytes f;
    // Fixed part.
    f.at<std::int32_t>(0, 3);                      // windows_n
    // Element 1 is filled, not element 0, so the offset also covers the length of one element: the
    // names start at 200 and each takes 256 bytes.
    f.text(200 + 256, "Second");                   // window_name[1]
    f.text(2432 + 16424 + 24, "Ch A");             // ChannelSetting chan_name[1]
    // A width of zero is stored on purpose; FixedPartScaleBlockAndWidthsAfterLoad expects every
    // width to be at least 1 once loaded.
    f.at<std::int32_t>(2432 + 69672 + 4 * 5, 0);   // ChannelSetting chan_line_width[5]
    f.text(93208 + 2112, "run");                   // AdcSetting file_name_base
    f.text(93208 + 2240, "/data");                 // AdcSetting data_dir
    f.at<std::int32_t>(97988, 1);                  // Language
    f.at<std::int32_t>(98028, 2);                  // ZapuskMode
    f.at<std::int32_t>(98032, 3);                  // ZapuskScheduleN
    f.at<std::int32_t>(98060 + 24 + 12, 14);       // ZapuskScheduleDate[1].hour
    f.at<double>(98600, 2.5);                      // ZapuskPeriodMinutes
    // Start and show flag are stored non-zero so that a test can see the load put them back to 0
    // and not just leave them alone.
    f.at<std::int64_t>(98616, 5);                  // BlockSettingNew start
    f.at<std::uint8_t>(98632, 1);                  // its show flag
    f.at<std::int32_t>(98636, 0x00FF00);           // its colour
    f.at<std::int64_t>(98644, 3000);               // time_per_div (= newest)
    // The three spans follow the count directly, 8 bytes each, so history[1] is at 98692 + 8 =
    // 98700. DisplayValuesBeyondTheirRangesTakeTheirDefaults overwrites that one.
    f.at<std::int32_t>(98688, 3);                  // history_n
    f.at<std::int64_t>(98692, 3000);               // history, newest first
    f.at<std::int64_t>(98700, 2000);
    f.at<std::int64_t>(98708, 1000);
    f.text(98876, "/data/rec.par");                // LoadedFileName
    f.at<std::int32_t>(96624 + 56, 12);            // spektr_harmonics_n
    f.at<double>(96624 + 1144, 3.5);               // spektr_thd_noise
    f.at<double>(97808 + 8, -1.75);                // search_threshold
    f.at<std::int32_t>(97808 + 16, 1);             // search_from_start
    f.at<double>(97852 + 40, 0.125);               // gist_width
    f.at<std::int32_t>(97852 + 128, 0x00AA00);     // gist_color
    f.at<std::int64_t>(99900, 1234);               // x_left
    f.at<std::int32_t>(100024, s.version);
    const std::size_t fixed = s.version >= 548 ? FixedBytes : FixedBytes - 4;
    // The subtraction is unsigned and wraps for older versions: fixed is then 100344, d is 4 below
    // zero modulo the word size, and 100032 + d wraps back to 100028, the place Autoload would
    // have had.
    const std::size_t d = fixed - 100348;          // later items move back 4 bytes before 548
    if (s.version >= 548) f.at<std::int32_t>(100028, 1); // Autoload
    f.text(100032 + d, "SER9");                    // LastActiveDevice
    f.at<std::uint64_t>(100096 + d, 777);          // AdcSettingKadrs
    f.at<std::uint8_t>(100172 + 44 + d, 10);       // KmxServerIp[1] first octet
    f.at<std::int32_t>(100172 + 44 + 36 + d, 2222); // its port
    // Everything after this is appended at the current end, so the fixed part must have its full
    // length first.
    f.pad_to(fixed);

    // Rows grew twice: up to 543 they take 8503 bytes, for 544 to 546 they take 11579, and from
    // 547 on 11643. A wrong length here would shift every later section.
    const std::size_t row_bytes = s.version <= 543 ? 8503 : s.version <= 546 ? 11579 : 11643;
    auto put32 = [&f](std::int32_t v) { f.at<std::int32_t>(f.b.size(), v); };
    auto append = [&f](const std::vector<std::byte>& part) { f.b.insert(f.b.end(), part.begin(), part.end()); };

    // Only the stored number can be falsified; the loop below writes `rows` rows whatever the
    // count says.
    put32(s.row_count != -1000 ? s.row_count : s.rows);
    for (int i = 0; i < s.rows; ++i) {
        const std::string serial = testing_support::Numbered("S", i);
        // Serials are numbered from the row index, so a test can tell the second row, S1, from the
        // first.
        append(FixtureRow(row_bytes, i == s.bad_type_row ? 44 : 5, serial.c_str()));
    }
    Bytes matlab;
    matlab.at<std::uint8_t>(0, 0x11);
    matlab.pad_to(2088);
    append(matlab.b);
    // The two PluginOption values differ, 7 and 8, so that swapping them on load would show.
    put32(7);
    put32(8); // PluginOption
    put32(s.plugin_count != -1000 ? s.plugin_count : s.plugins);
    for (int k = 0; k < s.plugins; ++k) {
        Bytes e;
        e.text(0, ("Plug" + std::to_string(k)).c_str());
        e.at<std::int32_t>(256, 1); // place_customised
        e.pad_to(85064);
        // Each entry takes 85064 bytes here. Its 100 bytes of marks are not beside it but come
        // later, after the axis rows and two single values.
        append(e.b);
    }
    // From here the per-device data lies in columns: one section holds its piece for all rows
    // before the next section starts. This count stands ahead of the first such section and can be
    // falsified separately from the row count.
    put32(s.option_count != -1000 ? s.option_count : s.rows);
    for (int i = 0; i < s.rows; ++i) {
        Bytes r1;
        // The value carries the row index, 1000 for row 0 and 1001 for row 1, so a load that mixes
        // up rows is noticed.
        r1.at<double>(0, 1000.0 + i); // ref_frequency
        r1.pad_to(33);
        append(r1.b);
    }
    for (int i = 0; i < s.rows; ++i) f.at<double>(f.b.size(), 5.0); // chan_period_set
    for (int i = 0; i < s.rows; ++i) {
        Bytes dac;
        dac.at<double>(140, 300.0 + i); // dac_frequency[0]
        dac.pad_to(664);
        append(dac.b);
    }
    // Written once per file, not per row: 737 bytes that belong to the window settings but lie
    // outside the fixed part.
    Bytes window;
    window.text(8, "Volts");                  // y_name[0]
    window.at<std::int32_t>(704 + 28, 0x123456); // grid_colors[7]
    window.at<std::uint8_t>(736, 1);          // no_serial_in_name
    window.pad_to(737);
    append(window.b);
    for (int i = 0; i < s.rows; ++i) {
        Bytes axis;
        axis.at<std::int32_t>(12, 1); // chan_right_axis[3]
        axis.pad_to(128);
        append(axis.b);
    }
    put32(250);                           // VoraxBufferSizeMs
    f.at<double>(f.b.size(), 0.5);        // SpektrStepX
    // One 100-byte block per plug-in, in the order of the entries. Byte 2 is set, and
    // PluginEntriesReachTheHostWithTheirMarks looks for it beside each entry.
    for (int k = 0; k < s.plugins; ++k) {
        Bytes marks;
        marks.at<std::uint8_t>(2, 1);
        marks.pad_to(100);
        append(marks.b);
    }
    // The firmware rows have a count of their own, which always matches the rows written; no field
    // of GrbSpec falsifies it.
    put32(s.rows);
    for (int i = 0; i < s.rows; ++i) {
        Bytes dsp;
        dsp.text(0, ("fw" + std::to_string(i)).c_str());
        dsp.pad_to(1040);
        append(dsp.b);
    }
    return f.b;
}

// Replaces whatever the path held. The stream closes when the function returns, so the file can be
// loaded straight afterwards.
void WriteFile(const std::filesystem::path& path, const std::vector<std::byte>& bytes)
{
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// A file that cannot be opened gives an empty vector and no error, so comparing with the expected
// bytes also shows that the file is missing.
std::vector<std::byte> ReadFile(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::vector<char> chars((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::vector<std::byte> bytes(chars.size());
    std::memcpy(bytes.data(), chars.data(), chars.size());
    return bytes;
}

// Copies the bytes out because an offset in the file need not be aligned for T. The offset is not
// checked, so a caller must know that the buffer is long enough; LengthFollowsRowsAndPlugins
// asserts the size first.
template <class T>
T At(const std::vector<std::byte>& b, std::size_t offset)
{
    T v{};
    std::memcpy(&v, b.data() + offset, sizeof v);
    return v;
}

// Collects what the hooks were called with, in order, and holds the answers they give back:
// confirm_answer for the question and chosen for the file dialogs.
struct Recorded {
    std::vector<std::string> messages;
    std::vector<std::string> calls;
    int confirm_answer = 0;
    std::string chosen;
};
// The hook lambdas capture nothing and reach the running test's record through this pointer. It is
// valid only between SetUp and TearDown.
Recorded* recorded = nullptr;

// The settings are globals shared by all tests, so the fixture puts them back to a known state
// before each test. Tests with several cases call SetUp again for each one, which keeps the values
// of one case from satisfying the next. The temporary directory and its files survive such a call.
class SettingsFile : public ::testing::Test {
protected:
    void SetUp() override
    {
        SettingsFileCalls = SettingsFileHooks{};
        // Must run after the hooks are cleared, since it relies on there being no plug-in host,
        // and before the resets below, since it loads a file that sets Language to 1 and windows_n
        // to 3 among others.
        ForgetCarriedPlugins();
        Language = 0;
        SetSettingsFileVarDefaults();
        DevicesN = 0;
        for (auto& row : DevicesTree) row = DeviceTreeStr{};
        for (auto& row : DevicesTreeCopy) row = DeviceTreeStr{};
        for (auto& o : DevicesTreeOption) o = DeviceOptionStr{};
        ChannelSetting = ChannelSettingStr{};
        AdcSetting = AdcSettingStr{};
        AdcSettingKadrs = 0;
        for (auto& server : KmxServerIp) server = CrateServerStr{};
        for (auto& date : ZapuskScheduleDate) date = ScheduleTimeStr{};
        ZapuskMode = SingleRun;
        ZapuskScheduleN = 1;
        ZapuskPeriodMinutes = 0.1;
        // The record is emptied and the message hook set only now, so nothing from the load above
        // is counted among a test's messages.
        rec_ = Recorded{};
        recorded = &rec_;
        SettingsFileCalls.message = [](const char* title, const char* text) {
            // Title and text are joined by a bar, so that one comparison covers both, as in
            // "ERROR|...".
            recorded->messages.push_back(std::string(title) + "|" + text);
        };
    }
    void TearDown() override
    {
        // The hooks go first because they write through the pointer that is cleared next.
        SettingsFileCalls = SettingsFileHooks{};
        recorded = nullptr;
    }
    // Without a plug-in host the entries of the last loaded file are
    // carried; loading a file without plug-ins forgets them.
    void ForgetCarriedPlugins()
    {
        GrbSpec none;
        none.rows = 0;
        none.plugins = 0;
        const auto path = dir_ / "none.grb";
        WriteFile(path, BuildGrb(none));
        // A failed ASSERT leaves only this function; SetUp carries on, with the test already
        // marked as failed.
        ASSERT_EQ(LoadVelmoraOption(path, 0), 0);
        std::filesystem::remove(path);
    }

    testing_support::TempDir dir_;
    Recorded rec_;
};

// Guards the default colours against a change that makes a mark or a curve hard to see: each
// colour is measured against the default background of every graph window.
TEST_F(SettingsFile, EveryDefaultMarkAndChannelShowsOnTheDefaultBackground)
{
    DevicesTree[0].type_index = 1;
    SetHardwareDefault(0);
    struct Case {
        std::string what;
        int colour;
    };
    // The colours are copied here, so the device defaults have to be set before the list is built.
    std::vector<Case> cases = {
        {"segment, pause and resume marks", SegmentsColor},
        {"zoom frame", ZoomSetting.frame_color},
        {"zoom cursor 1", ZoomSetting.cursor1_color},
        {"zoom cursor 2", ZoomSetting.cursor2_color},
        {"block markers", BlockSettingNew.colour},
        {"graph cursors", WindowSetting.cursors_color},
    };
    for (int c = 0; c < MaxDeviceChannels; ++c)
        cases.push_back({"channel " + std::to_string(c + 1), DevicesTree[0].chan_color[c]});
    for (int w = 0; w < MaxGraphWindows; ++w) {
        for (const Case& c : cases) {
            // Marks and curves want at least the contrast asked of graphics.
            EXPECT_GE(testing_support::Contrast(c.colour, WindowSetting.back_color[w]), 3.0)
                << c.what << " in window " << w + 1 << ": 0x" << std::hex << c.colour;
        }
    }
    DevicesTree[0] = DeviceTreeStr{};
}

TEST_F(SettingsFile, LengthFollowsRowsAndPlugins)
{
    const auto path = dir_ / "a.grb";
    ASSERT_EQ(SaveGraphOption(path), 0);
    auto bytes = ReadFile(path);
    // The length with no rows and no plug-ins: the fixed 100348 and 2861 more, made up of 2088 for
    // the MATLAB block, 737 for the window block and 36 for the counts and single values. It is an
    // ASSERT because the reads below use absolute offsets.
    ASSERT_EQ(bytes.size(), 103209u);
    EXPECT_EQ(At<std::int32_t>(bytes, 100024), 548);
    EXPECT_EQ(At<std::int32_t>(bytes, 36), 0);

    // Two rows and three plug-ins from a file, saved again.
    GrbSpec spec;
    spec.plugins = 3;
    WriteFile(dir_ / "in.grb", BuildGrb(spec));
    ASSERT_EQ(LoadVelmoraOption(dir_ / "in.grb", 0), 0);
    ASSERT_EQ(DevicesN, 2);
    ASSERT_EQ(SaveGraphOption(path), 0);
    bytes = ReadFile(path);
    // A row adds 11643 + 33 + 8 + 664 + 128 + 1040 = 13516 bytes over its six sections, and a
    // plug-in adds 85064 + 100 = 85164. With two rows and three plug-ins the file has 385733
    // bytes.
    EXPECT_EQ(bytes.size(), 103209u + 2 * 13516 + 3 * 85164);
    // With no plug-in host the three entries are carried over from the loaded file; if they were
    // dropped, the saved file would be shorter.
    EXPECT_EQ(bytes.size(), BuildGrb(spec).size());
}

TEST_F(SettingsFile, OlderVersionsLoadWithLaterSectionsInPlace)
{
    // The versions stand at the edges of the layout: 543 is the last with the shortest row, 546
    // the last with the middle one, 547 has the full row but no Autoload, and 548 has both.
    for (const std::int32_t version : {543, 546, 547, 548}) {
        SCOPED_TRACE(version);
        SetUp();
        GrbSpec spec;
        spec.version = version;
        const auto path = dir_ / "old.grb";
        WriteFile(path, BuildGrb(spec));
        ASSERT_EQ(LoadVelmoraOption(path, 0), 0);

        EXPECT_EQ(Autoload, version >= 548 ? 1 : 0) << "Autoload exists from 548 on";
        EXPECT_STREQ(LastActiveDevice, "SER9");
        EXPECT_EQ(AdcSettingKadrs, 777u);
        EXPECT_EQ(KmxServerIp[1].ip[0], 10);
        EXPECT_EQ(KmxServerIp[1].port, 2222);
        ASSERT_EQ(DevicesN, 2);
        EXPECT_STREQ(DevicesTree[1].serial, "S1");
        // A field that a shorter row does not have must come out empty or zero, not filled with
        // bytes of the next row.
        EXPECT_STREQ(DevicesTree[1].plugin_path, version > 543 ? "/opt/plugins/a.so" : "");
        EXPECT_DOUBLE_EQ(DevicesTree[1].family_real[6], version > 546 ? 7.25 : 0.0);
        // The values from here on lie behind the device rows, so they come out right only if the
        // loader used the row length of this version.
        EXPECT_DOUBLE_EQ(DevicesTree[1].ref_frequency, 1001.0);
        EXPECT_DOUBLE_EQ(DevicesTree[1].chan_period_set, 5.0);
        EXPECT_DOUBLE_EQ(DevicesTreeOption[1].dac_frequency[0], 301.0);
        EXPECT_EQ(DevicesTree[1].chan_right_axis[3], 1);
        EXPECT_STREQ(DevicesTree[1].dsp_firmware, "fw1");
        EXPECT_EQ(MatLabSetting.auto_script & 0xFF, 0x11);
        EXPECT_EQ(PluginOption[0], 7);
        EXPECT_EQ(PluginOption[1], 8);
        EXPECT_STREQ(WindowSetting.y_name[0], "Volts");
        EXPECT_EQ(WindowSetting.grid_colors[7], 0x123456);
        EXPECT_EQ(WindowSetting.no_serial_in_name, 1);
        EXPECT_EQ(VoraxBufferSizeMs, 250);
        EXPECT_DOUBLE_EQ(SpektrStepX, 0.5);
        EXPECT_EQ(SpektrSetting.spektr_harmonics_n, 12);
        EXPECT_DOUBLE_EQ(SpektrSetting.spektr_thd_noise, 3.5);
        EXPECT_DOUBLE_EQ(SearchSetting.search_threshold, -1.75);
        EXPECT_EQ(SearchSetting.search_from_start, 1);
        EXPECT_DOUBLE_EQ(GistSetting.gist_width, 0.125);
        EXPECT_EQ(GistSetting.gist_color, 0x00AA00);
    }
}

TEST_F(SettingsFile, FixedPartScaleBlockAndWidthsAfterLoad)
{
    const auto path = dir_ / "f.grb";
    WriteFile(path, BuildGrb(GrbSpec{}));
    ASSERT_EQ(LoadVelmoraOption(path, 0), 0);

    EXPECT_EQ(WindowSetting.windows_n, 3);
    EXPECT_STREQ(WindowSetting.window_name[1], "Second");
    EXPECT_STREQ(ChannelSetting.chan_name[1], "Ch A");
    EXPECT_STREQ(AdcSetting.file_name_base, "run");
    EXPECT_STREQ(AdcSetting.data_dir, "/data");
    EXPECT_EQ(Language, 1);
    EXPECT_EQ(ZapuskMode, 2);
    EXPECT_EQ(ZapuskScheduleN, 3);
    EXPECT_EQ(ZapuskScheduleDate[1].hour, 14);
    EXPECT_DOUBLE_EQ(ZapuskPeriodMinutes, 2.5);
    EXPECT_STREQ(LoadedFileName, "/data/rec.par");
    // Stored as x_left in the fixed part, and taken into a variable of another name.
    EXPECT_EQ(LastKadrLeft, 1234u);

    // The stored history, newest first, is rebuilt in that order.
    EXPECT_EQ(GraphSetting.history_n, 3);
    EXPECT_EQ(GraphSetting.time_per_div_history[0], 3000);
    EXPECT_EQ(GraphSetting.time_per_div_history[1], 2000);
    EXPECT_EQ(GraphSetting.time_per_div_history[2], 1000);
    EXPECT_EQ(GraphSetting.time_per_div, 3000);

    // The file holds start 5 and a set show flag, yet a load leaves no block selected or shown.
    EXPECT_EQ(BlockSettingNew.start, 0);
    EXPECT_EQ(BlockSettingNew.end, 0);
    EXPECT_EQ(BlockSettingNew.show, 0);
    // Channel 5 was stored with width 0, so this fails if stored widths are taken over unchecked.
    for (int c = 0; c < LegacyChannels; ++c) ASSERT_GE(ChannelSetting.chan_line_width[c], 1) << c;
    for (int c = 0; c < MaxDeviceChannels; ++c) ASSERT_GE(DevicesTree[0].chan_line_width[c], 1) << c;
}

// Saves, clears and loads the settings, then saves again and compares the two files. The
// comparison also covers fields without a check of their own, so a new stored field needs only a
// distinctive value here.
TEST_F(SettingsFile, SaveThenLoadRestoresEverythingStored)
{
    Language = 1;
    WindowSetting.windows_n = 5;
    std::strcpy(WindowSetting.right_y_name[4], "mA");
    WindowSetting.right_y_min[2] = -3.5;
    ChannelSetting.chan_n = 12;
    // High indexes are used here and below, so an array that is saved too short loses the value.
    ChannelSetting.chan_calibr_scale[1023] = 4.5;
    // No width may stay 0, because a load raises it to at least 1 and the second save would then
    // differ from the first.
    for (auto& w : ChannelSetting.chan_line_width) w = 2;
    AdcSetting.input_time_ms = 1234.5;
    std::strcpy(AdcSetting.data_dir, "/srv/rec");
    ZapuskMode = Periodic;
    ZapuskScheduleN = 20;
    ZapuskScheduleDate[19].second = 59;
    ZapuskPeriodMinutes = 0.75;
    GpsSynchroDate.year = 2024;
    GpsComBaudIndex = 4;
    ExportOutputFormat = 2;
    NotEqualK[7] = 0.125;
    SpektrSetting.spektr_thd_noise = 12.5;
    SpektrSetting.spektr_harm_frequencies[63] = 640.0;
    SearchSetting.search_threshold = -2.25;
    GistSetting.gist_bins_mode = 0;
    GistSetting.gist_color = 0x123456;
    MatLabSetting.reserved[23] = 0xEF;
    BlockSetting[3] = 0x101010;
    BlockSettingNew.colour = 0x777777;
    std::strcpy(LastActiveDevice, "K7-0042");
    // Needs more than 32 bits, so it would be lost if the field were narrowed on the way.
    AdcSettingKadrs = 1ull << 40;
    KmxServerIp[3].enabled = 1;
    VoraxBufferSizeMs = 333;
    SpektrStepX = 0.001;
    PluginOption[1] = 9;
    // Newest goes in front: after 500 and then 700 the current span is 700, which the load must
    // bring back.
    ChangeXScaleHistory(0, 500);
    ChangeXScaleHistory(0, 700);

    DevicesN = 2;
    for (int i = 0; i < 2; ++i) {
        DeviceTreeStr& r = DevicesTree[i];
        r.type_index = 10 + i;
        std::snprintf(r.serial, sizeof r.serial, "DEV%d", i);
        r.nch = 8;
        for (auto& w : r.chan_line_width) w = 1;
        r.chan_right_axis[31] = 1;
        r.family_extra[0] = 5 + i;
        r.spare_flags[5] = 1;
        std::strcpy(r.dsp_firmware, "/fw/dsp.bin");
        DevicesTreeOption[i].dac_second_count = 12 + i;
    }
    CheckDeviceTreeVars(); // the derived values a load recomputes
    const auto path = dir_ / "round.grb";
    ASSERT_EQ(SaveGraphOption(path), 0);
    const auto first = ReadFile(path);

    // Wipes every value set above, so what is found after the load can only come from the file.
    SetUp();
    ASSERT_EQ(LoadVelmoraOption(path, 0), 0);
    EXPECT_EQ(Language, 1);
    EXPECT_EQ(ZapuskScheduleDate[19].second, 59);
    EXPECT_EQ(GraphSetting.time_per_div, 700);
    ASSERT_EQ(DevicesN, 2);
    EXPECT_EQ(DevicesTree[1].family_extra[0], 6);
    EXPECT_EQ(DevicesTreeOption[1].dac_second_count, 13);

    // Everything stored came back: a second save is byte for byte the first.
    ASSERT_EQ(SaveGraphOption(path), 0);
    EXPECT_EQ(ReadFile(path), first);
}

// The load has two stages: the fixed part is accepted first, then the device table is judged as a
// whole. When the table is refused, the load still returns 0, but the live and the backup rows
// stay and the rest of the file is skipped.
TEST_F(SettingsFile, RefusedDeviceTableKeepsTheLiveTreeAndTakesTheFixedPart)
{
    struct Case {
        const char* what;
        GrbSpec spec;
    };
    GrbSpec type44;
    // The second row is the bad one, so a loader that copied rows as it checked them would already
    // have overwritten LIVE with the first.
    type44.bad_type_row = 1;
    GrbSpec count101;
    // One more than the 100 rows allowed. No rows follow, because the count alone must be enough
    // to refuse the table.
    count101.row_count = 101;
    count101.rows = 0;
    GrbSpec negative;
    negative.row_count = -2;
    negative.rows = 0;
    for (const Case& c : {Case{"type 44", type44}, Case{"count 101", count101}, Case{"count -2", negative}}) {
        SCOPED_TRACE(c.what);
        SetUp();
        DevicesN = 1;
        std::strcpy(DevicesTree[0].serial, "LIVE");
        std::strcpy(DevicesTree[0].file_suffix, "_live");
        std::strcpy(DevicesTreeCopy[0].serial, "BACKUP");
        const auto path = dir_ / "refused.grb";
        WriteFile(path, BuildGrb(c.spec));
        ASSERT_EQ(LoadVelmoraOption(path, 0), 0);
        EXPECT_EQ(DevicesN, 1);
        EXPECT_STREQ(DevicesTree[0].serial, "LIVE");
        EXPECT_STREQ(DevicesTree[0].file_suffix, "_live");
        EXPECT_STREQ(DevicesTreeCopy[0].serial, "BACKUP");
        EXPECT_EQ(Language, 1) << "the fixed part is taken";
        // 1000 is the default; the file holds 250 in a section behind the device table.
        EXPECT_EQ(VoraxBufferSizeMs, 1000) << "nothing after the device table is read";
        ASSERT_EQ(rec_.messages.size(), 1u) << "a refused device table says so";
        // Told in the language in force before the file (Russian here).
        EXPECT_EQ(rec_.messages[0], "ERROR|Таблица устройств в файле настроек " + path.string() +
                                        " повреждена или длиннее 100 строк и не загружена; копия файла "
                                        "сохранена с окончанием \".bad\".");
        EXPECT_EQ(ReadFile(dir_ / "refused.grb.bad"), ReadFile(path)) << "kept before the exit writes over it";
    }
}

// Here the whole file is refused: the load returns 1, shows one message, keeps a copy ending in
// ".bad" and leaves the settings as they were. This differs from a bad device table, which still
// lets the fixed part in.
TEST_F(SettingsFile, DamagedFileChangesNothing)
{
    const auto good = BuildGrb(GrbSpec{});
    struct Case {
        const char* what;
        std::vector<std::byte> bytes;
    };
    std::vector<Case> cases;
    // Together with the added byte further down, this asks for an exact length: one byte too few
    // or too many is refused.
    cases.push_back({"truncated", {good.begin(), good.end() - 1}});
    cases.push_back({"cut inside the fixed part", {good.begin(), good.begin() + 50000}});
    auto longer = good;
    longer.push_back(std::byte{0});
    cases.push_back({"trailing byte", longer});
    // The fixed seed makes the noise the same on each run, so a failure can be repeated.
    std::mt19937 random(12345);
    std::vector<std::byte> noise(good.size());
    for (auto& b : noise) b = static_cast<std::byte>(random());
    cases.push_back({"random", noise});
    // Returns a changed copy with 4 bytes overwritten, so each case has exactly one wrong count in
    // a file that is otherwise sound.
    auto with = [&good](std::size_t offset, std::int32_t value) {
        auto b = good;
        std::memcpy(b.data() + offset, &value, 4);
        return b;
    };
    // One above the 16 spans the history holds; the schedule count of 21 is likewise one above the
    // 20 that the round trip saves.
    cases.push_back({"history_n 17", with(98688, 17)});
    cases.push_back({"schedule count 21", with(98032, 21)});
    cases.push_back({"schedule count -1", with(98032, -1)});
    // Skips the row count, two rows of 11643, the MATLAB block and the two PluginOption values:
    // 100348 + 4 + 23286 + 2088 + 8 = 125734. It is right only for the two rows GrbSpec has by
    // default.
    const std::size_t plugins_at = FixedBytes + 4 + 2 * 11643 + 2088 + 8;
    cases.push_back({"plug-ins 101", with(plugins_at, 101)});
    cases.push_back({"plug-ins -1", with(plugins_at, -1)});
    // The option count comes after the plug-in count and the single 85064-byte entry, at 125734 +
    // 4 + 85064 = 210802.
    cases.push_back({"option rows 101", with(plugins_at + 4 + 85064, 101)});
    auto unterminated = good;
    // Fills the whole 1024-byte field, leaving no terminating zero inside it.
    std::memset(unterminated.data() + 98876, 'a', 1024); // LoadedFileName
    cases.push_back({"unterminated text", unterminated});

    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SetUp();
        DevicesN = 1;
        std::strcpy(DevicesTree[0].serial, "LIVE");
        const WindowSettingStr window_before = WindowSetting;
        const auto path = dir_ / "bad.grb";
        WriteFile(path, c.bytes);
        EXPECT_EQ(LoadVelmoraOption(path, 0), 1);
        // The sound file has Language 1, mode 2, base name "run" and x_left 1234. Any of these
        // turning up would mean that values were taken before the whole file had been checked.
        EXPECT_EQ(Language, 0);
        EXPECT_EQ(ZapuskMode, 0);
        EXPECT_EQ(std::memcmp(&WindowSetting, &window_before, sizeof window_before), 0);
        EXPECT_EQ(AdcSetting.file_name_base[0], '\0');
        EXPECT_EQ(LastKadrLeft, 0u);
        EXPECT_EQ(DevicesN, 1);
        EXPECT_STREQ(DevicesTree[0].serial, "LIVE");
        ASSERT_EQ(rec_.messages.size(), 1u);
        EXPECT_NE(rec_.messages[0].find("bad.grb"), std::string::npos) << rec_.messages[0];
        EXPECT_EQ(ReadFile(dir_ / "bad.grb.bad"), c.bytes) << "kept before the exit writes over it";
    }
}

// A wrong count makes the file unreadable, but a wild display value does not: it is replaced by
// its default or dropped, and the load succeeds without a message.
TEST_F(SettingsFile, DisplayValuesBeyondTheirRangesTakeTheirDefaults)
{
    auto bytes = BuildGrb(GrbSpec{});
    // Writes as many bytes as the type of the value has, so the explicit types below decide
    // whether 4 or 8 bytes are replaced.
    auto put = [&bytes](std::size_t offset, auto value) { std::memcpy(bytes.data() + offset, &value, sizeof value); };
    put(std::size_t{2408}, std::int32_t{2'000'000'000});        // x_div_n
    put(std::size_t{99976}, std::numeric_limits<std::int32_t>::min()); // AxeYLeft
    put(std::size_t{99908}, std::int32_t{1});                   // NotEqualWindows
    put(std::size_t{99912}, -1e300);                            // NotEqualK[0]
    put(std::size_t{99912 + 8}, std::numeric_limits<double>::quiet_NaN());
    put(std::size_t{98644}, std::numeric_limits<std::int64_t>::max() / 2); // time_per_div
    put(std::size_t{98692 + 8}, std::numeric_limits<std::int64_t>::max()); // history[1]
    const auto path = dir_ / "absurd.grb";
    WriteFile(path, bytes);
    ASSERT_EQ(LoadVelmoraOption(path, 0), 0);

    // What can be told apart stays: the rest of the file was read.
    EXPECT_EQ(WindowSetting.windows_n, 3);
    EXPECT_EQ(Language, 1);
    EXPECT_EQ(WindowSetting.x_div_n, 4);
    EXPECT_EQ(AxeYLeft, 60);
    for (double k : NotEqualK) EXPECT_EQ(k, 0.0);
    // A span beyond any record is not taken; the sound ones of the history are.
    EXPECT_EQ(GraphSetting.time_per_div, 3000);
    EXPECT_EQ(GraphSetting.history_n, 2);
    for (int i = 0; i < GraphSetting.history_n; ++i) EXPECT_LE(GraphSetting.time_per_div_history[i], MaxTimePerDiv);
    EXPECT_TRUE(rec_.messages.empty());
}

// A file that is not there is no damage: the result is 1 as for a refused file, but the user is
// told nothing.
TEST_F(SettingsFile, MissingFileReturnsOneWithoutAMessage)
{
    EXPECT_EQ(LoadVelmoraOption(dir_ / "none.grb", 0), 1);
    EXPECT_TRUE(rec_.messages.empty());
}

TEST_F(SettingsFile, FailedWriteKeepsTheOldFile)
{
    const auto path = dir_ / "keep.grb";
    const std::vector<std::byte> old(100, std::byte{0x42});
    WriteFile(path, old);

    // A file-size limit makes the write stop short, as a full disk does.
    rlimit saved{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
    // Going over the limit raises SIGXFSZ, which ends the process by default. Ignored, it lets the
    // write fail with an error that the save can handle.
    auto* previous = std::signal(SIGXFSZ, SIG_IGN);
    rlimit small = saved;
    // Less than the 103209 bytes of the smallest file, so the write breaks off part way. Only the
    // soft limit is lowered, which allows it to be raised again afterwards.
    small.rlim_cur = 60000;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    const int result = SaveGraphOption(path);
    // Limit and signal are restored before any result is checked, so a failing check cannot leave
    // them in force for later tests.
    setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, previous);

    EXPECT_EQ(result, 1);
    EXPECT_EQ(ReadFile(path), old);
    // The new contents go to a ".tmp" file beside the target; a failed save must remove it as well
    // as leave the old file whole.
    EXPECT_FALSE(std::filesystem::exists(path.string() + ".tmp"));
    ASSERT_EQ(rec_.messages.size(), 1u);
    EXPECT_NE(rec_.messages[0].find("keep.grb"), std::string::npos);
}

TEST_F(SettingsFile, UncreatableFileShowsTheMessage)
{
    Language = 1;
    EXPECT_EQ(SaveGraphOption(dir_ / "missing" / "x.grb"), 1);
    ASSERT_EQ(rec_.messages.size(), 1u);
    EXPECT_EQ(rec_.messages[0], "ERROR|Error writing the settings file " + (dir_ / "missing" / "x.grb").string() +
                                    "; the settings are not saved. The folder does not exist.");
}

// The hooks note each step, so the test checks the order of the command as well as its result,
// once with each answer to the question.
TEST_F(SettingsFile, LoadFromMenuAsksAndKeepsHardwareOnYes)
{
    const auto path = dir_ / "menu.grb";
    WriteFile(path, BuildGrb(GrbSpec{}));
    DevicesN = 1;
    std::strcpy(DevicesTree[0].serial, "LIVE");
    rec_.chosen = path.string();
    SettingsFileCalls.choose_load_file = [](const char* title, std::string& chosen) {
        recorded->calls.push_back(std::string("load dialog ") + title);
        chosen = recorded->chosen;
        return true;
    };
    SettingsFileCalls.confirm = [](const char* title, const char* text) {
        recorded->calls.push_back(std::string("confirm ") + title + " " + text);
        return recorded->confirm_answer;
    };
    SettingsFileCalls.create_graphs = [](int keep) { recorded->calls.push_back("graphs " + std::to_string(keep)); };
    SettingsFileCalls.close_loaded_files = [] { recorded->calls.push_back("close files"); };
    SettingsFileCalls.close_hardware = [] {
        recorded->calls.push_back("close hardware");
        return 0;
    };
    SettingsFileCalls.init_hardware = [] {
        recorded->calls.push_back("init hardware");
        return 0;
    };

    rec_.confirm_answer = 1;
    // With Yes the device rows are left alone, so files and hardware are neither closed nor
    // started again; only the graphs are rebuilt.
    LOAD_GRAPH_OPTION_F(1, 0, nullptr, 0);
    EXPECT_EQ(DevicesN, 1) << "Yes keeps the hardware";
    EXPECT_EQ(WindowSetting.windows_n, 3) << "the window settings are taken anyway";
    ASSERT_EQ(rec_.calls.size(), 3u);
    // The dialog is still in Russian and the question already in English: the file's Language is
    // in force between the two, so the fixed part is taken before the user answers.
    EXPECT_EQ(rec_.calls[0], "load dialog Выберите файл");
    EXPECT_EQ(rec_.calls[1], "confirm Warning! Don't load hardware settings from grb file?"); // Language 1 by now
    EXPECT_EQ(rec_.calls[2], "graphs 0");

    rec_.calls.clear();
    rec_.confirm_answer = 0;
    LOAD_GRAPH_OPTION_F(1, 0, nullptr, 0);
    // The file's two rows come on top of the one live row.
    EXPECT_EQ(DevicesN, 3);
    // Loaded files and hardware are closed before the hardware is started again, and the graphs
    // are made last.
    const std::vector<std::string> expected = {"load dialog Choose file",
                                               "confirm Warning! Don't load hardware settings from grb file?",
                                               "close files", "close hardware", "init hardware", "graphs 0"};
    EXPECT_EQ(rec_.calls, expected);
}

TEST_F(SettingsFile, SaveCommandsAndStartUpUseTheProgramDirectory)
{
    const char* previous = std::getenv("VELMORA_PROGRAM_DIR");
    // An unset and an empty variable both end up as an empty string here, and the end of the test
    // removes the variable in either case.
    const std::string saved_dir = previous ? previous : "";
    ASSERT_EQ(setenv("VELMORA_PROGRAM_DIR", dir_.path().c_str(), 1), 0);
    // SetUp does not reset this global, so the test puts it back itself. The checks up to there
    // are EXPECTs, which let the test run on to that point.
    const std::string saved_velmora_path = VelmoraPath;
    VelmoraPath[0] = '\0'; // before start-up has found the program directory
    SettingsFileCalls.show_status = [](const char* text) { recorded->calls.push_back(text); };
    SettingsFileCalls.choose_save_file = [](const char*, std::string& chosen) {
        chosen = recorded->chosen;
        return true;
    };
    Language = 1;
    SAVE_GRAPH_OPTION_DEF_F(1, 0, nullptr, 0);
    EXPECT_TRUE(std::filesystem::exists(dir_ / "velmora2.grb"));
    EXPECT_EQ(rec_.calls, std::vector<std::string>{"Settings saved succesfully"});

    rec_.chosen = (dir_ / "chosen.grb").string();
    // The third argument is the event: 2 must leave the disk untouched, and 1 saves.
    SAVE_GRB_F(0, 0, 2, nullptr, 0, 0); // not a commit
    EXPECT_FALSE(std::filesystem::exists(rec_.chosen));
    SAVE_GRB_F(0, 0, 1, nullptr, 0, 0);
    EXPECT_TRUE(std::filesystem::exists(rec_.chosen));

    // A named file that cannot be read falls back to the default one.
    Language = 0;
    // The default file was saved while Language was 1, so the change from 0 to 1 proves that it
    // was the one loaded.
    EXPECT_EQ(LoadStartupSettings((dir_ / "absent.grb").string()), 0);
    EXPECT_EQ(Language, 1);
    std::filesystem::remove(dir_ / "velmora2.grb");
    EXPECT_EQ(LoadStartupSettings(""), 1);

    // Once start-up has found it, the program directory is where the
    // default file goes, as at shut-down.
    const std::filesystem::path program_dir = dir_ / "program";
    std::filesystem::create_directory(program_dir);
    // The environment variable still names the outer directory, so finding the file in the inner
    // one shows that this path takes precedence once it is set.
    CopyTextField(VelmoraPath, sizeof VelmoraPath, (program_dir.string() + "/").c_str());
    SAVE_GRAPH_OPTION_DEF_F(1, 0, nullptr, 0);
    EXPECT_TRUE(std::filesystem::exists(program_dir / "velmora2.grb"));
    CopyTextField(VelmoraPath, sizeof VelmoraPath, saved_velmora_path.c_str());
    if (saved_dir.empty())
        unsetenv("VELMORA_PROGRAM_DIR");
    else
        setenv("VELMORA_PROGRAM_DIR", saved_dir.c_str(), 1);
}

TEST_F(SettingsFile, PluginEntriesReachTheHostWithTheirMarks)
{
    // Static so that the hooks can use it without a capture. It outlives the test, hence the
    // clear.
    static std::vector<std::string> seen;
    seen.clear();
    SettingsFileCalls.create_plugin_list = [] { seen.push_back("list"); };
    SettingsFileCalls.restore_plugin_entry = [](std::span<const std::byte, GrbPluginEntryBytes> entry,
                                                std::span<const std::uint8_t, GrbPluginObjects> no_save) {
        // The entry starts with its name, and the zero padding behind the name ends the string.
        // Mark 2 is appended to show that each entry arrives with its own block.
        seen.push_back(std::string(reinterpret_cast<const char*>(entry.data())) + " " + std::to_string(no_save[2]));
    };
    GrbSpec spec;
    spec.plugins = 2;
    const auto path = dir_ / "plugins.grb";
    WriteFile(path, BuildGrb(spec));
    ASSERT_EQ(LoadVelmoraOption(path, 0), 0);
    // The list is created once, before the first entry, and the entries follow in file order.
    EXPECT_EQ(seen, (std::vector<std::string>{"list", "Plug0 1", "Plug1 1"}));
}

TEST(XScaleHistory, NewSpansGoInFrontAndKnownOnesAreOnlySelected)
{
    // This test does not use the fixture, so it has to empty the history itself.
    GraphSetting = GraphSettingStr{};
    // Raised to the lower limit and stored as 10. After 100 the history is 100, 10, so the next
    // call finds 10 already known.
    ChangeXScaleHistory(0, 5);    // below 10
    ChangeXScaleHistory(0, 100);
    ChangeXScaleHistory(0, 10);   // known: selected, not moved
    EXPECT_EQ(GraphSetting.history_n, 2);
    EXPECT_EQ(GraphSetting.time_per_div_history[0], 100);
    EXPECT_EQ(GraphSetting.time_per_div_history[1], 10);
    EXPECT_EQ(GraphSetting.time_per_div, 10);
    // A negative span is ignored and not raised to 10 as 5 was; the checks above would not tell a
    // second entry of 10 apart, but the selected span must stay as it is.
    ChangeXScaleHistory(0, -1);
    EXPECT_EQ(GraphSetting.time_per_div, 10);
    // Twenty new spans, 1000 to 1019, are more than the history holds: the count stops at 16 and
    // the last one added still goes in front.
    for (int i = 0; i < 20; ++i) ChangeXScaleHistory(0, 1000 + i);
    EXPECT_EQ(GraphSetting.history_n, 16);
    EXPECT_EQ(GraphSetting.time_per_div_history[0], 1019);
}

} // namespace
