// The simulated high-speed family. Devices come from the scenario; a
// streaming device's words are computed when they are received, from the
// signal functions and the simulation clock.
#include "rx/rx900api.h"

#include "board/sim_codes.h"
#include "rx/rx_sim.h"
#include "sim/sim_core.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <charconv>
#include <chrono>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <memory>
#include <mutex>
#include <type_traits>
#include <thread>

// The handle's record: the library keeps the handles it made.
struct Rx900Device {};

namespace sim::rx {

// The call record of a test program (rx_sim.h); null in the program.
[[gnu::weak]] bool CallsRecorded();
// Both functions are weak, so their addresses are null when nothing defines them. RecordCall is
// reached only after CallsRecorded exists and has returned true, so a program that defines one
// must define both.
[[gnu::weak]] void RecordCall(std::string line);

namespace {

// Indexed by LChannel::range, so the order is part of the interface: range 0 is 10 V and range 5
// is 0.2 V. Words and RX900_ProcessData both use this table, which keeps codes and volts
// consistent.
constexpr std::array<double, RX900_RANGES> kRangeVolts = {10, 5, 2, 1, 0.5, 0.2};
constexpr double kCodeFullScale = RX900_CODE_FULL_SCALE;
constexpr double kMaxAdcHz = 2'000'000;
constexpr double kMinAdcHz = 100;

constexpr std::string_view kDefaultDevices = "rx920 RX920-00117\n"
                                             "rx910 RX910-00042 usb\n"
                                             "rx910 RX910-00051 ip=192.168.1.51\n";

// Recursive, so a thread that already holds it through LibraryMutex can still call the functions
// here that lock it again.
std::recursive_mutex g_mutex;
bool g_initialised = false;
bool g_create_fails = false;
// Devices are held by pointer so that a Device* stays valid while the vector grows. Those pointers
// end when LoadScenario clears the list.
std::vector<std::unique_ptr<Device>> g_devices;
// A handle is only an identity: its record is empty, and the link to an open device is kept in
// Device::owner.
std::vector<std::unique_ptr<Rx900Device>> g_handles;

bool SameSerial(std::string_view a, std::string_view b)
{
    // The sizes are compared first because std::equal reads as many characters from b as a has.
    // The casts are needed because toupper is undefined for negative char values.
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::toupper(static_cast<unsigned char>(x)) == std::toupper(static_cast<unsigned char>(y));
           });
}

// "a.b.c.d" as a number with a in the top byte; false when not four numbers.
bool ParseAddress(std::string_view text, std::uint32_t& out)
{
    out = 0;
    for (int i = 0; i < 4; ++i) {
        unsigned part = 0;
        // from_chars stops at the first character that is not a digit and takes neither a sign nor
        // a leading space, so "-1" and " 1" both fail here.
        auto [p, ec] = std::from_chars(text.data(), text.data() + text.size(), part);
        if (ec != std::errc{} || part > 255) return false;
        out = (out << 8) | part;
        text.remove_prefix(static_cast<std::size_t>(p - text.data()));
        if (i < 3) {
            if (text.empty() || text[0] != '.') return false;
            text.remove_prefix(1);
        }
    }
    return text.empty();
}

bool AddDevice(const sim::ScenarioLine& line)
{
    // The longest serial accepted is 31 characters. SerialList and RX900_GetDevInfo copy it into
    // 32-byte fields without checking again, and rely on this limit for the closing zero.
    if (line.args.empty() || line.args[0].size() >= RX900_SERIAL_CHARS) return false;
    auto d = std::make_unique<Device>();
    d->model = line.keyword == "rx920" ? Model::Rx920 : Model::Rx910;
    d->serial = line.args[0];
    d->serial_number = SerialNumberOf(d->serial);
    for (std::size_t i = 1; i < line.args.size(); ++i) {
        const std::string& opt = line.args[i];
        // One unknown option refuses the whole line, and an rx920 line takes no options at all.
        if (d->model == Model::Rx910 && opt == "usb") d->usb = true;
        else if (d->model == Model::Rx910 && opt.rfind("ip=", 0) == 0) {
            if (!ParseAddress(std::string_view(opt).substr(3), d->ip)) return false;
        } else return false;
    }
    if (d->model == Model::Rx910 && d->ip == 0) d->usb = true;
    g_devices.push_back(std::move(d));
    return true;
}

void LoadScenario()
{
    // This destroys the devices and the handles together, so open state, settings and any Device*
    // held elsewhere are gone afterwards.
    g_devices.clear();
    g_handles.clear();
    std::vector<sim::ScenarioLine> lines;
    for (const auto& l : sim::Scenario())
        if (l.keyword == "rx920" || l.keyword == "rx910") lines.push_back(l);
    // A scenario of its own describes the whole hardware set: it holds no
    // high-speed device unless it names one.
    if (lines.empty() && sim::ScenarioSource() == "built-in scenario") lines = sim::ParseScenario(kDefaultDevices);
    // A line that AddDevice refuses is logged and skipped, and the remaining lines still load.
    for (const auto& l : lines) {
        if (AddDevice(l)) continue;
        std::string text = "rx900api: scenario line ignored: " + l.keyword;
        for (const auto& a : l.args) text += " " + a;
        sim::LogCall(text);
    }
    g_initialised = true;
}

void EnsureInitialised()
{
    if (!g_initialised) LoadScenario();
}

// The text a call is recorded with (a text, or a function that makes it):
// made only when a test program keeps a record, never in the program.
template <class Text>
std::string TextOf(Text&& text)
{
    // A callable is run here and not by the caller, so the cost of building its text is paid only
    // when Record gets this far.
    if constexpr (std::is_invocable_v<Text&>) return std::string(text());
    else return std::string(text);
}

template <class Text>
void Record(Text&& text)
{
    // The address is tested before the call, since calling an undefined weak function would jump
    // to null.
    if (CallsRecorded != nullptr && CallsRecorded()) RecordCall(TextOf(text));
}

// to_chars writes the shortest text that reads back as the same double, whatever the locale:
// 2000000 becomes "2e+06" while 1500000 stays "1500000". The longest double fits in the buffer.
std::string Num(double v)
{
    char buf[32];
    auto [p, ec] = std::to_chars(buf, buf + sizeof buf, v);
    return std::string(buf, p);
}

Device* FindSerial(const std::string& serial)
{
    EnsureInitialised();
    // With duplicate serials the first device in scenario order is found. Presence is not looked
    // at here; OpenDevice checks it.
    for (auto& d : g_devices)
        if (SameSerial(d->serial, serial)) return d.get();
    return nullptr;
}

bool KnownHandle(RX900_HANDLE h)
{
    EnsureInitialised();
    // The handle is compared by address and not dereferenced, so a handle that was already freed
    // can be passed in.
    return h && std::any_of(g_handles.begin(), g_handles.end(), [h](auto& p) { return p.get() == h; });
}

// The device open through h, or null with *code the reason.
Device* Opened(RX900_HANDLE h, std::int32_t* code)
{
    if (!KnownHandle(h)) {
        *code = RX900_ERR_HANDLE;
        return nullptr;
    }
    // At most one device can match, because OpenDevice refuses a handle that already has one open.
    // On success *code is left as the caller set it.
    for (auto& d : g_devices)
        if (d->owner == h) return d.get();
    *code = RX900_ERR_NOT_OPEN;
    return nullptr;
}

// Runs f on the device open through h, recording the call.
template <class Text, class F>
std::int32_t WithDevice(RX900_HANDLE h, Text&& call, F&& f)
{
    // The lock is held until f returns, so f can use the device without locking but must not wait
    // in here.
    std::lock_guard lock(g_mutex);
    std::int32_t code = RX900_OK;
    Device* d = Opened(h, &code);
    // Recorded after the lookup so that the text can name the serial, and before f runs, so it
    // shows the arguments as they were passed even when f overwrites them.
    Record([&] { return TextOf(call) + (d ? " " + d->serial : std::string(" (no device)")); });
    return d ? f(*d) : code;
}

bool Failing(const Device& d, Fault f) { return (d.faults & FaultBit(f)) != 0; }

// The sampling clock: the reference, or the external clock for other sources.
double SamplingClock(const Device& d) { return d.s.clock_source == 0 ? d.s.ref_hz : d.s.ext_ref_hz; }

std::uint64_t ElapsedNs(const Device& d)
{
    // Once the stream is stopped, time stands still at stop_ns. Words converted before the stop
    // therefore stay readable, and no new ones appear.
    std::uint64_t now = d.s.streaming ? sim::NowNs() : d.stop_ns;
    // A nonzero silent_ns is the moment after which the device produces nothing more, even while
    // it is still streaming.
    if (d.silent_ns != 0) now = std::min(now, d.silent_ns);
    return now > d.start_ns ? now - d.start_ns : 0;
}

std::uint64_t WordsProduced(const Device& d)
{
    if (d.waiting_edge || d.stream_table.empty()) return 0;
    // The arguments are the clock ticks elapsed, the ticks in a frame, the ticks in a conversion
    // and the conversions in a frame. A stream waiting for its start edge was already answered
    // with 0 above.
    return ConversionsDone(TicksIn(ElapsedNs(d), d.clock_hz), d.frame_div * d.adc_div, d.adc_div,
                           d.stream_table.size());
}

// Words [from, from + n) of the stream: each the code of its logical
// channel, the channel's index in bits 16-23 and the frame's low byte in
// bits 24-31.
void Words(const Device& d, std::uint64_t from, std::uint32_t* words, std::uint64_t n)
{
    // Taken from the integer dividers and not from the stored frame_hz, so it agrees with the
    // timing in WordsProduced: 2,000,000 Hz with adc_div 2 and frame_div 4 gives 250,000 frames a
    // second.
    const double frame_hz = static_cast<double>(d.clock_hz) / static_cast<double>(d.frame_div * d.adc_div);
    // Computes the codes of one logical channel over consecutive frames; put then spreads that
    // column over the interleaved words.
    const auto codes = [&](int li, std::uint64_t first_frame, std::span<std::int32_t> out) {
        const LChannel& lc = d.stream_table[static_cast<std::size_t>(li)];
        const Converter converter{kRangeVolts[static_cast<std::size_t>(lc.range)], kCodeFullScale, -8192, 8191};
        sim::SignalCodes(d.serial_number, lc.physical, first_frame, frame_hz, converter, out);
    };
    const std::size_t nch = d.stream_table.size();
    const auto put = [&](std::uint64_t i, int li, std::uint64_t first_frame, std::span<const std::int32_t> column) {
        PutColumn(words + i, nch, column, [&](std::size_t j, std::int32_t code) {
            // The code goes through 16-bit types so that the sign bits of a negative code do not
            // spill into the channel and frame fields. Frame 258, channel 3, code -2 gives
            // 0x0203FFFE.
            return (static_cast<std::uint32_t>((first_frame + j) & 0xFF) << 24) |
                   (static_cast<std::uint32_t>(li) << 16) | static_cast<std::uint16_t>(static_cast<std::int16_t>(code));
        });
    };
    // The bounds count words, not frames, and from may fall in the middle of a frame because
    // Receive continues wherever the last read ended.
    InterleavedSamples(from, from + n, static_cast<int>(nch), codes, put);
}

void StopStream(Device& d)
{
    // stop_ns is taken only while streaming, so a second stop does not move it forward and make
    // extra words appear. It must come before the flag is cleared.
    if (d.s.streaming) d.stop_ns = sim::NowNs();
    d.s.streaming = false;
}

void ResetSettings(Device& d)
{
    // Only the settings and the stream state start afresh. Faults, answer delays, digital outputs
    // and DAC values belong to the device and survive a reopening.
    d.s = Settings{};
    d.s.open = true;
    d.s.ref_hz = 2'000'000;
    // A zero adc_div makes RX900_Configure refuse until the rates have been set.
    d.clock_hz = d.adc_div = d.frame_div = 0;
    d.stream_table.clear();
    d.received = 0;
    d.start_ns = d.stop_ns = 0;
}

template <class Text>
std::int32_t OpenDevice(RX900_HANDLE h, Device* d, Text&& call)
{
    std::int32_t code = RX900_OK;
    // The order decides which error is reported when several apply. Opened writes
    // RX900_ERR_NOT_OPEN into code for a handle that is free to use, which is why the last branch
    // sets it back to RX900_OK.
    if (!KnownHandle(h)) code = RX900_ERR_HANDLE;
    else if (Opened(h, &code)) code = RX900_ERR_STATE;
    else if (!d || !d->present) code = RX900_ERR_NOT_FOUND;
    else if (d->owner) code = RX900_ERR_BUSY;
    else if (Failing(*d, Fault::Open)) code = RX900_ERR_DEVICE;
    else code = RX900_OK;
    Record([&] { return TextOf(call) + " result=" + std::to_string(code); });
    if (code != RX900_OK) return code;
    d->owner = h;
    ResetSettings(*d);
    return RX900_OK;
}

// Receives what the device holds, up to count words.
std::int32_t Receive(Device& d, std::uint32_t* words, std::uint32_t count)
{
    if (!d.present || Failing(d, Fault::Recv)) return RX900_ERR_DEVICE;
    // The table is filled only by RX900_StreamsStart, so before the first start there is nothing
    // to read and the result is 0.
    if (d.stream_table.empty()) return 0;
    const std::uint64_t produced = WordsProduced(d);
    // Exactly RX900_DEVICE_BUFFER_WORDS unread words still fit; one more overflows. The unread
    // words are then skipped, and the next call goes on from the conversions made after this
    // moment.
    if (d.overflow_forced || produced - d.received > RX900_DEVICE_BUFFER_WORDS) {
        d.overflow_forced = false;
        ++d.overflows;
        d.received = produced;
        return RX900_ERR_OVERFLOW;
    }
    std::uint64_t n = std::min<std::uint64_t>(produced - d.received, count);
    // A nonzero recv_chunk makes reads come back short, even when more words are ready.
    if (d.recv_chunk) n = std::min<std::uint64_t>(n, d.recv_chunk);
    Words(d, d.received, words, n);
    d.received += n;
    // n cannot exceed the device buffer size, so the cast does not turn it into a negative code.
    return static_cast<std::int32_t>(n);
}

// Nanoseconds from now until the next word is there (0: never).
std::uint64_t NsToNextWord(const Device& d)
{
    if (!d.s.streaming || d.waiting_edge || d.stream_table.empty()) return 0;
    const std::uint64_t nch = d.stream_table.size();
    const std::uint64_t next = d.received;
    // Whole frames before the word, plus the conversions up to and including it. With 3 channels,
    // frame_div 4 and adc_div 2, word 7 is the second of frame 2: 2*4*2 + 2*2 = 20 ticks.
    const std::uint64_t ticks = next / nch * d.frame_div * d.adc_div + (next % nch + 1) * d.adc_div;
    const std::uint64_t due = d.start_ns + NsFor(ticks, d.clock_hz);
    const std::uint64_t now = sim::NowNs();
    // A word that is already due gives 1 and not 0, because 0 tells RX900_Recv to give up waiting.
    return due > now ? due - now : 1;
}

} // namespace

std::int32_t SerialList(Route route, char (*serials)[RX900_SERIAL_CHARS], std::uint32_t capacity)
{
    std::lock_guard lock(g_mutex);
    EnsureInitialised();
    std::int32_t n = 0;
    for (const auto& d : g_devices) {
        // A module that has only an address is left out of the USB list. For the built-in devices
        // that list holds RX910-00042 alone.
        const bool listed = route == Route::Pci ? d->model == Model::Rx920 : d->model == Model::Rx910 && d->usb;
        if (!d->present || !listed) continue;
        // Devices beyond capacity are still counted, so a null array or a small one tells the
        // caller how much room is needed: two modules with capacity 1 fill one entry and return 2.
        if (serials && static_cast<std::uint32_t>(n) < capacity) {
            std::memset(serials[n], 0, RX900_SERIAL_CHARS);
            std::memcpy(serials[n], d->serial.data(), d->serial.size());
        }
        ++n;
    }
    Record([&] {
        return std::string(route == Route::Pci ? "RX920_GetSerialList" : "RX910_UsbGetSerialList") +
               " capacity=" + std::to_string(capacity) + " result=" + std::to_string(n);
    });
    return n;
}

std::int32_t OpenBySerial(RX900_HANDLE h, Route route, const char* serial)
{
    std::lock_guard lock(g_mutex);
    EnsureInitialised();
    // A null serial is looked up as an empty text, so the call can be recorded like any other.
    const std::string text = serial ? serial : "";
    Device* d = FindSerial(text);
    // A device that exists but is not reachable by this route is reported as not found, just as an
    // unknown serial is.
    if (d && (route == Route::Pci ? d->model != Model::Rx920 : d->model != Model::Rx910 || !d->usb)) d = nullptr;
    return OpenDevice(h, d, [&] { return std::string(route == Route::Pci ? "RX920_Open " : "RX910_OpenUsb ") + text; });
}

namespace {

Device* DeviceAtAddress(std::uint32_t address)
{
    EnsureInitialised();
    Device* found = nullptr;
    // The search does not stop at a match, so of several modules with the same address the last
    // one is taken. The test for 0 keeps USB modules from matching address 0.
    for (auto& d : g_devices)
        if (d->model == Model::Rx910 && d->ip != 0 && d->ip == address) found = d.get();
    return found;
}

// A late answer is waited out without the library's lock, so that the
// other devices' calls go on meanwhile.
void WaitLate(std::uint32_t ms)
{
    if (ms == 0) return;
    // An installed wait function replaces the waiting below entirely.
    if (const auto wait = LateAnswerWait().load(std::memory_order_acquire)) return wait(ms);
    const std::uint64_t until = sim::NowNs() + std::uint64_t{ms} * 1'000'000;
    while (sim::WaitForWords(until)) {}
}

// A device slow to answer an open by its address.
void WaitLateOpen(std::uint32_t address)
{
    std::uint32_t ms = 0;
    {
        // The delay is copied out and the lock released at the end of this block. The Device* is
        // not kept, since a reload during the wait would destroy it.
        std::lock_guard lock(g_mutex);
        if (const Device* d = DeviceAtAddress(address)) ms = d->open_delay_ms;
    }
    WaitLate(ms);
}

// A device slow to answer the setting of its rates.
void WaitLateRateSetting(RX900_HANDLE h)
{
    std::uint32_t ms = 0;
    {
        std::lock_guard lock(g_mutex);
        std::int32_t code = RX900_OK;
        // With no open device the delay stays 0, and the error is left for WithDevice to report.
        if (const Device* d = Opened(h, &code)) ms = d->rate_delay_ms;
    }
    WaitLate(ms);
}

} // namespace

std::atomic<void (*)(std::uint32_t ms)>& LateAnswerWait()
{
    static std::atomic<void (*)(std::uint32_t ms)> wait{nullptr};
    return wait;
}

std::int32_t OpenByAddress(RX900_HANDLE h, std::uint32_t address)
{
    // This must come before the lock is taken. The device is looked up again afterwards because
    // the list may have changed during the wait.
    WaitLateOpen(address);
    std::lock_guard lock(g_mutex);
    Device* found = DeviceAtAddress(address);
    return OpenDevice(h, found, [&] {
        return "RX910_OpenByIpAddr " + std::to_string(address >> 24) + "." + std::to_string((address >> 16) & 255) +
               "." + std::to_string((address >> 8) & 255) + "." + std::to_string(address & 255);
    });
}

std::int32_t SetAdcFreq(RX900_HANDLE h, const char* call, double* adc_hz, double* frame_hz)
{
    const auto args = [&] {
        return std::string(call) + (adc_hz ? " adc=" + Num(*adc_hz) : "") +
               (frame_hz ? " frame=" + Num(*frame_hz) : "");
    };
    // Waited out here because WithDevice would hold the lock for the whole delay.
    WaitLateRateSetting(h);
    return WithDevice(h, args, [&](Device& d) -> std::int32_t {
        if (!adc_hz || !frame_hz) return RX900_ERR_PARAMETER;
        const double clock = SamplingClock(d);
        const auto nch = static_cast<double>(d.s.table.size());
        // The logical channel count must be set first, since it limits the frame rate. Written as
        // !(clock >= 1), the test also refuses a NaN clock.
        if (!(clock >= 1) || nch < 1) return RX900_ERR_STATE;
        const double clock_hz = std::round(clock);
        // The smallest divider that keeps the ADC within its maximum: a 10 MHz external clock
        // gives 5.
        const double div_lo = std::max(1.0, std::ceil(clock_hz / kMaxAdcHz));
        // For a clock below the minimum rate the floor is 0, so the upper limit is raised to
        // div_lo; std::clamp needs its limits in order.
        const double div_hi = std::max(div_lo, std::floor(clock_hz / kMinAdcHz));
        const double want_adc = std::isfinite(*adc_hz) && *adc_hz > 0 ? *adc_hz : kMaxAdcHz;
        // The rate made can lie above or below the request: 300,000 Hz from a 2 MHz clock gives
        // 6.67, rounded to 7, so 285,714.29 Hz.
        const double adc_div = std::clamp(std::round(clock_hz / want_adc), div_lo, div_hi);
        const double adc = clock_hz / adc_div;
        const double want_frame = std::isfinite(*frame_hz) && *frame_hz > 0 ? *frame_hz : adc / nch;
        // A frame must have room for one conversion per logical channel, hence the lower limit.
        // Asking for 10,000 Hz at an ADC rate of 285,714.29 Hz gives 29 and a frame rate of
        // 9,852.22 Hz.
        const double frame_div = std::clamp(std::round(adc / want_frame), nch, 2147483648.0);
        // The stream is timed from these three integers; the frequencies stored below are what
        // they work out to.
        d.clock_hz = static_cast<std::uint64_t>(clock_hz);
        d.adc_div = static_cast<std::uint64_t>(adc_div);
        d.frame_div = static_cast<std::uint64_t>(frame_div);
        d.s.adc_hz = *adc_hz = adc;
        d.s.frame_hz = *frame_hz = adc / frame_div;
        return RX900_OK;
    });
}

std::recursive_mutex& LibraryMutex() { return g_mutex; }

// Takes no lock of its own. The caller should hold LibraryMutex for as long as it uses the
// pointer.
Device* DeviceOfSerial(const std::string& serial) { return FindSerial(serial); }

bool& CreateFails() { return g_create_fails; }

// Also takes no lock, and it drops every handle and every open device.
void ReloadDevices() { LoadScenario(); }

} // namespace sim::rx

using namespace sim::rx;

extern "C" {

RX900_HANDLE RX900_Create(void)
{
    std::lock_guard lock(g_mutex);
    EnsureInitialised();
    Record([] { return std::string("RX900_Create") + (g_create_fails ? " result=null" : ""); });
    if (g_create_fails) return nullptr;
    g_handles.push_back(std::make_unique<Rx900Device>());
    // The library keeps ownership: the handle stays valid until RX900_Free or a reload.
    return g_handles.back().get();
}

int32_t RX900_Close(RX900_HANDLE h)
{
    return WithDevice(h, "RX900_Close", [](Device& d) {
        // The handle itself survives and can open a device again. A stop fault does not hinder
        // closing, as only RX900_StreamsStop looks at it.
        StopStream(d);
        d.owner = nullptr;
        d.s.open = false;
        return RX900_OK;
    });
}

int32_t RX900_Free(RX900_HANDLE h)
{
    std::lock_guard lock(g_mutex);
    Record("RX900_Free");
    if (!KnownHandle(h)) return RX900_ERR_HANDLE;
    // The device is released before the handle is erased. A later handle could be allocated at the
    // same address and would otherwise appear to own this device.
    for (auto& d : g_devices)
        if (d->owner == h) {
            StopStream(*d);
            d->owner = nullptr;
            d->s.open = false;
        }
    std::erase_if(g_handles, [h](auto& p) { return p.get() == h; });
    return RX900_OK;
}

int32_t RX900_GetDevInfo(RX900_HANDLE h, RX900_DEVICE_INFO* info)
{
    return WithDevice(h, "RX900_GetDevInfo", [&](Device& d) {
        if (!info) return RX900_ERR_PARAMETER;
        // The zeroes supply the ends of the texts, because the copies below carry none.
        std::memset(info, 0, sizeof *info);
        std::memcpy(info->name, d.model == Model::Rx920 ? "RX920" : "RX910", 5);
        std::memcpy(info->serial, d.serial.data(), d.serial.size());
        // usb is tested before Ethernet, so a module that has both reports USB.
        info->interface_kind = d.model == Model::Rx920 ? RX900_INTERFACE_PCIE
                               : d.usb                 ? RX900_INTERFACE_USB
                                                       : RX900_INTERFACE_ETHERNET;
        info->channels = RX900_PHYSICAL_CHANNELS;
        info->ip_address = d.ip;
        std::memcpy(info->firmware, "1.0", 3);
        return RX900_OK;
    });
}

int32_t RX900_BfLoadFirmware(RX900_HANDLE h, const char* path)
{
    const auto call = [&] { return std::string("RX900_BfLoadFirmware ") + (path ? path : "(null)"); };
    return WithDevice(h, call, [&](Device& d) {
        std::error_code ec;
        // A failed load also clears firmware that was loaded before. !ec comes last because
        // file_size returns a huge value on failure, which would pass the test for more than 0.
        d.s.firmware = path && !Failing(d, Fault::Firmware) && std::filesystem::is_regular_file(path, ec) &&
                       std::filesystem::file_size(path, ec) > 0 && !ec;
        return d.s.firmware ? RX900_OK : RX900_ERR_FIRMWARE;
    });
}

int32_t RX900_BfCheckFirmwareIsLoaded(RX900_HANDLE h, int32_t* loaded)
{
    return WithDevice(h, "RX900_BfCheckFirmwareIsLoaded", [&](Device& d) {
        if (!loaded) return RX900_ERR_PARAMETER;
        *loaded = d.s.firmware ? 1 : 0;
        // The flag is written even when the result is an error, so the caller gets 0 together with
        // RX900_ERR_FIRMWARE.
        return d.s.firmware ? RX900_OK : RX900_ERR_FIRMWARE;
    });
}

int32_t RX900_SetMode(RX900_HANDLE h, int32_t mode)
{
    return WithDevice(h, [&] { return "RX900_SetMode " + std::to_string(mode); }, [&](Device& d) {
        if (mode != 0 && mode != 1) return RX900_ERR_PARAMETER;
        if (mode == 1 && !d.s.firmware) return RX900_ERR_FIRMWARE;
        d.s.mode = mode;
        return RX900_OK;
    });
}

int32_t RX900_SetRefFreq(RX900_HANDLE h, double hz)
{
    return WithDevice(h, [&] { return "RX900_SetRefFreq " + Num(hz); }, [&](Device& d) {
        if (hz != 2'000'000 && hz != 1'500'000) return RX900_ERR_PARAMETER;
        // The new reference takes effect on the sampling only at the next RX900_SetAdcFreq, which
        // works out the dividers.
        d.s.ref_hz = hz;
        return RX900_OK;
    });
}

int32_t RX900_SetExtRefFreqValue(RX900_HANDLE h, double hz)
{
    return WithDevice(h, [&] { return "RX900_SetExtRefFreqValue " + Num(hz); }, [&](Device& d) {
        // 0 is accepted, but while an external source is selected RX900_SetAdcFreq then answers
        // RX900_ERR_STATE.
        if (!std::isfinite(hz) || hz < 0 || hz > 100'000'000) return RX900_ERR_PARAMETER;
        d.s.ext_ref_hz = hz;
        return RX900_OK;
    });
}

int32_t RX900_SetSyncMode(RX900_HANDLE h, int32_t source)
{
    return WithDevice(h, [&] { return "RX900_SetSyncMode " + std::to_string(source); }, [&](Device& d) {
        if (source < 0 || source > 5) return RX900_ERR_PARAMETER;
        d.s.clock_source = source;
        return RX900_OK;
    });
}

int32_t RX900_SetSyncStartMode(RX900_HANDLE h, int32_t source)
{
    return WithDevice(h, [&] { return "RX900_SetSyncStartMode " + std::to_string(source); }, [&](Device& d) {
        if (source < 0 || source > 5) return RX900_ERR_PARAMETER;
        d.s.start_source = source;
        return RX900_OK;
    });
}

int32_t RX900_SetLChannelCount(RX900_HANDLE h, int32_t count)
{
    return WithDevice(h, [&] { return "RX900_SetLChannelCount " + std::to_string(count); }, [&](Device& d) {
        if (count < 1 || count > RX900_MAX_LCHANNELS) return RX900_ERR_PARAMETER;
        // Earlier entries are discarded even when the count is unchanged, so the channels have to
        // be set again and the device configured again.
        d.s.table.assign(static_cast<std::size_t>(count), LChannel{});
        d.s.configured = false;
        return RX900_OK;
    });
}

int32_t RX900_SetLChannel(RX900_HANDLE h, int32_t index, int32_t physical, int32_t mode, int32_t range,
                          int32_t reserved)
{
    (void)reserved;
    const auto args = [&] {
        return "RX900_SetLChannel i=" + std::to_string(index) + " p=" + std::to_string(physical) +
               " mode=" + std::to_string(mode) + " range=" + std::to_string(range);
    };
    return WithDevice(h, args, [&](Device& d) {
        // A differential channel uses two inputs, so physical 16 is valid in mode 0 and refused in
        // mode 1.
        const int channels = mode == 1 ? RX900_PHYSICAL_CHANNELS / 2 : RX900_PHYSICAL_CHANNELS;
        if (index < 0 || static_cast<std::size_t>(index) >= d.s.table.size() || (mode != 0 && mode != 1) ||
            physical < 0 || physical >= channels || range < 0 || range >= RX900_RANGES)
            return RX900_ERR_PARAMETER;
        d.s.table[static_cast<std::size_t>(index)] = {physical, mode, range};
        // A running stream is not affected, because it works from its own copy in stream_table.
        d.s.configured = false;
        return RX900_OK;
    });
}

int32_t RX900_SetAdcFreq(RX900_HANDLE h, double* adc_hz, double* frame_hz)
{
    return sim::rx::SetAdcFreq(h, "RX900_SetAdcFreq", adc_hz, frame_hz);
}

int32_t RX900_SetDinFreq(RX900_HANDLE h, double* hz)
{
    return WithDevice(h, [&] { return "RX900_SetDinFreq " + (hz ? Num(*hz) : std::string("(null)")); }, [&](Device& d) {
        const double clock = std::round(SamplingClock(d));
        if (!hz || !std::isfinite(*hz) || *hz <= 0 || clock < 1) return RX900_ERR_PARAMETER;
        // A request far above the clock rounds to a divider of 0, which is raised to 1: asking for
        // 8 MHz from a 2 MHz clock gives 2 MHz.
        d.s.din_hz = *hz = clock / std::max(1.0, std::round(clock / *hz));
        return RX900_OK;
    });
}

int32_t RX900_Configure(RX900_HANDLE h, int32_t flags)
{
    return WithDevice(h, [&] { return "RX900_Configure " + std::to_string(flags); }, [&](Device& d) {
        if (Failing(d, Fault::Configure)) return RX900_ERR_DEVICE;
        const bool table_set = !d.s.table.empty() && std::all_of(d.s.table.begin(), d.s.table.end(),
                                                                 [](const LChannel& c) { return c.physical >= 0; });
        // Needs a table with each channel set, rates from RX900_SetAdcFreq and a stopped stream.
        if (!table_set || d.adc_div == 0 || d.s.streaming) return RX900_ERR_STATE;
        d.s.configured = true;
        return RX900_OK;
    });
}

int32_t RX900_StreamsEnable(RX900_HANDLE h, int32_t adc)
{
    return WithDevice(h, [&] { return "RX900_StreamsEnable " + std::to_string(adc); }, [&](Device& d) {
        d.s.enabled = adc != 0;
        return RX900_OK;
    });
}

int32_t RX900_StreamsStart(RX900_HANDLE h)
{
    return WithDevice(h, "RX900_StreamsStart", [&](Device& d) {
        if (Failing(d, Fault::Start)) return RX900_ERR_DEVICE;
        if (!d.s.configured || !d.s.enabled) return RX900_ERR_STATE;
        // The table is copied so that later channel settings do not change how the words of this
        // stream are made or converted.
        d.stream_table = d.s.table;
        d.s.streaming = true;
        // With an external start source the stream counts as running but yields no words while
        // this flag is set.
        d.waiting_edge = d.s.start_source != 0;
        d.start_ns = sim::NowNs();
        d.silent_ns = 0;
        d.received = 0;
        d.overflow_forced = false;
        return RX900_OK;
    });
}

int32_t RX900_StreamsStop(RX900_HANDLE h)
{
    return WithDevice(h, "RX900_StreamsStop", [&](Device& d) {
        // On this fault the stream keeps running.
        if (Failing(d, Fault::Stop)) return RX900_ERR_DEVICE;
        StopStream(d);
        return RX900_OK;
    });
}

// Polled for every read: not recorded.
int32_t RX900_Recv(RX900_HANDLE h, uint32_t* words, uint32_t count, uint32_t timeout_ms)
{
    std::unique_lock lock(g_mutex);
    // Widened before multiplying, as the product would overflow 32 bits from 4,295 ms upwards.
    const std::uint64_t deadline = sim::NowNs() + std::uint64_t{timeout_ms} * 1'000'000;
    for (;;) {
        std::int32_t code = RX900_OK;
        // Looked up again on each pass: the lock is released during the sleep, so the device may
        // have been closed or the handle freed meanwhile.
        Device* d = Opened(h, &code);
        if (!d) return code;
        if (!words && count) return RX900_ERR_PARAMETER;
        const std::int32_t n = Receive(*d, words, count);
        // Errors leave here too, being nonzero. A manual clock does not advance by itself, so
        // sleeping for the next word would be pointless.
        if (n != 0 || sim::ManualClock() || count == 0) return n;
        // Nothing yet: wait for the next word, at most until the time-out.
        const std::uint64_t now = sim::NowNs();
        const std::uint64_t wait = NsToNextWord(*d);
        if (wait == 0 || now >= deadline) return 0;
        // Other threads need the lock during the sleep, for instance to stop this stream.
        lock.unlock();
        std::this_thread::sleep_for(std::chrono::nanoseconds(std::min(wait, deadline - now)));
        lock.lock();
    }
}

// Called once per read: not recorded.
int32_t RX900_ProcessData(RX900_HANDLE h, const uint32_t* words, uint32_t count, int32_t flags, double* values,
                          uint32_t* values_n, void* reserved1, void* reserved2)
{
    (void)reserved1;
    (void)reserved2;
    std::lock_guard lock(g_mutex);
    std::int32_t code = RX900_OK;
    Device* d = Opened(h, &code);
    if (!d) return code;
    if (flags != 1 || !values_n || (count && (!words || !values))) return RX900_ERR_PARAMETER;
    // Words are converted with the table they were made with, and with the current settings only
    // if no stream was started since the device was opened.
    const auto& table = d->stream_table.empty() ? d->s.table : d->stream_table;
    for (uint32_t i = 0; i < count; ++i) {
        const std::uint32_t li = (words[i] >> 16) & 0xFF;
        // A word with an unknown channel ends the call: values may be partly filled by then, and
        // *values_n is left unchanged.
        if (li >= table.size() || table[li].physical < 0) return RX900_ERR_PARAMETER;
        const auto code16 = static_cast<std::int16_t>(words[i] & 0xFFFF);
        // The 16-bit cast above restored the sign. On range 0, code 4096 gives 4096 * 10 / 8192 =
        // 5 V, and code -8192 gives -10 V.
        values[i] = code16 * kRangeVolts[table[li].range] / kCodeFullScale;
    }
    *values_n = count;
    return RX900_OK;
}

int32_t RX900_AsyncOutDig(RX900_HANDLE h, uint32_t word, uint32_t mask)
{
    const auto call = [&] {
        return "RX900_AsyncOutDig word=" + std::to_string(word) + " mask=" + std::to_string(mask);
    };
    return WithDevice(h, call, [&](Device& d) {
        // A set mask bit keeps the old output and a clear one takes the bit from word: outputs
        // 0x00F0, word 0x1234 and mask 0x00FF give 0x12F0.
        d.dout = ((d.dout & mask) | (word & ~mask)) & 0xFFFF;
        return RX900_OK;
    });
}

int32_t RX900_AsyncInDig(RX900_HANDLE h, uint32_t* word)
{
    return WithDevice(h, "RX900_AsyncInDig", [&](Device& d) {
        if (!word) return RX900_ERR_PARAMETER;
        *word = d.dout; // inputs wired to the outputs
        return RX900_OK;
    });
}

int32_t RX900_AsyncOutDac(RX900_HANDLE h, int32_t channel, double volts, uint32_t flags)
{
    const auto args = [&] {
        return "RX900_AsyncOutDac ch=" + std::to_string(channel) + " volts=" + Num(volts) +
               " flags=" + std::to_string(flags);
    };
    return WithDevice(h, args, [&](Device& d) {
        // Any finite voltage is stored as given; there is no limit to an output range.
        if (channel < 0 || channel >= RX900_DAC_OUTPUTS || !std::isfinite(volts)) return RX900_ERR_PARAMETER;
        d.dac[static_cast<std::size_t>(channel)] = volts;
        return RX900_OK;
    });
}

} // extern "C"
