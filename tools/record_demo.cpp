// A first recording without a screen: velmora2 started in this process on
// the offscreen platform, from a scratch program directory that links to the
// build's program files, records the simulated devices that record (the
// output-only modules take no part in a run) for a few seconds and ends; then the record's files are listed with the command
// that opens them. A newcomer on a machine without a display gets what the
// window would have shown them first, instead of a program waiting on a
// question nobody sees.
//
// The program goes its own way from start-up to the end of the run: the
// "start" argument starts the run as soon as start-up is over, as it does
// for a user. Only what needs a person is answered here (the fonts
// question no, the list of the devices found acknowledged), and the window
// is closed once the run has put it back. Any other popup is printed and
// makes the demo fail.
//
//   record_demo [bin directory]   records into a new directory under
//                                 $VELMORA_DEMO_DIR, or else ./velmora-demo-record
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include <stdlib.h>

#include "engine/adc.h"
#include "engine/hardware_search.h"
#include "platform/ui/ui_test_harness.h"
#include "platform/ui/userint.h"
#include "shared/main_state.h"
#include "shared/var.h"
#include "shell/main_start.h"
#include "shell/run.h"
#include "scratch_program_dir.h"

namespace {

namespace fs = std::filesystem;

// Long enough to see signals in the record, short enough to wait for.
constexpr double kRecordMs = 5000.0;

fs::path g_record_dir;
bool g_surprised = false; // a popup came that the demo had no answer for
bool g_run_ended = false;
void (*g_after_run)() = nullptr;

// A directory of its own for each demo under the one the user chose, so no
// earlier record there is ever replaced.
fs::path RecordDir()
{
    const char* asked = std::getenv("VELMORA_DEMO_DIR");
    const fs::path parent = fs::absolute(asked && *asked ? fs::path(asked) : fs::path("velmora-demo-record"));
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    char stamp[32];
    std::strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", &local);
    fs::path dir = parent / stamp;
    for (int n = 2; fs::exists(dir); ++n) dir = parent / (std::string(stamp) + "-" + std::to_string(n));
    return dir;
}

// The devices as the first start opens them, recording for a few seconds
// into the directory the user will be told.
void OpenDevicesForTheDemo(int first_start)
{
    OpenDevicesAtStartUp(first_start);
    AdcSetting.input_time_ms = kRecordMs;
    std::snprintf(AdcSetting.data_dir, sizeof AdcSetting.data_dir, "%s", g_record_dir.c_str());
}

void CloseMainWindow(void*)
{
    if (panelHandle > 0) uitest::RequestClose(panelHandle);
}

// The run has put the window back: the user would look now; the demo ends.
void AfterRun()
{
    if (g_after_run) g_after_run();
    if (run_mode.load() != 0) return;
    g_run_ended = true;
    PostDeferredCall(CloseMainWindow, nullptr);
}

// The record's files: the run list and each device's parameter file.
std::vector<fs::path> RecordFiles(std::string_view extension)
{
    std::vector<fs::path> files;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(g_record_dir, ec))
        if (entry.is_regular_file() && entry.path().extension() == extension) files.push_back(entry.path());
    std::sort(files.begin(), files.end());
    return files;
}

int RecordInProcess(const fs::path& dir)
{
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    std::string arg0 = (dir / "velmora2").string();
    std::string start = "start";
    char* argv[] = {arg0.data(), start.data(), nullptr};
    if (InitUserInterface(2, argv) == 0) return -1;
    uitest::StartScript();
    uitest::OnUnansweredPopup([](const std::string& what) {
        g_surprised = true;
        std::fprintf(stderr, "record_demo: unexpected popup: %s\n", what.c_str());
    });
    uitest::AnswerConfirm(0); // the fonts question: the program's own fonts do
    uitest::AnswerMessage();  // the list of the devices found
    SetUIResourceDirectory(dir.c_str());
    InstallProgramCalls();
    StartUpCalls.open_devices_at_start_up = OpenDevicesForTheDemo;
    g_after_run = RunCalls.update_chanel_menu;
    RunCalls.update_chanel_menu = AfterRun;
    const int code = VelmoraMain(2, argv);
    uitest::StopScript();
    return code;
}

} // namespace

int main(int argc, char** argv)
{
    const fs::path here = fs::canonical("/proc/self/exe").parent_path();
    const fs::path bin = argc > 1 ? fs::absolute(argv[1]) : here.parent_path() / "bin";
    g_record_dir = RecordDir();
    std::error_code ec;
    fs::create_directories(g_record_dir, ec);
    if (ec) {
        std::fprintf(stderr, "record_demo: cannot make %s: %s\n", g_record_dir.c_str(), ec.message().c_str());
        return 1;
    }
    const fs::path cwd = fs::current_path();
    const fs::path dir = bench::ScratchProgramDir(bin, "velmora_demo_");
    std::printf("record_demo: recording the simulated devices for %.0f s into %s\n", kRecordMs / 1000,
                g_record_dir.c_str());
    std::fflush(stdout);
    const fs::path runtime = bench::PrivateRuntimeDir("velmora_demo_runtime_");
    const int code = RecordInProcess(dir);
    fs::current_path(cwd); // start-up made the program directory the working directory
    fs::remove_all(dir, ec);
    if (!runtime.empty()) fs::remove_all(runtime, ec);
    const auto lists = RecordFiles(".gfl");
    const auto parameters = RecordFiles(".par");
    if (code != 0 || g_surprised || !g_run_ended || parameters.empty()) {
        std::fprintf(stderr, "record_demo: the recording did not complete (exit code %d%s%s%s)\n", code,
                     g_surprised ? ", an unexpected popup" : "", g_run_ended ? "" : ", the run never ended",
                     parameters.empty() ? ", no record written" : "");
        return 1;
    }
    std::printf("record_demo: recorded %zu devices into %s\n", parameters.size(), g_record_dir.c_str());
    for (const auto& list : lists) std::printf("  run list   %s\n", list.filename().c_str());
    for (const auto& par : parameters) {
        fs::path data = par;
        data.replace_extension(".dat");
        std::printf("  device     %s, %ju bytes of samples\n", par.filename().c_str(),
                    static_cast<std::uintmax_t>(fs::file_size(data, ec)));
    }
    std::printf("Look at it on a machine with a display: %s %s\n(a record named on the command line opens at "
                "start-up; or File > Open in the program)\n",
                (bin / "velmora2").c_str(), parameters.front().c_str());
    return 0;
}
