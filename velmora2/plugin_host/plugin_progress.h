// Whether a thread inside a plug-in's call makes progress: the one rule by
// which the host gives a call up, whether the window waits for it or a run
// does. A call that works, however slowly and however busy the machine, is
// waited for; only a call asleep on something that never comes is given up.
#pragma once

#include <atomic>
#include <cstdint>
#include <optional>

#include "platform/os/threads.h"

// A call into a plug-in is judged over spans of this length (real time).
inline constexpr int PluginCallReturnMs = 2000;

// A thread that makes calls into a plug-in, as it set itself down (kernel
// number 0 before): what a watch looks at.
struct WatchedThreadStr {
    std::atomic<os::ThreadId> native{};
    std::atomic<std::int64_t> kernel_id{0};
    // Called by the thread itself.
    void SetDown()
    {
        native = os::CurrentThread();
        kernel_id = os::CurrentThreadKernelId();
    }
};

// Judged over windows of PluginCallReturnMs: a thread that got less than a
// tenth of such a window in processor time and was found ready to run in
// less than a tenth of the looks sleeps on something, where a working one
// runs or waits for a processor however busy the machine is. One watcher
// thread looks; the watch is its own.
class ProgressWatch {
public:
    // One look at `watched`, while it is inside the call; true once a whole
    // window passed without progress. Looks closer together than a few
    // milliseconds count as one.
    bool Stalled(const WatchedThreadStr& watched)
    {
        const os::ThreadId thread = watched.native.load();
        const std::int64_t kernel_id = watched.kernel_id.load();
        const std::uint64_t now = os::MonotonicNs();
        if (window_start_ == 0) Restart(thread, now);
        if (looks_ > 0 && now - last_look_ < LookEveryNs) return false;
        last_look_ = now;
        ++looks_;
        if (os::ThreadReadyToRun(kernel_id)) ++ready_looks_;
        const std::uint64_t span = now - window_start_;
        constexpr int LeastLooks = 20; // a window judged on a few looks says little
        if (span < PluginCallReturnMs * 1'000'000ull || looks_ < LeastLooks) return false;
        const std::optional<std::uint64_t> cpu = os::ThreadCpuTimeNs(thread);
        const bool asleep = cpu && (*cpu - cpu_at_start_) * 10 < span && ready_looks_ * 10 < looks_;
        Restart(thread, now);
        return asleep;
    }
    // The thread left the call (or entered another): a new window begins
    // at the next look.
    void Forget() { window_start_ = 0; }

private:
    static constexpr std::uint64_t LookEveryNs = 5'000'000;
    void Restart(os::ThreadId thread, std::uint64_t now)
    {
        window_start_ = now;
        cpu_at_start_ = os::ThreadCpuTimeNs(thread).value_or(0);
        looks_ = ready_looks_ = 0;
    }
    std::uint64_t window_start_ = 0, cpu_at_start_ = 0, last_look_ = 0;
    int looks_ = 0, ready_looks_ = 0;
};
