/*
 * Exercises the simulated RX900 device library through its C API, from listing and opening devices
 * to streaming, firmware, digital lines and DACs. The fixture replaces real time with a manual
 * clock and builds the devices from a scenario text, so the number of words a stream holds follows
 * from how far a test moves the clock. Stream tests pass through Configure, start the stream,
 * advance the clock and collect words with Receive. Converted volts are compared with
 * ExpectedVolts, which computes them independently from the simulated signal. The sim::rx controls
 * cause what the API cannot, such as a start edge, a fault or a missing device.
 */
#include "rx/rx900api.h"
#include "rx/rx910api.h"
#include "rx/rx920api.h"
#include "rx/rx_sim_control.h"
#include "sim/sim_core.h"
#include "sim/sim_test_controls.h"
#include "tests/support/temp_dir.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <limits>
#include <string>
#include <vector>

namespace {

// Two boards, one USB module and one Ethernet module. The listing tests count on these numbers and
// on the order of the boards, and the signal checks use the digits of a serial, so a change here
// reaches many expectations.
constexpr const char* kScenario = "rx920 RX920-00117\n"
                                  "rx920 RX920-00200\n"
                                  "rx910 RX910-00042 usb\n"
                                  "rx910 RX910-00051 ip=192.168.1.51\n";
constexpr uint32_t kIp51 = (192u << 24) | (168u << 16) | (1u << 8) | 51u;

class Rx900 : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The order matters: the scenario text is in place before the reset, and the handle is
        // created after it. A test that changes the scenario repeats these steps.
        sim::UseManualClock(true);
        sim::SetScenarioText(kScenario);
        sim::rx::Reset();
        h = RX900_Create();
        ASSERT_NE(h, nullptr);
    }
    void TearDown() override
    {
        // Clock and scenario are shared by the whole process, so they are put back for the next
        // test.
        sim::SetScenarioText("");
        sim::rx::Reset();
        sim::UseManualClock(false);
    }

    // One entry of the logical channel table. The range is an index, not volts: 0 is 10 V, 1 is 5
    // V, 2 is 2 V, 4 is 0.5 V and 5 is 0.2 V. Mode 1 is differential and takes physical channels 0
    // to 15.
    struct Channel {
        int physical, mode, range;
    };
    // Opens the first RX920 and configures a stream as the driver does.
    void Configure(const std::vector<Channel>& table, double adc_hz, double frame_hz, int start_source = 0)
    {
        ASSERT_EQ(RX920_Open(h, "RX920-00117"), RX900_OK);
        ASSERT_EQ(RX900_SetRefFreq(h, 2'000'000), RX900_OK);
        ASSERT_EQ(RX900_SetSyncMode(h, 0), RX900_OK);
        // The count comes before the entries, because an entry whose index is not below the count
        // is refused.
        ASSERT_EQ(RX900_SetLChannelCount(h, static_cast<int32_t>(table.size())), RX900_OK);
        for (std::size_t i = 0; i < table.size(); ++i)
            ASSERT_EQ(RX900_SetLChannel(h, static_cast<int32_t>(i), table[i].physical, table[i].mode, table[i].range, 0),
                      RX900_OK);
        // Both arguments are passed by address, so the call can replace the wished frequencies
        // with those the device makes.
        ASSERT_EQ(RX920_SetAdcFreq(h, &adc_hz, &frame_hz), RX900_OK);
        double din = 2'000'000;
        ASSERT_EQ(RX900_SetDinFreq(h, &din), RX900_OK);
        ASSERT_EQ(RX900_SetSyncStartMode(h, start_source), RX900_OK);
        // Configure checks the table and the settings made above, and enabling follows it; without
        // the enable StreamsStart answers with a state error.
        ASSERT_EQ(RX900_Configure(h, 0), RX900_OK);
        ASSERT_EQ(RX900_StreamsEnable(h, 1), RX900_OK);
        frame = frame_hz;
    }

    // Takes at most count words and returns those that had arrived, so an empty result is the
    // normal answer while the clock stands still. An error code fails the test and also gives an
    // empty vector.
    std::vector<uint32_t> Receive(uint32_t count = 100'000)
    {
        std::vector<uint32_t> words(count);
        const int32_t n = RX900_Recv(h, words.data(), count, 20);
        EXPECT_GE(n, 0);
        // The clamp comes before the cast, since a negative error code turned into size_t would
        // ask for a huge vector.
        words.resize(static_cast<std::size_t>(std::max(n, 0)));
        return words;
    }

    RX900_HANDLE h = nullptr;
    double frame = 0;
};

// Rounds the signal to the nearest of 16384 codes and scales it back, as a converter would. At 10
// V, a signal of 1 V gives 819.2, so code 819 and 0.99976 V. A signal of 10 V would be code 8192
// and is held at 8191, which is 9.99878 V.
double ExpectedVolts(uint32_t serial, int physical, uint64_t frame, double frame_hz, double range_volts)
{
    const double v = sim::SignalValue(serial, physical, frame, frame_hz);
    const double code = std::clamp(std::round(v / range_volts * 8192), -8192.0, 8191.0);
    return code * range_volts / 8192;
}

std::vector<std::string> Serials(char (*list)[RX900_SERIAL_CHARS], int n)
{
    std::vector<std::string> out;
    for (int i = 0; i < n; ++i) out.emplace_back(list[i]);
    return out;
}

TEST_F(Rx900, ListsTheDevicesOfEachRoute)
{
    char list[8][RX900_SERIAL_CHARS];
    EXPECT_EQ(RX920_GetSerialList(list, 8, 0, nullptr), 2);
    EXPECT_EQ(Serials(list, 2), (std::vector<std::string>{"RX920-00117", "RX920-00200"}));
    char one[1][RX900_SERIAL_CHARS];
    EXPECT_EQ(RX920_GetSerialList(one, 1, 0, nullptr), 2); // how many there are, one of them listed
    EXPECT_EQ(std::string(one[0]), "RX920-00117");
    int32_t reserved = 0;
    // The scenario has two RX910 modules, but the Ethernet one does not appear on the USB route.
    EXPECT_EQ(RX910_UsbGetSerialList(list, 16, 0, &reserved), 1);
    EXPECT_EQ(std::string(list[0]), "RX910-00042");

    // A device that is absent before the open is reported as not found. One that disappears while
    // streaming gives a device error instead, as ConfigureAndStartNeedTheirSteps shows.
    sim::rx::SetPresent("RX920-00117", false);
    EXPECT_EQ(RX920_GetSerialList(list, 8, 0, nullptr), 1);
    EXPECT_EQ(RX920_Open(h, "RX920-00117"), RX900_ERR_NOT_FOUND);
}

TEST_F(Rx900, DefaultSetHasABoardAUsbModuleAndAnEthernetModule)
{
    sim::SetScenarioText("");
    sim::rx::Reset();
    h = RX900_Create();
    char list[8][RX900_SERIAL_CHARS];
    int32_t reserved = 0;
    EXPECT_EQ(RX920_GetSerialList(list, 8, 0, nullptr), 1);
    EXPECT_EQ(RX910_UsbGetSerialList(list, 16, 0, &reserved), 1);
    // The Ethernet module of the default set has the same address as the one in kScenario.
    EXPECT_EQ(RX910_OpenByIpAddr(h, kIp51, 0, 2000), RX900_OK);
}

TEST_F(Rx900, OpensByRouteAndTellsItsSerial)
{
    // The lambdas capture nothing and so convert to plain function pointers, which lets one table
    // hold open calls with different arguments. A null serial marks a row whose open must fail,
    // and the loop picks its checks by it. The first row asks in lower case and expects the serial
    // in upper case.
    struct Case {
        const char* what;
        int32_t (*open)(RX900_HANDLE);
        int32_t want;
        const char* serial;
    } cases[] = {
        {"pci", [](RX900_HANDLE x) { return RX920_Open(x, "rx920-00200"); }, RX900_OK, "RX920-00200"},
        {"usb", [](RX900_HANDLE x) { return RX910_OpenUsb(x, "RX910-00042"); }, RX900_OK, "RX910-00042"},
        {"ip", [](RX900_HANDLE x) { return RX910_OpenByIpAddr(x, kIp51, 0, 2000); }, RX900_OK, "RX910-00051"},
        {"usb-only module by ip", [](RX900_HANDLE x) { return RX910_OpenByIpAddr(x, kIp51 + 1, 0, 2000); },
         RX900_ERR_NOT_FOUND, nullptr},
        {"module through the board call", [](RX900_HANDLE x) { return RX920_Open(x, "RX910-00042"); },
         RX900_ERR_NOT_FOUND, nullptr},
        {"ethernet-only module by usb", [](RX900_HANDLE x) { return RX910_OpenUsb(x, "RX910-00051"); },
         RX900_ERR_NOT_FOUND, nullptr},
    };
    for (const auto& c : cases) {
        // Each row needs a handle of its own, since a handle that already has a device refuses
        // another.
        RX900_HANDLE x = RX900_Create();
        EXPECT_EQ(c.open(x), c.want) << c.what;
        RX900_DEVICE_INFO info{};
        if (c.serial) {
            ASSERT_EQ(RX900_GetDevInfo(x, &info), RX900_OK);
            // The serial is read as text 32 bytes into the info block.
            EXPECT_STREQ(reinterpret_cast<const char*>(&info) + 32, c.serial) << c.what;
        } else {
            EXPECT_EQ(RX900_GetDevInfo(x, &info), RX900_ERR_NOT_OPEN) << c.what;
        }
        // Closing a handle that was not opened is an error, yet the handle still has to be freed
        // and that succeeds.
        EXPECT_EQ(RX900_Close(x), c.serial ? RX900_OK : RX900_ERR_NOT_OPEN);
        EXPECT_EQ(RX900_Free(x), RX900_OK);
    }

    // One device, one handle at a time.
    ASSERT_EQ(RX920_Open(h, "RX920-00117"), RX900_OK);
    RX900_HANDLE other = RX900_Create();
    EXPECT_EQ(RX920_Open(other, "RX920-00117"), RX900_ERR_BUSY);
    EXPECT_EQ(RX920_Open(h, "RX920-00200"), RX900_ERR_STATE);
    // Freeing an open handle also releases its device: the other handle can open it right after,
    // with no Close between. The old handle value is then answered with a handle error.
    RX900_Free(h);
    EXPECT_EQ(RX920_Open(other, "RX920-00117"), RX900_OK);
    EXPECT_EQ(RX900_Close(h), RX900_ERR_HANDLE);

    sim::rx::SetCreateFails(true);
    EXPECT_EQ(RX900_Create(), nullptr);
}

TEST_F(Rx900, FirmwareLoadNeedsTheFile)
{
    ASSERT_EQ(RX910_OpenUsb(h, "RX910-00042"), RX900_OK);
    int32_t loaded = -1;
    EXPECT_EQ(RX900_BfLoadFirmware(h, "/nonexistent/velmora_dsp.ldr"), RX900_ERR_FIRMWARE);
    // The check reports missing firmware twice, by its return code and by writing 0 over the
    // initial -1.
    EXPECT_EQ(RX900_BfCheckFirmwareIsLoaded(h, &loaded), RX900_ERR_FIRMWARE);
    EXPECT_EQ(loaded, 0);
    EXPECT_EQ(RX900_SetMode(h, 1), RX900_ERR_FIRMWARE);

    const testing_support::TempDir temp;
    const auto file = temp / "velmora_rx_dsp.ldr";
    // The unnamed stream is destroyed at the end of this statement, so the text is written out and
    // the file closed before the library looks for it.
    std::ofstream(file) << "dsp";
    EXPECT_EQ(RX900_BfLoadFirmware(h, file.c_str()), RX900_OK);
    EXPECT_EQ(RX900_BfCheckFirmwareIsLoaded(h, &loaded), RX900_OK);
    EXPECT_EQ(loaded, 1);
    EXPECT_EQ(RX900_SetMode(h, 1), RX900_OK);
    // The file still exists here, so the refusal below comes from the injected fault and not from
    // a missing path.
    sim::rx::SetFault("RX910-00042", sim::rx::Fault::Firmware, true);
    EXPECT_EQ(RX900_BfLoadFirmware(h, file.c_str()), RX900_ERR_FIRMWARE);
    std::filesystem::remove(file);
}

TEST_F(Rx900, SetAdcFreqReturnsTheFrequenciesMade)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // A request is turned into whole dividers. For 300 kHz from 2 MHz, 6.67 is rounded to 7 and
    // gives 285714 Hz; a 1000 Hz frame is then 285.7 conversions, rounded to 286. For 3 MHz from
    // 10 MHz, a divider of 3 would exceed 2 MHz, so 5 is used.
    struct Case {
        double ref;
        int source;
        double ext;
        int channels;
        double adc, frame;
        double want_adc, want_frame;
    } cases[] = {
        {2e6, 0, 0, 1, 2e6, 1e5, 2e6, 1e5},
        {1.5e6, 0, 0, 4, 5e5, 1e6 / 3, 5e5, 5e5 / 4},       // frame period at least 4 conversions
        {2e6, 0, 0, 3, 3e5, 1000, 2e6 / 7, 2e6 / 7 / 286},  // dividers rounded to the nearest
        {2e6, 1, 10e6, 1, 3e6, 1e5, 2e6, 1e5},              // external 10 MHz, ADC at most 2 MHz
        {2e6, 0, 0, 2, nan, 2e6, 2e6, 1e6},                 // an unset request asks for the fastest
        {2e6, 0, 0, 1, 50, 1, 100, 1},                      // at least 100 Hz: the divider tops at clock / 100
    };
    ASSERT_EQ(RX920_Open(h, "RX920-00117"), RX900_OK);
    for (const auto& c : cases) {
        ASSERT_EQ(RX900_SetRefFreq(h, c.ref), RX900_OK);
        ASSERT_EQ(RX900_SetExtRefFreqValue(h, c.ext), RX900_OK);
        ASSERT_EQ(RX900_SetSyncMode(h, c.source), RX900_OK);
        ASSERT_EQ(RX900_SetLChannelCount(h, c.channels), RX900_OK);
        // The call overwrites both values, so it works on copies and the table keeps the request
        // for the failure message.
        double adc = c.adc, frame = c.frame;
        ASSERT_EQ(RX900_SetAdcFreq(h, &adc, &frame), RX900_OK);
        EXPECT_DOUBLE_EQ(adc, c.want_adc) << c.ref << " " << c.adc;
        EXPECT_DOUBLE_EQ(frame, c.want_frame) << c.ref << " " << c.frame;
    }
    EXPECT_EQ(RX900_SetRefFreq(h, 1e6), RX900_ERR_PARAMETER);
    ASSERT_EQ(RX900_SetRefFreq(h, 2e6), RX900_OK);
    ASSERT_EQ(RX900_SetExtRefFreqValue(h, 0), RX900_OK);
    ASSERT_EQ(RX900_SetSyncMode(h, 2), RX900_OK);
    double adc = 1e6, frame = 1e3;
    EXPECT_EQ(RX900_SetAdcFreq(h, &adc, &frame), RX900_ERR_STATE); // external clock without its frequency
}

TEST_F(Rx900, StreamDeliversFramesAtTheFrameRate)
{
    // 1 us conversions, 10 us frames.
    Configure({{3, 1, 2}, {0, 0, 0}, {17, 0, 5}}, 1e6, 1e5);
    ASSERT_EQ(RX900_StreamsStart(h), RX900_OK);
    EXPECT_TRUE(Receive().empty());
    // 100 us hold ten frames of 10 us with three words each.
    sim::AdvanceClockNs(100'000);
    auto words = Receive();
    EXPECT_EQ(words.size(), 30u);
    // The conversions of the eleventh frame end 1, 2 and 3 us after its start, so 2.5 us bring two
    // words and leave the frame incomplete.
    sim::AdvanceClockNs(2'500);
    const auto more = Receive();
    EXPECT_EQ(more.size(), 2u);
    words.insert(words.end(), more.begin(), more.end());

    std::vector<double> volts(words.size());
    uint32_t n = 0;
    ASSERT_EQ(RX900_ProcessData(h, words.data(), static_cast<uint32_t>(words.size()), 1, volts.data(), &n, nullptr,
                                nullptr),
              RX900_OK);
    ASSERT_EQ(n, 32u);
    const uint32_t serial = 92000117; // the digits of "RX920-00117"
    const struct {
        int physical;
        double range_volts;
    } table[] = {{3, 2.0}, {0, 10.0}, {17, 0.2}};
    // Bits 16 to 23 of a word hold the position in the frame and the top byte the frame number
    // modulo 256. Word 31 is position 1 of frame 10, which is physical channel 0.
    for (uint32_t k = 0; k < n; ++k) {
        EXPECT_EQ((words[k] >> 16) & 0xFF, k % 3);
        EXPECT_EQ(words[k] >> 24, (k / 3) & 0xFF);
        EXPECT_DOUBLE_EQ(volts[k], ExpectedVolts(serial, table[k % 3].physical, k / 3, 1e5, table[k % 3].range_volts))
            << "value " << k;
    }

    // Words arrived before the stop stay readable; nothing comes after it.
    sim::AdvanceClockNs(7'500);
    ASSERT_EQ(RX900_StreamsStop(h), RX900_OK);
    sim::AdvanceClockNs(1'000'000);
    // At the stop 110 us had passed: eleven whole frames, 33 words, of which 32 were read. The
    // millisecond after the stop adds nothing.
    EXPECT_EQ(Receive().size(), 1u);
    EXPECT_TRUE(Receive().empty());
}

TEST_F(Rx900, CappedReceivesEndInsideFramesAndStillConvert)
{
    Configure({{0, 0, 0}, {1, 0, 1}, {2, 0, 3}, {5, 1, 4}, {6, 0, 0}}, 2e6, 1e5);
    // Seven is no multiple of the five channels, so the pieces begin at changing positions in the
    // frame.
    sim::rx::SetRecvChunk("RX920-00117", 7);
    ASSERT_EQ(RX900_StreamsStart(h), RX900_OK);
    sim::AdvanceClockNs(200'000); // 20 frames of 5
    std::vector<uint32_t> all;
    // The clock does not move in this loop, so no new words arrive and an empty receive ends it.
    for (auto got = Receive(); !got.empty(); got = Receive()) {
        EXPECT_LE(got.size(), 7u);
        all.insert(all.end(), got.begin(), got.end());
    }
    ASSERT_EQ(all.size(), 100u);
    // A piece that starts inside a frame converts with its own channels' ranges.
    std::vector<double> volts(4);
    uint32_t n = 0;
    // Words 8 to 11 are positions 3 and 4 of frame 1 and positions 0 and 1 of frame 2. The call
    // gets no start position as an argument.
    ASSERT_EQ(RX900_ProcessData(h, all.data() + 8, 4, 1, volts.data(), &n, nullptr, nullptr), RX900_OK);
    const uint32_t serial = 92000117;
    EXPECT_DOUBLE_EQ(volts[0], ExpectedVolts(serial, 5, 1, 1e5, 0.5)); // word 8: frame 1, position 3
    EXPECT_DOUBLE_EQ(volts[1], ExpectedVolts(serial, 6, 1, 1e5, 10.0));
    EXPECT_DOUBLE_EQ(volts[2], ExpectedVolts(serial, 0, 2, 1e5, 10.0));
    EXPECT_DOUBLE_EQ(volts[3], ExpectedVolts(serial, 1, 2, 1e5, 5.0));
    EXPECT_EQ(RX900_ProcessData(h, all.data(), 4, 0, volts.data(), &n, nullptr, nullptr), RX900_ERR_PARAMETER);
}

TEST_F(Rx900, ExternalStartWaitsForTheEdge)
{
    Configure({{0, 0, 0}}, 1e6, 1e5, 2);
    ASSERT_EQ(RX900_StreamsStart(h), RX900_OK);
    sim::AdvanceClockNs(1'000'000);
    EXPECT_TRUE(Receive().empty());
    sim::rx::FireStartEdge("RX920-00117");
    // Frames count from the edge, not from StreamsStart: 50 us give five frames, and the
    // millisecond before it gives none.
    sim::AdvanceClockNs(50'000);
    EXPECT_EQ(Receive().size(), 5u);
}

TEST_F(Rx900, OverflowLosesTheUnreadWordsAndReportsOnce)
{
    Configure({{0, 0, 0}}, 2e6, 2e6);
    ASSERT_EQ(RX900_StreamsStart(h), RX900_OK);
    sim::AdvanceClockNs(5'000'000'000); // ten million words: more than the device holds
    std::vector<uint32_t> words(16);
    EXPECT_EQ(RX900_Recv(h, words.data(), 16, 20), RX900_ERR_OVERFLOW);
    EXPECT_EQ(sim::rx::Overflows("RX920-00117"), 1u);
    // The error has dropped the backlog, so the next receive finds an empty device and no second
    // error. The stream itself goes on: 5 us at 2 MHz bring ten fresh words.
    EXPECT_EQ(RX900_Recv(h, words.data(), 16, 20), 0);
    sim::AdvanceClockNs(5'000);
    EXPECT_EQ(RX900_Recv(h, words.data(), 16, 20), 10);

    sim::rx::ForceOverflow("RX920-00117");
    EXPECT_EQ(RX900_Recv(h, words.data(), 16, 20), RX900_ERR_OVERFLOW);
    EXPECT_EQ(sim::rx::Overflows("RX920-00117"), 2u);
}

TEST_F(Rx900, ConfigureAndStartNeedTheirSteps)
{
    ASSERT_EQ(RX920_Open(h, "RX920-00117"), RX900_OK);
    ASSERT_EQ(RX900_SetLChannelCount(h, 2), RX900_OK);
    ASSERT_EQ(RX900_SetLChannel(h, 0, 1, 0, 0, 0), RX900_OK);
    EXPECT_EQ(RX900_SetLChannel(h, 1, 16, 1, 0, 0), RX900_ERR_PARAMETER); // 16 differential channels
    // With a count of 2 the valid indexes are 0 and 1.
    EXPECT_EQ(RX900_SetLChannel(h, 2, 1, 0, 0, 0), RX900_ERR_PARAMETER);
    double adc = 1e6, frame = 1e4;
    ASSERT_EQ(RX900_SetAdcFreq(h, &adc, &frame), RX900_OK);
    EXPECT_EQ(RX900_Configure(h, 0), RX900_ERR_STATE); // entry 1 not set
    ASSERT_EQ(RX900_SetLChannel(h, 1, 15, 1, 5, 0), RX900_OK);
    ASSERT_EQ(RX900_Configure(h, 0), RX900_OK);
    EXPECT_EQ(RX900_StreamsStart(h), RX900_ERR_STATE); // not enabled
    ASSERT_EQ(RX900_StreamsEnable(h, 1), RX900_OK);

    sim::rx::SetFault("RX920-00117", sim::rx::Fault::Start, true);
    EXPECT_EQ(RX900_StreamsStart(h), RX900_ERR_DEVICE);
    // Once the fault is cleared the same configuration starts; a failed start needs no new
    // Configure.
    sim::rx::SetFault("RX920-00117", sim::rx::Fault::Start, false);
    ASSERT_EQ(RX900_StreamsStart(h), RX900_OK);
    EXPECT_TRUE(sim::rx::DeviceSettings("RX920-00117").streaming);

    sim::rx::SetFault("RX920-00117", sim::rx::Fault::Recv, true);
    std::vector<uint32_t> words(4);
    EXPECT_EQ(RX900_Recv(h, words.data(), 4, 20), RX900_ERR_DEVICE);
    sim::rx::SetFault("RX920-00117", sim::rx::Fault::Recv, false);
    sim::rx::SetPresent("RX920-00117", false); // unplugged while streaming
    EXPECT_EQ(RX900_Recv(h, words.data(), 4, 20), RX900_ERR_DEVICE);

    RX900_HANDLE other = RX900_Create();
    sim::rx::SetFault("RX920-00200", sim::rx::Fault::Open, true);
    EXPECT_EQ(RX920_Open(other, "RX920-00200"), RX900_ERR_DEVICE);
}

TEST_F(Rx900, DigitalInputsLoopBackAndDacVoltsAreRecorded)
{
    ASSERT_EQ(RX910_OpenByIpAddr(h, kIp51, 0, 2000), RX900_OK);
    // There are 16 lines, so bit 16 of 0x1A5A5 is dropped. The last argument of this call is a
    // mask of lines to leave as they are, which is how 0xFF00 below turns 0xA5A5 into 0xA500.
    ASSERT_EQ(RX900_AsyncOutDig(h, 0x1A5A5, 0), RX900_OK);
    uint32_t in = 0;
    ASSERT_EQ(RX900_AsyncInDig(h, &in), RX900_OK);
    EXPECT_EQ(in, 0xA5A5u);
    ASSERT_EQ(RX900_AsyncOutDig(h, 0x0000, 0xFF00), RX900_OK); // the high byte keeps its state
    ASSERT_EQ(RX900_AsyncInDig(h, &in), RX900_OK);
    EXPECT_EQ(in, 0xA500u);
    EXPECT_EQ(sim::rx::DigitalOut("RX910-00051"), 0xA500u);

    ASSERT_EQ(RX900_AsyncOutDac(h, 1, -2.5, 3), RX900_OK);
    EXPECT_EQ(sim::rx::DacVolts("RX910-00051", 1), -2.5);
    EXPECT_EQ(RX900_AsyncOutDac(h, 2, 1.0, 3), RX900_ERR_PARAMETER);
    const auto calls = sim::rx::Calls();
    // The log entry is compared as a whole, so its argument order, number format and trailing
    // serial are part of what this test fixes.
    EXPECT_NE(std::find(calls.begin(), calls.end(), "RX900_AsyncOutDac ch=1 volts=-2.5 flags=3 RX910-00051"),
              calls.end());
}

} // namespace
