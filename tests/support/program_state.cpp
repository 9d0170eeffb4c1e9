// The layers of the state the tests of the program share: the process (its
// working directory, locale and the variables the program reads), the
// program's worker threads and files, the program-wide tables, the simulated
// devices and their clocks, and the user-interface layer.
#include <clocale>
#include <cstdlib>
#include <filesystem>
#include <locale>
#include <optional>
#include <string>
#include <vector>

#include "tests/support/program_state.h"

#include "analysis/segments.h"
#include "engine/adc.h"
#include "shell/error_log.h"
#include "shell/gps.h"
#include "shell/main_start.h"
#include "shared/main_state.h"
#include "shared/var.h"
#include "platform/os/files.h"
#include "platform/ui/ui_test_harness.h"
#include "platform/ui/userint.h"
#include "platform/utility/clock_manual.h"
#include "plugin_host/plugin.h"
#include "plugin_host/plugin_feed.h"
#include "record_files/file_samples.h"
#include "tests/support/sim_program.h"

namespace testing_support {
namespace {

// ---- The process -----------------------------------------------------------

constexpr const char* EnvironmentRead[] = {"VELMORA_PROGRAM_DIR", "VELMORA_SIM_SCENARIO"};

struct ProcessState {
    bool interface_started = false;
    std::filesystem::path cwd;
    std::string c_locale;
    std::string cpp_locale;
    std::vector<std::optional<std::string>> environment;
};
ProcessState g_process;

std::optional<std::string> Environment(const char* name)
{
    const char* value = std::getenv(name);
    return value ? std::optional<std::string>(value) : std::nullopt;
}

ProcessState CurrentProcessState()
{
    ProcessState now;
    now.interface_started = uitest::InterfaceStarted();
    std::error_code ec;
    now.cwd = std::filesystem::current_path(ec);
    now.c_locale = std::setlocale(LC_ALL, nullptr);
    now.cpp_locale = std::locale().name();
    for (const char* name : EnvironmentRead) now.environment.push_back(Environment(name));
    return now;
}

std::vector<std::string> ProcessLeftovers()
{
    std::vector<std::string> left;
    const ProcessState now = CurrentProcessState();
    // The interface sets the C locale from the environment when it starts,
    // as the program's does: from then on that is the locale to keep.
    if (now.interface_started && !g_process.interface_started) {
        g_process.interface_started = true;
        g_process.c_locale = now.c_locale;
    }
    if (now.cwd != g_process.cwd) {
        left.push_back("the working directory " + now.cwd.string());
        std::error_code ec;
        std::filesystem::current_path(g_process.cwd, ec);
    }
    if (now.c_locale != g_process.c_locale) {
        left.push_back("the C locale " + now.c_locale);
        std::setlocale(LC_ALL, g_process.c_locale.c_str());
    }
    if (now.cpp_locale != g_process.cpp_locale) {
        left.push_back("the global locale " + now.cpp_locale);
        std::locale::global(std::locale(g_process.cpp_locale.c_str()));
    }
    for (std::size_t i = 0; i < std::size(EnvironmentRead); ++i) {
        if (now.environment[i] == g_process.environment[i]) continue;
        left.push_back(std::string("the environment variable ") + EnvironmentRead[i]);
        if (g_process.environment[i])
            setenv(EnvironmentRead[i], g_process.environment[i]->c_str(), 1);
        else
            unsetenv(EnvironmentRead[i]);
    }
    return left;
}

// ---- Worker threads --------------------------------------------------------

// A thread still running would race the next test over the tables the reset
// puts back: every test ends what it started (the acquisition or one-shot
// read, a plug-in's feeding).
std::vector<std::string> ThreadLeftovers()
{
    std::vector<std::string> left;
    if (hThread.joinable()) {
        left.push_back("the acquisition or one-shot read thread still runs");
        StopEvent = 1;
        EndInputThread();
    }
    for (int k = 0; k < PluginN && k < MaxPlugins; ++k)
        if (PluginList[k].feeder) {
            left.push_back("the run's feeding of plug-in " + std::to_string(k) + " is still set up");
            FreePluginMemory();
            break;
        }
    if (PluginThreadsLeftBehind() > 0)
        left.push_back("a plug-in's thread is still inside a call");
    if (!SegmentsMutex.try_lock())
        left.push_back("the segment table's lock is held");
    else
        SegmentsMutex.unlock();
    return left;
}

// ---- Files the program keeps open ------------------------------------------

// A loaded record's data files, the GPS port and stamp file and the error
// log stay open while the program runs; the tables that name them are put
// back, so they are closed as the program's exit would close them.
void CloseProgramFiles()
{
    for (DeviceMemoryStr& m : Memory)
        if (m.dat_file >= 0) os::CloseFile(m.dat_file);
    if (GlobalFile >= 0) os::CloseFile(GlobalFile);
    CloseGpsPort();
    CloseGpsFile();
    ForgetGpsFileProblem();
    CloseErrorLog();
}

// ---- Simulated devices and clocks ------------------------------------------

void ResetDevicesAndClocks()
{
    util::UseRealClock();
    sim::UseManualClock(false);
    UseScenario({}); // the default set (or the scenario file named)
    sim::ClearCallLog();
}

// ---- User-interface layer --------------------------------------------------

// Every window and menu bar still loaded: the tables that held their
// handles are put back, so nothing refers to them any more.
void DiscardEverythingLoaded()
{
    for (const uitest::LoadedItem& item : uitest::LoadedWindowsAndMenuBars()) {
        if (item.menu_bar)
            DiscardMenuBar(item.handle);
        else
            DiscardPanel(item.handle);
    }
}

void ResetUserInterface()
{
    if (!uitest::InterfaceStarted()) return; // nothing to put back yet
    DiscardEverythingLoaded();
    uitest::StopScript();
    uitest::PretendScreen(0, 0);
    uitest::ClearUserEvents();
    SetMessagePopupsModeless(0); // a run cut short leaves them modeless
    SetUIResourceDirectory(""); // the program directory
}

// A window still shown is a dialog left open: its module keeps its handle
// and would take it for open in the next test. The main window, hidden
// panels and menu bars are held by the program's tables (page templates,
// the main menu bar) and go with the reset.
std::vector<std::string> UserInterfaceLeftovers()
{
    std::vector<std::string> left;
    for (const uitest::LoadedItem& item : uitest::LoadedWindowsAndMenuBars()) {
        if (!item.shown || item.handle == panelHandle) continue;
        left.push_back(item.what + " is still open");
        DiscardPanel(item.handle);
    }
    return left;
}

// ---- Program-wide tables ---------------------------------------------------

// As start-up leaves the tables before it loads the panels: the defaults
// and large buffers of VarInit and every hook table installed.
void TakeStartUpTables()
{
    VarInit("");
    InstallProgramCalls();
    ProgramTables();
}

void ResetTables()
{
    CloseProgramFiles();
    for (const ProgramTable& table : ProgramTables().reset) table.restore();
    // State the GPS module keeps to itself between calls: a line half read.
    ResetGpsReader();
}

} // namespace

std::vector<StateLayer>& StateLayers()
{
    static std::vector<StateLayer> layers = {
        {"process", [] { g_process = CurrentProcessState(); }, nullptr, ProcessLeftovers},
        {"threads", nullptr, nullptr, ThreadLeftovers},
        {"user interface", nullptr, ResetUserInterface, UserInterfaceLeftovers},
        {"program tables", TakeStartUpTables, ResetTables, nullptr},
        {"simulated devices", nullptr, ResetDevicesAndClocks, nullptr},
    };
    return layers;
}

} // namespace testing_support
