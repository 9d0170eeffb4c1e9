// Internal entry points of the simulated rx900api that the RX920 and RX910
// libraries build on (the device list and opening), and the devices and their
// lock for the test controls (rx_sim_control.h), which only test programs
// link. The program reaches the devices through the libraries' calls alone.
#pragma once

#include "rx/rx900api.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

namespace sim::rx {

enum class Model { Rx920, Rx910 };
enum class Route { Pci, Usb, Ip };

// Serials of the present devices reachable by the route, as the list calls
// give them; returns their number.
std::int32_t SerialList(Route route, char (*serials)[RX900_SERIAL_CHARS], std::uint32_t capacity);
// Opens the device of the model with that serial (Pci, Usb) through h.
std::int32_t OpenBySerial(RX900_HANDLE h, Route route, const char* serial);
std::int32_t OpenByAddress(RX900_HANDLE h, std::uint32_t address);
std::int32_t SetAdcFreq(RX900_HANDLE h, const char* call, double* adc_hz, double* frame_hz);

// Calls a device can be made to fail (rx_sim_control.h); a device's `faults`
// holds one bit per kind.
enum class Fault {
    Open,      // every open of the device fails
    Firmware,  // firmware loads fail
    Configure, // RX900_Configure fails
    Start,     // RX900_StreamsStart fails
    Recv,      // RX900_Recv answers RX900_ERR_DEVICE
    Stop,      // RX900_StreamsStop answers RX900_ERR_DEVICE
};

constexpr std::uint32_t FaultBit(Fault f) { return 1u << static_cast<unsigned>(f); }

// A logical channel of the table, and what the device was set to.
struct LChannel {
    int physical = -1; // -1: not set
    int mode = 0;
    int range = 0;
};

struct Settings {
    bool open = false;
    bool firmware = false;
    int mode = 0;
    double ref_hz = 0;
    double ext_ref_hz = 0;
    int clock_source = 0;
    int start_source = 0;
    double adc_hz = 0;
    double frame_hz = 0;
    double din_hz = 0;
    bool configured = false;
    bool enabled = false;
    bool streaming = false;
    std::vector<LChannel> table;
};

struct Device {
    Model model = Model::Rx920;
    std::string serial;
    std::uint32_t serial_number = 0;
    bool usb = false;
    std::uint32_t ip = 0;
    bool present = true;
    std::uint32_t faults = 0;     // FaultBit of each failing call
    std::uint32_t recv_chunk = 0;
    RX900_HANDLE owner = nullptr;

    Settings s;
    std::uint64_t clock_hz = 0;   // sampling clock of the fitted frequencies
    std::uint64_t adc_div = 0;    // clock ticks per conversion
    std::uint64_t frame_div = 0;  // conversions per frame

    // The stream as configured.
    std::vector<LChannel> stream_table;
    bool waiting_edge = false;
    std::uint64_t start_ns = 0;
    std::uint64_t stop_ns = 0;
    std::uint64_t silent_ns = 0;  // set: converts nothing after this moment (a test control)
    std::uint64_t received = 0;
    bool overflow_forced = false;
    std::uint64_t overflows = 0;

    std::array<double, RX900_DAC_OUTPUTS> dac{};
    std::uint32_t dout = 0;
    std::uint32_t open_delay_ms = 0; // an open by its address answers this late, then acts (a test control)
    std::uint32_t rate_delay_ms = 0; // a setting of its rates answers this late, then acts (a test control)
};

// Every function below but the first expects the caller to hold this lock.
std::recursive_mutex& LibraryMutex();
// The device of a serial (letters in any case), or null; the devices are read
// from the scenario on first use.
Device* DeviceOfSerial(const std::string& serial);
// Whether RX900_Create answers null.
bool& CreateFails();
// Forgets every device and handle and reads the devices from the scenario in
// force.
void ReloadDevices();
// What waits out a late answer instead of the pacing clock (null: the
// clock), set by a test that moves its clocks itself. Needs no lock.
std::atomic<void (*)(std::uint32_t ms)>& LateAnswerWait();

// The record of the calls the libraries receive. Only a test program defines
// these (rx_test_controls.cpp); the library refers to them weakly, so in the
// program they stay unresolved and nothing is formatted or kept.
bool CallsRecorded();
void RecordCall(std::string line);

} // namespace sim::rx
