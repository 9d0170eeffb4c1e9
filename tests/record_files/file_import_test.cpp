// Import of raw sample files, saving a record under a new name, and the
// picture of the main panel.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>

#include "file_support.h"
#include "shared/main_state.h"
#include "record_files/calibr.h"
#include "shell/main_start.h"
#include "platform/ui/ui_gtest.h"
#include "platform/ui/userint.h"
#include "record_files/file_export.h"
#include "record_files/file_import.h"
#include "display/graph.h"
#include "shared/file_new_vars.h"
#include "record_files/file_save.h"
#include "record_files/print.h"
#include "velmora_uir.h"
#include "tests/support/contrast.h"
#include "tests/support/numbered.h"

namespace {

using namespace record_files_test;

// Fixture for tests that call ImportBinaryFile and SaveRecordAs directly, without a dialog. The
// sample type and the file path are not arguments of the import: it takes them from ImportDataType
// and from SetImportFilePath, so a test sets both before the call.
class ImportTest : public RecordFilesTest {
protected:
    void TearDown() override
    {
        // The type is a global that outlives the test. Some tests leave it at 1 or 3, and the
        // tests that write int16 files without setting it would then be read with the wrong sample
        // size.
        ImportDataType = 0;
        RecordFilesTest::TearDown();
    }
    // Writes the bytes into the test's directory and also selects that file for the next
    // ImportBinaryFile. The selection stays until it is replaced, so later imports in the same
    // test read the same file.
    std::string RawFile(const std::string& name, const std::vector<std::byte>& bytes)
    {
        const std::string path = (dir / name).string();
        WriteAll(path, bytes);
        SetImportFilePath(path);
        return path;
    }
};

std::vector<std::byte> Int16s(const std::vector<std::int16_t>& v)
{
    // Two bytes per sample, copied in the byte order of the machine the test runs on.
    std::vector<std::byte> b(v.size() * 2);
    std::memcpy(b.data(), v.data(), b.size());
    return b;
}

TEST_F(ImportTest, RawInt16FileBecomesTheImportedDevice)
{
    RawFile("raw.bin", Int16s({32767, 16383, -5, 7, 1, 2}));
    // The arguments are the channel count, the code at full scale, the frame rate in Hz and the
    // range in volts. The result is 0 when the record was taken and 1 when it was refused.
    ASSERT_EQ(ImportBinaryFile(2, 32767, 250.0, 10.0), 0);
    ASSERT_EQ(DevicesN, 1);
    const DeviceTreeStr& d = DevicesTree[0];
    EXPECT_EQ(d.type_index, 0);
    // Six samples over two channels make three frames.
    EXPECT_EQ(d.samples_inputed, 6u);
    EXPECT_EQ(d.kadrs_inputed, 3u);
    // The period is in microseconds, 1,000,000 / 250 = 4000, while kadr_rate below is in kHz, so
    // 250 Hz reads 0.25. The input time is in seconds: 3 frames / 250 = 0.012.
    EXPECT_DOUBLE_EQ(d.kadr_period, 4000.0);
    EXPECT_FLOAT_EQ(d.kadr_rate, 0.25f);
    EXPECT_DOUBLE_EQ(d.real_input_time, 3.0 / 250.0);
    // Channel names count from 1 and the arrays from 0, so index 1 is "Channel 2". Index 2 must be
    // off, as the file has two channels.
    EXPECT_STREQ(d.chan_name[1], "Channel 2");
    EXPECT_EQ(d.chan_on[1], 1);
    EXPECT_EQ(d.chan_on[2], 0);
    EXPECT_EQ(d.from_file, 1);
    EXPECT_EQ(DataOn.load(), 1);
    EXPECT_EQ(Hardware[0].data_format, FormatInt16);
    // The samples are read in place.
    EXPECT_DOUBLE_EQ(GetAdcUMode(1, 0, 1, 0), 7.0);
    // The last argument picks the unit: 0 above gives the raw code and 1 gives volts. Here the
    // first sample is at full scale, 32767 * 10 / 32767 = 10 V.
    EXPECT_NEAR(GetAdcUMode(0, 0, 0, 1), 10.0, 1e-9);
    EXPECT_TRUE(messages.empty());

    // A second import replaces the first.
    ImportDataType = 3;
    // 48 bytes of type 3 are six 8-byte doubles, which over three channels make two frames. A
    // DevicesN still at 1 shows that the first import's row was not kept beside the new one.
    RawFile("raw2.dat", std::vector<std::byte>(48));
    ASSERT_EQ(ImportBinaryFile(3, 10, 1000.0, 10.0), 0);
    EXPECT_EQ(DevicesN, 1);
    EXPECT_EQ(DevicesTree[0].kadrs_inputed, 2u);
}

TEST_F(ImportTest, BrokenFilesAndAbsurdOptionsAreReported)
{
    // 10 bytes of int16 over 2 channels: 2 frames, the last sample is left over.
    RawFile("odd.bin", std::vector<std::byte>(10));
    ASSERT_EQ(ImportBinaryFile(2, 32767, 1000.0, 10.0), 0);
    EXPECT_EQ(DevicesTree[0].kadrs_inputed, 2u);
    // Left-over bytes bring a message but no refusal: the import above returned 0 and the whole
    // frames are there.
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_NE(messages[0].find("not a whole number of frames: the last 2 bytes"), std::string::npos) << messages[0];

    messages.clear();
    ImportDataType = 1;
    // Type 1 is int32, so a frame of two channels takes 8 bytes and this file is one byte short of
    // a single frame.
    RawFile("short.bin", std::vector<std::byte>(7));
    EXPECT_EQ(ImportBinaryFile(2, 32767, 1000.0, 10.0), 1);
    // The record imported from odd.bin is gone as well: a file too short is refused only after the
    // old record was closed, unlike the bad options further down.
    EXPECT_EQ(DataOn.load(), 0);
    EXPECT_EQ(DevicesN, 0);
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_NE(messages[0].find("shorter than one frame"), std::string::npos);

    messages.clear();
    SetImportFilePath((dir / "missing.bin").string());
    EXPECT_EQ(ImportBinaryFile(1, 32767, 1000.0, 10.0), 1);
    EXPECT_EQ(messages, std::vector<std::string>{"ERROR: Error opening data file"});

    // Rates whose frame period no time of the program can hold are refused
    // like the others, before the present record goes.
    for (const auto& [channels, code, rate] :
         {std::tuple{0, 1, 1.0}, {33, 1, 1.0}, {1, 0, 1.0}, {1, 1, 0.0}, {1, 1, -5.0}, {1, 1, 1e-42}, {1, 1, 1e-7},
          {1, 1, 2e9}, {1, 1, std::numeric_limits<double>::infinity()}}) {
        // The path still names the missing file here. Getting the options message instead of the
        // one about opening the file shows that the options are checked first. The list is cleared
        // on each pass because it is compared as a whole.
        messages.clear();
        EXPECT_EQ(ImportBinaryFile(channels, code, rate, 10.0), 1) << rate;
        EXPECT_EQ(messages, std::vector<std::string>{std::string("ERROR: ") + Msg(Import3String)}) << rate;
    }
    // The slowest rate allowed still gives a record the graphs can show.
    messages.clear();
    // Back to int16 after the int32 case above: 400 bytes on one channel are 200 frames. The rate
    // of 1e-6 Hz is a period of 1e12 microseconds, while 1e-7 Hz in the list above is already
    // refused.
    ImportDataType = 0;
    RawFile("slow.bin", std::vector<std::byte>(400));
    ASSERT_EQ(ImportBinaryFile(1, 32767, 1e-6, 10.0), 0);
    EXPECT_EQ(DevicesTree[0].kadrs_inputed, 200u);
    EXPECT_TRUE(messages.empty());
}

// The size is in bytes, not in elements: six int16 values are passed as 12.
std::vector<std::byte> Bytes(const void* data, std::size_t size)
{
    std::vector<std::byte> b(size);
    std::memcpy(b.data(), data, size);
    return b;
}

// The doubles of a binary float64 export, little-endian.
std::vector<double> Float64s(const std::vector<std::byte>& bytes)
{
    // The division drops an incomplete last value, so callers compare the number of values before
    // they index the result.
    std::vector<double> v(bytes.size() / 8);
    for (std::size_t i = 0; i < v.size(); ++i) {
        std::uint64_t bits = 0;
        // Byte k goes to bits 8k and up, which reads little-endian data the same way on any host.
        // The bits are then copied into the double, as a pointer cast would break the aliasing
        // rules.
        for (std::size_t k = 0; k < 8; ++k) bits |= std::to_integer<std::uint64_t>(bytes[i * 8 + k]) << (8 * k);
        std::memcpy(&v[i], &bits, 8);
    }
    return v;
}

// Every value of the imported record is the file's sample times the range
// over the code at full scale the user typed, on the screen (the channel's
// own mode, as cursors and blocks read it) and in volts and calibrated
// exports alike: a file of volts imported with equal range and code
// exports its own values.
TEST_F(ImportTest, ValuesAreTheFilesThroughTheTypedRangeAndCode)
{
    const std::vector<std::int16_t> int16s = {32767, -32767, 16384, 0, -8000, 8000};
    const std::vector<std::int32_t> int32s = {1000, -500, 1, 0};
    const std::vector<float> floats = {1.5f, -1.5f, 0.25f, -0.125f};
    const std::vector<double> doubles = {9.75, -3.0, 0.001, 2.5, -7.25, 0.0};
    // One file to import with the options typed for it. The rows below fill the fields by
    // position, so a new field must keep this order. The same numbers stand twice: packed in the
    // file's type, and as doubles from which the expected volts are worked out.
    struct Case {
        int type, channels, max_code;
        double range;
        std::vector<std::byte> bytes;
        std::vector<double> samples; // the file's numbers
    };
    // The types are 0 for int16, 1 for int32, 2 for float and 3 for double. The second row has
    // samples beyond its full-scale code: 32767 * 1.25 / 8000 is about 5.12 V, which must come
    // through without being clipped to the 1.25 V range.
    const Case cases[] = {
        {0, 2, 32767, 2.5, Bytes(int16s.data(), 12), {32767, -32767, 16384, 0, -8000, 8000}},
        {0, 1, 8000, 1.25, Bytes(int16s.data(), 12), {32767, -32767, 16384, 0, -8000, 8000}},
        {1, 2, 1000, 5.0, Bytes(int32s.data(), 16), {1000, -500, 1, 0}},
        {2, 2, 1, 1.0, Bytes(floats.data(), 16), {1.5, -1.5, 0.25, -0.125}},
        {3, 3, 10, 10.0, Bytes(doubles.data(), 48), {9.75, -3.0, 0.001, 2.5, -7.25, 0.0}},
    };
    // Float64s can read only a binary export of doubles. All channels, the whole record and a
    // decimation of 1 make the export hold exactly one value for each sample of the file.
    ExportBinaryOn = 1;
    ExportDoubleOn = 1;
    ExportAll = 1;
    ExportAllChannels = 1;
    ExportDecimation = 1;
    for (const Case& c : cases) {
        SCOPED_TRACE("type " + std::to_string(c.type) + ", range " + std::to_string(c.range));
        ImportDataType = c.type;
        RawFile("raw" + std::to_string(c.type) + ".bin", c.bytes);
        ASSERT_EQ(ImportBinaryFile(c.channels, c.max_code, 1000.0, c.range), 0);
        std::vector<double> volts;
        // For the first row, 16384 * 2.5 / 32767 is about 1.25004 V.
        for (const double sample : c.samples) volts.push_back(sample * c.range / c.max_code);
        // Samples are interleaved: i % channels is the channel and i / channels the frame. With
        // three channels, sample 4 is channel 1 of frame 1.
        for (std::size_t i = 0; i < volts.size(); ++i)
            EXPECT_NEAR(GetAdcU(static_cast<int>(i) % c.channels, 0, i / c.channels), volts[i], 1e-12) << i;
        // Both formats are held to the same volts, so an imported record must carry no calibration
        // that changes its values.
        for (const int format : {ChanFormatVolts, ChanFormatCalibrated}) {
            ExportOutputFormat = format;
            ASSERT_EQ(CollectExportChannels(), 0);
            ASSERT_EQ(PrepareExportRange(), "");
            const std::filesystem::path out = dir / "imported.vlt";
            ASSERT_EQ(WriteExportFile(out.c_str(), nullptr), 0);
            const std::vector<double> exported = Float64s(ReadAll(out));
            // Stops the test on a wrong count, since the loop below indexes the exported values by
            // the expected ones.
            ASSERT_EQ(exported.size(), volts.size()) << format;
            // The tolerance is absolute up to 1 V and grows with the value above that: 9.75 V may
            // differ by 9.75e-12.
            for (std::size_t i = 0; i < volts.size(); ++i)
                EXPECT_NEAR(exported[i], volts[i], 1e-12 * std::max(1.0, std::abs(volts[i]))) << format << " " << i;
        }
    }
    // A range that would give no volts at all is refused before the record goes.
    for (const double range : {0.0, -1.0}) {
        messages.clear();
        EXPECT_EQ(ImportBinaryFile(1, 1, 1000.0, range), 1);
        EXPECT_EQ(messages, std::vector<std::string>{std::string("ERROR: ") + Msg(Import3String)});
        // The row still there is the record of the last case above, untouched by the refusal.
        EXPECT_EQ(DevicesN, 1);
    }
}

TEST_F(ImportTest, SaveAsWritesParDatAndRunListAndReopensTheRecord)
{
    // Builds by hand a record that exists only in memory: DiskOn is 0 and the samples lie in
    // sample_buffer. The counts must agree with the buffer: 3 frames of 2 channels are 6 samples,
    // or 12 bytes.
    MakeDeviceRow(0, "A1");
    DeviceTreeStr& d = DevicesTree[0];
    d.kadrs_inputed = 3;
    d.samples_inputed = 6;
    d.data_present = 1;
    std::strcpy(d.file_suffix, "_A");
    const std::vector<std::int16_t> samples = {1, -2, 3, -4, 5, -6};
    Memory[0].sample_buffer = std::make_unique<std::byte[]>(12);
    std::memcpy(Memory[0].sample_buffer.get(), samples.data(), 12);
    Memory[0].sample_buffer_size = 12;
    DevicesN = 1;
    DataOn = 1;
    DiskOn = 0;

    const std::string chosen = (dir / "run.gfl").string();
    ASSERT_EQ(SaveRecordAs(chosen), 0) << (messages.empty() ? "" : messages[0]);
    // The device's file_suffix goes between the chosen name and the new extension, so run.gfl
    // gives run_A.dat and run_A.par. The run list holds the full path of the parameter file, ended
    // by CR LF.
    EXPECT_EQ(ReadAll(dir / "run_A.dat"), Int16s(samples));
    const auto list = ReadAll(dir / "run.gfl");
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(list.data()), list.size()), (dir / "run_A.par").string() + "\r\n");
    // The record now lies in the new files.
    EXPECT_EQ(DiskOn.load(), 1);
    // The test does not fix how many rows there are after reopening, and looks for the record in
    // the last one. Channel 3 is the second of the two in a frame, so frame 2 gives sample 2 * 2 +
    // 1 = 5, which is -6.
    ASSERT_GE(DevicesN, 1);
    EXPECT_EQ(DevicesTree[DevicesN - 1].kadrs_inputed, 3u);
    EXPECT_DOUBLE_EQ(GetAdcUMode(3, DevicesN - 1, 2, 0), -6.0);

    // Saving again under another name copies the data file.
    ASSERT_EQ(SaveRecordAs((dir / "copy.gfl").string()), 0);
    EXPECT_EQ(ReadAll(dir / "copy_A.dat"), Int16s(samples));
}

TEST_F(ImportTest, AFullDeviceTreeIsToldAndTheRecordShownIsKept)
{
    // Takes every row of the device table, though only row 0 holds data. The file and the options
    // below are valid, so the lack of a free row is the one thing left to refuse.
    for (int r = 0; r < MaxDevices; ++r) MakeDeviceRow(r, testing_support::Numbered("S", r).c_str());
    DevicesN = MaxDevices;
    DevicesTree[0].data_present = 1;
    DataOn = 1;
    RawFile("raw.bin", Int16s({1, 2}));
    EXPECT_EQ(ImportBinaryFile(1, 32767, 1000.0, 10.0), 1);
    EXPECT_EQ(messages, std::vector<std::string>{std::string("ERROR: ") + Msg(Filenew4String)});
    EXPECT_EQ(DataOn.load(), 1);
    EXPECT_EQ(DevicesTree[0].data_present, 1);
    EXPECT_EQ(DevicesN, MaxDevices);
}

TEST_F(ImportTest, ARunListThatCannotBeWrittenIsReported)
{
    MakeDeviceRow(0, "A1");
    DeviceTreeStr& d = DevicesTree[0];
    d.kadrs_inputed = 1;
    d.samples_inputed = 2;
    d.data_present = 1;
    // One frame of two int16 samples, 4 bytes, which make_unique sets to zero.
    Memory[0].sample_buffer = std::make_unique<std::byte[]>(4);
    Memory[0].sample_buffer_size = 4;
    DevicesN = 1;
    DataOn = 1;
    DiskOn = 0;
    std::filesystem::create_directory(dir / "taken.gfl"); // the run list's name is a directory
    EXPECT_EQ(SaveRecordAs((dir / "taken.gfl").string()), 1);
    EXPECT_EQ(messages, std::vector<std::string>{std::string("ERROR: ") + Msg(Save2String)});
    // With DiskOn still 0 the program goes on reading the samples from memory, which must not be
    // given up before the save has succeeded.
    EXPECT_EQ(DiskOn.load(), 0) << "the record stays in memory";
}

TEST_F(ImportTest, SaveWithoutRecordIsRefused)
{
    DataOn = 0;
    SAVE_F();
    EXPECT_EQ(messages, std::vector<std::string>{"ERROR: Nothing to save"});
}

// The import dialog of the File menu, through the program's own wiring.
class ImportDialogTest : public UiHarnessTest {
protected:
    void SetUp() override
    {
        UiHarnessTest::SetUp();
        // The resource directory must be set before LoadPanel, which is given a bare file name.
        // GraphPanel is a tab page of the main panel, so it can be fetched only once that panel is
        // loaded.
        SetUIResourceDirectory(VELMORA_TEST_BIN_DIR);
        InstallProgramCalls();
        RegisterMainCallbacks();
        panelHandle = LoadPanel(0, "velmora.uir", MAINPANEL);
        ASSERT_GT(panelHandle, 0) << GetLastUILoadError();
        GetPanelHandleFromTabPage(panelHandle, MAINPANEL_TAB, MAINPANEL_GRAPHS, &GraphPanel);
        DevicesN = 0;
        DataOn = 0;
        // The graph windows scale themselves, as a fresh start has them.
        saved_windows_ = WindowSetting;
        for (auto& autoscale : WindowSetting.autoscale) autoscale = 1;
    }
    void TearDown() override
    {
        // The files are closed while DevicesN still counts the rows that hold them.
        CloseLoadedFiles();
        DevicesN = 0;
        DataOn = 0;
        WindowSetting = saved_windows_;
        DiscardPanel(panelHandle);
        panelHandle = GraphPanel = 0;
        RecordFileCalls = RecordFileHooks{};
        UiHarnessTest::TearDown();
    }
    // Chooses a file of `bytes` in the import's file popup; returns the
    // options dialog that opens then.
    int ChooseFile(const std::string& path, const std::vector<std::byte>& bytes)
    {
        WriteAll(path, bytes);
        // The answer is queued before ImportF, because the file popup opens and takes it inside
        // that call. ImportF returns with the options dialog still open, so the active panel is
        // that dialog.
        uitest::AnswerFile(path);
        ImportF();
        return GetActivePanel();
    }
    testing_support::TempDir dir;
    WindowSettingStr saved_windows_{};
};

TEST_F(ImportDialogTest, OnlyOkImportsWithEveryValueTypedAndTheTitleNamesTheFile)
{
    const std::string path = (dir / "raw.bin").string();
    // Eight samples, which the two channels typed below turn into four frames.
    const int dialog = ChooseFile(path, Int16s({1, 2, 3, 4, 5, 6, 7, 8}));
    ASSERT_GT(dialog, 0);
    uitest::EnterValue(dialog, IMPORTOPT_CHANNELS, "2");
    uitest::EnterValue(dialog, IMPORTOPT_RATE, "250");
    EXPECT_EQ(DevicesN, 0) << "a committed field does not import";
    EXPECT_EQ(DataOn.load(), 0);
    uitest::PressButton(dialog, IMPORTOPT_OK);
    ASSERT_EQ(DevicesN, 1);
    EXPECT_EQ(DevicesTree[0].nch, 2);
    EXPECT_EQ(DevicesTree[0].kadrs_inputed, 4u);
    EXPECT_FLOAT_EQ(DevicesTree[0].kadr_rate, 0.25f);
    std::string title, status;
    GetPanelAttribute(panelHandle, ATTR_TITLE, &title);
    GetCtrlVal(panelHandle, MAINPANEL_STATUSLINE, &status);
    EXPECT_NE(title.find("; file " + path), std::string::npos) << title;
    EXPECT_NE(status.find(path), std::string::npos) << status;
}

// Every imported channel is drawn, and in a colour that stands out from the
// plot's background.
TEST_F(ImportDialogTest, ImportedChannelsAreDrawnInColoursThatCanBeSeen)
{
    const int dialog = ChooseFile((dir / "raw.bin").string(), Int16s({100, 200, 300, 400, 500, 600, 700, 800}));
    ASSERT_GT(dialog, 0);
    uitest::EnterValue(dialog, IMPORTOPT_CHANNELS, "4");
    uitest::PressButton(dialog, IMPORTOPT_OK);
    ASSERT_EQ(DevicesN, 1);
    // Must stop the test on a mismatch: the loop uses the handles of plots 0 to 3.
    ASSERT_EQ(PlotSetting.plot_count[0], 4);
    int background = 0;
    GetCtrlAttribute(GraphPanel, GraphHandle[0], ATTR_PLOT_BGCOLOR, &background);
    for (int k = 0; k < 4; ++k) {
        int colour = 0;
        GetPlotAttribute(GraphPanel, GraphHandle[0], PlotSetting.plot_handle[0][k], ATTR_TRACE_COLOR, &colour);
        EXPECT_GE(testing_support::Contrast(colour, background), 3.0) << "plot " << k << std::hex << " colour 0x" << colour
                                                     << " on 0x" << background;
    }
}

// The options dialog in both languages: nothing overlaps, nothing is cut.
TEST_F(ImportDialogTest, OptionsLaidOutInBothLanguages)
{
    const std::string path = (dir / "raw.bin").string();
    WriteAll(path, Int16s({1, 2, 3, 4}));
    for (const int language : {1, 0}) {
        Language = language;
        uitest::AnswerFile(path);
        ImportF();
        const int dialog = GetActivePanel();
        ASSERT_GT(dialog, 0);
        // If no dialog had opened, the main panel would be the active one and the layout check
        // would examine the wrong panel.
        ASSERT_NE(dialog, panelHandle);
        std::string all;
        // Gathers every problem into one text, so a single failure lists them all for that
        // language.
        for (const std::string& p : uitest::LayoutProblems(dialog)) all += p + "\n";
        EXPECT_TRUE(all.empty()) << "language " << language << ":\n" << all;
        uitest::EnterValue(dialog, IMPORTOPT_CHANNELS, "2");
        uitest::EnterValue(dialog, IMPORTOPT_RATE, "250");
        // OK closes the dialog, so the next pass opens a fresh one in the other language. That
        // pass also imports over the record this one made.
        uitest::PressButton(dialog, IMPORTOPT_OK);
    }
}

} // namespace
