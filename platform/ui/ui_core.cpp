// Set-up, threads, the event loop, event delivery, the callback registry and
// the resource file.
#include "platform/ui/ui_internal.h"
#include "platform/ui/idle_call.h"

#include <QAbstractEventDispatcher>
#include <QEventLoop>
#include <QFontDatabase>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QScreen>
#include <QSocketNotifier>
#include <QThread>

#include <fontconfig/fontconfig.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <fstream>
#include <future>
#include <memory>
#include <mutex>
#include <sys/eventfd.h>
#include <unistd.h>

namespace ui_detail {
namespace {

std::mutex registryMutex;   // guards the three callback maps only

// QApplication keeps references to argc and argv for its whole life.
int appArgc = 1;
char appName[] = "velmora2";
char* appArgvDefault[] = {appName, nullptr};
char** appArgv = appArgvDefault;

QEventLoop* runningLoop = nullptr;
int quitCode = 0;
bool quitRequested = false;

// Idle calls (PostIdleCall), user-interface thread only: the loop level of
// the outermost RunUserInterface (0 while none runs), and how many
// ProcessSystemEvents or ProcessDrawEvents are under way.
int idleLoopLevel = 0;
int eventsHandledInCallback = 0;
std::vector<std::function<void()>> idleCalls;
bool idleCallsQueued = false;
bool idleWatched = false;

// Calls from worker threads wait in a queue of the layer's own and wake the
// user-interface thread through an eventfd: a worker touches no Qt object,
// and what it hands over passes a std::mutex, which ThreadSanitizer sees
// (Qt's own locks are invisible to it, so every call handed over through
// Qt's event queue would read as a race).
struct WorkerCalls {
    std::mutex mutex;
    std::deque<std::function<void()>> calls;
    int wake = -1;   // eventfd: workers write, the user-interface thread reads
};
WorkerCalls& Workers()
{
    static WorkerCalls workers;
    return workers;
}
std::atomic<bool> workerCallsReady{false};

// User-interface thread: runs the calls queued so far, one at a time, so a
// call may itself handle events.
void RunWorkerCalls()
{
    for (;;) {
        std::function<void()> call;
        {
            std::lock_guard lock(Workers().mutex);
            if (Workers().calls.empty())
                return;
            call = std::move(Workers().calls.front());
            Workers().calls.pop_front();
        }
        call();
    }
}

// User-interface thread, once: the notifier that runs the queued calls.
void SetUpWorkerCalls()
{
    if (workerCallsReady.load(std::memory_order_acquire))
        return;
    const int fd = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    if (fd < 0)
        return;   // calls go through Qt's queue instead
    Workers().wake = fd;
    auto* notifier = new QSocketNotifier(fd, QSocketNotifier::Read, QCoreApplication::instance());
    QObject::connect(notifier, &QSocketNotifier::activated, notifier, [fd] {
        std::uint64_t count = 0;
        while (read(fd, &count, sizeof count) > 0) {
        }
        RunWorkerCalls();
    });
    workerCallsReady.store(true, std::memory_order_release);
}

// Worker thread: queues `call`; false while the user-interface thread has
// not set the queue up yet.
bool QueueWorkerCall(std::function<void()>& call)
{
    if (!workerCallsReady.load(std::memory_order_acquire))
        return false;
    {
        std::lock_guard lock(Workers().mutex);
        Workers().calls.push_back(std::move(call));
    }
    const std::uint64_t one = 1;
    [[maybe_unused]] const ssize_t written = write(Workers().wake, &one, sizeof one);
    return true;
}

} // namespace

State& S()
{
    static State state;
    return state;
}

namespace {

// The font list read ahead (ReadFontsAhead); the interface thread waits for
// it before its event loop, or before the program ends without one.
std::future<void> fontListAhead;

} // namespace

bool EnsureApplication()
{
    if (QCoreApplication::instance() != nullptr) {
        if (!workerCallsReady.load(std::memory_order_acquire) && OnUiThread())
            SetUpWorkerCalls();
        return qobject_cast<QApplication*>(QCoreApplication::instance()) != nullptr;
    }
    // The font configuration and the font caches load on a thread of their
    // own while the application object connects to the display. The first
    // text measured needs them; it waits for them here, as asking while they
    // load would have them loaded a second time on this thread. Without a
    // thread to spare they load here, at the wait.
    const std::future<void> fontsLoaded = std::async(std::launch::async | std::launch::deferred, [] { FcInit(); });
    // A QApplication lives until the process ends; it is never destroyed so
    // that late calls from other static destructors stay harmless.
    auto* app = new QApplication(appArgc, appArgv);
    app->setQuitOnLastWindowClosed(false);
    InstallPanelStyle();
    WatchClosesPastPopups();
    fontsLoaded.wait();
    SetUpWorkerCalls();
    return true;
}

bool OnUiThread()
{
    QCoreApplication* app = QCoreApplication::instance();
    return app != nullptr && QThread::currentThread() == app->thread();
}

int PostToUi(std::function<int()> fn)
{
    if (OnUiThread())
        return fn();
    QCoreApplication* app = QCoreApplication::instance();
    if (app == nullptr)
        return UIE_NOT_INITIALISED;
    std::function<void()> call = [fn = std::move(fn)]() { fn(); };
    if (!QueueWorkerCall(call))
        QMetaObject::invokeMethod(app, std::move(call), Qt::QueuedConnection);
    return 0;
}

int WaitForUi(std::function<int()> fn)
{
    if (OnUiThread())
        return fn();
    QCoreApplication* app = QCoreApplication::instance();
    if (app == nullptr)
        return UIE_NOT_INITIALISED;
    std::promise<int> done;
    std::future<int> result = done.get_future();
    std::function<void()> call = [&]() { done.set_value(fn()); };
    if (!QueueWorkerCall(call)) {
        int value = 0;
        QMetaObject::invokeMethod(app, [&]() { value = fn(); }, Qt::BlockingQueuedConnection);
        return value;
    }
    return result.get();
}

int NewHandle() { return S().nextHandle++; }

Panel* FindPanel(int handle)
{
    auto it = S().panels.find(handle);
    return it == S().panels.end() ? nullptr : &it->second;
}

Control* FindControl(int panel, int control)
{
    Panel* p = FindPanel(panel);
    if (p == nullptr)
        return nullptr;
    auto it = p->controls.find(control);
    return it == p->controls.end() ? nullptr : &it->second;
}

// Callbacks may discard the panel they are called for, so nothing of the
// records is touched after the call.
int DispatchCtrl(int panel, int control, int event, int eventData1, int eventData2)
{
    Control* c = FindControl(panel, control);
    if (c == nullptr || c->callback == nullptr)
        return 0;
    const CtrlCallbackPtr fn = c->callback;
    void* data = c->callbackData;
    return fn(panel, control, event, data, eventData1, eventData2);
}

int DispatchPanel(int panel, int event, int eventData1, int eventData2)
{
    Panel* p = FindPanel(panel);
    if (p == nullptr || p->callback == nullptr)
        return 0;
    const PanelCallbackPtr fn = p->callback;
    void* data = p->callbackData;
    return fn(panel, event, data, eventData1, eventData2);
}

void DispatchMenu(int menuBar, int item)
{
    auto bar = S().menuBars.find(menuBar);
    if (bar == S().menuBars.end())
        return;
    auto entry = bar->second.entries.find(item);
    if (entry == bar->second.entries.end() || entry->second.callback == nullptr)
        return;
    const MenuCallbackPtr fn = entry->second.callback;
    void* data = entry->second.callbackData;
    fn(menuBar, item, data, bar->second.panel);
}

bool FindRegisteredCtrl(const std::string& name, CtrlCallbackPtr* fn)
{
    std::lock_guard lock(registryMutex);
    auto it = S().ctrlCallbacks.find(name);
    if (it == S().ctrlCallbacks.end())
        return false;
    *fn = it->second;
    return true;
}

bool FindRegisteredPanel(const std::string& name, PanelCallbackPtr* fn)
{
    std::lock_guard lock(registryMutex);
    auto it = S().panelCallbacks.find(name);
    if (it == S().panelCallbacks.end())
        return false;
    *fn = it->second;
    return true;
}

bool FindRegisteredMenu(const std::string& name, MenuCallbackPtr* fn)
{
    std::lock_guard lock(registryMutex);
    auto it = S().menuCallbacks.find(name);
    if (it == S().menuCallbacks.end())
        return false;
    *fn = it->second;
    return true;
}

std::string ResolveResourcePath(const char* fileName)
{
    const std::filesystem::path name = fileName != nullptr ? fileName : "";
    if (name.is_absolute())
        return name.string();
    return (std::filesystem::path(GetUIResourceDirectory()) / name).string();
}

int LoadError(int code, const std::string& message)
{
    S().lastLoadError = message;
    return code;
}

namespace {

// A resource file as parsed: the text it was parsed from and its
// definitions (null when the file could not be read or parsed).
struct ParsedResource {
    std::string path;
    std::string text;
    std::shared_ptr<const uir::Document> doc;
};

// The program loads many panels and menu bars from one file: the last file
// parsed is kept and used again while its text stays the same (parsing the
// whole file again for each panel costs start-up time and memory).
std::mutex parsedMutex;
ParsedResource lastParsed;                  // guarded by parsedMutex
std::future<ParsedResource> preloaded;      // guarded by parsedMutex

bool ReadWholeFile(const std::string& path, std::string* text)
{
    std::ifstream in(path, std::ios::binary | std::ios::ate);
    if (!in)
        return false;
    text->assign(static_cast<std::size_t>(std::max<std::streamoff>(in.tellg(), 0)), '\0');
    in.seekg(0);
    in.read(text->data(), static_cast<std::streamsize>(text->size()));
    text->resize(static_cast<std::size_t>(in.gcount()));
    return true;
}

ParsedResource ReadAndParse(const std::string& path)
{
    ParsedResource r{path, {}, nullptr};
    if (!ReadWholeFile(path, &r.text))
        return r;
    uir::ParseResult parsed = uir::Parse(r.text, path);
    if (parsed.ok)
        r.doc = std::make_shared<const uir::Document>(std::move(parsed.doc));
    return r;
}

// The directory relative resource names are looked up in; without an
// application object only the defaults can apply, as nobody can have set one.
std::string DefaultResourceDirectory()
{
    if (const char* env = std::getenv("VELMORA_PROGRAM_DIR"); env != nullptr && *env != '\0')
        return env;
    std::error_code ec;
    const std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    return ec ? std::string(".") : exe.parent_path().string();
}

} // namespace

void WaitForReadAhead()
{
    std::lock_guard lock(parsedMutex);
    if (preloaded.valid())
        preloaded.wait();
}

int ReadResource(const char* fileName, std::shared_ptr<const uir::Document>* doc)
{
    const std::string path = ResolveResourcePath(fileName);
    // Read every time, so that a changed or vanished file is noticed.
    std::string text;
    if (!ReadWholeFile(path, &text))
        return LoadError(UIE_RESOURCE_NOT_FOUND, "Can't find " + path + ".");
    std::lock_guard lock(parsedMutex);
    if (preloaded.valid())
        if (ParsedResource ahead = preloaded.get(); ahead.doc)
            lastParsed = std::move(ahead);
    if (lastParsed.doc && lastParsed.path == path && lastParsed.text == text) {
        *doc = lastParsed.doc;
        return 0;
    }
    uir::ParseResult parsed = uir::Parse(text, path);
    if (!parsed.ok)
        return LoadError(UIE_RESOURCE_SYNTAX, parsed.error);
    *doc = std::make_shared<const uir::Document>(std::move(parsed.doc));
    lastParsed = ParsedResource{path, std::move(text), *doc};
    return 0;
}

// Every callback a definition names must be registered: a typing error in the
// resource file shows at load time, not as a dead button.
int CheckCallbacks(const uir::Node& node, const std::string& where)
{
    const bool menus = node.kind == "menubar";
    std::vector<std::string> names;
    uir::CollectCallbackNames(node, names);
    for (const std::string& name : names) {
        CtrlCallbackPtr c;
        PanelCallbackPtr p;
        MenuCallbackPtr m;
        const bool known = menus ? FindRegisteredMenu(name, &m)
                                 : (FindRegisteredCtrl(name, &c) || FindRegisteredPanel(name, &p));
        if (!known)
            return LoadError(UIE_UNKNOWN_CALLBACK, where + ": unknown callback '" + name + "'");
    }
    return 0;
}

QColor ToQColor(int rgb) { return QColor((rgb >> 16) & 0xFF, (rgb >> 8) & 0xFF, rgb & 0xFF); }
int FromQColor(const QColor& c) { return (c.red() << 16) | (c.green() << 8) | c.blue(); }
QString Q(const std::string& s) { return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size())); }
QString Q(const char* s) { return QString::fromUtf8(s != nullptr ? s : ""); }
std::string U(const QString& s) { return s.toUtf8().toStdString(); }

} // namespace ui_detail

using namespace ui_detail;

namespace {

struct FcPatternFree {
    void operator()(FcPattern* p) const { FcPatternDestroy(p); }
};
using FcPatternPtr = std::unique_ptr<FcPattern, FcPatternFree>;

// The families the font configuration holds for `pattern`'s own: the named
// one and those bound to it as the same font, before the weak fall-backs
// any family gets.
std::vector<std::string> FamiliesHeldTheSame(const FcPattern* pattern)
{
    std::vector<std::string> same;
    FcPatternIter it;
    if (FcPatternFindIter(pattern, &it, FC_FAMILY) == FcFalse) return same;
    const int count = FcPatternIterValueCount(pattern, &it);
    for (int i = 0; i < count; ++i) {
        FcValue value;
        FcValueBinding binding = FcValueBindingWeak;
        if (FcPatternIterGetValue(pattern, &it, i, &value, &binding) != FcResultMatch) break;
        if (binding == FcValueBindingWeak) break;
        if (value.type == FcTypeString) same.emplace_back(reinterpret_cast<const char*>(value.u.s));
    }
    return same;
}

} // namespace

std::string FontStandingFor(const char* family)
{
    if (family == nullptr || *family == '\0' || FcInit() == FcFalse) return {};
    const FcPatternPtr pattern(FcPatternCreate());
    if (!pattern) return {};
    FcPatternAddString(pattern.get(), FC_FAMILY, reinterpret_cast<const FcChar8*>(family));
    FcConfigSubstitute(nullptr, pattern.get(), FcMatchPattern);
    FcDefaultSubstitute(pattern.get());
    const std::vector<std::string> same = FamiliesHeldTheSame(pattern.get());
    FcResult result = FcResultNoMatch;
    const FcPatternPtr match(FcFontMatch(nullptr, pattern.get(), &result));
    FcChar8* matched = nullptr;
    FcCharSet* letters = nullptr;
    if (!match || FcPatternGetString(match.get(), FC_FAMILY, 0, &matched) != FcResultMatch ||
        FcPatternGetCharSet(match.get(), FC_CHARSET, 0, &letters) != FcResultMatch)
        return {};
    const std::string name(reinterpret_cast<const char*>(matched));
    const bool held = std::any_of(same.begin(), same.end(), [&](const std::string& f) {
        return FcStrCmpIgnoreCase(reinterpret_cast<const FcChar8*>(f.c_str()), matched) == 0;
    });
    // Capital Zhe and small ya: the ends of the Russian alphabet.
    const bool cyrillic = FcCharSetHasChar(letters, 0x0416) == FcTrue && FcCharSetHasChar(letters, 0x044F) == FcTrue;
    return held && cyrillic ? name : std::string();
}

// ---------------------------------------------------------------------------

const char* GetUILErrorString(int error)
{
    switch (error) {
    case UIE_NO_ERROR: return "No error.";
    case UIE_NOT_INITIALISED: return "The user interface could not be set up.";
    case UIE_RESOURCE_NOT_FOUND: return "The resource file was not found.";
    case UIE_RESOURCE_SYNTAX: return "The resource file is malformed.";
    case UIE_UNKNOWN_CALLBACK: return "The resource file names an unknown callback.";
    case UIE_NO_SUCH_RESOURCE: return "No panel or menu bar of that number in the resource file.";
    case UIE_BAD_PANEL: return "Invalid panel handle.";
    case UIE_BAD_CONTROL: return "Invalid control.";
    case UIE_BAD_ATTRIBUTE: return "Invalid attribute.";
    case UIE_BAD_VALUE_TYPE: return "Value of the wrong type.";
    case UIE_INDEX_OUT_OF_RANGE: return "Index out of range.";
    case UIE_BAD_MENU: return "Invalid menu bar or menu item.";
    case UIE_WRONG_THREAD: return "Only the user-interface thread may do this.";
    case UIE_INVALID_PLOT: return "Invalid plot handle.";
    case UIE_INVALID_AXIS_RANGE: return "Invalid axis range.";
    case UIE_INVALID_CURSOR: return "Invalid cursor number.";
    case UIE_POINT_OFF_SCREEN: return "The point lies outside the axis ranges shown.";
    case UIE_BAD_ARGUMENT: return "Invalid argument.";
    case UIE_FILE_WRITE: return "The file could not be written.";
    case UIE_NO_PRINTER: return "No printer is installed.";
    default: return "Unknown user-interface error.";
    }
}

std::string GetLastUILoadError()
{
    std::string text;
    WaitForUi([&] {
        text = S().lastLoadError;
        return 0;
    });
    return text;
}

int GetKeyPressEventCharacter(int keyCode) { return keyCode & VAL_ASCII_KEY_MASK; }
int GetKeyPressEventVirtualKey(int keyCode) { return keyCode & VAL_VKEY_MASK; }
int GetKeyPressEventModifiers(int keyCode) { return keyCode & (VAL_SHIFT_MODIFIER | VAL_MENUKEY_MODIFIER | VAL_ALT_MODIFIER); }

int InitUserInterface(int argc, char** argv)
{
    if (QCoreApplication::instance() == nullptr && argc > 0 && argv != nullptr) {
        appArgc = argc;
        appArgv = argv;
    }
    return EnsureApplication() ? 1 : 0;
}

void SetUIResourceDirectory(const char* directory)
{
    const std::string dir = directory != nullptr ? directory : "";
    EnsureApplication();
    WaitForUi([dir] {
        S().resourceDirectory = dir;
        return 0;
    });
}

std::string GetUIResourceDirectory()
{
    std::string dir;
    if (EnsureApplication())
        WaitForUi([&] {
            dir = S().resourceDirectory;
            return 0;
        });
    return dir.empty() ? DefaultResourceDirectory() : dir;
}

void ReadFontsAhead()
{
    if (!EnsureApplication() || !OnUiThread() || fontListAhead.valid())
        return;
    // The font list and the fonts standing in for the default one in Latin
    // and Cyrillic text are the same for every thread. Without a thread to
    // spare they are found at the wait.
    fontListAhead = std::async(std::launch::async | std::launch::deferred, [] {
        QFontDatabase::families();
        QFontMetrics(QGuiApplication::font()).horizontalAdvance(QStringLiteral("Жж Aa 0"));
    });
}

void WaitForFontsReadAhead()
{
    if (OnUiThread() && fontListAhead.valid())
        fontListAhead.get();
}

void PreloadUIResource(const char* fileName)
{
    const std::filesystem::path name = fileName != nullptr ? fileName : "";
    const std::string path = name.is_absolute() || QCoreApplication::instance() != nullptr
                                 ? ResolveResourcePath(fileName)
                                 : (std::filesystem::path(DefaultResourceDirectory()) / name).string();
    std::lock_guard lock(parsedMutex);
    if (preloaded.valid() || (lastParsed.doc && lastParsed.path == path))
        return;
    // Without a thread to spare the file is parsed at its first load.
    preloaded = std::async(std::launch::async | std::launch::deferred, ReadAndParse, path);
}

int RunUserInterface()
{
    if (!EnsureApplication())
        return UIE_NOT_INITIALISED;
    if (!OnUiThread())
        return UIE_WRONG_THREAD;
    WaitForFontsReadAhead();
    if (quitRequested) {
        quitRequested = false;
        return quitCode;
    }
    QEventLoop loop;
    QEventLoop* outer = runningLoop;
    runningLoop = &loop;
    const int outer_idle_level = idleLoopLevel;
    if (outer == nullptr) idleLoopLevel = QThread::currentThread()->loopLevel() + 1;
    const int code = loop.exec();
    idleLoopLevel = outer_idle_level;
    runningLoop = outer;
    quitRequested = false;
    return code;
}

int QuitUserInterface(int returnCode)
{
    if (!EnsureApplication())
        return UIE_NOT_INITIALISED;
    return PostToUi([returnCode] {
        quitCode = returnCode;
        if (runningLoop != nullptr)
            runningLoop->exit(returnCode);
        else
            quitRequested = true;   // the loop ends as soon as it starts
        return 0;
    });
}

namespace {

// A callback that handles events itself is under way while one lives.
class EventsHandledInCallback {
public:
    EventsHandledInCallback() { ++eventsHandledInCallback; }
    ~EventsHandledInCallback() { --eventsHandledInCallback; }
    EventsHandledInCallback(const EventsHandledInCallback&) = delete;
    EventsHandledInCallback& operator=(const EventsHandledInCallback&) = delete;
};

bool InterfaceIdle()
{
    return idleLoopLevel > 0 && QThread::currentThread()->loopLevel() == idleLoopLevel &&
           eventsHandledInCallback == 0 && S().popups.empty();
}

void RunIdleCalls()
{
    idleCallsQueued = false;
    if (!InterfaceIdle())
        return;
    std::vector<std::function<void()>> calls;
    calls.swap(idleCalls);
    for (std::function<void()>& call : calls)
        call();
}

// The dispatcher is about to wait for events: when the interface is idle
// the calls run as an event of their own, not inside the dispatcher.
void IdleMomentCame()
{
    if (idleCalls.empty() || idleCallsQueued || !InterfaceIdle())
        return;
    idleCallsQueued = true;
    QMetaObject::invokeMethod(QCoreApplication::instance(), RunIdleCalls, Qt::QueuedConnection);
}

} // namespace

int ProcessSystemEvents()
{
    if (!EnsureApplication())
        return UIE_NOT_INITIALISED;
    if (!OnUiThread())
        return 0;   // a worker has no events of its own to handle
    const EventsHandledInCallback handling;
    RunWorkerCalls();   // what workers handed over before this call lands now
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents(QEventLoop::AllEvents);
    return 0;
}

int ProcessDrawEvents()
{
    if (!EnsureApplication())
        return UIE_NOT_INITIALISED;
    if (!OnUiThread())
        return 0;
    const EventsHandledInCallback handling;
    RunWorkerCalls();
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    return 0;
}

int PostIdleCall(DeferredCallbackPtr fn, void* callbackData)
{
    if (fn == nullptr)
        return UIE_BAD_VALUE_TYPE;
    if (!EnsureApplication() && !OnUiThread() && QCoreApplication::instance() == nullptr)
        return UIE_NOT_INITIALISED;
    return PostToUi([fn, callbackData] {
        if (!idleWatched) {
            QObject::connect(QAbstractEventDispatcher::instance(), &QAbstractEventDispatcher::aboutToBlock,
                             QCoreApplication::instance(), IdleMomentCame);
            idleWatched = true;
        }
        idleCalls.emplace_back([fn, callbackData] { fn(callbackData); });
        return 0;
    });
}

namespace {

// While DrawWindowsOnly draws, deferred calls that come due are kept here
// (user-interface thread only) and posted again once it has drawn.
bool deferredCallsHeld = false;
std::vector<std::pair<DeferredCallbackPtr, void*>> heldDeferredCalls;

} // namespace

int DrawWindowsOnly()
{
    if (!OnUiThread() || deferredCallsHeld)
        return ProcessDrawEvents();
    deferredCallsHeld = true;
    const int rc = ProcessDrawEvents();
    deferredCallsHeld = false;
    // Posted again in the order they came due, behind nothing they were not behind.
    auto held = std::move(heldDeferredCalls);
    heldDeferredCalls.clear();
    for (const auto& [fn, data] : held) PostDeferredCall(fn, data);
    return rc;
}

int PostDeferredCall(DeferredCallbackPtr fn, void* callbackData)
{
    if (fn == nullptr)
        return UIE_BAD_VALUE_TYPE;
    if (!EnsureApplication() && !OnUiThread() && QCoreApplication::instance() == nullptr)
        return UIE_NOT_INITIALISED;
    // Always queued, also on the user-interface thread: the call must run
    // after the current callback has returned.
    std::function<void()> call = [fn, callbackData]() {
        if (deferredCallsHeld) {
            heldDeferredCalls.emplace_back(fn, callbackData);
            return;
        }
        fn(callbackData);
    };
    if (OnUiThread() || !QueueWorkerCall(call))
        QMetaObject::invokeMethod(QCoreApplication::instance(), std::move(call), Qt::QueuedConnection);
    return 0;
}

int QueueUserEvent(int event, int panel, int control)
{
    if (!EnsureApplication())
        return UIE_NOT_INITIALISED;
    return PostToUi([=] {
        S().userEvents.push_back(UserEvent{event, panel, control});
        return 0;
    });
}

int GetUserEvent(int waitMode, int* panel, int* control)
{
    if (!EnsureApplication())
        return UIE_NOT_INITIALISED;
    if (!OnUiThread())
        return UIE_WRONG_THREAD;
    for (;;) {
        if (!S().userEvents.empty()) {
            const UserEvent e = S().userEvents.front();
            S().userEvents.pop_front();
            if (panel != nullptr)
                *panel = e.panel;
            if (control != nullptr)
                *control = e.control;
            return e.event;
        }
        if (waitMode == 0)
            break;
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
    }
    if (panel != nullptr)
        *panel = -1;
    if (control != nullptr)
        *control = -1;
    return 0;
}

namespace {

// Key code -> Qt key for FakeKeystroke.
Qt::Key QtKeyFromVirtual(int vkey)
{
    switch (vkey) {
    case VAL_BACKSPACE_VKEY: return Qt::Key_Backspace;
    case VAL_TAB_VKEY: return Qt::Key_Tab;
    case VAL_ENTER_VKEY: return Qt::Key_Return;
    case VAL_ESC_VKEY: return Qt::Key_Escape;
    case VAL_PAGE_UP_VKEY: return Qt::Key_PageUp;
    case VAL_PAGE_DOWN_VKEY: return Qt::Key_PageDown;
    case VAL_UP_ARROW_VKEY: return Qt::Key_Up;
    case VAL_DOWN_ARROW_VKEY: return Qt::Key_Down;
    case VAL_LEFT_ARROW_VKEY: return Qt::Key_Left;
    case VAL_RIGHT_ARROW_VKEY: return Qt::Key_Right;
    case VAL_INSERT_VKEY: return Qt::Key_Insert;
    case VAL_DELETE_VKEY: return Qt::Key_Delete;
    case VAL_HOME_VKEY: return Qt::Key_Home;
    case VAL_END_VKEY: return Qt::Key_End;
    default: break;
    }
    if (vkey >= VAL_F1_VKEY && vkey <= VAL_F12_VKEY)
        return static_cast<Qt::Key>(Qt::Key_F1 + ((vkey - VAL_F1_VKEY) >> 8));
    return Qt::Key_unknown;
}

} // namespace

namespace ui_detail {

int KeyCodeFromEvent(const QKeyEvent& e)
{
    int code = 0;
    const int key = e.key();
    switch (key) {
    case Qt::Key_Backspace: code = VAL_BACKSPACE_VKEY; break;
    case Qt::Key_Tab: code = VAL_TAB_VKEY; break;
    case Qt::Key_Return:
    case Qt::Key_Enter: code = VAL_ENTER_VKEY; break;
    case Qt::Key_Escape: code = VAL_ESC_VKEY; break;
    case Qt::Key_PageUp: code = VAL_PAGE_UP_VKEY; break;
    case Qt::Key_PageDown: code = VAL_PAGE_DOWN_VKEY; break;
    case Qt::Key_Up: code = VAL_UP_ARROW_VKEY; break;
    case Qt::Key_Down: code = VAL_DOWN_ARROW_VKEY; break;
    case Qt::Key_Left: code = VAL_LEFT_ARROW_VKEY; break;
    case Qt::Key_Right: code = VAL_RIGHT_ARROW_VKEY; break;
    case Qt::Key_Insert: code = VAL_INSERT_VKEY; break;
    case Qt::Key_Delete: code = VAL_DELETE_VKEY; break;
    case Qt::Key_Home: code = VAL_HOME_VKEY; break;
    case Qt::Key_End: code = VAL_END_VKEY; break;
    default:
        if (key >= Qt::Key_F1 && key <= Qt::Key_F12)
            code = VAL_F1_VKEY + ((key - Qt::Key_F1) << 8);
        else if (!e.text().isEmpty() && e.text().at(0).unicode() < 256 && e.text().at(0).unicode() >= 32)
            code = e.text().at(0).unicode();
        break;
    }
    const Qt::KeyboardModifiers m = e.modifiers();
    if (m & Qt::ShiftModifier)
        code |= VAL_SHIFT_MODIFIER;
    if (m & Qt::ControlModifier)
        code |= VAL_MENUKEY_MODIFIER;
    if (m & Qt::AltModifier)
        code |= VAL_ALT_MODIFIER;
    return code;
}

} // namespace ui_detail

int FakeKeystroke(int keyCode)
{
    if (!EnsureApplication())
        return UIE_NOT_INITIALISED;
    return PostToUi([keyCode] {
        QWidget* target = QApplication::focusWidget();
        if (target == nullptr) {
            Panel* p = FindPanel(GetActivePanel());
            target = p != nullptr ? p->window.data() : nullptr;
        }
        if (target == nullptr)
            return 0;
        const int vkey = keyCode & VAL_VKEY_MASK;
        const int ch = keyCode & VAL_ASCII_KEY_MASK;
        Qt::KeyboardModifiers mods;
        if (keyCode & VAL_SHIFT_MODIFIER)
            mods |= Qt::ShiftModifier;
        if (keyCode & VAL_MENUKEY_MODIFIER)
            mods |= Qt::ControlModifier;
        if (keyCode & VAL_ALT_MODIFIER)
            mods |= Qt::AltModifier;
        const int key = vkey != 0 ? static_cast<int>(QtKeyFromVirtual(vkey)) : static_cast<int>(QChar(ch).toUpper().unicode());
        const QString text = vkey != 0 ? QString() : QString(QChar(ch));
        QKeyEvent press(QEvent::KeyPress, key, mods, text);
        QKeyEvent release(QEvent::KeyRelease, key, mods, text);
        QCoreApplication::sendEvent(target, &press);
        QCoreApplication::sendEvent(target, &release);
        return 0;
    });
}

namespace ui_detail {

QRect ScreenGeometry()
{
    if (const QRect standIn = ScreenStandIn(); !standIn.isEmpty()) return standIn;
    const QScreen* screen = QGuiApplication::primaryScreen();
    return screen != nullptr ? screen->geometry() : QRect(0, 0, 1280, 1024);
}

QRect ScreenArea()
{
    if (const QRect standIn = ScreenStandIn(); !standIn.isEmpty()) return standIn;
    const QScreen* screen = QGuiApplication::primaryScreen();
    return screen != nullptr ? screen->availableGeometry() : ScreenGeometry();
}

} // namespace ui_detail

int GetScreenSize(int* height, int* width)
{
    if (!EnsureApplication())
        return UIE_NOT_INITIALISED;
    return WaitForUi([=] {
        const QRect r = ScreenGeometry();
        if (height != nullptr)
            *height = r.height();
        if (width != nullptr)
            *width = r.width();
        return 0;
    });
}

int SetWaitCursor(int on)
{
    if (!EnsureApplication())
        return UIE_NOT_INITIALISED;
    return PostToUi([on] {
        // Nested on/off pairs keep the cursor until the outermost ends.
        if (on != 0) {
            if (S().waitCursor++ == 0)
                QApplication::setOverrideCursor(Qt::WaitCursor);
        } else if (S().waitCursor > 0 && --S().waitCursor == 0) {
            QApplication::restoreOverrideCursor();
        }
        return 0;
    });
}

int IsUserInterfaceThread() { return OnUiThread() ? 1 : 0; }

int RegisterCtrlCallback(const char* name, CtrlCallbackPtr fn)
{
    if (name == nullptr || fn == nullptr)
        return UIE_BAD_VALUE_TYPE;
    std::lock_guard lock(registryMutex);
    S().ctrlCallbacks[name] = fn;
    return 0;
}

int RegisterPanelCallback(const char* name, PanelCallbackPtr fn)
{
    if (name == nullptr || fn == nullptr)
        return UIE_BAD_VALUE_TYPE;
    std::lock_guard lock(registryMutex);
    S().panelCallbacks[name] = fn;
    return 0;
}

int RegisterMenuCallback(const char* name, MenuCallbackPtr fn)
{
    if (name == nullptr || fn == nullptr)
        return UIE_BAD_VALUE_TYPE;
    std::lock_guard lock(registryMutex);
    S().menuCallbacks[name] = fn;
    return 0;
}

// Fontconfig keeps caches for the life of the process that the leak checker
// of sanitizer builds would report at exit; they are not ours to free.
extern "C" const char* __lsan_default_suppressions()
{
    return "leak:libfontconfig.so\n";
}
