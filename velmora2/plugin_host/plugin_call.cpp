// Calls into a plug-in made for the user-interface thread: each runs on a
// thread of its own while the window is kept drawn, is shown as waited for
// when it takes a while, and is given up by the user, or by the host when it
// makes no progress.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "platform/os/library.h"
#include "platform/os/threads.h"
#include "platform/ui/idle_call.h"
#include "platform/ui/popup_close.h"
#include "platform/ui/userint.h"
#include "shared/main_state.h"
#include "shared/var.h"
#include "plugin_host/plugin.h"
#include "plugin_host/plugin_wait.h"
#include "plugin_host/plugin_progress.h"
#include "plugin_host/plugin_texts.h"

namespace {

// Threads of calls given up on (made for the window, or a run's), still
// inside them.
std::atomic<int> g_threads_left_behind{0};
// The waits of the interface thread under way, nested ones counted, and
// whether they are all to be given up.
std::atomic<int> g_waits_under_way{0};
std::atomic<bool> g_give_up_waits{false};

// Counts a wait for its lifetime; the last one to end clears a give-up, so
// that calls made later are waited for again.
class WaitUnderWay {
public:
    WaitUnderWay() { ++g_waits_under_way; }
    ~WaitUnderWay()
    {
        if (--g_waits_under_way == 0) g_give_up_waits = false;
    }
    WaitUnderWay(const WaitUnderWay&) = delete;
    WaitUnderWay& operator=(const WaitUnderWay&) = delete;
};

// What the call's thread and the waiting user-interface thread share.
struct WindowCallStr {
    std::mutex mutex;
    std::condition_variable done_cv;
    bool done = false;      // the thread has finished, called or not
    bool called = false;    // it made the call
    bool abandoned = false; // the host gave up waiting for it
    std::atomic<bool> inside{false}; // the thread is inside the call
    WatchedThreadStr thread;         // set down once inside
    bool Abandoned()
    {
        const std::lock_guard lock(mutex);
        return abandoned;
    }
};

// Takes the gate in short steps (a timed lock is one the thread checker of
// the test build cannot follow); false when the host gave up waiting, or an
// earlier call was given up on while still inside the plug-in.
bool TakeGate(PluginGateStr& gate, std::unique_lock<std::mutex>& held, WindowCallStr& shared)
{
    held = std::unique_lock(gate.mutex, std::defer_lock);
    while (!held.try_lock()) {
        if (shared.Abandoned() || gate.hung_in.load() != PluginCall::none) return false;
        os::SleepMs(1);
    }
    return true;
}

void CallOnItsThread(const std::shared_ptr<WindowCallStr>& shared, const std::shared_ptr<PluginGateStr>& gate,
                     os::LibraryHandle library, PluginCall which, const std::function<void()>& call)
{
    os::NameCurrentThread("velmora-plugin");
    std::unique_lock<std::mutex> held;
    const bool called = TakeGate(*gate, held, *shared);
    if (called) {
        {
            const PluginCallUnderWay under_way(*gate, which);
            shared->thread.SetDown();
            shared->inside = true;
            call();
            shared->inside = false;
        }
        held.unlock();
    }
    bool left_behind = false;
    {
        const std::lock_guard lock(shared->mutex);
        shared->done = true;
        shared->called = called;
        left_behind = shared->abandoned;
    }
    shared->done_cv.notify_all();
    if (left_behind && called) {
        // The call returned after all: the plug-in may be called again, and
        // its answer is taken once the window is idle.
        PluginCall hung = which;
        gate->hung_in.compare_exchange_strong(hung, PluginCall::none);
        PostIdleCall([](void*) { TakeLatePluginAnswers(); }, nullptr);
    }
    os::FreeLibrary(library);
    if (left_behind) CountPluginThreadLeftBehind(-1);
}

int GiveUpPressed(int, int, int event, void* callbackData, int, int)
{
    if (event == EVENT_COMMIT) static_cast<std::atomic<bool>*>(callbackData)->store(true);
    return 0;
}

// The wait stands over the main window, where the user looks, wherever
// that stands; before it is shown, in the middle of the screen.
void PlaceOverMainWindow(int panel, int width, int height)
{
    int shown = 0, left = 0, top = 0, over_width = 0, over_height = 0;
    if (panelHandle > 0) GetPanelAttribute(panelHandle, ATTR_VISIBLE, &shown);
    if (shown != 0) {
        GetPanelAttribute(panelHandle, ATTR_LEFT, &left);
        GetPanelAttribute(panelHandle, ATTR_TOP, &top);
        GetPanelAttribute(panelHandle, ATTR_WIDTH, &over_width);
        GetPanelAttribute(panelHandle, ATTR_HEIGHT, &over_height);
        // The window's height takes its menu bar too.
        int menu_bar = 0;
        GetPanelAttribute(panelHandle, ATTR_TITLEBAR_THICKNESS, &menu_bar);
        over_height += menu_bar;
    } else {
        GetScreenSize(&over_height, &over_width);
    }
    SetPanelAttribute(panel, ATTR_LEFT, left + (over_width - width) / 2);
    SetPanelAttribute(panel, ATTR_TOP, top + (over_height - height) / 2);
}

// The box that says the program waits for the plug-in, taken down when it
// goes out of scope. Modal over every other window, so that only its button
// is within reach meanwhile; during a run (a call between the runs of a
// series, or around its start and end) it stands beside the main window,
// whose run controls stay within reach: Stop must always end a run.
class WaitBox {
public:
    WaitBox(const std::string& name, PluginCall which, std::atomic<bool>& give_up, bool modal) : modal_(modal)
    {
        const std::string text = FormatTexts(Msg(Plugin31String), {name, PluginCallName(which)});
        constexpr int Margin = 15, ButtonWidth = 100, LeastWidth = 460, Height = 110;
        panel_ = NewPanel(0, Msg(Plugin33String), 200, 200, Height, LeastWidth);
        if (panel_ <= 0) return;
        // The message takes the width of its text, and the box widens to
        // it: the plug-in's file name can be long, and a message cut at the
        // box's edge hides what the program is waiting for.
        const int message = NewCtrl(panel_, CTRL_TEXT_MSG, "", Margin, Margin);
        SetCtrlVal(panel_, message, text.c_str());
        int text_width = 0;
        GetCtrlAttribute(panel_, message, ATTR_WIDTH, &text_width);
        const int width = std::max(LeastWidth, text_width + 2 * Margin);
        SetPanelAttribute(panel_, ATTR_WIDTH, width);
        PlaceOverMainWindow(panel_, width, Height);
        const int button = NewCtrl(panel_, CTRL_COMMAND_BUTTON, Msg(Plugin32String), 65, (width - ButtonWidth) / 2);
        SetCtrlAttribute(panel_, button, ATTR_WIDTH, ButtonWidth);
        InstallCtrlCallback(panel_, button, GiveUpPressed, &give_up);
        // Closing the program gives the wait up (the program's close does),
        // so the close box of a window held back by the box still closes.
        if (modal_) {
            SetPopupPassesClose(panel_, 1);
            InstallPopup(panel_);
        } else
            DisplayPanel(panel_);
    }
    ~WaitBox()
    {
        if (panel_ <= 0) return;
        if (modal_) RemovePopup(0);
        DiscardPanel(panel_);
    }
    WaitBox(const WaitBox&) = delete;
    WaitBox& operator=(const WaitBox&) = delete;

private:
    int panel_ = 0;
    bool modal_ = true;
};

// Where a pointer of a data call's own copy of its record points: at the
// call's own copy of the host memory the caller's pointer `from` points into
// (null stays null).
double* OwnCopy(std::vector<double>& own, const std::vector<double>& host, const double* from)
{
    if (!from) return nullptr;
    own = host;
    return own.data();
}

char* OwnCopy(std::string& own, const char* from)
{
    if (!from) return nullptr;
    own = from;
    return own.data();
}

} // namespace

PluginCall PluginCallHolding(const PluginGateStr& gate)
{
    const PluginCall hung = gate.hung_in.load();
    return hung != PluginCall::none ? hung : gate.in_call.load();
}

void CountPluginThreadLeftBehind(int change) { g_threads_left_behind.fetch_add(change); }

int PluginThreadsLeftBehind() { return g_threads_left_behind.load(); }
bool PluginWaitUnderWay() { return g_waits_under_way > 0; }

void GiveUpPluginWaits()
{
    if (g_waits_under_way > 0) g_give_up_waits = true;
}

std::string PluginShownName(const PluginStr& p)
{
    if (p.name[0] != '\0') return PluginNameUtf8(p);
    return std::filesystem::path(std::string(p.dll_path, strnlen(p.dll_path, sizeof p.dll_path))).filename().string();
}

TwoLanguageText PluginNotAnsweringText(const std::string& name, const PluginGateStr* gate)
{
    const PluginCall hung = gate ? gate->hung_in.load() : PluginCall::none;
    return InBothLanguages([&](int language) {
        const std::string reason = hung == PluginCall::none
                                       ? std::string(Plugin28String[language])
                                       : FormatTexts(Plugin34String[language], {PluginCallName(hung)});
        return FormatTexts(Plugin21String[language], {name, reason});
    });
}

PluginCallEnd CallPluginForWindow(const std::shared_ptr<PluginGateStr>& gate, const char* library_path,
                                  const std::string& name, PluginCall which, std::function<void()> call)
{
    if (gate->hung_in.load() != PluginCall::none) return PluginCallEnd::busy;
    auto shared = std::make_shared<WindowCallStr>();
    // The thread's own reference: a call left behind keeps its library.
    std::string ignored;
    os::LibraryHandle library =
        library_path && library_path[0] == '/' ? os::LoadLibrary(library_path, ignored) : nullptr;
    std::thread thread;
    try {
        thread = std::thread([shared, gate, library, which, call = std::move(call)] {
            CallOnItsThread(shared, gate, library, which, call);
        });
    } catch (const std::system_error&) {
        os::FreeLibrary(library);
        return PluginCallEnd::busy;
    }

    const WaitUnderWay wait;
    const std::uint64_t started = os::MonotonicNs();
    std::atomic<bool> give_up{false};
    // A Stop pressed during the wait ends it, as the run it belongs to.
    const bool in_run = run_mode.load() != 0;
    const bool stopped_before = StopEvent.load() != 0;
    std::unique_ptr<WaitBox> box;
    ProgressWatch watch;
    bool given_up_inside = false;
    // A wait given up because the program closes: a box telling of it would
    // hold the close the user asked for.
    bool closing = false;
    std::unique_lock lock(shared->mutex);
    while (!shared->done) {
        shared->done_cv.wait_for(lock, std::chrono::milliseconds(10), [&] { return shared->done; });
        if (shared->done) break;
        lock.unlock();
        if (!box && os::MonotonicNs() - started >= PluginWaitShownMs * 1'000'000ull)
            box = std::make_unique<WaitBox>(name, which, give_up, !in_run);
        // With the box up only its button takes input (and during a run the
        // run's controls), while the windows are drawn and the program's own
        // events go on. Before, nothing runs in between: a call that answers
        // within the moment leaves the order of the program's events as it
        // was.
        if (box) ProcessSystemEvents();
        closing = g_give_up_waits.load() && !give_up.load();
        bool stop_waiting = give_up.load() || closing || (in_run && !stopped_before && StopEvent.load() != 0);
        if (shared->inside.load())
            stop_waiting = stop_waiting || watch.Stalled(shared->thread);
        else
            watch.Forget();
        lock.lock();
        if (stop_waiting && !shared->done) {
            shared->abandoned = true;
            given_up_inside = shared->inside.load();
            if (given_up_inside) gate->hung_in = which;
            break;
        }
    }
    if (shared->abandoned) {
        lock.unlock();
        CountPluginThreadLeftBehind(+1);
        thread.detach();
        if (!given_up_inside) return PluginCallEnd::busy;
        return closing ? PluginCallEnd::closing : PluginCallEnd::given_up;
    }
    const bool called = shared->called;
    lock.unlock();
    thread.join();
    box.reset();
    return called ? PluginCallEnd::answered : PluginCallEnd::busy;
}

PluginCallEnd CallPluginDataForWindow(PluginStr& p, PluginCall which, PluginDataStr& data, PluginOutputsStr* outputs)
{
    const auto fn = which == PluginCall::start ? p.start_fn : p.exchange_fn;
    if (!fn) return PluginCallEnd::busy;
    struct DataCallStr {
        PluginDataStr data;
        std::vector<double> input, output;
        std::string dat_file_name, dir_name;
        PluginOutputsStr outputs;
    };
    auto asked = std::make_shared<DataCallStr>();
    asked->data = data;
    asked->data.data_to_plugin = OwnCopy(asked->input, p.input_buffer, data.data_to_plugin);
    asked->data.data_from_plugin = OwnCopy(asked->output, p.out_buffer, data.data_from_plugin);
    asked->data.dat_file_name = OwnCopy(asked->dat_file_name, data.dat_file_name);
    asked->data.dir_name = OwnCopy(asked->dir_name, data.dir_name);
    const bool copy_outputs = outputs != nullptr;
    if (!p.gate) p.gate = std::make_shared<PluginGateStr>();
    const PluginCallEnd end =
        CallPluginForWindow(p.gate, p.dll_path, PluginShownName(p), which, [fn, asked, copy_outputs] {
            fn(&asked->data);
            if (copy_outputs) CopyPluginOutputs(asked->data, -1.0, asked->outputs);
        });
    if (end != PluginCallEnd::answered) return end;
    // The answer, its pointers to the host's memory back where they were.
    double* const to_plugin = data.data_to_plugin;
    double* const from_plugin = data.data_from_plugin;
    char* const dat_file_name = data.dat_file_name;
    char* const dir_name = data.dir_name;
    data = asked->data;
    data.data_to_plugin = to_plugin;
    data.data_from_plugin = from_plugin;
    data.dat_file_name = dat_file_name;
    data.dir_name = dir_name;
    if (from_plugin) std::copy_n(asked->output.begin(), std::min(asked->output.size(), p.out_buffer.size()), p.out_buffer.begin());
    if (outputs) *outputs = std::move(asked->outputs);
    return end;
}
