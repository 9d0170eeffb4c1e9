// The recording procedure over scripted sources: the names of the files in
// every start mode, the run lists, previews, stops during the start delay
// and the failures that must not pass for success.
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <pty.h>
#include <sys/resource.h>
#include <unistd.h>

#include "shell/main_start.h"
#include "shared/segments_table.h"
#include "shell/gps.h"
#include "platform/rs232/rs232.h"
#include "record_files/file.h"
#include "shared/file_new_vars.h"
#include "shell/run.h"
#include "display/graph.h"
#include "tests/engine/adc_fixture.h"

namespace {

namespace fs = std::filesystem;
using adc_test::g_source;

std::vector<std::string> g_status;
int g_par_result = 0;

int WriteParStandIn(const char* path, int)
{
    if (g_par_result != 0) return g_par_result;
    std::ofstream(path) << "par";
    return 0;
}

std::vector<std::string> Lines(const fs::path& path)
{
    std::ifstream in(path);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        lines.push_back(line);
    }
    return lines;
}

// Every file below `dir`, relative, sorted.
std::vector<std::string> FilesUnder(const fs::path& dir)
{
    std::vector<std::string> files;
    for (const auto& entry : fs::recursive_directory_iterator(dir))
        if (entry.is_regular_file()) files.push_back(fs::relative(entry.path(), dir).string());
    std::sort(files.begin(), files.end());
    return files;
}

class RecordingTest : public adc_test::EngineTest {
protected:
    void SetUp() override
    {
        EngineTest::SetUp();
        RunCalls = RunHooks{};
        RunCalls.make_file_name = [](char* dest, std::size_t size) {
            std::snprintf(dest, size, "rec");
            return 3;
        };
        RunCalls.write_par_file = WriteParStandIn;
        AdcCalls.set_status_text = [](const char* text) { g_status.push_back(text); };
        g_status.clear();
        g_par_result = 0;
        WindowSetting.show_at_write = 0;
        AdcSetting.ram_mode = 0;
        AdcSetting.ram_autosave = 0;
        AdcSetting.ask_overwrite = 0;
        AdcSettingKadrsMode = 0;
        ZapuskDirCreateOn = 0;
        ZapuskDirSimpleFile = 0;
        ZapuskScheduleOnlyFirst = 0;
        ZapuskSynchroOnlyFirst = 0;
        ZapuskSynchroDelay = 0;
        WriteSerialSegmentsToOneFile = 0;
        for (auto& date : ZapuskScheduleDate) date = ScheduleTimeStr{2001, 1, 1, 0, 0, 0};
        UseDataDir(dir_.path());
    }

    void UseDataDir(const fs::path& dir)
    {
        data_dir_ = dir;
        fs::create_directories(dir);
        std::snprintf(AdcSetting.data_dir, sizeof AdcSetting.data_dir, "%s", dir.c_str());
    }


    // One row of `frames` frames per run, for `runs` runs.
    void AddScriptedRow(int nch, std::uint64_t frames, const char* suffix, int runs = 1)
    {
        AddRow(nch, frames, suffix);
        g_source[DevicesN - 1].block_frames = 10; // runs take whole blocks, none is cut
        AdcSetting.input_time_ms = static_cast<double>(frames) / 10.0; // 100 µs frames
        Allow(DevicesN - 1, static_cast<std::int64_t>(frames) * nch * runs);
    }

    int Record(std::string* text_out = nullptr)
    {
        char path[1024];
        std::snprintf(path, sizeof path, "%s", (data_dir_ / "rec").c_str());
        char text[4096] = {};
        const int result = GetAdcToFile(path, text, sizeof text);
        if (text_out) *text_out = text;
        return result;
    }

    std::string P(const std::string& name) const { return (data_dir_ / name).string(); }

    fs::path data_dir_;
};

TEST_F(RecordingTest, FileNamesOfEveryStartMode)
{
    struct Case {
        int mode;
        int dir_create;
        std::vector<std::string> files;
        std::vector<std::string> lists; // each list's path, then its lines
    };
    const Case cases[] = {
        {0, 0, {"rec.gfl", "rec_A.dat", "rec_A.par"}, {"rec.gfl", "rec_A.par"}},
        {1, 0,
         {"rec#0001.gfl", "rec#0001_A.dat", "rec#0001_A.par", "rec#0002.gfl", "rec#0002_A.dat", "rec#0002_A.par"},
         {"rec#0001.gfl", "rec#0001_A.par", "rec#0002.gfl", "rec#0002_A.par"}},
        {2, 1,
         {"rec/rec#0001.gfl", "rec/rec#0001_A.dat", "rec/rec#0001_A.par", "rec/rec#0002.gfl",
          "rec/rec#0002_A.dat", "rec/rec#0002_A.par"},
         {"rec/rec#0001.gfl", "rec/rec#0001_A.par", "rec/rec#0002.gfl", "rec/rec#0002_A.par"}},
        {3, 0,
         {"rec#0001.gfl", "rec#0001_A.dat", "rec#0001_A.par", "rec#0002.gfl", "rec#0002_A.dat", "rec#0002_A.par"},
         {"rec#0001.gfl", "rec#0001_A.par", "rec#0002.gfl", "rec#0002_A.par"}},
    };
    const fs::path cwd = fs::current_path();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode);
        TearDown();
        SetUp();
        UseDataDir(dir_ / ("mode" + std::to_string(c.mode)));
        ZapuskMode = c.mode;
        ZapuskDirCreateOn = c.dir_create;
        ZapuskScheduleN = 2;
        ZapuskSynchroTimeMode = 1;
        ZapuskSynchroN = 2;
        ZapuskPeriodTimeMode = 1;
        ZapuskPeriodN = 2;
        ZapuskPeriodMinutes = 0.0001; // 6 ms: 60 frames of 100 µs
        AddScriptedRow(1, 60, "_A", c.mode == 0 ? 1 : 2);
        std::string text;
        ASSERT_EQ(Record(&text), 0) << text;
        EXPECT_EQ(FilesUnder(data_dir_), c.files);
        for (std::size_t i = 0; i + 1 < c.lists.size(); i += 2)
            EXPECT_EQ(Lines(data_dir_ / c.lists[i]), std::vector<std::string>{P(c.lists[i + 1])});
        EXPECT_EQ(fs::file_size(data_dir_ / c.files[1]), 60u * sizeof(double));
        EXPECT_EQ(fs::current_path(), cwd) << "the working directory never follows the series";
    }
}

TEST_F(RecordingTest, SeriesIntoOneFileKeepsOneSetOfFilesWithASegmentPerRun)
{
    ZapuskMode = Series;
    ZapuskSynchroTimeMode = 1;
    ZapuskSynchroN = 3;
    WriteSerialSegmentsToOneFile = 1;
    AddScriptedRow(2, 50, "_A", 3);
    ASSERT_EQ(Record(), 0);
    EXPECT_EQ(FilesUnder(dir_.path()), (std::vector<std::string>{"rec#0001.gfl", "rec#0001_A.dat", "rec#0001_A.par"}));
    EXPECT_EQ(fs::file_size(dir_ / "rec#0001_A.dat"), 3u * 50 * 2 * sizeof(double));
    EXPECT_EQ(DevicesTree[0].kadrs_inputed, 150u);
    ASSERT_EQ(SegmentsN.load(), 3);
    for (int s = 0; s < 3; ++s) EXPECT_EQ(SegmentsNew[s][0]->seg_length, 50) << s;
}

// A row that took too few frames for a record is left out whole: no file
// of it stays, and the recording names it for the user.
TEST_F(RecordingTest, RowsOfTenFramesOrFewerAreLeftOutWithoutAFileAndNamed)
{
    AddScriptedRow(1, 100, "_A");
    AddRow(1, 10, "_B");
    Allow(1, 10);
    ASSERT_EQ(Record(), 0);
    EXPECT_EQ(Lines(dir_ / "rec.gfl"), std::vector<std::string>{P("rec_A.par")});
    EXPECT_EQ(FilesUnder(dir_.path()), (std::vector<std::string>{"rec.gfl", "rec_A.dat", "rec_A.par"}));
    EXPECT_EQ(LeftOutDevices(), std::string(Hardware[adc_test::PluginCatalogueIndex()].full_name) + " (S1)");
}

// A stop during a pause ends the recording with the segments that hold
// frames: the segment the last pause opened holds none and is not kept.
TEST_F(RecordingTest, AStopDuringAPauseKeepsTheSegmentsThatHoldFrames)
{
    struct Case {
        int pauses; // pauses and resumes take turns; the last one pauses
        int segments;
    };
    const Case cases[] = {{1, 1}, {3, 2}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pauses);
        EraseSegments();
        AddOneSegment();
        StopEvent = 0;
        PauseEvent = 0;
        DevicesN = 0;
        g_source[0].allowed = 0;
        g_source[0].produced = 0;
        AddRow(1, 100'000, "_A");
        g_source[0].block_frames = 10;
        AdcSetting.input_time_ms = 10'000.0;
        Allow(0, 50);
        // The user's presses, each once the recording has served what came before.
        std::thread user([&] {
            for (int press = 0; press < c.pauses; ++press) {
                if (!adc_test::WaitFor([] { return g_source[0].produced.load() == g_source[0].allowed.load(); })) break;
                const int paused = press % 2 == 0;
                PauseEvent = 1;
                Allow(0, 50); // the next block carries the press
                if (!adc_test::WaitFor([paused] { return PauseMode.load() == paused; })) break;
            }
            StopEvent = 1;
        });
        Record();
        user.join();
        const int paused_at_stop = PauseMode.load();
        PauseMode = 0;
        ASSERT_EQ(paused_at_stop, 1);
        ASSERT_EQ(SegmentsN.load(), c.segments);
        std::int64_t frames = 0;
        for (int s = 0; s < c.segments; ++s) {
            EXPECT_GT(SegmentsNew[s][0]->seg_length, 0) << s;
            frames += SegmentsNew[s][0]->seg_length;
        }
        EXPECT_EQ(static_cast<std::uint64_t>(frames), DevicesTree[0].kadrs_inputed);
        EXPECT_EQ(fs::file_size(dir_ / "rec_A.dat"), DevicesTree[0].kadrs_inputed * sizeof(double));
    }
}

TEST_F(RecordingTest, APreviewLeavesNoFilesAndKeepsItsRingAsTheRecord)
{
    WriteEnable = 0;
    LookMode = 1;
    AddScriptedRow(1, 100, "_A");
    // The preview runs until stopped: stop once the source is drained.
    AdcCalls.process_events = [] {
        if (g_source[0].produced.load() >= g_source[0].allowed.load() && n_pointsArray[0].load() >= 100)
            StopEvent = 1;
    };
    Record();
    EXPECT_TRUE(FilesUnder(dir_.path()).empty());
    EXPECT_EQ(DataOn.load(), 1);
    EXPECT_EQ(DiskOn.load(), 0);
    EXPECT_EQ(DevicesTree[0].kadrs_inputed, 100u);
    EXPECT_EQ(DevicesTree[0].data_present, 1);
}

TEST_F(RecordingTest, AStopDuringTheStartDelayFailsTheRunAndDeletesItsFiles)
{
    ZapuskMode = Series;
    ZapuskSynchroTimeMode = 1;
    ZapuskSynchroN = 3;
    ZapuskSynchroDelay = 5;
    AddScriptedRow(1, 40, "_A", 3);
    AdcCalls.set_status_text = [](const char* text) {
        g_status.push_back(text);
        if (std::string(text).rfind("Before starting input of block 2 wait", 0) == 0) StopEvent = 1;
    };
    std::string text;
    EXPECT_EQ(Record(&text), 1);
    EXPECT_EQ(text, "");
    EXPECT_EQ(FilesUnder(dir_.path()), (std::vector<std::string>{"rec#0001.gfl", "rec#0001_A.dat", "rec#0001_A.par"}));
    EXPECT_EQ(complete.load(), 1) << "the prepared acquisition thread has ended";
}

TEST_F(RecordingTest, TheStartDelayIsWaitedOnTheClock)
{
    ZapuskMode = Series;
    ZapuskSynchroTimeMode = 1;
    ZapuskSynchroN = 2;
    ZapuskSynchroDelay = 3;
    AddScriptedRow(1, 20, "_A", 2);
    const double t0 = util::MonotonicSeconds();
    ASSERT_EQ(Record(), 0);
    EXPECT_GE(util::MonotonicSeconds() - t0, 3.0);
    EXPECT_NE(std::find(g_status.begin(), g_status.end(), "Before starting input of block 2 wait 3 seconds"),
              g_status.end());
}

TEST_F(RecordingTest, FailuresAfterTheInputAreNotReportedAsSuccess)
{
    struct Case {
        const char* what;
        bool list_blocked;
        int par_result;
        const char* text;
    };
    const Case cases[] = {
        {"run list cannot be created", true, 0, "Can't create file "},
        {"parameter file fails", false, 1, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TearDown();
        SetUp();
        UseDataDir(dir_ / (c.list_blocked ? "blocked" : "par"));
        AddScriptedRow(1, 30, "_A");
        if (c.list_blocked) fs::create_directory(data_dir_ / "rec.gfl");
        g_par_result = c.par_result;
        std::string text;
        EXPECT_EQ(Record(&text), 1);
        EXPECT_EQ(text.substr(0, std::strlen(c.text)), c.text);
        EXPECT_FALSE(fs::exists(data_dir_ / "rec.gfl.tmp")) << "no half-written list is left";
    }
}

// The recording as a crash or a full disk leaves it: records written with
// the program's own parameter-file writer and read back by its reader.
class RecordOnDiskTest : public RecordingTest {
protected:
    void SetUp() override
    {
        RecordingTest::SetUp();
        // The real parameter files: written at the start and the end of a run
        // and kept current by the engine's wait while it goes on.
        RunCalls.write_par_file = WriteParFile;
        AdcCalls.keep_par_files_current = KeepParFilesCurrent;
    }

    // Frames the parameter file at `par` states, -1 when it does not reopen.
    static std::int64_t FramesOfParFile(const fs::path& par)
    {
        if (OpenAndReadParFile(par.c_str()) != 0) return -1;
        return static_cast<std::int64_t>(ReadParTemp.kadrs_inputed);
    }
};

TEST_F(RecordOnDiskTest, AFullDiskFailsTheRecordingButLeavesARecordThatReopens)
{
    // The file-size limit stands in for a disk that fills up while the data
    // file grows: the write stops short in the middle of a 24-byte frame.
    // The parameter file was written at the start of the run and fits.
    constexpr std::uint64_t Limit = 40'000;
    AddScriptedRow(3, 10'000, "_A");
    struct rlimit old {};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old), 0);
    const auto old_handler = std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit small = old;
    small.rlim_cur = Limit;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    std::string text;
    const int result = Record(&text);
    setrlimit(RLIMIT_FSIZE, &old);
    std::signal(SIGXFSZ, old_handler);

    EXPECT_EQ(result, 1) << "a recording cut short by the disk is no success";
    EXPECT_EQ(text, "") << "the failure was told in its own box";
    ASSERT_EQ(adc_test::g_popups.size(), 1u);
    EXPECT_EQ(adc_test::g_popups[0],
              "Error writing file.|Failed to store the entire data file. No free space on target disk.\n" +
                  (dir_ / "rec_A.dat").string());
    constexpr std::uint64_t Frames = Limit / 24;
    EXPECT_EQ(fs::file_size(dir_ / "rec_A.dat"), Frames * 24);
    EXPECT_EQ(Lines(dir_ / "rec.gfl"), std::vector<std::string>{P("rec_A.par")});
    EXPECT_EQ(FramesOfParFile(dir_ / "rec_A.par"), static_cast<std::int64_t>(Frames));
}

TEST_F(RecordOnDiskTest, WhileRecordingTheParameterFileDescribesTheFramesOnDisk)
{
    // What a kill -9 would leave: the files as they are on disk in the
    // middle of the run, before and after the periodic update.
    AddRow(2, 1000, "_A");
    g_source[0].block_frames = 10;
    Allow(0, 2 * 300);
    // The counters as an earlier recording of the session left them: the
    // new data file holds none of those frames.
    current_segment_lengthArray[0] = 2 * 2499;
    static fs::path dir;
    dir = dir_.path();
    static std::vector<std::int64_t> seen;
    seen.clear();
    AdcCalls.process_events = [] {
        const fs::path par = dir / "rec_A.par";
        if (seen.empty() && SamplesInputed(DevicesTree[0]) == 600) {
            seen.push_back(FramesOfParFile(par)); // as the last update left it
            util::AdvanceManualClock(3'000'000'000);
        } else if (seen.size() == 1) {
            seen.push_back(FramesOfParFile(par)); // brought up to date
            seen.push_back(static_cast<std::int64_t>(fs::file_size(dir / "rec_A.dat") / 16));
            adc_test::g_source[0].allowed += 2 * 700;
        }
    };
    ASSERT_EQ(Record(), 0);
    ASSERT_EQ(seen.size(), 3u);
    EXPECT_GE(seen[0], 0) << "the parameter file exists from the start and reopens";
    EXPECT_LE(seen[0], 300) << "it never claims frames that are not on disk";
    EXPECT_EQ(seen[1], 300);
    EXPECT_EQ(seen[2], 300);
    EXPECT_EQ(FramesOfParFile(dir_ / "rec_A.par"), 1000);
}

// A parameter file the disk has no room for at the end of the run keeps the
// whole image it last had, which names only frames its data file holds; the
// other rows' files are still finished, the run list names both, the record
// is opened, and the run is no success.
TEST_F(RecordOnDiskTest, AParameterFileThatCannotBeFinishedKeepsItsLastImageAndTheOthersAreFinished)
{
    for (const char* suffix : {"_A", "_B"}) {
        AddRow(2, 1000, suffix);
        g_source[DevicesN - 1].block_frames = 10;
        Allow(DevicesN - 1, 2 * 300);
    }
    static fs::path dir;
    dir = dir_.path();
    static int updates = 0;
    updates = 0;
    AdcCalls.process_events = [] {
        const bool at_300 = SamplesInputed(DevicesTree[0]) == 600 && SamplesInputed(DevicesTree[1]) == 600;
        if (updates == 0 && at_300) {
            util::AdvanceManualClock(3'000'000'000); // the next wait brings the files up to date
            updates = 1;
        } else if (updates == 1) {
            updates = 2;
            for (int r = 0; r < 2; ++r) adc_test::g_source[r].allowed += 2 * 700;
        }
    };
    // The disk full for the first row's file alone.
    RunCalls.write_par_file = [](const char* path, int row) {
        return std::string_view(path).ends_with("_A.par") ? ENOSPC : WriteRunParFile(path, row);
    };
    static std::string opened;
    opened.clear();
    RunCalls.load_gfl_file = [](const char* path, int) {
        opened = path;
        return 0;
    };
    EXPECT_EQ(Record(), 1) << "no success";
    EXPECT_EQ(updates, 2);
    EXPECT_EQ(Lines(dir_ / "rec.gfl"), (std::vector<std::string>{P("rec_A.par"), P("rec_B.par")}));
    // As the last update during the run left it, whole.
    const std::int64_t kept = FramesOfParFile(dir_ / "rec_A.par");
    EXPECT_GE(kept, 300);
    EXPECT_LE(kept, 1000);
    EXPECT_EQ(fs::file_size(dir_ / "rec_A.dat"), 1000u * 16u) << "its data are kept";
    EXPECT_EQ(FramesOfParFile(dir_ / "rec_B.par"), 1000) << "finished";
    EXPECT_EQ(opened, P("rec.gfl")) << "the record is opened";
}

// The start of a record as its parameter file states it: the text and the
// start of its segment.
struct StatedStart {
    std::string text;
    std::int32_t segment_start = 0;
    bool operator==(const StatedStart&) const = default;
};
void PrintTo(const StatedStart& s, std::ostream* out) { *out << '"' << s.text << "\", segment from " << s.segment_start; }

StatedStart StartOfParFile(const fs::path& par)
{
    if (OpenAndReadParFile(par.c_str()) != 0 || SegmentsNewN < 1) return {"does not reopen", -1};
    return {std::string(ReadParTemp.start_time, strnlen(ReadParTemp.start_time, sizeof ReadParTemp.start_time)),
            SegmentsTemp[0].segment.seg_start_time};
}

TEST_F(RecordOnDiskTest, TheParameterFilesWrittenAtTheStartStateTheStartOfTheRun)
{
    // A kill -9 before the first periodic update leaves the parameter files
    // of the start; one during an update leaves some of each. Either way
    // they are to state the start the finished record states, and agree
    // with each other (files whose segments differ reopen with a warning).
    AddRow(2, 1000, "_A");
    AddRow(1, 1000, "_B");
    for (int r = 0; r < 2; ++r) {
        g_source[r].block_frames = 10;
        Allow(r, 300 * DevicesTree[r].nch);
    }
    // What an earlier recording of the session left: its start and segment.
    std::snprintf(TimeS, sizeof TimeS, "01-01-2001 00:00:00");
    for (int r = 0; r < 2; ++r) SegmentsNew[0][r]->seg_start_time = 12345;
    static fs::path dir;
    dir = dir_.path();
    static std::vector<StatedStart> at_start;
    at_start.clear();
    AdcCalls.process_events = [] {
        if (!at_start.empty() || SamplesInputed(DevicesTree[0]) < 600) return;
        at_start = {StartOfParFile(dir / "rec_A.par"), StartOfParFile(dir / "rec_B.par")};
        for (int r = 0; r < 2; ++r) adc_test::g_source[r].allowed += 700 * DevicesTree[r].nch;
    };
    ASSERT_EQ(Record(), 0);
    ASSERT_EQ(at_start.size(), 2u);
    const StatedStart finished = StartOfParFile(dir_ / "rec_A.par");
    EXPECT_NE(finished.segment_start, 12345);
    EXPECT_EQ(at_start[0], finished);
    EXPECT_EQ(at_start[1], finished);
    EXPECT_EQ(StartOfParFile(dir_ / "rec_B.par"), finished);
}

TEST_F(RecordingTest, PeriodicSavingThatFailsBetweenPeriodsLeavesNothingRunning)
{
    // The parameter file of the first period cannot be written while the
    // devices run on for the next one: the recording fails, and the next
    // recording starts as usual.
    ZapuskMode = Periodic;
    ZapuskPeriodTimeMode = 1;
    ZapuskPeriodN = 3;
    ZapuskPeriodMinutes = 0.0001; // 60 frames of 100 µs
    AddScriptedRow(1, 60, "_A", 3);
    g_par_result = 1;
    EXPECT_EQ(Record(), 1);
    EXPECT_FALSE(hThread.joinable()) << "the held acquisition thread was ended";

    g_par_result = 0;
    StopEvent = 0; // as the run procedure clears it
    DevicesN = 0;
    g_source[0].allowed = g_source[0].produced = 0;
    AddScriptedRow(1, 60, "_A", 3);
    UseDataDir(dir_ / "again");
    ASSERT_EQ(Record(), 0);
    EXPECT_EQ(Lines(data_dir_ / "rec#0003.gfl"), std::vector<std::string>{P("rec#0003_A.par")});
}

TEST_F(RecordingTest, RefusalsBeforeTheFirstRun)
{
    struct Case {
        const char* what;
        int mode;
        int ram_mode;
        int schedule_n;
        const char* text;
    };
    const Case cases[] = {
        {"no run at all", 1, 0, 0,
         "The number of starts in the start mode settings (0) must be greater than zero. Please correct the start "
         "mode settings."},
        {"periodic saving into memory", 3, 1, 0,
         "Please switch off input to RAM. Periodical saving isn't possible in RAM mode"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        AddScriptedRow(1, 30, "_A");
        ZapuskMode = c.mode;
        AdcSetting.ram_mode = c.ram_mode;
        ZapuskScheduleN = c.schedule_n;
        std::string text;
        EXPECT_EQ(Record(&text), 1);
        EXPECT_EQ(text, c.text);
        EXPECT_TRUE(FilesUnder(dir_.path()).empty());
        DevicesN = 0;
    }
}

// A damaged settings file may hold a negative number of runs: the Start is
// refused with the reason, and no directory or file is made.
TEST_F(RecordingTest, ANegativeRunCountIsRefusedWithItsReasonAndMakesNothing)
{
    struct Case {
        int mode;
        int* count;
        int* time_mode;
    };
    const Case cases[] = {
        {1, &ZapuskScheduleN, nullptr},
        {2, &ZapuskSynchroN, &ZapuskSynchroTimeMode},
        {3, &ZapuskPeriodN, &ZapuskPeriodTimeMode},
    };
    ZapuskDirCreateOn = 1;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode);
        const int saved_count = *c.count;
        const int saved_time_mode = c.time_mode ? *c.time_mode : 0;
        AddScriptedRow(1, 30, "_A");
        ZapuskMode = c.mode;
        *c.count = -3;
        if (c.time_mode) *c.time_mode = 1;
        std::string text;
        EXPECT_EQ(Record(&text), 1);
        EXPECT_EQ(text, "The number of starts in the start mode settings (-3) must be greater than zero. Please "
                        "correct the start mode settings.");
        EXPECT_TRUE(fs::is_empty(dir_.path())) << "no series directory";
        *c.count = saved_count;
        if (c.time_mode) *c.time_mode = saved_time_mode;
        DevicesN = 0;
    }
    ZapuskMode = 0;
    ZapuskDirCreateOn = 0;
}

} // namespace

namespace {

constexpr int GpsTestPort = 9;
int g_receiver = -1;          // master side of the receiver's pseudo-terminal
std::vector<std::string> g_to_send; // sentences the receiver sends once a GPS wait shows its text

void SendSentence(const std::string& line)
{
    const std::string bytes = line + "\r\n";
    ASSERT_EQ(write(g_receiver, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
}

// A recording with the GPS port open on a pseudo-terminal; the receiver
// answers a GPS wait with the next queued sentence.
class GpsRecordingTest : public RecordingTest {
protected:
    void SetUp() override
    {
        RecordingTest::SetUp();
        char name[256] = {};
        ASSERT_EQ(openpty(&g_receiver, &slave_, name, nullptr, nullptr), 0);
        SetComDevice(GpsTestPort, name);
        GpsComPort = GpsTestPort;
        GpsRmc = {};
        GpsGsv = {};
        StartGpsRmc = {};
        ResetGpsReader();
        g_to_send.clear();
        AdcCalls.set_status_text = [](const char* text) {
            g_status.push_back(text);
            if (!g_to_send.empty()) {
                SendSentence(g_to_send.front());
                g_to_send.erase(g_to_send.begin());
            }
        };
        GpsSynchroOn = 1;
        GpsSynchroType = 0;
        GpsSynchroDate = ScheduleTimeStr{2000, 1, 1, 0, 0, 0};
        ASSERT_EQ(InitGpsPort(0), 0);
    }
    void TearDown() override
    {
        CloseGpsPort();
        SetComDevice(GpsTestPort, "");
        close(g_receiver);
        close(slave_);
        RecordingTest::TearDown();
    }
    int slave_ = -1;
};

std::vector<unsigned char> Bytes(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

TEST_F(GpsRecordingTest, ASynchronisedRunStampsItsStartWithTheLastRmcRecord)
{
    GpsValid = 1;
    g_to_send = {"$GPRMC,101500,A,5546.1234,N,03737.5678,E,0.13,309.62,150326,11.2,W*56"};
    AddScriptedRow(1, 60, "_A");
    std::string text;
    ASSERT_EQ(Record(&text), 0) << text;
    EXPECT_EQ(GpsRmc.rmc_count, 1);
    EXPECT_EQ(GpsRmc.utc_minute, 15);
    const std::vector<unsigned char> stamp = Bytes(data_dir_ / "rec.gps");
    ASSERT_EQ(stamp.size(), GpsStampFileSize);
    EXPECT_EQ(std::vector<unsigned char>(stamp.begin(), stamp.begin() + 8),
              (std::vector<unsigned char>{0x00, 0x00, 0x00, 0x23, 0x00, 0x01, 0x00, 0x00}));
    const auto rmc = GpsRmcImage(GpsRmc);
    EXPECT_TRUE(std::equal(rmc.begin(), rmc.end(), reinterpret_cast<const std::byte*>(stamp.data() + 8)));
    EXPECT_EQ(stamp[8], 1) << "the record's sentence count comes first";
    EXPECT_EQ(OldGpsRmc.utc_minute, 15) << "the parameter files carry the run's GPS record";
    EXPECT_EQ(DevicesTree[0].gps_start.rmc_count, 1);
    EXPECT_EQ(g_status.front(), "Ждем время от GPS");
}

TEST_F(GpsRecordingTest, WithoutReceiverDataTheRunDoesNotWaitButStillWritesTheStamp)
{
    GpsValid = 0;
    AddScriptedRow(1, 60, "_A");
    ASSERT_EQ(Record(), 0);
    EXPECT_EQ(fs::file_size(data_dir_ / "rec.gps"), GpsStampFileSize);
    EXPECT_EQ(DevicesTree[0].gps_start.rmc_count, 0);
    EXPECT_EQ(OldGpsRmc.rmc_count, 0);
}

// A stamp file on a full disk does not cost the record, and the run says
// which stamp file lost its bytes instead of passing for whole.
TEST_F(GpsRecordingTest, AStampFileThatCannotBeWrittenIsReportedAndTheRecordKept)
{
    struct Case {
        const char* what;
        bool full;
        std::vector<std::string> popups;
    };
    const std::string stamp = (data_dir_ / "rec.gps").string();
    const Case cases[] = {
        {"a disk with room", false, {}},
        {"a full disk", true,
         {"Error writing file.|The GPS information file " + stamp + " is incomplete: No space left on device."}},
    };
    std::vector<std::uintmax_t> data_sizes;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        adc_test::g_popups.clear();
        fs::remove(stamp);
        if (c.full) fs::create_symlink("/dev/full", stamp);
        GpsValid = 0;
        AddScriptedRow(1, 60, "_A");
        ASSERT_EQ(Record(), 0);
        EXPECT_EQ(adc_test::g_popups, c.popups);
        data_sizes.push_back(fs::file_size(data_dir_ / "rec_A.dat"));
        ForgetGpsFileProblem();
        fs::remove(stamp);
        DevicesN = 0;
    }
    EXPECT_GT(data_sizes[0], 0u);
    EXPECT_EQ(data_sizes[1], data_sizes[0]) << "the data file is whole";
}

TEST_F(GpsRecordingTest, GpsOffWritesNoStamp)
{
    GpsSynchroOn = 0;
    AddScriptedRow(1, 60, "_A");
    ASSERT_EQ(Record(), 0);
    EXPECT_EQ(FilesUnder(data_dir_), (std::vector<std::string>{"rec.gfl", "rec_A.dat", "rec_A.par"}));
}

TEST_F(GpsRecordingTest, AStopDuringTheGpsWaitEndsTheRecordingWithoutFiles)
{
    GpsValid = 1;
    AddScriptedRow(1, 60, "_A");
    AdcCalls.set_status_text = [](const char*) { StopEvent = 1; };
    std::string text;
    EXPECT_EQ(Record(&text), 1);
    EXPECT_EQ(text, "");
    EXPECT_TRUE(FilesUnder(data_dir_).empty());
}

TEST(GpsDates, DateAndPeriodTargetsMoveAsTheCalendarDoes)
{
    struct Case {
        ScheduleTimeStr from;
        std::int64_t seconds;
        ScheduleTimeStr want;
    };
    const Case cases[] = {
        {{2026, 3, 15, 10, 0, 0}, 0, {2026, 3, 15, 10, 0, 0}},
        {{2026, 3, 15, 23, 59, 30}, 45, {2026, 3, 16, 0, 0, 15}},
        {{2024, 2, 28, 23, 0, 0}, 3600, {2024, 2, 29, 0, 0, 0}},
        {{2025, 2, 28, 23, 0, 0}, 3600, {2025, 3, 1, 0, 0, 0}},
        {{2026, 12, 31, 23, 59, 59}, 1, {2027, 1, 1, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        const ScheduleTimeStr got = AddSecondsToDate(c.from, c.seconds);
        EXPECT_EQ((std::array{got.year, got.month, got.day, got.hour, got.minute, got.second}),
                  (std::array{c.want.year, c.want.month, c.want.day, c.want.hour, c.want.minute, c.want.second}));
    }
}

} // namespace

namespace {

// The receiver sends its next sentence once the program has read the last
// one from the port, taken or not: one sentence per poll, as a receiver
// sending once a second would.
std::vector<std::string> g_paced;
void PaceReceiver(void*)
{
    if (g_paced.empty()) return;
    if (GetInQLen(GpsTestPort) == 0) {
        const int bytes = static_cast<int>(g_paced.front().size()) + 2;
        SendSentence(g_paced.front());
        g_paced.erase(g_paced.begin());
        // In the port's queue before the next poll can look.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(1);
        while (GetInQLen(GpsTestPort) < bytes && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    PostDeferredCall(PaceReceiver, nullptr);
}

class GpsWaitTest : public GpsRecordingTest {
protected:
    void SetUp() override
    {
        GpsRecordingTest::SetUp();
        AdcCalls.set_status_text = [](const char* text) { g_status.push_back(text); };
    }
    void TearDown() override
    {
        // Sentences a wait did not take end the receiver's deferred calls,
        // which would otherwise send them into a later test's events.
        g_paced.clear();
        GpsRecordingTest::TearDown();
    }
    void Receive(std::vector<std::string> sentences)
    {
        g_paced = std::move(sentences);
        PostDeferredCall(PaceReceiver, nullptr);
    }
    // An RMC sentence of that time, with the checksum of its characters.
    static std::string Rmc(const char* hhmmss)
    {
        const std::string body = std::string("GPRMC,") + hhmmss + ",A,5546.1234,N,03737.5678,E,0.13,309.62,150326,11.2,W";
        unsigned sum = 0;
        for (const char c : body) sum ^= static_cast<unsigned char>(c);
        char checksum[4];
        std::snprintf(checksum, sizeof checksum, "%02X", sum);
        return "$" + body + "*" + checksum;
    }
};

// "Equal to period": the first record after the wait began is never taken,
// even on an instant; the run starts on the next record whose time within
// the hour is a multiple of the period.
TEST_F(GpsWaitTest, PeriodSynchronisationStartsOnTheNextInstant)
{
    GpsSynchroType = 1;
    GpsSynchroPeriod = 60;
    Receive({Rmc("101500"), Rmc("101530"), Rmc("101559"), Rmc("101600"), Rmc("101601")});
    EXPECT_EQ(WaitSheduleGps(0), 0);
    EXPECT_EQ(StartGpsRmc.utc_minute, 16);
    EXPECT_EQ(StartGpsRmc.utc_second, 0);
    EXPECT_EQ(g_status, (std::vector<std::string>{
                            "Ждем время от GPS",
                            "Wait for GPS synchronization - 30 seconds left, GPS time 10-15-30",
                            "Wait for GPS synchronization - 01 seconds left, GPS time 10-15-59",
                        }));
}

// "Set date" with a date already past starts on the first record; a
// sentence whose time and date do not exist is no record and starts nothing.
TEST_F(GpsWaitTest, ADateWaitIsNotEndedByATimeThatDoesNotExist)
{
    GpsSynchroType = 0;
    Receive({"$GPRMC,996199,A,5546.1234,N,03737.5678,E,0.13,309.62,994599,11.2,W*56", Rmc("101500")});
    EXPECT_EQ(WaitSheduleGps(0), 0);
    EXPECT_EQ(StartGpsRmc.utc_hour, 10);
    EXPECT_EQ(StartGpsRmc.utc_minute, 15);
    EXPECT_EQ(StartGpsRmc.utc_month, 3);
}

// The next record, whatever its time, after what queued before the call
// was thrown away.
TEST_F(GpsWaitTest, ReadGpsDataTakesTheNextFreshRecord)
{
    SendSentence(Rmc("090000")); // waiting before the call: discarded
    Receive({Rmc("090007")});
    EXPECT_EQ(ReadGpsData(), 0);
    EXPECT_EQ(StartGpsRmc.utc_hour, 9);
    EXPECT_EQ(StartGpsRmc.utc_second, 7);
    EXPECT_EQ(g_status, std::vector<std::string>{"Ждем время от GPS"});
    // A stop ends the wait with the stop's value.
    StopEvent = 1;
    EXPECT_EQ(ReadGpsData(), 1);
    StopEvent = 0;
}

} // namespace
