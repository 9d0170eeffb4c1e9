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

CallThreads& TheCallThreads()
{
    static CallThreads threads;
    return threads;
}

// The rows still to call, the calls answered, and the threads that have
// run out of rows, shared by every thread that makes the calls.
struct CallChain {
    std::span<const int> rows;
    const std::function<void(int)>* call = nullptr;
    std::atomic<std::size_t> next{0};
    std::atomic<std::size_t> answered{0};
    std::atomic<std::size_t> threads_done{0};
};

void MakeCallsOfChain(CallChain& chain)
{
    for (std::size_t i = chain.next.fetch_add(1); i < chain.rows.size(); i = chain.next.fetch_add(1)) {
        (*chain.call)(chain.rows[i]);
        chain.answered.fetch_add(1);
    }
    chain.threads_done.fetch_add(1); // the last this thread does with the chain
}

} // namespace

void PrepareDeviceCalls(std::size_t threads) { TheCallThreads().AtLeast(std::min<std::size_t>(threads, 32)); }

void CallEachRow(std::span<const int> rows, const std::function<void(int)>& call,
                 const std::function<bool()>& meanwhile)
{
    if (rows.empty()) return;
    CallChain chain;
    chain.rows = rows;
    chain.call = &call;
    std::size_t threads = 0;
    const auto add_thread = [&] {
        if (TheCallThreads().Run([&chain] { MakeCallsOfChain(chain); })) {
            ++threads;
        } else if (threads == 0) {
            ++threads;
            MakeCallsOfChain(chain); // no thread to be had: the calls are made here
        }
    };
    add_thread();
    // The hand-off goes by the real clock: it only decides how soon the next
    // calls are made, never what a record holds.
    constexpr std::uint64_t hand_off_ns = std::uint64_t{HandOffAfterMs} * 1'000'000;
    std::size_t seen = 0;
    std::uint64_t since_ns = os::MonotonicNs();
    while (chain.answered.load() < rows.size() || chain.threads_done.load() < threads) {
        const bool more = meanwhile && meanwhile();
        const std::size_t answered = chain.answered.load();
        const std::uint64_t now_ns = os::MonotonicNs();
        if (answered != seen) {
            seen = answered;
            since_ns = now_ns;
        } else if (chain.next.load() < rows.size() && now_ns - since_ns >= hand_off_ns) {
            add_thread();
            since_ns = now_ns;
        }
        if (!more) os::SleepMs(1);
    }
}
