// The File and Utilities menus of the whole program, started in this process
// on two simulated crate modules, in both languages: file naming and the data
// directory, a recording into them, New, Open with the confirmation dialog,
// Information, Save under a name differing only in letter case, an export
// onto a full device, and the settings saved and loaded under a name.
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <sys/stat.h>
#include <vector>

#include "hardware_setup/menu_adc_parm.h"
#include "engine/adc.h"
#include "shared/hardware.h"
#include "engine/hardware_search.h"
#include "shared/language.h"
#include "shell/command_line.h"
#include "shell/main_start.h"
#include "shared/main_state.h"
#include "shell/run.h"
#include "shared/var.h"
#include "display/graph.h"
#include "drivers/family.h"
#include "drivers/kmx61.h"
#include "kmx_sim_control.h"
#include "platform/ui/ui_gtest.h"
#include "platform/utility/clock_manual.h"
#include "record_files/file.h"
#include "record_files/file_new.h"
#include "shared/file_new_vars.h"
#include "record_files/file_samples.h"
#include "sim/sim_core.h"
#include "sim/sim_test_controls.h"
#include "tests/support/sim_program.h"
#include "tests/support/temp_dir.h"
#include "velmora_uir.h"

namespace {

namespace fs = std::filesystem;

constexpr int StatusLine = MAINPANEL_STATUSLINE;
constexpr int StatDataDir = MAINPANEL_STAT_DATADIR;
constexpr int StatChangeDir = MAINPANEL_STAT_DATADIRBUTTON;

// Whether Stop was dimmed while the run went on (-1 before any run).
int g_stop_dimmed_in_run = -1;
int StopDimmed()
{
    int dimmed = -1;
    GetCtrlAttribute(panelHandle, Language == 1 ? MAINPANEL_STOP_EN : MAINPANEL_STOP_RU, ATTR_DIMMED, &dimmed);
    return dimmed;
}

std::uint64_t g_sim_ms = 0;
void PaceModules()
{
    g_stop_dimmed_in_run = StopDimmed();
    testing_support::PaceModules(g_sim_ms);
}

// The user's hardware choices: one second at the module's fastest rate.
void OpenDevicesAndSetRates(int first_start)
{
    OpenDevicesAtStartUp(first_start);
    AdcSetting.input_time_ms = 1000.0;
    for (int r = 0; r < DevicesN; ++r) {
        if (CatalogueOf(DevicesTree[r]).kind != KindCrateModule) continue;
        DevicesTree[r].kadr_period = 1'000'000.0 / Kmx61Rates[15];
        FamilyTestRate(r);
    }
    CheckDeviceTreeVars();
}

std::string Title(int panel)
{
    std::string title;
    GetPanelAttribute(panel, ATTR_TITLE, &title);
    return title;
}

std::string StatusText()
{
    std::string text;
    GetCtrlVal(panelHandle, StatusLine, &text);
    return text;
}

std::vector<std::string> Lines(const fs::path& path)
{
    std::vector<std::string> lines;
    std::ifstream in(path, std::ios::binary);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// The sample of channel position 0 of `row` at `frame`, read back from the
// record as shown, and what the module sent there.
double Shown(int row, std::int64_t frame)
{
    double v = -999.0;
    int n = 0;
    GetAdcDoubleDataFromFile(0, 1, frame, &v, &n, row);
    return v;
}
double Sent(int row, std::uint64_t frame)
{
    const DeviceTreeStr& d = DevicesTree[row];
    return sim::SignalValue(sim::SerialSeed(d.serial), d.kadr_chan[0], frame, Kmx61Rates[15]);
}

// Answers the confirmation dialog of the record being opened: takes the
// window settings from the record, then Continue.
std::string g_confirm_title;
int g_confirm_windows_dimmed = -1;
int g_confirm_tries = 0;
void AnswerConfirmPanel(void*)
{
    const int panel = GetActivePanel();
    const std::string title = panel > 0 ? Title(panel) : "";
    if (title == "Confirm overwriting the settings" || title == "Подтверждение перезаписи параметров") {
        g_confirm_title = title;
        GetCtrlAttribute(panel, CONFIRM_WINDOWS, ATTR_DIMMED, &g_confirm_windows_dimmed);
        uitest::PressButton(panel, CONFIRM_WINDOWS);
        uitest::PressButton(panel, CONFIRM_CONTINUE);
        return;
    }
    if (++g_confirm_tries < 10000) PostDeferredCall(AnswerConfirmPanel, nullptr);
}

class FileMenuProgram : public UiHarnessTest, public ::testing::WithParamInterface<int> {
protected:
    void SetUp() override
    {
        UiHarnessTest::SetUp();
        cwd_ = fs::current_path();
        fs::copy_file(fs::path(VELMORA_TEST_BIN_DIR) / "velmora.uir", dir_ / "velmora.uir");
        fs::create_directory(data_);
        SetUIResourceDirectory(dir_.path().c_str());
        testing_support::UseScenario(kScenario);
        sim::UseManualClock(true);
        // The program's clock tells the devices' time during a run, as in
        // the whole-program tests: a start call a busy machine holds takes
        // no time on it, nor does a sleep of another thread meanwhile.
        sim::OnClockAdvanced(util::AdvanceManualClock);
        util::HoldManualClockInSleepsWhile([] { return run_mode.load() != 0; });
        AdcCalls.chart_thread = [](int) { PaceModules(); };
        g_sim_ms = 0;
        g_stop_dimmed_in_run = -1;
        g_confirm_title.clear();
        g_confirm_windows_dimmed = -1;
        g_confirm_tries = 0;
        StartUpCalls.open_devices_at_start_up = OpenDevicesAndSetRates;
        // The user starts working once start-up has ended.
        StartUpCalls.set_sync_led = [] {
            SetSyncLed();
            PostDeferredCall(TheUsersSession, nullptr);
        };
        current_ = this;
    }

    void TearDown() override
    {
        current_ = nullptr;
        fs::current_path(cwd_); // start-up made the program directory the working directory
        sim::OnClockAdvanced(nullptr);
        UiHarnessTest::TearDown();
    }

    static void TheUsersSession(void*)
    {
        current_->Session();
        uitest::RequestClose(panelHandle);
    }

    void Session();
    void NameTheRecordAndRecord();
    void NewAndOpenFromTheMenu();
    void ARefusedStartKeepsTheRecord();
    void SaveUnderANameDifferingInCase();
    void ExportOntoAFullDevice();
    void TheTitleAndStatusFollowTheLanguage(const char* status_ru, const char* status_en);
    void ExportAllAs(const std::string& name);
    void ExportNamesItsFileAndChecksTheDisk();
    void SettingsUnderAName();
    void FileDialogsLaidOut();

    // The program in its directory, started for the first time there; the
    // session runs from start-up's end.
    int StartFirstTime()
    {
        uitest::AnswerConfirm(0); // the fonts question: no settings file yet
        uitest::AnswerMessage();  // the devices found
        const std::string program = (dir_ / "velmora2").string();
        std::vector<char*> argv{const_cast<char*>(program.c_str())};
        return VelmoraMain(1, argv.data());
    }

    int English() const { return GetParam(); }
    const char* Tr(const char* ru, const char* en) const { return English() ? en : ru; }

    static constexpr const char* kScenario = R"(vorax_driver missing
crate_server 127.0.0.1 11111
crate 127.0.0.1 11111 BOX0001 2
module BOX0001 1 KMX61 61001
module BOX0001 2 KMX61 61002
)";

    static inline FileMenuProgram* current_ = nullptr;
    util::ManualClockScope clock_{1'700'000'000LL * 1'000'000'000LL};
    testing_support::TempDir dir_;
    fs::path data_ = dir_ / "data";
    fs::path cwd_;
    std::vector<int> recorded_rows_;
};

void FileMenuProgram::NameTheRecordAndRecord()
{
    uitest::ChooseMenuItem(MenuHandle, MAINBAR_FILE_FILENAMES);
    const int naming = GetActivePanel();
    ASSERT_EQ(Title(naming), Tr("Настройка имени файла", "File naming rules"));
    uitest::AnswerDirectory(data_.string());
    uitest::PressButton(naming, FILENAME_P_DIRSET);
    uitest::EnterValue(naming, FILENAME_P_BASE, "exp");
    std::string dir_shown, preview;
    GetCtrlVal(naming, FILENAME_P_DIR, &dir_shown);
    GetCtrlVal(naming, FILENAME_P_PREVIEW, &preview);
    EXPECT_EQ(dir_shown, data_.string());
    EXPECT_EQ(preview.rfind("exp_", 0), 0u) << "the base name and the first module's suffix: " << preview;
    // The counter dims the time, date and base-name switches at once.
    uitest::PressButton(naming, FILENAME_P_COUNTER);
    int dimmed = 0;
    GetCtrlAttribute(naming, FILENAME_P_DATE, ATTR_DIMMED, &dimmed);
    EXPECT_EQ(dimmed, 1);
    uitest::PressButton(naming, FILENAME_P_COUNTER);
    uitest::PressButton(naming, FILENAME_P_EXIT);
    EXPECT_STREQ(AdcSetting.data_dir, data_.string().c_str());
    EXPECT_STREQ(AdcSetting.file_name_base, "exp");
    std::string stat_dir;
    GetCtrlVal(StatPanel, StatDataDir, &stat_dir);
    EXPECT_EQ(stat_dir, data_.string()) << "the statistics page shows the new directory";

    // The statistics page's button opens the same dialog.
    uitest::PressButton(StatPanel, StatChangeDir);
    const int again = GetActivePanel();
    EXPECT_NE(again, panelHandle);
    EXPECT_EQ(Title(again), Tr("Настройка имени файла", "File naming rules"));
    uitest::PressButton(again, FILENAME_P_EXIT);

    // Stop acts only while a run is under way, and looks it.
    EXPECT_EQ(StopDimmed(), 1);
    uitest::PressButton(panelHandle, English() ? MAINPANEL_STARTREC_EN : MAINPANEL_STARTREC_RU);
    EXPECT_EQ(g_stop_dimmed_in_run, 0);
    EXPECT_EQ(StopDimmed(), 1);
    const std::vector<std::string> list = Lines(data_ / "exp.gfl");
    ASSERT_EQ(list.size(), 2u) << "one line per module in the chosen directory";
    for (const std::string& line : list) {
        EXPECT_EQ(line.back(), '\r') << "run-list lines end in CR LF";
        EXPECT_EQ(fs::path(line.substr(0, line.size() - 1)).parent_path(), data_);
    }
    for (int r = 0; r < DevicesN; ++r)
        if (DevicesTree[r].in_run) recorded_rows_.push_back(r);
    ASSERT_EQ(recorded_rows_.size(), 2u);
}

void FileMenuProgram::NewAndOpenFromTheMenu()
{
    uitest::ChooseMenuItem(MenuHandle, MAINBAR_FILE_NEW);
    EXPECT_EQ(DataOn.load(), 0);
    EXPECT_EQ(Title(panelHandle).find("; file"), std::string::npos);
    EXPECT_EQ(StatusText(), "");

    // A window setting changed since the recording: the dialog asks once.
    const double recorded_y_max = WindowSetting.y_max[0];
    WindowSetting.y_max[0] = recorded_y_max + 5.0;
    PostDeferredCall(AnswerConfirmPanel, nullptr);
    const std::string gfl = (data_ / "exp.gfl").string();
    uitest::AnswerFile(gfl);
    uitest::ChooseMenuItem(MenuHandle, MAINBAR_FILE_OPEN);
    EXPECT_EQ(g_confirm_title, Tr("Подтверждение перезаписи параметров", "Confirm overwriting the settings"));
    EXPECT_EQ(g_confirm_windows_dimmed, 0);
    EXPECT_DOUBLE_EQ(WindowSetting.y_max[0], recorded_y_max) << "the windows were taken from the record";

    ASSERT_EQ(DataOn.load(), 1);
    EXPECT_EQ(DiskOn.load(), 1);
    EXPECT_STREQ(LoadedFileName, gfl.c_str());
    EXPECT_NE(Title(panelHandle).find("; file " + gfl), std::string::npos) << Title(panelHandle);
    EXPECT_EQ(StatusText().rfind(Tr("Начало ввода", "Input onset"), 0), 0u) << StatusText();
    for (const int r : recorded_rows_) {
        EXPECT_EQ(DevicesTree[r].data_present, 1);
        EXPECT_EQ(DevicesTree[r].kadrs_inputed, 610u);
        for (const std::uint64_t f : {0u, 305u, 609u}) EXPECT_NEAR(Shown(r, f), Sent(r, f), 2e-4) << r << " " << f;
    }

    uitest::AnswerMessage();
    uitest::ChooseMenuItem(MenuHandle, MAINBAR_UTILITIES_INFO);
    const auto popups = uitest::Popups();
    ASSERT_FALSE(popups.empty());
    EXPECT_EQ(popups.back().title, Tr("Информация", "Information"));
    EXPECT_NE(popups.back().text.find((data_ / "exp_").string()), std::string::npos) << popups.back().text;
}

// A switch of language, and a switch back: the title keeps the record's
// file and the status line reads in the new language at once.
void FileMenuProgram::TheTitleAndStatusFollowTheLanguage(const char* status_ru, const char* status_en)
{
    const std::string file = "; file " + (data_ / "exp.gfl").string();
    for (const int english : {1 - English(), English()}) {
        SCOPED_TRACE(english ? "English" : "Russian");
        uitest::ChooseMenuItem(MenuHandle, english ? MAINBAR_LANGUAGE_ENGLISH : MAINBAR_LANGUAGE_RUSSIAN);
        EXPECT_EQ(Title(panelHandle), (english ? "Velmora2, version  2.36.02" : "Velmora2, версия  2.36.02") + file);
        EXPECT_EQ(StatusText().rfind(english ? status_en : status_ru, 0), 0u) << StatusText();
    }
}

// A Start refused for an empty file name leaves the record open as it
// was: title, samples, segments and Information.
void FileMenuProgram::ARefusedStartKeepsTheRecord()
{
    const std::string title = Title(panelHandle);
    const std::int32_t segments = SegmentsN.load();
    uitest::ChooseMenuItem(MenuHandle, MAINBAR_FILE_FILENAMES);
    const int naming = GetActivePanel();
    uitest::EnterValue(naming, FILENAME_P_BASE, "");
    uitest::PressButton(naming, FILENAME_P_EXIT);
    uitest::AnswerMessage();
    uitest::PressButton(panelHandle, English() ? MAINPANEL_STARTREC_EN : MAINPANEL_STARTREC_RU);
    ASSERT_FALSE(uitest::Popups().empty());
    EXPECT_EQ(uitest::Popups().back().text, Tr("Пустое имя файла", "Empty file name"));

    EXPECT_EQ(DataOn.load(), 1);
    EXPECT_EQ(Title(panelHandle), title);
    EXPECT_EQ(SegmentsN.load(), segments);
    EXPECT_STREQ(LoadedFileName, (data_ / "exp.gfl").string().c_str());
    for (const int r : recorded_rows_) {
        EXPECT_EQ(DevicesTree[r].data_present, 1);
        for (const std::uint64_t f : {0u, 609u}) EXPECT_NEAR(Shown(r, f), Sent(r, f), 2e-4) << r << " " << f;
    }
    uitest::AnswerMessage();
    uitest::ChooseMenuItem(MenuHandle, MAINBAR_UTILITIES_INFO);
    EXPECT_NE(uitest::Popups().back().text.find((data_ / "exp_").string()), std::string::npos)
        << uitest::Popups().back().text;

    uitest::ChooseMenuItem(MenuHandle, MAINBAR_FILE_FILENAMES);
    const int again = GetActivePanel();
    uitest::EnterValue(again, FILENAME_P_BASE, "exp");
    uitest::PressButton(again, FILENAME_P_EXIT);
}

void FileMenuProgram::SaveUnderANameDifferingInCase()
{
    const auto before = fs::file_size(data_ / ("exp" + std::string(DevicesTree[recorded_rows_[0]].file_suffix) + ".dat"));
    uitest::AnswerFile((data_ / "EXP.gfl").string());
    uitest::ChooseMenuItem(MenuHandle, MAINBAR_FILE_SAVE);
    const std::vector<std::string> list = Lines(data_ / "EXP.gfl");
    EXPECT_EQ(list.size(), 2u);
    for (const int r : recorded_rows_) {
        const std::string suffix = DevicesTree[r].file_suffix;
        EXPECT_EQ(fs::file_size(data_ / ("EXP" + suffix + ".dat")), before) << "a copy, not the same file";
        EXPECT_EQ(fs::file_size(data_ / ("exp" + suffix + ".dat")), before) << "the original is kept";
        EXPECT_TRUE(fs::exists(data_ / ("EXP" + suffix + ".par")));
        // The record shown still reads its samples from an open file.
        EXPECT_NE(Memory[r].dat_file, -1);
        for (const std::uint64_t f : {609u, 0u}) EXPECT_NEAR(Shown(r, f), Sent(r, f), 2e-4) << r << " " << f;
    }
    EXPECT_STREQ(LoadedFileName, (data_ / "exp.gfl").string().c_str());
}

void FileMenuProgram::ExportOntoAFullDevice()
{
    uitest::ChooseMenuItem(MenuHandle, MAINBAR_FILE_EXPORT);
    const int dialog = GetActivePanel();
    std::string unit;
    GetLabelFromIndex(dialog, EXPORTPNL_TIMESCALE, 3, &unit);
    EXPECT_EQ(unit, Tr("минуты", "minutes"));
    // A file name that stands for a full device: every write fails.
    const fs::path full = data_ / "full.txt";
    fs::create_symlink("/dev/full", full);
    uitest::AnswerFile(full.string());
    uitest::AnswerMessage();
    uitest::PressButton(dialog, EXPORTPNL_EXPORT);
    const auto popups = uitest::Popups();
    ASSERT_FALSE(popups.empty());
    EXPECT_EQ(popups.back().title, "ERROR");
    EXPECT_EQ(popups.back().text, Tr("Ошибка записи файла ", "Error writing file ") + full.string());
    struct stat st {};
    ASSERT_EQ(::stat(full.c_str(), &st), 0);
    EXPECT_TRUE(S_ISCHR(st.st_mode)) << "the device is never removed";
    EXPECT_EQ(GetActivePanel(), dialog) << "the dialog stays open";
    uitest::PressButton(dialog, EXPORTPNL_EXIT);
}

// The whole record exported from the dialog (which closes after a file was
// written), into `name` in the data directory.
void FileMenuProgram::ExportAllAs(const std::string& name)
{
    uitest::ChooseMenuItem(MenuHandle, MAINBAR_FILE_EXPORT);
    const int dialog = GetActivePanel();
    uitest::AnswerFile((data_ / name).string());
    uitest::AnswerMessage();
    uitest::PressButton(dialog, EXPORTPNL_EXPORT);
    if (GetActivePanel() == dialog) uitest::PressButton(dialog, EXPORTPNL_EXIT);
}

// A name typed without an extension gets the text file's; an export that
// cannot fit the free space of its disk is refused before anything is
// written, with the size it takes; one that just fits goes ahead.
void FileMenuProgram::ExportNamesItsFileAndChecksTheDisk()
{
    ExportAllAs("all");
    EXPECT_FALSE(fs::exists(data_ / "all"));
    ASSERT_TRUE(fs::exists(data_ / "all.txt"));
    const std::uintmax_t size = fs::file_size(data_ / "all.txt");

    static std::uint64_t free_bytes = 0; // the disk a test cannot fill for real
    const auto real_disk = MenuAdcParmCalls.free_disk_bytes;
    MenuAdcParmCalls.free_disk_bytes = [](const char*) -> std::optional<std::uint64_t> { return free_bytes; };
    free_bytes = size - 1;
    ExportAllAs("again");
    ASSERT_FALSE(uitest::Popups().empty());
    const uitest::PopupSeen refusal = uitest::Popups().back();
    EXPECT_EQ(refusal.title, "ERROR");
    EXPECT_NE(refusal.text.find(Tr("не меньше 1 МБ", "at least 1 MB")), std::string::npos) << refusal.text;
    EXPECT_NE(refusal.text.find((data_ / "again.txt").string()), std::string::npos) << refusal.text;
    EXPECT_FALSE(fs::exists(data_ / "again.txt"));

    free_bytes = size;
    ExportAllAs("again");
    EXPECT_EQ(uitest::Popups().back().text, Tr("Экспорт закончен.", "Export completed successfully."));
    EXPECT_EQ(fs::file_size(data_ / "again.txt"), size);
    MenuAdcParmCalls.free_disk_bytes = real_disk;
}

void FileMenuProgram::SettingsUnderAName()
{
    const fs::path named = dir_ / "lab.grb";
    uitest::AnswerFile(named.string());
    uitest::ChooseMenuItem(MenuHandle, MAINBAR_FILE_SAVESETTINGS);
    ASSERT_TRUE(fs::exists(named));
    // A name typed without its extension gets the settings file's one.
    uitest::AnswerFile((dir_ / "lab2").string());
    uitest::ChooseMenuItem(MenuHandle, MAINBAR_FILE_SAVESETTINGS);
    EXPECT_TRUE(fs::exists(dir_ / "lab2.grb"));
    EXPECT_FALSE(fs::exists(dir_ / "lab2"));

    CopyTextField(AdcSetting.file_name_base, sizeof AdcSetting.file_name_base, "other");
    uitest::AnswerFile(named.string());
    uitest::AnswerConfirm(1); // keep the hardware as it is
    uitest::ChooseMenuItem(MenuHandle, MAINBAR_FILE_LOADSETTINGS);
    EXPECT_STREQ(AdcSetting.file_name_base, "exp");
    EXPECT_STREQ(AdcSetting.data_dir, data_.string().c_str());

    fs::remove(dir_ / "velmora2.grb");
    uitest::ChooseMenuItem(MenuHandle, MAINBAR_FILE_SAVEDEFAULT);
    EXPECT_TRUE(fs::exists(dir_ / "velmora2.grb"));
    EXPECT_EQ(StatusText(), Tr("Настройки сохранены успешно", "Settings saved succesfully"));
}

// The dialogs of the File menu in the session's language: nothing
// overlaps, nothing is cut.
void FileMenuProgram::FileDialogsLaidOut()
{
    const struct {
        int item;
        int exit;
    } dialogs[] = {{MAINBAR_FILE_EXPORT, EXPORTPNL_EXIT},
                   {MAINBAR_FILE_MATLAB, MATLABPNL_EXIT},
                   {MAINBAR_FILE_BMP, BMPPNL_EXIT},
                   {MAINBAR_FILE_PRINT, PRINTPNL_EXIT}};
    for (const auto& d : dialogs) {
        uitest::ChooseMenuItem(MenuHandle, d.item);
        const int dialog = GetActivePanel();
        ASSERT_NE(dialog, panelHandle) << d.item;
        std::string all;
        for (const std::string& p : uitest::LayoutProblems(dialog)) all += p + "\n";
        EXPECT_TRUE(all.empty()) << all;
        uitest::PressButton(dialog, d.exit);
    }
}

void FileMenuProgram::Session()
{
    if (English()) uitest::ChooseMenuItem(MenuHandle, MAINBAR_LANGUAGE_ENGLISH);
    NameTheRecordAndRecord();
    if (HasFatalFailure()) return;
    TheTitleAndStatusFollowTheLanguage("Сбор данных завершен успешно", "Data input completed successfully");
    NewAndOpenFromTheMenu();
    if (HasFatalFailure()) return;
    TheTitleAndStatusFollowTheLanguage("Начало ввода", "Input onset");
    ARefusedStartKeepsTheRecord();
    if (HasFatalFailure()) return;
    SaveUnderANameDifferingInCase();
    ExportOntoAFullDevice();
    ExportNamesItsFileAndChecksTheDisk();
    SettingsUnderAName();
    FileDialogsLaidOut();
}

TEST_P(FileMenuProgram, NamesRecordsOpensSavesExportsAndKeepsSettings)
{
    EXPECT_EQ(StartFirstTime(), 0);
    EXPECT_FALSE(recorded_rows_.empty()) << "the session ran";
}

INSTANTIATE_TEST_SUITE_P(BothLanguages, FileMenuProgram, ::testing::Values(0, 1),
                         [](const auto& info) { return info.param ? std::string("English") : std::string("Russian"); });


// Every new record shows itself: the end of a recording and an import each
// set the axis, the X scale, the slider, the segment list and the block
// limits from the record, not from the one shown before it.
class NewRecordProgram : public FileMenuProgram {
protected:
    void SetUp() override
    {
        FileMenuProgram::SetUp();
        StartUpCalls.set_sync_led = [] {
            SetSyncLed();
            PostDeferredCall(TheNewRecordsSession, nullptr);
        };
    }

    static void TheNewRecordsSession(void*)
    {
        static_cast<NewRecordProgram*>(current_)->NewRecords();
        uitest::RequestClose(panelHandle);
    }

    void RecordSeconds(const char* base, double seconds)
    {
        AdcSetting.input_time_ms = 1000.0 * seconds;
        CopyTextField(AdcSetting.file_name_base, sizeof AdcSetting.file_name_base, base);
        CheckDeviceTreeVars();
        g_sim_ms = 0;
        uitest::PressButton(panelHandle, English() ? MAINPANEL_STARTREC_EN : MAINPANEL_STARTREC_RU);
        ASSERT_EQ(DataOn.load(), 1) << base;
    }

    // What window 0 shows across and the X scale field.
    static void ExpectScreen(double right, const char* what)
    {
        int mode = 0;
        double left = -1.0, shown_right = -1.0, scale = -1.0;
        GetAxisScalingMode(GraphPanel, GraphHandle[0], VAL_XAXIS, &mode, &left, &shown_right);
        GetCtrlVal(panelHandle, MAINPANEL_XSCALE, &scale);
        EXPECT_DOUBLE_EQ(left, 0.0) << what;
        EXPECT_NEAR(shown_right, right, 1e-6) << what;
        EXPECT_NEAR(scale, right / WindowSetting.x_div_n, 1e-6) << what;
    }

    static double SliderEnd()
    {
        double end = -1.0;
        GetCtrlAttribute(panelHandle, MAINPANEL_SLIDER, ATTR_MAX_VALUE, &end);
        return end;
    }

    // Types both block borders into the block panel; returns what it kept.
    static std::pair<double, double> TypeBlock(const char* onset, const char* end)
    {
        uitest::ChooseMenuItem(MenuHandle, MAINBAR_BLOCK_CONTROLS);
        const int panel = GetActivePanel();
        uitest::EnterValue(panel, BLOCK_P_START, onset);
        uitest::EnterValue(panel, BLOCK_P_END, end);
        std::pair<double, double> kept{-1.0, -1.0};
        GetCtrlVal(panel, BLOCK_P_START, &kept.first);
        GetCtrlVal(panel, BLOCK_P_END, &kept.second);
        uitest::PressButton(panel, BLOCK_P_EXIT);
        return kept;
    }

    static int Dimmed(int control)
    {
        int dimmed = -1;
        GetCtrlAttribute(panelHandle, control, ATTR_DIMMED, &dimmed);
        return dimmed;
    }

    void NewRecords()
    {
        if (English()) uitest::ChooseMenuItem(MenuHandle, MAINBAR_LANGUAGE_ENGLISH);
        std::snprintf(AdcSetting.data_dir, sizeof AdcSetting.data_dir, "%s", data_.c_str());
        RecordSeconds("long", 25.0);
        if (HasFatalFailure()) return;
        EXPECT_EQ(TypeBlock("9.8", "20.4"), std::make_pair(9.8, 20.4));
        EXPECT_EQ(Dimmed(MAINPANEL_BLOCKSAVE), 0) << "a block is marked in the long record";
        uitest::EnterValue(panelHandle, MAINPANEL_XSCALE, "10"); // 40 s across

        RecordSeconds("short", 5.0);
        if (HasFatalFailure()) return;
        ExpectScreen(5.0, "the short record fills the screen");
        EXPECT_NEAR(SliderEnd(), 2.5, 1e-6) << "the slider ends half a screen before the record's end";
        EXPECT_EQ(Dimmed(MAINPANEL_BLOCKSAVE), 1) << "the long record's block is gone";
        EXPECT_EQ(TypeBlock("9.8", "20.4"), std::make_pair(5.0, 5.0)) << "borders stay within the record";

        // A raw file of 2 channels, 1000 frames at 250 Hz: 4 s.
        const fs::path raw = data_ / "raw.bin";
        {
            std::vector<std::int16_t> samples(2000, 100);
            std::ofstream(raw, std::ios::binary)
                .write(reinterpret_cast<const char*>(samples.data()), static_cast<std::streamsize>(samples.size() * 2));
        }
        uitest::AnswerFile(raw.string());
        uitest::ChooseMenuItem(MenuHandle, MAINBAR_FILE_IMPORT);
        const int options = GetActivePanel();
        uitest::EnterValue(options, IMPORTOPT_CHANNELS, "2");
        uitest::EnterValue(options, IMPORTOPT_RATE, "250");
        uitest::ChooseItem(options, IMPORTOPT_TYPE, 0);
        uitest::PressButton(options, IMPORTOPT_OK);
        ASSERT_EQ(DataOn.load(), 1);
        ExpectScreen(4.0, "the imported file fills the screen");
        std::string segments;
        GetCtrlVal(panelHandle, MAINPANEL_SEGCOUNT, &segments);
        EXPECT_EQ(segments, Tr("Сегменты (0)", "Segments (0)")) << "the closed record's segments are gone";
        EXPECT_EQ(Dimmed(MAINPANEL_SEGFIT), 1);
        done_ = true;
    }

    bool done_ = false;
};

TEST_P(NewRecordProgram, RecordingsAndImportsShowThemselves)
{
    EXPECT_EQ(StartFirstTime(), 0);
    EXPECT_TRUE(done_) << "the session ran to its end";
}

INSTANTIATE_TEST_SUITE_P(BothLanguages, NewRecordProgram, ::testing::Values(0, 1),
                         [](const auto& info) { return info.param ? std::string("English") : std::string("Russian"); });

// Whether `text` is whole UTF-8: every lead byte has all its continuation
// bytes.
bool WholeUtf8(const std::string& text)
{
    for (std::size_t i = 0; i < text.size();) {
        const auto lead = static_cast<unsigned char>(text[i]);
        const std::size_t length = lead < 0x80 ? 1 : (lead & 0xE0) == 0xC0 ? 2 : (lead & 0xF0) == 0xE0 ? 3 : (lead & 0xF8) == 0xF0 ? 4 : 0;
        if (length == 0 || i + length > text.size()) return false;
        for (std::size_t k = 1; k < length; ++k)
            if ((static_cast<unsigned char>(text[i + k]) & 0xC0) != 0x80) return false;
        i += length;
    }
    return true;
}

std::vector<char> FileBytes(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void WriteBytes(const fs::path& path, const std::vector<char>& bytes)
{
    std::ofstream(path, std::ios::binary | std::ios::trunc).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// Presses Exit of the export dialog once the export shows its progress,
// as a user who sees the export run and stops it.
int g_export_dialog = 0;
int g_cancel_tries = 0;
void CancelTheRunningExport(void*)
{
    std::string status;
    GetCtrlVal(g_export_dialog, EXPORTPNL_STATUS, &status);
    if (status.rfind("Processed", 0) == 0 || status.rfind("Обработано", 0) == 0) {
        uitest::PressButton(g_export_dialog, EXPORTPNL_EXIT);
        return;
    }
    if (++g_cancel_tries < 10000) PostDeferredCall(CancelTheRunningExport, nullptr);
}

// Off the main road: a record named in long Cyrillic, an export the user
// sees the size of and can stop, and records whose parameter and data files
// disagree.
class OffTheMainRoadProgram : public FileMenuProgram {
protected:
    void SetUp() override
    {
        FileMenuProgram::SetUp();
        StartUpCalls.set_sync_led = [] {
            SetSyncLed();
            PostDeferredCall(TheWalk, nullptr);
        };
        g_export_dialog = 0;
        g_cancel_tries = 0;
    }

    static void TheWalk(void*)
    {
        auto* self = static_cast<OffTheMainRoadProgram*>(current_);
        self->Walk();
        uitest::RequestClose(panelHandle);
    }

    void Walk()
    {
        if (English()) uitest::ChooseMenuItem(MenuHandle, MAINBAR_LANGUAGE_ENGLISH);
        ALongCyrillicNameIsCutOnAWholeLetter();
        if (HasFatalFailure()) return;
        g_sim_ms = 0;
        NameTheRecordAndRecord();
        if (HasFatalFailure()) return;
        TheExportShowsItsSizeAndCanBeCancelled();
        if (HasFatalFailure()) return;
        ReopeningShowsWhatTheDataFileHolds();
        done_ = true;
    }

    void ALongCyrillicNameIsCutOnAWholeLetter();
    void TheExportShowsItsSizeAndCanBeCancelled();
    std::string ExportStatus(int dialog)
    {
        std::string status;
        GetCtrlVal(dialog, EXPORTPNL_STATUS, &status);
        return status;
    }
    void ReopeningShowsWhatTheDataFileHolds();

    bool done_ = false;
};

void OffTheMainRoadProgram::ALongCyrillicNameIsCutOnAWholeLetter()
{
    uitest::ChooseMenuItem(MenuHandle, MAINBAR_FILE_FILENAMES);
    const int naming = GetActivePanel();
    uitest::AnswerDirectory(data_.string());
    uitest::PressButton(naming, FILENAME_P_DIRSET);
    std::string long_name;
    for (int i = 0; i < 100; ++i) long_name += "ж"; // 200 bytes
    uitest::AnswerMessage(); // the name was shortened
    uitest::EnterValue(naming, FILENAME_P_BASE, long_name);
    uitest::PressButton(naming, FILENAME_P_EXIT);
    EXPECT_TRUE(WholeUtf8(AdcSetting.file_name_base));
    uitest::PressButton(panelHandle, English() ? MAINPANEL_STARTREC_EN : MAINPANEL_STARTREC_RU);
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(data_)) names.push_back(entry.path().filename().string());
    ASSERT_EQ(names.size(), 5u) << "a run list, and a data and a parameter file per module";
    for (const std::string& name : names) {
        EXPECT_TRUE(WholeUtf8(name)) << "a file name that ends in half a letter cannot be listed";
        EXPECT_EQ(name.rfind(long_name.substr(0, 126), 0), 0u) << "cut to the last whole letter";
    }
    const fs::path list = data_ / (long_name.substr(0, 126) + ".gfl");
    ASSERT_TRUE(fs::exists(list));
    EXPECT_EQ(Lines(list).size(), 2u);
    EXPECT_EQ(DataOn.load(), 1) << "the record was opened at the end of the run";
    for (const std::string& name : names) fs::remove(data_ / name);
}

void OffTheMainRoadProgram::TheExportShowsItsSizeAndCanBeCancelled()
{
    uitest::ChooseMenuItem(MenuHandle, MAINBAR_FILE_EXPORT);
    const int dialog = GetActivePanel();
    ASSERT_NE(dialog, panelHandle);
    const std::string at_least = Tr("Экспорт запишет не меньше ", "The export will write at least ");
    const std::string kb = Tr(" КБ.", " KB.");
    // What the dialog says it will write, in whole kilobytes rounded up.
    const auto shown_kb = [&] {
        const std::string status = ExportStatus(dialog);
        EXPECT_EQ(status.rfind(at_least, 0), 0u) << status;
        EXPECT_EQ(status.size() > kb.size() ? status.substr(status.size() - kb.size()) : "", kb) << status;
        return std::stoull(status.substr(at_least.size()));
    };
    const auto kb_of = [](const fs::path& file) { return (fs::file_size(file) + 1023) / 1024; };

    // A binary file is exactly as large as said; a text file at least.
    uitest::PressButton(dialog, EXPORTPNL_BINARY);
    const std::uint64_t binary_kb = shown_kb();
    uitest::AnswerFile((data_ / "sized.vlt").string());
    uitest::AnswerMessage();
    uitest::PressButton(dialog, EXPORTPNL_EXPORT);
    ASSERT_TRUE(fs::exists(data_ / "sized.vlt"));
    EXPECT_EQ(kb_of(data_ / "sized.vlt"), binary_kb);

    uitest::ChooseMenuItem(MenuHandle, MAINBAR_FILE_EXPORT);
    const int text_dialog = GetActivePanel();
    uitest::PressButton(text_dialog, EXPORTPNL_BINARY);
    const std::uint64_t text_kb = [&] {
        const std::string status = ExportStatus(text_dialog);
        EXPECT_EQ(status.rfind(at_least, 0), 0u) << status;
        return std::stoull(status.substr(at_least.size()));
    }();
    EXPECT_GT(text_kb, binary_kb) << "text takes more than floats";

    // Exit while the export runs stops it: no part of a file is left, the
    // dialog stays open and says so.
    const fs::path cancelled = data_ / "cancelled.txt";
    g_export_dialog = text_dialog;
    PostDeferredCall(CancelTheRunningExport, nullptr);
    uitest::AnswerFile(cancelled.string());
    uitest::PressButton(text_dialog, EXPORTPNL_EXPORT);
    EXPECT_FALSE(fs::exists(cancelled));
    EXPECT_EQ(GetActivePanel(), text_dialog);
    EXPECT_EQ(ExportStatus(text_dialog), Tr("Экспорт отменён: файл ", "Export cancelled: the file ") +
                                             cancelled.string() + Tr(" удалён.", " was removed."));
    int dimmed = -1;
    GetCtrlAttribute(text_dialog, EXPORTPNL_EXPORT, ATTR_DIMMED, &dimmed);
    EXPECT_EQ(dimmed, 0) << "the dialog is the user's again";

    // The same export, not stopped, writes a file at least as large as said.
    uitest::AnswerFile((data_ / "whole.txt").string());
    uitest::AnswerMessage();
    uitest::PressButton(text_dialog, EXPORTPNL_EXPORT);
    ASSERT_TRUE(fs::exists(data_ / "whole.txt"));
    EXPECT_GE(kb_of(data_ / "whole.txt"), text_kb);
    EXPECT_FALSE(uitest::IsShown(text_dialog));
}

// A recording killed in its last seconds leaves a data file longer than its
// parameter file says; a damaged or cut record, one shorter. The record
// shows what its data file holds, and the user is told why.
void OffTheMainRoadProgram::ReopeningShowsWhatTheDataFileHolds()
{
    const int row = recorded_rows_.front();
    const fs::path dat = Memory[row].dat_path;
    const fs::path par = fs::path(dat).replace_extension(".par");
    const std::vector<char> original = FileBytes(dat);
    const std::uint64_t frames = DevicesTree[row].kadrs_inputed;
    ASSERT_EQ(frames, 610u);
    const std::size_t frame_bytes = original.size() / frames;
    struct Case {
        const char* what;
        std::int64_t frames_on_disk;
        std::string told;
    };
    const Case cases[] = {
        {"a run that never ended", 710,
         Tr("Запись ", "The record ") + par.string() +
             Tr(" не была закрыта: ввод не завершился. Показаны все 710 кадров файла данных (файл параметров "
                "называет 610).",
                " was not closed: its recording did not end. All 710 frames of the data file are shown (its "
                "parameter file names 610).")},
        {"a data file cut short", 300,
         Tr("Файл данных ", "The data file ") + dat.string() +
             Tr(" содержит 300 кадров, а файл параметров называет 610. Показано то, что содержит файл данных.",
                " holds 300 frames, but its parameter file names 610. What the data file holds is shown.")},
    };
    const std::string gfl = (data_ / "exp.gfl").string();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<char> bytes = original;
        bytes.resize(static_cast<std::size_t>(c.frames_on_disk) * frame_bytes);
        // The frames beyond the parameter file's count repeat the first ones.
        for (std::size_t i = original.size(); i < bytes.size(); ++i) bytes[i] = original[i - original.size()];
        uitest::ChooseMenuItem(MenuHandle, MAINBAR_FILE_NEW);
        WriteBytes(dat, bytes);
        uitest::AnswerFile(gfl);
        uitest::AnswerMessage();
        const std::size_t before = uitest::Popups().size();
        uitest::ChooseMenuItem(MenuHandle, MAINBAR_FILE_OPEN);
        const auto popups = uitest::Popups();
        ASSERT_EQ(popups.size(), before + 2) << "the file dialog, then what was found";
        EXPECT_EQ(popups.back().title, Tr("Предупреждение!", "Warning!"));
        EXPECT_EQ(popups.back().text, c.told);
        ASSERT_EQ(DataOn.load(), 1);
        EXPECT_EQ(DevicesTree[row].kadrs_inputed, static_cast<std::uint64_t>(c.frames_on_disk));
        const std::int64_t last = c.frames_on_disk - 1;
        const std::int64_t same_as = last < static_cast<std::int64_t>(frames) ? last : last - static_cast<std::int64_t>(frames);
        EXPECT_NEAR(Shown(row, last), Sent(row, static_cast<std::uint64_t>(same_as)), 2e-4) << "the last frame is read";
        for (const int other : recorded_rows_)
            if (other != row) {
                EXPECT_EQ(DevicesTree[other].kadrs_inputed, frames) << "a whole record stays as it is";
            }
    }
    uitest::ChooseMenuItem(MenuHandle, MAINBAR_FILE_NEW);
    WriteBytes(dat, original);
}

TEST_P(OffTheMainRoadProgram, NamesExportsAndRecordsWhoseFilesDisagree)
{
    EXPECT_EQ(StartFirstTime(), 0);
    EXPECT_TRUE(done_) << "the session ran to its end";
}

INSTANTIATE_TEST_SUITE_P(BothLanguages, OffTheMainRoadProgram, ::testing::Values(0, 1),
                         [](const auto& info) { return info.param ? std::string("English") : std::string("Russian"); });

} // namespace
