/*
 * Exercises the crate link and the KMX61 calls against the simulated crate server: opening and
 * listing, streaming, calibration, start marks, injected faults, the call log and scenario
 * parsing. The streaming tests open a module, configure it, start it, move the manual clock and
 * then receive, so the words due follow from elapsed time times rate, cut to whole frames. Kmx61
 * carries the descriptor along that path. Outages, faults, buffer sizes and receive patterns are
 * set through kmxsim, beside the library's own calls, and the sim functions supply the expected
 * signal.
 */
#include <array>
#include <chrono>
#include <thread>
#include <cstring>

#include "crate_fixture.h"
#include "kmx61api.h"

namespace {

// Lists the crate serials of a server. KMX_SERVER_CONTROL in place of a crate serial makes the
// link address the server itself. If the open fails, the list is empty and rc holds the open's
// error.
std::vector<std::string> Crates(std::uint32_t address, std::uint16_t port, int* rc)
{
    KMX link;
    KMX_Init(&link);
    link.address = address;
    link.port = port;
    std::strcpy(link.serial, KMX_SERVER_CONTROL);
    std::vector<std::string> out;
    *rc = KMX_OpenEx(&link, 2000);
    if (*rc != 0) return out;
    KMX_SERIAL serials[16];
    *rc = KMX_GetCrates(&link, serials);
    // Unused places begin with a zero byte. strnlen bounds the copy because a serial filling all
    // 16 characters would have no terminator.
    for (auto& s : serials)
        if (s[0]) out.emplace_back(s, strnlen(s, 16));
    KMX_Close(&link);
    return out;
}

// The helper neither starts nor closes the module: a test calls KMX61_Start between Configure and
// Drain, and a module left open refuses a second Open until it is closed or the simulation is
// reset.
struct Kmx61 {
    KMX61_DESC d{};
    int Open(const char* crate = "HUB0001", int slot = 1)
    {
        KMX61_Init(&d);
        return KMX61_Open(&d, kLocalhost, kPort, crate, slot);
    }
    // Bit c of channel_mask enables channel c, so 0b1011 selects 0, 1 and 3. Range is set on
    // disabled channels too. Fields not written here keep their values, which lets a test set ac
    // between Open and Configure.
    int Configure(int rate_code, int format, int channel_mask)
    {
        d.rate_code = static_cast<std::uint8_t>(rate_code);
        d.data_format = static_cast<std::uint8_t>(format);
        for (int c = 0; c < 4; ++c) {
            d.channel[c].enabled = (channel_mask >> c) & 1;
            d.channel[c].range = 1;
        }
        return KMX61_SetADC(&d);
    }
    // Receives and converts everything the module owes, `chunk` words at a time.
    std::vector<double> Drain(int chunk, int frame_words)
    {
        std::vector<double> values;
        std::vector<std::uint32_t> pending;
        std::vector<std::uint32_t> buf(static_cast<std::size_t>(chunk));
        // The loop ends because the manual clock stands still and the words due run out. An error
        // ends it in the same way, so callers check how many values they got.
        for (;;) {
            const int n = KMX61_Recv(&d, buf.data(), nullptr, chunk, 20);
            if (n <= 0) break;
            pending.insert(pending.end(), buf.begin(), buf.begin() + n);
        }
        // Integer division drops a partial last frame. The count goes in as words and comes back
        // as values: in format 1, 30 frames of 4 words are 120 in and 60 out.
        int count = static_cast<int>(pending.size() / frame_words * frame_words);
        std::vector<double> out(static_cast<std::size_t>(count));
        EXPECT_EQ(KMX61_ProcessData(&d, pending.data(), out.data(), &count, 7, 0), 0);
        out.resize(static_cast<std::size_t>(count));
        return out;
    }
};

using KmxApiTest = CrateTest;

TEST_F(KmxApiTest, ServerControlListsCratesAndUnknownServerFails)
{
    int rc = 0;
    EXPECT_EQ(Crates(kLocalhost, kPort, &rc), (std::vector<std::string>{"HUB0001", "BOX0002"}));
    EXPECT_EQ(rc, 0);
    EXPECT_TRUE(Crates(kLocalhost, 11112, &rc).empty());
    EXPECT_EQ(rc, KMX_ERR_NO_SERVER);
    EXPECT_TRUE(Crates(0x0A000001, kPort, &rc).empty());
    EXPECT_EQ(rc, KMX_ERR_NO_SERVER);
}

TEST_F(KmxApiTest, CrateInfoAndSlotsOfTheDefaultSet)
{
    KMX link = CrateLink("HUB0001");
    ASSERT_EQ(KMX_OpenEx(&link, 2000), 0);
    // The result is 0 for an open link and non-zero otherwise. In the module list below, the index
    // is the slot minus 1: ids[0] is the KMX61 that other tests open in slot 1.
    EXPECT_EQ(KMX_IsOpened(&link), 0);
    KMX_INFO info{};
    ASSERT_EQ(KMX_GetCrateInfo(&link, &info), 0);
    EXPECT_EQ(info.type, KMX_CRATE_TYPE_CT4);
    std::array<std::uint16_t, 16> ids{};
    ASSERT_EQ(KMX_GetCrateModules(&link, ids.data()), 0);
    EXPECT_EQ(ids[0], KMX_MODULE_KMX61);
    EXPECT_EQ(ids[10], KMX_MODULE_KMX90);
    EXPECT_EQ(ids[15], KMX_MODULE_NONE);
    EXPECT_EQ(KMX_Close(&link), 0);
    EXPECT_NE(KMX_IsOpened(&link), 0);

    KMX missing = CrateLink("NOSUCH");
    EXPECT_EQ(KMX_OpenEx(&missing, 2000), KMX_ERR_NO_CRATE);
}

TEST_F(KmxApiTest, ModuleOpenChecksSlotAndReportsSecondOpenAsAlreadyOpen)
{
    Kmx61 a, b, wrong;
    EXPECT_EQ(a.Open(), 0);
    EXPECT_STREQ(a.d.serial, "61001");
    EXPECT_EQ(b.Open(), KMX_ERR_ALREADY_OPEN);
    EXPECT_EQ(wrong.Open("HUB0001", 2), KMX_ERR_NO_MODULE); // a KMX7 sits there
    EXPECT_EQ(wrong.Open("HUB0001", 16), KMX_ERR_NO_MODULE);
    EXPECT_EQ(KMX61_Close(&a.d), 0);
    EXPECT_EQ(KMX61_Close(&a.d), KMX_ERR_NOT_OPEN);
}

TEST_F(KmxApiTest, DeliversConfiguredRateAndNothingBeforeTimeAdvances)
{
    Kmx61 m;
    ASSERT_EQ(m.Open(), 0);
    ASSERT_EQ(m.Configure(7, 0, 0b0101), 0); // 9765 Hz, two channels
    ASSERT_EQ(KMX61_Start(&m.d), 0);
    std::vector<std::uint32_t> buf(100000);
    EXPECT_EQ(KMX61_Recv(&m.d, buf.data(), nullptr, 100000, 20), 0); // time-out, no sleep
    AdvanceMs(1000);
    EXPECT_EQ(KMX61_Recv(&m.d, buf.data(), nullptr, 100000, 20), 9765 * 2);
    AdvanceMs(500);
    // Frames are counted from the start of the stream: 1.5 s at 9765 Hz is 14647.5, cut to 14647,
    // less the 9765 already delivered.
    EXPECT_EQ(KMX61_Recv(&m.d, buf.data(), nullptr, 100000, 20), (14647 - 9765) * 2); // whole frames only
}

TEST_F(KmxApiTest, AnyChunkingYieldsTheSameValuesAsOneReceive)
{
    // The fast rate crosses the blocks the module synthesises at a time.
    struct Case { int rate_code; std::size_t frames; int format; int frame_words; std::vector<int> pattern; };
    // 100 ms gives 61 frames at 610 Hz and 11718 at 117187 Hz. Format 0 takes one word a value and
    // format 1 two, so three channels make frames of 3 or 6 words, and patterns such as 7, 2, 13
    // cut inside them.
    const std::vector<Case> cases{{15, 61, 0, 3, {1}},         {15, 61, 0, 3, {7, 2, 13}},
                                  {15, 61, 1, 6, {5}},         {15, 61, 1, 6, {1, 3, 1000}},
                                  {0, 11718, 0, 3, {5000, 1, 9998}}, {0, 11718, 1, 6, {12289, 7}}};
    for (const auto& c : cases) {
        kmxsim::Reset();
        Kmx61 one, other;
        ASSERT_EQ(one.Open(), 0);
        ASSERT_EQ(one.Configure(c.rate_code, c.format, 0b1011), 0); // channels 0, 1, 3
        ASSERT_EQ(KMX61_Start(&one.d), 0);
        AdvanceMs(100);
        const auto whole = one.Drain(1000000, c.frame_words);
        ASSERT_EQ(whole.size(), c.frames * 3);

        // The first descriptor is still open, so without this reset the second Open would report
        // the module as already open. The stream must also begin from the same point, as the
        // values are compared for exact equality.
        kmxsim::Reset();
        sim::UseManualClock(true);
        ASSERT_EQ(other.Open(), 0);
        ASSERT_EQ(other.Configure(c.rate_code, c.format, 0b1011), 0);
        kmxsim::SetReceivePattern("61001", c.pattern);
        ASSERT_EQ(KMX61_Start(&other.d), 0);
        AdvanceMs(100);
        EXPECT_EQ(other.Drain(1000000, c.frame_words), whole) << "format " << c.format << " rate " << c.rate_code;
    }
}

// The library makes a running stream's words ahead on its own thread; a
// receive takes those that are ready and makes the rest. Given time to run
// ahead, across receives that split frames, and after a restart of the
// stream, and with a window wide enough for the whole run, every value is
// still the signal at its own frame.
TEST_F(KmxApiTest, WordsMadeAheadOnTheLibrarysThreadAreTheStreamsOwn)
{
    Kmx61 m;
    ASSERT_EQ(m.Open(), 0);
    ASSERT_EQ(KMX61_GetConfig(&m.d), 0);
    std::memcpy(m.d.calibr, m.d.calibr_config, sizeof m.d.calibr);
    ASSERT_EQ(m.Configure(0, 0, 0b1111), 0); // 117187 Hz, four channels
    const std::uint32_t seed = sim::SerialSeed("61001");
    for (const int ms : {300, 100}) { // the second run restarts the stream at frame 0
        ASSERT_EQ(KMX61_Start(&m.d), 0);
        // This is real time, unlike the stream's clock: no word falls due before AdvanceMs, but
        // the thread can already prepare some.
        std::this_thread::sleep_for(std::chrono::milliseconds(50)); // the library's thread runs ahead
        AdvanceMs(ms);
        // 4999 is one short of a multiple of 4, so receives end inside frames. In the flat result
        // k % 4 is the channel and k / 4 the frame, counted from 0 again after the restart.
        const auto values = m.Drain(4999, 4);
        ASSERT_EQ(values.size(), static_cast<std::size_t>(117187 * ms / 1000) * 4);
        for (std::size_t k = 0; k < values.size(); ++k)
            ASSERT_NEAR(values[k], sim::SignalValue(seed, static_cast<int>(k % 4), k / 4, 117187), 2e-4)
                << "value " << k << " after " << ms << " ms";
        ASSERT_EQ(KMX61_Stop(&m.d), 0);
    }
    // A window widened beyond the default (2^19 words) to hold the whole
    // run: every word is made before it is received, and the receive only
    // copies.
    constexpr std::uint64_t kWindow = 600'000;
    // The run needs 562496 words, more than the default window of 524288 but less than 600000.
    kmxsim::SetWordsMadeAhead(kWindow);
    ASSERT_EQ(KMX61_Start(&m.d), 0);
    // Polls for at least 60 s, 12000 times 5 ms, before giving up; the assertion after it tells a
    // full window from a time-out.
    for (int wait = 0; wait < 12'000 && kmxsim::FewestWordsMadeAhead() < kWindow; ++wait)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ASSERT_EQ(kmxsim::FewestWordsMadeAhead(), kWindow);
    AdvanceMs(1200); // 562496 words: all made ahead
    const auto values = m.Drain(7777, 4);
    ASSERT_EQ(values.size(), static_cast<std::size_t>(117187 * 1200 / 1000) * 4);
    for (std::size_t k = 0; k < values.size(); ++k)
        ASSERT_NEAR(values[k], sim::SignalValue(seed, static_cast<int>(k % 4), k / 4, 117187), 2e-4) << "value " << k;
    ASSERT_EQ(KMX61_Stop(&m.d), 0);
}

TEST_F(KmxApiTest, ValuesFollowTheSignalAfterCalibration)
{
    Kmx61 m;
    ASSERT_EQ(m.Open(), 0);
    ASSERT_EQ(KMX61_GetConfig(&m.d), 0);
    EXPECT_EQ(m.d.icp_support, 1);
    ASSERT_EQ(m.Configure(15, 1, 0b0110), 0);
    ASSERT_EQ(KMX61_Start(&m.d), 0);
    AdvanceMs(50);
    // Without the working coefficients the module's own gain error shows.
    const auto raw = m.Drain(100000, 4);
    // 50 ms at 610 Hz is 30.5, so 30 whole frames. Channels 1 and 2 alternate: value i is channel
    // 1 + i % 2 in frame i / 2.
    ASSERT_EQ(raw.size(), 30u * 2);
    double worst_raw = 0;
    for (std::size_t i = 0; i < raw.size(); ++i)
        worst_raw = std::max(worst_raw, std::abs(raw[i] - sim::SignalValue(61001, 1 + int(i % 2), i / 2, 610)));
    EXPECT_GT(worst_raw, 1e-3);

    // These coefficients, read earlier by KMX61_GetConfig, are what sets the second run apart; no
    // new SetADC is made. The allowed error falls to one step of a signed 24-bit scale over 10 V,
    // about 1.2e-6, where the raw run was off by more than 1e-3.
    std::memcpy(m.d.calibr, m.d.calibr_config, sizeof m.d.calibr);
    ASSERT_EQ(KMX61_Stop(&m.d), 0);
    ASSERT_EQ(KMX61_Start(&m.d), 0);
    AdvanceMs(50);
    const auto v = m.Drain(100000, 4);
    ASSERT_EQ(v.size(), 30u * 2);
    const double lsb = 10.0 / ((1 << 23) - 1);
    for (std::size_t i = 0; i < v.size(); ++i)
        EXPECT_NEAR(v[i], sim::SignalValue(61001, 1 + int(i % 2), i / 2, 610), lsb) << i;
}

TEST_F(KmxApiTest, ServerDownMakesLaterReceivesNegative)
{
    Kmx61 m;
    ASSERT_EQ(m.Open(), 0);
    ASSERT_EQ(m.Configure(7, 0, 1), 0);
    ASSERT_EQ(KMX61_Start(&m.d), 0);
    AdvanceMs(10);
    std::vector<std::uint32_t> buf(1000);
    EXPECT_GT(KMX61_Recv(&m.d, buf.data(), nullptr, 1000, 20), 0);
    kmxsim::SetServerDown("127.0.0.1", kPort, true);
    AdvanceMs(10);
    EXPECT_LT(KMX61_Recv(&m.d, buf.data(), nullptr, 1000, 20), 0);
    EXPECT_LT(KMX_Recv(&m.d.link, buf.data(), nullptr, 1000, 20), 0);
    Kmx61 later;
    EXPECT_EQ(later.Open(), KMX_ERR_NO_SERVER);
    kmxsim::SetServerDown("127.0.0.1", kPort, false);
    // The clock has not moved since the server came back, so these words fell due while it was
    // down. The stream goes on with the same descriptor, without a new open or start.
    EXPECT_GT(KMX61_Recv(&m.d, buf.data(), nullptr, 1000, 20), 0);
}

TEST_F(KmxApiTest, InjectedFaultsFireAfterNCallsForTheGivenCount)
{
    // The last two numbers are the calls to let through and the calls to fail: 1 and 2 give pass,
    // fail, fail, pass.
    kmxsim::FailCall("61001", "KMX61_Start", -77, 1, 2);
    Kmx61 m;
    ASSERT_EQ(m.Open(), 0);
    ASSERT_EQ(m.Configure(7, 0, 1), 0);
    EXPECT_EQ(KMX61_Start(&m.d), 0);
    EXPECT_EQ(KMX61_Start(&m.d), -77);
    EXPECT_EQ(KMX61_Start(&m.d), -77);
    EXPECT_EQ(KMX61_Start(&m.d), 0);

    kmxsim::FailCall("", "KMX61_Open", -3);
    Kmx61 other;
    EXPECT_EQ(other.Open("BOX0002", 4), -3);
}

TEST_F(KmxApiTest, ALaterFaultForTheSameCallFiresAfterAnEarlierOneIsUsedUp)
{
    Kmx61 m;
    ASSERT_EQ(m.Open(), 0);
    ASSERT_EQ(m.Configure(7, 0, 1), 0);
    kmxsim::FailCall("61001", "KMX61_Start", -77, 0, 1);
    EXPECT_EQ(KMX61_Start(&m.d), -77);
    // The spent fault must no longer match, or it would hide this one for the same serial and
    // call.
    kmxsim::FailCall("61001", "KMX61_Start", -88, 0, 1);
    EXPECT_EQ(KMX61_Start(&m.d), -88);
    EXPECT_EQ(KMX61_Start(&m.d), 0);
}

TEST_F(KmxApiTest, OverflowLosesWholeFramesAndIsReportedOnce)
{
    Kmx61 m;
    ASSERT_EQ(m.Open(), 0);
    ASSERT_EQ(m.Configure(7, 0, 0b11), 0);
    // 1000 words hold 500 frames of two channels, while 1 s produces 9765. The loss is reported as
    // one error in place of data, and the next receive returns the 1000 words that were kept.
    kmxsim::SetModuleBufferWords("61001", 1000);
    ASSERT_EQ(KMX61_Start(&m.d), 0);
    AdvanceMs(1000);
    std::vector<std::uint32_t> buf(100000);
    EXPECT_EQ(KMX61_Recv(&m.d, buf.data(), nullptr, 100000, 20), KMX_ERR_OVERFLOW);
    EXPECT_EQ(KMX61_Recv(&m.d, buf.data(), nullptr, 100000, 20), 1000);
    EXPECT_EQ(buf[0] >> 24, 0u); // still at a frame start

    kmxsim::ForceOverflow("61001");
    EXPECT_EQ(KMX61_Recv(&m.d, buf.data(), nullptr, 100000, 20), KMX_ERR_OVERFLOW);
}

TEST_F(KmxApiTest, StartMarkCounterAndArmedMarkWaitingForItsEdge)
{
    Kmx61 m;
    ASSERT_EQ(m.Open(), 0);
    ASSERT_EQ(m.Configure(15, 0, 1), 0);
    KMX crate = CrateLink("HUB0001");
    ASSERT_EQ(KMX_OpenEx(&crate, 2000), 0);
    ASSERT_EQ(KMX61_Start(&m.d), 0);
    std::array<std::uint32_t, 1000> words{}, marks{};
    // marks runs parallel to words: the high half counts start marks, the low half holds the slot.
    // A call takes all words due, so the last entry belongs to the newest frame. The n > 0 test
    // avoids index -1.
    auto mark_of_last = [&] {
        const int n = KMX61_Recv(&m.d, words.data(), marks.data(), 1000, 20);
        EXPECT_GT(n, 0);
        return n > 0 ? marks[n - 1] : 0u;
    };
    AdvanceMs(100);
    EXPECT_EQ(mark_of_last(), 0x00000001u); // no mark yet; the slot in the low half
    ASSERT_EQ(KMX_MakeStartMark(&crate, KMX_MARK_NOW), 0);
    AdvanceMs(100);
    EXPECT_EQ(mark_of_last() >> 16, 1u);
    ASSERT_EQ(KMX_MakeStartMark(&crate, KMX_MARK_DIGIN2_FALL), 0);
    AdvanceMs(100);
    EXPECT_EQ(mark_of_last() >> 16, 1u); // armed: waits for its edge
    kmxsim::ExternalEdge("HUB0001", 2, true); // wrong edge
    kmxsim::ExternalEdge("HUB0001", 1, false); // wrong line
    AdvanceMs(100);
    EXPECT_EQ(mark_of_last() >> 16, 1u);
    kmxsim::ExternalEdge("HUB0001", 2, false);
    AdvanceMs(100);
    EXPECT_EQ(mark_of_last() >> 16, 2u);
    EXPECT_EQ(kmxsim::StartMarkCount("HUB0001"), 2u);
    ASSERT_EQ(KMX_MakeStartMark(&crate, KMX_MARK_INTERNAL), 0);
    EXPECT_EQ(kmxsim::StartMarkCount("HUB0001"), 3u);
}

TEST_F(KmxApiTest, MarkChangesAtTheFirstFrameTakenAfterIt)
{
    Kmx61 m;
    ASSERT_EQ(m.Open(), 0);
    ASSERT_EQ(m.Configure(15, 0, 1), 0); // 610 Hz, one word per frame
    KMX crate = CrateLink("HUB0001");
    ASSERT_EQ(KMX_OpenEx(&crate, 2000), 0);
    ASSERT_EQ(KMX61_Start(&m.d), 0);
    AdvanceMs(100); // frames 0 to 60 taken
    ASSERT_EQ(KMX_MakeStartMark(&crate, KMX_MARK_NOW), 0);
    AdvanceMs(100); // up to frame 121
    std::array<std::uint32_t, 200> words{}, marks{};
    // Nothing is read until both 100 ms steps are over, so the marks show when a frame was taken,
    // not when it was received. The 122 frames split into 61 before the mark and 61 after.
    ASSERT_EQ(KMX61_Recv(&m.d, words.data(), marks.data(), 200, 20), 122);
    EXPECT_EQ(marks[60] >> 16, 0u);
    EXPECT_EQ(marks[61] >> 16, 1u);
}

TEST_F(KmxApiTest, CallLogCarriesTheDescriptorFields)
{
    Kmx61 m;
    ASSERT_EQ(m.Open(), 0);
    m.d.channel[2].ac = 1;
    m.d.test_mode = 0;
    ASSERT_EQ(m.Configure(3, 1, 0b0100), 0);
    const auto lines = Logged("KMX61_SetADC");
    ASSERT_EQ(lines.size(), 1u);
    // The channel fields begin with enabled, range and ac. Range is 1 for all four because
    // Configure sets it regardless of the mask.
    EXPECT_EQ(lines[0], "KMX61_SetADC 61001 rate_code=3 format=1 current=0 test=0 ch0=0/1/0/0 ch1=0/1/0/0 "
                        "ch2=1/1/1/0 ch3=0/1/0/0");
    const auto opens = Logged("KMX61_Open");
    ASSERT_EQ(opens.size(), 1u);
    EXPECT_EQ(opens[0], "KMX61_Open HUB0001/1 address=127.0.0.1 port=11111");
}

TEST_F(KmxApiTest, CrateConfigIsKept)
{
    KMX crate = CrateLink("HUB0001");
    ASSERT_EQ(KMX_OpenEx(&crate, 2000), 0);
    KMX_CONF conf{{1, 0, 0, 0, 6, 6, 1}};
    ASSERT_EQ(KMX_Config(&crate, &conf), 0);
    EXPECT_EQ(kmxsim::CrateConfig("HUB0001"), (std::vector<std::uint16_t>{1, 0, 0, 0, 6, 6, 1}));
    EXPECT_EQ(Logged("KMX_Config").at(0), "KMX_Config HUB0001 words=1,0,0,0,6,6,1");
}

TEST_F(KmxApiTest, MalformedScenarioLinesAreReportedWithTheirNumber)
{
    sim::SetScenarioText("crate_server 127.0.0.1 11111\n"
                         "crate 127.0.0.1 11111 C1 9\n"
                         "\n"
                         "crate 127.0.0.1 11111 C2 3\n"
                         "module C2 17 KMX61 1\n"
                         "module C2 1 KMX99 2\n"
                         "module C2 2 KMX61 3\n"
                         "crate_server 300.0.0.1 1\n");
    kmxsim::Reset();
    const auto errors = sim::ScenarioErrors();
    ASSERT_EQ(errors.size(), 4u);
    EXPECT_EQ(errors[0], "scenario text line 2: crate type \"9\" unknown (1 to 7)");
    EXPECT_NE(errors[1].find("line 5: slot \"17\""), std::string::npos);
    EXPECT_NE(errors[2].find("line 6: unknown module model \"KMX99\""), std::string::npos);
    EXPECT_NE(errors[3].find("line 8: bad IPv4 address"), std::string::npos);
    // The good lines still apply.
    int rc = 0;
    EXPECT_EQ(Crates(kLocalhost, kPort, &rc), std::vector<std::string>{"C2"});
    Kmx61 m;
    EXPECT_EQ(m.Open("C2", 2), 0);
}

} // namespace
