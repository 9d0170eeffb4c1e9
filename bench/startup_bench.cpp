// Start-up time of velmora2 until it is ready for the user, as a ratio to a
// bare Qt 6 program that shows one window (startup_bare). Both are started
// as whole processes on the X display in $DISPLAY, taking turns; a start
// ends when the program has shown its windows, has nothing left to do and
// waits for the user: its outermost event loop is about to wait with every
// visible window exposed and no event pending. Both programs tell that
// moment in the same way, through startup_idle_probe, which the benchmark
// loads into each (LD_PRELOAD).
//
// velmora2 starts as a user starts it on the second day: from a scratch
// program directory that links to the build's program files and holds the
// settings file its first start (run here beforehand, in this process,
// popups answered) left there, so it opens the devices it found then and
// comes to rest with its main window alone, no popup waiting. Run it both
// on a bare X server and under a window manager: the window manager maps
// the windows itself (Xvfb :N & DISPLAY=:N startup_bench; then with
// DISPLAY=:N openbox & as well).
//
// Printed: the median and best milliseconds of each, ratio= (median to
// median; aim <= 1.5), the median processor time of each (all threads, up
// to the end of a second at rest), and velmora2's resident memory once it
// has waited a second (idle RSS) with rss_ratio, its ratio to the 50 MB
// limit (aim <= 1).
//
// startup_bench --prepare only makes such a program directory, prints its
// path and keeps it, for looking at single starts by hand (strace, perf):
//   VELMORA_PROGRAM_DIR=<dir> <dir>/velmora2
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "scratch_program_dir.h"
#include "shell/main_start.h"
#include "shared/main_state.h"
#include "platform/ui/ui_test_harness.h"
#include "platform/ui/userint.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// A start takes about a tenth of a second and single starts on a shared
// machine scatter by tens of percent: enough rounds that the medians settle.
constexpr int kRounds = 31;
constexpr int kTimeoutMs = 30'000;
constexpr double kIdleRssLimitMb = 50.0;
constexpr int kProbeFd = 3;

std::string Text(xcb_connection_t* c, xcb_window_t w, xcb_atom_t property, xcb_atom_t type)
{
    auto* r = xcb_get_property_reply(c, xcb_get_property(c, 0, w, property, type, 0, 256), nullptr);
    std::string text;
    if (r && xcb_get_property_value_length(r) > 0)
        text.assign(static_cast<const char*>(xcb_get_property_value(r)),
                    static_cast<std::size_t>(xcb_get_property_value_length(r)));
    std::free(r);
    return text;
}

xcb_atom_t Atom(xcb_connection_t* c, const char* name)
{
    auto* r = xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, static_cast<std::uint16_t>(std::strlen(name)), name), nullptr);
    const xcb_atom_t a = r ? r->atom : 0;
    std::free(r);
    return a;
}

// The name of the window manager running on the display, or "none".
std::string WindowManager()
{
    xcb_connection_t* c = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(c)) {
        xcb_disconnect(c);
        return "unknown (no connection)";
    }
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
    const xcb_atom_t check = Atom(c, "_NET_SUPPORTING_WM_CHECK");
    std::string name = "none";
    const std::string child = Text(c, root, check, XCB_ATOM_WINDOW);
    if (child.size() == sizeof(xcb_window_t)) {
        xcb_window_t w = 0;
        std::memcpy(&w, child.data(), sizeof w);
        name = Text(c, w, Atom(c, "_NET_WM_NAME"), Atom(c, "UTF8_STRING"));
        if (name.empty()) name = "unnamed";
    }
    xcb_disconnect(c);
    return name;
}

long RssKb(pid_t pid)
{
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmRSS:", 0) == 0) return std::strtol(line.c_str() + 6, nullptr, 10);
    return 0;
}

struct Start {
    double ms = 0;
    long idle_rss_kb = 0;
    std::string windows; // the titles the probe saw, one a line
    double cpu_ms = 0; // the processor time of all its threads, up to the end of the idle second
};

// Reads the probe's report (ending in an empty line) within the time-out.
std::optional<std::string> ReadReport(int fd, Clock::time_point t0)
{
    std::string report;
    char buffer[512];
    while (report.size() < 2 || report.compare(report.size() - 2, 2, "\n\n") != 0) {
        const auto left = kTimeoutMs - std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - t0).count();
        pollfd p{fd, POLLIN, 0};
        if (left <= 0 || ::poll(&p, 1, static_cast<int>(left)) <= 0) return std::nullopt;
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n <= 0) return std::nullopt; // the program ended without a report
        report.append(buffer, static_cast<std::size_t>(n));
    }
    return report;
}

double CpuMs(const rusage& u)
{
    const auto ms = [](const timeval& t) { return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_usec) / 1e3; };
    return ms(u.ru_utime) + ms(u.ru_stime);
}

// One whole start of `program`; nothing when it failed or timed out.
std::optional<Start> StartOnce(const fs::path& program, const std::vector<std::string>& env)
{
    std::vector<char*> envp;
    for (const auto& e : env) envp.push_back(const_cast<char*>(e.c_str()));
    envp.push_back(nullptr);
    std::string arg0 = program.string();
    char* argv[] = {arg0.data(), nullptr};
    int pipe_fds[2];
    if (::pipe2(pipe_fds, O_CLOEXEC) != 0) return std::nullopt;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipe_fds[1], kProbeFd);
    const auto t0 = Clock::now();
    pid_t pid = 0;
    const int rc = posix_spawn(&pid, arg0.c_str(), &actions, nullptr, argv, envp.data());
    posix_spawn_file_actions_destroy(&actions);
    ::close(pipe_fds[1]);
    std::optional<Start> s;
    if (rc == 0) {
        if (const auto report = ReadReport(pipe_fds[0], t0)) {
            s = Start{std::chrono::duration<double, std::milli>(Clock::now() - t0).count(), 0, *report};
            std::this_thread::sleep_for(std::chrono::seconds(1));
            s->idle_rss_kb = RssKb(pid);
        }
        kill(pid, SIGKILL);
        rusage usage{};
        wait4(pid, nullptr, 0, &usage);
        if (s) s->cpu_ms = CpuMs(usage);
    }
    ::close(pipe_fds[0]);
    return s;
}

void CloseMainWindow(void*)
{
    if (panelHandle > 0) uitest::RequestClose(panelHandle);
}

// The first start of velmora2 in the scratch directory, in this process on
// the offscreen platform: the fonts question answered no, the list of the
// devices found acknowledged, the window closed once start-up is over; its
// shut-down leaves the settings file there. False when it did not.
bool FirstStart(const fs::path& dir)
{
    const char* had_platform = std::getenv("QT_QPA_PLATFORM");
    const std::string platform = had_platform ? had_platform : "";
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    const fs::path cwd = fs::current_path();
    std::string arg0 = (dir / "velmora2").string();
    char* argv[] = {arg0.data(), nullptr};
    bool ok = InitUserInterface(1, argv) != 0;
    if (ok) {
        uitest::StartScript();
        uitest::OnUnansweredPopup([](const std::string& what) { std::fprintf(stderr, "startup_bench: popup %s\n", what.c_str()); });
        uitest::AnswerConfirm(0);
        uitest::AnswerMessage();
        SetUIResourceDirectory(dir.c_str());
        InstallProgramCalls();
        StartUpCalls.set_sync_led = [] { PostDeferredCall(CloseMainWindow, nullptr); };
        ok = VelmoraMain(1, argv) == 0 && fs::exists(dir / "velmora2.grb");
        InstallProgramCalls();
        uitest::StopScript();
    }
    fs::current_path(cwd);
    if (had_platform)
        setenv("QT_QPA_PLATFORM", platform.c_str(), 1);
    else
        unsetenv("QT_QPA_PLATFORM");
    return ok;
}

// This process's environment for a child: the probe loaded and told where
// to report, and `extra` added.
std::vector<std::string> Environment(const fs::path& probe, const std::string& extra)
{
    std::vector<std::string> env;
    std::string preload = "LD_PRELOAD=" + probe.string();
    for (char** e = environ; *e; ++e) {
        if (std::strncmp(*e, "VELMORA_PROGRAM_DIR=", 20) == 0) continue;
        if (std::strncmp(*e, "LD_PRELOAD=", 11) == 0) {
            preload += std::string(" ") + (*e + 11);
            continue;
        }
        env.emplace_back(*e);
    }
    env.push_back(preload);
    env.push_back("STARTUP_PROBE_FD=" + std::to_string(kProbeFd));
    if (!extra.empty()) env.push_back(extra);
    return env;
}

double Median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// The report's lines, joined for a message.
std::string Windows(const std::string& report)
{
    std::string text;
    for (std::size_t at = 0, end; (end = report.find('\n', at)) != std::string::npos && end > at; at = end + 1)
        text += (text.empty() ? "\"" : ", \"") + report.substr(at, end - at) + "\"";
    return text;
}

} // namespace

int main(int argc, char** argv)
{
    const bool prepare_only = argc > 1 && std::strcmp(argv[1], "--prepare") == 0;
    if (prepare_only) ++argv;
    if (!prepare_only && !std::getenv("DISPLAY")) {
        std::fprintf(stderr, "startup_bench: no DISPLAY; run it under Xvfb (Xvfb :N & DISPLAY=:N startup_bench)\n");
        return 2;
    }
    const fs::path here = fs::canonical("/proc/self/exe").parent_path();
    const fs::path bare = here / "startup_bare";
    const fs::path probe = here / "libstartup_idle_probe.so";
    const fs::path bin = argv[1] ? fs::path(argv[1]) : here.parent_path() / "bin";
    const std::string wm = WindowManager();
    const fs::path dir = bench::ScratchProgramDir(bin, "startup_bench_");
    if (!FirstStart(dir)) {
        std::fprintf(stderr, "startup_bench: the first start in %s left no settings file\n", dir.c_str());
        fs::remove_all(dir);
        return 1;
    }
    if (prepare_only) {
        std::printf("%s\n", dir.c_str());
        return 0;
    }
    const auto velmora_env = Environment(probe, "VELMORA_PROGRAM_DIR=" + dir.string());
    const auto bare_env = Environment(probe, {});
    std::vector<double> velmora_ms, bare_ms, velmora_cpu_ms, bare_cpu_ms;
    long velmora_rss = 0, bare_rss = 0;
    std::string velmora_windows, bare_windows;
    for (int round = 0; round < kRounds; ++round) {
        // Who goes first changes every round, so neither always finds the
        // caches as the other left them.
        std::optional<Start> b, v;
        if (round % 2 == 0) {
            b = StartOnce(bare, bare_env);
            v = StartOnce(dir / "velmora2", velmora_env);
        } else {
            v = StartOnce(dir / "velmora2", velmora_env);
            b = StartOnce(bare, bare_env);
        }
        if (!b || !v) {
            std::fprintf(stderr, "startup_bench: %s did not come to rest within %d s (a popup waiting for an answer?)\n",
                         !b ? "startup_bare" : "velmora2", kTimeoutMs / 1000);
            fs::remove_all(dir);
            return 1;
        }
        bare_ms.push_back(b->ms);
        velmora_ms.push_back(v->ms);
        bare_cpu_ms.push_back(b->cpu_ms);
        velmora_cpu_ms.push_back(v->cpu_ms);
        bare_rss = std::max(bare_rss, b->idle_rss_kb);
        velmora_rss = std::max(velmora_rss, v->idle_rss_kb);
        velmora_windows = v->windows;
        bare_windows = b->windows;
    }
    fs::remove_all(dir);
    const double ratio = Median(velmora_ms) / Median(bare_ms);
    std::printf("startup_bench: window manager: %s; at rest velmora2 showed %s, startup_bare %s\n", wm.c_str(),
                Windows(velmora_windows).c_str(), Windows(bare_windows).c_str());
    std::printf("startup_bench: velmora2 until at rest %.0f ms median (best %.0f), bare Qt window %.0f ms median "
                "(best %.0f), %d rounds each, alternating\n",
                Median(velmora_ms), *std::min_element(velmora_ms.begin(), velmora_ms.end()), Median(bare_ms),
                *std::min_element(bare_ms.begin(), bare_ms.end()), kRounds);
    // Where the machine is busy, a start waits for processors in proportion
    // to the processor time it needs: this figure moves far less with the load.
    std::printf("startup_bench: processor time (all threads, to the end of the idle second) velmora2 %.0f ms median, "
                "bare Qt window %.0f ms median: %.2f of it\n",
                Median(velmora_cpu_ms), Median(bare_cpu_ms), Median(velmora_cpu_ms) / Median(bare_cpu_ms));
    std::printf("startup_bench: idle RSS velmora2 %.1f MB, bare Qt %.1f MB\n", velmora_rss / 1024.0,
                bare_rss / 1024.0);
    std::printf("ratio=%.2f (aim <= 1.5)\n", ratio);
    std::printf("rss_ratio=%.2f (idle RSS to %.0f MB; aim <= 1)\n", velmora_rss / 1024.0 / kIdleRssLimitMb,
                kIdleRssLimitMb);
    return 0;
}
