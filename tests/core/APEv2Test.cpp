/*
 * Tests how an APE tag is recognised and measured from the 32 bytes of its footer, and how its
 * header then confirms that measure. Builders make real tags, and single bytes or fields are
 * altered to get the broken ones. LoadFromFooter has to come first, because CheckHeader judges the
 * header against the size the footer gave. A block refused at either step leaves the object
 * cleared.
 */
#include "formats/APEv2.h"

#include "tests/support/RowName.h"
#include "tests/support/TagBuilders.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>
#include <span>

namespace varnholt {
namespace {

using test::ByteVector;

// A footer's 32 bytes with one little-endian field changed.
ByteVector WithField(ByteVector footer, std::size_t at, std::uint32_t value)
{
    // The lowest byte goes first: 3000 is 0x0BB8, so B8 0B 00 00 is stored. The footer came in by
    // value, so the caller's copy keeps its old field.
    for (std::size_t i = 0; i < 4; ++i)
        footer[at + i] = static_cast<std::uint8_t>(value >> (8 * i));
    return footer;
}

// The tag must hold at least 32 bytes, or the iterator would start before its beginning.
ByteVector FooterOf(const ByteVector& tag)
{
    return ByteVector(tag.end() - 32, tag.end());
}

struct FooterCase {
    const char* Name;
    ByteVector Footer;
    std::int64_t TagEnd; // file offset where the footer ends
    bool Exists;
    std::uint32_t Version;
    std::int64_t Size;
};

std::vector<FooterCase> Cases()
{
    const ByteVector withHeader = test::BuildAPETag({{"Title", "Song"}, {"Artist", "Band"}}, true);
    const ByteVector plain = test::BuildAPETag({{"Title", "Song"}}, false);
    const ByteVector version1 = test::BuildAPETag({{"Title", "Song"}}, false, 1000);
    // The expected size is that of the whole tag, header included, so a footer that announces a
    // header must yield 32 bytes more than its items and footer take up.
    const auto headerSize = static_cast<std::int64_t>(withHeader.size());
    const auto plainSize = static_cast<std::int64_t>(plain.size());
    ByteVector noPreamble = FooterOf(plain);
    noPreamble[0] = 'a';
    ByteVector shortBlock = FooterOf(plain);
    shortBlock.pop_back();
    // A tag may start at offset 0 but not before it. ExactlyTheWholeFile ends at headerSize and so
    // starts at 0; with the end one byte lower the start would be -1, and the tag is refused. The
    // size field at offset 12 counts the footer itself, so 32 is the smallest valid value and 31
    // is refused.
    return {
        {"Version2WithHeader", FooterOf(withHeader), 5000, true, 2000, headerSize},
        {"Version2WithoutHeader", FooterOf(plain), 5000, true, 2000, plainSize},
        // Version 1.000 has no header, whatever its flags say.
        {"Version1", WithField(FooterOf(version1), 20, 0x80000000U), 5000, true, 1000, plainSize},
        {"ExactlyTheWholeFile", FooterOf(withHeader), headerSize, true, 2000, headerSize},
        {"OneByteMoreThanTheFile", FooterOf(withHeader), headerSize - 1, false, 0, 0},
        {"FooterOnly", WithField(FooterOf(plain), 12, 32), 32, true, 2000, 32},
        {"SizeBelowTheFooter", WithField(FooterOf(plain), 12, 31), 5000, false, 0, 0},
        {"HugeSize", WithField(FooterOf(plain), 12, 0xFFFFFFFFU), 5000, false, 0, 0},
        {"HeaderIsNoFooter", ByteVector(withHeader.begin(), withHeader.begin() + 32), 5000, false,
         0, 0},
        {"OtherVersion", WithField(FooterOf(plain), 8, 3000), 5000, false, 0, 0},
        {"NoPreamble", noPreamble, 5000, false, 0, 0},
        {"ShortBlock", shortBlock, 5000, false, 0, 0},
    };
}

class APEFooterTest : public ::testing::TestWithParam<FooterCase> {};

TEST_P(APEFooterTest, RecognisesAndMeasures)
{
    const FooterCase& c = GetParam();
    TAPEv2 ape;
    ape.LoadFromFooter(test::BuildAPETag({{"x", "y"}}, true), 1000); // not a footer: cleared
    // Loads a valid footer so that the object holds a version and a size. The refused rows can
    // then show that old values are wiped, not merely left at their defaults.
    ape.LoadFromFooter(FooterOf(test::BuildAPETag({{"x", "y"}}, true)), 1000);
    ASSERT_TRUE(ape.Exists());
    ape.LoadFromFooter(c.Footer, c.TagEnd);
    EXPECT_EQ(ape.Exists(), c.Exists);
    EXPECT_EQ(ape.Version(), c.Version);
    EXPECT_EQ(ape.Size(), c.Size);
}

INSTANTIATE_TEST_SUITE_P(Table, APEFooterTest, ::testing::ValuesIn(Cases()), test::RowName());

// The header must stand where the footer's size puts the tag's start and repeat that size.
struct HeaderCase {
    const char* Name;
    ByteVector Tag;    // the tag as it stands in the file
    ByteVector Header; // the 32 bytes found at its start by the footer's size
    bool Exists;
    bool HasHeader;
};

std::vector<HeaderCase> HeaderCases()
{
    const ByteVector withHeader = test::BuildAPETag({{"Title", "Song"}}, true);
    const ByteVector header(withHeader.begin(), withHeader.begin() + 32);
    const ByteVector plain = test::BuildAPETag({{"Title", "Song"}}, false);
    ByteVector noPreamble = header;
    noPreamble[1] = 'a';
    ByteVector shortHeader = header;
    shortHeader.pop_back();
    // OtherSize writes 40 into the header's size field, which no longer repeats the footer's. In
    // NoHeaderToCheck the footer announces no header, so the 0xFF bytes are not held against the
    // tag and it stays.
    return {
        {"HeaderInPlace", withHeader, header, true, true},
        {"OtherSize", withHeader, WithField(header, 12, 40), false, false},
        {"NoPreamble", withHeader, noPreamble, false, false},
        {"AudioWhereTheHeaderShouldBe", withHeader, ByteVector(32, 0xFF), false, false},
        {"ShortRead", withHeader, shortHeader, false, false},
        {"NoHeaderToCheck", plain, ByteVector(32, 0xFF), true, false},
    };
}

class APEHeaderCheckTest : public ::testing::TestWithParam<HeaderCase> {};

TEST_P(APEHeaderCheckTest, ConfirmsTheFootersSize)
{
    const HeaderCase& c = GetParam();
    TAPEv2 ape;
    ape.LoadFromFooter(FooterOf(c.Tag), 5000);
    ASSERT_TRUE(ape.Exists());
    // Kept before the check, because a failed CheckHeader resets the size to 0.
    const std::int64_t size = ape.Size();
    ape.CheckHeader(c.Header);
    EXPECT_EQ(ape.Exists(), c.Exists);
    EXPECT_EQ(ape.Size(), c.Exists ? size : 0);
    EXPECT_EQ(ape.Version(), c.Exists ? 2000U : 0U);
    EXPECT_EQ(ape.HasHeader(), c.HasHeader);
}

INSTANTIATE_TEST_SUITE_P(Table, APEHeaderCheckTest, ::testing::ValuesIn(HeaderCases()),
                         test::RowName());

} // namespace
} // namespace varnholt
