// Opening records, comparing their settings, record naming and record
// information.
#include <clocale>
#include <cmath>

#include "platform/utility/clock_manual.h"
#include "tests/record_files/file_support.h"
#include "tests/support/numbered.h"

namespace record_files_test {
namespace {

// Writes records with the program's own writers or as byte images, opens them, and checks the
// global state that results: device rows, segments, record flags, the loaded name and the messages
// shown. Further tests cover the comparison of a record's settings with the present ones, the
// confirmation of overwriting, record file names and the texts that describe a record. DevicesTree
// and DevicesN must be set up before each load, since they decide whether a record joins an
// existing row or adds one. Hooks in RecordFileCalls stand in for the display, so a test can count
// questions and read messages.
class OpenRecordTest : public RecordFilesTest {};

TEST_F(OpenRecordTest, RecordJustWrittenReopensAsTheSameRecord)
{
    MakeDeviceRow(0, "S1");
    DevicesN = 1;
    ASSERT_EQ(AddOneSegment(), AddSegmentOk);
    ASSERT_EQ(AddOneSegment(), AddSegmentOk);
    // The two lengths add up to the 1000 frames that MakeDeviceRow gives the row.
    SegmentsNew[0][0]->seg_length = 300;
    SegmentsNew[1][0]->seg_length = 700;
    std::strcpy(SegmentsComment[1], "second");
    const std::string par = RecordRow(0, "rec");
    const std::string list = (dir / "rec.gfl").string();
    ASSERT_EQ(WriteGflFile(list.c_str(), {par}), 0);

    EXPECT_EQ(LoadGflFile(list.c_str(), 2), 0);
    EXPECT_TRUE(messages.empty());
    ASSERT_EQ(DevicesN, 1);
    const DeviceTreeStr& d = DevicesTree[0];
    // The serial matches the row still in the tree, so the record joins that row instead of adding
    // a file-only one.
    EXPECT_EQ(d.from_file, 0);
    EXPECT_EQ(d.data_present, 1);
    EXPECT_EQ(d.nch, 2);
    EXPECT_EQ(d.kadr_chan[1], 3);
    EXPECT_DOUBLE_EQ(d.kadr_period, 1000.0);
    EXPECT_EQ(d.kadrs_inputed, 1000u);
    ASSERT_EQ(SegmentsN.load(), 2);
    EXPECT_EQ(SegmentsNew[1][0]->seg_length, 700);
    EXPECT_STREQ(SegmentsComment[1], "second");
    EXPECT_EQ(DataOn.load(), 1);
    EXPECT_EQ(DiskOn.load(), 1);
    EXPECT_NE(Memory[0].dat_file, -1);
    EXPECT_STREQ(LoadedFileName, list.c_str());
}

TEST_F(OpenRecordTest, MergeBySerialKeepsUsedAndOpenedAndTheDevice)
{
    MakeDeviceRow(0, "OTHER");
    MakeDeviceRow(1, "S1");
    DevicesN = 2;
    // The record is written from row 1 while row 0 has another serial, so the load has to find its
    // row by serial and not by position.
    const std::string par = RecordRow(1, "s1");
    DevicesTree[1].used = 1;
    DevicesTree[1].opened = 1;
    // The file says neither used nor opened.
    Image f(0);
    f.bytes = ReadAll(par);
    const std::size_t d = 17135 + 120;
    // Both flags are set to 0 in the file, so the ones found after loading can only have come from
    // the row in the tree. Image does not check bounds; the file must reach at least byte 17267
    // for these writes.
    f.put<std::int32_t>(d + 4, 0);
    f.put<std::int32_t>(d + 8, 0);
    WriteAll(par, f.bytes);

    EXPECT_EQ(LoadParFile(par.c_str(), 2), 0);
    ASSERT_EQ(DevicesN, 2);
    EXPECT_EQ(DevicesTree[1].used, 1);
    EXPECT_EQ(DevicesTree[1].opened, 1);
    EXPECT_EQ(DevicesTree[1].from_file, 0);
    EXPECT_EQ(DevicesTree[1].data_present, 1);
    EXPECT_EQ(DevicesTree[0].data_present, 0);

    // Closing keeps a row that stands for a device and takes away only its data. Compare the next
    // test, where the row came from the file and goes.
    CloseLoadedFiles();
    EXPECT_EQ(DevicesN, 2);
    EXPECT_EQ(DevicesTree[1].data_present, 0);
}

TEST_F(OpenRecordTest, UnknownSerialAddsAFileOnlyRowThatClosingRemoves)
{
    MakeDeviceRow(0, "NEW");
    DevicesN = 1;
    const std::string par = RecordRow(0, "new");
    // The file carries the serial NEW. Replacing the row by KNOWN leaves no row for it to match.
    DevicesTree[0] = DeviceTreeStr{};
    MakeDeviceRow(0, "KNOWN");

    EXPECT_EQ(LoadParFile(par.c_str(), 2), 0);
    ASSERT_EQ(DevicesN, 2);
    EXPECT_EQ(DevicesTree[1].from_file, 1);
    // The row was in use when the record was written, but a row that exists only because of a file
    // does not count as used.
    EXPECT_EQ(DevicesTree[1].used, 0);
    CloseLoadedFiles();
    EXPECT_EQ(DevicesN, 1);
    EXPECT_STREQ(DevicesTree[0].serial, "KNOWN");
}

TEST_F(OpenRecordTest, FullTreeRefusesANewDevice)
{
    MakeDeviceRow(0, "NEW");
    DevicesN = 1;
    // The record has to be written first, because the loop below overwrites row 0 along with the
    // rest of the tree.
    const std::string par = RecordRow(0, "new");
    for (int r = 0; r < MaxDevices; ++r) MakeDeviceRow(r, testing_support::Numbered("R", r).c_str());
    DevicesN = MaxDevices;
    EXPECT_EQ(LoadParFile(par.c_str(), 2), 1);
    EXPECT_EQ(DevicesN, MaxDevices);
    ASSERT_FALSE(messages.empty());
    EXPECT_NE(messages[0].find("Too many devices"), std::string::npos);
    EXPECT_EQ(DataOn.load(), 0);
}

TEST_F(OpenRecordTest, RunListWithAMissingMiddleFileLoadsTheOthersAndNamesIt)
{
    std::vector<std::string> pars;
    for (int i = 0; i < 3; ++i) {
        // Each pass reuses row 0 under a new serial, so the three files describe three different
        // devices.
        MakeDeviceRow(0, testing_support::Numbered("F", i).c_str());
        DevicesN = 1;
        pars.push_back(RecordRow(0, testing_support::Numbered("f", i)));
    }
    // An empty tree makes each loaded file add its own row, which lets the rows be checked against
    // the order of the list.
    DevicesN = 0;
    std::filesystem::remove(pars[1]);
    const std::string list = (dir / "three.gfl").string();
    ASSERT_EQ(WriteGflFile(list.c_str(), pars), 0);
    messages.clear();

    // One missing file is enough for a return of 1, yet the other two are loaded and take
    // neighbouring rows with no gap.
    EXPECT_EQ(LoadGflFile(list.c_str(), 0), 1);
    ASSERT_EQ(DevicesN, 2);
    EXPECT_STREQ(DevicesTree[0].serial, "F0");
    EXPECT_STREQ(DevicesTree[1].serial, "F2");
    EXPECT_EQ(DevicesTree[0].data_present + DevicesTree[1].data_present, 2);
    EXPECT_EQ(DataOn.load(), 1);
    EXPECT_EQ(DiskOn.load(), 1);
    ASSERT_FALSE(messages.empty());
    const std::string& summary = messages.back();
    // The last message is the summary. It has to name the missing file exactly once and neither of
    // the files that were loaded.
    EXPECT_EQ(summary.find(Msg(Filenew5String)), 0u);
    const auto first = summary.find(pars[1]);
    ASSERT_NE(first, std::string::npos);
    EXPECT_EQ(summary.find(pars[1], first + 1), std::string::npos);
    EXPECT_EQ(summary.find(pars[0]), std::string::npos);
    EXPECT_EQ(summary.find(pars[2]), std::string::npos);
}

TEST_F(OpenRecordTest, RunListLinesAreReadWholeWhateverTheirEnds)
{
    // A directory name long enough that the path passes 258 characters.
    const std::filesystem::path deep = dir.path() / std::string(240, 'd');
    // One name of 240 characters is still allowed on common Linux file systems, which stop at 255
    // bytes. It is the whole path that gets long.
    std::filesystem::create_directories(deep);
    std::vector<std::string> pars;
    for (int i = 0; i < 3; ++i) {
        MakeDeviceRow(0, testing_support::Numbered("L", i).c_str());
        DevicesN = 1;
        const std::string base = (deep / testing_support::Numbered("l", i)).string();
        WriteAll(base + ".dat", std::vector<std::byte>(4000));
        ASSERT_EQ(WriteParFile((base + ".par").c_str(), 0), 0);
        pars.push_back(base + ".par");
    }
    DevicesN = 0;
    ASSERT_GT(pars[0].size(), 258u);
    const std::string list = (dir / "ends.gfl").string();
    // Besides the three real paths the list holds an empty line, an indented line, a two-letter
    // line and a network path. The first path ends in CR LF and the last has no line end at all.
    // The load must succeed without a message, so the lines in between are passed over silently.
    WriteText(list, pars[0] + "\r\n\n   skipped\nab\n\\\\server\\x.par\n" + pars[1] + "\n" + pars[2]);

    EXPECT_EQ(LoadGflFile(list.c_str(), 2), 0);
    EXPECT_TRUE(messages.empty()) << messages.front();
    EXPECT_EQ(DevicesN, 3);
}

// A parameter file that cannot be read has loaded nothing: the record
// present stays, with the name it was opened under. One that was read but
// whose data file is missing closes the record.
TEST_F(OpenRecordTest, FailedLoadReturnsFailureAndClearsTheRecordFlagsOnlyOnceTheFileWasRead)
{
    DataOn = 1;
    DiskOn = 1;
    std::snprintf(LoadedFileName, sizeof LoadedFileName, "%s", "/d/before.gfl");
    // The parameter file itself does not exist, so both flags and the old name must come through
    // unchanged.
    EXPECT_EQ(LoadParFile((dir / "none.par").c_str(), 0), 1);
    EXPECT_EQ(DataOn.load(), 1);
    EXPECT_EQ(DiskOn.load(), 1);
    EXPECT_STREQ(LoadedFileName, "/d/before.gfl");

    MakeDeviceRow(0, "NODATA");
    DevicesN = 1;
    const std::string par = RecordRow(0, "nodata");
    std::filesystem::remove(dir / "nodata.dat");
    DevicesN = 0;
    // Here the parameter file is read and only its data file is missing. The flags go to 0, no row
    // stays behind, and the loaded name is already that of the failed file.
    EXPECT_EQ(LoadParFile(par.c_str(), 2), 1);
    EXPECT_EQ(DevicesN, 0);
    EXPECT_EQ(DataOn.load(), 0);
    EXPECT_EQ(DiskOn.load(), 0);
    EXPECT_STREQ(LoadedFileName, par.c_str());
}

TEST_F(OpenRecordTest, RecordKindIsToldByTheExtensionOnly)
{
    struct Case {
        const char* path;
        bool par;
    };
    // The last extension decides, in either letter case. ".gfl" before ".par" does not make a run
    // list, and ".par" in a directory name does not make a parameter file.
    const Case cases[] = {{"/d/a.gfl.par", true}, {"/d/a.PAR", true}, {"/d/x.par.d/a.gfl", false}};
    for (const Case& c : cases) {
        messages.clear();
        EXPECT_EQ(LoadNewVelmoraFile(c.path), 1) << c.path; // none exists
        ASSERT_FALSE(messages.empty()) << c.path;
        // A parameter file fails at the reader, a run list at its opening.
        EXPECT_EQ(messages[0].find("ERROR: Error opening file"), 0u) << c.path;
    }
    messages.clear();
    // An extension that is neither kind fails without any message, unlike the missing files above.
    EXPECT_EQ(LoadNewVelmoraFile("/d/a.par.txt"), 1);
    EXPECT_TRUE(messages.empty());
}

TEST_F(OpenRecordTest, ClosingMovesEveryTableWithItsRow)
{
    for (int r = 0; r < 5; ++r) {
        MakeDeviceRow(r, testing_support::Numbered("C", r).c_str());
        // A different value in each row of the second table shows whether its entries moved
        // together with the device rows.
        DevicesTreeOption[r].max_block_bytes = static_cast<std::uint32_t>(100 + r);
    }
    DevicesN = 5;
    // Removing rows 1 and 3 moves row 2 up by one and row 4 by two, so a single shift for all rows
    // would fail.
    DevicesTree[1].from_file = 1;
    DevicesTree[3].from_file = 1;
    CloseLoadedFiles();
    ASSERT_EQ(DevicesN, 3);
    const int kept[] = {0, 2, 4};
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(std::string(DevicesTree[i].serial), testing_support::Numbered("C", kept[i]));
        EXPECT_EQ(DevicesTreeOption[i].max_block_bytes, static_cast<std::uint32_t>(100 + kept[i]));
    }
}

TEST_F(OpenRecordTest, OldFileAlwaysAddsARowAndAsksAboutItsCalibration)
{
    Image im(223);
    im.text(0, "2571090,1618190");
    im.text(20, "U70");
    im.put<std::uint16_t>(65, 1);
    im.put<std::uint32_t>(67, 10);
    im.put<float>(83, 1.0f);
    WriteAll(dir / "old.par", im.bytes);
    // 20 bytes are ten two-byte samples, matching the 10 written at offset 67 and the segment
    // length expected below.
    WriteAll(dir / "old.dat", std::vector<std::byte>(20));
    MakeDeviceRow(0, "");
    DevicesN = 1;
    // The answer "No" must carry this present coefficient into the new row, where it is checked
    // after the load.
    ChannelSetting.chan_calibr_scale[0] = 3.0;
    int asked = 0;
    RecordFileCalls.ask_calibration = [&](const std::string&, const std::string&) {
        ++asked;
        return 2; // No: keep the present coefficients
    };
    EXPECT_EQ(LoadParFile((dir / "old.par").c_str(), 0), 0);
    EXPECT_EQ(asked, 1);
    ASSERT_EQ(DevicesN, 2);
    EXPECT_EQ(DevicesTree[1].from_file, 1);
    EXPECT_DOUBLE_EQ(DevicesTree[1].calibr_scale[0], 3.0);
    EXPECT_EQ(SegmentsN.load(), 1);
    EXPECT_EQ(SegmentsNew[0][1]->seg_length, 10);
    // ChannelSetting is global, so the coefficient is cleared again for the tests that follow.
    ChannelSetting.chan_calibr_scale[0] = 0.0;
}

// ---- Comparing and confirming --------------------------------------------------

TEST_F(OpenRecordTest, AspectsOfTheRecordSettings)
{
    MakeDeviceRow(0, "A");
    DevicesN = 1;
    CopyGraphSettingToDevicesTree(0); // the record was written with the present display settings
    DeviceTreeStr record = DevicesTree[0];
    // An unchanged copy must show no difference in any aspect. Without this, the ones expected
    // below could come from the set-up.
    for (int aspect = 0; aspect < 5; ++aspect) EXPECT_EQ(CompareSettings(&record, aspect, 0), 0) << aspect;

    DeviceTreeStr r = record;
    // Colours are compared up to the last of the 32 channels, although the row recorded only
    // channels 0 and 3.
    r.chan_color[31] = 1;
    EXPECT_EQ(CompareSettings(&r, 0, 0), 1);

    // The recorded X scale is compared through this global and not through the row passed in. It
    // must go back to 0 before the next check, or that check would report the scale instead of its
    // own change.
    ReadParTempTimePerDiv = 5; // only the X scale differs
    EXPECT_EQ(CompareSettings(&record, 1, 0), 1);
    ReadParTempTimePerDiv = 0;
    r = record;
    r.view_settings.not_equal_k[7] = 0.5;
    EXPECT_EQ(CompareSettings(&r, 1, 0), 1);

    r = record;
    // NaN is unequal even to itself, so the same NaN on both sides still counts as a difference in
    // calibration.
    r.calibr_scale[5] = std::nan("");
    DevicesTree[0].calibr_scale[5] = std::nan("");
    EXPECT_EQ(CompareSettings(&r, 2, 0), 1);

    DevicesTree[0].type_index = 8; // a four-channel module
    r = DevicesTree[0];
    // Channel 4 is the fifth, beyond the module's four, so switching it on is ignored. Channel 2
    // exists and counts.
    r.chan_on[4] = 1;
    EXPECT_EQ(CompareSettings(&r, 3, 0), 0);
    r.chan_on[2] = 1;
    EXPECT_EQ(CompareSettings(&r, 3, 0), 1);
}

// A record shorter than the screen is shown fitted to the screen, so two X
// scales that each show it whole show it alike: the record of a run the
// program fitted after it was written brings no other scale. The row: 1000
// frames of 1 ms, 10 000 000 native units, 2 500 000 a division on four.
TEST_F(OpenRecordTest, XScalesDifferOnlyWhereTheyShowTheRecordDifferently)
{
    MakeDeviceRow(0, "A");
    DevicesN = 1;
    WindowSetting.x_div_n = 4;
    CopyGraphSettingToDevicesTree(0);
    const DeviceTreeStr record = DevicesTree[0];
    const GraphSettingStr graphs = GraphSetting;
    struct Case {
        const char* what;
        std::int64_t recorded, present;
        std::uint64_t frames;
        int differs;
    };
    // A screen shows four divisions. 2,500,000 * 4 is exactly the record's 10,000,000 units, so
    // the record is shown whole, while 2,499,999 * 4 = 9,999,996 cuts off its end. Equal scales
    // never differ here, even at 2,000,000, where only 8,000,000 units are visible.
    const Case cases[] = {
        {"both show it whole, one fitted to it", 36'764'705, 2'500'000, 1000, 0},
        {"the present scale shows a part of it", 36'764'705, 2'499'999, 1000, 1},
        {"the recorded scale shows a part of it", 2'499'999, 2'500'000, 1000, 1},
        {"the same scale over a part of it", 2'000'000, 2'000'000, 1000, 0},
        {"a record of no frames is shown at either scale", 36'764'705, 2'500'000, 0, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        DeviceTreeStr r = record;
        // The record's length is taken from the row passed in, so the frame count is changed in
        // the copy and the tree stays as it is.
        r.kadrs_inputed = c.frames;
        ReadParTempTimePerDiv = c.recorded;
        GraphSetting.time_per_div = c.present;
        EXPECT_EQ(CompareSettings(&r, 1, 0), c.differs);
    }
    GraphSetting = graphs;
    ReadParTempTimePerDiv = 0;
}

TEST_F(OpenRecordTest, ConfirmationModes)
{
    int shown = 0;
    RecordFileCalls.confirm_panel = [&](int, int, int, int) {
        ++shown;
        return ConfirmAnswer{0, 0, 1, 0};
    };
    // Starting from -1 shows that the call really writes all three answers.
    int ch = -1, win = -1, cal = -1;

    // Mode 2 accepts everything without showing the panel, so each answer is 1 and the sum is 3.
    FileConfirmSetting[3] = 2;
    EXPECT_EQ(ConfirmForOverWrite(1, 1, 1, 1, &ch, &win, &cal), 0);
    EXPECT_EQ(shown, 0);
    EXPECT_EQ(ch + win + cal, 3);

    FileConfirmSetting[3] = 0;
    // With Autoload on there is no panel either, and the first three arguments come back as the
    // answers: 1, 0, 1.
    Autoload = 1;
    EXPECT_EQ(ConfirmForOverWrite(1, 0, 1, 0, &ch, &win, &cal), 0);
    EXPECT_EQ(shown, 0);
    EXPECT_EQ(ch, 1);
    EXPECT_EQ(win, 0);
    EXPECT_EQ(cal, 1);

    Autoload = 0;
    EXPECT_EQ(ConfirmForOverWrite(1, 1, 1, 0, &ch, &win, &cal), 0);
    EXPECT_EQ(shown, 1);
    // Showing the panel moves the mode from 0 to 1, and in that mode the next call shows no panel.
    EXPECT_EQ(FileConfirmSetting[3], 1);
    // Later files of the same load reuse the answer.
    EXPECT_EQ(ConfirmForOverWrite(1, 1, 0, 0, &ch, &win, &cal), 0);
    EXPECT_EQ(shown, 1);
    EXPECT_EQ(ch, 0);
    EXPECT_EQ(win, 1);
    EXPECT_EQ(cal, 0);
}

// ---- Record naming ---------------------------------------------------------------

TEST_F(OpenRecordTest, FileNamesFromTheNamingOptions)
{
    util::LocalDateTime when{};
    when.year = 2024;
    when.month = 3;
    when.day = 5;
    when.hour = 14;
    when.minute = 7;
    when.second = 9;
    // The manual clock counts nanoseconds, hence the factor. Starting from a local date and time
    // makes the expected names hold in any time zone. The scope object has to live until the end
    // of the loop.
    util::ManualClockScope clock(*util::LocalDateTimeToSeconds(when) * 1'000'000'000);
    const AdcSettingStr saved = AdcSetting;
    struct Case {
        const char* base;
        int counter_on, counter, time, date, use_base;
        const char* name;
    };
    // With the counter on, the name is the base and the counter, and the options for date, time
    // and base have no effect. The counter is padded to four digits but not cut, so 7 gives 0007
    // and 12345 stays whole. Slashes and backslashes become dashes so that a name cannot lead into
    // another directory, and a bare ".." becomes "--" for the same reason.
    const Case cases[] = {
        {"test", 0, 0, 0, 0, 1, "test"},
        {"test", 0, 0, 0, 1, 1, "test_05-03-2024"},
        {"test", 0, 0, 1, 0, 1, "test_14-07-09"},
        {"test", 0, 0, 1, 1, 1, "test_05-03-2024_14-07-09"},
        {"test", 0, 0, 0, 1, 0, "05-03-2024"},
        {"test", 0, 0, 1, 1, 0, "05-03-2024_14-07-09"},
        {"test", 0, 0, 0, 0, 0, ""},
        {"run", 1, 7, 1, 1, 0, "run_0007"},
        {"run", 1, 12345, 0, 0, 1, "run_12345"},
        {"a:b", 1, 0, 0, 0, 1, "a:b_0000"},
        {"a:b", 0, 0, 0, 0, 1, "a-b"},
        {"../up", 0, 0, 0, 0, 1, "..-up"},
        {"..", 0, 0, 0, 0, 1, "--"},
        {"x/y\\z", 1, 1, 0, 0, 1, "x-y-z_0001"},
    };
    for (const Case& c : cases) {
        std::strcpy(AdcSetting.file_name_base, c.base);
        AdcSetting.name_autoincrement = c.counter_on;
        AdcSetting.name_counter = c.counter;
        AdcSetting.name_add_time = c.time;
        AdcSetting.name_add_date = c.date;
        AdcSetting.name_use_base = c.use_base;
        char name[256];
        // The return value is the length of the name in bytes, which is 0 when no part of the name
        // is switched on.
        EXPECT_EQ(MakeFileName(name, sizeof name), static_cast<int>(std::strlen(c.name))) << c.name;
        EXPECT_STREQ(name, c.name);
    }
    AdcSetting = saved;
}

TEST_F(OpenRecordTest, PreviewTakesTheSuffixOfTheFirstDeviceThatIsNoCrate)
{
    const AdcSettingStr saved = AdcSetting;
    std::strcpy(AdcSetting.file_name_base, "rec");
    AdcSetting.name_autoincrement = 0;
    AdcSetting.name_add_time = AdcSetting.name_add_date = 0;
    AdcSetting.name_use_base = 1;
    MakeDeviceRow(0, "C");
    DevicesTree[0].type_index = 11; // a crate
    MakeDeviceRow(1, "M1");
    DevicesTree[1].used = 0;
    std::strcpy(DevicesTree[1].file_suffix, "_off");
    MakeDeviceRow(2, "M2");
    std::strcpy(DevicesTree[2].file_suffix, "_on");
    DevicesN = 3;
    // Row 0 is a crate and row 1 is not in use, so the suffix comes from row 2.
    EXPECT_EQ(ShowFileNameOptions().preview, "rec_on");
    // The row holds code page 1251; the file name is made in UTF-8.
    std::strcpy(DevicesTree[2].file_suffix, "_\xE4\xE0\xF2\xF7\xE8\xEA");
    // Each of the six letters is one byte in the row and two bytes in UTF-8, so copying the bytes
    // unchanged would not match.
    EXPECT_EQ(ShowFileNameOptions().preview, "rec_датчик");
    DevicesTree[2].used = 0;
    // When no module is in use, the first row that is not a crate gives the suffix even though it
    // is unused.
    EXPECT_EQ(ShowFileNameOptions().preview, "rec_off");
    DevicesN = 1;
    // Only the crate is left, so the name has no suffix.
    EXPECT_EQ(ShowFileNameOptions().preview, "rec");
    AdcSetting = saved;
}

TEST_F(OpenRecordTest, VolumesThatHoldLargeFilesCountAsNtfs)
{
    const AdcSettingStr saved = AdcSetting;
    std::strcpy(AdcSetting.data_dir, dir.path().c_str());
    EXPECT_EQ(IsNtfs(), 1); // the test directory lies on a Linux file system
    std::strcpy(AdcSetting.data_dir, "/no/such/dir");
    // A directory that does not exist counts as a volume without large files.
    EXPECT_EQ(IsNtfs(), 0);
    AdcSetting = saved;
}

// ---- Record information -------------------------------------------------------------

TEST_F(OpenRecordTest, TitleStatusLineAndInformation)
{
    EXPECT_EQ(MakeWindowTitle(""), "Velmora2, version  2.36.02");
    EXPECT_EQ(MakeWindowTitle("/d/r.gfl"), "Velmora2, version  2.36.02; file /d/r.gfl");

    MakeDeviceRow(0, "D0");
    DeviceTreeStr& a = DevicesTree[0];
    a.nch = 3;
    // Frames hold the channels in the order 4, 0, 7, and the names must be listed in that order
    // and not by channel number.
    a.kadr_chan[0] = 4;
    a.kadr_chan[1] = 0;
    a.kadr_chan[2] = 7;
    std::strcpy(a.chan_name[4], "four");
    std::strcpy(a.chan_name[0], "zero");
    std::strcpy(a.chan_name[7], "seven");
    a.data_present = 1;
    std::strcpy(a.dat_file_name, "/d/r_D0");
    MakeDeviceRow(1, "D1");
    DevicesTree[1].type_index = 7; // P21
    // The revision is printed in hexadecimal, so 0x1A appears as "1A" and not as 26.
    DevicesTree[1].revision = 0x1A;
    DevicesTree[1].data_present = 1;
    DevicesN = 2;
    DataOn = 1;
    DiskOn = 1;
    WindowSetting.x_units = 2;

    // 1000 frames of 1 ms last 1.000 s, and 1000 * 3 channels * 2 bytes are 6000 bytes, shown as
    // 0.006 Mb. The file names are the stored name with each extension added.
    const std::string info = MakeRecordInfoText();
    EXPECT_NE(info.find("ADC board name: U70, serial number: D0\nInput duration, seconds: 1.000\n"
                        "Input time: 05-03-2024 14:07:09\nData bulk, Mb: 0.006\nNumber of ADC channels :  3\n"
                        "Data from ADC channels: four, zero, seven\nADC sample rate per channel, kHz: 1.000\n"
                        "Parameters file: /d/r_D0.par\nData file: /d/r_D0.dat\n\n"
                        "ADC board name: P21, serial number: D1, Revision 1A\nData bulk"),
              std::string::npos)
        << info;
    // The search starts at the second serial, so it looks for a duration line in the block of the
    // P21 row alone. That row must not have one.
    EXPECT_EQ(info.find("Input duration", info.find("D1")), std::string::npos);

    std::strcpy(LoadedFileName, "/d/r.gfl");
    SegmentIndex = 0;
    EXPECT_EQ(MakeStatusLine(), "Input onset 05-03-2024 14:07:09, File /d/r.gfl, Duration 1.00 seconds");
    SegmentIndex = 0;
}

TEST_F(OpenRecordTest, NewEmptiesTheDisplay)
{
    // The status line is expected to end up empty. Starting it at "x" shows that the hook was
    // called and did not merely leave it alone.
    std::string title = "x", status = "x";
    // The hook receives a function that makes the title, not the title itself. Calling it at once
    // captures the text for the state at that moment. The hooks refer to locals of this test and
    // must not be called after it ends.
    RecordFileCalls.set_title = [&](std::function<std::string()> make) { title = make(); };
    RecordFileCalls.set_status_line = [&](std::function<std::string()> make) { status = make(); };
    MakeDeviceRow(0, "N");
    DevicesN = 1;
    const std::string par = RecordRow(0, "n");
    ASSERT_EQ(LoadParFile(par.c_str(), 2), 0);
    EXPECT_NE(title.find(par), std::string::npos);
    NEW_F();
    EXPECT_EQ(title, "Velmora2, version  2.36.02");
    EXPECT_EQ(status, "");
    EXPECT_EQ(DataOn.load(), 0);
    // NEW_F closes the record but the device row remains, just without data.
    EXPECT_EQ(DevicesTree[0].data_present, 0);

    // This replaces the fixture's collector, so the title and the text of the next message can be
    // checked together.
    RecordFileCalls.message = [&](const std::string& t, const std::string& text) { title = t + "|" + text; };
    INFO_F();
    EXPECT_EQ(title, "Information|No data loaded");
}

} // namespace
} // namespace record_files_test
