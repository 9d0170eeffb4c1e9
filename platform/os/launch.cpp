#include "platform/os/launch.h"

#include <cerrno>
#include <csignal>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>
#include <vector>

extern char** environ;

namespace os {

namespace {

// The argument vector execve wants: the program, the arguments, a null.
std::vector<char*> ArgumentVector(const std::string& program, std::span<const std::string> args)
{
    std::vector<char*> argv;
    argv.reserve(args.size() + 2);
    argv.push_back(const_cast<char*>(program.c_str()));
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    return argv;
}

// Spawns with a clean signal state: an empty mask and default dispositions
// for the signals this process may ignore, which a child would otherwise
// inherit. `search_path` looks the program up in PATH.
int Spawn(const std::string& program, std::span<const std::string> args, bool search_path, pid_t& pid)
{
    posix_spawnattr_t attr;
    if (const int rc = ::posix_spawnattr_init(&attr)) return rc;
    sigset_t none;
    sigemptyset(&none);
    sigset_t defaults;
    sigemptyset(&defaults);
    for (int sig : {SIGPIPE, SIGCHLD, SIGHUP, SIGINT, SIGQUIT, SIGTERM}) sigaddset(&defaults, sig);
    ::posix_spawnattr_setsigmask(&attr, &none);
    ::posix_spawnattr_setsigdefault(&attr, &defaults);
    ::posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

    std::vector<char*> argv = ArgumentVector(program, args);
    const int rc = search_path ? ::posix_spawnp(&pid, program.c_str(), nullptr, &attr, argv.data(), environ)
                               : ::posix_spawn(&pid, program.c_str(), nullptr, &attr, argv.data(), environ);
    ::posix_spawnattr_destroy(&attr);
    return rc;
}

int WaitFor(pid_t pid, int& exit_code)
{
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) return errno;
    }
    exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return 0;
}

// Leaves the child to a small thread that collects its exit status, so no
// finished child stays behind as a zombie.
void ReapInBackground(pid_t pid)
{
    std::thread([pid] {
        int ignored = 0;
        WaitFor(pid, ignored);
    }).detach();
}

} // namespace

int LaunchProgram(const std::filesystem::path& program, std::span<const std::string> args)
{
    pid_t pid = 0;
    if (const int rc = Spawn(program.string(), args, false, pid)) return rc;
    ReapInBackground(pid);
    return 0;
}

int RunProgram(const std::filesystem::path& program, std::span<const std::string> args, int& exit_code)
{
    pid_t pid = 0;
    if (const int rc = Spawn(program.string(), args, false, pid)) return rc;
    return WaitFor(pid, exit_code);
}

int OpenWithDefaultHandler(std::string_view target)
{
    if (target.empty() || target.front() == '-') return EINVAL;
    const std::string arg(target);
    pid_t pid = 0;
    if (const int rc = Spawn("xdg-open", std::span(&arg, 1), true, pid)) return rc;
    ReapInBackground(pid);
    return 0;
}

} // namespace os
