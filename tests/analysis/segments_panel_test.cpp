// The segment commands of the main panel on each segment of a small record
// in data files: jump, fit, save and delete, the first, a middle and the
// last segment alike, through the program's wiring.
#include <cstring>
#include <filesystem>
#include <fstream>
#include <numeric>
#include <sstream>
#include <string>
#include <vector>

#include "analysis/block.h"
#include "analysis/segments.h"
#include "shared/hardware.h"
#include "shared/language.h"
#include "shared/main_state.h"
#include "shared/var.h"
#include "display/channels.h"
#include "display/graph.h"
#include "platform/os/files.h"
#include "platform/ui/ui_gtest.h"
#include "record_files/file.h"

#include "file_record.h"
#include "tests/support/graph_page.h"
#include "velmora_uir.h"

namespace {

namespace fs = std::filesystem;
using file_record::Frames;
using file_record::ReadAll;

// Three segments of three devices. The slowest device holds no frame of the
// short last segment.
struct Device {
    const char* suffix;
    float rate_khz;
    std::vector<std::int64_t> lengths;
};
const Device Devices[] = {
    {"_A", 10.0f, {100, 120, 80}},
    {"_B", 1.0f, {10, 12, 8}},
    {"_C", 0.1f, {1, 2, 0}},
};
constexpr int SegmentCount = 3;
constexpr std::uint64_t NativePerFrameA = 1000; // 100 ns units of a 10 kHz frame

std::int64_t FirstFrame(const Device& d, int s)
{
    return std::accumulate(d.lengths.begin(), d.lengths.begin() + s, std::int64_t{0});
}

// The frames of every segment of `d` but `gone`.
std::string FramesWithout(const Device& d, int gone)
{
    std::string s;
    for (int k = 0; k < SegmentCount; ++k)
        if (k != gone)
            s += Frames(static_cast<std::uint64_t>(FirstFrame(d, k)), static_cast<std::uint64_t>(FirstFrame(d, k + 1)));
    return s;
}

class SegmentCommands : public UiHarnessTest {
protected:
    fs::path dir;

    void SetUp() override
    {
        UiHarnessTest::SetUp();
        kept_pars_ = OldVelmoraPars;
        kept_graph_ = GraphSetting;
        kept_window_ = WindowSetting;
        dir = fs::temp_directory_path() / ("segments_panel_test_" + std::to_string(::getpid()));
        testing_support::LoadMainWindow();
        if (HasFatalFailure()) return;
        SegmentsInstallCallbacks(panelHandle);
        Language = 1;
        WindowSetting.x_units = 2; // seconds
        WindowSetting.x_div_n = 10;
        WindowSetting.windows_n = 1;
        WindowSetting.spec_window_on = 0;
        MakeRecord();
    }

    void TearDown() override
    {
        ForgetRecord();
        DataOn = 0;
        DiskOn = 0;
        Language = 0;
        OldVelmoraPars = kept_pars_;
        GraphSetting = kept_graph_;
        WindowSetting = kept_window_;
        testing_support::DiscardMainWindow();
        fs::remove_all(dir);
        UiHarnessTest::TearDown();
    }

    // The comment of segment `s` (from 0): "s1", "s2"... Appended, not
    // written as "s" + std::to_string(s + 1): GCC 12 warns falsely of
    // overlapping copies (-Wrestrict) where it inlines that into an
    // optimised build.
    static std::string CommentOf(int s)
    {
        std::string comment = "s";
        comment += std::to_string(s + 1);
        return comment;
    }

    // The record afresh: its data files and its segment table.
    void MakeRecord()
    {
        ForgetRecord();
        fs::remove_all(dir);
        fs::create_directories(dir);
        OldVelmoraPars.par_frame_rate_khz = Devices[0].rate_khz;
        DataOn = 1;
        DiskOn = 1;
        for (const Device& device : Devices)
            file_record::AddDevice(dir, device.rate_khz, static_cast<std::uint64_t>(FirstFrame(device, SegmentCount)),
                                   device.suffix);
        for (int s = 0; s < SegmentCount; ++s) {
            ASSERT_EQ(AddOneSegment(), 0);
            for (int r = 0; r < DevicesN; ++r) SegmentsNew[s][r]->seg_length = Devices[r].lengths[s];
            std::snprintf(SegmentsComment[s], sizeof SegmentsComment[s], "%s", CommentOf(s).c_str());
        }
        CheckSegments();
        CreatePanelSegments(0);
        GraphSetting = GraphSettingStr{};
        GraphSetting.time_per_div = 30'000; // the record in the window
    }

    void ForgetRecord()
    {
        file_record::ForgetDevices();
        SegmentsN = MaxSegments;
        EraseSegments();
    }

    static void Select(int s) { ASSERT_EQ(SetCtrlIndex(panelHandle, MAINPANEL_SEGLIST, s), 0); }

private:
    OldVelmoraParsStr kept_pars_{};
    GraphSettingStr kept_graph_{};
    WindowSettingStr kept_window_{};
};

TEST_F(SegmentCommands, JumpAndFitShowTheSegmentFromItsFirstFrame)
{
    for (int s = 0; s < SegmentCount; ++s) {
        const auto first = static_cast<std::uint64_t>(FirstFrame(Devices[0], s));
        GraphSetting.x_left = 7;
        ASSERT_EQ(uitest::ChooseItem(panelHandle, MAINPANEL_SEGLIST, s), 0);
        EXPECT_EQ(static_cast<std::uint64_t>(GraphSetting.x_left), first * NativePerFrameA) << "jump to " << s + 1;

        GraphSetting.x_left = 7;
        Select(s);
        ASSERT_EQ(uitest::PressButton(panelHandle, MAINPANEL_SEGFIT), 0);
        EXPECT_EQ(static_cast<std::uint64_t>(GraphSetting.x_left), first * NativePerFrameA) << "fit " << s + 1;
        EXPECT_EQ(static_cast<std::uint64_t>(GraphSetting.time_per_div),
                  static_cast<std::uint64_t>(Devices[0].lengths[s]) * NativePerFrameA / 10)
            << "fit " << s + 1;
    }
}

TEST_F(SegmentCommands, SaveWritesExactlyTheSegmentsFramesOfEveryDevice)
{
    for (int s = 0; s < SegmentCount; ++s) {
        const std::string name = "seg" + std::to_string(s + 1);
        Select(s);
        uitest::AnswerFile((dir / (name + ".gfl")).string());
        uitest::AnswerMessage();
        ASSERT_EQ(uitest::PressButton(panelHandle, MAINPANEL_SEGSAVE), 0);
        EXPECT_EQ(uitest::Popups().back().text, "File created successfully.") << name;
        std::string list;
        for (const Device& device : Devices) {
            const auto from = static_cast<std::uint64_t>(FirstFrame(device, s));
            const auto to = static_cast<std::uint64_t>(FirstFrame(device, s + 1));
            const std::string base = (dir / (name + device.suffix)).string();
            if (from == to) {
                EXPECT_FALSE(fs::exists(base + ".dat")) << "a device without frames in the segment: " << base;
                continue;
            }
            list += base + ".par\r\n"; // the list has the lines of a Windows text file
            EXPECT_EQ(ReadAll(base + ".dat"), Frames(from, to)) << base;
            ASSERT_EQ(OpenAndReadParFile((base + ".par").c_str()), 0) << base;
            EXPECT_EQ(ReadParTemp.kadrs_inputed, to - from) << base;
            ASSERT_EQ(SegmentsNewN, 1) << base;
            EXPECT_EQ(SegmentsTemp[0].segment.seg_length, static_cast<std::int64_t>(to - from)) << base;
            EXPECT_STREQ(SegmentsTemp[0].comment, CommentOf(s).c_str()) << base;
        }
        EXPECT_EQ(ReadAll(dir / (name + ".gfl")), list);
        EXPECT_EQ(SegmentsN, SegmentCount) << "the record keeps its segments";
    }
}

// A save that cannot be carried out whole leaves no file of the new record:
// every device's part and every new file is checked before the first is
// written, and what a failure part-way wrote goes again.
TEST_F(SegmentCommands, ASaveThatFailsLeavesNoFileOfTheNewRecord)
{
    const auto new_files = [&] {
        std::vector<std::string> names;
        for (const auto& e : fs::directory_iterator(dir))
            if (e.path().filename().string().starts_with("seg")) names.push_back(e.path().filename().string());
        return names;
    };
    struct Case {
        const char* obstacle; // a directory in the way of a new file, or none
        std::int64_t last_device_length; // of the saved segment, beyond its data when large
        std::string message;
    };
    const Case cases[] = {
        {nullptr, 50, "Block end is beyond the data range."},
        {"seg_C.dat", 2, "File open error "},
        {"seg.gfl", 2, "Error writing file " + (dir / "seg.gfl").string()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        MakeRecord();
        if (HasFatalFailure()) return;
        SegmentsNew[1][2]->seg_length = c.last_device_length;
        if (c.obstacle != nullptr) fs::create_directory(dir / c.obstacle);
        Select(1);
        uitest::AnswerFile((dir / "seg.gfl").string());
        uitest::AnswerMessage();
        ASSERT_EQ(uitest::PressButton(panelHandle, MAINPANEL_SEGSAVE), 0);
        EXPECT_EQ(uitest::Popups().back().text, c.message);
        const std::vector<std::string> left =
            c.obstacle != nullptr ? std::vector<std::string>{c.obstacle} : std::vector<std::string>{};
        EXPECT_EQ(new_files(), left);
    }
}

TEST_F(SegmentCommands, DeleteNamesTheSegmentAndShowsTheShorterRecord)
{
    struct Case {
        int language;
        const char* done;
        const char* duration;
    };
    const Case cases[] = {
        {1, "Segment deleted successfully.", "Duration 0.02 seconds"},
        {0, "Сегмент успешно удален.", "Длительность 0.02 секунды"},
    };
    for (const Case& c : cases) {
        MakeRecord();
        Language = c.language;
        Select(1);
        uitest::AnswerConfirm(1);
        uitest::AnswerMessage();
        ASSERT_EQ(uitest::PressButton(panelHandle, MAINPANEL_SEGERASE), 0);
        EXPECT_EQ(uitest::Popups().back().text, c.done);
        // 180 frames of device A are left: the window spans them, no more.
        EXPECT_EQ(GraphSetting.time_per_div * WindowSetting.x_div_n, 180'000) << c.done;
        EXPECT_EQ(GraphSetting.x_left, 0);
        std::string status;
        GetCtrlVal(panelHandle, MAINPANEL_STATUSLINE, &status);
        EXPECT_NE(status.find(c.duration), std::string::npos) << status;
    }
    Language = 1;
}

TEST_F(SegmentCommands, DeleteCutsExactlyTheSegmentsFramesOfEveryDevice)
{
    for (int s = 0; s < SegmentCount; ++s) {
        MakeRecord();
        Select(s);
        uitest::AnswerConfirm(1);
        uitest::AnswerMessage();
        ASSERT_EQ(uitest::PressButton(panelHandle, MAINPANEL_SEGERASE), 0);
        EXPECT_EQ(uitest::Popups().back().text, "Segment deleted successfully.") << "segment " << s + 1;
        ASSERT_EQ(SegmentsN, SegmentCount - 1);
        for (int r = 0; r < DevicesN; ++r) {
            const Device& device = Devices[r];
            const std::string what = std::string(device.suffix) + ", segment " + std::to_string(s + 1);
            const std::string kept = FramesWithout(device, s);
            EXPECT_EQ(ReadAll(dir / (std::string("rec") + device.suffix + ".dat")), kept) << what;
            EXPECT_EQ(DevicesTree[r].kadrs_inputed, kept.size() / 4) << what;
            // The remaining segments tile what the file holds, and so does
            // the rewritten parameter file.
            std::int64_t first = 0;
            for (int k = 0, old = 0; k < SegmentsN; ++k, ++old) {
                if (old == s) ++old;
                EXPECT_EQ(SegmentsNew[k][r]->seg_first_frame, first) << what;
                EXPECT_EQ(SegmentsNew[k][r]->seg_length, device.lengths[static_cast<std::size_t>(old)]) << what;
                EXPECT_STREQ(SegmentsComment[k], CommentOf(old).c_str()) << what;
                first += SegmentsNew[k][r]->seg_length;
            }
            ASSERT_EQ(OpenAndReadParFile((std::string(DevicesTree[r].dat_file_name) + ".par").c_str()), 0) << what;
            EXPECT_EQ(ReadParTemp.kadrs_inputed, kept.size() / 4) << what;
            EXPECT_EQ(SegmentsNewN, SegmentCount - 1) << what;
        }
        std::string count;
        GetCtrlVal(panelHandle, MAINPANEL_SEGCOUNT, &count);
        EXPECT_EQ(count, "Segments (2)");
    }
}

} // namespace
