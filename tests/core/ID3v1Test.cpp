/*
 * Checks the ID3v1 tag class at three levels: decoding a 128-byte block into fields, setting
 * fields in memory, and saving, loading or removing the tag at the end of a file. Tables of rows
 * drive the version rule, the decoder and the setters, while single tests cover block building and
 * files. Blocks to decode come mostly from the test builder, and one test spells out the built
 * bytes by hand, so an error shared by reader and writer does not cancel itself out. The file
 * tests then rely on that layout and compare file contents or sizes before and after each
 * operation.
 */
#include "formats/ID3v1.h"

#include "tests/support/RowName.h"
#include "tests/support/TagBuilders.h"
#include "tests/support/TempDir.h"

#include <filesystem>
#include <gtest/gtest.h>
#include <set>
#include <span>

namespace varnholt {
namespace {

using test::BytesEqual;
using test::BytesOf;
using test::ByteVector;
using test::Concat;

// The span has a fixed extent and borrows the vector's memory. The vector must hold at least 128
// bytes, which is not checked here, and must outlive the span.
std::span<const std::uint8_t, ID3v1TagSize> AsBlock(const ByteVector& bytes)
{
    return std::span<const std::uint8_t, ID3v1TagSize>(bytes.data(), ID3v1TagSize);
}

// Counts pieces, not bytes: a two-byte UTF-8 piece repeated 31 times gives 62 bytes. A count of 0
// gives an empty string.
std::string Repeat(std::string_view piece, std::size_t count)
{
    std::string out;
    for (std::size_t i = 0; i < count; ++i)
        out += piece;
    return out;
}

// A comment that fills all 30 bytes.
const std::string ThirtyChars = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcd";

// A genre is stored in a tag as its index into this table, so moving an entry would rename the
// genre of existing files. The odd spellings at 67 and 92 are pinned as they stand.
TEST(ID3v1Test, GenreTableKeepsItsNamesAndPlaces)
{
    // Must stop the test on failure, because the lines below index up to 147.
    ASSERT_EQ(GenreNames.size(), 148u);
    EXPECT_EQ(GenreNames[0], "Blues");
    EXPECT_EQ(GenreNames[17], "Rock");
    EXPECT_EQ(GenreNames[67], "Psychadelic");
    EXPECT_EQ(GenreNames[92], "Progessive Rock");
    EXPECT_EQ(GenreNames[93], "Psychedelic Rock");
    EXPECT_EQ(GenreNames[123], "A capella");
    EXPECT_EQ(GenreNames[127], "Drum & Bass");
    EXPECT_EQ(GenreNames[136], "Christian Gangsta Rap");
    EXPECT_EQ(GenreNames[147], "Synthpop");
    // A set drops duplicates, so equal sizes prove that no name occurs twice. The spellings at 67
    // and 93 differ, which keeps those two apart.
    const std::set<std::string_view> distinct(GenreNames.begin(), GenreNames.end());
    EXPECT_EQ(distinct.size(), GenreNames.size());
    EXPECT_EQ(distinct.count(""), 0u);
}

// The comment field starts at 97 (3 + 30 + 30 + 30 + 4) and is 30 bytes long, so 125 and 126 are
// its last two bytes. In ID3v1.1 they hold a separator and the track number. Expected is 2 for
// ID3v1.1 and 1 for ID3v1.0.
struct VersionCase {
    const char* Name;
    std::uint8_t Byte125;
    std::uint8_t Byte126;
    std::uint8_t Expected;
};

class DetectVersionTest : public ::testing::TestWithParam<VersionCase> {};

TEST_P(DetectVersionTest, ReadsBytes125And126)
{
    ByteVector block = test::TID3v1Builder().Build();
    block[125] = GetParam().Byte125;
    block[126] = GetParam().Byte126;
    EXPECT_EQ(DetectVersion(AsBlock(block)), GetParam().Expected);
}

// The rows pin one rule: version 2 needs a zero at 125 with a non-zero byte at 126, or a space at
// 125 with anything but a space at 126. Hence space then zero is version 2, but zero then zero is
// version 1. Any other byte at 125 belongs to the comment.
INSTANTIATE_TEST_SUITE_P(Table, DetectVersionTest,
                         ::testing::Values(VersionCase{"ZeroThenTrack", 0, 7, 2},
                                           VersionCase{"BothZero", 0, 0, 1},
                                           VersionCase{"SpaceThenZero", ' ', 0, 2},
                                           VersionCase{"BothSpaces", ' ', ' ', 1},
                                           VersionCase{"SpaceThenLetter", ' ', 'x', 2},
                                           VersionCase{"ZeroThenSpace", 0, ' ', 2},
                                           VersionCase{"Letters", 'a', 'b', 1},
                                           VersionCase{"LetterThenZero", 'a', 0, 1}),
                         test::RowName());

// Block is the input, the other members are what the tag must report after loading it. Texts are
// expected as UTF-8, although the block holds ISO-8859-1.
struct LoadCase {
    const char* Name;
    ByteVector Block;
    bool Exists;
    std::uint8_t VersionID;
    std::string Title;
    std::string Comment;
    std::uint8_t Track;
    std::uint8_t GenreID;
};

// Takes the block by value, so the caller's copy stays as it was. It overwrites and never grows
// the block: offset plus length must stay within it. Text containing zero bytes has to arrive as a
// std::string with an explicit length, since a plain literal would end at its first zero.
ByteVector WithBytes(ByteVector block, std::size_t offset, std::string_view bytes)
{
    for (std::size_t i = 0; i < bytes.size(); ++i)
        block[offset + i] = static_cast<std::uint8_t>(bytes[i]);
    return block;
}

std::vector<LoadCase> LoadCases()
{
    // Puts 'c' and 'd' at 125 and 126, so the block reads as version 1 until a row overwrites
    // them. In the row with garbage in a version 1.1 comment, 4 + 21 + 2 bytes are written from
    // 100 on: the zero at 100 ends the text after "ABC", and the last two land on 125 and 126 as
    // zero and track 5.
    const ByteVector comment30 = test::TID3v1Builder().Title("t").Comment(ThirtyChars).Build();
    return {
        {"TitleZeroPadded", test::TID3v1Builder().Title("abc").Genre(0).Build(), true, 1, "abc", "",
         0, 0},
        // A field ends at its first zero byte; taggers leave old bytes behind it.
        {"ZeroByteEndsTitle", test::TID3v1Builder().Title(std::string("abc\0def", 7)).Build(), true,
         1, "abc", "", 0, 255},
        {"ZeroByteFirstGivesEmptyComment",
         WithBytes(comment30, 97, std::string("\0\xF8\x05Q\0\x12", 6)), true, 1, "t", "", 0, 255},
        {"GarbageBehindZeroInVersion11Comment",
         WithBytes(comment30, 100,
                   std::string("\0\x1C\x06Q", 4) + std::string(21, 'x') + std::string("\0\x05", 2)),
         true, 2, "t", "ABC", 5, 255},
        {"TrailingBlanksAndControlsTrimmedLeadingKept",
         test::TID3v1Builder().Title("  x \t\x01   ").Build(), true, 1, "  x", "", 0, 255},
        {"Latin1BecomesUtf8", test::TID3v1Builder().Title("Caf\xE9 \xFF").Build(), true, 1,
         "Caf\xC3\xA9 \xC3\xBF", "", 0, 255},
        {"Version11Track7", WithBytes(comment30, 125, std::string("\0\x07", 2)), true, 2, "t",
         ThirtyChars.substr(0, 28), 7, 255},
        {"BothZeroIsVersion10", WithBytes(comment30, 125, std::string("\0\0", 2)), true, 1, "t",
         ThirtyChars.substr(0, 28), 0, 255},
        {"SpaceThenZeroIsVersion11Track0", WithBytes(comment30, 125, std::string(" \0", 2)), true,
         2, "t", ThirtyChars.substr(0, 28), 0, 255},
        {"BothSpacesIsVersion10", WithBytes(comment30, 125, "  "), true, 1, "t",
         ThirtyChars.substr(0, 28), 0, 255},
        {"FullCommentVersion10", comment30, true, 1, "t", ThirtyChars, 0, 255},
        {"Genre200Kept", test::TID3v1Builder().Title("g").Genre(200).Build(), true, 1, "g", "", 0,
         200},
        {"LowerCaseIdentifierIsNoTag", test::TID3v1Builder().Identifier("tag").Title("abc").Build(),
         false, 1, "", "", 0, 255},
    };
}

class ID3v1LoadTest : public ::testing::TestWithParam<LoadCase> {};

TEST_P(ID3v1LoadTest, DecodesBlock)
{
    const LoadCase& c = GetParam();
    TID3v1 tag;
    // No row puts an artist into its block, so this text could only survive a load that skips
    // clearing, including the load of a block without a tag.
    tag.SetArtist("left over");
    tag.LoadFromBlock(AsBlock(c.Block));
    EXPECT_EQ(tag.Exists(), c.Exists);
    EXPECT_EQ(tag.VersionID(), c.VersionID);
    EXPECT_EQ(tag.Title(), c.Title);
    EXPECT_EQ(tag.Comment(), c.Comment);
    EXPECT_EQ(tag.Track(), c.Track);
    EXPECT_EQ(tag.GenreID(), c.GenreID);
    EXPECT_EQ(tag.Artist(), ""); // nothing left from before the load
}

INSTANTIATE_TEST_SUITE_P(Table, ID3v1LoadTest, ::testing::ValuesIn(LoadCases()), test::RowName());

// Each field gets a value of its own, so a field read from the wrong offset shows up. Setting a
// track is what makes the block version 2.
TEST(ID3v1Test, LoadReadsEveryField)
{
    const ByteVector block = test::TID3v1Builder()
                                 .Title("Title")
                                 .Artist("Artist")
                                 .Album("Album")
                                 .Year("1999")
                                 .Comment("Comment")
                                 .Track(12)
                                 .Genre(17)
                                 .Build();
    TID3v1 tag;
    tag.LoadFromBlock(AsBlock(block));
    EXPECT_TRUE(tag.Exists());
    EXPECT_EQ(tag.VersionID(), 2);
    EXPECT_EQ(tag.Title(), "Title");
    EXPECT_EQ(tag.Artist(), "Artist");
    EXPECT_EQ(tag.Album(), "Album");
    EXPECT_EQ(tag.Year(), "1999");
    EXPECT_EQ(tag.Comment(), "Comment");
    EXPECT_EQ(tag.Track(), 12);
    EXPECT_EQ(tag.GenreID(), 17);
}

// Titles, artists, albums and comments hold 30 characters, the year only 4, so one input needs two
// expected results.
struct SetterCase {
    const char* Name;
    std::string Input;
    std::string Stored;     // UTF-8 in memory
    std::string YearStored; // the same text written as the year
};

class ID3v1SetterTest : public ::testing::TestWithParam<SetterCase> {};

// The order shows in the row of 29 letters followed by " yz": nothing is trimmed, and the cut to
// 30 leaves a space at the end. Cutting first and trimming afterwards would lose that space.
TEST_P(ID3v1SetterTest, TrimsThenCutsCharacters)
{
    const SetterCase& c = GetParam();
    TID3v1 tag;
    tag.SetTitle(c.Input);
    tag.SetArtist(c.Input);
    tag.SetAlbum(c.Input);
    tag.SetComment(c.Input);
    tag.SetYear(c.Input);
    EXPECT_EQ(tag.Title(), c.Stored);
    EXPECT_EQ(tag.Artist(), c.Stored);
    EXPECT_EQ(tag.Album(), c.Stored);
    EXPECT_EQ(tag.Comment(), c.Stored);
    EXPECT_EQ(tag.Year(), c.YearStored);
}

// A zero inside the text stays in memory here, whereas a field decoded from a block ends at its
// first zero. The euro literal is split in two because a hex escape swallows all hex digits that
// follow, and 'b' is one.
INSTANTIATE_TEST_SUITE_P(
    Table, ID3v1SetterTest,
    ::testing::Values(
        SetterCase{"Empty", "", "", ""},
        SetterCase{"FortyCharsKeepThirty", Repeat("0123456789", 4), Repeat("0123456789", 3),
                   "0123"},
        SetterCase{"TrailingSpacesDropped", "abc   ", "abc", "abc"},
        SetterCase{"TrailingControlsAndZerosDropped", std::string("ab\t\r\n\0\x1F", 7), "ab", "ab"},
        SetterCase{"LeadingSpacesStay", "  ab", "  ab", "  ab"},
        SetterCase{"TrimBeforeCut", "abc" + std::string(40, ' '), "abc", "abc"},
        SetterCase{"CutMayEndInSpace", std::string(29, 'x') + " yz", std::string(29, 'x') + " ",
                   "xxxx"},
        SetterCase{"ZeroInsideStays", std::string("a\0b", 3), std::string("a\0b", 3),
                   std::string("a\0b", 3)},
        // 31 times U+00E9: 62 bytes of UTF-8, 31 characters; 30 of them fit.
        SetterCase{"CountsCharactersNotUtf8Bytes", Repeat("\xC3\xA9", 31), Repeat("\xC3\xA9", 30),
                   Repeat("\xC3\xA9", 4)},
        // The euro sign has no ISO-8859-1 form: it is kept as the '?' it will be on disk.
        SetterCase{"NonLatin1BecomesQuestionMark",
                   "a\xE2\x82\xAC"
                   "b",
                   "a?b", "a?b"},
        SetterCase{"CharacterAboveBmp",
                   "\xF0\x9F\x8E\xB5"
                   "x",
                   "?x", "?x"}),
    test::RowName());

// The setter does not limit the genre to the 148 known names: 200 is kept. Clear returns to the
// defaults, where 255 stands for no genre and the version is 1.
TEST(ID3v1Test, TrackAndGenreStoredUnchanged)
{
    TID3v1 tag;
    tag.SetTrack(255);
    tag.SetGenreID(200);
    EXPECT_EQ(tag.Track(), 255);
    EXPECT_EQ(tag.GenreID(), 200);
    tag.Clear();
    EXPECT_FALSE(tag.Exists());
    EXPECT_EQ(tag.VersionID(), 1);
    EXPECT_EQ(tag.Track(), 0);
    EXPECT_EQ(tag.GenreID(), 255);
}

TEST(ID3v1Test, BuildBlockGoldenBytes)
{
    TID3v1 tag;
    tag.SetTitle("Caf\xC3\xA9 \xE2\x82\xAC");
    tag.SetArtist("Artist");
    tag.SetAlbum("Album");
    tag.SetYear("2024");
    tag.SetComment("Hi");
    tag.SetTrack(3);
    const auto block = tag.BuildBlock();

    ByteVector expected = BytesOf("TAG");
    // Zero-fills the text up to the field's width. A text longer than the width would be cut
    // silently, so the widths passed must fit.
    const auto field = [&expected](std::string_view text, std::size_t width) {
        ByteVector bytes = BytesOf(text);
        bytes.resize(width, 0);
        expected.insert(expected.end(), bytes.begin(), bytes.end());
    };
    // The texts are given as the bytes on disk: é is the single byte E9 and the euro sign has
    // become '?'.
    field("Caf\xE9 ?", 30);
    field("Artist", 30);
    field("Album", 30);
    field("2024", 4);
    // Only 28 bytes, because a track is set: the zero and the track number take the other two. The
    // total is 3 + 30 + 30 + 30 + 4 + 28 + 3 = 128.
    field("Hi", 28);
    expected.push_back(0);
    expected.push_back(3);
    expected.push_back(0xFF); // no genre set
    EXPECT_TRUE(BytesEqual(expected, ByteVector(block.begin(), block.end())));
}

TEST(ID3v1Test, BuildBlockTrackTakesLastTwoCommentBytes)
{
    TID3v1 tag;
    tag.SetComment(ThirtyChars);
    tag.SetTrack(5);
    auto block = tag.BuildBlock();
    EXPECT_TRUE(BytesEqual(BytesOf(ThirtyChars.substr(0, 28) + std::string("\0\x05", 2)),
                           ByteVector(block.begin() + 97, block.begin() + 127)));

    // Building the block with a track did not shorten the stored comment, so without a track all
    // 30 characters come back.
    tag.SetTrack(0);
    block = tag.BuildBlock();
    EXPECT_TRUE(
        BytesEqual(BytesOf(ThirtyChars), ByteVector(block.begin() + 97, block.begin() + 127)));
}

// A comment whose 29th character is a space and 30th is not reads back as ID3v1.1.
TEST(ID3v1Test, LongCommentWithoutTrackMayReadBackAsVersion11)
{
    TID3v1 tag;
    // The space lands on byte 125 and 'Z' on 126, which the version rule takes for a separator and
    // track 90. The comment then loses its last two characters.
    tag.SetComment(std::string(28, 'c') + " Z");
    TID3v1 back;
    back.LoadFromBlock(tag.BuildBlock());
    EXPECT_EQ(back.VersionID(), 2);
    EXPECT_EQ(back.Track(), 'Z');
    EXPECT_EQ(back.Comment(), std::string(28, 'c'));
}

class ID3v1FileTest : public test::TempDirTest {
protected:
    // The accented letters and the euro sign send the tag through character conversion, and track
    // 9 makes the saved block ID3v1.1.
    static TID3v1 SampleTag()
    {
        TID3v1 tag;
        tag.SetTitle("Title \xC3\xA9t\xC3\xA9");
        tag.SetArtist("Artist \xE2\x82\xAC");
        tag.SetAlbum("Album");
        tag.SetYear("1987");
        tag.SetComment("Comment");
        tag.SetTrack(9);
        tag.SetGenreID(13);
        return tag;
    }
};

TEST_F(ID3v1FileTest, SaveAppendsToUntaggedFileAndRoundTrips)
{
    const ByteVector audio(1000, 0xAB);
    const std::string path = File("a.mp3");
    test::WriteFileBytes(path, audio);

    const TID3v1 tag = SampleTag();
    ASSERT_TRUE(tag.SaveToFile(path));
    const ByteVector written = test::ReadFileBytes(path);
    ASSERT_EQ(written.size(), audio.size() + 128);
    EXPECT_TRUE(BytesEqual(audio, ByteVector(written.begin(), written.begin() + 1000)));

    TID3v1 back;
    ASSERT_TRUE(back.LoadFromFile(path));
    EXPECT_TRUE(back.Exists());
    EXPECT_EQ(back.VersionID(), 2);
    EXPECT_EQ(back.Title(), tag.Title());
    // The '?' was put in when the artist was set, not when the file was written, so the saved and
    // the reloaded artist agree.
    EXPECT_EQ(back.Artist(), "Artist ?");
    EXPECT_EQ(back.Artist(), tag.Artist());
    EXPECT_EQ(back.Album(), tag.Album());
    EXPECT_EQ(back.Year(), tag.Year());
    EXPECT_EQ(back.Comment(), tag.Comment());
    EXPECT_EQ(back.Track(), 9);
    EXPECT_EQ(back.GenreID(), 13);
    // The title's characters are one ISO-8859-1 byte each on disk.
    EXPECT_EQ(written[1000 + 3 + 6], 0xE9);
}

TEST_F(ID3v1FileTest, SaveReplacesExistingTag)
{
    const ByteVector audio(500, 0x11);
    const std::string path = File("a.mp3");
    test::WriteFileBytes(path,
                         Concat({audio, test::TID3v1Builder().Title("Old").Genre(1).Build()}));

    TID3v1 tag;
    tag.SetTitle("New");
    ASSERT_TRUE(tag.SaveToFile(path));
    const auto block = tag.BuildBlock();
    // Comparing the whole file shows that the old 128 bytes were overwritten, not followed by a
    // second tag, and that the old genre is gone too.
    EXPECT_TRUE(BytesEqual(Concat({audio, ByteVector(block.begin(), block.end())}),
                           test::ReadFileBytes(path)));
    EXPECT_FALSE(tag.Exists()); // the object is not changed by saving
}

TEST_F(ID3v1FileTest, RemoveCutsOnlyATag)
{
    const ByteVector audio(300, 0x22);
    const std::string tagged = File("tagged.mp3");
    const std::string plain = File("plain.mp3");
    test::WriteFileBytes(tagged, Concat({audio, test::TID3v1Builder().Title("x").Build()}));
    test::WriteFileBytes(plain, audio);

    TID3v1 tag;
    EXPECT_TRUE(tag.RemoveFromFile(tagged));
    EXPECT_TRUE(BytesEqual(audio, test::ReadFileBytes(tagged)));
    // Success means that the file has no tag afterwards, not that something was cut.
    EXPECT_TRUE(tag.RemoveFromFile(plain));
    EXPECT_TRUE(BytesEqual(audio, test::ReadFileBytes(plain)));
}

TEST_F(ID3v1FileTest, ReadOnlyFileIsTaggedAndBecomesWritable)
{
    namespace fs = std::filesystem;
    const std::string path = File("ro.mp3");
    test::WriteFileBytes(path, ByteVector(200, 0x33));
    fs::permissions(path, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);

    const TID3v1 tag = SampleTag();
    ASSERT_TRUE(tag.SaveToFile(path));
    EXPECT_EQ(test::ReadFileBytes(path).size(), 328u);
    // Looks at the permission bit itself: a successful save alone would not prove the change, as a
    // superuser can write to a read-only file.
    EXPECT_NE(fs::status(path).permissions() & fs::perms::owner_write, fs::perms::none);

    // The save made the file writable, so it is set back to read-only to put removal to the same
    // test.
    fs::permissions(path, fs::perms::owner_read);
    EXPECT_TRUE(tag.RemoveFromFile(path));
    EXPECT_EQ(test::ReadFileBytes(path).size(), 200u);
}

TEST_F(ID3v1FileTest, ShortFileIsNeverTagged)
{
    const std::string path = File("short.mp3");
    // Starts with the tag identifier but is one byte short of a tag, so all three operations must
    // refuse it and leave its bytes alone.
    const ByteVector content = Concat({BytesOf("TAG"), ByteVector(124, 0)}); // 127 bytes
    test::WriteFileBytes(path, content);

    TID3v1 tag = SampleTag();
    EXPECT_FALSE(tag.SaveToFile(path));
    EXPECT_FALSE(tag.RemoveFromFile(path));
    EXPECT_FALSE(tag.LoadFromFile(path));
    EXPECT_EQ(tag.Title(), ""); // cleared
    EXPECT_EQ(tag.GenreID(), 255);
    EXPECT_TRUE(BytesEqual(content, test::ReadFileBytes(path)));
}

// The lower limit: at 128 bytes the tag starts at offset 0, and removing it leaves no bytes.
TEST_F(ID3v1FileTest, ExactlyOneTagLongFile)
{
    const std::string path = File("tag-only.mp3");
    test::WriteFileBytes(path, test::TID3v1Builder().Title("only").Build());
    TID3v1 tag;
    ASSERT_TRUE(tag.LoadFromFile(path));
    EXPECT_TRUE(tag.Exists());
    EXPECT_EQ(tag.Title(), "only");
    EXPECT_TRUE(tag.RemoveFromFile(path));
    EXPECT_EQ(test::ReadFileBytes(path).size(), 0u);
}

TEST_F(ID3v1FileTest, LoadWithoutTagClearsAndSucceeds)
{
    const std::string path = File("plain.mp3");
    test::WriteFileBytes(path, ByteVector(400, 0x44));
    TID3v1 tag = SampleTag();
    // True means the file could be read; whether it had a tag is told by Exists alone. A file too
    // short for a tag gives false instead.
    EXPECT_TRUE(tag.LoadFromFile(path));
    EXPECT_FALSE(tag.Exists());
    EXPECT_EQ(tag.Title(), "");
    EXPECT_EQ(tag.Track(), 0);
}

TEST_F(ID3v1FileTest, MissingFileFailsEverywhereAndIsNotCreated)
{
    const std::string path = File("missing.mp3");
    TID3v1 tag = SampleTag();
    EXPECT_FALSE(tag.SaveToFile(path));
    EXPECT_FALSE(tag.RemoveFromFile(path));
    // A failed load still clears the tag, so a caller never sees the previous file's fields after
    // an error.
    EXPECT_FALSE(tag.LoadFromFile(path));
    EXPECT_EQ(tag.Title(), "");
    EXPECT_FALSE(std::filesystem::exists(path));
}

// Files beyond 2 GiB: sizes and offsets are 64-bit. The file is sparse, so it costs no space.
TEST_F(ID3v1FileTest, FileLargerThan2GiB)
{
    const std::string path = File("large.mp3");
    // 2147484648 bytes, just above the largest signed 32-bit number, 2147483647.
    constexpr std::uintmax_t size = (std::uintmax_t{1} << 31) + 1000;
    test::WriteFileBytes(path, ByteVector(16, 0x55));
    std::error_code ec;
    std::filesystem::resize_file(path, size, ec);
    ASSERT_FALSE(ec) << ec.message();

    const TID3v1 tag = SampleTag();
    ASSERT_TRUE(tag.SaveToFile(path));
    EXPECT_EQ(std::filesystem::file_size(path), size + 128);
    TID3v1 back;
    ASSERT_TRUE(back.LoadFromFile(path));
    EXPECT_TRUE(back.Exists());
    EXPECT_EQ(back.Title(), tag.Title());
    // The second save must find the tag behind the 2 GiB mark and replace it: the size stays at
    // 128 above the original instead of growing to 256.
    ASSERT_TRUE(tag.SaveToFile(path));
    EXPECT_EQ(std::filesystem::file_size(path), size + 128);
    ASSERT_TRUE(back.RemoveFromFile(path));
    EXPECT_EQ(std::filesystem::file_size(path), size);
}

} // namespace
} // namespace varnholt
