// The statistics page through the whole program: a recording, a second one
// with a plug-in device added, then older records opened with File -> Open,
// and what the page's table shows of every device.
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "display/window.h"
#include "platform/ui/ui_gtest.h"
#include "record_files/file.h"
#include "shared/main_state.h"
#include "shared/var.h"
#include "shell/run.h"
#include "tests/support/program_fixture.h"
#include "velmora_uir.h"

namespace {

namespace fs = std::filesystem;
using namespace program_test;

constexpr const char* Serials[] = {"61001", "61002"};
constexpr int ColReceived = 5, ColCompletion = 6, ColBuffer = 7, ColFile = 10;

std::string ParName(const char* serial) { return std::string("test_KMX61_") + serial + ".par"; }
std::string DatName(const char* serial) { return std::string("test_KMX61_") + serial + ".dat"; }

// The figures of one table row, by the module named in its first column.
struct RowSeen {
    std::string received, completion, buffer, file;
};
using TableSeen = std::map<std::string, RowSeen>;

std::string Cell(int column, int row)
{
    std::string text;
    GetTableCellVal(StatPanel, MAINPANEL_STAT_TABLE, MakePoint(column, row), &text);
    return text;
}

TableSeen TableShown()
{
    TableSeen seen;
    int rows = 0;
    GetNumTableRows(StatPanel, MAINPANEL_STAT_TABLE, &rows);
    for (int row = 1; row <= rows; ++row)
        seen[Cell(1, row)] = {Cell(ColReceived, row), Cell(ColCompletion, row), Cell(ColBuffer, row), Cell(ColFile, row)};
    return seen;
}

// The first recording, copied aside before the second replaces it: whole,
// or with the first module's parameter file cut short.
void CopyRecord(const fs::path& from, const fs::path& to, bool damage_first)
{
    fs::create_directory(to);
    std::vector<std::string> pars;
    for (const char* serial : Serials) {
        fs::copy_file(from / ParName(serial), to / ParName(serial));
        fs::copy_file(from / DatName(serial), to / DatName(serial));
        pars.push_back((to / ParName(serial)).string());
    }
    if (damage_first) {
        const fs::path par = to / ParName(Serials[0]);
        fs::resize_file(par, fs::file_size(par) / 3);
    }
    WriteGflFile((to / "test.gfl").c_str(), pars);
}

struct Case {
    const char* what;
    const char* dir;
    double length_ms;   // the length set for the next run when the record opens
    int messages;       // the opening's messages to acknowledge
    bool first_damaged; // the first module's entry does not open
};
const Case Cases[] = {
    {"a record opened after a run", "older", 1000.0, 0, false},
    {"a record whose entry is damaged", "damaged", 1000.0, 2, true},
    {"the length set shorter than the record", "older", 400.0, 0, false},
};

fs::path g_dir;
int g_step = 0;
std::vector<TableSeen> g_seen;

void OpenFromTheMenu(const fs::path& list, int messages)
{
    uitest::AnswerFile(list.string());
    for (int i = 0; i < messages; ++i) uitest::AnswerMessage();
    uitest::ChooseMenuItem(MenuHandle, MAINBAR_FILE_OPEN);
}

// Each step runs once the run before it has opened its record.
void NextStep(void*)
{
    switch (g_step++) {
    case 0:
        CopyRecord(g_dir, g_dir / "older", false);
        CopyRecord(g_dir, g_dir / "damaged", true);
        // Settings -> Add plug-in, then the second recording.
        uitest::AnswerFile(std::string(VELMORA_TEST_BIN_DIR) + "/integrator.so");
        uitest::AnswerMessage(); // the plug-in is added to the devices
        uitest::ChooseMenuItem(MenuHandle, MAINBAR_SETTINGS_ADDPLUGIN);
        g_sim_ms = 0;
        uitest::PressButton(panelHandle, MAINPANEL_STARTREC_RU);
        return;
    case 1:
        for (const Case& c : Cases) {
            const double kept_ms = AdcSetting.input_time_ms;
            AdcSetting.input_time_ms = c.length_ms;
            OpenFromTheMenu(g_dir / c.dir / "test.gfl", c.messages);
            g_seen.push_back(TableShown());
            AdcSetting.input_time_ms = kept_ms;
        }
        [[fallthrough]];
    default: uitest::RequestClose(panelHandle);
    }
}

// The user opens records without the question which settings they may
// replace.
void OpenDevicesQuietly(int first_start)
{
    OpenDevicesAndSetRates(first_start);
    Autoload = 1;
}

class StatTableProgram : public ProgramTest {};

// Only the devices of the open record show figures, and those of that
// record: its size and no completion, whatever another run took and
// whatever length is set now. A device outside it (a module whose entry
// did not open, the plug-in device of the later run) shows nothing.
TEST_F(StatTableProgram, ShowsTheFiguresOfTheOpenRecordOnly)
{
    g_dir = dir_.path();
    g_step = 0;
    g_seen.clear();
    RunCalls.update_chanel_menu = [] { PostDeferredCall(NextStep, nullptr); };
    ASSERT_EQ(RecordAtFirstStart(1000.0, OpenDevicesQuietly), 0);
    ASSERT_EQ(g_step, 2) << "both recordings ran";
    ASSERT_EQ(g_seen.size(), std::size(Cases));
    for (std::size_t i = 0; i < g_seen.size(); ++i) {
        const Case& c = Cases[i];
        SCOPED_TRACE(c.what);
        const TableSeen& seen = g_seen[i];
        EXPECT_EQ(seen.size(), 3u) << "two modules and the plug-in device";
        int outside = 0;
        for (const auto& [name, row] : seen) {
            SCOPED_TRACE(name);
            const char* serial = nullptr;
            for (const char* s : Serials)
                if (name.find(std::string("(") + s + ")") != std::string::npos) serial = s;
            const bool in_record = serial != nullptr && !(c.first_damaged && serial == Serials[0]);
            if (!in_record) {
                ++outside;
                EXPECT_EQ(row.received, "");
                EXPECT_EQ(row.completion, "");
                EXPECT_EQ(row.buffer, "");
                EXPECT_EQ(row.file, "");
                continue;
            }
            const fs::path dat = g_dir / c.dir / DatName(serial);
            char megabytes[32];
            std::snprintf(megabytes, sizeof megabytes, "%.2f",
                          static_cast<double>(fs::file_size(dat)) / 1048576.0);
            EXPECT_EQ(row.received, megabytes);
            EXPECT_EQ(row.completion, "0.0") << "a record opened shows no completion";
            EXPECT_EQ(row.buffer, "0.0");
            EXPECT_EQ(fs::path(row.file).parent_path(), g_dir / c.dir);
        }
        EXPECT_EQ(outside, c.first_damaged ? 2 : 1);
    }
}

// What a recording's rows show as it ends and once its record is open. A
// recording to files shows the share of its length it took until the run
// opens its files as the record; a record, opened from its files or kept in
// memory, shows no completion, and the same size as the run took.
struct AfterRun {
    const char* what;
    int to_memory;
    const char* completion_at_end; // as the run ends, before its record opens
};
const AfterRun AfterRuns[] = {
    {"a recording to files", 0, "100.0"},
    {"a recording to memory", 1, "0.0"},
};

int g_to_memory = 0;
TableSeen g_at_end, g_open;

void OpenDevicesRecordingWhereAsked(int first_start)
{
    OpenDevicesQuietly(first_start);
    AdcSetting.ram_mode = g_to_memory;
    AdcSetting.ram_autosave = 0;
}

class StatTableAfterARun : public ProgramTest, public testing::WithParamInterface<AfterRun> {};

TEST_P(StatTableAfterARun, ARecordShowsNoCompletionOnceItIsOpen)
{
    const AfterRun& c = GetParam();
    g_to_memory = c.to_memory;
    g_at_end.clear();
    g_open.clear();
    // The last refresh of a recording, once its runs are over.
    AdcCalls.update_stat_table = [](int full) {
        UpdateStatTable(full);
        if (full == 0) g_at_end = TableShown();
    };
    RunCalls.update_chanel_menu = [] {
        g_open = TableShown();
        PostDeferredCall(CloseMainWindow, nullptr);
    };
    ASSERT_EQ(RecordAtFirstStart(1000.0, OpenDevicesRecordingWhereAsked), 0);
    ASSERT_EQ(g_at_end.size(), std::size(Serials)) << c.what;
    ASSERT_EQ(g_open.size(), std::size(Serials)) << c.what;
    for (const auto& [name, open] : g_open) {
        SCOPED_TRACE(std::string(c.what) + ", " + name);
        const RowSeen& at_end = g_at_end[name];
        EXPECT_EQ(at_end.completion, c.completion_at_end);
        EXPECT_EQ(open.completion, "0.0");
        EXPECT_EQ(open.received, at_end.received) << "the record holds what the run took";
    }
}

INSTANTIATE_TEST_SUITE_P(Recordings, StatTableAfterARun, testing::ValuesIn(AfterRuns),
                         [](const testing::TestParamInfo<AfterRun>& info) {
                             return std::string(info.param.to_memory ? "ToMemory" : "ToFiles");
                         });

} // namespace
