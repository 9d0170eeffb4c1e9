// The crate memory-area library against the simulated crate HUB0001 and its
// controller's 16 areas; the requests are read back from the call log.
#include <gtest/gtest.h>

#include <array>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "kmx_sim_control.h"
#include "kmxmcs/kmxmcs.h"
#include "kmxmcs/status_word.h"
#include "sim/sim_core.h"
#include "sim/sim_test_controls.h"

namespace {

// The first octet sits in the top byte, so 0x7F000001 is what the open log line shows as
// address=127.0.0.1.
constexpr std::uint32_t kLocalhost = 0x7F000001;
constexpr std::uint16_t kPort = 11111;
// Used both as the log prefix that picks out requests and as the call name given to FailCall, so
// the counted calls and the failed calls are the same ones.
constexpr const char* kGeneric = "KMX__GenericCtlFunc";

// Expected log lines of the requests, written out from the request format:
// header 0xFFFFFFFF, 0xABCDEF81 (reply wanted) or 0xABCDEF80, command or
// address, length; area commands carry one argument word.
std::string Line(const char* format, ...) __attribute__((format(printf, 1, 2)));
// The buffer takes 255 characters plus the terminator and vsnprintf cuts off the rest. A request
// format that outgrew it would show up as a mismatch with the log.
std::string Line(const char* format, ...)
{
    std::array<char, 256> buf{};
    va_list args;
    va_start(args, format);
    std::vsnprintf(buf.data(), buf.size(), format, args);
    va_end(args);
    return buf.data();
}
// The area number is added to the command word, so area 9 is asked with 82010069. The 16 bytes are
// the four header words, and the reply is the one status word that DecodeStatusWord splits.
std::string StatusRequest(int area)
{
    return Line("KMX__GenericCtlFunc HUB0001 length=16 reply=4 timeout=3000 kind=ABCDEF81 command=%08X size=4",
                0x82010060u + area);
}
// One command word per area serves allocate, set valid, set invalid and free; the argument alone
// tells them apart. 0x10000000 sets valid, 0x20000000 frees, 0x30000000 sets invalid, and an
// allocation sends size << 8 | code. No reply is wanted, so a refusal shows only in the call's
// result.
std::string AreaRequest(int area, std::uint32_t argument)
{
    return Line("KMX__GenericCtlFunc HUB0001 length=20 reply=0 timeout=3000 kind=ABCDEF80 command=%08X size=4 arg=%08X",
                0x82010060u + area, argument);
}
// Data requests carry an address in place of a command: 0x95000000 + (area << 20) + offset. Offset
// 0xFFFF0 of area 0 is 950FFFF0, and area 9 starts at 95900000. The expected reply is as long as
// the range read.
std::string ReadRequest(std::uint32_t address, std::uint32_t length)
{
    return Line("KMX__GenericCtlFunc HUB0001 length=16 reply=%u timeout=3000 kind=ABCDEF81 command=%08X size=%u",
                length, address, length);
}
// Opening a link sends this one request before it reports success, so tests that count requests
// clear the log after opening.
const std::string kVersionRequest =
    "KMX__GenericCtlFunc HUB0001 length=16 reply=2 timeout=3000 kind=ABCDEF81 command=82010101 size=2";

// Each test gets a fresh library handle and a reset simulation. Tests call the library through the
// handle and then compare the simulator's call log with lines built by the helpers above. The log
// is shared and keeps growing, so a test clears it just before the calls it wants to check.
class KmxMcsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The simulation is brought to a known state before the handle is made. The log is cleared
        // last, so nothing from the reset or from an earlier test can be counted.
        sim::SetScenarioText({});
        sim::UseManualClock(true);
        kmxsim::Reset();
        sim::ClearCallLog();
        handle = kmxmcs_init();
        ASSERT_NE(handle, nullptr);
    }
    // A test may leave its link open, because kmxmcs_exit closes it. The handle may also be null
    // here, which kmxmcs_exit accepts. The simulation is reset afterwards, so areas, versions and
    // injected failures do not reach the next test.
    void TearDown() override
    {
        kmxmcs_exit(handle);
        kmxsim::Reset();
    }

    std::int32_t Open(const char* serial = "HUB0001") { return kmxmcs_open(handle, kLocalhost, kPort, serial); }
    // The helper returns void because a failing ASSERT macro leaves its function with a plain
    // return. Clearing the log removes the open call and the version request, so that Requests()
    // starts empty.
    void OpenAndClearLog()
    {
        ASSERT_EQ(Open(), KMXMCS_OK);
        sim::ClearCallLog();
    }
    // rfind with start position 0 can match only at the beginning of a line, so a name that
    // appears later in a line is not counted.
    static std::vector<std::string> Logged(std::string_view prefix)
    {
        std::vector<std::string> out;
        for (const auto& l : sim::CallLog())
            if (l.rfind(prefix, 0) == 0) out.push_back(l);
        return out;
    }
    static std::vector<std::string> Requests() { return Logged(kGeneric); }
    // Every use sends a status request of its own, which lands in the log. Tests either list it
    // among the expected requests or call this after they have compared the log.
    KmxMcsStatus Status(std::uint8_t area)
    {
        KmxMcsStatus s{};
        EXPECT_EQ(kmxmcs_get_status(handle, area, &s), KMXMCS_OK);
        return s;
    }

    // Made in SetUp and released in TearDown. A test that releases it itself has to set it to
    // null, or it would be released twice.
    KmxMcsHandle handle = nullptr;
};

// The link is open while the bad arguments are tried, so KMXMCS_ERR_ARGUMENT cannot be confused
// with KMXMCS_ERR_NOT_OPEN, and a request that slipped through would reach the log.
TEST_F(KmxMcsTest, ArgumentChecksSendNothing)
{
    OpenAndClearLog();
    KmxMcsHandle h = handle;
    // Large enough for the longest length in the table, 0x20 bytes, so the buffer itself is valid
    // in each refused call that passes it.
    std::array<std::uint8_t, 32> buf{};
    KmxMcsStatus st{};
    struct Case {
        const char* what;
        std::function<std::int32_t()> call;
    };
    // An area ends at 0x100000. 17 bytes at 0xFFFF0 would end at 0x100001, one byte too far, while
    // 16 bytes there are allowed, as the next test shows. Two bytes at 0xFFFFFFFF would end at 1
    // in 32-bit arithmetic, so the range check has to work without wrapping.
    const Case cases[] = {
        {"null handle, status", [&] { return kmxmcs_get_status(nullptr, 0, &st); }},
        {"null handle, open", [&] { return kmxmcs_open(nullptr, kLocalhost, kPort, "HUB0001"); }},
        {"null handle, close", [&] { return kmxmcs_close(nullptr); }},
        {"null handle, write", [&] { return kmxmcs_write(nullptr, 0, 0, buf.data(), 4); }},
        {"area 16, status", [&] { return kmxmcs_get_status(h, 16, &st); }},
        {"area 16, alloc", [&] { return kmxmcs_alloc(h, 16, 16, 1); }},
        {"area 16, set valid", [&] { return kmxmcs_set_valid(h, 16); }},
        {"area 16, set invalid", [&] { return kmxmcs_set_invalid(h, 16); }},
        {"area 16, free", [&] { return kmxmcs_free(h, 16); }},
        {"area 16, read", [&] { return kmxmcs_read(h, 16, 0, buf.data(), 4); }},
        {"area 255, write", [&] { return kmxmcs_write(h, 255, 0, buf.data(), 4); }},
        {"area 16, clear", [&] { return kmxmcs_clear(h, 16); }},
        {"area 16, alloc with check", [&] { return kmxmcs_alloc_with_check(h, 16, 16, 1); }},
        {"null status", [&] { return kmxmcs_get_status(h, 0, nullptr); }},
        {"null read buffer", [&] { return kmxmcs_read(h, 0, 0, nullptr, 4); }},
        {"null write data", [&] { return kmxmcs_write(h, 0, 0, nullptr, 4); }},
        {"read of length 0", [&] { return kmxmcs_read(h, 0, 0, buf.data(), 0); }},
        {"write of length 0", [&] { return kmxmcs_write(h, 0, 0, buf.data(), 0); }},
        {"write of 1 byte at 0x100000", [&] { return kmxmcs_write(h, 0, 0x100000, buf.data(), 1); }},
        {"read of 17 bytes at 0xFFFF0", [&] { return kmxmcs_read(h, 0, 0xFFFF0, buf.data(), 17); }},
        // In 32 bits 0xFFFFFFF0 + 0x20 would wrap to 0x10, inside the area.
        {"read wrapping past 4 GiB", [&] { return kmxmcs_read(h, 0, 0xFFFFFFF0u, buf.data(), 0x20); }},
        {"write wrapping past 4 GiB", [&] { return kmxmcs_write(h, 0, 0xFFFFFFFFu, buf.data(), 2); }},
        // 0x100000 << 8 is the set-valid command word, and the status word
        // has no room for the size.
        {"alloc of 0x100000", [&] { return kmxmcs_alloc(h, 0, 0x100000, 0); }},
        {"alloc of 0xFFFFFFFF", [&] { return kmxmcs_alloc(h, 0, 0xFFFFFFFFu, 7); }},
        {"alloc with check of 0x100000", [&] { return kmxmcs_alloc_with_check(h, 0, 0x100000, 0); }},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.call(), KMXMCS_ERR_ARGUMENT) << c.what;
        EXPECT_TRUE(Requests().empty()) << c.what;
        // Cleared after each case, so a request that was sent by mistake is reported for its own
        // case and not for the ones after it.
        sim::ClearCallLog();
    }
    EXPECT_EQ(kmxmcs_is_open(handle), 1); // no check closed the link
}

// Counterpart of the refused ranges: both reads end exactly at 0x100000. Getting
// KMXMCS_ERR_EXCHANGE instead of KMXMCS_ERR_ARGUMENT shows that the request went out.
TEST_F(KmxMcsTest, RangesEndingAtTheLimitAreSent)
{
    OpenAndClearLog();
    std::array<std::uint8_t, 16> buf{};
    // The areas are free, so the controller refuses; the library let them through.
    EXPECT_EQ(kmxmcs_read(handle, 0, 0xFFFF0, buf.data(), 16), KMXMCS_ERR_EXCHANGE);
    EXPECT_EQ(kmxmcs_read(handle, 15, 0xFFFFF, buf.data(), 1), KMXMCS_ERR_EXCHANGE);
    // The last byte of area 15 has address 95FFFFFF, so the highest area and offset fill the
    // address field without carrying into the leading 95.
    EXPECT_EQ(Requests(), (std::vector<std::string>{ReadRequest(0x950FFFF0u, 16), ReadRequest(0x95FFFFFFu, 1)}));
}

TEST_F(KmxMcsTest, OpenStateAndCalls)
{
    // One single-request call and one that begins with a status query: both stop at the closed
    // link before anything is sent.
    EXPECT_EQ(kmxmcs_alloc(handle, 0, 16, 1), KMXMCS_ERR_NOT_OPEN);
    EXPECT_EQ(kmxmcs_clear(handle, 0), KMXMCS_ERR_NOT_OPEN);
    EXPECT_TRUE(Requests().empty());
    EXPECT_EQ(kmxmcs_is_open(handle), 0);
    EXPECT_EQ(kmxmcs_is_open(nullptr), 0);

    ASSERT_EQ(Open(), KMXMCS_OK);
    EXPECT_EQ(kmxmcs_is_open(handle), 1);
    EXPECT_EQ(Logged("KMX_OpenEx"),
              std::vector<std::string>{"KMX_OpenEx HUB0001 address=127.0.0.1 port=11111 channel=0 timeout=2000"});
    EXPECT_EQ(Requests(), std::vector<std::string>{kVersionRequest});
    // A second open is refused and leaves the existing link alone, as the close that follows still
    // succeeds.
    EXPECT_EQ(Open(), KMXMCS_ERR_ALREADY_OPEN);

    EXPECT_EQ(kmxmcs_close(handle), KMXMCS_OK);
    EXPECT_EQ(kmxmcs_is_open(handle), 0);
    EXPECT_EQ(kmxmcs_close(handle), KMXMCS_OK); // closing a closed link is harmless
    EXPECT_EQ(kmxmcs_free(handle, 0), KMXMCS_ERR_NOT_OPEN);
    EXPECT_EQ(Open(), KMXMCS_OK); // and it opens again

    // Nothing listens on the next port, yet the answer is KMXMCS_ERR_ALREADY_OPEN: the open state
    // is checked before a connection is tried. After the close, the same arguments give
    // KMXMCS_ERR_OPEN.
    EXPECT_EQ(kmxmcs_open(handle, kLocalhost, kPort + 1, "HUB0001"), KMXMCS_ERR_ALREADY_OPEN);
    ASSERT_EQ(kmxmcs_close(handle), KMXMCS_OK);
    EXPECT_EQ(kmxmcs_open(handle, kLocalhost, kPort + 1, "HUB0001"), KMXMCS_ERR_OPEN); // no server there
    EXPECT_EQ(Open("NOSUCH"), KMXMCS_ERR_OPEN);
}

TEST_F(KmxMcsTest, ExitClosesAnOpenLink)
{
    ASSERT_EQ(Open(), KMXMCS_OK);
    kmxmcs_exit(handle);
    // TearDown passes the handle to kmxmcs_exit again, so it must be null once it has been
    // released here.
    handle = nullptr;
    EXPECT_EQ(Logged("KMX_Close").size(), 1u);
    kmxmcs_exit(nullptr);
}

// Major versions 0 and 1 are accepted and 2 and 255 refused; the minor number 9 does no harm.
// Major 255 would be -1 as a signed byte and would pass a check for a value below 2, so it covers
// the unsigned comparison.
TEST_F(KmxMcsTest, ControllerVersionDecidesWhetherTheLinkStays)
{
    struct Case {
        std::uint8_t major, minor;
        std::int32_t result;
    };
    for (const Case c : {Case{2, 0, KMXMCS_ERR_VERSION}, Case{255, 1, KMXMCS_ERR_VERSION}, Case{1, 9, KMXMCS_OK},
                         Case{0, 0, KMXMCS_OK}}) {
        // Set before Open, because the version is read while the link is being opened.
        kmxsim::SetControllerVersion(c.major, c.minor);
        sim::ClearCallLog();
        EXPECT_EQ(Open(), c.result) << int(c.major);
        EXPECT_EQ(kmxmcs_is_open(handle), c.result == KMXMCS_OK ? 1 : 0) << int(c.major);
        EXPECT_EQ(Requests(), std::vector<std::string>{kVersionRequest});
        // On a refused version the library closes the connection it has just made, so one
        // KMX_Close is logged before the test calls kmxmcs_close itself.
        EXPECT_EQ(Logged("KMX_Close").size(), c.result == KMXMCS_OK ? 0u : 1u) << int(c.major);
        kmxmcs_close(handle);
    }
}

// The version query is the first generic call of an open, so an injected failure with nothing to
// skip hits it. -123 becomes KMXMCS_ERR_NO_ANSWER and -6 becomes KMXMCS_ERR_EXCHANGE, and neither
// leaves a half-opened link.
TEST_F(KmxMcsTest, FailedVersionQueryClosesTheLink)
{
    for (const auto& [api_result, result] : {std::pair{-123, KMXMCS_ERR_NO_ANSWER}, std::pair{-6, KMXMCS_ERR_EXCHANGE}}) {
        kmxsim::ClearFaults();
        kmxsim::FailCall("", kGeneric, api_result, 0, 1);
        EXPECT_EQ(Open(), result);
        EXPECT_EQ(kmxmcs_is_open(handle), 0);
    }
}

TEST_F(KmxMcsTest, CrateSerialIsCopiedBounded)
{
    // Exactly as long as the text: reading 16 bytes would overrun it (the
    // address sanitizer reports that).
    const char text[] = "HUB0001";
    // A heap block of exactly 8 bytes, 7 characters and the terminator, puts the first byte after
    // the text outside the allocation.
    const auto exact = std::make_unique<char[]>(sizeof text);
    std::memcpy(exact.get(), text, sizeof text);
    EXPECT_EQ(Open(exact.get()), KMXMCS_OK);
    ASSERT_EQ(kmxmcs_close(handle), KMXMCS_OK);

    // A longer text is cut to 15 characters; a null one leaves the serial empty.
    sim::ClearCallLog();
    // The 26 letters arrive as ABCDEFGHIJKLMNO, 15 characters, which leaves one byte of a 16-byte
    // serial for the terminator. A null serial is not an argument error: the open is tried, logged
    // with a dash for the name, and fails there.
    EXPECT_EQ(Open("ABCDEFGHIJKLMNOPQRSTUVWXYZ"), KMXMCS_ERR_OPEN);
    EXPECT_EQ(Open(nullptr), KMXMCS_ERR_OPEN);
    EXPECT_EQ(Logged("KMX_OpenEx"),
              (std::vector<std::string>{"KMX_OpenEx ABCDEFGHIJKLMNO address=127.0.0.1 port=11111 channel=0 timeout=2000",
                                        "KMX_OpenEx - address=127.0.0.1 port=11111 channel=0 timeout=2000"}));
}

TEST_F(KmxMcsTest, ExchangeResultsMapToCodesAndKeepTheLinkOpen)
{
    OpenAndClearLog();
    std::array<std::uint8_t, 4> buf{1, 2, 3, 4};
    KmxMcsStatus st{};
    // The injected failure hits the first request of each call. For kmxmcs_clear and
    // kmxmcs_alloc_with_check that is the status query, so they must pass its error on and send
    // nothing that changes the area.
    const std::vector<std::function<std::int32_t()>> calls = {
        [&] { return kmxmcs_get_status(handle, 1, &st); },  [&] { return kmxmcs_alloc(handle, 1, 64, 1); },
        [&] { return kmxmcs_set_valid(handle, 1); },         [&] { return kmxmcs_set_invalid(handle, 1); },
        [&] { return kmxmcs_free(handle, 1); },              [&] { return kmxmcs_read(handle, 1, 0, buf.data(), 4); },
        [&] { return kmxmcs_write(handle, 1, 0, buf.data(), 4); }, [&] { return kmxmcs_clear(handle, 1); },
        [&] { return kmxmcs_alloc_with_check(handle, 1, 64, 1); },
    };
    // -10208 is also one of the library's own codes, as the error string test shows. Coming from
    // the API it is still turned into KMXMCS_ERR_EXCHANGE and not handed through.
    for (const auto& [api_result, result] :
         {std::pair{-123, KMXMCS_ERR_NO_ANSWER}, std::pair{-6, KMXMCS_ERR_EXCHANGE}, std::pair{-10208, KMXMCS_ERR_EXCHANGE}}) {
        for (std::size_t i = 0; i < calls.size(); ++i) {
            // Earlier injections are removed first, so each call meets exactly the failure set up
            // for it.
            kmxsim::ClearFaults();
            kmxsim::FailCall("", kGeneric, api_result, 0, 1);
            EXPECT_EQ(calls[i](), result) << "call " << i << ", result " << api_result;
        }
    }
    // A server that stops answering gives the caller's error value back.
    kmxsim::SetServerDown("127.0.0.1", kPort, true);
    // Going down and coming back does not close the handle: the status query after the server
    // returns succeeds without a new open.
    EXPECT_EQ(kmxmcs_get_status(handle, 1, &st), KMXMCS_ERR_NO_ANSWER);
    kmxsim::SetServerDown("127.0.0.1", kPort, false);
    EXPECT_EQ(kmxmcs_is_open(handle), 1);
    EXPECT_EQ(kmxmcs_get_status(handle, 1, &st), KMXMCS_OK);
}

// Layout of the status word: code in bits 0 to 7, size in bits 8 to 27, state in bits 28 and 29,
// flag in bit 30. 0x2ABCDE01 gives code 1, size 0xABCDE, state 2 and flag 0. 0x80000000 decodes to
// all zeros, so bit 31 is ignored.
TEST_F(KmxMcsTest, StatusWordFields)
{
    struct Case {
        std::uint32_t word;
        std::uint32_t size;
        std::uint8_t state, flag, code;
    };
    for (const Case c : {Case{0x40000105u, 1, 0, 1, 5}, Case{0x7FFFFFFFu, 0xFFFFF, 3, 1, 0xFF},
                         Case{0x80000000u, 0, 0, 0, 0}, Case{0x2ABCDE01u, 0xABCDE, 2, 0, 1}}) {
        const KmxMcsStatus s = kmxmcs::DecodeStatusWord(c.word);
        EXPECT_EQ(s.size, c.size) << std::hex << c.word;
        EXPECT_EQ(s.state, c.state) << std::hex << c.word;
        EXPECT_EQ(s.flag, c.flag) << std::hex << c.word;
        EXPECT_EQ(s.code, c.code) << std::hex << c.word;
    }
}

// Follows area 9 from free through allocated (state 1), valid (state 2, flag 1) and invalid back
// to free, with the status read after each change of state. Size and code survive the change to
// valid and are zero again after the free.
TEST_F(KmxMcsTest, AreaLifeCycleThroughTheController)
{
    OpenAndClearLog();
    const std::uint8_t byte = 0x77;
    ASSERT_EQ(kmxmcs_alloc(handle, 9, 1, 5), KMXMCS_OK);
    KmxMcsStatus s = Status(9);
    EXPECT_EQ((std::array<unsigned, 4>{s.size, s.state, s.flag, s.code}), (std::array<unsigned, 4>{1, 1, 0, 5}));
    ASSERT_EQ(kmxmcs_write(handle, 9, 0, &byte, 1), KMXMCS_OK);
    ASSERT_EQ(kmxmcs_set_valid(handle, 9), KMXMCS_OK);
    s = Status(9);
    EXPECT_EQ((std::array<unsigned, 4>{s.size, s.state, s.flag, s.code}), (std::array<unsigned, 4>{1, 2, 1, 5}));
    ASSERT_EQ(kmxmcs_set_invalid(handle, 9), KMXMCS_OK);
    EXPECT_EQ(Status(9).state, KMXMCS_STATE_INVALID);
    ASSERT_EQ(kmxmcs_free(handle, 9), KMXMCS_OK);
    s = Status(9);
    EXPECT_EQ((std::array<unsigned, 4>{s.size, s.state, s.flag, s.code}), (std::array<unsigned, 4>{0, 0, 0, 0}));
    // The library does not check the state itself. The request is sent, so it is the last line of
    // the expected log, and the refusal comes back as an exchange error.
    EXPECT_EQ(kmxmcs_set_valid(handle, 9), KMXMCS_ERR_EXCHANGE); // the controller refuses a free area

    // 0x105 is size 1 << 8 | code 5. The write has length 17, the 16-byte header and one data
    // byte, and goes to 95900000, the start of area 9.
    const std::vector<std::string> expected = {
        AreaRequest(9, 0x105),
        StatusRequest(9),
        "KMX__GenericCtlFunc HUB0001 length=17 reply=0 timeout=3000 kind=ABCDEF80 command=95900000 size=1",
        AreaRequest(9, 0x10000000),
        StatusRequest(9),
        AreaRequest(9, 0x30000000),
        StatusRequest(9),
        AreaRequest(9, 0x20000000),
        StatusRequest(9),
        AreaRequest(9, 0x10000000),
    };
    EXPECT_EQ(Requests(), expected);
}

// The call first reads the status. A free area is allocated, and one with the same size and code
// is kept. An area that differs in either is freed and allocated anew. A kept area that was valid
// is set invalid, so the caller never gets it back marked valid.
TEST_F(KmxMcsTest, AllocWithCheckSendsWhatTheAreaNeeds)
{
    constexpr std::uint32_t kSize = 0x1234;
    constexpr std::uint8_t kCode = 0x5A;
    // 0x1234 << 8 | 0x5A gives 0x12345A.
    const std::uint32_t alloc_arg = kSize << 8 | kCode;
    struct Case {
        const char* what;
        // Runs before the log is cleared, so the requests it sends are not part of the comparison.
        std::function<void(KmxMcsHandle)> prepare; // puts area 4 into its state
        std::vector<std::string> requests;
        std::uint8_t final_state;
    };
    const Case cases[] = {
        {"free area", [](KmxMcsHandle) {}, {StatusRequest(4), AreaRequest(4, alloc_arg)}, KMXMCS_STATE_ALLOCATED},
        {"same size and code, allocated", [&](KmxMcsHandle h) { kmxmcs_alloc(h, 4, kSize, kCode); },
         {StatusRequest(4)}, KMXMCS_STATE_ALLOCATED},
        {"same size and code, valid",
         [&](KmxMcsHandle h) {
             kmxmcs_alloc(h, 4, kSize, kCode);
             kmxmcs_set_valid(h, 4);
         },
         {StatusRequest(4), AreaRequest(4, 0x30000000)}, KMXMCS_STATE_INVALID},
        {"same size and code, invalid",
         [&](KmxMcsHandle h) {
             kmxmcs_alloc(h, 4, kSize, kCode);
             kmxmcs_set_valid(h, 4);
             kmxmcs_set_invalid(h, 4);
         },
         {StatusRequest(4)}, KMXMCS_STATE_INVALID},
        {"other size", [&](KmxMcsHandle h) { kmxmcs_alloc(h, 4, kSize + 1, kCode); },
         {StatusRequest(4), AreaRequest(4, 0x20000000), AreaRequest(4, alloc_arg)}, KMXMCS_STATE_ALLOCATED},
        {"other code, valid",
         [&](KmxMcsHandle h) {
             // The size is right and only the code differs, 0x5B against 0x5A; that alone forces
             // the free and the new allocation.
             kmxmcs_alloc(h, 4, kSize, kCode + 1);
             kmxmcs_set_valid(h, 4);
         },
         {StatusRequest(4), AreaRequest(4, 0x20000000), AreaRequest(4, alloc_arg)}, KMXMCS_STATE_ALLOCATED},
    };
    ASSERT_EQ(Open(), KMXMCS_OK);
    for (const auto& c : cases) {
        // Brings area 4 back to free after the previous case. The result is not checked, since in
        // the first round there is nothing to free.
        kmxmcs_free(handle, 4);
        c.prepare(handle);
        sim::ClearCallLog();
        EXPECT_EQ(kmxmcs_alloc_with_check(handle, 4, kSize, kCode), KMXMCS_OK) << c.what;
        EXPECT_EQ(Requests(), c.requests) << c.what;
        const KmxMcsStatus s = Status(4);
        EXPECT_EQ(s.state, c.final_state) << c.what;
        EXPECT_EQ(s.size, kSize) << c.what;
        EXPECT_EQ(s.code, kCode) << c.what;
    }

    // A failed free stops before the allocation.
    ASSERT_EQ(kmxmcs_alloc(handle, 6, 8, 1), KMXMCS_OK);
    // The 1 after the error value lets one generic call through, so the status query succeeds and
    // the free that follows it fails. Area 6 holds 8 bytes and 16 are wanted, which is why a free
    // is needed.
    kmxsim::FailCall("", kGeneric, -6, 1, 1);
    sim::ClearCallLog();
    EXPECT_EQ(kmxmcs_alloc_with_check(handle, 6, 16, 1), KMXMCS_ERR_EXCHANGE);
    EXPECT_EQ(Requests(), (std::vector<std::string>{StatusRequest(6), AreaRequest(6, 0x20000000)}));
}

TEST_F(KmxMcsTest, ClearFreesOnlyWhatIsAllocated)
{
    OpenAndClearLog();
    // Clearing a free area succeeds with just the status query; the free request is sent only when
    // there is something to release.
    EXPECT_EQ(kmxmcs_clear(handle, 12), KMXMCS_OK);
    EXPECT_EQ(Requests(), std::vector<std::string>{StatusRequest(12)});
    ASSERT_EQ(kmxmcs_alloc(handle, 12, 100, 3), KMXMCS_OK);
    sim::ClearCallLog();
    EXPECT_EQ(kmxmcs_clear(handle, 12), KMXMCS_OK);
    EXPECT_EQ(Requests(), (std::vector<std::string>{StatusRequest(12), AreaRequest(12, 0x20000000)}));
    EXPECT_EQ(Status(12).state, KMXMCS_STATE_FREE);
}

TEST_F(KmxMcsTest, LargestAreaRoundTrip)
{
    OpenAndClearLog();
    // The largest size that fits the 20-bit size field, one byte less than the 0x100000 addresses
    // an area spans. With code 0x2A it makes the argument 0x0FFFFF2A.
    constexpr std::uint32_t kSize = 0xFFFFF;
    ASSERT_EQ(kmxmcs_alloc(handle, 15, kSize, 0x2A), KMXMCS_OK);
    EXPECT_EQ(Requests(), std::vector<std::string>{AreaRequest(15, 0x0FFFFF2A)});
    EXPECT_EQ(Status(15).size, kSize);

    std::vector<std::uint8_t> data(kSize);
    // i * 7 alone repeats every 256 bytes. Adding i >> 12 shifts the pattern every 4096 bytes, so
    // neighbouring blocks of that size differ and swapped ones would be noticed.
    for (std::uint32_t i = 0; i < kSize; ++i) data[i] = static_cast<std::uint8_t>(i * 7 + (i >> 12));
    sim::ClearCallLog();
    ASSERT_EQ(kmxmcs_write(handle, 15, 0, data.data(), kSize), KMXMCS_OK);
    // The log shows the first four data bytes as one little-endian word, hence the reversed order.
    // The data starts 00 07 0E 15, so arg is 150E0700. The length is 16 + 1048575 = 1048591.
    EXPECT_EQ(Requests(),
              std::vector<std::string>{Line("KMX__GenericCtlFunc HUB0001 length=%u reply=0 timeout=3000 kind=ABCDEF80 "
                                            "command=95F00000 size=%u arg=%02X%02X%02X%02X",
                                            16 + kSize, kSize, data[3], data[2], data[1], data[0])});
    std::vector<std::uint8_t> back(kSize);
    ASSERT_EQ(kmxmcs_read(handle, 15, 0, back.data(), kSize), KMXMCS_OK);
    EXPECT_TRUE(back == data);

    // Part of the area, at an offset.
    const std::array<std::uint8_t, 5> patch{9, 8, 7, 6, 5};
    // 0xFFFFA + 5 is 0xFFFFF, so the patch ends on the last byte of the area. The read below
    // starts one byte earlier, to show that the byte before the patch was not touched.
    ASSERT_EQ(kmxmcs_write(handle, 15, 0xFFFFA, patch.data(), 5), KMXMCS_OK);
    std::array<std::uint8_t, 6> tail{};
    ASSERT_EQ(kmxmcs_read(handle, 15, 0xFFFF9, tail.data(), 6), KMXMCS_OK);
    EXPECT_EQ(tail, (std::array<std::uint8_t, 6>{data[0xFFFF9], 9, 8, 7, 6, 5}));
}

// Success has no text and gives null, so callers must not print the result for KMXMCS_OK.
TEST_F(KmxMcsTest, ErrorStringsAreStaticTexts)
{
    EXPECT_EQ(kmxmcs_get_error_string(KMXMCS_OK), nullptr);
    std::set<std::string> texts;
    // -10203 is left out because the library has no text for it; it is checked below with the
    // unknown codes.
    for (const std::int32_t code : {-10200, -10201, -10202, -10204, -10205, -10206, -10207, -10208}) {
        const char* text = kmxmcs_get_error_string(code);
        ASSERT_NE(text, nullptr) << code;
        EXPECT_NE(std::string(text), "unknown error code") << code;
        texts.insert(text);
        // On two const char pointers EXPECT_EQ compares addresses, not contents, which is what
        // shows that the text is not built anew.
        EXPECT_EQ(kmxmcs_get_error_string(code), text); // the same static text every time
    }
    // The set drops duplicates, so eight entries mean that no two codes share a text.
    EXPECT_EQ(texts.size(), 8u);
    for (const std::int32_t code : {-10203, -1, 1, -10209})
        EXPECT_STREQ(kmxmcs_get_error_string(code), "unknown error code") << code;
}

// Lists the dynamic symbols the built library defines and compares the whole set, so a helper
// exported by accident fails the test just as a missing call does. It needs nm on the path and no
// handle, hence no fixture.
TEST(KmxMcsLibrary, ExportsExactlyTheFifteenCalls)
{
    const std::string command = std::string("nm -D --defined-only '") + KMXMCS_LIBRARY_FILE + "'";
    // The pipe is closed by pclose, not fclose, also when an assertion leaves the test early.
    std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(command.c_str(), "r"), pclose);
    ASSERT_NE(pipe, nullptr);
    std::set<std::string> names;
    std::array<char, 512> line{};
    while (std::fgets(line.data(), line.size(), pipe.get())) {
        std::string text(line.data());
        while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
        // nm prints the name as the last field, so everything after the last space is taken.
        // Without a space, rfind gives npos, which plus 1 is 0, and the whole line is used.
        names.insert(text.substr(text.rfind(' ') + 1));
    }
    const std::set<std::string> expected = {
        "kmxmcs_init",       "kmxmcs_exit",       "kmxmcs_open",       "kmxmcs_is_open",
        "kmxmcs_close",      "kmxmcs_get_status", "kmxmcs_alloc",      "kmxmcs_set_valid",
        "kmxmcs_set_invalid", "kmxmcs_free",      "kmxmcs_read",       "kmxmcs_write",
        "kmxmcs_get_error_string", "kmxmcs_clear", "kmxmcs_alloc_with_check",
    };
    EXPECT_EQ(names, expected);
}

} // namespace
