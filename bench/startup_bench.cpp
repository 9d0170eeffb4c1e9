// Start-up time of velmora2 to its first popup, as a ratio to a bare Qt 6
// program showing one message box (startup_bare). Both are started as whole
// processes on the X display in $DISPLAY (run it under Xvfb), taking turns;
// a start ends when the X server maps the popup's window, found by its title.
// velmora2 starts as on a first start, from a scratch program directory that
// links to the build's program files but holds no settings file, so its first
// popup is the fonts question. Also printed: each program's resident memory
// once its popup has waited a second (idle RSS).
//
// Printed: the median and best milliseconds of each, ratio (median to
// median; aim <= 1.3) and velmora2's idle RSS with rss_ratio, its ratio to
// the 50 MB limit (aim <= 1).
#include <xcb/xcb.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr const char* kPopupTitle = "Russian fonts installer";
// A start takes about 0.1 s and single starts on a shared machine scatter by
// tens of percent: enough rounds that the medians settle.
constexpr int kRounds = 31;
constexpr auto kTimeout = std::chrono::seconds(30);
constexpr double kIdleRssLimitMb = 50.0;

struct XConnection {
    xcb_connection_t* c = nullptr;
    xcb_window_t root = 0;
    xcb_atom_t net_wm_name = 0, utf8 = 0;
    ~XConnection()
    {
        if (c) xcb_disconnect(c);
    }
};

xcb_atom_t Atom(xcb_connection_t* c, const char* name)
{
    auto* r = xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, static_cast<std::uint16_t>(std::strlen(name)), name), nullptr);
    const xcb_atom_t a = r ? r->atom : 0;
    std::free(r);
    return a;
}

// Connects and asks for every window mapped on the root.
bool Connect(XConnection& x)
{
    x.c = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(x.c)) return false;
    x.root = xcb_setup_roots_iterator(xcb_get_setup(x.c)).data->root;
    const std::uint32_t mask = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
    xcb_change_window_attributes(x.c, x.root, XCB_CW_EVENT_MASK, &mask);
    x.net_wm_name = Atom(x.c, "_NET_WM_NAME");
    x.utf8 = Atom(x.c, "UTF8_STRING");
    xcb_flush(x.c);
    return true;
}

std::string Title(const XConnection& x, xcb_window_t w)
{
    const std::pair<xcb_atom_t, xcb_atom_t> names[] = {{x.net_wm_name, x.utf8}, {XCB_ATOM_WM_NAME, XCB_ATOM_STRING}};
    for (const auto& [atom, type] : names) {
        auto* r = xcb_get_property_reply(x.c, xcb_get_property(x.c, 0, w, atom, type, 0, 256), nullptr);
        std::string text;
        if (r) text.assign(static_cast<const char*>(xcb_get_property_value(r)), static_cast<std::size_t>(xcb_get_property_value_length(r)));
        std::free(r);
        if (!text.empty()) return text;
    }
    return {};
}

// Waits until a window titled kPopupTitle is mapped; false on timeout.
bool WaitForPopup(const XConnection& x, Clock::time_point start)
{
    while (Clock::now() - start < kTimeout) {
        std::unique_ptr<xcb_generic_event_t, decltype(&std::free)> e(xcb_poll_for_event(x.c), &std::free);
        if (!e) {
            if (xcb_connection_has_error(x.c)) return false;
            std::this_thread::sleep_for(std::chrono::microseconds(200));
            continue;
        }
        if ((e->response_type & 0x7f) != XCB_MAP_NOTIFY) continue;
        const auto* map = reinterpret_cast<const xcb_map_notify_event_t*>(e.get());
        if (Title(x, map->window) == kPopupTitle) return true;
    }
    return false;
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
};

// One whole start of `program`; nothing when it failed or timed out.
std::optional<Start> StartOnce(const XConnection& x, const fs::path& program, const std::vector<std::string>& env)
{
    std::vector<char*> envp;
    for (const auto& e : env) envp.push_back(const_cast<char*>(e.c_str()));
    envp.push_back(nullptr);
    std::string arg0 = program.string();
    char* argv[] = {arg0.data(), nullptr};
    while (xcb_generic_event_t* stale = xcb_poll_for_event(x.c)) std::free(stale);
    const auto t0 = Clock::now();
    pid_t pid = 0;
    if (posix_spawn(&pid, arg0.c_str(), nullptr, nullptr, argv, envp.data()) != 0) return std::nullopt;
    std::optional<Start> s;
    if (WaitForPopup(x, t0)) {
        s = Start{std::chrono::duration<double, std::milli>(Clock::now() - t0).count(), 0};
        std::this_thread::sleep_for(std::chrono::seconds(1));
        s->idle_rss_kb = RssKb(pid);
    }
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
    return s;
}

// A program directory like the build's, without a settings file.
fs::path ScratchProgramDir(const fs::path& bin)
{
    const fs::path dir = fs::temp_directory_path() / ("startup_bench_" + std::to_string(getpid()));
    fs::create_directories(dir);
    for (const auto& entry : fs::directory_iterator(bin)) {
        const auto name = entry.path().filename();
        if (name == "velmora2.grb" || name.extension() == ".log" || name.extension() == ".txt") continue;
        fs::create_symlink(entry.path(), dir / name);
    }
    return dir;
}

std::vector<std::string> Environment(const std::string& extra)
{
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e)
        if (std::strncmp(*e, "VELMORA_PROGRAM_DIR=", 20) != 0) env.emplace_back(*e);
    if (!extra.empty()) env.push_back(extra);
    return env;
}

double Median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

} // namespace

int main(int, char** argv)
{
    if (!std::getenv("DISPLAY")) {
        std::fprintf(stderr, "startup_bench: no DISPLAY; run it under Xvfb (Xvfb :N & DISPLAY=:N startup_bench)\n");
        return 2;
    }
    const fs::path here = fs::canonical("/proc/self/exe").parent_path();
    const fs::path bare = here / "startup_bare";
    const fs::path bin = argv[1] ? fs::path(argv[1]) : here.parent_path() / "bin";
    XConnection x;
    if (!Connect(x)) {
        std::fprintf(stderr, "startup_bench: cannot connect to the X display\n");
        return 2;
    }
    const fs::path dir = ScratchProgramDir(bin);
    const auto velmora_env = Environment("VELMORA_PROGRAM_DIR=" + dir.string());
    const auto bare_env = Environment({});
    std::vector<double> velmora_ms, bare_ms;
    long velmora_rss = 0, bare_rss = 0;
    for (int round = 0; round < kRounds; ++round) {
        // Who goes first changes every round, so neither always finds the
        // caches as the other left them.
        std::optional<Start> b, v;
        if (round % 2 == 0) {
            b = StartOnce(x, bare, bare_env);
            v = StartOnce(x, dir / "velmora2", velmora_env);
        } else {
            v = StartOnce(x, dir / "velmora2", velmora_env);
            b = StartOnce(x, bare, bare_env);
        }
        fs::remove(dir / "velmora2.grb");
        if (!b || !v) {
            std::fprintf(stderr, "startup_bench: %s showed no popup titled \"%s\"\n", !b ? "startup_bare" : "velmora2", kPopupTitle);
            fs::remove_all(dir);
            return 1;
        }
        bare_ms.push_back(b->ms);
        velmora_ms.push_back(v->ms);
        bare_rss = std::max(bare_rss, b->idle_rss_kb);
        velmora_rss = std::max(velmora_rss, v->idle_rss_kb);
    }
    fs::remove_all(dir);
    const double ratio = Median(velmora_ms) / Median(bare_ms);
    std::printf("startup_bench: velmora2 to first popup %.0f ms median (best %.0f), bare Qt message box %.0f ms median "
                "(best %.0f), %d rounds each, alternating\n",
                Median(velmora_ms), *std::min_element(velmora_ms.begin(), velmora_ms.end()), Median(bare_ms),
                *std::min_element(bare_ms.begin(), bare_ms.end()), kRounds);
    std::printf("startup_bench: idle RSS velmora2 %.1f MB, bare Qt %.1f MB\n", velmora_rss / 1024.0,
                bare_rss / 1024.0);
    std::printf("ratio=%.2f (aim <= 1.3)\n", ratio);
    std::printf("rss_ratio=%.2f (idle RSS to %.0f MB; aim <= 1)\n", velmora_rss / 1024.0 / kIdleRssLimitMb,
                kIdleRssLimitMb);
    return 0;
}
