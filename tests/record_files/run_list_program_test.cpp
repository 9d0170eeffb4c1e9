// A run list with a damaged entry, opened with File -> Open in the whole
// program over the record its run just made: what opens, what the user is
// told, and what the status line, the Information box and the graphs show.
#include <cstring>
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

const Case Cases[] = {
    {"parameter file cut short", CutParShort},
    {"parameter file corrupted", CorruptPar},
    {"parameter file missing", RemovePar},
    {"run list cut in a path", CutListInAPath},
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

        // The reader's own message and the list of what did not open.
        const std::size_t before = uitest::Popups().size();
        OpenFromTheMenu(copy / "test.gfl", 2);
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
        EXPECT_EQ(told.title, Msg(Filenew5String));
        const std::string list = (fs::path(seen.named).parent_path() / "test.gfl").string();
        EXPECT_NE(seen.status.find(list), std::string::npos) << seen.status;
        EXPECT_NE(seen.status.find("1.00"), std::string::npos) << seen.status;
        EXPECT_NE(seen.information.find(IntactSerial), std::string::npos) << seen.information;
        EXPECT_EQ(seen.information.find(DamagedSerial), std::string::npos) << seen.information;
        EXPECT_FALSE(seen.curves.empty());
        for (const std::string& curve : seen.curves) EXPECT_NE(curve.find(IntactSerial), std::string::npos) << curve;
    }
}

// ---- Refused files, a cancelled opening, a missing entry ------------------

std::string RandomBytes(unsigned seed)
{
    std::mt19937 random(seed);
    std::string bytes(600, '\0');
    for (char& b : bytes) b = static_cast<char>(random() & 0xFF);
    return bytes;
}

// The boxes shown since the harness had shown `before` popups: the file
// dialog of the opening left out.
std::vector<uitest::PopupSeen> BoxesSince(std::size_t before)
{
    std::vector<uitest::PopupSeen> boxes;
    for (const uitest::PopupSeen& p : PopupsSince(before))
        if (p.kind != uitest::PopupKind::FileSelect) boxes.push_back(p);
    return boxes;
}

// What the screen shows of the open record.
struct Screen {
    std::string status;
    std::vector<std::string> curves;
    int rows_with_data = 0;
    std::string loaded_file;
};

Screen ScreenNow()
{
    Screen now{StatusLine(), CurvesDrawn(), 0, LoadedFileName};
    for (int r = 0; r < DevicesN; ++r) now.rows_with_data += DevicesTree[r].data_present;
    return now;
}

struct RefusedCase {
    const char* what;
    const char* name; // the file opened, of random bytes
};
const RefusedCase RefusedCases[] = {
    {"run list of random bytes", "noise.gfl"},
    {"parameter file of random bytes", "noise.par"},
};

struct RefusedSeen {
    Screen before, after;
    std::vector<uitest::PopupSeen> popups;
};
std::vector<RefusedSeen> g_refused;

void OpenEveryRefusedFile(void*)
{
    for (const RefusedCase& c : RefusedCases) {
        OpenFromTheMenu(g_dir / "test.gfl");
        RefusedSeen seen;
        seen.before = ScreenNow();
        WriteBytes(g_dir / c.name, RandomBytes(59));
        const std::size_t before = uitest::Popups().size();
        OpenFromTheMenu(g_dir / c.name, 1);
        seen.popups = BoxesSince(before);
        seen.after = ScreenNow();
        g_refused.push_back(seen);
    }
    uitest::RequestClose(panelHandle);
}

// A file refused before anything of it was loaded (it is no run list, or
// no parameter file) is told as of unknown format, and the record open
// before stays open as it was: its rows, status line, graphs, and the name
// the next start reopens.
TEST_F(DamagedRunList, AFileRefusedAsAWholeLeavesTheOpenRecordAsItWas)
{
    g_refused.clear();
    g_dir = dir_.path();
    RunCalls.update_chanel_menu = [] { PostDeferredCall(OpenEveryRefusedFile, nullptr); };
    ASSERT_EQ(RecordAtFirstStart(1000.0, OpenDevicesWithLegends), 0);
    ASSERT_EQ(g_refused.size(), std::size(RefusedCases));
    const std::string recorded = (g_dir / "test.gfl").string();
    for (std::size_t i = 0; i < g_refused.size(); ++i) {
        const RefusedSeen& seen = g_refused[i];
        SCOPED_TRACE(RefusedCases[i].what);
        ASSERT_EQ(seen.popups.size(), 1u);
        EXPECT_EQ(seen.popups[0].text,
                  "Файл " + (g_dir / RefusedCases[i].name).string() + " неизвестного формата");
        EXPECT_EQ(seen.before.rows_with_data, 2);
        EXPECT_NE(seen.before.status.find(recorded), std::string::npos) << seen.before.status;
        EXPECT_EQ(seen.after.status, seen.before.status);
        EXPECT_EQ(seen.after.curves, seen.before.curves);
        EXPECT_EQ(seen.after.rows_with_data, 2);
        EXPECT_EQ(seen.after.loaded_file, recorded);
    }
}

// A version-1 parameter file of a U70 (2 channels, 100 frames at 1 kHz)
// whose user calibration differs from the present one, built from the
// documented layout, with its data file beside it.
void WriteOldParFile(const fs::path& par)
{
    std::string im(17247, '\0');
    const auto put = [&im](std::size_t at, const auto& value) { std::memcpy(im.data() + at, &value, sizeof value); };
    const auto text = [&im](std::size_t at, const char* t) { std::memcpy(im.data() + at, t, std::strlen(t)); };
    text(0, "2571090,7859525  ");
    text(20, "U70");
    text(37, "05-03-2024 14:07:09");
    put(63, std::uint16_t{32});
    put(65, std::uint16_t{2});
    put(67, std::uint32_t{100});
    put(71, std::uint32_t{200});
    put(75, 0.1);
    put(83, 1.0f);
    put(87, 0.01f);
    put(91, 1.0f);
    put(95, std::uint8_t{1});
    put(95 + 1, std::uint8_t{1});
    for (std::uint8_t i = 0; i < 32; ++i) put(127 + i, i);
    put(223, std::int32_t{0}); // int16 samples
    put(227, std::uint64_t{100});
    put(8939, 2.5); // user scale of channel 0
    put(17131, std::int32_t{0});
    WriteBytes(par, im);
    WriteBytes(fs::path(par).replace_extension(".dat"), std::string(100 * 2 * 2, '\0'));
}

// A run list of two old files: each asks about its calibration.
fs::path OldRunList()
{
    const fs::path copy = g_dir / "old";
    fs::create_directory(copy);
    std::vector<std::string> pars;
    for (const char* name : {"old_1.par", "old_2.par"}) {
        WriteOldParFile(copy / name);
        pars.push_back((copy / name).string());
    }
    WriteGflFile((copy / "old.gfl").c_str(), pars);
    return copy / "old.gfl";
}

fs::path RecordedRunList() { return g_dir / "test.gfl"; }

// Presses Cancel in the confirmation dialog once it is up.
int g_confirm_cancelled = 0;
int g_confirm_tries = 0;
void CancelConfirmPanel(void*)
{
    const int panel = GetActivePanel();
    std::string title;
    if (panel > 0) GetPanelAttribute(panel, ATTR_TITLE, &title);
    if (title == "Подтверждение перезаписи параметров") {
        ++g_confirm_cancelled;
        uitest::PressButton(panel, CONFIRM_CANCEL);
        return;
    }
    if (++g_confirm_tries < 10000) PostDeferredCall(CancelConfirmPanel, nullptr);
}

struct CancelCase {
    const char* what;
    fs::path (*list)();
    void (*cancel)(); // makes the opening ask, and cancels the question
    int generic_questions;
};

const CancelCase CancelCases[] = {
    // Each old file asks with three buttons; the third cancels.
    {"version 1", OldRunList, [] { uitest::AnswerGeneric(3); }, 1},
    // The X scale changed since the recording: the record's windows differ.
    {"version 2", RecordedRunList,
     [] {
         uitest::PressButton(panelHandle, MAINPANEL_DIVXPLUS);
         g_confirm_tries = 0;
         PostDeferredCall(CancelConfirmPanel, nullptr);
     },
     0},
};

struct CancelSeen {
    std::vector<uitest::PopupSeen> popups;
    int confirm_dialogs = 0;
    Screen after;
    int file_rows = 0;
};
std::vector<CancelSeen> g_cancelled;

void CancelEveryOpening(void*)
{
    for (const CancelCase& c : CancelCases) {
        OpenFromTheMenu(g_dir / "test.gfl");
        const fs::path list = c.list();
        g_confirm_cancelled = 0;
        const std::size_t before = uitest::Popups().size();
        uitest::AnswerFile(list.string());
        c.cancel();
        uitest::ChooseMenuItem(MenuHandle, MAINBAR_FILE_OPEN);
        CancelSeen seen;
        seen.popups = BoxesSince(before);
        seen.confirm_dialogs = g_confirm_cancelled;
        seen.after = ScreenNow();
        for (int r = 0; r < DevicesN; ++r) seen.file_rows += DevicesTree[r].from_file;
        g_cancelled.push_back(seen);
    }
    uitest::RequestClose(panelHandle);
}

void OpenDevicesAskingAboutSettings(int first_start)
{
    OpenDevicesAndSetRates(first_start);
    WindowSetting.show_legend = 1;
    Autoload = 0;
}

// The user's cancel in the question about the record's settings ends the
// whole opening: nothing of the list is loaded, no later entry is asked
// about or loaded, and nothing is told as an error.
TEST_F(DamagedRunList, ACancelInTheSettingsQuestionEndsTheWholeOpening)
{
    g_cancelled.clear();
    g_dir = dir_.path();
    RunCalls.update_chanel_menu = [] { PostDeferredCall(CancelEveryOpening, nullptr); };
    ASSERT_EQ(RecordAtFirstStart(1000.0, OpenDevicesAskingAboutSettings), 0);
    ASSERT_EQ(g_cancelled.size(), std::size(CancelCases));
    for (std::size_t i = 0; i < g_cancelled.size(); ++i) {
        const CancelCase& c = CancelCases[i];
        const CancelSeen& seen = g_cancelled[i];
        SCOPED_TRACE(c.what);
        EXPECT_EQ(seen.confirm_dialogs, c.generic_questions == 0 ? 1 : 0);
        ASSERT_EQ(seen.popups.size(), static_cast<std::size_t>(c.generic_questions));
        for (const uitest::PopupSeen& p : seen.popups) EXPECT_EQ(p.title, "Предупреждение!") << p.text;
        EXPECT_EQ(seen.after.rows_with_data, 0);
        EXPECT_EQ(seen.file_rows, 0);
        EXPECT_EQ(seen.after.status, "");
        EXPECT_TRUE(seen.after.curves.empty());
    }
}

// An entry whose parameter file does not exist is told so, in both boxes
// (the reader's and the list of entries that did not open), in the
// language in force.
struct MissingSeen {
    std::string missing;
    std::vector<uitest::PopupSeen> popups;
};
std::vector<MissingSeen> g_missing;

void OpenAListWithAMissingEntryInEachLanguage(void*)
{
    for (const int language : {MAINBAR_LANGUAGE_RUSSIAN, MAINBAR_LANGUAGE_ENGLISH}) {
        uitest::ChooseMenuItem(MenuHandle, language);
        const fs::path copy = g_dir / ("missing " + std::to_string(g_missing.size()));
        fs::create_directory(copy);
        fs::copy_file(g_dir / IntactPar, copy / IntactPar);
        fs::copy_file(g_dir / "test_KMX61_61002.dat", copy / "test_KMX61_61002.dat");
        MissingSeen seen{(copy / DamagedPar).string(), {}};
        WriteGflFile((copy / "test.gfl").c_str(), {seen.missing, (copy / IntactPar).string()});
        const std::size_t before = uitest::Popups().size();
        OpenFromTheMenu(copy / "test.gfl", 2);
        seen.popups = BoxesSince(before);
        g_missing.push_back(seen);
    }
    uitest::ChooseMenuItem(MenuHandle, MAINBAR_LANGUAGE_RUSSIAN);
    uitest::RequestClose(panelHandle);
}

TEST_F(DamagedRunList, AnEntryWhoseParameterFileDoesNotExistIsToldSo)
{
    g_missing.clear();
    g_dir = dir_.path();
    RunCalls.update_chanel_menu = [] { PostDeferredCall(OpenAListWithAMissingEntryInEachLanguage, nullptr); };
    ASSERT_EQ(RecordAtFirstStart(1000.0, OpenDevicesWithLegends), 0);
    ASSERT_EQ(g_missing.size(), 2u);
    const struct {
        const char* error_title;
        const char* list_title;
        const char* told;
    } expected[] = {
        {"ERROR", "В процессе чтения возникли ошибки.", "Ошибка открытия файла %s. Файл не существует."},
        {"ERROR", "Errors occured during files loading.", "Error opening file %s. The file does not exist."},
    };
    for (std::size_t i = 0; i < g_missing.size(); ++i) {
        const MissingSeen& seen = g_missing[i];
        SCOPED_TRACE(expected[i].list_title);
        std::string told = expected[i].told;
        told.replace(told.find("%s"), 2, seen.missing);
        ASSERT_EQ(seen.popups.size(), 2u);
        EXPECT_EQ(seen.popups[0].title, expected[i].error_title);
        EXPECT_EQ(seen.popups[0].text, told);
        EXPECT_EQ(seen.popups[1].title, expected[i].list_title);
        EXPECT_EQ(seen.popups[1].text, told + "\n");
    }
}

// ---- Saved blocks and segments ---------------------------------------------

// Where a version-2 parameter file keeps `dat_file_name`: after the header
// and user calibration (17131), the segment count, 25 bytes a segment and
// 256 more for each comment, the GPS record (112) and the X scale (8), at
// 9401 in the device block; 1024 bytes.
constexpr std::size_t SegmentCountAt = 17131;
constexpr std::size_t SegmentsAt = 17135;
constexpr std::size_t DatFileNameInBlock = 9401;
constexpr std::size_t DatFileNameBytes = 1024;

std::string DatFileNameField(const std::string& par)
{
    std::int32_t segments = 0;
    std::memcpy(&segments, par.data() + SegmentCountAt, sizeof segments);
    std::size_t at = SegmentsAt;
    for (std::int32_t k = 0; k < segments; ++k) at += par[at + 24] != 0 ? 25 + 256 : 25;
    const std::size_t field = at + 112 + 8 + DatFileNameInBlock;
    if (field + DatFileNameBytes > par.size()) return {};
    return par.substr(field, DatFileNameBytes);
}

// The field as a file naming its own data file `base` + ".dat" holds it.
std::string FieldNaming(const std::string& base)
{
    std::string field(DatFileNameBytes, '\0');
    field.replace(0, base.size(), base);
    return field;
}

struct SaveCase {
    const char* what;
    const char* name; // the new record's run list
    void (*save)();
};

const SaveCase SaveCases[] = {
    {"block", "b1.gfl",
     [] {
         uitest::ChooseMenuItem(MenuHandle, MAINBAR_BLOCK_CONTROLS);
         const int block = GetActivePanel();
         uitest::EnterValue(block, BLOCK_P_START, "0.2");
         uitest::EnterValue(block, BLOCK_P_END, "0.6");
         uitest::PressButton(block, BLOCK_P_EXIT);
         uitest::PressButton(panelHandle, MAINPANEL_BLOCKSAVE);
     }},
    {"segment", "s1.gfl",
     [] {
         SetCtrlIndex(panelHandle, MAINPANEL_SEGLIST, 0);
         uitest::PressButton(panelHandle, MAINPANEL_SEGSAVE);
     }},
};

void SaveEveryPart(void*)
{
    for (const SaveCase& c : SaveCases) {
        uitest::AnswerFile((g_dir / c.name).string());
        uitest::AnswerMessage(); // "File created successfully."
        c.save();
    }
    uitest::RequestClose(panelHandle);
}

// The parameter file of a saved block or segment names the data file saved
// beside it, never the data of the record it was cut from.
TEST_F(DamagedRunList, ASavedBlockOrSegmentNamesItsOwnDataFile)
{
    g_dir = dir_.path();
    RunCalls.update_chanel_menu = [] { PostDeferredCall(SaveEveryPart, nullptr); };
    ASSERT_EQ(RecordAtFirstStart(1000.0, OpenDevicesWithLegends), 0);
    for (const SaveCase& c : SaveCases) {
        SCOPED_TRACE(c.what);
        const fs::path base = g_dir / fs::path(c.name).stem();
        for (const char* module : {"_KMX61_61001", "_KMX61_61002"}) {
            const std::string own = base.string() + module;
            ASSERT_TRUE(fs::exists(own + ".dat")) << own;
            EXPECT_EQ(DatFileNameField(ReadBytes(own + ".par")), FieldNaming(own)) << own;
        }
    }
}

} // namespace
