/*
 * Writes byte images of audio, Lyrics3 blocks and ID3v1 tags to a temporary directory and checks
 * what TLyrics3 reports for them. One table drives the main test: each row is loaded from disk and
 * then again from its last bytes in memory, and both ways must give the same result, existence,
 * version and size. LoadFromFile's result says whether the bytes could be read, so a file without
 * a block still loads with true. The remaining tests cover a tail that is too short, state left
 * from an earlier load and offsets beyond 2 GiB.
 */
#include "formats/Lyrics3.h"

#include "tests/support/RowName.h"
#include "tests/support/TagBuilders.h"
#include "tests/support/TempDir.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <span>

namespace varnholt {
namespace {

using test::BytesOf;
using test::ByteVector;
using test::Concat;

// The fill byte 0xAA matches no letter of the Lyrics3 markers and no digit, so a block or size
// field can come only from the bytes a case adds on purpose.
ByteVector Audio(std::size_t count)
{
    return ByteVector(count, 0xAA);
}

ByteVector Tag()
{
    return test::TID3v1Builder().Title("title").Build();
}

// One file image and the four values expected after loading it. Exists and Result are separate
// because a readable file without a block gives Result true, Exists false, an empty Version and
// Size 0.
struct Lyrics3Case {
    const char* Name;
    ByteVector File;
    bool Result;
    bool Exists;
    std::string Version;
    std::int64_t Size;
};

std::vector<Lyrics3Case> Cases()
{
    // The text is 11 characters, a two-byte line break and 9 characters, 22 in all; with the
    // 11-byte start marker and the 9-byte end marker the block is 42 bytes.
    const ByteVector v1 = test::BuildLyrics3v1("Some lyrics\r\nof a song"); // 11 + 22 + 9
    const auto v1Size = static_cast<std::int64_t>(v1.size());
    // The expected size is taken from the built bytes, so it covers the whole block: fields, size
    // field and end marker.
    const ByteVector v2 = test::BuildLyrics3v2(test::Lyrics3v2Field("IND", "00") +
                                               test::Lyrics3v2Field("LYR", "hello"));
    const auto v2Size = static_cast<std::int64_t>(v2.size());
    // Overwrites the last nine bytes of the tag and leaves its start alone, so it still counts as
    // a tag. The search must look in front of those 128 bytes and not at the very end of the file.
    ByteVector tagEndingInMarker = Tag();
    std::copy_n("LYRICSEND", 9, tagEndingInMarker.end() - 9);

    // A 1.00 block is 20 marker bytes plus at most 5100 of text, so 5120 is the largest size
    // measured. Without a start marker in reach the size is 5100. A 2.00 block is its size field's
    // value plus 15, for six size bytes and the nine of LYRICS200: 000123 gives 138, 000030 gives
    // 45, and 12 ended by a NUL gives 27.
    return {
        // Version 1.00 blocks are measured from their start marker.
        {"V1MeasuredBeforeTag", Concat({Audio(4000), v1, Tag()}), true, true, "1.0", v1Size},
        {"V1MeasuredAtEnd", Concat({Audio(4000), v1}), true, true, "1.0", v1Size},
        {"V1EmptyLyrics", Concat({Audio(100), test::BuildLyrics3v1("")}), true, true, "1.0", 20},
        {"V1WholeFile", v1, true, true, "1.0", v1Size},
        {"V1LongestBlock",
         Concat({Audio(100), test::BuildLyrics3v1(std::string(5100, 'x')), Tag()}), true, true,
         "1.0", 5120},
        // A start marker further back than the longest block can reach is not seen.
        {"V1StartOutOfReach", Concat({Audio(100), test::BuildLyrics3v1(std::string(5101, 'x'))}),
         true, true, "1.0", 5100},
        {"V1WithoutStartMarker", Concat({Audio(6000), BytesOf("LYRICSEND"), Tag()}), true, true,
         "1.0", 5100},
        // Claims more than the file holds: reported as it is.
        {"V1WithoutStartMarkerShortFile", BytesOf("abcLYRICSEND"), true, true, "1.0", 5100},
        // Two blocks in a row: only the last one is the block in front of the tag.
        {"V1TwoBlocksTakesLast", Concat({Audio(50), test::BuildLyrics3v1("first"), v1, Tag()}),
         true, true, "1.0", v1Size},
        {"V1LowerCaseIsNoBlock", Concat({Audio(100), BytesOf("LYRICSBEGINabclyricsend"), Tag()}),
         true, false, "", 0},

        {"V2Measured", Concat({Audio(4000), v2, Tag()}), true, true, "2.0", v2Size},
        {"V2AtEnd", Concat({Audio(4000), v2}), true, true, "2.0", v2Size},
        {"V2SizeField000123", Concat({Audio(300), BytesOf("000123LYRICS200"), Tag()}), true, true,
         "2.0", 138},
        {"V2SizeFieldUpToNul",
         Concat({Audio(300), BytesOf(std::string("12\0\0\0\0", 6)), BytesOf("LYRICS200")}), true,
         true, "2.0", 27},
        // A size field that claims more bytes than stand in front of it makes no block.
        {"V2SizeLargerThanFile", Concat({Audio(30), BytesOf("999999LYRICS200")}), true, false, "",
         0},
        {"V2SizeOneByteTooLarge", Concat({Audio(30), BytesOf("000031LYRICS200"), Tag()}), true,
         false, "", 0},
        {"V2SizeExactlyTheBytesInFront", Concat({Audio(30), BytesOf("000030LYRICS200"), Tag()}),
         true, true, "2.0", 45},
        // A size field that is no decimal number makes no block either: the file is read, and
        // the bytes count as audio.
        {"V2SizeNotANumber", Concat({Audio(300), BytesOf("00x123LYRICS200"), Tag()}), true, false,
         "", 0},
        {"V2SizeWithSign", Concat({Audio(300), BytesOf("-00010LYRICS200")}), true, false, "", 0},
        {"V2SizeWithPlusSign", Concat({Audio(300), BytesOf("+00010LYRICS200"), Tag()}), true, false,
         "", 0},
        {"V2SizeLeadingSpace", Concat({Audio(300), BytesOf(" 00010LYRICS200"), Tag()}), true, false,
         "", 0},
        {"V2SizeTrailingSpace", Concat({Audio(300), BytesOf("00010 LYRICS200"), Tag()}), true,
         false, "", 0},
        {"V2SizeHexadecimal", Concat({Audio(300), BytesOf("0x0010LYRICS200"), Tag()}), true, false,
         "", 0},
        {"V2SizeFieldEmpty", Concat({Audio(300), ByteVector(6, 0), BytesOf("LYRICS200")}), true,
         false, "", 0},
        {"V2SizeNulFirst",
         Concat({Audio(300),
                 BytesOf(std::string("\0"
                                     "00010",
                                     6)),
                 BytesOf("LYRICS200")}),
         true, false, "", 0},
        {"V2SizeFieldBeforeFileStart", BytesOf("123LYRICS200"), true, false, "", 0},
        {"V2BeginThenSignedSize",
         Concat({Audio(300), BytesOf("LYRICSBEGIN-00010LYRICS200"), Tag()}), true, false, "", 0},

        {"MarkerInsideTagNotSeen", Concat({Audio(300), tagEndingInMarker}), true, false, "", 0},
        {"NoBlock", Concat({Audio(300), Tag()}), true, false, "", 0},
        {"EmptyFile", {}, true, false, "", 0},
        {"ShorterThanMarker", BytesOf("LYRICSEN"), true, false, "", 0},
        {"TagOnly", Tag(), true, false, "", 0},
    };
}

class Lyrics3LoadTest : public test::TempDirTest,
                        public ::testing::WithParamInterface<Lyrics3Case> {};

TEST_P(Lyrics3LoadTest, DetectsAndMeasures)
{
    const Lyrics3Case& c = GetParam();
    const std::string path = File("song.mp3");
    test::WriteFileBytes(path, c.File);
    TLyrics3 lyrics;
    EXPECT_EQ(lyrics.LoadFromFile(path), c.Result);
    EXPECT_EQ(lyrics.Exists(), c.Exists);
    EXPECT_EQ(lyrics.Version(), c.Version);
    EXPECT_EQ(lyrics.Size(), c.Size);

    // The same from the file's last bytes held in memory.
    const auto tailSize =
        std::min<std::size_t>(c.File.size(), static_cast<std::size_t>(Lyrics3TailSize));
    // A second object is used so that nothing the file load left behind can make the tail load
    // pass.
    TLyrics3 fromTail;
    // The full file length goes in next to the tail, so the reader can tell a tail that is the
    // whole file from one that was cut.
    EXPECT_EQ(fromTail.LoadFromTail(std::span(c.File).last(tailSize),
                                    static_cast<std::int64_t>(c.File.size())),
              c.Result);
    EXPECT_EQ(fromTail.Exists(), c.Exists);
    EXPECT_EQ(fromTail.Version(), c.Version);
    EXPECT_EQ(fromTail.Size(), c.Size);
}

TEST(Lyrics3TailTest, TailTooShortFailsLikeAShortRead)
{
    // The file is 6000 + 22 + 128 bytes, so a tail of 100 does not even cover the tag. The load
    // fails instead of reporting that there is no block.
    const ByteVector file = Concat({Audio(6000), test::BuildLyrics3v1("la"), Tag()});
    TLyrics3 lyrics;
    EXPECT_FALSE(
        lyrics.LoadFromTail(std::span(file).last(100), static_cast<std::int64_t>(file.size())));
    EXPECT_FALSE(lyrics.Exists());
    // A tail that claims more bytes than the file has is refused outright.
    EXPECT_FALSE(lyrics.LoadFromTail(file, 10));
}

INSTANTIATE_TEST_SUITE_P(Table, Lyrics3LoadTest, ::testing::ValuesIn(Cases()), test::RowName());

class Lyrics3FileTest : public test::TempDirTest {};

TEST_F(Lyrics3FileTest, MissingFileFailsCleared)
{
    TLyrics3 lyrics;
    const std::string path = File("v2.mp3");
    // The first load must succeed and leave version 2.0 and 138 bytes behind; otherwise the checks
    // after the failed load would hold for a fresh object too.
    test::WriteFileBytes(path, Concat({Audio(300), BytesOf("000123LYRICS200")}));
    ASSERT_TRUE(lyrics.LoadFromFile(path));
    EXPECT_FALSE(lyrics.LoadFromFile(File("missing.mp3")));
    EXPECT_FALSE(lyrics.Exists());
    EXPECT_EQ(lyrics.Version(), "");
    EXPECT_EQ(lyrics.Size(), 0);
}

TEST_F(Lyrics3FileTest, EachLoadStartsCleared)
{
    TLyrics3 lyrics;
    const std::string withBlock = File("v1.mp3");
    const std::string plain = File("plain.mp3");
    test::WriteFileBytes(withBlock, Concat({Audio(300), test::BuildLyrics3v1("la"), Tag()}));
    test::WriteFileBytes(plain, Concat({Audio(300), Tag()}));
    ASSERT_TRUE(lyrics.LoadFromFile(withBlock));
    // Two letters between markers of 11 and 9 bytes.
    EXPECT_EQ(lyrics.Size(), 22);
    ASSERT_TRUE(lyrics.LoadFromFile(plain));
    EXPECT_FALSE(lyrics.Exists());
    EXPECT_EQ(lyrics.Version(), "");
    EXPECT_EQ(lyrics.Size(), 0);
}

// Offsets beyond 2 GiB: the file is sparse, so it costs no space.
TEST_F(Lyrics3FileTest, FileLargerThan2GiB)
{
    const std::string path = File("large.mp3");
    const ByteVector tail = Concat({test::BuildLyrics3v1("large"), Tag()});
    // 2^31 + 7 lies just past the range of a signed 32-bit offset, so a position narrowed on the
    // way would miss the block.
    const std::uintmax_t start = (std::uintmax_t{1} << 31) + 7;
    // resize_file works on an existing file only, so one byte is written first and the file is
    // then stretched.
    test::WriteFileBytes(path, ByteVector(1, 0));
    std::error_code ec;
    std::filesystem::resize_file(path, start, ec);
    ASSERT_FALSE(ec) << ec.message();
    {
        // Append mode puts the tail at the stretched end. The inner scope closes the stream, which
        // flushes it before the file is loaded.
        std::ofstream out(path, std::ios::binary | std::ios::app);
        out.write(reinterpret_cast<const char*>(tail.data()),
                  static_cast<std::streamsize>(tail.size()));
    }
    TLyrics3 lyrics;
    ASSERT_TRUE(lyrics.LoadFromFile(path));
    EXPECT_TRUE(lyrics.Exists());
    // 11 + 5 + 9 bytes; the zeros in front of the start marker are not part of the block.
    EXPECT_EQ(lyrics.Size(), 25);
}

} // namespace
} // namespace varnholt
