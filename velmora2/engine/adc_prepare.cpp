// Acquisition preparation and start: run buffers sized by each device's data
// stream, the family preparation and receive reset, the acquisition thread,
// and the two start passes.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <new>
#include <optional>
#include <span>
#include <vector>

#include "engine/adc.h"
#include "engine/adc_blocks.h"
#include "engine/adc_short_write.h"
#include "engine/adc_thread_parts.h"
#include "engine/device_calls.h"
#include "shared/hardware.h"
#include "shared/language.h"
#include "shared/var.h"
#include "drivers/family.h"
#include "drivers/kmx.h"
#include "platform/os/resources.h"
#include "platform/utility/clock.h"
#include "shared/file_samples_format.h"

namespace {

constexpr std::uint64_t SampleBufferFloorBytes = 131072;  // 128 KiB
constexpr std::uint64_t DisplayRingFloorBytes = 524288;   // 512 KiB

// A double byte count from a stream, truncated; 0 for what is not a finite
// positive number.
std::uint64_t BytesOf(double value)
{
    if (!std::isfinite(value) || value <= 0.0) return 0;
    if (value >= 1.8e19) return UINT64_MAX;
    return static_cast<std::uint64_t>(value);
}

int ShowAtWrite() { return AdcCalls.show_at_write ? AdcCalls.show_at_write() : 1; }

// A device's preparation for the run (its configuration calls), made on a
// call thread and waited for at most DeviceCallLimitMs while the window
// answers, so that a device that does not answer holds the user no longer
// (the row is held until it answers: a Start meanwhile is refused). Its
// result, or nothing when it did not answer in time.
std::optional<int> PrepareWithinTheLimit(int row, std::function<int(int)> prepare)
{
    return CallRowWithinLimit(row, std::move(prepare), AnswerTheWindow);
}

void WriteUnansweredPreparation(char* text, std::size_t size, int row)
{
    if (!text || size == 0) return;
    const DeviceTreeStr& d = DevicesTree[row];
    std::snprintf(text, size, Msg(U7022String), CatalogueOf(d).full_name, RowText(d.serial).c_str(),
                  static_cast<unsigned>(DeviceCallLimitMs / 1000));
}

void WriteText(char* text, std::size_t size, const char* message)
{
    if (text && size > 0) std::snprintf(text, size, "%s", message);
}

// Zero-filled buffer of `bytes`, or nothing when the request cannot be met.
// A request beyond the memory the system can still give is refused up front:
// with memory overcommitted the allocation itself would succeed and the zero
// fill would end the program.
std::unique_ptr<std::byte[]> AllocateZeroed(std::uint64_t bytes)
{
    if (bytes > static_cast<std::uint64_t>(PTRDIFF_MAX)) return nullptr;
    if (const auto available = os::AvailablePhysicalMemory(); available && bytes > *available) return nullptr;
    return std::unique_ptr<std::byte[]>(new (std::nothrow) std::byte[static_cast<std::size_t>(bytes)]());
}

void ZeroRunCounters(int row)
{
    BigIndexArray[row] = 0;
    PointsInputedArray[row] = 0;
    current_segment_lengthArray[row] = 0;
    DataRealTimeIndexArray[row] = 0;
    DevicesTree[row].samples_inputed = 0;
}

// Gives the row its sample buffer and, when asked for, its display ring.
bool AllocateRowBuffers(int row, const RowBufferSizes& sizes)
{
    DeviceMemoryStr& memory = Memory[row];
    const std::int32_t bytes = SampleSizeOf(CatalogueOf(DevicesTree[row]).data_format);
    if (WriteEnable.load() == 0) {
        PreLookIndexArray[row] = 0;
        PreLookNextSampleArray[row] = 0;
        PreLookSizeArray[row] = static_cast<std::int64_t>(sizes.preview / static_cast<std::uint64_t>(bytes));
    }

    memory.sample_buffer.reset();
    memory.sample_buffer_size = 0;
    memory.sample_buffer = AllocateZeroed(sizes.sample_buffer);
    if (!memory.sample_buffer) return false;
    memory.sample_buffer_size = static_cast<std::int64_t>(sizes.sample_buffer);

    if (sizes.display_ring > 0) {
        memory.display_ring.reset();
        memory.display_ring_size = 0;
        memory.display_ring_len = 0;
        memory.display_ring = AllocateZeroed(sizes.display_ring);
        if (!memory.display_ring) return false;
        memory.display_ring_size = static_cast<std::int64_t>(sizes.display_ring);
        memory.display_ring_len = memory.display_ring_size / bytes;
    }
    return true;
}

// Prepares the device by its family: 0, or 1 with the text written.
int PrepareDevice(int row, int first_run, char* text, std::size_t size)
{
    const std::int32_t code = TypeCodeOf(row);
    if (code == TypeCodePlugin) {
        if (AdcCalls.exchange_plugin_data_info && AdcCalls.exchange_plugin_data_info(row, text) != 0) return 1;
        if (AdcCalls.allocate_plugin_memory && AdcCalls.allocate_plugin_memory(row) != 0) {
            FreeDevicesMemory();
            WriteText(text, size, Msg(U7016String));
            return 1;
        }
        return 0;
    }
    if (!HasAcquisitionOps(code)) return 0;
    const std::optional<int> answered = PrepareWithinTheLimit(row, [first_run](int r) { return FamilyPrepareProc(r, first_run); });
    if (!answered) {
        WriteUnansweredPreparation(text, size, row);
        return 1;
    }
    const int result = *answered;
    // The board family's preparation gives no result the run depends on.
    if (result != 0 && !IsBoardFamilyCode(code)) {
        WriteDeviceError(text, size, U7014String, row, result);
        return 1;
    }
    FamilyAdcThread(0, nullptr, DataAdcTempN, row);
    return 0;
}


int PrepareRow(int row, int first_run, char* text, std::size_t size)
{
    DeviceTreeStr& d = DevicesTree[row];
    d.start_found = 0;
    d.first_block_taken = 0;
    // The board family works out its driver ring before the run buffers are sized.
    if (!GlobalHardwareInitDisable.load()) FamilyPrepareVars(row);
    ZeroRunCounters(row);
    PointBytes = static_cast<std::int8_t>(SampleSizeOf(CatalogueOf(d).data_format));

    const RowBufferSizes sizes = RowBufferSizesOf(row, WriteEnable.load(), AdcSetting.ram_mode, ShowAtWrite());
    if (!AllocateRowBuffers(row, sizes)) {
        FreeDevicesMemory();
        WriteText(text, size, Msg(U7013String));
        return 1;
    }
    return PrepareDevice(row, first_run, text, size);
}

int PrepareCrateStarts(char* text, std::size_t size)
{
    for (int row = 0; row < DevicesN; ++row) {
        if (!DevicesTree[row].used || !IsCrateStartCode(TypeCodeOf(row))) continue;
        if (DeviceCallPending(row)) {
            WriteDeviceError(text, size, U7019String, row, 0);
            return 1;
        }
        const std::optional<int> answered = PrepareWithinTheLimit(row, PrepareKmxhubStart);
        if (!answered) {
            WriteUnansweredPreparation(text, size, row);
            return 1;
        }
        if (const int result = *answered; result != 0) {
            WriteDeviceError(text, size, U7014String, row, result);
            return 1;
        }
    }
    return 0;
}

} // namespace

void WriteDeviceError(char* text, std::size_t size, const char* const (&table)[2], int row, int code)
{
    if (!text || size == 0) return;
    const DeviceTreeStr& d = DevicesTree[row];
    std::snprintf(text, size, Msg(table), CatalogueOf(d).full_name, RowText(d.serial).c_str(), code);
}

namespace {

// The rows' rate checks: the rows whose devices did not answer in time.
std::vector<int> TestRatesOf(std::span<const int> rows)
{
    if (AdcCalls.test_rates) return AdcCalls.test_rates(rows);
    for (const int row : rows) FamilyTestRate(row);
    return {};
}

// Names every device that did not answer its rate check, one sentence each.
void WriteUnansweredRateChecks(char* text, std::size_t size, std::span<const int> rows)
{
    if (!text || size == 0) return;
    text[0] = '\0';
    for (const int row : rows) {
        const DeviceTreeStr& d = DevicesTree[row];
        const std::size_t used = std::strlen(text);
        std::snprintf(text + used, size - used, Msg(U7029String), CatalogueOf(d).full_name,
                      RowText(d.serial).c_str(), static_cast<unsigned>(DeviceCallLimitMs / 1000));
    }
}

// Checks the rates of `rows` (hardware rows): 0, or 1 with the device that
// was not asked or did not answer named. A row that answered takes its
// rate either way; `changed` tells whether a frame period changed.
int FitRates(std::span<const int> rows, bool& changed, char* text, std::size_t size)
{
    changed = false;
    // A device still in an earlier call cannot be asked: its rate would be
    // one it never confirmed.
    for (const int row : rows) {
        if (!DeviceCallPending(row)) continue;
        WriteDeviceError(text, size, U7030String, row, 0);
        return 1;
    }
    std::vector<double> asked;
    for (const int row : rows) asked.push_back(DevicesTree[row].kadr_period);
    const std::vector<int> unanswered = TestRatesOf(rows);
    for (std::size_t i = 0; i < rows.size(); ++i) {
        DeviceTreeStr& d = DevicesTree[rows[i]];
        // The parameter file stores the frame rate beside the period.
        if (d.kadr_period > 0.0) d.kadr_rate = static_cast<float>(1000.0 / d.kadr_period);
        changed = changed || d.kadr_period != asked[i];
    }
    if (unanswered.empty()) return 0;
    WriteUnansweredRateChecks(text, size, unanswered);
    return 1;
}

} // namespace

int FitRatesOfRun(char* error_text, std::size_t error_size)
{
    if (GlobalHardwareInitDisable.load()) return 0;
    std::vector<int> rows;
    for (int row = 0; row < DevicesN; ++row) {
        const DeviceTreeStr& d = DevicesTree[row];
        if (d.in_run && !d.is_plugin) rows.push_back(row);
    }
    bool changed = false;
    const int refused = FitRates(rows, changed, error_text, error_size);
    if (changed) PlanRunAtFittedRates();
    return refused;
}

int FitRateOfRow(int row, char* error_text, std::size_t error_size)
{
    if (row < 0 || row >= DevicesN || DevicesTree[row].is_plugin || GlobalHardwareInitDisable.load()) return 0;
    bool changed = false;
    return FitRates(std::span<const int>(&row, 1), changed, error_text, error_size);
}

RowBufferSizes RowBufferSizesOf(int row, int write_enable, int ram_mode, int show_at_write)
{
    const DeviceTreeStr& d = DevicesTree[row];
    const auto bytes = static_cast<std::uint64_t>(SampleSizeOf(CatalogueOf(d).data_format));
    RowBufferSizes s;
    if (write_enable == 0 && DataStream > 0.0) {
        s.preview = BytesOf(d.data_stream / DataStream * 1024.0 * 1024.0 * PreLookSizeMb);
        s.preview -= s.preview % 8;
    }
    if (ram_mode) {
        const auto nch = static_cast<std::uint64_t>(std::max(d.nch, 0));
        // Saturate instead of wrapping: an impossible size must be refused,
        // not turned into a small one.
        const std::uint64_t frame = nch * bytes;
        s.memory = frame != 0 && d.kadrs_to_input > UINT64_MAX / frame ? UINT64_MAX : frame * d.kadrs_to_input;
    } else {
        s.write = std::max(BytesOf(2.0 * d.data_stream), SampleBufferFloorBytes);
    }
    s.sample_buffer = std::max({s.preview, s.memory, s.write});
    if ((write_enable == 0 || show_at_write) && d.nch > 0) {
        const std::uint64_t frame = static_cast<std::uint64_t>(d.nch) * bytes;
        s.display_ring = std::max(BytesOf(2.0 * d.data_stream), DisplayRingFloorBytes);
        s.display_ring -= s.display_ring % frame;
    }
    return s;
}

int InputPrepare(char* error_text, std::size_t error_size, int first_run)
{
    // A thread left from an earlier run never outlives into this one.
    EndInputThread();
    // Nor does a device's call: its thread is still inside the device's
    // library, which another call would be made into meanwhile.
    for (int row = 0; row < DevicesN; ++row) {
        if (!DevicesTree[row].in_run || !DeviceCallPending(row)) continue;
        WriteDeviceError(error_text, error_size, U7019String, row, 0);
        return 1;
    }
    write_mode = WriteEnable.load();
    PauseMode = 0;
    data_ptr = reinterpret_cast<double*>(DataAdcTempPointer.get());
    complete = 0;
    KmxStartFlag = 0;
    StartFlag = 0;
    EndOfDiskFlag = 0;
    ForgetShortWrite();
    LostDeviceRow = -1;
    LostDeviceOverflowed = false;
    PluginWaitStopEvent = false;
    ForgetDeviceStarts();
    for (auto& pending : RowStartPending) pending = false;

    if (PrepareCrateStarts(error_text, error_size) != 0) return 1;
    if (FitRatesOfRun(error_text, error_size) != 0) return 1;
    for (int pass = 0; pass < 2; ++pass) {
        for (int row = 0; row < DevicesN; ++row) {
            const DeviceTreeStr& d = DevicesTree[row];
            if (!d.in_run || (d.is_plugin != 0) != (pass == 1)) continue;
            if (PrepareRow(row, first_run, error_text, error_size) != 0) return 1;
        }
    }

    // The threads that make the devices' start and end calls, one a device,
    // wait for them from now on.
    std::size_t devices = 0;
    for (int row = 0; row < DevicesN; ++row)
        if (DevicesTree[row].in_run && HasAcquisitionOps(TypeCodeOf(row))) ++devices;
    PrepareDeviceCalls(devices);
    // Each device's reader too, before the devices start (InputStart): a
    // device's first read then waits for no thread's first turn.
    StartRowReaders();

    Seconds = static_cast<double>(util::WallTimeNs()) / 1e9;
    OldSeconds = Seconds;
    if (ShowAtWrite() && AdcCalls.chart_thread) AdcCalls.chart_thread(1);

    if (!StartInputThread()) {
        EndRowReaders();
        WriteText(error_text, error_size, Msg(U7017String));
        return 1;
    }
    return 0;
}
