// The whole program started in the test's process through its own start-up,
// on simulated crates and KMX61 modules, in a directory of its own, with its
// popups answered through the user-interface harness.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "board/wvorax_sim_control.h"
#include "engine/adc.h"
#include "shared/hardware.h"
#include "engine/hardware_search.h"
#include "shared/language.h"
#include "shell/command_line.h"
#include "shell/main_start.h"
#include "shared/main_state.h"
#include "shell/run.h"
#include "shared/var.h"
#include "drivers/family.h"
#include "drivers/kmx61.h"
#include "drivers/vorax.h"
#include "kmx_sim_control.h"
#include "platform/ui/ui_gtest.h"
#include "platform/utility/clock_manual.h"
#include "plugin_host/plugin.h"
#include "rx/rx_sim_control.h"
#include "sim/sim_core.h"
#include "tests/support/sim_program.h"
#include "tests/support/temp_dir.h"

namespace program_test {

// The devices as start-up opens them, with the rate and duration the user
// would have chosen in the hardware setup (610 Hz).
inline double g_input_ms = 1000.0;

// The modules deliver as their clock runs, while the acquisition thread
// keeps up.
inline std::uint64_t g_sim_ms = 0;
inline void PaceModules() { testing_support::PaceModules(g_sim_ms); }
inline void OpenDevicesAndSetRates(int first_start)
{
    OpenDevicesAtStartUp(first_start);
    AdcSetting.input_time_ms = g_input_ms;
    for (int r = 0; r < DevicesN; ++r) {
        if (CatalogueOf(DevicesTree[r]).kind != KindCrateModule) continue;
        DevicesTree[r].kadr_period = 1'000'000.0 / Kmx61Rates[15];
        FamilyTestRate(r);
    }
    CheckDeviceTreeVars();
}

// The popups shown since the harness had shown `before` of them.
inline std::vector<uitest::PopupSeen> PopupsSince(std::size_t before)
{
    const std::vector<uitest::PopupSeen> popups = uitest::Popups();
    if (before >= popups.size()) return {};
    return {popups.begin() + static_cast<std::ptrdiff_t>(before), popups.end()};
}

// The program's directory: a copy of the panels file in a fresh directory,
// so the settings file and the records land there.
class ProgramTest : public UiHarnessTest {
public:
    // The user closes the window (a deferred call).
    static void CloseMainWindow(void*)
    {
        if (panelHandle > 0) uitest::RequestClose(panelHandle);
    }

protected:
    void SetUp() override
    {
        UiHarnessTest::SetUp();
        cwd_ = std::filesystem::current_path();
        std::filesystem::copy_file(std::filesystem::path(VELMORA_TEST_BIN_DIR) / "velmora.uir", dir_ / "velmora.uir");
        SetUIResourceDirectory(dir_.path().c_str());
        testing_support::FreshSimulatedDevices(kScenario);
        AdcCalls.chart_thread = [](int) { PaceModules(); };
        g_sim_ms = 0;
        // The program's clock moves with the devices' whenever a test moves
        // theirs, and while a run is under way only then: a run's records
        // are judged against the moments the program's clock saw, which
        // must tell the devices' time, as on a real machine, where a start
        // or end call takes microseconds. Before and after a run a sleep
        // takes its time. (Devices put on the program's clock instead take
        // its time from its sleeps: DevicesOnTheProgramsClock.)
        sim::OnClockAdvanced(util::AdvanceManualClock);
        util::HoldManualClockInSleepsWhile([] { return run_mode.load() != 0; });
        // The user closes the window once the run procedure has put it back.
        RunCalls.update_chanel_menu = [] { PostDeferredCall(CloseMainWindow, nullptr); };
        FailAndEndOnUnansweredPopups();
    }

    // A popup the test has no answer for has failed it already, and the run
    // it waits for may never come (a start refused, a question declined):
    // the window is closed, so the program ends rather than waiting for ever.
    static void FailAndEndOnUnansweredPopups()
    {
        uitest::OnUnansweredPopup([](const std::string& what) {
            ADD_FAILURE() << what;
            PostDeferredCall(CloseMainWindow, nullptr);
        });
    }

    void TearDown() override
    {
        sim::OnClockAdvanced(nullptr);
        std::filesystem::current_path(cwd_); // start-up made the program directory the working directory
        UiHarnessTest::TearDown();
    }

    int Run(std::vector<std::string> args)
    {
        args.insert(args.begin(), (dir_ / "velmora2").string());
        std::vector<char*> argv;
        for (std::string& a : args) argv.push_back(a.data());
        args_ = std::move(args);
        return VelmoraMain(static_cast<int>(argv.size()), argv.data());
    }

    // Crates and KMX61 modules only: no board driver, so no boards.
    static constexpr const char* kScenario = R"(vorax_driver missing
crate_server 127.0.0.1 11111
crate 127.0.0.1 11111 BOX0001 2
module BOX0001 1 KMX61 61001
module BOX0001 2 KMX61 61002
)";

    // A first start, the fonts question and the list of the devices found
    // answered, on which the user does what `steps` does (a deferred call
    // that ends the program).
    int RunAFirstStartDoing(void (*steps)(void*))
    {
        uitest::AnswerConfirm(0);
        uitest::AnswerMessage();
        PostDeferredCall(steps, nullptr);
        return Run({});
    }

    // A first start with "start": the fonts question and the list of the
    // devices found answered, a recording of `ms` with the devices as
    // `open` leaves them.
    int RecordAtFirstStart(double ms, void (*open)(int), int boxes = 0)
    {
        uitest::AnswerConfirm(0);
        uitest::AnswerMessage();
        for (int box = 0; box < boxes; ++box) uitest::AnswerMessage(); // what the run tells
        g_input_ms = ms;
        StartUpCalls.open_devices_at_start_up = open;
        return Run({"start"});
    }

    util::ManualClockScope clock_{1'700'000'000LL * 1'000'000'000LL};
    testing_support::TempDir dir_;
    std::filesystem::path cwd_;
    std::vector<std::string> args_;
};

} // namespace program_test
