// Run commands of the main window, the readiness check, the waits before a
// run, segments added during a recording and the ring rotation.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <fstream>
#include <numeric>
#include <string>
#include <thread>
#include <vector>

#include "shell/language_uir_main.h"
#include "shared/segments_table.h"
#include <pty.h>
#include <unistd.h>

#include "engine/adc.h"
#include "engine/device_calls.h"
#include "shell/gps.h"
#include "shared/hardware.h"
#include "shared/language.h"
#include "shared/language_uir.h"
#include "shell/main_start.h"
#include "shared/main_state.h"
#include "shell/run.h"
#include "shared/var.h"
#include "display/graph.h"
#include "display/stripchart.h"
#include "platform/ui/ui_gtest.h"
#include "platform/utility/clock_manual.h"
#include "platform/rs232/rs232.h"
#include "shared/file_new_vars.h"
#include "shared/file_samples_format.h"
#include "tests/support/graph_page.h"
#include "tests/support/temp_dir.h"
#include "velmora_uir.h"

namespace {

// An unknown name is reported as a non-fatal failure with the name in its message. The negative
// row is still returned, so the caller goes on and stores it.
int CatalogueRow(const char* short_name)
{
    const int row = FindCatalogueRowByShortName(short_name);
    EXPECT_GE(row, 0) << short_name;
    return row;
}

// A switched-on, opened row of `type` with one channel.
DeviceTreeStr& AddDevice(const char* type, const char* serial, const char* suffix)
{
    // Takes the next free slot of the global tree and clears it first: the tests empty the tree by
    // setting DevicesN to 0, which leaves the fields of earlier rows in place. The returned
    // reference points into that tree, so a case can go on changing the row.
    DeviceTreeStr& d = DevicesTree[DevicesN++];
    d = DeviceTreeStr{};
    d.type_index = CatalogueRow(type);
    // The defaults make a row that passes the readiness check. A case then spoils one field, such
    // as opened or nch, to get the refusal it wants.
    d.used = d.opened = d.in_run = 1;
    d.nch = 1;
    // The frame period is in microseconds: 1000.0 is 1 kHz.
    d.kadr_period = 1000.0;
    std::snprintf(d.serial, sizeof d.serial, "%s", serial);
    std::snprintf(d.file_suffix, sizeof d.file_suffix, "%s", suffix);
    return d;
}

// For its life, a run records "rec" into a data directory of its own that
// takes files; the data directory setting is put back after.
class RecordIntoATempDir {
public:
    // Saves the whole setting buffer, then points it at the temporary directory. The name hook
    // writes "rec" and returns its length, 3. It isn't put back by the destructor; the fixture's
    // SetUp replaces RunCalls before the next test. For the same reason an object of this class
    // has to be made after SetUp has run.
    RecordIntoATempDir()
    {
        std::memcpy(saved_, AdcSetting.data_dir, sizeof saved_);
        std::snprintf(AdcSetting.data_dir, sizeof AdcSetting.data_dir, "%s", dir_.path().c_str());
        RunCalls.make_file_name = [](char* dest, std::size_t size) {
            std::snprintf(dest, size, "rec");
            return 3;
        };
    }
    // The body runs before dir_ is destroyed, so the setting stops naming the temporary directory
    // while that object still exists.
    ~RecordIntoATempDir() { std::memcpy(AdcSetting.data_dir, saved_, sizeof saved_); }
    // A copy would restore the setting a second time, possibly over a later value, so copying is
    // ruled out.
    RecordIntoATempDir(const RecordIntoATempDir&) = delete;
    RecordIntoATempDir& operator=(const RecordIntoATempDir&) = delete;

private:
    testing_support::TempDir dir_;
    char saved_[sizeof AdcSetting.data_dir];
};

// The main window as start-up builds it, without devices.
class RunWindowTest : public UiHarnessTest {
protected:
    // Brings the globals shared by all these tests to a known state, because the window, the
    // device tree and the run flags outlive a single test. A derived fixture must call this first
    // and make its own changes afterwards, or they are overwritten here.
    void SetUp() override
    {
        UiHarnessTest::SetUp();
        // The static makes VarInit run once per process. Later tests reuse its result, so a failed
        // initialisation fails each of them at the assertion below.
        static const bool initialised = VarInit("") == VarInitOk;
        ASSERT_TRUE(initialised);
        RegisterMainCallbacks();
        InstallProgramCalls();
        const std::string uir = std::string(VELMORA_TEST_BIN_DIR) + "/velmora.uir";
        SetUIResourceDirectory(VELMORA_TEST_BIN_DIR);
        panelHandle = LoadPanel(0, "velmora.uir", MAINPANEL);
        ASSERT_GT(panelHandle, 0) << GetLastUILoadError();
        GetPanelHandleFromTabPage(panelHandle, MAINPANEL_TAB, MAINPANEL_STAT, &StatPanel);
        MenuHandle = LoadMenuBar(panelHandle, "velmora.uir", MAINBAR);
        // Language 1 gives the English texts that most expectations compare with; 0 gives the
        // Russian ones. It is set before LanguageInit so that the call sees the chosen language.
        Language = 1;
        LanguageInit();
        FillTimeScaleName();
        // As after start-up with a device open.
        for (const int control : {26, 27, 32, 29, 28, 31}) SetInputMode(panelHandle, control, 1);
        // Drops the hooks an earlier test installed, among them lambdas that write to that test's
        // own variables.
        RunCalls = RunHooks{};
        DevicesN = 0;
        ZapuskMode = SingleRun;
        run_mode = 0;
        StopEvent = 0;
        WindowSetting.show_at_write = 1;
        // Leaves no segments at all. RunSegmentsTest adds the first one itself.
        EraseSegments();
    }

    // Undoes in the globals what SetUp and the test changed, then discards the panel and the menu
    // bar while the harness is still up; the base TearDown therefore comes last.
    void TearDown() override
    {
        InstallProgramCalls();
        DevicesN = 0;
        run_mode = 0;
        Language = 0;
        DiscardPanel(panelHandle);
        DiscardMenuBar(MenuHandle);
        UiHarnessTest::TearDown();
    }

    static int Dimmed(int control)
    {
        // Starts at -1, so if the attribute isn't read the result matches neither 0 nor 1 and the
        // comparison fails.
        int v = -1;
        GetCtrlAttribute(panelHandle, control, ATTR_DIMMED, &v);
        return v;
    }
};

// Builds a device tree per case and compares both the result code and the whole message. The codes
// seen here are 1 for no modules or a mode the tree can't do, 2 for nothing active or nothing
// written, 3 for no connection, 4 for no channels, 5 for equal suffixes and 0 for ready.
TEST_F(RunWindowTest, CheckReadyToInputTellsWhatIsMissing)
{
    struct Case {
        const char* what;
        // A plain function pointer, so the lambdas capture nothing and work through the globals
        // DevicesTree and ZapuskMode.
        void (*build)();
        int result;
        const char* text;
    };
    const Case cases[] = {
        {"no devices", [] {}, 1, "No ADC modules"},
        {"periodic saving with two modules",
         [] {
             AddDevice("KMX61", "61001", "_A");
             AddDevice("KMX61", "61002", "_B");
             // The loop below sets the mode back to SingleRun before the next case.
             ZapuskMode = Periodic;
         },
         1, "Pariodical saving is supported only for single-module mode."},
        {"only a crate switched on", [] { AddDevice("KMX-HUB-4", "HUB1", ""); }, 2, "No active ADC modules"},
        {"nothing writes",
         [] { AddDevice("KMX61", "61001", "_A").no_disk = 1; },
         2, "Data write disabled for all modules."},
        {"two modules without connection",
         [] {
             // The first and third rows are closed and the second is open. The message must name
             // both closed ones in tree order, joined into one text, and pass over the open one.
             AddDevice("KMX61", "61001", "_A").opened = 0;
             AddDevice("KMX61", "61002", "_B");
             AddDevice("KMX61", "61003", "_C").opened = 0;
         },
         3, "No connection with module KMX61 (61001). No connection with module KMX61 (61003). "},
        {"a plug-in without connection, named in code page 1251",
         [] {
             AddDevice("KMX61", "61001", "_A");
             // The serial is stored in single-byte code page 1251, while the expected message
             // holds the name in the encoding of this source, so the check has to convert it on
             // the way.
             DeviceTreeStr& p = AddDevice("Plugin", "\xCF\xEB\xE0\xE3\xE8\xED \xAB\xA8\xEC\xEA\xEE\xF1\xF2\xFC", "_P");
             p.is_plugin = 1;
             p.opened = 0;
         },
         3, "No connection with module Plugin (Плагин «Ёмкость). "},
        {"no channels",
         [] {
             AddDevice("KMX61", "61001", "_A");
             // Only the row without channels is named; the one beside it has its channel from
             // AddDevice.
             AddDevice("KMX61", "61002", "_B").nch = 0;
         },
         4, "No input chanels selected for the module KMX61 (61002). "},
        {"a digital module has no analog inputs to select",
         [] {
             AddDevice("KMX61", "61001", "_A");
             // The same nch of 0 that gives code 4 for a KMX61 is accepted for a KMX80.
             AddDevice("KMX80", "80001", "_D").nch = 0;
         },
         0, ""},
        {"suffixes equal but for case",
         [] {
             // "_a" and "_A" count as equal. The message names the later row first, 61002 and then
             // 61001.
             AddDevice("KMX61", "61001", "_a");
             AddDevice("KMX61", "61002", "_A");
         },
         5, "Modules KMX61 (61002) and KMX61 (61001) have the same suffixes. "},
        {"ready",
         [] {
             // A crate beside real modules doesn't stand in the way of a start, though a crate
             // alone gives code 2.
             AddDevice("KMX-HUB-4", "HUB1", "");
             AddDevice("KMX61", "61001", "_A");
             AddDevice("KMX61", "61002", "_B");
         },
         0, ""},
    };
    for (const Case& c : cases) {
        DevicesN = 0;
        ZapuskMode = SingleRun;
        c.build();
        // The old text shows that a ready tree leaves an empty message: the cases with result 0
        // expect "", not what was in the buffer before.
        char text[RunErrorTextSize] = "old";
        EXPECT_EQ(CheckReadyToInput(text, sizeof text), c.result) << c.what;
        EXPECT_STREQ(text, c.text) << c.what;
    }
}

TEST_F(RunWindowTest, AStartThatIsNotReadyIsRefusedAndChangesNothing)
{
    // The answer is queued before the press, because the message box appears and waits inside
    // PressButton.
    uitest::AnswerMessage();
    // Enables the other start button first, so that finding it undimmed after the refusal proves
    // the start didn't touch it.
    SetInputMode(panelHandle, MAINPANEL_STARTREC_RU, 1);
    uitest::PressButton(panelHandle, MAINPANEL_STARTREC_EN);
    const auto popups = uitest::Popups();
    ASSERT_EQ(popups.size(), 1u);
    EXPECT_EQ(popups[0].title, "ERROR");
    EXPECT_EQ(popups[0].text, "No ADC modules");
    EXPECT_EQ(run_mode.load(), 0);
    EXPECT_EQ(Dimmed(MAINPANEL_STARTREC_RU), 0);
    EXPECT_EQ(GetPanelMenuBar(panelHandle), MenuHandle);
}

// A Start while a device's call of the last input has not answered is
// refused before the loaded record is closed: the window goes on showing
// it, and nothing of the run begins.
TEST_F(RunWindowTest, AStartWhileADeviceCallIsPendingKeepsTheLoadedRecord)
{
    AddDevice("KMX61", "61001", "_A").chan_on[0] = 1;
    const RecordIntoATempDir record_into_a_temp_dir;
    // Static, so that the lambdas without captures can reach them, and atomic because two threads
    // use them. Statics keep their values when a test is repeated in one process, hence the
    // assignments that follow.
    static std::atomic<bool> answer{false}, record_closed{false};
    answer = false;
    record_closed = false;
    RunCalls.close_loaded_files = [] { record_closed = true; };
    // Plays the device that doesn't answer: the call for row 0 spins until answer is set, which
    // keeps that row's call pending while the main thread presses Start.
    std::thread caller([] {
        const int rows[] = {0};
        CallEachRow(
            rows, [](int) { while (!answer.load()) std::this_thread::sleep_for(std::chrono::milliseconds(1)); }, {},
            3'600'000);
    });
    // Waits for the other thread to get its call under way, in at most 10,000 sleeps of 1 ms, so a
    // call that never starts fails the test and doesn't hang it.
    for (int wait = 0; wait < 10'000 && !DeviceCallPending(0); ++wait)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    // Remembered here and asserted after the join. A fatal assertion returns from the test at
    // once, and destroying a std::thread that is still joinable ends the whole process.
    const bool pending = DeviceCallPending(0);
    uitest::AnswerMessage();
    // Popups are compared by their growth: exactly one more must have appeared after the press.
    const std::size_t before = uitest::Popups().size();
    uitest::PressButton(panelHandle, MAINPANEL_STARTREC_EN);
    // Lets the pending call return; without it the join would wait for the call's own limit.
    answer = true;
    caller.join();

    ASSERT_TRUE(pending);
    const auto popups = uitest::Popups();
    ASSERT_EQ(popups.size(), before + 1);
    EXPECT_EQ(popups.back().text,
              "Module KMX61 (61001) has not yet answered a call of the last input: no input can be made with it.");
    EXPECT_FALSE(record_closed.load()) << "the loaded record was closed";
    EXPECT_EQ(run_mode.load(), 0);
    EXPECT_EQ(GetPanelMenuBar(panelHandle), MenuHandle);
}

// A KMX40 whose frames the module starts faster than it can take them
// would pile up frames until its link gave out: the Start is refused with
// the reason, and only such a setting is.
TEST_F(RunWindowTest, AFrameSettingTheModuleCannotKeepUpWithIsRefusedAtStart)
{
    struct Case {
        const char* what;
        int start_mode;
        int frame_div; // frame period - 1, µs
        const char* refusal; // null: the Start goes on past the check
    };
    // The frame lasts 100 points of 1.0 µs, so 100 µs. With frame_div 0 the period is 0 + 1 = 1
    // µs, too short; with 99 it is 99 + 1 = 100 µs, just long enough, so equality is accepted. The
    // last two cases keep the short setting but use start modes 0 and 8, where it must not count.
    const Case cases[] = {
        {"frames of 100 µs every 1 µs", 1, 0,
         "Module KMX40 (40001) cannot keep up: a frame of 100 points lasts 100.0 µs, but the frame period is 1.0 "
         "µs. Lengthen the frame period or shorten the frame. "},
        {"frames of 100 µs every 100 µs", 1, 99, nullptr},
        {"frames the program starts", 0, 0, nullptr},
        {"a continuous stream", 8, 0, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        DevicesN = 0;
        DeviceTreeStr& d = AddDevice("KMX40", "40001", "_A");
        d.chan_on[0] = 1;
        // One point per microsecond. Together with the 100 points set in family_mode[0] this gives
        // the frame length the refusal quotes.
        d.kadr_period = 1.0;
        d.family_mode[0] = 100;
        d.sync_analog_mode = c.start_mode;
        d.family_int[2] = c.frame_div;
        if (c.refusal != nullptr) {
            uitest::AnswerMessage();
            const std::size_t before = uitest::Popups().size();
            uitest::PressButton(panelHandle, MAINPANEL_STARTREC_EN);
            const auto popups = uitest::Popups();
            ASSERT_EQ(popups.size(), before + 1);
            EXPECT_EQ(popups.back().text, c.refusal);
            EXPECT_EQ(run_mode.load(), 0);
        } else {
            // An accepted setting is checked by calling the readiness check directly, since
            // pressing Start would go on into a run. Other complaints may appear in the text; just
            // this refusal must be missing.
            char text[1024] = {};
            CheckReadyToInput(text, sizeof text);
            EXPECT_EQ(std::string(text).find("cannot keep up"), std::string::npos) << text;
        }
    }
    DevicesN = 0;
}

// With drawing switched off, a preview first gives a notice and then goes on to the readiness
// check, which refuses because the tree is empty. That makes two message boxes, so two answers are
// queued.
TEST_F(RunWindowTest, PreviewWithoutDrawingFirstSaysSo)
{
    WindowSetting.show_at_write = 0;
    uitest::AnswerMessage();
    uitest::AnswerMessage();
    uitest::PressButton(panelHandle, MAINPANEL_PREVIEW_EN);
    const auto popups = uitest::Popups();
    ASSERT_EQ(popups.size(), 2u);
    EXPECT_EQ(popups[0].title, "INFO");
    EXPECT_EQ(popups[0].text, Run1String[1]);
    EXPECT_EQ(popups[1].text, "No ADC modules");
    // The preview mode is already set when the readiness check refuses, so both values stay as the
    // preview left them.
    EXPECT_EQ(LookMode, 1);
    EXPECT_EQ(WriteEnable.load(), 0);
}

// A non-zero run_mode stands for the running preview; no input thread exists here. The tree is
// empty, so an attempt at a second run would show "No ADC modules", and the empty popup list rules
// that out.
TEST_F(RunWindowTest, StartDuringAPreviewOnlySwitchesWritingOn)
{
    run_mode = 1;
    WriteEnable = 0;
    uitest::PressButton(panelHandle, MAINPANEL_STARTREC_EN);
    EXPECT_EQ(WriteEnable.load(), 1);
    EXPECT_EQ(run_mode.load(), 1);
    EXPECT_EQ(Dimmed(MAINPANEL_STARTREC_RU), 1);
    EXPECT_TRUE(uitest::Popups().empty()) << "no second run";
}

TEST_F(RunWindowTest, StartDuringAPreviewAsksBeforeAnEarlierRecordingIsReplaced)
{
    testing_support::TempDir dir;
    const std::string base = (dir / "rec").string();
    // The temporary stream is destroyed at the end of the statement, which flushes and closes the
    // file before the data files are opened. Its name is base, the row's suffix and ".dat".
    std::ofstream(base + "_A.dat") << "an earlier recording";
    AddDevice("KMX61", "61001", "_A");
    WriteEnable = 0; // the preview writes beside the final name
    std::string list;
    char text[4096] = {};
    // Needs the row added and WriteEnable at 0 beforehand, so the earlier recording is still there
    // when the user is asked.
    ASSERT_EQ(OpenDatFilesForWriting(1, base.c_str(), text, sizeof text, list), DatFilesOk) << text;
    run_mode = 1;
    AdcSetting.ask_overwrite = 1;

    // The question is asked twice: 0 declines and leaves writing off, 1 accepts and switches it
    // on. A declined start therefore doesn't stop a later one from asking again.
    uitest::AnswerConfirm(0);
    uitest::PressButton(panelHandle, MAINPANEL_STARTREC_EN);
    EXPECT_EQ(WriteEnable.load(), 0) << "declined: the preview goes on as a preview";
    uitest::AnswerConfirm(1);
    uitest::PressButton(panelHandle, MAINPANEL_STARTREC_EN);
    EXPECT_EQ(WriteEnable.load(), 1);
    const auto popups = uitest::Popups();
    ASSERT_EQ(popups.size(), 2u);
    EXPECT_EQ(popups[0].title, "Confirm file overwrite");
    EXPECT_EQ(popups[0].text, "File " + base + "_A.dat exists. Overwrite?");
    // Closes the files before deleting them, and both before dir goes out of scope.
    CloseDatFiles();
    DeleteDatFiles();
    run_mode = 0;
    AdcSetting.ask_overwrite = 0;
}

// No run is going on to act on the flags, so they stay raised and can be read after the press. The
// fixture clears StopEvent but not PauseEvent, which is why this test clears the latter before and
// after.
TEST_F(RunWindowTest, PauseAndStopOnlyRaiseTheirFlags)
{
    PauseEvent = 0;
    SetCtrlAttribute(panelHandle, MAINPANEL_PAUSE_EN, ATTR_VISIBLE, 1); // as during a recording
    uitest::PressButton(panelHandle, MAINPANEL_PAUSE_EN);
    EXPECT_EQ(PauseEvent.load(), 1);
    uitest::PressButton(panelHandle, MAINPANEL_STOP_EN);
    EXPECT_EQ(StopEvent.load(), 1);
    PauseEvent = 0;
}

TEST_F(RunWindowTest, WaitForAScheduledStart)
{
    // The waits below read this clock, so the ten seconds can be checked closely.
    util::ManualClockScope clock{0};
    util::LocalDateTime now = util::CurrentLocalDateTime();
    std::vector<std::string> texts;
    // The hook is a plain function and can't capture the local vector, so it reaches it through
    // this static pointer.
    static std::vector<std::string>* seen = nullptr;
    seen = &texts;
    AdcCalls.set_status_text = [](const char* text) { seen->push_back(text); };

    // A start time already past starts at once.
    ZapuskScheduleDate[0] = ScheduleTimeStr{now.year - 1, now.month, now.day, now.hour, now.minute, now.second};
    // Block indices start at 0 while the status text counts from 1: index 0 is shown as "block 1".
    EXPECT_EQ(WaitSheduleBeforeInput(0, 2), 0);
    ASSERT_EQ(texts.size(), 1u);
    EXPECT_EQ(texts[0], "Starting input block 1");

    // Ten seconds ahead: waits on the clock and counts down.
    texts.clear();
    util::LocalDateTime target = util::ToLocalDateTime(util::WallTimeNs() + 10'000'000'000LL);
    ZapuskScheduleDate[1] = ScheduleTimeStr{target.year, target.month, target.day, target.hour, target.minute,
                                            target.second};
    // The start lies 10 s after the current wall time, so the wait must take 10 s on the monotonic
    // clock, give or take 0.1 s.
    const double t0 = util::MonotonicSeconds();
    EXPECT_EQ(WaitSheduleBeforeInput(1, 2), 0);
    EXPECT_NEAR(util::MonotonicSeconds() - t0, 10.0, 0.1);
    ASSERT_GE(texts.size(), 2u);
    char expected[128];
    // The remaining time comes first, then the planned start as time and day-month-year. The first
    // text shows the full 00:00:10, and the last one announces the start.
    std::snprintf(expected, sizeof expected, "Before starting input of block 2 from 2 wait for 00:00:10 (%02d:%02d:%02d %02d-%02d-%d)",
                  target.hour, target.minute, target.second, target.day, target.month, target.year);
    EXPECT_EQ(texts.front(), expected);
    EXPECT_EQ(texts.back(), "Starting input block 2");

    // A stop ends the wait with its value.
    StopEvent = 1;
    // The 1 is the value of StopEvent; a wait that ends normally returns 0.
    EXPECT_EQ(WaitSheduleBeforeInput(1, 2), 1);
    StopEvent = 0;
    GlobalHardwareInitDisable = 1;
    EXPECT_EQ(WaitDelayBeforeInput(100, 1), 0) << "a hardware series does not pause";
    GlobalHardwareInitDisable = 0;
    // The hook must go before the test returns, because it writes to the local texts through the
    // static pointer.
    AdcCalls.set_status_text = nullptr;
}

// With "stop without GPS" a GPS-synchronised start is refused when the
// receiver's port does not open or the receiver sends nothing; the window
// returns to rest, nothing is recorded and no result is reported.
TEST_F(RunWindowTest, AGpsStartWithoutReceiverIsRefused)
{
    util::ManualClockScope clock{0};
    constexpr int Port = 9;
    int master = -1, slave = -1;
    char name[256] = {};
    // A pseudo-terminal stands in for the receiver's port: its slave end opens like a serial
    // device, and since nothing is written to the master end, it stays silent.
    ASSERT_EQ(openpty(&master, &slave, name, nullptr, nullptr), 0);
    const int saved_port = GpsComPort;
    GpsComPort = Port;
    GpsSynchroOn = 1;
    GpsStopNoGps = 1;
    // A ready module with a channel switched on gets the start past the readiness check, so that
    // it reaches the receiver at all.
    AddDevice("KMX61", "61001", "_A").chan_on[0] = 1;
    // A data directory that takes files: the refusal comes from the receiver.
    const RecordIntoATempDir record_into_a_temp_dir;
    struct Case {
        const char* device;
        const char* text;
    };
    // The first path doesn't exist, so opening fails. The second is the silent pseudo-terminal,
    // which opens but delivers nothing. The two must give different messages.
    const Case cases[] = {{"/nonexistent/gps-port", "Failed to open COM port of the GPS module"},
                          {name, "No data from the GPS module"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        // Points the same port number at the device of this case before the press, as the start
        // opens the port by its number.
        SetComDevice(Port, c.device);
        uitest::AnswerMessage();
        const std::size_t before = uitest::Popups().size();
        const std::uint64_t t0 = util::MonotonicNs();
        uitest::PressButton(panelHandle, MAINPANEL_STARTREC_EN);
        const auto popups = uitest::Popups();
        ASSERT_EQ(popups.size(), before + 1);
        EXPECT_EQ(popups.back().title, "Error");
        EXPECT_EQ(popups.back().text, c.text);
        EXPECT_EQ(run_mode.load(), 0);
        EXPECT_EQ(GpsValid, 0);
        EXPECT_LT(ComPort, 0) << "the port is closed again";
        EXPECT_EQ(GetPanelMenuBar(panelHandle), MenuHandle);
        // Measured on the manual clock, from before the press until after the refusal.
        EXPECT_LE(util::MonotonicNs() - t0, 1'000'000'000u) << "the receiver gets at most a second";
    }
    SetComDevice(Port, "");
    GpsComPort = saved_port;
    GpsSynchroOn = 0;
    GpsStopNoGps = 0;
    // Both ends stay open until the cases are done; with the master closed, the slave would report
    // a hang-up, not silence.
    close(master);
    close(slave);
}

// ---- Segments during recording ---------------------------------------------

class RunSegmentsTest : public RunWindowTest {
protected:
    // Puts the window into the state of a recording with one empty segment. The base SetUp has to
    // run first, since it resets RunCalls and would remove the conversion hook set here.
    void SetUp() override
    {
        RunWindowTest::SetUp();
        // Divides by ten million: a native value of 25,000,000 becomes 2.5.
        RunCalls.native_to_div = [](std::uint64_t native) { return static_cast<double>(native) / 10'000'000.0; };
        for (auto& v : current_segment_lengthArray) v = 0;
        for (auto& v : n_pointsArray) v = 0;
        EraseSegments();
        // Recording starts with one segment, so it is added right after the list is erased and
        // SegmentsN is 1 when a test begins.
        AddOneSegment();
        StripTextEvent = 0;
        WriteEnable = 1;
        PauseMode = 0;
        AddSegmentFlag = 0;
    }
};

TEST_F(RunSegmentsTest, ANewSegmentSplitsEveryRowAtTheChosenStart)
{
    // Row 0: 4 channels at 1 kHz; row 1: 2 channels at 100 Hz; row 2: a
    // plug-in row without channels.
    DeviceTreeStr& a = AddDevice("KMX61", "61001", "_A");
    a.nch = 4;
    a.kadr_period = 1000.0;
    DeviceTreeStr& b = AddDevice("KMX61", "61002", "_B");
    b.nch = 2;
    b.kadr_period = 10'000.0;
    DeviceTreeStr& c = AddDevice("KMX61", "61003", "_C");
    // No channels means there is no frame size to divide a sample count by; this row checks that
    // the split copes with that.
    c.nch = 0;
    c.is_plugin = 1;
    // With the one from SetUp there are now five segments, indices 0 to 4. The request closes
    // index 4 and opens index 5.
    for (int s = 0; s < 4; ++s) AddOneSegment(); // four segments: the request makes the fifth
    // The number of rows at the time of the request. The handler compares it with the tree and
    // drops the request if they differ.
    AddSegmentsN = DevicesN;
    AddSegmentTimeSamples = 1000;
    // Counts are samples over all channels, so frames are multiplied by nch: 4 channels with 5000
    // frames make 20,000.
    AddSegmentSamples[0] = 4 * 5000; // 5 s at the request
    AddSegmentSamples[1] = 2 * 500;
    AddSegmentAllSamples[0] = 4 * 8000;
    current_segment_lengthArray[0] = 4 * 5100; // 0.1 s more by the time the thread handles it
    current_segment_lengthArray[1] = 2 * 510;

    // The request was at second 1000, so 998 is 2 s back. Row 0 loses 2000 of its 5000 frames and
    // keeps 3000; of the 5100 now recorded, 5100 - 3000 = 2100 go to the new segment. Row 1 at 100
    // Hz keeps 500 - 200 = 300 and passes on 510 - 300 = 210.
    EXPECT_EQ(AddSegmentInRealTime(998), 0); // 2 s back
    ASSERT_EQ(SegmentsN.load(), 6);
    EXPECT_EQ(SegmentsNew[4][0]->seg_length, 3000);
    EXPECT_EQ(SegmentsNew[5][0]->seg_length, 2100);
    EXPECT_EQ(SegmentsNew[5][0]->seg_start_time, 998);
    EXPECT_EQ(SegmentsNew[5][0]->seg_flag, 1);
    // The running counter now belongs to the new segment and must hold just its part, again as
    // samples, or later lengths would include the old segment.
    EXPECT_EQ(current_segment_lengthArray[0].load(), 4 * 2100);
    EXPECT_EQ(SegmentsNew[4][1]->seg_length, 300);
    EXPECT_EQ(SegmentsNew[5][1]->seg_length, 210);
    EXPECT_STREQ(StripSegmentText, "Segment   6");
    // The label is built in a buffer of its own; writing the number into the table entry would
    // spoil the next label.
    EXPECT_STREQ(Strip2String[9], "Segment ") << "the message table stays as it was";
    EXPECT_EQ(StripTextEvent.load(), 4);
    EXPECT_DOUBLE_EQ(StripTextLastX.load(), 6.0); // 8000 frames less 2000, at 1 ms

    // So far back that the whole current segment moves to the new one.
    AddSegmentSamples[0] = 4 * 100;
    // 900 is 100 s back, which is 100,000 frames at 1 kHz, but the segment had 100 at the request.
    // The old length stops at 0 and doesn't go negative, and all 150 frames move to index 6.
    current_segment_lengthArray[0] = 4 * 150;
    EXPECT_EQ(AddSegmentInRealTime(900), 0);
    EXPECT_EQ(SegmentsNew[5][0]->seg_length, 0);
    EXPECT_EQ(SegmentsNew[6][0]->seg_length, 150);
}

TEST_F(RunSegmentsTest, RequestsThatCannotBeCarriedOutAreDropped)
{
    AddDevice("KMX61", "61001", "_A");
    AddSegmentsN = DevicesN;
    AddSegmentTimeSamples = 1000;
    // Result 1 means dropped. The new segment may not begin after the request, so 1001 against
    // 1000 is refused.
    EXPECT_EQ(AddSegmentInRealTime(1001), 1) << "a start after the request";
    AddSegmentsN = DevicesN + 1;
    EXPECT_EQ(AddSegmentInRealTime(999), 1) << "the tree changed";
    // Neither dropped request may leave a segment behind; the one from SetUp is still alone.
    EXPECT_EQ(SegmentsN.load(), 1);
    StripTextEvent = 0;
    Language = 0;
    AddSegmentsN = DevicesN;
    // A start exactly at the request time is the latest one allowed. It also takes the label from
    // the Russian texts, as Language is now 0.
    EXPECT_EQ(AddSegmentInRealTime(1000), 0);
    EXPECT_STREQ(StripSegmentText, "Сегмент   2");
}

TEST_F(RunSegmentsTest, ThePanelProposesTheRequestTimeAndKeepsTheStartInsideTheSegment)
{
    // Fixes the wall clock at a known second, so the proposed time and the stored start can be
    // compared exactly.
    util::ManualClockScope clock{1'700'000'000LL * 1'000'000'000LL};
    AddDevice("KMX61", "61001", "_A");
    SegmentsNew[0][0]->seg_start_time = 1'700'000'000 - 60; // the segment began a minute ago
    current_segment_lengthArray[0] = 1234;
    const std::int16_t complete_before = complete.load();
    run_mode = 1; // a recording under way
    complete = 0;

    // Opens the panel and notes the request at that moment: the time, and the sample count of 1234
    // checked below.
    AddRunSegment();
    const int panel = GetActivePanel();
    ASSERT_GT(panel, 0);
    ASSERT_NE(panel, panelHandle);
    const util::LocalDateTime now = util::CurrentLocalDateTime();
    int hour = -1, number = -1;
    GetCtrlVal(panel, ADDSEGMENT_HOUR, &hour);
    GetCtrlVal(panel, ADDSEGMENT_NUMBER, &number);
    EXPECT_EQ(hour, now.hour);
    EXPECT_EQ(number, 2);
    EXPECT_EQ(AddSegmentSamples[0], 1234);

    // Fills in the three fields and presses the button that applies them; the limits are checked
    // by that press.
    auto set_time = [&](int h, int m, int s) {
        uitest::EnterValue(panel, ADDSEGMENT_HOUR, std::to_string(h));
        uitest::EnterValue(panel, ADDSEGMENT_MINUTE, std::to_string(m));
        uitest::EnterValue(panel, ADDSEGMENT_SECOND, std::to_string(s));
        uitest::PressButton(panel, ADDSEGMENT_CHANGETIME);
    };
    // Two hours back is before the segment began: its start is taken.
    set_time((now.hour + 22) % 24, now.minute, now.second);
    int minute = -1;
    GetCtrlVal(panel, ADDSEGMENT_MINUTE, &minute);
    // The segment began 60 s ago, so the minute is one less, with 0 wrapping to 59: (0 + 59) % 60
    // = 59.
    EXPECT_EQ(minute, (now.minute + 59) % 60);
    // Later than the request: the request time.
    set_time(now.hour, now.minute, now.second);
    uitest::EnterValue(panel, ADDSEGMENT_COMMENT, "valve opened");
    uitest::PressButton(panel, ADDSEGMENT_ADD);
    // The panel only raises the flag and stores the start; the segment itself is made by whoever
    // handles the flag, here nobody.
    EXPECT_EQ(AddSegmentFlag.load(), 1);
    EXPECT_EQ(AddSegmentTime.load(), 1'700'000'000);
    // The comment is already stored at index 1, the place of the segment still to be added.
    EXPECT_STREQ(SegmentsComment[1], "valve opened");

    // A second request while the first is pending does nothing.
    AddRunSegment();
    // The flag is still raised, so no new panel comes up and the pending request keeps its values.
    EXPECT_EQ(GetActivePanel() == panel, false);
    AddSegmentFlag = 0;
    complete = complete_before;
}

// The panel stays up while the recording ends; confirmed afterwards, the
// segment has nobody left to add it, and the user hears so.
TEST_F(RunSegmentsTest, ASegmentConfirmedAfterTheRecordingEndedIsToldNotDropped)
{
    AddDevice("KMX61", "61001", "_A");
    const std::int16_t complete_before = complete.load();
    struct Case {
        int language;
        void (*end)();
        const char* text;
    };
    // The end is tried in two stages: with complete set while run_mode is still 1, and with both
    // showing the end. Either way the segment must be refused, once in English and once in
    // Russian.
    const Case cases[] = {
        {1, [] { complete = 1; }, "The recording has already ended: the segment was not added."},
        {0,
         [] {
             complete = 1;
             run_mode = 0;
         },
         "Запись уже закончилась: сегмент не добавлен."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        Language = c.language;
        run_mode = 1;
        complete = 0;
        AddRunSegment();
        const int panel = GetActivePanel();
        ASSERT_NE(panel, panelHandle);
        // The recording ends between opening the panel and confirming, which is the moment under
        // test.
        c.end();
        uitest::AnswerMessage();
        uitest::PressButton(panel, ADDSEGMENT_ADD);
        EXPECT_EQ(uitest::Popups().back().text, c.text);
        // The flag must stay down, or a request nobody took would be left over for a later
        // recording.
        EXPECT_EQ(AddSegmentFlag.load(), 0);
        EXPECT_FALSE(uitest::IsShown(panel)) << "the panel is gone";
    }
    run_mode = 0;
    complete = complete_before;
}

// Insert is tried once with writing off, as in a preview, and once with writing on but paused. The
// active panel staying the same shows that no segment panel opened.
TEST_F(RunSegmentsTest, InsertDuringAPreviewOrAPauseDoesNothing)
{
    AddDevice("KMX61", "61001", "_A");
    run_mode = 1;
    const int before = GetActivePanel();
    WriteEnable = 0;
    uitest::PressKey(panelHandle, VAL_INSERT_VKEY);
    EXPECT_EQ(GetActivePanel(), before);
    WriteEnable = 1;
    PauseMode = 1;
    uitest::PressKey(panelHandle, VAL_INSERT_VKEY);
    EXPECT_EQ(GetActivePanel(), before);
    PauseMode = 0;
}

TEST_F(RunSegmentsTest, InsertAndF8WorkWhileAGraphHasTheFocus)
{
    AddDevice("KMX61", "61001", "_A");
    // The graphs live on their own tab page, so its handle is needed before CreateGraphs can put
    // them there.
    GetPanelHandleFromTabPage(panelHandle, MAINPANEL_TAB, MAINPANEL_GRAPHS, &GraphPanel);
    CreateGraphs(0);
    ASSERT_GT(GraphHandle[0], 0);
    const std::int16_t complete_before = complete.load();
    run_mode = 1; // a recording under way
    complete = 0;

    const int before = GetActivePanel();
    // Sends the key to the graph control itself, not to the main panel, to show that the shortcut
    // isn't lost there.
    ASSERT_EQ(uitest::PressKeyOn(GraphPanel, GraphHandle[0], VAL_INSERT_VKEY), 0);
    const int panel = GetActivePanel();
    EXPECT_NE(panel, before) << "Insert asks for a new segment";
    // The panel is closed before F8 is sent; the check on the handle keeps a failed Insert from
    // pressing a control of the wrong panel.
    if (panel != before && panel > 0) uitest::PressButton(panel, 3); // closed without a segment

    ASSERT_EQ(uitest::PressKeyOn(GraphPanel, GraphHandle[0], VAL_F8_VKEY), 0);
    EXPECT_EQ(StopEvent.load(), 1) << "F8 ends the run";
    EXPECT_EQ(DemoAutoStart.load(), 1);

    StopEvent = 0;
    DemoAutoStart = 0;
    run_mode = 0;
    complete = complete_before;
    // Clears the records of the graph controls before the window that holds them is discarded, so
    // a later test doesn't use dead handles.
    testing_support::ForgetGraphPageControls();
    GraphPanel = 0;
}

TEST(Lshift, RotatesInPlaceWithBoundedScratch)
{
    // Must match the element type, std::int32_t; the rotation works on untyped points of this
    // size.
    PointBytes = 4;
    std::vector<std::int32_t> small{'a', 'b', 'c'};
    // A left rotation: with a shift of 1 the first element goes to the end, and a shift of 0
    // leaves the data alone.
    EXPECT_EQ(Lshift(small.data(), 3, 1), 0);
    EXPECT_EQ(small, (std::vector<std::int32_t>{'b', 'c', 'a'}));
    EXPECT_EQ(Lshift(small.data(), 3, 0), 0);
    EXPECT_EQ(small, (std::vector<std::int32_t>{'b', 'c', 'a'}));

    const std::int32_t n = 3'000'001;
    // Two shifts lie one below and one above 2^20 = 1,048,576. The third is more than half the
    // ring and leaves just 500,001 elements on the other side. The length is odd, so none of the
    // parts line up evenly.
    for (const std::int32_t shift : {1'048'575, 1'048'577, 2'500'000}) {
        std::vector<std::int32_t> ring(n);
        // Each element holds its own index, so any misplaced one differs from the result of
        // std::rotate.
        std::iota(ring.begin(), ring.end(), 0);
        ASSERT_EQ(Lshift(ring.data(), n, shift), 0);
        std::vector<std::int32_t> expected(n);
        std::iota(expected.begin(), expected.end(), 0);
        std::rotate(expected.begin(), expected.begin() + shift, expected.end());
        // Compared as a bool, so a failure prints the shift and not millions of elements.
        EXPECT_TRUE(ring == expected) << shift;
    }
}

TEST_F(RunWindowTest, TheProgressSliderShowsThePartWritten)
{
    // With nothing expected the share would be 10 / 0; the slider must show 0 in that case.
    ExpectedAllPoints = 0;
    WritedAllPoints = 10;
    SetInputSlider(0);
    // The -1 start value shows that the 0.0 was really read from the slider.
    double value = -1;
    GetCtrlVal(panelHandle, MAINPANEL_PROGRESS, &value);
    EXPECT_EQ(value, 0.0);
    // The slider is in percent: 10 of 40 points is 25.
    ExpectedAllPoints = 40;
    SetInputSlider(0);
    GetCtrlVal(panelHandle, MAINPANEL_PROGRESS, &value);
    EXPECT_DOUBLE_EQ(value, 25.0);
    ExpectedAllPoints = 0;
    WritedAllPoints = 0;
}

} // namespace
