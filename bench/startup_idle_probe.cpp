// Loaded by startup_bench into both programs it starts (LD_PRELOAD), so that
// each tells in the same way when its start-up is over: the first time its
// outermost event loop (not a modal popup's) is about to wait with every
// visible window exposed on the screen and no event of any kind pending.
// It then writes the titles of the visible windows, one a line, and an empty
// line to the descriptor named by STARTUP_PROBE_FD, and nothing more.
#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QThread>
#include <QTimer>
#include <QWindow>

#include <dlfcn.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

namespace {

int g_fd = -1;
bool g_reported = false;

// Qt's default event dispatcher on Linux runs on the GLib main context; it
// says it is about to block before every wait without first asking whether
// anything is pending, so the probe asks the context itself. GLib is
// already in the process then; without it the dispatcher asks on its own.
bool EventsPending()
{
    using DefaultContext = void* (*)();
    using Pending = int (*)(void*);
    static const auto context = reinterpret_cast<DefaultContext>(dlsym(RTLD_DEFAULT, "g_main_context_default"));
    static const auto pending = reinterpret_cast<Pending>(dlsym(RTLD_DEFAULT, "g_main_context_pending"));
    auto* dispatcher = QAbstractEventDispatcher::instance();
    if (!dispatcher || !dispatcher->inherits("QEventDispatcherGlib") || !context || !pending) return false;
    return pending(context()) != 0;
}

void WriteAll(const std::string& text)
{
    std::size_t done = 0;
    while (done < text.size()) {
        const ssize_t n = ::write(g_fd, text.data() + done, text.size() - done);
        if (n <= 0) return;
        done += static_cast<std::size_t>(n);
    }
}

void CheckIdle()
{
    if (g_reported || QThread::currentThread()->loopLevel() != 1) return;
    std::string titles;
    int visible = 0;
    for (QWindow* w : QGuiApplication::topLevelWindows()) {
        if (!w->isVisible()) continue;
        if (!w->isExposed()) return;
        ++visible;
        titles += w->title().toStdString() + '\n';
    }
    if (visible == 0 || EventsPending()) return;
    g_reported = true;
    WriteAll(titles + '\n');
}

void Install()
{
    const char* fd = std::getenv("STARTUP_PROBE_FD");
    if (!fd || !*fd || !QGuiApplication::instance()) return;
    g_fd = std::atoi(fd);
    // The dispatcher may come after the application object: look once the
    // first events are handled.
    auto connect = [] {
        if (auto* dispatcher = QAbstractEventDispatcher::instance())
            QObject::connect(dispatcher, &QAbstractEventDispatcher::aboutToBlock, CheckIdle);
    };
    if (QAbstractEventDispatcher::instance())
        connect();
    else
        QTimer::singleShot(0, connect);
}

} // namespace

Q_COREAPP_STARTUP_FUNCTION(Install)
