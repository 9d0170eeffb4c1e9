/*
 * Checks the writer and reader that place typed values at byte offsets in a fixed buffer, and that
 * an access beyond its end fails, is remembered in ok() and touches nothing.
 */
#include "platform/utility/fields.h"

#include <array>
#include <gtest/gtest.h>

namespace {

TEST(Fields, WritesLittleEndianAtOffsets)
{
    std::array<std::byte, 16> buf{};
    fields::Writer w(buf);
    w.put<std::uint16_t>(1, 0x1234);
    w.put<std::int32_t>(4, -2);
    // A text field of width 4 keeps three letters and a terminating zero.
    w.put_text(8, 4, "abcdef");
    ASSERT_TRUE(w.ok());
    const std::array<unsigned char, 16> want = {0, 0x34, 0x12, 0, 0xFE, 0xFF, 0xFF, 0xFF,
                                                'a', 'b', 'c', 0, 0, 0, 0, 0};
    for (std::size_t i = 0; i < want.size(); ++i)
        EXPECT_EQ(static_cast<unsigned char>(buf[i]), want[i]) << "byte " << i;
}

TEST(Fields, ReaderRefusesToReadPastItsEnd)
{
    std::array<std::byte, 8> buf{};
    buf[7] = std::byte{0x7F};
    fields::Reader r(buf);
    EXPECT_EQ(r.get<std::uint8_t>(7), 0x7F);
    EXPECT_TRUE(r.ok());
    EXPECT_EQ(r.get<std::uint16_t>(7), 0); // straddles the end
    EXPECT_FALSE(r.ok());

    fields::Reader far(buf);
    // The offset plus 4 wraps round to 1, so a bounds check that simply added the two would accept
    // this read.
    EXPECT_EQ(far.get_text(SIZE_MAX - 2, 4), "");
    EXPECT_FALSE(far.ok());
}

TEST(Fields, WriterLatchesErrorAndLeavesBufferAlone)
{
    std::array<std::byte, 4> buf{};
    fields::Writer w(buf);
    // A double needs 8 bytes and the buffer has 4; not even the part that would fit is written.
    w.put<double>(0, 1.0);
    EXPECT_FALSE(w.ok());
    for (auto b : buf) EXPECT_EQ(b, std::byte{0});
}

TEST(Fields, TextFieldWithoutTerminatorStopsAtWidth)
{
    const char raw[6] = {'a', 'b', 'c', 'd', 'x', 'y'};
    fields::Reader r(raw, sizeof raw);
    EXPECT_EQ(r.get_text(0, 4), "abcd");
}

} // namespace
