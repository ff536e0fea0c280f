/*
 * Puts known bytes into a file in a temporary directory, has a tag saved into it, and compares the
 * result with an expected image built independently of the writer. FrameBytes wraps frame
 * contents, TagBytes joins the frames under a header, and the original audio is appended to
 * complete that image. The central question is whether the new tag is written over the old one in
 * place or the file is rewritten with a tag of 4096 bytes or more. Other tests cover permissions,
 * links and injected failures, where the directory's contents matter as much as the file's.
 * Chapter frames and the header calculation are also checked in memory, without a file.
 */
#include "formats/ID3v2.h"
#include "formats/ID3v2Internal.h"
#include "tests/support/ID3v2Builder.h"
#include "tests/support/TempDir.h"

#include <filesystem>
#include <gtest/gtest.h>
#include <unistd.h>

namespace varnholt {
namespace {

namespace fs = std::filesystem;
using test::BytesEqual;
using test::BytesOf;
using test::ByteVector;
using test::Concat;
using test::ReadFileBytes;
using test::TID3v2Builder;
using test::WriteFileBytes;

// Audio-like bytes that differ at every offset, so that a shifted copy shows.
ByteVector Audio(std::size_t count)
{
    // The factor 7 alone would repeat after 256 bytes; adding i / 251 breaks that period, so data
    // shifted by a multiple of 256 is noticed too.
    ByteVector out(count);
    for (std::size_t i = 0; i < count; ++i)
        out[i] = static_cast<std::uint8_t>((i * 7 + i / 251 + 3) & 0xFF);
    // The first two bytes imitate an MPEG frame sync. They overwrite the computed values, and the
    // length check keeps buffers of zero or one byte in bounds.
    if (count >= 2) {
        out[0] = 0xFF;
        out[1] = 0xFB;
    }
    return out;
}

// A 128-byte ID3v1 tag as an earlier step appended it.
ByteVector ID3v1Block()
{
    // The text covers the first eight bytes and the rest is zero except the last byte, so a copy
    // that stops one byte short is noticed.
    ByteVector out = BytesOf("TAGTitle");
    out.resize(128, 0);
    out[127] = 17;
    return out;
}

// Builds a ten-byte frame header followed by the content. The size is a plain big-endian number,
// as version 3 has it, and counts the content without the header. The two zero bytes are the frame
// flags.
ByteVector FrameBytes(std::string_view id, const ByteVector& content)
{
    return Concat({BytesOf(id),
                   test::U32BEBytes(static_cast<std::uint32_t>(content.size())),
                   {0, 0},
                   content});
}

// The tag the writer must produce: version 3 header, the frames, zero bytes up to `total`.
ByteVector TagBytes(const std::vector<ByteVector>& frames, std::size_t total)
{
    // The coded size leaves out the ten header bytes and holds seven bits per byte: a total of
    // 4096 gives 4086 = 31 * 128 + 118, thus 00 00 1F 76. `total` must be at least 10, or the
    // subtraction wraps.
    ByteVector out = Concat(
        {BytesOf("ID3"), {3, 0, 0}, test::SynchsafeBytes(static_cast<std::uint32_t>(total - 10))});
    for (const auto& frame : frames)
        out.insert(out.end(), frame.begin(), frame.end());
    // Frames longer than `total` are not cut, so the caller must pass a total that covers them,
    // otherwise the header and the real length disagree.
    if (out.size() < total)
        out.resize(total, 0);
    return out;
}

// The leading zero selects ISO-8859-1 and no terminator follows. The text is taken byte by byte,
// so it must not be UTF-8 with characters beyond ASCII.
ByteVector Latin1Content(std::string_view text)
{
    return Concat({{0}, BytesOf(text)});
}

class ID3v2WriterTest : public test::TempDirTest {
protected:
    // Returns the full path for the save call. Using the same name again replaces the earlier
    // contents, which the tests with loops rely on.
    std::string Write(const ByteVector& bytes, std::string_view name = "out.mp3")
    {
        const std::string path = File(name);
        WriteFileBytes(path, bytes);
        return path;
    }

    static TID3v2 TitleOnly(std::string_view title)
    {
        TID3v2 tag;
        tag.SetTitle(title);
        return tag;
    }
};

TEST_F(ID3v2WriterTest, FreshOutputGetsA4096ByteTagInFront)
{
    const ByteVector old = Concat({Audio(1000), ID3v1Block()});
    const std::string path = Write(old);
    ASSERT_TRUE(TitleOnly("Song").SaveToFile(path));

    const ByteVector file = ReadFileBytes(path);
    // Spelled out without FrameBytes and TagBytes, so that a mistake in those helpers cannot hide
    // the same mistake in the writer. The 10 header bytes, 11 bytes of frame header and encoding,
    // 4 characters and 4071 zeros make 4096.
    const ByteVector golden = Concat({BytesOf("ID3"),
                                      {3, 0, 0, 0x00, 0x00, 0x1F, 0x76},
                                      BytesOf("TIT2"),
                                      {0, 0, 0, 5, 0, 0, 0},
                                      BytesOf("Song"),
                                      ByteVector(4071, 0)});
    ASSERT_EQ(golden.size(), 4096u);
    EXPECT_TRUE(BytesEqual(Concat({golden, old}), file));
    EXPECT_FALSE(test::TemporaryFileBeside(path));
}

// Where the new tag goes: in place (old length kept) or by a rewrite to 4096 bytes.
struct PlacementCase {
    const char* name;
    std::size_t oldTagLength; // 0: no old tag
    std::size_t titleLength;  // frames: TIT2 of this many characters
    std::size_t newTagLength;
};

class ID3v2PlacementTest : public ID3v2WriterTest,
                           public ::testing::WithParamInterface<PlacementCase> {};

TEST_P(ID3v2PlacementTest, KeepsEverythingBehindTheOldTag)
{
    const PlacementCase& row = GetParam();
    ByteVector oldTag;
    // The fixed parts are the header (10), TIT2 with "Old" (10 + 1 + 3 = 14) and TPE1 with "Gone"
    // (15), so a length of 300 takes 261 bytes of padding. Zero must skip this, because the
    // unsigned subtraction would wrap.
    if (row.oldTagLength > 0)
        oldTag = TID3v2Builder(3)
                     .Text("TIT2", "Old")
                     .Text("TPE1", "Gone")
                     .Padding(row.oldTagLength - 10 - 14 - 15)
                     .Build();
    // Guards the arithmetic above: with a wrong old length the row would test a different
    // placement than its name says.
    ASSERT_EQ(oldTag.size(), row.oldTagLength);
    const ByteVector behind = Concat({Audio(5000), ID3v1Block()});
    const std::string path = Write(Concat({oldTag, behind}));

    const std::string title(row.titleLength, 't');
    ASSERT_TRUE(TitleOnly(title).SaveToFile(path));

    // TPE1 from the old tag is absent here: saving replaces the old tag's frames and does not
    // merge them with the new ones.
    const ByteVector expected =
        Concat({TagBytes({FrameBytes("TIT2", Latin1Content(title))}, row.newTagLength), behind});
    EXPECT_TRUE(BytesEqual(expected, ReadFileBytes(path)));
    EXPECT_FALSE(test::TemporaryFileBeside(path));
}

// The new tag needs 10 + 11 + titleLength bytes. With 279 characters that is exactly 300 and fits
// without padding; 280 characters need 301 and force a rewrite. An old tag above 4096 bytes is
// rewritten even though there is room, which shrinks the file. With 5000 characters the tag needs
// 5021 bytes, so it exceeds 4096 and gets no padding.
INSTANTIATE_TEST_SUITE_P(
    Cases, ID3v2PlacementTest,
    ::testing::Values(PlacementCase{"InPlaceInto4096", 4096, 4, 4096},
                      PlacementCase{"InPlacePaddedToOldLength", 300, 50, 300},
                      PlacementCase{"InPlaceExactFit", 300, 279, 300},
                      PlacementCase{"OneByteTooManyRewrites", 300, 280, 4096},
                      PlacementCase{"OldTooSmallRewrites", 200, 279, 4096},
                      PlacementCase{"OldLargerThan4096Rewrites", 10000, 4, 4096},
                      PlacementCase{"NoOldTagRewrites", 0, 4, 4096},
                      PlacementCase{"FramesBeyond4096GetNoPadding", 0, 5000, 5021},
                      PlacementCase{"FramesBeyondOldTagGetNoPadding", 10000, 5000, 5021}),
    [](const auto& param) { return std::string(param.param.name); });

TEST_F(ID3v2WriterTest, OldFooterIsCoveredByPaddingInPlace)
{
    // A version 4 tag with a footer occupies its coded size + 20 bytes.
    const ByteVector oldTag =
        TID3v2Builder(4).HeaderFlags(0x10).Text("TIT2", "Old").Padding(186).Build();
    // Header 10, frame 14, padding 186 and footer 10 give 220, while the size coded in the header
    // is 200.
    ASSERT_EQ(oldTag.size(), 220u);
    ASSERT_EQ(ByteVector(oldTag.end() - 10, oldTag.end() - 7), BytesOf("3DI"));
    const ByteVector behind = Audio(3000);
    const std::string path = Write(Concat({oldTag, behind}));

    ASSERT_TRUE(TitleOnly("New").SaveToFile(path));

    // The new tag has no footer but must still fill 220 bytes. If the old length were taken as
    // 210, the ten footer bytes would stay behind as stray data in front of the audio.
    const ByteVector expected =
        Concat({TagBytes({FrameBytes("TIT2", Latin1Content("New"))}, 220), behind});
    EXPECT_TRUE(BytesEqual(expected, ReadFileBytes(path)));
}

TEST_F(ID3v2WriterTest, FramesInSlotOrderByteForByte)
{
    const std::string path = Write(Audio(100));
    TID3v2 tag;
    tag.SetTitle("T");
    tag.SetArtist("A");
    tag.SetAlbum("B");
    tag.SetTrack(7);
    tag.SetYear("2004");
    tag.SetGenre("Rock");
    tag.SetComment("Hi");
    ASSERT_TRUE(tag.SaveToFile(path));

    // The track number is written as decimal text without leading zeros. COMM carries a language
    // and a description ahead of its text; the description is empty, so just its terminating zero
    // remains.
    const ByteVector expected = TagBytes(
        {FrameBytes("TIT2", Latin1Content("T")), FrameBytes("TPE1", Latin1Content("A")),
         FrameBytes("TALB", Latin1Content("B")), FrameBytes("TRCK", {0, '7'}),
         FrameBytes("TYER", Latin1Content("2004")), FrameBytes("TCON", Latin1Content("Rock")),
         FrameBytes("COMM", Concat({{0}, BytesOf("eng"), {0}, BytesOf("Hi")}))},
        4096);
    EXPECT_TRUE(BytesEqual(Concat({expected, Audio(100)}), ReadFileBytes(path)));
}

// Blanks are trimmed away, so the artist counts as empty. Saving still succeeds and writes a tag
// of a header and 4086 zero bytes.
TEST_F(ID3v2WriterTest, TrackZeroAndEmptyTextsGiveNoFrames)
{
    const std::string path = Write(Audio(100));
    TID3v2 tag;
    tag.SetTrack(0);
    tag.SetArtist("   ");
    ASSERT_TRUE(tag.SaveToFile(path));
    EXPECT_TRUE(BytesEqual(Concat({TagBytes({}, 4096), Audio(100)}), ReadFileBytes(path)));
}

TEST_F(ID3v2WriterTest, TextsIsoLatin1CannotHoldGoToUtf16)
{
    const std::string path = Write(Audio(100));
    TID3v2 tag;
    // The literal is split because a hexadecimal escape takes in as many hex digits as follow:
    // "\xAF" directly before "c" would be read as one longer escape.
    tag.SetTitle("\xC3\x9Cn\xC3\xAF"
                 "c\xC3\xB8"
                 "d\xC3\xA9 \xE2\x82\xAC"); // Ünïcødé €
    tag.SetArtist("Caf\xC3\xA9");           // fits ISO-8859-1
    tag.SetComment("\xF0\x9F\x8E\xB5");     // one pair
    ASSERT_TRUE(tag.SaveToFile(path));

    const ByteVector title =
        Concat({{1, 0xFF, 0xFE}, test::EncodeText(2, u"\u00DCn\u00EFc\u00F8d\u00E9 \u20AC")});
    // EncodeText delivers the high byte first here, whereas the byte order mark FF FE announces
    // the low byte first. Swapping starts at index 3 to leave the encoding byte and the mark as
    // they are.
    ByteVector titleLE = title;
    for (std::size_t i = 3; i + 1 < titleLE.size(); i += 2)
        std::swap(titleLE[i], titleLE[i + 1]);
    // The language stays at one byte per letter, but the empty description and the text each have
    // their own byte order mark, and the description ends with two zero bytes. The character
    // U+1F3B5 becomes the pair D83C DFB5, stored as 3C D8 B5 DF.
    const ByteVector comment = {1, 'e',  'n',  'g',  0xFF, 0xFE, 0,
                                0, 0xFF, 0xFE, 0x3C, 0xD8, 0xB5, 0xDF};
    // The encoding is chosen per frame: the artist stays in ISO-8859-1 with the single byte E9
    // although its neighbours need UTF-16.
    const ByteVector expected =
        TagBytes({FrameBytes("TIT2", titleLE), FrameBytes("TPE1", {0, 'C', 'a', 'f', 0xE9}),
                  FrameBytes("COMM", comment)},
                 4096);
    EXPECT_TRUE(BytesEqual(Concat({expected, Audio(100)}), ReadFileBytes(path)));
}

// A chapter frame as the addendum lays it out, with a TIT2 sub-frame when `title` is not empty.
ByteVector ChapterBytes(std::string_view id, std::uint32_t start, std::uint32_t end,
                        const ByteVector& title)
{
    // The identifier ends with a zero byte, then come start and end time, then two byte offsets
    // filled with FF, which marks them as unused. `title` is complete frame content, encoding byte
    // included, so the caller decides the encoding.
    ByteVector content = Concat({BytesOf(id),
                                 {0},
                                 test::U32BEBytes(start),
                                 test::U32BEBytes(end),
                                 {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}});
    if (!title.empty())
        content = Concat({content, FrameBytes("TIT2", title)});
    return FrameBytes("CHAP", content);
}

TEST_F(ID3v2WriterTest, ChaptersFollowTheTextFramesByteForByte)
{
    const std::string path = Write(Audio(100));
    TID3v2 tag = TitleOnly("Book");
    tag.SetChapters(
        {{"One", 0, 61234}, {"", 61234, 90000}, {"Caf\xC3\xA9 \xE2\x82\xAC", 90000, 123456}});
    ASSERT_TRUE(tag.SaveToFile(path));

    const ByteVector euro = {1, 0xFF, 0xFE, 'C', 0, 'a', 0, 'f', 0, 0xE9, 0, ' ', 0, 0xAC, 0x20};
    // The table of contents follows the chapters it lists. After its own identifier come the
    // flags, the number of entries and the chapter identifiers, each ended by a zero byte.
    const ByteVector toc = FrameBytes("CTOC", Concat({BytesOf("toc"),
                                                      {0, 0x03, 3},
                                                      BytesOf("chp0"),
                                                      {0},
                                                      BytesOf("chp1"),
                                                      {0},
                                                      BytesOf("chp2"),
                                                      {0}}));
    // The untitled second chapter keeps its place and its identifier chp1; it merely lacks the
    // TIT2 sub-frame.
    const ByteVector expected = TagBytes({FrameBytes("TIT2", Latin1Content("Book")),
                                          ChapterBytes("chp0", 0, 61234, Latin1Content("One")),
                                          ChapterBytes("chp1", 61234, 90000, {}),
                                          ChapterBytes("chp2", 90000, 123456, euro), toc},
                                         4096);
    EXPECT_TRUE(BytesEqual(Concat({expected, Audio(100)}), ReadFileBytes(path)));

    // Without chapters the same tag is what it always was.
    tag.SetChapters({});
    // The file now holds a 4096-byte tag, so this save goes in place. The old chapter frames must
    // be overwritten with zeros, or their remains would follow the title.
    ASSERT_TRUE(tag.SaveToFile(path));
    EXPECT_TRUE(BytesEqual(
        Concat({TagBytes({FrameBytes("TIT2", Latin1Content("Book"))}, 4096), Audio(100)}),
        ReadFileBytes(path)));
}

TEST(BuildChapterFramesTest, MoreThan255ChaptersAreListedInTablesOf255)
{
    // The number of entries is a single byte, so one table can list 255 chapters at most; 300
    // force a split into 255 and 45.
    std::vector<ChapterInfo> chapters(300);
    for (std::size_t i = 0; i < chapters.size(); ++i)
        chapters[i] = {"", static_cast<std::uint32_t>(i * 1000),
                       static_cast<std::uint32_t>(i * 1000 + 1000)};
    const ByteVector frames = BytesOf(BuildChapterFrames(chapters));
    // Gives the offset of the first match, or frames.size() when there is none. Comparing with a
    // known offset therefore also proves presence, and a result below frames.size() means found.
    const auto find = [&frames](const ByteVector& part) {
        return std::search(frames.begin(), frames.end(), part.begin(), part.end()) - frames.begin();
    };
    // The chapters (10 + 5, 6 or 7 + 16 bytes each), then "toc" listing "toc0" and "toc1", then
    // the two tables: not top-level, ordered, 255 entries from chp0 and 45 from chp255.
    const std::ptrdiff_t chaptersEnd = 10 * 31 + 90 * 32 + 200 * 33;
    // The chapters take 310 + 2880 + 6600 = 9790 bytes, which is where this table must start. It
    // lists the two smaller tables instead of chapters.
    const ByteVector top = FrameBytes(
        "CTOC", Concat({BytesOf("toc"), {0, 0x03, 2}, BytesOf("toc0"), {0}, BytesOf("toc1"), {0}}));
    EXPECT_EQ(find(top), chaptersEnd);
    // The size covers the identifier with its zero (5), flags and count (2) and the entries chp0
    // to chp254: ten of 5 bytes, ninety of 6 and 155 of 7, together 1682.
    const ByteVector first = Concat({BytesOf("CTOC"),
                                     test::U32BEBytes(4 + 1 + 2 + 10 * 5 + 90 * 6 + 155 * 7),
                                     {0, 0},
                                     BytesOf("toc0"),
                                     {0, 0x01, 255},
                                     BytesOf("chp0"),
                                     {0}});
    EXPECT_EQ(find(first), chaptersEnd + static_cast<std::ptrdiff_t>(top.size()));
    // Begins at the content, not the frame header, and is tested for presence alone, so neither
    // its size field nor its offset is checked here.
    const ByteVector second = Concat({BytesOf("toc1"), {0, 0x01, 45}, BytesOf("chp255"), {0}});
    EXPECT_LT(find(second), static_cast<std::ptrdiff_t>(frames.size()));
    // No chapters must give no bytes at all, not an empty table of contents, so that ordinary tags
    // stay unchanged.
    EXPECT_TRUE(BuildChapterFrames({}).empty());
}

TEST_F(ID3v2WriterTest, RoundTrip)
{
    const std::string path = Write(Concat({Audio(2000), ID3v1Block()}));
    TID3v2 written;
    // The outer blanks are trimmed by the setter, which is why the loaded title is compared with
    // written.Title() and not with this literal.
    written.SetTitle(" \xC3\x9Cn\xC3\xAF"
                     "c\xC3\xB8"
                     "d\xC3\xA9 \xE2\x82\xAC ");
    written.SetArtist("Caf\xC3\xA9");
    written.SetAlbum("\xF0\x9F\x8E\xB5 Album");
    written.SetTrack(12);
    written.SetYear("1999");
    written.SetGenre("Synth\xE2\x80\x91pop");
    written.SetComment("Gr\xC3\xBC\xC3\x9F"
                       "e \xE2\x82\xAC");
    ASSERT_TRUE(written.SaveToFile(path));

    TID3v2 read;
    ASSERT_TRUE(read.LoadFromFile(path));
    EXPECT_TRUE(read.Exists());
    EXPECT_EQ(read.VersionID(), 3);
    // The size reported after loading includes header and padding, not just the frames.
    EXPECT_EQ(read.Size(), 4096);
    EXPECT_EQ(read.Title(), written.Title());
    EXPECT_EQ(read.Artist(), written.Artist());
    EXPECT_EQ(read.Album(), written.Album());
    EXPECT_EQ(read.Track(), 12);
    EXPECT_EQ(read.Year(), "1999");
    EXPECT_EQ(read.Genre(), written.Genre());
    EXPECT_EQ(read.Comment(), written.Comment());

    // A tag loaded from a file carries its read-only fields into the next file.
    const ByteVector source = Concat({TID3v2Builder(4)
                                          .Text("TCOM", "Composer")
                                          .Text("TENC", "Enc")
                                          .Text("TCOP", "(c)")
                                          .Text("TLAN", "eng")
                                          .Frame("WXXX", test::LinkContent(3, u"d", "http://x.org"))
                                          .Build(),
                                      Audio(10)});
    // The source is a version 4 tag and the copy version 3, so the frames are built anew instead
    // of being copied as raw bytes.
    TID3v2 loaded;
    ASSERT_TRUE(loaded.LoadFromFile(Write(source, "source.mp3")));
    const std::string copy = Write(Audio(10), "copy.mp3");
    ASSERT_TRUE(loaded.SaveToFile(copy));
    // The link's description "d" is not carried over: the first zero is the encoding, the second
    // ends an empty description.
    const ByteVector expected = TagBytes(
        {FrameBytes("TCOM", Latin1Content("Composer")), FrameBytes("TENC", Latin1Content("Enc")),
         FrameBytes("TCOP", Latin1Content("(c)")), FrameBytes("TLAN", Latin1Content("eng")),
         FrameBytes("WXXX", Concat({{0, 0}, BytesOf("http://x.org")}))},
        4096);
    EXPECT_TRUE(BytesEqual(Concat({expected, Audio(10)}), ReadFileBytes(copy)));
}

TEST_F(ID3v2WriterTest, OldTagClaimingMoreThanTheFileIsKeptBehindTheNewOne)
{
    // The file has 524 bytes while its header claims far more, so the tag's end cannot be located.
    // It is treated as if there were no old tag, and nothing is removed.
    const ByteVector old =
        Concat({TID3v2Builder(3).Text("TIT2", "Old").CodedSize(100000).Build(), Audio(500)});
    const std::string path = Write(old);
    ASSERT_TRUE(TitleOnly("New").SaveToFile(path));
    const ByteVector expected =
        Concat({TagBytes({FrameBytes("TIT2", Latin1Content("New"))}, 4096), old});
    EXPECT_TRUE(BytesEqual(expected, ReadFileBytes(path)));
}

TEST_F(ID3v2WriterTest, LargeFileIsCopiedWhole)
{
    // More than two copy pieces of 1 MiB, and an old tag to leave out.
    const ByteVector behind = Audio(2 * 1024 * 1024 + 512 * 1024 + 77);
    // With 10 + 14 + 6000 = 6024 bytes the old tag exceeds 4096, which forces the rewrite and with
    // it the copying under test.
    const ByteVector oldTag = TID3v2Builder(3).Text("TIT2", "Old").Padding(6000).Build();
    const std::string path = Write(Concat({oldTag, behind}));
    ASSERT_TRUE(TitleOnly("New").SaveToFile(path));
    const ByteVector file = ReadFileBytes(path);
    // Must be an assertion that stops the test: the iterator arithmetic below is valid only if the
    // file has at least 4096 bytes.
    ASSERT_EQ(file.size(), 4096 + behind.size());
    EXPECT_TRUE(BytesEqual(behind, ByteVector(file.begin() + 4096, file.end())));
}

TEST_F(ID3v2WriterTest, MissingOrTinyFileIsRefused)
{
    EXPECT_FALSE(TitleOnly("Song").SaveToFile(File("missing.mp3")));
    EXPECT_FALSE(fs::exists(File("missing.mp3")));
    EXPECT_FALSE(fs::exists(File("missing.mp3~")));

    // Starts like a tag but is shorter than the ten-byte header, so there is no complete header to
    // read. The refusal must leave the bytes as they were.
    const ByteVector tiny = BytesOf("ID3\x03\x00");
    const std::string path = Write(tiny);
    EXPECT_FALSE(TitleOnly("Song").SaveToFile(path));
    EXPECT_EQ(ReadFileBytes(path), tiny);
    EXPECT_FALSE(test::TemporaryFileBeside(path));
}

TEST_F(ID3v2WriterTest, ReadOnlyFileIsTaggedAllTheSame)
{
    for (const std::size_t oldTagLength :
         {std::size_t{0}, std::size_t{1000}}) { // rewrite, in place
        ByteVector oldTag;
        if (oldTagLength > 0)
            oldTag = TID3v2Builder(3).Text("TIT2", "Old").Padding(oldTagLength - 10 - 14).Build();
        // Both turns use the same path. The second one can overwrite the file because the first
        // save left it writable for its owner.
        const std::string path = Write(Concat({oldTag, Audio(300)}));
        fs::permissions(path,
                        fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);

        ASSERT_TRUE(TitleOnly("New").SaveToFile(path)) << oldTagLength;
        const auto permissions = fs::status(path).permissions();
        // The save adds write permission for the owner and keeps it, without opening the file to
        // others. The bits are checked directly, since root could write the file without them.
        EXPECT_NE(permissions & fs::perms::owner_write, fs::perms::none);
        EXPECT_EQ(permissions & fs::perms::others_write, fs::perms::none);
        TID3v2 read;
        ASSERT_TRUE(read.LoadFromFile(path));
        EXPECT_EQ(read.Title(), "New");
        EXPECT_EQ(read.Size(), oldTagLength > 0 ? 1000 : 4096);
    }
}

TEST_F(ID3v2WriterTest, RewriteKeepsPermissionBits)
{
    // Without an old tag the save has to rewrite, so the bits must be carried over to the
    // replacement file.
    const std::string path = Write(Audio(300));
    const auto bits = fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read;
    fs::permissions(path, bits);
    ASSERT_TRUE(TitleOnly("New").SaveToFile(path));
    EXPECT_EQ(fs::status(path).permissions(), bits);
}

TEST_F(ID3v2WriterTest, AFileNamedLikeTheOldTemporaryFileIsLeftAlone)
{
    const std::string path = Write(Audio(300));
    const std::string users = Write(ByteVector(9000, 0xEE), "out.mp3~");
    fs::permissions(users, fs::perms::owner_read);
    ASSERT_TRUE(TitleOnly("New").SaveToFile(path));
    EXPECT_TRUE(BytesEqual(ByteVector(9000, 0xEE), ReadFileBytes(users)));
    // Counting the directory's entries finds leftovers under whatever name: the song and the
    // user's file are the two expected.
    std::size_t files = 0;
    for ([[maybe_unused]] const auto& entry : fs::directory_iterator(m_dir.Path()))
        ++files;
    EXPECT_EQ(files, 2u); // no temporary file left
    const ByteVector expected =
        Concat({TagBytes({FrameBytes("TIT2", Latin1Content("New"))}, 4096), Audio(300)});
    EXPECT_TRUE(BytesEqual(expected, ReadFileBytes(path)));
}

TEST_F(ID3v2WriterTest, RewriteThroughSymbolicLinkKeepsTheLink)
{
    const std::string real = Write(Audio(300), "real.mp3");
    const std::string link = File("link.mp3");
    fs::create_symlink(real, link);
    // Replacing the path as given would turn the link into a regular file and leave real.mp3
    // untagged, so the rewrite has to work on the link's target.
    ASSERT_TRUE(TitleOnly("New").SaveToFile(link));
    EXPECT_TRUE(fs::is_symlink(link));
    const ByteVector expected =
        Concat({TagBytes({FrameBytes("TIT2", Latin1Content("New"))}, 4096), Audio(300)});
    EXPECT_TRUE(BytesEqual(expected, ReadFileBytes(real)));
    // Both names are checked, because a leftover could be named after the link or after its
    // target.
    EXPECT_FALSE(test::TemporaryFileBeside(real));
    EXPECT_FALSE(test::TemporaryFileBeside(link));
}

TEST_F(ID3v2WriterTest, RewriteThroughAnotherUsersLinkIsRefused)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to give a link to another user";
    const std::string real = Write(Audio(300), "real.mp3");
    const std::string link = File("link.mp3");
    fs::create_symlink(real, link);
    // lchown changes the owner of the link itself; chown would follow it and change real.mp3
    // instead.
    ASSERT_EQ(::lchown(link.c_str(), 65534, 65534), 0);
    EXPECT_FALSE(TitleOnly("New").SaveToFile(link));
    EXPECT_TRUE(BytesEqual(Audio(300), ReadFileBytes(real)));
    EXPECT_EQ(fs::read_symlink(link), real);
    EXPECT_FALSE(test::TemporaryFileBeside(real));
}

TEST_F(ID3v2WriterTest, FailedRewriteLeavesTheOldFileAndNoTemporaryFile)
{
    // The faults stand for two stages: writing the new contents, and renaming them over the old
    // file. In both cases the old file must survive unchanged.
    for (const RewriteFault fault : {RewriteFault::Write, RewriteFault::Rename}) {
        const ByteVector old = Concat({TID3v2Builder(3).Text("TIT2", "Old").Padding(10000).Build(),
                                       Audio(3000), ID3v1Block()});
        const std::string path = Write(old);
        Write(BytesOf("stale"), "out.mp3~");
        // Calls the rewrite directly, because SaveToFile decides on its own between in place and
        // rewrite and takes no fault.
        EXPECT_FALSE(RewriteWithTag(path, TitleOnly("New").NewTagBytes(), fault));
        EXPECT_TRUE(BytesEqual(old, ReadFileBytes(path))) << static_cast<int>(fault);
        EXPECT_TRUE(BytesEqual(BytesOf("stale"), ReadFileBytes(path + "~")));
        std::size_t files = 0;
        for ([[maybe_unused]] const auto& entry : fs::directory_iterator(m_dir.Path()))
            ++files;
        EXPECT_EQ(files, 2u) << "a temporary file was left, fault " << static_cast<int>(fault);
    }
    // Once the fault is gone the same call succeeds.
    const std::string path = File("out.mp3");
    // Uses the file as the last failed turn left it, which shows that a failure does not block a
    // later attempt.
    ASSERT_TRUE(RewriteWithTag(path, TitleOnly("New").NewTagBytes(), RewriteFault::None));
    TID3v2 read;
    ASSERT_TRUE(read.LoadFromFile(path));
    EXPECT_EQ(read.Title(), "New");
}

TEST_F(ID3v2WriterTest, SettersTrimControlCharactersAndSpaces)
{
    TID3v2 tag;
    tag.SetTitle("\t Song \r\n");
    // The explicit length is needed: built from the bare literal, the view would end at the
    // leading zero byte and be empty.
    tag.SetComment(std::string_view("\0Hi\0", 4));
    tag.SetGenre(" Rock");
    EXPECT_EQ(tag.Title(), "Song");
    EXPECT_EQ(tag.Comment(), "Hi");
    EXPECT_EQ(tag.Genre(), "Rock");
}

TEST(ID3v2BuildHeaderTest, SizesAndDecision)
{
    struct Row {
        const char* name;
        const char* identifier;
        std::array<std::uint8_t, 4> oldSizeBytes;
        std::int64_t fileBytes;
        std::size_t textLength; // one slot
        bool rewrite;
        std::int32_t padding;
    };
    // A frame with 4 characters makes a tag of 10 + 10 + 1 + 4 = 25 bytes. The old tag is its
    // coded size plus 10: 1F 76 means 4096 and may be reused, 1F 77 means 4097 and may not; 14
    // gives 24, one byte short, and 15 gives exactly 25.
    const Row rows[] = {
        {"NoTag", "MP3", {0, 0, 0, 0}, 100000, 4, true, 4096 - 25},
        {"Fits", "ID3", {0, 0, 0x1F, 0x76}, 100000, 4, false, 4096 - 25},
        {"TooBig", "ID3", {0, 0, 0x1F, 0x77}, 100000, 4, true, 4096 - 25},
        {"LargerThanFile", "ID3", {0, 0, 0x1F, 0x76}, 4000, 4, true, 4096 - 25},
        {"NoRoom", "ID3", {0, 0, 0, 14}, 100000, 4, true, 4096 - 25},
        {"ExactRoom", "ID3", {0, 0, 0, 15}, 100000, 4, false, 0},
        {"Overlong", "ID3", {0, 0, 0, 0}, 100000, 5000, true, 4096 - 5021},
    };
    for (const Row& row : rows) {
        TagInfo tag;
        std::copy_n(row.identifier, 3, tag.Identifier.begin());
        // Version and flags start with values a new tag must not have, so the checks below show
        // that BuildHeader resets them.
        tag.MajorVersion = 4;
        tag.HeaderFlags = 0x80;
        tag.SizeBytes = row.oldSizeBytes;
        tag.FileBytes = row.fileBytes;
        tag.FrameTexts[0] = std::string(1, '\0') + std::string(row.textLength, 'x');
        BuildHeader(tag);
        EXPECT_EQ(tag.RewriteFile, row.rewrite) << row.name;
        EXPECT_EQ(tag.PaddingBytes, row.padding) << row.name;
        // Overlong yields a padding of 4096 - 5021 = -925. A negative value means no padding, so
        // it counts as zero in the total.
        const std::int64_t total =
            10 + 11 + static_cast<std::int64_t>(row.textLength) + std::max(row.padding, 0);
        EXPECT_EQ(tag.MajorVersion, 3) << row.name;
        EXPECT_EQ(tag.HeaderFlags, 0) << row.name;
        // Reads the coded size back through GetTagSize. The file length passed is `total`, because
        // the 4000 bytes of LargerThanFile would be shorter than the new 4096-byte tag.
        EXPECT_EQ(GetTagSize(
                      TagInfo{tag.Identifier, 3, 0, 0, tag.SizeBytes, total, {}, false, 0, {}, {}}),
                  total)
            << row.name;
    }
}

} // namespace
} // namespace varnholt
