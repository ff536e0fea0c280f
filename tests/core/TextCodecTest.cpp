#include "formats/TextCodec.h"

#include <gtest/gtest.h>
#include <vector>

namespace varnholt {
namespace {

std::vector<std::uint8_t> B(std::initializer_list<int> v)
{
    std::vector<std::uint8_t> out;
    for (int x : v)
        out.push_back(static_cast<std::uint8_t>(x));
    return out;
}

TEST(TextCodecTest, Latin1RoundTripKeepsEveryByte)
{
    std::string all;
    for (int i = 1; i < 256; ++i)
        all.push_back(static_cast<char>(i));
    EXPECT_EQ(Utf8ToLatin1(Latin1ToUtf8(all)), all);
    EXPECT_EQ(Latin1ToUtf8("\xE9t\xE9"), "\xC3\xA9t\xC3\xA9");
}

TEST(TextCodecTest, Utf8ToLatin1ReplacesWhatItCannotHold)
{
    EXPECT_EQ(Utf8ToLatin1("a\xE2\x82\xAC"
                           "b"),
              "a?b");                                 // euro sign
    EXPECT_EQ(Utf8ToLatin1("\xF0\x9F\x8E\xB5"), "?"); // one character above the BMP
    EXPECT_EQ(Utf8ToLatin1("\xC3"), "?");             // cut sequence
    EXPECT_TRUE(FitsLatin1("caf\xC3\xA9"));
    EXPECT_FALSE(FitsLatin1("\xE2\x82\xAC"));
}

TEST(TextCodecTest, Utf16DecodesBothByteOrdersAndPairs)
{
    EXPECT_EQ(Utf16ToUtf8(B({0xFF, 0xFE, 'H', 0, 'i', 0})), "Hi");
    EXPECT_EQ(Utf16ToUtf8(B({0xFE, 0xFF, 0, 'H', 0, 'i'})), "Hi");
    EXPECT_EQ(Utf16ToUtf8(B({0, 'H', 0, 'i'}), true), "Hi");
    // U+00FF and U+01FF keep their place: only a leading mark is dropped.
    EXPECT_EQ(Utf16ToUtf8(B({0xFF, 0xFE, 0xFF, 0x00, 0xFF, 0x01})), "\xC3\xBF\xC7\xBF");
    // U+1F3B5 as a surrogate pair, then a terminator and bytes behind it.
    EXPECT_EQ(Utf16ToUtf8(B({0xFF, 0xFE, 0x3C, 0xD8, 0xB5, 0xDF, 0, 0, 'x', 0})),
              "\xF0\x9F\x8E\xB5");
    EXPECT_EQ(Utf16ToUtf8(B({0xFF, 0xFE, 0x3C, 0xD8})), "\xEF\xBF\xBD"); // lone surrogate
    EXPECT_EQ(Utf16ToUtf8(B({0xFF, 0xFE, 'a'})), "");                    // odd last byte
}

TEST(TextCodecTest, Utf8ToUtf16LERoundTrips)
{
    const std::string text = "Gr\xC3\xBC\xC3\x9F\x65 \xE2\x82\xAC \xF0\x9F\x8E\xB5";
    const std::string units = Utf8ToUtf16LE(text);
    const std::vector<std::uint8_t> bytes(units.begin(), units.end());
    EXPECT_EQ(Utf16ToUtf8(bytes), text);
    EXPECT_EQ(Utf8ToUtf16LE("A"), std::string("A\0", 2));
}

} // namespace
} // namespace varnholt
