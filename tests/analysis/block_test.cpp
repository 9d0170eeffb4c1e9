// Saving a block as a new record and cutting it out of the record's data
// files, with small data-file fixtures.
#include <sys/resource.h>

#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "analysis/block.h"
#include "analysis/segments.h"
#include "shared/hardware.h"
#include "shared/language.h"
#include "shell/main_start.h"
#include "shared/main_state.h"
#include "shared/var.h"
#include "display/graph.h"
#include "platform/os/files.h"
#include "platform/ui/ui_gtest.h"
#include "file_record.h"
#include "velmora_uir.h"

namespace {

namespace fs = std::filesystem;
using file_record::Frames;
using file_record::ReadAll;

class Block : public file_record::RecordTest {
protected:
    void SetUp() override
    {
        RecordTest::SetUp();
        GraphSetting.x_left = 123;
    }

    void TearDown() override
    {
        if (main_panel_ > 0) {
            DiscardPanel(main_panel_);
            panelHandle = 0;
        }
        RecordTest::TearDown();
    }

    // A record of 300 frames in two segments (100 and 200 frames) listed on
    // the main panel, the first chosen.
    void ListTwoSegmentsAndChooseTheFirst()
    {
        AddDevice(10.0F, 300, "_A");
        Segments({100, 200});
        const std::string uir = std::string(VELMORA_TEST_BIN_DIR) + "/velmora.uir";
        RegisterMainCallbacks(); // every callback the main panel names
        main_panel_ = LoadPanel(0, uir.c_str(), MAINPANEL);
        ASSERT_GT(main_panel_, 0) << GetLastUILoadError();
        panelHandle = main_panel_;
        SegmentsInstallCallbacks(main_panel_);
        CreatePanelSegments(0);
        SetCtrlIndex(main_panel_, MAINPANEL_SEGLIST, 0);
    }

    int main_panel_ = 0;

    static void Segments(std::initializer_list<std::int64_t> lengths)
    {
        int s = 0;
        for (std::int64_t len : lengths) {
            AddOneSegment();
            for (int r = 0; r < DevicesN; ++r) SegmentsNew[s][r]->seg_length = len;
            std::snprintf(SegmentsComment[s], sizeof SegmentsComment[s], "s%d", s);
            ++s;
        }
        CheckSegments();
    }

    // Borders in native units (100 ns).
    static void SetBlock(std::uint64_t start, std::uint64_t end)
    {
        BlockSettingNew.start = static_cast<std::int64_t>(start);
        BlockSettingNew.end = static_cast<std::int64_t>(end);
        BlockSettingNew.show = 1;
    }
};

TEST_F(Block, SavingWritesEachDevicesFramesAndTheRunList)
{
    AddDevice(10.0F, 20000, "_A");
    AddDevice(1.0F, 2000, "_B");
    Segments({20000});
    SetBlock(5'000'000, 15'000'000); // 0.5 s to 1.5 s
    uitest::AnswerFile((dir / "part.gfl").string());
    uitest::AnswerMessage();
    EXPECT_EQ(SAVE_BLOCK_F(0, 0, EVENT_COMMIT, nullptr, 0, 0), 0);
    EXPECT_EQ(uitest::Popups().back().text, "File created successfully.");
    EXPECT_EQ(ReadAll(dir / "part_A.dat"), Frames(5000, 15000));
    EXPECT_EQ(ReadAll(dir / "part_B.dat"), Frames(500, 1500));
    EXPECT_TRUE(fs::exists(dir / "part_A.par"));
    EXPECT_EQ(ReadAll(dir / "part.gfl"),
              (dir / "part_A.par").string() + "\r\n" + (dir / "part_B.par").string() + "\r\n");
    // The loaded record and its segment table are as they were.
    EXPECT_EQ(DevicesTree[0].kadrs_inputed, 20000u);
    EXPECT_EQ(SegmentsN, 1);
    EXPECT_EQ(SegmentsNew[0][0]->seg_length, 20000);
}

TEST_F(Block, SaveRefusals)
{
    AddDevice(10.0F, 1000, "_A");
    Segments({1000});
    struct Case {
        std::uint64_t start, end;
        const char* chosen;
        const char* message;
    };
    const Case cases[] = {
        {0, 0, "part.gfl", "Block end and onset coincide."},
        {2'000'000, 2'100'000, "part.gfl", "Block onset is beyond the data range."},
        {0, 1'001'000, "part.gfl", "Block end is beyond the data range."},
        {0, 1000, "rec.gfl", "Can't write block into the active file."},
    };
    for (const auto& c : cases) {
        SetBlock(c.start, c.end);
        uitest::AnswerFile((dir / c.chosen).string());
        uitest::AnswerMessage();
        EXPECT_EQ(SAVE_BLOCK_F(0, 0, EVENT_COMMIT, nullptr, 0, 0), 1) << c.message;
        EXPECT_EQ(uitest::Popups().back().text, c.message);
        EXPECT_FALSE(fs::exists(dir / "part.gfl"));
    }
    // An end frame equal to the frame count reaches the last frame.
    SetBlock(990'000, 1'000'000);
    uitest::AnswerFile((dir / "tail.gfl").string());
    uitest::AnswerMessage();
    EXPECT_EQ(SAVE_BLOCK_F(0, 0, EVENT_COMMIT, nullptr, 0, 0), 0);
    EXPECT_EQ(ReadAll(dir / "tail_A.dat"), Frames(990, 1000));
}

TEST_F(Block, ErasingCutsEachDeviceAndItsSegments)
{
    AddDevice(10.0F, 3000, "_A");
    AddDevice(1.0F, 300, "_B");
    Segments({1000, 1000, 1000});
    for (int s = 0; s < 3; ++s) SegmentsNew[s][1]->seg_length = 100;
    CheckSegments();
    SetBlock(1'000'000, 2'000'000); // exactly segment 2 on device A
    uitest::AnswerConfirm(1);
    uitest::AnswerMessage();
    ERASE_BLOCK_F(0, 0, EVENT_COMMIT, nullptr, 0, 0);
    EXPECT_EQ(uitest::Popups().back().text, "Block deleted successfully.");
    EXPECT_EQ(ReadAll(dir / "rec_A.dat"), Frames(0, 1000) + Frames(2000, 3000));
    EXPECT_EQ(ReadAll(dir / "rec_B.dat"), Frames(0, 100) + Frames(200, 300));
    EXPECT_EQ(DevicesTree[0].kadrs_inputed, 2000u);
    EXPECT_EQ(DevicesTree[1].samples_inputed, 400u);
    EXPECT_FALSE(fs::exists(dir / EraseTempFile));
    EXPECT_TRUE(fs::exists(dir / "rec_A.par"));
    // The middle segment went with its comment; the last moved down.
    EXPECT_EQ(SegmentsN, 2);
    EXPECT_STREQ(SegmentsComment[1], "s2");
    EXPECT_EQ(SegmentsNew[1][0]->seg_first_frame, 1000);
    EXPECT_EQ(GraphSetting.x_left, 0);
    EXPECT_EQ(BlockSettingNew.show, 0);
    // The reopened data file reads the new contents.
    std::string head(4, '\0');
    ASSERT_TRUE(os::ReadAt(Memory[0].dat_file, std::as_writable_bytes(std::span(head)), 4000).Ok());
    EXPECT_EQ(head, Frames(2000, 2001));
}

// The default set's mix: a device at 10 kHz, a KMX40 whose short burst of
// frames (taken with gaps) lies at the start of the time axis, and a device
// at 10 Hz that takes no frame in a short block.
class MixedBlock : public Block {
protected:
    void SetUp() override
    {
        Block::SetUp();
        AddDevice(10.0F, 3000, "_A");
        AddDevice(40.0F, 100, "_K");
        AddDevice(0.01F, 3, "_S");
        DevicesTree[1].type_index = FindCatalogueRowByShortName("KMX40");
        DevicesTree[1].sync_analog_mode = 0; // frames started by the program
    }
    static std::string Name(int row)
    {
        return std::string(CatalogueOf(DevicesTree[row]).full_name) + " (" + DevicesTree[row].serial + ")";
    }
};

TEST_F(MixedBlock, SavingTakesWhatEachDeviceHasInTheBlockAndNamesTheOthers)
{
    std::strcpy(DevicesTree[1].serial, "40001");
    std::strcpy(DevicesTree[2].serial, "SLOW");
    Segments({3000});
    SetBlock(1'200'000, 1'500'000); // 0.12 s to 0.15 s
    uitest::AnswerFile((dir / "part.gfl").string());
    uitest::AnswerMessage();
    EXPECT_EQ(SAVE_BLOCK_F(0, 0, EVENT_COMMIT, nullptr, 0, 0), 0);
    EXPECT_EQ(uitest::Popups().back().text,
              "File created successfully.\nThese devices have no data in the block and are not in the new record: " +
                  Name(1) + ", " + Name(2) + ".");
    EXPECT_EQ(ReadAll(dir / "part_A.dat"), Frames(1200, 1500));
    EXPECT_EQ(ReadAll(dir / "part.gfl"), (dir / "part_A.par").string() + "\r\n");
    for (const char* stray : {"part_K.par", "part_K.dat", "part_S.par", "part_S.dat"})
        EXPECT_FALSE(fs::exists(dir / stray)) << stray;
}

TEST_F(MixedBlock, ErasingCutsWhatEachDeviceHasInTheBlockAndItsSegmentsStillAddUp)
{
    Segments({1200, 300, 1500});
    const std::int64_t lengths[3][3] = {{1200, 300, 1500}, {50, 25, 25}, {1, 1, 1}};
    for (int s = 0; s < 3; ++s)
        for (int r = 0; r < 3; ++r) SegmentsNew[s][r]->seg_length = lengths[r][s];
    CheckSegments();
    SetBlock(1'200'000, 1'500'000); // holds the middle segment of A whole
    uitest::AnswerConfirm(1);
    uitest::AnswerMessage();
    ERASE_BLOCK_F(0, 0, EVENT_COMMIT, nullptr, 0, 0);
    EXPECT_EQ(uitest::Popups().back().text, "Block deleted successfully.");
    EXPECT_EQ(ReadAll(dir / "rec_A.dat"), Frames(0, 1200) + Frames(1500, 3000));
    EXPECT_EQ(ReadAll(dir / "rec_K.dat"), Frames(0, 100));
    EXPECT_EQ(ReadAll(dir / "rec_S.dat"), Frames(0, 3));
    ASSERT_EQ(SegmentsN, 2);
    for (int r = 0; r < 3; ++r) {
        EXPECT_EQ(SegmentsNew[0][r]->seg_length + SegmentsNew[1][r]->seg_length,
                  static_cast<std::int64_t>(DevicesTree[r].kadrs_inputed))
            << r;
    }
    EXPECT_EQ(SegmentsNew[0][0]->seg_length, 1200);
}

// Nothing of a save that fails stays behind: a file that cannot be replaced
// refuses it before anything is written, and a write that comes up short
// takes back what was already written.
TEST_F(Block, AFailedSaveLeavesNoFileBehind)
{
    AddDevice(1.0F, 2000, "_A");
    AddDevice(10.0F, 20000, "_B"); // its data file is the largest of the save
    Segments({20000});
    SetBlock(5'000'000, 15'000'000);
    const auto saved_files = [&] {
        std::vector<std::string> names;
        for (const auto& e : fs::directory_iterator(dir))
            if (e.path().filename().string().starts_with("part")) names.push_back(e.path().filename().string());
        return names;
    };
    // A whole save first, to learn how large its files are.
    uitest::AnswerFile((dir / "part.gfl").string());
    uitest::AnswerMessage();
    ASSERT_EQ(SAVE_BLOCK_F(0, 0, EVENT_COMMIT, nullptr, 0, 0), 0);
    const auto par_bytes = fs::file_size(dir / "part_A.par");
    for (const auto& name : saved_files()) fs::remove(dir / name);

    fs::create_directory(dir / "part_B.dat");
    uitest::AnswerFile((dir / "part.gfl").string());
    uitest::AnswerMessage();
    EXPECT_EQ(SAVE_BLOCK_F(0, 0, EVENT_COMMIT, nullptr, 0, 0), 1);
    EXPECT_EQ(uitest::Popups().back().text, "File open error ");
    EXPECT_EQ(saved_files(), std::vector<std::string>{"part_B.dat"});
    fs::remove(dir / "part_B.dat");

    // The file-size limit stands for a disk that fills up during the
    // second device's data file.
    rlimit old{};
    getrlimit(RLIMIT_FSIZE, &old);
    auto old_handler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit small = old;
    small.rlim_cur = par_bytes + 1000;
    setrlimit(RLIMIT_FSIZE, &small);
    uitest::AnswerFile((dir / "part.gfl").string());
    uitest::AnswerMessage();
    const int rc = SAVE_BLOCK_F(0, 0, EVENT_COMMIT, nullptr, 0, 0);
    setrlimit(RLIMIT_FSIZE, &old);
    std::signal(SIGXFSZ, old_handler);
    EXPECT_EQ(rc, 1);
    EXPECT_EQ(uitest::Popups().back().text, "Error writing file " + (dir / "part_B.dat").string());
    EXPECT_TRUE(saved_files().empty()) << ::testing::PrintToString(saved_files());
}

TEST_F(Block, AnEraseReachingTheRecordsEndCutsExactlyThere)
{
    // Frames of a 1000-frame record at 10 kHz: 1000 native units a frame.
    struct Case {
        std::uint64_t from, to;
        std::uint64_t frames_left;
        std::string data;
        const char* message;
    };
    const Case cases[] = {
        {900, 5000, 900, Frames(0, 900), "Block deleted successfully."},
        {900, 1000, 900, Frames(0, 900), "Block deleted successfully."},
        {5000, 900, 900, Frames(0, 900), "Block deleted successfully."},
        // The whole record never goes: its last frame stays, so it still opens.
        {0, 5000, 1, Frames(999, 1000), "Block deleted successfully."},
        {1200, 1300, 1000, Frames(0, 1000), "Segment onset is beyond the data range."},
        {900, 900, 1000, Frames(0, 1000), "Block end and onset coincide."},
    };
    for (const Case& c : cases) {
        file_record::ForgetDevices();
        SegmentsN = MaxSegments;
        EraseSegments();
        AddDevice(10.0F, 1000, "_A");
        Segments({1000});
        SetBlock(c.from * 1000, c.to * 1000);
        uitest::AnswerConfirm(1);
        uitest::AnswerMessage();
        ERASE_BLOCK_F(0, 0, EVENT_COMMIT, nullptr, 0, 0);
        EXPECT_EQ(uitest::Popups().back().text, c.message) << c.from << ".." << c.to;
        EXPECT_EQ(DevicesTree[0].kadrs_inputed, c.frames_left) << c.from << ".." << c.to;
        EXPECT_EQ(SegmentsNew[0][0]->seg_length, static_cast<std::int64_t>(c.frames_left)) << c.from << ".." << c.to;
        EXPECT_EQ(ReadAll(dir / "rec_A.dat"), c.data) << c.from << ".." << c.to;
    }
}

TEST_F(Block, AFailedCopyKeepsTheDataFileWholeAndOpen)
{
    AddDevice(10.0F, 1000, "_A");
    Segments({1000});
    const std::string original = ReadAll(dir / "rec_A.dat");

    // The temporary file cannot be created: a directory holds its name.
    fs::create_directory(dir / EraseTempFile);
    const auto erase = [&] {
        SetBlock(100'000, 200'000);
        uitest::AnswerConfirm(1);
        uitest::AnswerMessage();
        ERASE_BLOCK_F(0, 0, EVENT_COMMIT, nullptr, 0, 0);
    };
    erase();
    EXPECT_EQ(uitest::Popups().back().text, "File open error ");
    fs::remove(dir / EraseTempFile);

    // Writes stop short: the file-size limit stands for a full disk.
    rlimit old{};
    getrlimit(RLIMIT_FSIZE, &old);
    auto old_handler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit small = old;
    small.rlim_cur = 1000;
    setrlimit(RLIMIT_FSIZE, &small);
    erase();
    setrlimit(RLIMIT_FSIZE, &old);
    std::signal(SIGXFSZ, old_handler);
    EXPECT_EQ(uitest::Popups().back().text, "Temporary file creation error.");

    EXPECT_EQ(ReadAll(dir / "rec_A.dat"), original);
    EXPECT_EQ(DevicesTree[0].kadrs_inputed, 1000u);
    EXPECT_FALSE(fs::exists(dir / EraseTempFile));
    std::string head(4, '\0');
    EXPECT_TRUE(os::ReadAt(Memory[0].dat_file, std::as_writable_bytes(std::span(head)), 400).Ok());
    EXPECT_EQ(head, Frames(100, 101));
}

TEST_F(Block, ACopyOfMoreThanOneChunkIsWhole)
{
    // 262145 frames of 4 bytes: one chunk and one frame.
    AddDevice(10.0F, 262146, "_A");
    Segments({262146});
    BlockPanel = 0;
    uitest::AnswerFile((dir / "big.gfl").string());
    uitest::AnswerMessage();
    SetBlock(0, 262145 * 1000);
    EXPECT_EQ(SAVE_BLOCK_F(0, 0, EVENT_COMMIT, nullptr, 0, 0), 0);
    EXPECT_EQ(fs::file_size(dir / "big_A.dat"), 262145u * 4);
    EXPECT_EQ(ReadAll(dir / "big_A.dat"), Frames(0, 262145));
}

TEST_F(Block, DeletingTheFirstOfTwoSegmentsCutsItsFrames)
{
    ASSERT_NO_FATAL_FAILURE(ListTwoSegmentsAndChooseTheFirst());
    uitest::AnswerConfirm(1);
    uitest::AnswerMessage();
    ASSERT_EQ(uitest::PressButton(main_panel_, MAINPANEL_SEGERASE), 0);
    EXPECT_EQ(uitest::Popups()[0].text, "Are you sure you want to delete the segment 1 (s0)?");
    EXPECT_EQ(SegmentsN, 1);
    EXPECT_EQ(SegmentsNew[0][0]->seg_first_frame, 0);
    EXPECT_EQ(SegmentsNew[0][0]->seg_length, 200);
    EXPECT_EQ(ReadAll(dir / "rec_A.dat"), Frames(100, 300));
    std::string count;
    GetCtrlVal(main_panel_, MAINPANEL_SEGCOUNT, &count);
    EXPECT_EQ(count, "Segments (1)");
}

TEST_F(Block, ASegmentDeleteThatCannotCutKeepsTheSegment)
{
    ASSERT_NO_FATAL_FAILURE(ListTwoSegmentsAndChooseTheFirst());
    fs::create_directory(dir / "rec_A.par"); // the parameter file cannot be written
    uitest::AnswerConfirm(1);
    uitest::AnswerMessage();
    ASSERT_EQ(uitest::PressButton(main_panel_, MAINPANEL_SEGERASE), 0);
    EXPECT_EQ(uitest::Popups().back().text, "File open error ");
    EXPECT_EQ(SegmentsN, 2);
    EXPECT_EQ(ReadAll(dir / "rec_A.dat"), Frames(0, 300));
}

} // namespace
