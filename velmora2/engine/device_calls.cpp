#include "engine/device_calls.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <system_error>
#include <vector>

#include "platform/os/threads.h"

namespace {

// The rows still to call and the calls answered, shared by every thread
// that makes them.
struct CallChain {
    std::span<const int> rows;
    std::atomic<std::size_t> next{0};
    std::atomic<std::size_t> answered{0};
};

void MakeCallsOfChain(CallChain& chain, const std::function<void(int)>& call)
{
    for (std::size_t i = chain.next.fetch_add(1); i < chain.rows.size(); i = chain.next.fetch_add(1)) {
        call(chain.rows[i]);
        chain.answered.fetch_add(1);
    }
}

} // namespace

void CallEachRow(std::span<const int> rows, const std::function<void(int)>& call,
                 const std::function<bool()>& meanwhile)
{
    if (rows.empty()) return;
    CallChain chain{rows};
    std::vector<os::Thread> threads;
    const auto add_thread = [&] {
        try {
            threads.push_back(os::StartThread("velmora-calls", [&] { MakeCallsOfChain(chain, call); }));
        } catch (const std::system_error&) {
            MakeCallsOfChain(chain, call); // no thread to be had: the calls are made here
        }
    };
    add_thread();
    // The hand-off goes by the real clock: it only decides how soon the next
    // calls are made, never what a record holds.
    constexpr std::uint64_t hand_off_ns = std::uint64_t{HandOffAfterMs} * 1'000'000;
    std::size_t seen = 0;
    std::uint64_t since_ns = os::MonotonicNs();
    while (chain.answered.load() < rows.size()) {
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
    threads.clear(); // joins every thread: each has run out of rows
}
