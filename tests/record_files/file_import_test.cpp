// Import of raw sample files, saving a record under a new name, and the
// picture of the main panel.
#include <cstring>
#include <limits>
#include <string>

#include "file_support.h"
#include "shared/main_state.h"
#include "record_files/calibr.h"
#include "shell/main_start.h"
#include "platform/ui/ui_gtest.h"
#include "platform/ui/userint.h"
#include "record_files/file_import.h"
#include "shared/file_new_vars.h"
#include "record_files/file_save.h"
#include "record_files/print.h"
#include "velmora_uir.h"

namespace {

using namespace record_files_test;

class ImportTest : public RecordFilesTest {
protected:
    void TearDown() override
    {
        ImportDataType = 0;
        RecordFilesTest::TearDown();
    }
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
    std::vector<std::byte> b(v.size() * 2);
    std::memcpy(b.data(), v.data(), b.size());
    return b;
}

TEST_F(ImportTest, RawInt16FileBecomesTheImportedDevice)
{
    RawFile("raw.bin", Int16s({32767, 16383, -5, 7, 1, 2}));
    ASSERT_EQ(ImportBinaryFile(2, 32767, 250.0, 10.0), 0);
    ASSERT_EQ(DevicesN, 1);
    const DeviceTreeStr& d = DevicesTree[0];
    EXPECT_EQ(d.type_index, 0);
    EXPECT_EQ(d.samples_inputed, 6u);
    EXPECT_EQ(d.kadrs_inputed, 3u);
    EXPECT_DOUBLE_EQ(d.kadr_period, 4000.0);
    EXPECT_FLOAT_EQ(d.kadr_rate, 0.25f);
    EXPECT_DOUBLE_EQ(d.real_input_time, 3.0 / 250.0);
    EXPECT_STREQ(d.chan_name[1], "Channel 2");
    EXPECT_EQ(d.chan_on[1], 1);
    EXPECT_EQ(d.chan_on[2], 0);
    EXPECT_EQ(d.from_file, 1);
    EXPECT_EQ(DataOn.load(), 1);
    EXPECT_EQ(Hardware[0].data_format, FormatInt16);
    // The samples are read in place.
    EXPECT_DOUBLE_EQ(GetAdcUMode(1, 0, 1, 0), 7.0);
    EXPECT_NEAR(GetAdcUMode(0, 0, 0, 1), 10.0, 1e-9);
    EXPECT_TRUE(messages.empty());

    // A second import replaces the first.
    ImportDataType = 3;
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
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_NE(messages[0].find("not a whole number of frames: the last 2 bytes"), std::string::npos) << messages[0];

    messages.clear();
    ImportDataType = 1;
    RawFile("short.bin", std::vector<std::byte>(7));
    EXPECT_EQ(ImportBinaryFile(2, 32767, 1000.0, 10.0), 1);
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
        messages.clear();
        EXPECT_EQ(ImportBinaryFile(channels, code, rate, 10.0), 1) << rate;
        EXPECT_EQ(messages, std::vector<std::string>{std::string("ERROR: ") + Msg(Import3String)}) << rate;
    }
    // The slowest rate allowed still gives a record the graphs can show.
    messages.clear();
    ImportDataType = 0;
    RawFile("slow.bin", std::vector<std::byte>(400));
    ASSERT_EQ(ImportBinaryFile(1, 32767, 1e-6, 10.0), 0);
    EXPECT_EQ(DevicesTree[0].kadrs_inputed, 200u);
    EXPECT_TRUE(messages.empty());
}

TEST_F(ImportTest, SaveAsWritesParDatAndRunListAndReopensTheRecord)
{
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
    EXPECT_EQ(ReadAll(dir / "run_A.dat"), Int16s(samples));
    const auto list = ReadAll(dir / "run.gfl");
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(list.data()), list.size()), (dir / "run_A.par").string() + "\r\n");
    // The record now lies in the new files.
    EXPECT_EQ(DiskOn.load(), 1);
    ASSERT_GE(DevicesN, 1);
    EXPECT_EQ(DevicesTree[DevicesN - 1].kadrs_inputed, 3u);
    EXPECT_DOUBLE_EQ(GetAdcUMode(3, DevicesN - 1, 2, 0), -6.0);

    // Saving again under another name copies the data file.
    ASSERT_EQ(SaveRecordAs((dir / "copy.gfl").string()), 0);
    EXPECT_EQ(ReadAll(dir / "copy_A.dat"), Int16s(samples));
}

TEST_F(ImportTest, AFullDeviceTreeIsToldAndTheRecordShownIsKept)
{
    for (int r = 0; r < MaxDevices; ++r) MakeDeviceRow(r, ("S" + std::to_string(r)).c_str());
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
    Memory[0].sample_buffer = std::make_unique<std::byte[]>(4);
    Memory[0].sample_buffer_size = 4;
    DevicesN = 1;
    DataOn = 1;
    DiskOn = 0;
    std::filesystem::create_directory(dir / "taken.gfl"); // the run list's name is a directory
    EXPECT_EQ(SaveRecordAs((dir / "taken.gfl").string()), 1);
    EXPECT_EQ(messages, std::vector<std::string>{std::string("ERROR: ") + Msg(Save2String)});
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
        CloseLoadedFiles();
        DevicesN = 0;
        DataOn = 0;
        WindowSetting = saved_windows_;
        DiscardPanel(panelHandle);
        panelHandle = GraphPanel = 0;
        RecordFileCalls = RecordFileHooks{};
        UiHarnessTest::TearDown();
    }
    testing_support::TempDir dir;
    WindowSettingStr saved_windows_{};
};

TEST_F(ImportDialogTest, OnlyOkImportsWithEveryValueTypedAndTheTitleNamesTheFile)
{
    const std::string path = (dir / "raw.bin").string();
    WriteAll(path, Int16s({1, 2, 3, 4, 5, 6, 7, 8}));
    uitest::AnswerFile(path);
    ImportF();
    const int dialog = GetActivePanel();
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
        ASSERT_NE(dialog, panelHandle);
        std::string all;
        for (const std::string& p : uitest::LayoutProblems(dialog)) all += p + "\n";
        EXPECT_TRUE(all.empty()) << "language " << language << ":\n" << all;
        uitest::EnterValue(dialog, IMPORTOPT_CHANNELS, "2");
        uitest::EnterValue(dialog, IMPORTOPT_RATE, "250");
        uitest::PressButton(dialog, IMPORTOPT_OK);
    }
}

} // namespace
