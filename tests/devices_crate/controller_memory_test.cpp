// The controller's memory areas behind the generic control call.
#include <array>
#include <cstring>

#include "crate_fixture.h"

namespace {

// Send passes this as the result to return when the server gives no answer, and the server-down
// test expects exactly this value back.
constexpr std::int32_t kNoAnswer = -123;

class ControllerMemoryTest : public CrateTest {
protected:
    void SetUp() override
    {
        CrateTest::SetUp();
        link = CrateLink("HUB0001");
        ASSERT_EQ(KMX_Open(&link), 0);
    }

    // Builds the request from 32-bit words, low byte first: a fixed word, kind, command and
    // length, then argument words and raw data. The length is the caller's to get right: a read
    // passes the size of the reply it wants, a write the size of what it sends.
    static std::vector<std::uint8_t> Request(std::uint32_t kind, std::uint32_t command, std::uint32_t length,
                                             std::vector<std::uint32_t> words = {}, std::vector<std::uint8_t> data = {})
    {
        std::vector<std::uint8_t> r;
        auto put = [&](std::uint32_t w) {
            for (int i = 0; i < 4; ++i) r.push_back(static_cast<std::uint8_t>(w >> (8 * i)));
        };
        put(0xFFFFFFFF);
        put(kind);
        put(command);
        put(length);
        for (auto w : words) put(w);
        r.insert(r.end(), data.begin(), data.end());
        return r;
    }
    int Send(const std::vector<std::uint8_t>& req, void* reply = nullptr, std::uint32_t reply_len = 0)
    {
        return KMX__GenericCtlFunc(&link, req.data(), static_cast<std::uint32_t>(req.size()), reply, reply_len,
                                   kNoAnswer, 3000);
    }
    // Allocation packs the size above a low byte: 1000 bytes with 0x5A is 0x0003E85A. The valid,
    // invalid and free commands travel in the same argument word.
    int AreaCommand(int area, std::uint32_t arg)
    {
        return Send(Request(KMX_CTL_NO_REPLY, KMX_CTL_AREA_BASE + area, 4, {arg}));
    }
    // The casts keep the shift by 24 in unsigned arithmetic. If the request fails without filling
    // the buffer, the failure is recorded and the result is 0, the same as for a free area.
    std::uint32_t Status(int area)
    {
        std::array<std::uint8_t, 4> r{};
        EXPECT_EQ(Send(Request(KMX_CTL_REPLY, KMX_CTL_AREA_BASE + area, 4), r.data(), 4), 0);
        return std::uint32_t(r[0]) | std::uint32_t(r[1]) << 8 | std::uint32_t(r[2]) << 16 | std::uint32_t(r[3]) << 24;
    }
    // Areas sit 1 MB apart: offset 0xF0 in area 15 is 0x95F000F0. Such addresses do not fit a
    // signed 32-bit int, hence the unsigned constants.
    static std::uint32_t Address(int area, std::uint32_t offset) { return (0x950u + area) * 0x100000u + offset; }

    KMX link{};
};

TEST_F(ControllerMemoryTest, VersionReply)
{
    std::array<std::uint8_t, 2> v{};
    ASSERT_EQ(Send(Request(KMX_CTL_REPLY, KMX_CTL_VERSION, 2), v.data(), 2), 0);
    EXPECT_EQ(v, (std::array<std::uint8_t, 2>{1, 0}));
    kmxsim::SetControllerVersion(2, 3);
    ASSERT_EQ(Send(Request(KMX_CTL_REPLY, KMX_CTL_VERSION, 2), v.data(), 2), 0);
    EXPECT_EQ(v, (std::array<std::uint8_t, 2>{2, 3}));
}

TEST_F(ControllerMemoryTest, AreaLifeCycleAndStatusWord)
{
    EXPECT_EQ(Status(3), 0u);
    ASSERT_EQ(AreaCommand(3, (1000u << 8) | 0x5A), 0);
    // The status repeats the size and low byte and adds the state from bit 28, here 0x1003E85A.
    // The states in this test are 0 free, 1 allocated, 2 valid and 3 invalid.
    EXPECT_EQ(Status(3), 0x5Au | 1000u << 8 | 1u << 28);
    EXPECT_EQ(AreaCommand(3, (10u << 8) | 1), KMX_ERR_COMMAND); // already allocated
    ASSERT_EQ(AreaCommand(3, KMX_CTL_AREA_VALID), 0);
    EXPECT_EQ(Status(3) >> 28, 2u);
    ASSERT_EQ(AreaCommand(3, KMX_CTL_AREA_INVALID), 0);
    EXPECT_EQ(Status(3) >> 28, 3u);
    ASSERT_EQ(AreaCommand(3, KMX_CTL_AREA_FREE), 0);
    EXPECT_EQ(Status(3), 0u);
    EXPECT_EQ(AreaCommand(3, KMX_CTL_AREA_VALID), KMX_ERR_COMMAND); // nothing to validate
    EXPECT_EQ(Status(4), 0u);                                       // areas are separate
}

TEST_F(ControllerMemoryTest, WriteThenReadAtOffsetsWithinTheArea)
{
    ASSERT_EQ(AreaCommand(15, (0x100u << 8) | 7), 0);
    ASSERT_EQ(Send(Request(KMX_CTL_NO_REPLY, Address(15, 0xF0), 4, {}, {1, 2, 3, 4})), 0);
    EXPECT_EQ(Status(15) >> 30, 1u); // written since allocation
    std::array<std::uint8_t, 6> r{};
    ASSERT_EQ(Send(Request(KMX_CTL_REPLY, Address(15, 0xEF), 6), r.data(), 6), 0);
    EXPECT_EQ(r, (std::array<std::uint8_t, 6>{0, 1, 2, 3, 4, 0}));
    EXPECT_EQ(Send(Request(KMX_CTL_REPLY, Address(15, 0xFC), 8), r.data(), 8), KMX_ERR_COMMAND); // past the end
    EXPECT_EQ(Send(Request(KMX_CTL_REPLY, Address(14, 0), 4), r.data(), 4), KMX_ERR_COMMAND);    // free area
}

TEST_F(ControllerMemoryTest, FullMegabyteAreaIsAllocatable)
{
    // 0x100000 << 8 sets bit 28, which in a status word belongs to the state. In the allocation
    // argument it has to count as size, or the write to the last byte, 0xFFFFF, would fall outside
    // the area.
    ASSERT_EQ(AreaCommand(0, (0x100000u << 8) | 1), 0);
    ASSERT_EQ(Send(Request(KMX_CTL_NO_REPLY, Address(0, 0xFFFFF), 1, {}, {9})), 0);
}

TEST_F(ControllerMemoryTest, ServerDownGivesTheCallersErrorValueAndClosedLinkFails)
{
    kmxsim::SetServerDown("127.0.0.1", kPort, true);
    std::array<std::uint8_t, 2> v{};
    EXPECT_EQ(Send(Request(KMX_CTL_REPLY, KMX_CTL_VERSION, 2), v.data(), 2), kNoAnswer);
    kmxsim::SetServerDown("127.0.0.1", kPort, false);
    ASSERT_EQ(KMX_Close(&link), 0);
    EXPECT_EQ(Send(Request(KMX_CTL_REPLY, KMX_CTL_VERSION, 2), v.data(), 2), KMX_ERR_NOT_OPEN);
    // Neither request was counted: one met a server that was down, the other a closed link.
    EXPECT_EQ(kmxsim::GenericRequestCount(), 0);
}

} // namespace
