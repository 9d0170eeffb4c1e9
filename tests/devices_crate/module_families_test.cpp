// Per-family behaviour of the simulated module libraries.
#include <array>
#include <cmath>
#include <functional>

#include "KMX3API.h"
#include "KMX40API.h"
#include "KMX41API.h"
#include "KMX60API.h"
#include "KMX63API.h"
#include "KMX7API.h"
#include "KMX80API.h"
#include "KMX81API.h"
#include "KMX82API.h"
#include "KMX90API.h"
#include "crate_fixture.h"
#include "kmx42api.h"
#include "kmx5api.h"
#include "kmx61api.h"
#include "kmx62api.h"

namespace {

// Receives everything owed through `recv`, in chunks of at most `chunk` words.
template <class Recv>
std::vector<std::uint32_t> DrainWords(Recv recv, int chunk = 100000)
{
    // A chunk of zero would end the loop at once, and a negative one turns into a huge size here,
    // so callers must pass a positive count.
    std::vector<std::uint32_t> all, buf(static_cast<std::size_t>(chunk));
    // Zero and negative results both end the loop, so a receive that fails looks the same as an
    // empty stream. The callers notice it through the word count they check afterwards.
    for (int n; (n = recv(buf.data(), chunk)) > 0;) all.insert(all.end(), buf.begin(), buf.begin() + n);
    return all;
}

// One stream to run. The name labels failures, and the serial picks the reference stream in the
// word-by-word test. The rate may be fractional, and frame_words counts words rather than
// channels, so it includes extra slots and double-width values.
struct StreamCase {
    const char* name;
    const char* serial;
    std::function<int()> setup;   // open, configure, start; 0 on success
    std::function<int(std::uint32_t*, int)> recv;
    double frames_per_s;
    int frame_words;
};

// Every streaming family of the built-in set with every kind of word it
// makes (quantities, ranges, fixed words), on descriptors the test keeps.
class ModuleFamilyTest : public CrateTest {
protected:
    // Building the list opens nothing; a module is opened, configured and started only when its
    // setup runs. The lambdas refer to this fixture's descriptors, so a case must not outlive the
    // test object. Each setup returns the first nonzero code, which leaves the later steps undone.
    std::vector<StreamCase> StreamCases()
    {
        // The inner lambda copies the pointer because the outer one's parameter is gone by the
        // time a receive runs. The link it points to is a member of the fixture, so its address
        // can be taken here, before the module is opened.
        const auto recv_of = [](KMX* link) {
            return [link](std::uint32_t* b, int n) { return KMX_Recv(link, b, nullptr, n, 20); };
        };
        return {
            {"KMX7", "7001",
             [&] {
                 KMX7_Init(&k7);
                 if (int rc = KMX7_Open(&k7, kLocalhost, kPort, "HUB0001", 2)) return rc;
                 k7.lchannels = 2;
                 k7.lchannel[0] = 0x20 | 3;
                 k7.lchannel[1] = 0x30 | 0x80 | 4; // channel 20, +-0.6 V
                 k7.prescaler = 1;
                 // The two logical channels share these conversions, so 10000 / 2 gives the 5000
                 // frames a second stated below.
                 k7.divider = 1499; // 10000 conversions/s
                 if (int rc = KMX7_SetADC(&k7)) return rc;
                 return KMX7_Start(&k7);
             },
             recv_of(&k7.link), 5000, 2},
            {"KMX5", "5001",
             [&] {
                 KMX5_Init(&k5);
                 if (int rc = KMX5_Open(&k5, kLocalhost, kPort, "HUB0001", 3)) return rc;
                 KMX5_FREQ_PARAMS p{};
                 double real = 0;
                 // The frequency asked for is that of single conversions: 30000 over three logical
                 // channels makes 10000 frames a second. The channel table itself stays as
                 // KMX5_Init left it.
                 if (int rc = KMX5_FindAdcFreqParams(30000, &p, &real)) return rc;
                 k5.lchannels = 3;
                 k5.prescaler = p.prescaler;
                 k5.divider = p.divider;
                 if (int rc = KMX5_SetADC(&k5)) return rc;
                 return KMX5_Start(&k5);
             },
             recv_of(&k5.link), 10000, 3},
            {"KMX60", "60001",
             [&] {
                 KMX60_Init(&k60);
                 if (int rc = KMX60_Open(&k60, kLocalhost, kPort, "HUB0001", 5)) return rc;
                 k60.selector = 1;
                 k60.divider = 5; // 10416.67 Hz
                 // One channel is configured, hence one word a frame. The rate below is written as
                 // 156250.0 / 15 rather than 10416.67, so that the frame counts derived from it
                 // are not shifted by rounding.
                 k60.channel[1] = {4, 1};
                 if (int rc = KMX60_SetConfig(&k60)) return rc;
                 return KMX60_StartADC(&k60, 0);
             },
             recv_of(&k60.link), 156250.0 / 15, 1},
            {"KMX62", "62001",
             [&] {
                 KMX62_Init(&k62);
                 if (int rc = KMX62_Open(&k62, kLocalhost, kPort, "HUB0001", 6)) return rc;
                 k62.rate_code = 6;
                 k62.enabled[0] = k62.enabled[7] = 1;
                 if (int rc = KMX62_SetADC(&k62)) return rc;
                 return KMX62_Start(&k62);
             },
             [&](std::uint32_t* b, int n) { return KMX62_Recv(&k62, b, nullptr, n, 20); }, 1000, 2},
            {"KMX63", "63001",
             [&] {
                 KMX63_Init(&k63);
                 if (int rc = KMX63_Open(&k63, kLocalhost, kPort, "HUB0001", 7)) return rc;
                 // Each frame carries 16 words whatever is fitted, two for each of the eight
                 // mezzanine places.
                 k63.divider = 1; // 500 Hz; every kind of mezzanine
                 if (int rc = KMX63_SetConfig(&k63)) return rc;
                 return KMX63_ADCStart(&k63);
             },
             [&](std::uint32_t* b, int n) { return KMX63_Recv(&k63, b, nullptr, n, 20); }, 500, 16},
            {"KMX3", "3001",
             [&] {
                 KMX3_Init(&k3);
                 if (int rc = KMX3_Open(&k3, kLocalhost, kPort, "HUB0001", 4)) return rc;
                 k3.lchannels = 2;
                 k3.lchannel[0] = KMX3_CreateLChannel(0, 5, 1);  // volts
                 k3.lchannel[1] = KMX3_CreateLChannel(32, 6, 2); // ohms
                 // The extra slot lengthens the frame like a channel does: two channels and one
                 // slot make the 3 in the divisor and the three words a frame, so 8000 / 6 is
                 // about 1333.3 frames a second.
                 k3.extra_slots = 1;
                 k3.divider = 2; // 8000 / (3 * 2) frames/s
                 if (int rc = KMX3_SetADC(&k3)) return rc;
                 return KMX3_Start(&k3);
             },
             recv_of(&k3.link), 8000.0 / 6, 3},
            {"KMX40", "40001",
             [&] {
                 KMX40_Init(&k40);
                 if (int rc = KMX40_Open(&k40, kLocalhost, kPort, "HUB0001", 8)) return rc;
                 double achieved = 0;
                 // The rate asked for is that of whole frames: with two channels enabled the case
                 // still expects 10000 frames a second, unlike KMX7 and KMX5, where channels
                 // divide it.
                 if (int rc = KMX40_FillAdcFreq(&k40, 10000, 0, &achieved)) return rc;
                 k40.channel[0] = {1, 1, 0, 0, 0, 0};
                 k40.channel[1] = {1, 0, 2, 0, 0, 0}; // zero
                 k40.frame_start_mode = 8;            // continuous
                 if (int rc = KMX40_SetADC(&k40)) return rc;
                 return KMX40_Start(&k40);
             },
             recv_of(&k40.link), 10000, 2},
            {"KMX41", "41001",
             [&] {
                 KMX41_Init(&k41);
                 if (int rc = KMX41_Open(&k41, kLocalhost, kPort, "HUB0001", 9, "/opt/kmx41.bio")) return rc;
                 k41.lchannels = 2;
                 k41.lchannel[0] = KMX41_CreateLChannel2(4, 3, 0); // +-80 mV
                 k41.lchannel[1] = KMX41_CreateLChannel2(1, 5, 0); // 0 to 20 mV
                 if (int rc = KMX41_SetADC(&k41)) return rc;
                 return KMX41_Start(&k41);
             },
             recv_of(&k41.link), 7680, 4},
            {"KMX42", "42001",
             [&] {
                 KMX42_Init(&k42);
                 if (int rc = KMX42_Open(&k42, kLocalhost, kPort, "HUB0001", 10)) return rc;
                 k42.lchannels = 2;
                 k42.lchannel[0] = {0, 0};
                 k42.lchannel[1] = {5, 0};
                 // Two channels of 100 us take 200 us a frame, which is 5000 frames a second.
                 k42.clock_divider = 3199; // 100 us a channel
                 if (int rc = KMX42_SetADC(&k42)) return rc;
                 return KMX42_Start(&k42);
             },
             recv_of(&k42.link), 5000, 2},
            {"KMX61", "61001",
             [&] {
                 KMX61_Init(&k61);
                 if (int rc = KMX61_Open(&k61, kLocalhost, kPort, "HUB0001", 1)) return rc;
                 k61.rate_code = 9;
                 k61.channel[0] = {1, 0, 0, 0};
                 k61.channel[2] = {1, 1, 0, 0};
                 if (int rc = KMX61_SetADC(&k61)) return rc;
                 return KMX61_Start(&k61);
             },
             recv_of(&k61.link), 4882, 2},
            {"KMX61 wide", "61002",
             [&] {
                 // A second module of the same family needs a descriptor of its own, because the
                 // loops over the cases do not stop the first one before this one opens.
                 KMX61_Init(&k61_wide);
                 if (int rc = KMX61_Open(&k61_wide, kLocalhost, kPort, "BOX0002", 4)) return rc;
                 k61_wide.rate_code = 9;
                 // The rate code is that of the narrow case and so is the frame rate; only the
                 // frame grows, two channels of two words making four.
                 k61_wide.data_format = 1; // two words a value
                 k61_wide.channel[1] = {1, 1, 0, 0};
                 k61_wide.channel[3] = {1, 0, 0, 0};
                 if (int rc = KMX61_SetADC(&k61_wide)) return rc;
                 return KMX61_Start(&k61_wide);
             },
             recv_of(&k61_wide.link), 4882, 4},
        };
    }

    // The descriptors are members rather than locals of the setups because the receive lambdas
    // hold pointers into them long after setup returns.
    KMX3_DESC k3{};
    KMX5_DESC k5{};
    KMX7_DESC k7{};
    KMX40_DESC k40{};
    KMX41_DESC k41{};
    KMX42_DESC k42{};
    KMX60_DESC k60{};
    KMX61_DESC k61{}, k61_wide{};
    KMX62_DESC k62{};
    KMX63_DESC k63{};
};

// Three modules in the crate BOX0002 share its simulated bus: what the output modules write must
// show up at the input module, combined bit by bit.
TEST_F(ModuleFamilyTest, DigitalOutputsLoopBackToInputs)
{
    KMX80_DESC in{};
    KMX81_DESC out{};
    KMX82_DESC io{};
    ASSERT_EQ(KMX80_Init(&in), 0);
    ASSERT_EQ(KMX81_Init(&out), 0);
    ASSERT_EQ(KMX82_Init(&io), 0);
    ASSERT_EQ(KMX80_Open(&in, kLocalhost, kPort, "BOX0002", 1), 0);
    ASSERT_EQ(KMX81_Open(&out, kLocalhost, kPort, "BOX0002", 2), 0);
    ASSERT_EQ(KMX82_Open(&io, kLocalhost, kPort, "BOX0002", 3), 0);
    // A start value other than zero proves that the zero below was written by the read.
    std::uint32_t word = 0xDEAD;
    ASSERT_EQ(KMX80_ReadPort(&in, &word), 0);
    EXPECT_EQ(word, 0u);
    ASSERT_EQ(KMX81_WritePort(&out, 0x2345), 0);
    // Bit 16 is set on purpose. The read below returns 0x0081, so only the low 16 bits of the word
    // reach the port.
    ASSERT_EQ(KMX82_WritePort(&io, 0x10081), 0);
    ASSERT_EQ(KMX82_ReadPort(&io, &word), 0);
    EXPECT_EQ(word, 0x0081u);
    ASSERT_EQ(KMX80_ReadPort(&in, &word), 0);
    // Both writes set bit 0, which tells a bitwise OR from a sum: the OR is 0x23C5, while adding
    // would give 0x23C6.
    EXPECT_EQ(word, 0x2345u | 0x0081u); // the crate's bus
    io.config[0] = 3;
    ASSERT_EQ(KMX82_Config(&io), 0);
    EXPECT_EQ(Logged("KMX82_Config").at(0), "KMX82_Config 82002 config=3,0,0,0");
    EXPECT_EQ(Logged("KMX81_WritePort").at(0), "KMX81_WritePort 81001 word=0x2345");
}

TEST_F(ModuleFamilyTest, PulseCountsAreExactAndPeriodsGiveTheFrequency)
{
    KMX90_DESC d{};
    ASSERT_EQ(KMX90_Init(&d), 0);
    EXPECT_EQ(KMX90_Open(&d, kLocalhost, kPort, "HUB0001", 11, ""), KMX_ERR_FILE);
    ASSERT_EQ(KMX90_Open(&d, kLocalhost, kPort, "HUB0001", 11, "/opt/velmora/kmx90.ttf"), 0);
    EXPECT_EQ(d.present, 0xFFFF);
    double hi = 20.0, lo = -0.5;
    d.lchannels = 2;
    d.lchannel[0] = KMX90_CreateLChannel(1, &hi, &lo, 0, 0);
    // The thresholds are passed by pointer and written back: 20.0 was asked for and the level
    // actually used comes back. The second call therefore starts from the already limited value.
    EXPECT_DOUBLE_EQ(hi, 10.189054726368159);
    d.lchannel[1] = KMX90_CreateLChannel(6, &hi, &lo, 0, 1);
    d.mode = 1;
    d.sampling_hz = 1000000.0;
    d.interval_periods = 10000; // 100 intervals of 10 ms a second
    ASSERT_EQ(KMX90_Config(&d), 0);
    ASSERT_EQ(KMX90_Start(&d), 0);
    AdvanceMs(2000);
    // None of these numbers is a multiple of the 32 words an interval takes, yet the drained total
    // must still be 200 * 32 = 6400 words.
    kmxsim::SetReceivePattern("90001", {45, 7, 1000});
    auto words = DrainWords([&](std::uint32_t* b, int n) { return KMX90_Recv(&d, b, nullptr, n, 20); });
    ASSERT_EQ(words.size(), 200u * 32);
    std::vector<std::uint32_t> processed(words.size());
    // The count goes in as raw words and comes back as processed ones: 6400 become 400, one for
    // each of the 200 intervals and two logical channels.
    int count = static_cast<int>(words.size());
    std::array<double, 16> freq{};
    ASSERT_EQ(KMX90_ProcessData(&d, words.data(), processed.data(), freq.data(), &count), 0);
    ASSERT_EQ(count, 400);
    for (int i = 0; i < 2; ++i) {
        // Logical channels are created with numbers from 1, the simulation counts from 0: 1 and 6
        // become 0 and 5.
        const int channel = i == 0 ? 0 : 5;
        std::uint64_t total = 0;
        // Processed words alternate between the two logical channels. The upper half of each holds
        // the pulses of its interval, the lower half the ticks from the last edge to the
        // interval's end.
        for (int k = 0; k < 200; ++k) total += processed[k * 2 + i] >> 16;
        // The 200 intervals of 10 ms cover 2,000,000 ticks at 1 MHz, so the sum must match the
        // simulated edges exactly; one pulse lost or counted twice at an interval border fails
        // here.
        EXPECT_EQ(total, sim::PulseEdgesBefore(90001, channel, 2'000'000, 1e6)) << "channel " << channel;
        // The frequency over two intervals, from the ticks after the last
        // edges, follows the pulse rate in the middle of them, which swings
        // across its band in the seconds.
        double lowest = 1e12, highest = 0.0;
        for (int k = 0; k + 2 < 200; k += 5) {
            const std::uint32_t first = processed[k * 2 + i], last = processed[(k + 2) * 2 + i];
            // The pulses of interval k are left out because its last edge is where the measured
            // span begins.
            const std::uint32_t pulses = (processed[(k + 1) * 2 + i] >> 16) + (last >> 16);
            // The span runs from the last edge of interval k to the last edge of interval k + 2.
            // With 300 ticks left over at the first and 100 at the last it is 300 + 20000 - 100 =
            // 20200 ticks, and 202 pulses in it give 10000 Hz.
            const std::uint32_t span = (first & 0xFFFF) + 10000 * 2 - (last & 0xFFFF);
            const double f = pulses * 1e6 / span;
            EXPECT_NEAR(f, sim::PulseRateHz(90001, channel, (k + 2.0) / 100.0 - span / 2e6), 0.04 * f)
                << "channel " << channel << " interval " << k;
            lowest = std::min(lowest, f);
            highest = std::max(highest, f);
        }
        // Without this a channel stuck at one rate could go unnoticed if the reference were
        // constant too.
        EXPECT_GT(highest, 1.5 * lowest) << "channel " << channel;
    }
}

TEST_F(ModuleFamilyTest, EveryStreamFamilyDeliversItsConfiguredRate)
{
    const std::vector<StreamCase> cases = StreamCases();
    for (const auto& c : cases) {
        // A failed assertion leaves the whole test, so the families after this one are not run.
        ASSERT_EQ(c.setup(), 0) << c.name;
        AdvanceMs(1000);
        const auto first = static_cast<std::size_t>(c.frames_per_s);
        EXPECT_EQ(DrainWords(c.recv).size(), first * c.frame_words) << c.name;
        AdvanceMs(1000);
        // The second count is the total after two seconds less the first, not the first repeated,
        // because fractions carry over. For KMX60 the totals are 10416 and 20833 frames, so the
        // second drain brings 10417.
        const auto both = static_cast<std::size_t>(2 * c.frames_per_s);
        EXPECT_EQ(DrainWords(c.recv).size(), (both - first) * c.frame_words) << c.name;
    }
}

// A module's stream is made a block of frames at a time, ahead of the
// receives on the library's own thread, and a frame at a time where a
// receive ends mid-frame: every word delivered, however it was made, is the
// word made on its own. Each stream runs on past a block of 2048 frames
// after a first receive that ends in a frame.
TEST_F(ModuleFamilyTest, EveryStreamFamilyDeliversTheWordsMadeOneByOne)
{
    for (const StreamCase& c : StreamCases()) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(c.setup(), 0);
        // Long enough for about 3100 frames at any rate, for example 6200 ms at 500 frames a
        // second. Dropping the fraction of a millisecond costs KMX60 a few frames: 297 ms give
        // 3093, still above the 997 + 2048 demanded below.
        AdvanceMs(static_cast<std::uint64_t>(3100 / c.frames_per_s * 1000));
        // 997 leaves a remainder for frames of 2, 3, 4 and 16 words, so the first receive stops
        // inside a frame in all cases but the one with single-word frames.
        std::vector<std::uint32_t> got(997);
        ASSERT_EQ(c.recv(got.data(), 997), 997);
        const auto rest = DrainWords(c.recv, 1'000'000);
        got.insert(got.end(), rest.begin(), rest.end());
        EXPECT_GT(got.size(), 997u + 2048u * c.frame_words);
        // The reference starts at the first word of the stream, so the first receive and the rest
        // must join without a gap or a repeat.
        const auto want = kmxsim::StreamWordsOneByOne(c.serial, 0, got.size());
        // This has to stop the test on a difference, because std::mismatch below reads as many
        // words from got as want holds.
        ASSERT_EQ(want.size(), got.size());
        const auto [at_want, at_got] = std::mismatch(want.begin(), want.end(), got.begin());
        EXPECT_EQ(at_want, want.end()) << "word " << (at_want - want.begin()) << " of " << got.size();
    }
}

TEST_F(ModuleFamilyTest, KMX60WritesChannelByChannelAndKMX7FollowsItsTable)
{
    KMX60_DESC d{};
    KMX60_Init(&d);
    ASSERT_EQ(KMX60_Open(&d, kLocalhost, kPort, "HUB0001", 5), 0);
    // This gives 78125 / 15, about 5208 frames a second. One millisecond holds five whole frames
    // of two channels, which is why a receive of up to 100 words returns 10.
    d.divider = 15;
    d.channel[0] = {4, 1}; // +-10 V
    d.channel[2] = {4, 1};
    ASSERT_EQ(KMX60_SetConfig(&d), 0);
    ASSERT_EQ(KMX60_StartADC(&d, 0), 0);
    AdvanceMs(1);
    std::array<std::uint32_t, 100> w{};
    ASSERT_EQ(KMX_Recv(&d.link, w.data(), nullptr, 100, 20), 10); // 5 frames
    std::array<double, 10> v{};
    // Starting at 1 shows that the processing clears the word when nothing overflowed.
    std::uint32_t overflow = 1;
    ASSERT_EQ(KMX60_ProcessData(&d, w.data(), v.data(), 10, 1, 1, &overflow), 0);
    EXPECT_EQ(overflow, 0u);
    // The tolerance is one step of a 24-bit signed code over 10 V, about 1.2 microvolts.
    const double rate = 78125.0 / 15, lsb = 10.0 / ((1 << 23) - 1);
    for (int k = 0; k < 5; ++k) {
        EXPECT_NEAR(v[k], sim::SignalValue(60001, 0, k, rate), lsb);
        // The raw words come frame by frame, but the values are grouped by channel: the first five
        // belong to channel 0 and the next five to channel 2. The simulated signal is looked up by
        // the channel number, not by its position among the enabled ones.
        EXPECT_NEAR(v[5 + k], sim::SignalValue(60001, 2, k, rate), lsb);
    }
}

TEST_F(ModuleFamilyTest, KMX63AppliesTheMezzanineCoefficientsHandedOver)
{
    KMX63_DESC d{};
    KMX63_Init(&d);
    ASSERT_EQ(KMX63_Open(&d, kLocalhost, kPort, "HUB0001", 7), 0);
    ASSERT_EQ(KMX63_GetDescription(&d, 511), 0);
    EXPECT_STREQ(d.description[0].name, "V10");
    EXPECT_STREQ(d.description[7].name, "");
    // The coefficients reach the conversion only because the test copies them from the description
    // into the descriptor, so the description must be read first. The copy size is that of the
    // destination.
    for (int m = 0; m < 8; ++m) std::memcpy(d.coeff[m], d.description[m].coeff, sizeof d.coeff[m]);
    // Divider 0 gives 1000 frames a second, so 3 ms hold three frames of 16 words, the 48
    // requested.
    d.divider = 0;
    ASSERT_EQ(KMX63_SetConfig(&d), 0);
    ASSERT_EQ(KMX63_ADCStart(&d), 0);
    AdvanceMs(3);
    std::array<std::uint32_t, 48> w{};
    ASSERT_EQ(KMX63_Recv(&d, w.data(), nullptr, 48, 20), 48);
    std::array<double, 48> v{};
    int count = 48;
    ASSERT_EQ(KMX63_ProcessData(&d, w.data(), v.data(), &count, 1, 1), 0);
    ASSERT_EQ(count, 48);
    for (int f = 0; f < 3; ++f) {
        // Two neighbouring words belong to each place, so word 1 is the second channel of place 0,
        // word 4 the first of place 2, and word 15 the second of place 7, whose name is empty.
        EXPECT_NEAR(v[f * 16 + 1], sim::SignalValue(63001, 1, f, 1000), 1e-5);       // V10
        EXPECT_NEAR(v[f * 16 + 4], sim::SignalCurrentMa(63001, 4, f, 1000), 1e-5);   // C20
        EXPECT_EQ(v[f * 16 + 15], 0.0);                                              // empty place
    }
}

TEST_F(ModuleFamilyTest, KMX5ZeroMeasurementRemovesTheOffset)
{
    KMX5_DESC d{};
    KMX5_Init(&d);
    ASSERT_EQ(KMX5_Open(&d, kLocalhost, kPort, "HUB0001", 3), 0);
    d.lchannels = 1;
    d.lchannel[0] = {2, 0};
    d.prescaler = 1;
    d.divider = 1499; // 10 kHz
    ASSERT_EQ(KMX5_SetADC(&d), 0);
    // The offset is measured with the configuration in force and before the stream starts. The
    // same descriptor then goes to KMX5_ProcessData.
    ASSERT_EQ(KMX5_MeasAdcZeroOffset(&d, 0), 0);
    ASSERT_EQ(KMX5_Start(&d), 0);
    AdvanceMs(1);
    std::array<std::uint32_t, 10> w{};
    ASSERT_EQ(KMX_Recv(&d.link, w.data(), nullptr, 10, 20), 10);
    std::array<double, 10> v{};
    int count = 10;
    ASSERT_EQ(KMX5_ProcessData(&d, w.data(), v.data(), &count, 0x10003), 0);
    // Sample i is compared with index i of the signal, so the zero measurement must not use up
    // samples of the stream started after it.
    for (int i = 0; i < 10; ++i) EXPECT_NEAR(v[i], sim::SignalCurrentMa(5001, 2, i, 10000), 5e-6);
}

} // namespace
