/*
 * Checks conversion between UTF-8 and code page 1251 in both directions, with "?" for what cannot
 * be converted.
 */
#include "platform/utility/text_cp1251.h"

#include <gtest/gtest.h>

namespace {

TEST(TextCp1251, RussianRoundTrips)
{
    const std::string utf8 = "Ошибка выделения памяти";
    const std::string cp = text::Utf8ToCp1251(utf8);
    ASSERT_EQ(cp.size(), 23u); // one byte per letter
    EXPECT_EQ(static_cast<unsigned char>(cp[0]), 0xCE); // 'О'
    EXPECT_EQ(text::Cp1251ToUtf8(cp), utf8);
}

TEST(TextCp1251, YoAndPunctuationMap)
{
    EXPECT_EQ(text::Utf8ToCp1251("Ёё№"), std::string("\xA8\xB8\xB9"));
    EXPECT_EQ(text::Cp1251ToUtf8("\xA8\xB8\xB9"), "Ёё№");
}

TEST(TextCp1251, UnmappableAndMalformedBecomeQuestionMarks)
{
    EXPECT_EQ(text::Utf8ToCp1251("a€b"), std::string("a\x88" "b")); // euro is in the page
    // The character takes three bytes in UTF-8 but gives a single question mark.
    EXPECT_EQ(text::Utf8ToCp1251("a中b"), "a?b");
    // The byte FF never occurs in UTF-8; it is replaced alone and the "b" after it survives.
    EXPECT_EQ(text::Utf8ToCp1251("a\xFF" "b"), "a?b");
    EXPECT_EQ(text::Utf8ToCp1251("a\xD0"), "a?"); // cut sequence at the end
}

} // namespace
