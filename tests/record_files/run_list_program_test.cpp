// A run list with a damaged entry, opened with File -> Open in the whole
// program over the record its run just made: what opens, what the user is
// told, and what the status line, the Information box and the graphs show.
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "display/graph.h"
#include "platform/ui/ui_gtest.h"
#include "record_files/file.h"
#include "record_files/file_samples.h"
#include "shared/language.h"
#include "shared/main_state.h"
#include "shared/var.h"
#include "shell/main_start.h"
#include "shell/run.h"
#include "tests/support/program_fixture.h"
#include "velmora_uir.h"

namespace {

namespace fs = std::filesystem;
using namespace program_test;

// The record the run makes: one file of each of the two modules.
constexpr const char* IntactSerial = "61002";
constexpr const char* DamagedSerial = "61001";
constexpr const char* DamagedPar = "test_KMX61_61001.par";
constexpr const char* IntactPar = "test_KMX61_61002.par";

void WriteBytes(const fs::path& path, const std::string& bytes)
{
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

std::string ReadBytes(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// A copy of the recorded record in its own directory, listed in the order
// the run listed it; `damage` then spoils it as the case says and gives the
// path the error must name.
struct Case {
    const char* what;
    std::string (*damage)(const fs::path& copy);
    bool intact_device_opens;
};

std::string CutParShort(const fs::path& copy)
{
    const std::string par = ReadBytes(copy / DamagedPar);
    WriteBytes(copy / DamagedPar, par.substr(0, par.size() / 3));
    return (copy / DamagedPar).string();
}

std::string CorruptPar(const fs::path& copy)
{
    std::string par = ReadBytes(copy / DamagedPar);
    for (std::size_t i = 0; i < 20 && i < par.size(); ++i) par[i] = 'X'; // the signature
    WriteBytes(copy / DamagedPar, par);
    return (copy / DamagedPar).string();
}

std::string RemovePar(const fs::path& copy)
{
    fs::remove(copy / DamagedPar);
    return (copy / DamagedPar).string();
}

// The list's writing stopped in the middle of the damaged module's path.
std::string CutListInAPath(const fs::path& copy)
{
    const std::string cut = (copy / DamagedPar).string().substr(0, (copy / DamagedPar).string().size() - 9);
    WriteBytes(copy / "test.gfl", (copy / IntactPar).string() + "\r\n" + cut);
    return cut;
}

std::string FillWithRandomBytes(const fs::path& copy)
{
    std::mt19937 random(52);
    std::string bytes(600, '\0');
    for (char& b : bytes) b = static_cast<char>(random() & 0xFF);
    WriteBytes(copy / "test.gfl", bytes);
    return (copy / "test.gfl").string();
}

const Case Cases[] = {
    {"parameter file cut short", CutParShort, true},
    {"parameter file corrupted", CorruptPar, true},
    {"parameter file missing", RemovePar, true},
    {"run list cut in a path", CutListInAPath, true},
    {"run list of random bytes", FillWithRandomBytes, false},
};

// What the user saw after opening one damaged list.
struct Seen {
    std::string named;                     // the path the error must name
    std::vector<uitest::PopupSeen> popups; // of the opening
    std::string status;
    std::string information;
    std::vector<std::string> curves;       // the legends of the plots drawn
    std::string status_before;             // the record open before
};
std::vector<Seen> g_seen;
fs::path g_dir;

std::string StatusLine()
{
    std::string status;
    GetCtrlVal(panelHandle, MAINPANEL_STATUSLINE, &status);
    return status;
}

std::vector<std::string> CurvesDrawn()
{
    std::vector<std::string> legends;
    for (int w = 0; w < NWindow; ++w)
        for (int j = 0; j < PlotSetting.plot_count[w]; ++j) {
            std::string legend;
            if (GetPlotAttribute(GraphPanel, GraphHandle[w], PlotSetting.plot_handle[w][j], ATTR_PLOT_LG_TEXT,
                                 &legend) == 0)
                legends.push_back(legend);
        }
    return legends;
}

// File -> Open of `list`, with the `messages` the opening shows answered.
void OpenFromTheMenu(const fs::path& list, int messages = 0)
{
    uitest::AnswerFile(list.string());
    for (int i = 0; i < messages; ++i) uitest::AnswerMessage();
    uitest::ChooseMenuItem(MenuHandle, MAINBAR_FILE_OPEN);
}

// Every case opens the recorded record again first, so that the record
// before the damaged one is always a whole one, then the damaged list.
void OpenEveryDamagedList(void*)
{
    for (const Case& c : Cases) {
        OpenFromTheMenu(g_dir / "test.gfl");
        Seen seen;
        seen.status_before = StatusLine();
        const fs::path copy = g_dir / (std::string("copy ") + std::to_string(g_seen.size()));
        fs::create_directory(copy);
        for (const char* name : {DamagedPar, IntactPar, "test_KMX61_61001.dat", "test_KMX61_61002.dat"})
            fs::copy_file(g_dir / name, copy / name);
        std::vector<std::string> pars = {(copy / DamagedPar).string(), (copy / IntactPar).string()};
        WriteGflFile((copy / "test.gfl").c_str(), pars);
        seen.named = c.damage(copy);

        // The reader's own message and the list of what did not open, or
        // the one message that the file is no run list.
        const std::size_t before = uitest::Popups().size();
        OpenFromTheMenu(copy / "test.gfl", c.intact_device_opens ? 2 : 1);
        const std::vector<uitest::PopupSeen> all = uitest::Popups();
        seen.popups.assign(all.begin() + static_cast<std::ptrdiff_t>(before), all.end());
        seen.status = StatusLine();
        seen.curves = CurvesDrawn();
        uitest::AnswerMessage();
        uitest::ChooseMenuItem(MenuHandle, MAINBAR_UTILITIES_INFO);
        seen.information = uitest::Popups().back().text;
        g_seen.push_back(seen);
    }
    uitest::RequestClose(panelHandle);
}

// The user reads the curves by their legends and opens records without the
// question which settings they may replace.
void OpenDevicesWithLegends(int first_start)
{
    OpenDevicesAndSetRates(first_start);
    WindowSetting.show_legend = 1;
    Autoload = 1;
}

class DamagedRunList : public ProgramTest {};

TEST_F(DamagedRunList, OpensTheIntactDevicesNamesTheDamagedEntryAndNeverShowsTheRecordBefore)
{
    g_seen.clear();
    g_dir = dir_.path();
    RunCalls.update_chanel_menu = [] { PostDeferredCall(OpenEveryDamagedList, nullptr); };
    ASSERT_EQ(RecordAtFirstStart(1000.0, OpenDevicesWithLegends), 0);
    ASSERT_EQ(g_seen.size(), std::size(Cases));
    const std::string recorded = (g_dir / "test.gfl").string();
    for (std::size_t i = 0; i < g_seen.size(); ++i) {
        const Case& c = Cases[i];
        const Seen& seen = g_seen[i];
        SCOPED_TRACE(c.what);
        EXPECT_NE(seen.status_before.find(recorded), std::string::npos) << seen.status_before;
        ASSERT_FALSE(seen.popups.empty());
        const uitest::PopupSeen& told = seen.popups.back();
        EXPECT_NE(told.text.find(seen.named), std::string::npos) << told.title << ": " << told.text;
        // Nothing of the record before: neither its name nor its length.
        EXPECT_EQ(seen.status.find(recorded), std::string::npos) << seen.status;
        if (c.intact_device_opens) {
            EXPECT_EQ(told.title, Msg(Filenew5String));
            const std::string list = (fs::path(seen.named).parent_path() / "test.gfl").string();
            EXPECT_NE(seen.status.find(list), std::string::npos) << seen.status;
            EXPECT_NE(seen.status.find("1.00"), std::string::npos) << seen.status;
            EXPECT_NE(seen.information.find(IntactSerial), std::string::npos) << seen.information;
            EXPECT_EQ(seen.information.find(DamagedSerial), std::string::npos) << seen.information;
            EXPECT_FALSE(seen.curves.empty());
            for (const std::string& curve : seen.curves)
                EXPECT_NE(curve.find(IntactSerial), std::string::npos) << curve;
        } else {
            EXPECT_EQ(told.title, Msg(Adc7String));
            std::string unknown = Msg(Filenew2String);
            unknown.replace(unknown.find("%s"), 2, seen.named);
            EXPECT_EQ(told.text, unknown);
            EXPECT_EQ(seen.status, "");
            EXPECT_TRUE(seen.curves.empty());
            EXPECT_EQ(seen.information.find(IntactSerial), std::string::npos) << seen.information;
            EXPECT_EQ(seen.information.find(DamagedSerial), std::string::npos) << seen.information;
        }
    }
}

} // namespace
