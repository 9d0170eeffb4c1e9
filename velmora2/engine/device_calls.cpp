#include "engine/device_calls.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <system_error>
#include <vector>

#include "hardware_records.h"
#include "platform/os/threads.h"
#include "platform/utility/clock.h"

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

// The rows whose calls have not answered yet, and how many they are.
std::array<std::atomic<bool>, MaxDevices> g_call_pending{};
std::atomic<int> g_calls_left{0};

// Calls owed to rows whose calls were pending when they were asked
// (WhileCallPending::CallAfter). A row with a call pending is released
// under this lock, so that a call owed to it is never left behind by the
// call that answers meanwhile.
std::mutex g_owed_mutex;
std::array<std::deque<std::function<void(int)>>, MaxDevices> g_owed_calls{};

// Owes `call` to the row when a call of its device is pending; else takes
// the row for a call now. True when the call was owed.
bool OweOrTake(int row, const std::function<void(int)>& call)
{
    const std::scoped_lock hold(g_owed_mutex);
    const auto i = static_cast<std::size_t>(row);
    if (!g_call_pending[i].exchange(true)) return false;
    g_owed_calls[i].push_back(call);
    g_calls_left.fetch_add(1);
    return true;
}

// Makes the calls owed to the row, one after another, then releases it.
void MakeOwedCallsAndRelease(int row)
{
    const auto i = static_cast<std::size_t>(row);
    for (;;) {
        std::function<void(int)> owed;
        {
            const std::scoped_lock hold(g_owed_mutex);
            if (g_owed_calls[i].empty()) {
                g_call_pending[i].store(false);
                return;
            }
            owed = std::move(g_owed_calls[i].front());
            g_owed_calls[i].pop_front();
        }
        owed(row);
        g_calls_left.fetch_sub(1);
    }
}

// How long a batch's calls are made one after another on one thread before
// every call of the batch not yet made is handed to a thread of its own. A
// call takes microseconds, so one thread calls the devices microseconds
// apart (their starts, their ends), where a thread for each would wait for
// its own turn on a busy machine and put them milliseconds apart; but a
// call that holds, or calls that each take a while, must delay the calls
// after them no longer than this.
constexpr std::uint64_t HandOnAfterNs = 20'000'000;

// What one CallEachRow's calls share with it. A call that outlives the
// limit outlives the CallEachRow too: so it is owned by every call as well.
struct CallBatch {
    std::function<void(int)> call;
    std::vector<int> rows;              // the rows to call, in order
    std::atomic<std::size_t> next{0};   // the first of `rows` no thread has taken
    std::atomic<std::size_t> answered{0};
    // Each row's call of the batch has answered: a row whose call answered
    // may be held again at once (a read of it left to its reader), so its
    // row's pending mark does not tell.
    std::array<std::atomic<bool>, MaxDevices> row_answered{};
};

// Runs on a call's thread between its row's release and its batch's count
// (OnDeviceCallAnswered); null when none.
std::atomic<void (*)(int)> g_on_answered{nullptr};

void MakeCall(CallBatch& batch, int row)
{
    t_making_call = true;
    batch.call(row);
    // The row is released before the batch is told: its CallEachRow may
    // return the moment the count is whole, and its caller call the device
    // again at once.
    MakeOwedCallsAndRelease(row);
    t_making_call = false;
    g_calls_left.fetch_sub(1);
    if (const auto hook = g_on_answered.load()) hook(row);
    batch.row_answered[static_cast<std::size_t>(row)] = true;
    batch.answered.fetch_add(1);
}

// The calls of the batch, one after another, until every row is taken.
void MakeCallsInTurn(CallBatch& batch)
{
    for (;;) {
        const std::size_t i = batch.next.fetch_add(1);
        if (i >= batch.rows.size()) return;
        MakeCall(batch, batch.rows[i]);
    }
}

CallThreads& TheCallThreads()
{
    static CallThreads threads;
    return threads;
}

bool LimitPassed(std::uint64_t began_ns, std::uint32_t limit_ms)
{
    return util::MonotonicNs() - began_ns >= std::uint64_t{limit_ms} * 1'000'000;
}

// The moments a batch's calls were handed out.
struct Handed {
    std::uint64_t real_ns = 0;
    std::uint64_t program_ns = 0;
};

// Once HandOnAfterNs have passed since the batch's calls were handed out,
// by real time or the program's clock (which tests move on their own),
// every call of the batch's turn not yet made goes to a thread of its own;
// those no thread could be had for are made here, after the others are
// under way. True once that is done.
bool HandEachCallLeftOn(const std::shared_ptr<CallBatch>& batch, Handed handed)
{
    if (batch->next.load() >= batch->rows.size()) return true;
    if (os::MonotonicNs() < handed.real_ns + HandOnAfterNs && util::MonotonicNs() < handed.program_ns + HandOnAfterNs)
        return false;
    std::vector<int> here;
    for (;;) {
        const std::size_t i = batch->next.fetch_add(1);
        if (i >= batch->rows.size()) break;
        const int row = batch->rows[i];
        if (!TheCallThreads().Run([batch, row] { MakeCall(*batch, row); })) here.push_back(row);
    }
    for (const int row : here) MakeCall(*batch, row);
    return true;
}

} // namespace

std::uint32_t MsLeftUntil(std::uint64_t deadline_ns)
{
    const std::uint64_t now_ns = util::MonotonicNs();
    const std::uint64_t left_ms = deadline_ns > now_ns ? (deadline_ns - now_ns + 999'999) / 1'000'000 : 0;
    return static_cast<std::uint32_t>(std::clamp<std::uint64_t>(left_ms, DeviceCallGraceMs, DeviceCallLimitMs));
}

bool DeviceCallsUnderWay() { return g_calls_under_way.load() != 0 && !t_making_call; }

bool DeviceCallPending(int row)
{
    return row >= 0 && row < MaxDevices && g_call_pending[static_cast<std::size_t>(row)].load();
}

int DeviceCallsLeftBehind() { return g_calls_left.load(); }

bool HoldRowInCall(int row)
{
    if (row < 0 || row >= MaxDevices || g_call_pending[static_cast<std::size_t>(row)].exchange(true)) return false;
    g_calls_left.fetch_add(1);
    return true;
}

void ReleaseRowAfterCall(int row)
{
    if (row < 0 || row >= MaxDevices) return;
    MakeOwedCallsAndRelease(row);
    g_calls_left.fetch_sub(1);
}

void CountCallLeftBehind() { g_calls_left.fetch_add(1); }

void CallLeftBehindAnswered() { g_calls_left.fetch_sub(1); }

std::optional<int> CallRowWithinLimit(int row, std::function<int(int)> call, const std::function<bool()>& meanwhile,
                                      std::uint32_t limit_ms)
{
    // Shared with the call, which may outlive this.
    const auto result = std::make_shared<std::atomic<int>>(0);
    const std::array<int, 1> rows{row};
    const auto make = [result, call = std::move(call)](int r) { result->store(call(r)); };
    if (!CallEachRow(rows, make, meanwhile, limit_ms).empty()) return std::nullopt;
    return result->load();
}

std::optional<int> CallWithinLimit(std::function<int()> call, const std::function<bool()>& meanwhile,
                                   std::uint32_t limit_ms)
{
    // Shared with the call, which may outlive this.
    struct Lone {
        std::function<int()> call;
        std::atomic<int> result{0};
        std::atomic<bool> answered{false};
    };
    const auto lone = std::make_shared<Lone>();
    lone->call = std::move(call);
    g_calls_under_way.fetch_add(1);
    struct Done {
        ~Done() { g_calls_under_way.fetch_sub(1); }
    } done;
    const std::uint64_t began_ns = util::MonotonicNs();
    const auto make = [lone] {
        t_making_call = true;
        lone->result.store(lone->call());
        t_making_call = false;
        g_calls_left.fetch_sub(1);
        lone->answered.store(true);
    };
    g_calls_left.fetch_add(1);
    if (!TheCallThreads().Run(make)) make();
    while (!lone->answered.load() && !LimitPassed(began_ns, limit_ms)) {
        const bool more = meanwhile && meanwhile();
        if (!more) os::SleepMs(1);
    }
    if (!lone->answered.load()) return std::nullopt;
    return lone->result.load();
}

bool RunOnCallThread(std::function<void()> job) { return TheCallThreads().Run(std::move(job)); }

void OnDeviceCallAnswered(void (*hook)(int row)) { g_on_answered.store(hook); }

void PrepareDeviceCalls(std::size_t threads) { TheCallThreads().AtLeast(std::min<std::size_t>(threads, MaxDevices)); }

std::vector<int> CallEachRow(std::span<const int> rows, std::function<void(int)> call,
                             const std::function<bool()>& meanwhile, std::uint32_t limit_ms,
                             WhileCallPending while_pending)
{
    std::vector<int> unanswered;
    if (rows.empty()) return unanswered;
    g_calls_under_way.fetch_add(1);
    struct Done {
        ~Done() { g_calls_under_way.fetch_sub(1); }
    } done;
    const auto batch = std::make_shared<CallBatch>();
    batch->call = std::move(call);
    const std::uint64_t began_ns = util::MonotonicNs();
    // A row whose device is still in an earlier call is not called.
    std::vector<bool> called(rows.size(), false);
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const int row = rows[i];
        if (row < 0 || row >= MaxDevices) continue;
        if (while_pending == WhileCallPending::CallAfter ? OweOrTake(row, batch->call)
                                                         : g_call_pending[static_cast<std::size_t>(row)].exchange(true))
            continue;
        g_calls_left.fetch_add(1);
        called[i] = true;
        batch->rows.push_back(row);
    }
    const std::size_t calls = batch->rows.size();
    // Every call is handed out before any is waited for: to one thread that
    // makes them in turn, those it has not reached going each to a thread of
    // its own a moment later (HandEachCallLeftOn).
    const Handed handed{os::MonotonicNs(), began_ns};
    bool handed_each = calls < 2;
    if (calls != 0 && !TheCallThreads().Run([batch] { MakeCallsInTurn(*batch); })) {
        MakeCallsInTurn(*batch); // no thread could be had
        handed_each = true;
    }
    while (batch->answered.load() < calls && !LimitPassed(began_ns, limit_ms)) {
        if (!handed_each) handed_each = HandEachCallLeftOn(batch, handed);
        const bool more = meanwhile && meanwhile();
        if (!more) os::SleepMs(1);
    }
    for (std::size_t i = 0; i < rows.size(); ++i)
        if (!called[i] || !batch->row_answered[static_cast<std::size_t>(rows[i])].load())
            unanswered.push_back(rows[i]);
    return unanswered;
}
