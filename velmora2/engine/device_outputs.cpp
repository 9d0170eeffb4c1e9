#include "engine/device_outputs.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

#include "engine/adc_thread_parts.h"
#include "engine/device_calls.h"
#include "engine/u70.h"
#include "hardware_records.h"
#include "shared/hardware.h"
#include "shared/language.h"
#include "shared/var.h"
#include "platform/os/threads.h"
#include "platform/utility/clock.h"

const char* const U7027String[2] = {
    "Модуль %s (%s) не ответил на установку выходов за %u с: запросы плагинов к нему не выполняются "
    "(не выполнено: %u). ",
    "Module %s (%s) did not answer the setting of its outputs within %u s: the plugins' requests to it are not "
    "carried out (not carried out: %u). "};
const char* const U7028String[2] = {
    "Модуль %s (%s) не ответил на установку выходов за %u с: запросов плагинов к нему не выполнено: %u.",
    "Module %s (%s) did not answer the setting of its outputs within %u s: requests of the plugins to it not "
    "carried out: %u."};

namespace {

// One device's requests and the call thread's job that makes them.
struct RowOutputs {
    std::mutex mutex; // never held across a device call
    // Guarded by mutex.
    std::deque<OutputRequestStr> queue;
    bool read_asked = false;
    bool draining = false; // a job on a call thread makes the requests
    bool held = false;     // the row is held (HoldRowInCall) until the job's call answers
    // The program's clock when the job's call began, 0 while none is under
    // way; it and `unanswered` change under mutex.
    std::atomic<std::uint64_t> call_began_ns{0};
    // The call has passed the limit and not answered yet.
    std::atomic<bool> unanswered{false};
    // Told as not answering in this run, with the requests not made.
    std::atomic<bool> told{false};
    std::atomic<std::uint32_t> not_made{0};
    std::atomic<bool> held_at_end{false};
    // The last TTL input word read.
    std::atomic<std::int32_t> ttl_in{0};
    // The words the panel shows next (AdcSetting is the interface thread's).
    std::atomic<std::int32_t> panel_ttl_out{0};
    std::atomic<std::int32_t> panel_ttl_in{0};
    std::atomic<bool> panel_ttl_out_new{false};
    std::atomic<bool> panel_ttl_in_new{false};
};
std::array<RowOutputs, MaxDevices> g_rows{};

bool ValidRow(int row) { return row >= 0 && row < MaxDevices; }
RowOutputs& Of(int row) { return g_rows[static_cast<std::size_t>(row)]; }

bool LimitPassed(std::uint64_t began_ns)
{
    return util::MonotonicNs() - began_ns >= std::uint64_t{DeviceCallLimitMs} * 1'000'000;
}

void MakeRequest(int row, const OutputRequestStr& r)
{
    RowOutputs& o = Of(row);
    if (r.set_ttl) {
        bool shown = false;
        PluginSetTtl(row, r.ttl_word, &shown);
        if (shown) {
            o.panel_ttl_out = r.ttl_word;
            o.panel_ttl_out_new.store(true, std::memory_order_release);
        }
    }
    for (std::size_t i = 0; i < r.set_dac.size(); ++i)
        if (r.set_dac[i]) NewSetDac(row, static_cast<int>(i), r.dac_volts[i], r.dac_in_acquisition);
}

void ReadInputs(int row)
{
    RowOutputs& o = Of(row);
    std::int32_t word = o.ttl_in.load();
    bool shown = false;
    PluginGetTtl(row, &word, &shown);
    o.ttl_in = word;
    if (shown) {
        o.panel_ttl_in = word;
        o.panel_ttl_in_new.store(true, std::memory_order_release);
    }
}

// Counts what waits for the row as not made and tells the device. Called
// with mutex held.
void GiveUpLocked(RowOutputs& o)
{
    o.unanswered = true;
    o.told = true;
    o.not_made += static_cast<std::uint32_t>(o.queue.size());
    o.queue.clear();
    o.read_asked = false;
}

// Whether the row's call under way has passed the limit without an answer:
// then the device is told, the first time, and what waits for it dropped.
bool Unanswered(RowOutputs& o)
{
    if (o.unanswered.load()) return true;
    const std::uint64_t began = o.call_began_ns.load();
    if (began == 0 || !LimitPassed(began)) return false;
    const std::scoped_lock hold(o.mutex);
    // The call may have answered meanwhile.
    if (!o.unanswered.load() && o.call_began_ns.load() == began) GiveUpLocked(o);
    return o.unanswered.load();
}

// Makes the row's requests, in order, then a read of its inputs when one
// is asked, until none waits. Runs on a call thread.
void Drain(int row)
{
    RowOutputs& o = Of(row);
    std::unique_lock lock(o.mutex);
    for (;;) {
        std::optional<OutputRequestStr> request;
        if (!o.queue.empty()) {
            request = o.queue.front();
            o.queue.pop_front();
        } else if (o.read_asked) {
            o.read_asked = false;
        } else {
            break;
        }
        o.call_began_ns = std::max<std::uint64_t>(util::MonotonicNs(), 1);
        lock.unlock();
        if (request)
            MakeRequest(row, *request);
        else
            ReadInputs(row);
        lock.lock();
        o.call_began_ns = 0;
        o.unanswered = false;
        if (o.held) {
            // Held at the run's end: the calls owed to the row (its stop)
            // are made now.
            o.held = false;
            lock.unlock();
            ReleaseRowAfterCall(row);
            lock.lock();
        }
    }
    o.draining = false;
    // Held between two calls as the run's end gave the job up.
    const bool release = std::exchange(o.held, false);
    lock.unlock();
    if (release) ReleaseRowAfterCall(row);
}

// Sets a job making the row's requests going unless one is. Called with
// mutex held; a job no thread could be had for is tried again later.
void StartDrainingLocked(int row, RowOutputs& o)
{
    if (o.draining) return;
    o.draining = true;
    if (!RunOnCallThread([row] { Drain(row); })) o.draining = false;
}

std::string DeviceLine(const char* const (&message)[2], int row, std::uint32_t not_made)
{
    const DeviceTreeStr& d = DevicesTree[row];
    char text[512];
    std::snprintf(text, sizeof text, Msg(message), CatalogueOf(d).full_name, RowText(d.serial).c_str(),
                  static_cast<unsigned>(DeviceCallLimitMs / 1000), static_cast<unsigned>(not_made));
    return text;
}

} // namespace

void PrepareDeviceOutputs()
{
    for (RowOutputs& o : g_rows) {
        o.told = false;
        o.not_made = 0;
        o.held_at_end = false;
        o.ttl_in = AdcSetting.ttl_in;
    }
}

void AskDeviceOutputs(int row, const OutputRequestStr& request)
{
    if (!ValidRow(row)) return;
    RowOutputs& o = Of(row);
    if (Unanswered(o)) {
        o.not_made.fetch_add(1);
        return;
    }
    const std::scoped_lock hold(o.mutex);
    o.queue.push_back(request);
    StartDrainingLocked(row, o);
}

std::int32_t AskTtlInputs(int row)
{
    if (!ValidRow(row)) return 0;
    RowOutputs& o = Of(row);
    if (Unanswered(o)) {
        o.not_made.fetch_add(1);
    } else {
        const std::scoped_lock hold(o.mutex);
        o.read_asked = true;
        StartDrainingLocked(row, o);
    }
    return o.ttl_in.load();
}

void EndDeviceOutputs()
{
    const std::uint64_t began_ns = util::MonotonicNs();
    for (;;) {
        bool under_way = false;
        for (int row = 0; row < MaxDevices; ++row) {
            RowOutputs& o = Of(row);
            if (Unanswered(o)) continue;
            const std::scoped_lock hold(o.mutex);
            // The inputs are read no more; the requests queued are made.
            o.read_asked = false;
            if (!o.queue.empty()) StartDrainingLocked(row, o);
            under_way = under_way || o.draining;
        }
        if (!under_way || LimitPassed(began_ns)) break;
        if (!AnswerTheWindow()) os::SleepMs(1);
    }
    for (int row = 0; row < MaxDevices; ++row) {
        RowOutputs& o = Of(row);
        const std::scoped_lock hold(o.mutex);
        if (!o.draining) {
            // No thread could be had for them.
            o.not_made += static_cast<std::uint32_t>(o.queue.size());
            o.queue.clear();
            continue;
        }
        // A call still under way: the device is told, and used again only
        // once it has answered.
        GiveUpLocked(o);
        o.held_at_end = true;
        if (!o.held) o.held = HoldRowInCall(row);
    }
    ShowDeviceOutputWords();
}

bool MakeOutputsWithinLimit(int row, std::span<const OutputRequestStr> requests)
{
    if (!ValidRow(row) || requests.empty()) return true;
    // Shared with the call, which may outlive this.
    const auto asked = std::make_shared<const std::vector<OutputRequestStr>>(requests.begin(), requests.end());
    const auto made = std::make_shared<std::atomic<std::size_t>>(0);
    const auto make = [asked, made](int r) {
        for (const OutputRequestStr& request : *asked) {
            MakeRequest(r, request);
            made->fetch_add(1);
        }
        return 0;
    };
    const bool answered = CallRowWithinLimit(row, make, AnswerTheWindow).has_value();
    if (!answered) {
        RowOutputs& o = Of(row);
        o.told = true;
        o.not_made += static_cast<std::uint32_t>(asked->size() - std::min(asked->size(), made->load()));
    }
    ShowDeviceOutputWords();
    return answered;
}

bool OutputsHeldAtRunEnd(int row) { return ValidRow(row) && Of(row).held_at_end.load(); }

void ShowDeviceOutputWords()
{
    for (RowOutputs& o : g_rows) {
        if (o.panel_ttl_out_new.exchange(false, std::memory_order_acq_rel)) AdcSetting.ttl_out = o.panel_ttl_out.load();
        if (o.panel_ttl_in_new.exchange(false, std::memory_order_acq_rel)) AdcSetting.ttl_in = o.panel_ttl_in.load();
    }
}

std::string OutputsUnansweredNowText()
{
    std::string text;
    for (int row = 0; row < DevicesN; ++row)
        if (Unanswered(Of(row))) text += DeviceLine(U7027String, row, Of(row).not_made.load());
    return text;
}

std::string TakeOutputsUnansweredReport()
{
    std::string text;
    for (int row = 0; row < DevicesN; ++row) {
        RowOutputs& o = Of(row);
        if (!o.told.exchange(false)) continue;
        if (!text.empty()) text += '\n';
        text += DeviceLine(U7028String, row, o.not_made.exchange(0));
    }
    return text;
}
