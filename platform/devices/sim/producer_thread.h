// The thread a simulated library makes its devices' data on ahead of the
// readers, so that the data cost the program's reading threads no more than
// a real device's finished data do. Started on first use, it takes turns
// under the library's lock while a turn finds work, and waits for a wake-up
// when none does; it ends (and is joined) with the library.
#pragma once

#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>
#include <utility>

namespace sim {

template <class Mutex>
class ProducerThread {
public:
    // A turn runs with `lock` held; it may let go of it while it makes data
    // and takes it again before it returns. False: there was nothing to do.
    using Turn = std::function<bool(std::unique_lock<Mutex>& lock)>;

    // Declare it after the library's lock and the state its turns use, so
    // that it ends before them.
    ProducerThread(Mutex& mutex, Turn turn) : mutex_(mutex), turn_(std::move(turn)) {}
    ProducerThread(const ProducerThread&) = delete;
    ProducerThread& operator=(const ProducerThread&) = delete;
    ~ProducerThread()
    {
        {
            std::lock_guard lock(mutex_);
            stop_ = true;
        }
        wake_.notify_all();
        if (thread_.joinable()) thread_.join();
    }

    // There may be work (a stream started, a reader took data). Called with
    // the library's lock held.
    void WakeLocked()
    {
        if (!thread_.joinable()) thread_ = std::thread([this] { Run(); });
        wake_.notify_one();
    }

private:
    void Run()
    {
        std::unique_lock lock(mutex_);
        while (!stop_)
            if (!turn_(lock)) wake_.wait(lock);
    }

    Mutex& mutex_;
    Turn turn_;
    std::condition_variable_any wake_;
    bool stop_ = false; // under the mutex
    std::thread thread_;
};

} // namespace sim
