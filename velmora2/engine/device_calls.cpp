#include "engine/device_calls.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <mutex>
#include <system_error>
#include <vector>

#include "hardware_records.h"
#include "platform/os/threads.h"

namespace {

// Threads that wait, asleep, for calls to make. A thread woken from a wait
// is given the processor at once on a busy machine, where a thread just
// created waits behind every busy one for its first turn: so the threads
// are made before a run needs them (PrepareDeviceCalls) and kept.
class CallThreads {
public:
    ~CallThreads()
    {
        {
            const std::scoped_lock hold(mutex_);
            stopping_ = true;
        }
        wake_.notify_all();
        threads_.clear();
    }

    void AtLeast(std::size_t count)
    {
        const std::scoped_lock hold(mutex_);
        while (threads_.size() < count && AddThreadLocked()) {}
    }

    // Runs `job` on a waiting thread, or a new one when none waits; false
    // when no thread could be had.
    bool Run(std::function<void()> job)
    {
        {
            const std::scoped_lock hold(mutex_);
            if (waiting_ <= jobs_.size() && !AddThreadLocked()) return false;
            jobs_.push_back(std::move(job));
        }
        wake_.notify_one();
        return true;
    }

private:
    bool AddThreadLocked()
    {
        try {
            threads_.push_back(os::StartThread("velmora-calls", [this] { Serve(); }));
            ++waiting_; // it takes no job before it waits
            return true;
        } catch (const std::system_error&) {
            return false;
        }
    }

    void Serve()
    {
        std::unique_lock hold(mutex_);
        for (;;) {
            wake_.wait(hold, [this] { return stopping_ || !jobs_.empty(); });
            if (jobs_.empty()) return;
            std::function<void()> job = std::move(jobs_.front());
            jobs_.pop_front();
            --waiting_;
            hold.unlock();
            job();
            hold.lock();
            ++waiting_;
        }
    }

    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<std::function<void()>> jobs_;
    std::size_t waiting_ = 0;
    bool stopping_ = false;
    std::vector<os::Thread> threads_; // last: joined first
};

// CallEachRow calls under way, on any thread, and whether this thread is
// making one of their calls.
std::atomic<int> g_calls_under_way{0};
thread_local bool t_making_call = false;

void MakeCall(const std::function<void(int)>& call, int row)
{
    t_making_call = true;
    call(row);
    t_making_call = false;
}

CallThreads& TheCallThreads()
{
    static CallThreads threads;
    return threads;
}

} // namespace

bool DeviceCallsUnderWay() { return g_calls_under_way.load() != 0 && !t_making_call; }

void PrepareDeviceCalls(std::size_t threads) { TheCallThreads().AtLeast(std::min<std::size_t>(threads, MaxDevices)); }

void CallEachRow(std::span<const int> rows, const std::function<void(int)>& call,
                 const std::function<bool()>& meanwhile)
{
    if (rows.empty()) return;
    g_calls_under_way.fetch_add(1);
    struct Done {
        ~Done() { g_calls_under_way.fetch_sub(1); }
    } done;
    // Every call is handed out before any is waited for; those no thread
    // could be had for are made here, after the others are under way.
    std::atomic<std::size_t> answered{0};
    std::vector<int> here;
    for (const int row : rows) {
        const bool handed = TheCallThreads().Run([&call, &answered, row] {
            MakeCall(call, row);
            answered.fetch_add(1); // the last this job does with the caller's state
        });
        if (!handed) here.push_back(row);
    }
    for (const int row : here) {
        MakeCall(call, row);
        answered.fetch_add(1);
    }
    while (answered.load() < rows.size()) {
        const bool more = meanwhile && meanwhile();
        if (!more) os::SleepMs(1);
    }
}
