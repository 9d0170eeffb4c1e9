#include "platform/os/threads.h"

#include <array>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <memory>
#include <string>
#include <string_view>
#include <system_error>
#include <thread>

#include <dirent.h>
#include <fcntl.h>
#include <pthread.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace os {

void NameCurrentThread(std::string_view name)
{
    // The kernel keeps 15 characters and the terminating zero.
    const std::string kept(name.substr(0, 15));
    ::pthread_setname_np(::pthread_self(), kept.c_str());
}

ThreadId CurrentThread()
{
    return ::pthread_self();
}

namespace {

std::uint64_t ToNs(const timespec& t)
{
    return static_cast<std::uint64_t>(t.tv_sec) * 1'000'000'000u + static_cast<std::uint64_t>(t.tv_nsec);
}

} // namespace

CpuTimes CurrentThreadCpuTimes()
{
    rusage usage {};
    ::getrusage(RUSAGE_THREAD, &usage);
    const auto ns = [](const timeval& t) {
        return static_cast<std::uint64_t>(t.tv_sec) * 1'000'000'000u + static_cast<std::uint64_t>(t.tv_usec) * 1000u;
    };
    return CpuTimes{ns(usage.ru_utime), ns(usage.ru_stime)};
}

std::int64_t CurrentThreadKernelId()
{
    return static_cast<std::int64_t>(::syscall(SYS_gettid));
}

namespace {

// Whether a thread's stat file (/proc/.../stat) tells it running or ready to
// run, or inside the kernel on a device's behalf. The state is the first
// letter after the command's closing bracket (the command itself may hold
// brackets and blanks).
bool StatSaysReady(const char* path)
{
    const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    std::array<char, 512> line{};
    const ssize_t got = ::read(fd, line.data(), line.size() - 1);
    ::close(fd);
    if (got <= 0) return false;
    const std::string_view text(line.data(), static_cast<std::size_t>(got));
    const std::size_t bracket = text.rfind(')');
    if (bracket == std::string_view::npos || bracket + 2 >= text.size()) return false;
    const char state = text[bracket + 2];
    return state == 'R' || state == 'D';
}

} // namespace

bool ThreadReadyToRun(std::int64_t kernel_id)
{
    const std::string path = "/proc/self/task/" + std::to_string(kernel_id) + "/stat";
    return StatSaysReady(path.c_str());
}

bool AnotherThreadReadyToRun()
{
    DIR* tasks = ::opendir("/proc/self/task");
    if (tasks == nullptr) return true; // cannot tell: as if one were
    const std::unique_ptr<DIR, int (*)(DIR*)> closing(tasks, ::closedir);
    const std::string self = std::to_string(CurrentThreadKernelId());
    while (const dirent* entry = ::readdir(tasks)) {
        const std::string_view name(entry->d_name);
        if (name.empty() || name[0] == '.' || name == self) continue;
        std::array<char, 64> path{};
        std::snprintf(path.data(), path.size(), "/proc/self/task/%s/stat", entry->d_name);
        if (StatSaysReady(path.data())) return true;
    }
    return false;
}

void SleepMs(std::uint32_t ms)
{
    SleepUs(static_cast<std::uint64_t>(ms) * 1000u);
}

void SleepUs(std::uint64_t us)
{
    // A timed sleep of 0 still waits for the timer's slack (some 50 us).
    if (us == 0) {
        ::sched_yield();
        return;
    }
    timespec left{static_cast<time_t>(us / 1'000'000u), static_cast<long>(us % 1'000'000u) * 1000};
    // A signal cuts the sleep short; sleep the rest.
    while (::nanosleep(&left, &left) != 0 && errno == EINTR) {}
}

std::uint64_t MonotonicNs()
{
    timespec t {};
    ::clock_gettime(CLOCK_MONOTONIC, &t);
    return ToNs(t);
}

void EndProcessWithin(std::uint32_t ms, int code)
{
    try {
        std::thread([ms, code] {
            SleepMs(ms);
            std::fflush(nullptr);
            std::_Exit(code);
        }).detach();
    } catch (const std::system_error&) {
        // Nothing could cut a long exit short: the process ends now.
        std::fflush(nullptr);
        std::_Exit(code);
    }
}

} // namespace os
