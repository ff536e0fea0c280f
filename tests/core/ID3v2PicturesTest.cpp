/*
 * Checks how pictures embedded in ID3v2 tags are read, limited in size, written back and measured,
 * and how a cover image file is judged before use. Tags are built byte by byte with the test
 * builders, then go through DecodePictures as a block in memory or through LoadPicturesFromFile
 * and LoadCoverSize from a file in a temporary directory. Whatever version a picture comes from,
 * it is compared as an ID3v2.3 frame body, the form in which TID3v2::SaveToFile writes it. Most
 * groups are tables: a function returns named rows, and one parameterised test runs on each row.
 * The picture constants near the top are shared by the tables and the single tests, so a change to
 * their sizes also shifts the offsets worked out by hand in some rows.
 */
#include "formats/ID3v2Pictures.h"

#include "formats/ID3v2.h"
#include "tests/support/ID3v2Builder.h"
#include "tests/support/PictureBuilders.h"
#include "tests/support/RowName.h"
#include "tests/support/TempDir.h"

#include <filesystem>
#include <gtest/gtest.h>
#include <optional>
#include <string>
#include <vector>

namespace varnholt {
namespace {

namespace fs = std::filesystem;
using test::ApicContent;
using test::BytesEqual;
using test::BytesOf;
using test::ByteVector;
using test::Concat;
using test::LargePictureSpec;
using test::LargePictureTag;
using test::PicContent;
using test::PictureData;
using test::ReadFileBytes;
using test::SizeCoding;
using test::TID3v2Builder;
using test::WriteFileBytes;
using test::WriteHoledFile;

// Copies the viewed bytes into a vector of their own, so that BytesEqual gets a ByteVector on both
// sides.
ByteVector ToVector(Bytes bytes)
{
    return ByteVector(bytes.begin(), bytes.end());
}

// The frames of a built tag, without its 10-byte header.
ByteVector FramesOf(const TID3v2Builder& builder)
{
    // The frames are cut from a finished tag, so padding asked of the builder would be part of the
    // result too.
    const ByteVector tag = builder.Build();
    return ByteVector(tag.begin() + 10, tag.end());
}

// Audio-like bytes behind a tag, starting with a frame sync.
ByteVector Audio(std::size_t count)
{
    // The count must be at least 2, because the first two bytes are overwritten below without a
    // check.
    ByteVector out(count);
    // The pattern repeats every 256 bytes and holds 0xFF once in each run, first at index 36 (36 *
    // 7 + 3 = 255). The byte after it is 0x06, so no second frame sync turns up inside the audio.
    for (std::size_t i = 0; i < count; ++i)
        out[i] = static_cast<std::uint8_t>((i * 7 + 3) & 0xFF);
    out[0] = 0xFF;
    out[1] = 0xFB;
    return out;
}

// ---- reading pictures from a tag ----

struct ExpectedPicture {
    // The first three members are what the reader should report; Data is the tail of Body, the
    // image without the fields in front of it.
    std::uint8_t Type;
    std::string Mime;
    ByteVector Body; // the ID3v2.3 frame body
    ByteVector Data;
};

// One tag and the pictures expected from it in tag order; an empty list means that the tag must
// yield none.
struct DecodeRow {
    const char* Name;
    ByteVector Tag;
    std::vector<ExpectedPicture> Expected;
};

// Defined ahead of the bodies built from it: objects at namespace scope in one file are
// initialised in the order of their definitions.
const ByteVector SmallData = PictureData(40);
const ByteVector LongData = PictureData(300); // its size differs as plain and synchsafe number

// The body has 59 bytes: encoding 1, "image/jpeg" with its zero 11, type 1, "Front" with its zero
// 6, data 40. The rows that cut a tag short count on this.
const ByteVector JpegFront = ApicContent(0, "image/jpeg", 3, u"Front", SmallData);
// The UTF-16 description starts with a byte order mark, which holds an 0xFF. Unsynchronising this
// body therefore inserts at least one zero byte, and a reader that forgets to undo it fails the
// comparison.
const ByteVector PngBackUtf16 = ApicContent(1, "image/png", 4, u"R\u00FCckseite", LongData);

// Rows are grouped by tag version, followed by tags without usable pictures and by damaged ones.
// Where a frame is to be left out, several rows put a good picture behind it, which shows that
// reading goes on.
std::vector<DecodeRow> DecodeRows()
{
    const ExpectedPicture front{3, "image/jpeg", JpegFront, SmallData};
    const ExpectedPicture back{4, "image/png", PngBackUtf16, LongData};
    // The body has 313 bytes: 13 for the fields and 300 of data. As a synchsafe number that is 00
    // 00 02 39, as a plain one 00 00 01 39. Plain bytes read as synchsafe give 185, synchsafe
    // bytes read as plain give 569, so a wrong choice of coding misses the end of the frame, where
    // the next frame or the end of the tag must be.
    const ByteVector long0 = ApicContent(0, "image/png", 0, u"", LongData);
    const ExpectedPicture long0Kept{0, "image/png", long0, LongData};
    // The data length in front of a 2.4 frame's content is synchsafe and counts the decoded body,
    // here 313, not the longer unsynchronised bytes that follow it.
    const ByteVector dataLength = test::SynchsafeBytes(static_cast<std::uint32_t>(long0.size()));
    // In FrameBeyondDeclaredSize the tag's size covers the 15 bytes of "TIT2", the 10-byte picture
    // header and 20 of its 59 body bytes. BlockEndsInsideFrame also leaves 20 body bytes: 40 less
    // two headers of 10. The malformed row has, in order, an unknown encoding 4, a MIME type
    // without its zero byte, a UTF-16 description without a terminator, and a body that ends
    // before the type byte; only the fifth frame counts.
    return {
        {"V23KeptByteForByte",
         TID3v2Builder(3).Text("TIT2", "Song").Frame("APIC", JpegFront).Padding(30).Build(),
         {front}},
        {"V23TwoPicturesInTagOrder",
         TID3v2Builder(3)
             .Frame("APIC", PngBackUtf16)
             .Text("TALB", "Album")
             .Frame("APIC", JpegFront)
             .Build(),
         {back, front}},
        {"V23TagUnsynchronised",
         TID3v2Builder(3)
             .HeaderFlags(0x80)
             .Raw(test::Unsynchronise(FramesOf(TID3v2Builder(3).Frame("APIC", PngBackUtf16))))
             .Build(),
         {back}},
        {"V23ExtendedHeaderSteppedOver",
         TID3v2Builder(3)
             .HeaderFlags(0x40)
             .Raw(Concat({test::U32BEBytes(6), {0, 0, 0, 0, 0, 0}}))
             .Frame("APIC", JpegFront)
             .Build(),
         {front}},
        {"V23GroupByteDropped",
         TID3v2Builder(3)
             .Frame("APIC", Concat({{0x07}, JpegFront}), SizeCoding::Auto, 0x20)
             .Build(),
         {front}},
        {"V23CompressedAndEncryptedLeftOut",
         TID3v2Builder(3)
             .Frame("APIC", JpegFront, SizeCoding::Auto, 0x80)
             .Frame("APIC", JpegFront, SizeCoding::Auto, 0x40)
             .Frame("APIC", PngBackUtf16)
             .Build(),
         {back}},
        {"V24SynchsafeSizeKept",
         TID3v2Builder(4).Frame("APIC", long0).Text("TIT2", "x").Build(),
         {long0Kept}},
        {"V24PlainSizeTolerated",
         TID3v2Builder(4).Frame("APIC", long0, SizeCoding::Plain).Text("TIT2", "x").Build(),
         {long0Kept}},
        {"V24Utf8DescriptionToLatin1",
         TID3v2Builder(4)
             .Frame("APIC", ApicContent(3, "image/png", 3, u"Caf\u00E9", SmallData))
             .Build(),
         {{3, "image/png", ApicContent(0, "image/png", 3, u"Caf\u00E9", SmallData), SmallData}}},
        {"V24Utf8DescriptionToUtf16",
         TID3v2Builder(4)
             .Frame("APIC", ApicContent(3, "image/png", 3, u"\u20AC 5", SmallData))
             .Build(),
         {{3, "image/png", ApicContent(1, "image/png", 3, u"\u20AC 5", SmallData), SmallData}}},
        {"V24Utf16BigEndianDescriptionToLatin1",
         TID3v2Builder(4).Frame("APIC", ApicContent(2, "image/jpeg", 3, u"Ab", SmallData)).Build(),
         {{3, "image/jpeg", ApicContent(0, "image/jpeg", 3, u"Ab", SmallData), SmallData}}},
        {"V24FrameUnsynchronisedWithDataLength",
         TID3v2Builder(4)
             .Frame("APIC", Concat({dataLength, test::Unsynchronise(long0)}), SizeCoding::Auto,
                    0x03)
             .Build(),
         {long0Kept}},
        {"V24TagUnsynchronised",
         TID3v2Builder(4).HeaderFlags(0x80).Frame("APIC", test::Unsynchronise(long0)).Build(),
         {long0Kept}},
        {"V24GroupByteDropped",
         TID3v2Builder(4).Frame("APIC", Concat({{0x01}, long0}), SizeCoding::Auto, 0x40).Build(),
         {long0Kept}},
        {"V24ExtendedHeaderSteppedOver",
         TID3v2Builder(4)
             .HeaderFlags(0x40)
             .Raw(Concat({test::SynchsafeBytes(6), {1, 0}}))
             .Frame("APIC", long0)
             .Build(),
         {long0Kept}},
        {"V24CompressedLeftOut",
         TID3v2Builder(4).Frame("APIC", long0, SizeCoding::Auto, 0x08).Build(),
         {}},
        {"V22JpgBecomesImageJpeg",
         TID3v2Builder(2).Frame("PIC", PicContent(0, "JPG", 3, u"Front", SmallData)).Build(),
         {front}},
        {"V22PngWithUtf16DescriptionKept",
         TID3v2Builder(2)
             .Frame("PIC", PicContent(1, "PNG", 4, u"R\u00FCckseite", LongData))
             .Build(),
         {back}},
        {"V22OtherFormatInLowerCase",
         TID3v2Builder(2).Frame("PIC", PicContent(0, "GIF", 0, u"", SmallData)).Build(),
         {{0, "image/gif", ApicContent(0, "image/gif", 0, u"", SmallData), SmallData}}},
        {"V22CompressedTagLeftOut",
         TID3v2Builder(2)
             .HeaderFlags(0x40)
             .Frame("PIC", PicContent(0, "JPG", 3, u"", SmallData))
             .Build(),
         {}},
        {"NoPictures", TID3v2Builder(3).Text("TIT2", "Song").Padding(100).Build(), {}},
        {"NoTag", Audio(200), {}},
        {"UnknownVersion", TID3v2Builder(5).Frame("APIC", JpegFront).Build(), {}},
        // The tag's size ends inside the picture frame: the rest of the file is not the tag's.
        {"FrameBeyondDeclaredSize",
         TID3v2Builder(3)
             .Text("TIT2", "Song")
             .Frame("APIC", JpegFront)
             .CodedSize(15 + 10 + 20)
             .Build(),
         {}},
        {"BlockEndsInsideFrame",
         test::FirstBytes(TID3v2Builder(3).Frame("APIC", JpegFront).Build(), 40),
         {}},
        {"MalformedFramesLeftOutLaterOnesKept",
         TID3v2Builder(3)
             .Frame("APIC", ApicContent(4, "image/png", 3, u"", SmallData))
             .Frame("APIC", BytesOf(std::string_view("\0image/png", 10)))
             .Frame("APIC",
                    Concat({{1}, BytesOf(std::string_view("image/png\0\3\xFF\xFEx\0", 15))}))
             .Frame("APIC", BytesOf(std::string_view("\0image/png\0", 11)))
             .Frame("APIC", JpegFront)
             .Build(),
         {front}},
    };
}

class DecodePicturesTest : public ::testing::TestWithParam<DecodeRow> {};

// Compares the count first, then type, MIME type, whole body and image data of each picture at the
// same place in both lists.
TEST_P(DecodePicturesTest, ReadsEachPictureWhole)
{
    const DecodeRow& row = GetParam();
    const std::vector<PictureInfo> pictures = DecodePictures(row.Tag);
    // Fatal on purpose: the loop indexes both vectors by the same number and would run past the
    // end of the shorter one.
    ASSERT_EQ(pictures.size(), row.Expected.size());
    for (std::size_t i = 0; i < pictures.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(pictures[i].PictureType, row.Expected[i].Type);
        EXPECT_EQ(pictures[i].MimeType, row.Expected[i].Mime);
        // The body check covers the converted fields, such as a UTF-8 description turned into
        // Latin-1. The data check on the next line covers where the reader sees the image begin.
        EXPECT_TRUE(BytesEqual(row.Expected[i].Body, pictures[i].BodyCopy()));
        EXPECT_TRUE(BytesEqual(row.Expected[i].Data, ToVector(pictures[i].Data())));
    }
}

// The generator function makes the rows and RowName names the test after each, so a failure shows
// the row's name.
INSTANTIATE_TEST_SUITE_P(Tags, DecodePicturesTest, ::testing::ValuesIn(DecodeRows()),
                         test::RowName());

// Every prefix of a tag with pictures decodes without reading past the block.
TEST(DecodePicturesTest, EveryTruncationIsSafe)
{
    // The first frame's flags 0x43 announce a group byte and a data length, but neither is
    // written. The reader takes the first bytes of the body for them, so the cuts below also run
    // through a frame whose flags and content disagree.
    const ByteVector tag =
        TID3v2Builder(4)
            .HeaderFlags(0x80)
            .Frame("APIC", test::Unsynchronise(JpegFront), SizeCoding::Auto, 0x43)
            .Frame("APIC", PngBackUtf16)
            .Build();
    // The lengths run from the empty block up to and including the whole tag. With two picture
    // frames in it, no prefix can give more than two pictures.
    for (std::size_t length = 0; length <= tag.size(); ++length)
        EXPECT_LE(DecodePictures(test::FirstBytes(tag, length)).size(), 2u);
}

// ---- files ----

class PictureFileTest : public test::TempDirTest {};

// Shows that the tag's declared size ends the search, not the first bytes that fail to look like a
// frame.
TEST_F(PictureFileTest, LoadReadsOnlyTheTag)
{
    // Behind the tag a byte run that looks like a picture frame is not read.
    const std::string path = File("in.mp3");
    // The frame behind the tag is well formed and follows without a gap, so only the size in the
    // tag's header tells the two apart.
    WriteFileBytes(path, Concat({TID3v2Builder(3).Frame("APIC", JpegFront).Build(),
                                 FramesOf(TID3v2Builder(3).Frame("APIC", PngBackUtf16))}));
    std::vector<PictureInfo> pictures;
    ASSERT_TRUE(LoadPicturesFromFile(path, pictures));
    ASSERT_EQ(pictures.size(), 1u);
    EXPECT_TRUE(BytesEqual(JpegFront, pictures[0].BodyCopy()));
}

// A file that opens but holds no pictures is a success with an empty list; a path that cannot be
// read as a file is a failure. The list is emptied either way.
TEST_F(PictureFileTest, LoadWithoutPicturesOrFile)
{
    // The list starts with a picture in it, and gets one again before later calls, because the
    // check for an empty list would prove nothing if it had been empty all along.
    std::vector<PictureInfo> pictures{BuildFrontCover(SmallData, "image/png")};
    const std::string plain = File("plain.mp3");
    WriteFileBytes(plain, Audio(500));
    EXPECT_TRUE(LoadPicturesFromFile(plain, pictures));
    EXPECT_TRUE(pictures.empty());

    const std::string tiny = File("tiny.mp3");
    // Three bytes carry the tag's signature but not the rest of its 10-byte header, which must
    // count as a file without a tag and not as an error.
    WriteFileBytes(tiny, BytesOf("ID3"));
    pictures.push_back(BuildFrontCover(SmallData, "image/png"));
    EXPECT_TRUE(LoadPicturesFromFile(tiny, pictures));
    EXPECT_TRUE(pictures.empty());

    // A tag whose size claims more than the file holds: the frames the file holds are read.
    const std::string claims = File("claims.mp3");
    // The file holds 79 bytes, a header of 10 and a frame of 69, while the tag claims 100000. The
    // frame lies whole inside the file and is still read.
    WriteFileBytes(claims, TID3v2Builder(3).Frame("APIC", JpegFront).CodedSize(100000).Build());
    EXPECT_TRUE(LoadPicturesFromFile(claims, pictures));
    EXPECT_EQ(pictures.size(), 1u);

    // The list now holds two pictures, so the failed load below has something to clear.
    pictures.push_back(BuildFrontCover(SmallData, "image/png"));
    EXPECT_FALSE(LoadPicturesFromFile(File("missing.mp3"), pictures));
    EXPECT_TRUE(pictures.empty());
    // A directory exists as a path but cannot be loaded, and gives the same result as a missing
    // file.
    EXPECT_FALSE(LoadPicturesFromFile(m_dir.Path().string(), pictures));
}

// A picture frame that claims more than the file holds is no picture, and nothing of that size
// is read: in a tag read from the file and in one whose unsynchronisation is undone on the way.
TEST_F(PictureFileTest, ClaimsBeyondTheFileAreNoPictures)
{
    // The image data is one repeated byte and no image at all, which is why the cover below is
    // found but has no size.
    const ByteVector small = ApicContent(0, "image/png", 0, u"small", ByteVector(40, 0x42));
    // Both passes use the same frames and must give the same result; only the tag's
    // unsynchronisation differs.
    for (const bool unsynchronised : {false, true}) {
        SCOPED_TRACE(unsynchronised);
        TID3v2Builder builder(3);
        if (unsynchronised)
            builder.Unsynchronised();
        // The tag claims 256 MiB, its second frame 200 MB; the file holds about 1 KiB.
        const ByteVector tag =
            builder.Frame("APIC", small)
                .FrameWithSizeBytes("APIC", test::U32BEBytes(200000000), JpegFront)
                .CodedSize(0x0FFFFFFF)
                .Build();
        // The coded size 0x0FFFFFFF has all 28 bits set that a synchsafe size can hold, so no tag
        // can claim more.
        const std::string path = File("claims.mp3");
        WriteFileBytes(path, Concat({tag, Audio(1000)}));
        std::vector<PictureInfo> pictures;
        std::vector<LeftOutPictureInfo> leftOut;
        ASSERT_TRUE(LoadPicturesFromFile(path, pictures, &leftOut));
        ASSERT_EQ(pictures.size(), 1u);
        EXPECT_TRUE(BytesEqual(small, pictures[0].BodyCopy()));
        // The list of left-out pictures is for pictures that are there but too large. A frame that
        // runs past the end of the file is damage and is not noted in it.
        EXPECT_TRUE(leftOut.empty());
        const CoverSizeInfo cover = LoadCoverSize(path);
        EXPECT_TRUE(cover.Found); // the small picture of type Other
        // Found tells that a picture was chosen as the cover, Size that its image header could be
        // read. Callers must check Size on its own.
        EXPECT_FALSE(cover.Size.has_value());
    }
}

// ---- pictures too large to carry ----

constexpr std::uint64_t Cap = MaxCarriedPictureBytes;

// A small picture of type "Other" behind a large one (no 0xFF byte, so it stands as it is in an
// unsynchronised tag): carried whatever becomes of the large one.
const ByteVector SmallOther = ApicContent(0, "image/png", 0, u"small", ByteVector(40, 0x42));

// One large picture as LargePictureTag builds it, and what should become of it. StoredBytes is
// compared only where Kept is false, so the kept rows give 0.
struct CapRow {
    const char* Name;
    LargePictureSpec Spec;
    bool Kept;
    std::int64_t StoredBytes; // noted for a picture left out
};

std::vector<CapRow> CapRows()
{
    // The frame is built for version 2.3 but also stands in the version 2.4 row. That works
    // because its body has 58 bytes: below 128 the plain and the synchsafe size have the same
    // bytes. A longer picture here would break that row.
    const ByteVector after = FramesOf(TID3v2Builder(3).Frame("APIC", SmallOther));
    return {
        {"AtTheCapKept", {.DataBytes = Cap, .After = after}, true, 0},
        {"OneByteOverLeftOut", {.DataBytes = Cap + 1, .After = after}, false, Cap + 1},
        {"FarOverLeftOut", {.DataBytes = 200000000, .After = after}, false, 200000000},
        // The tag's sizes count decoded bytes: decoded, the data is one byte too large.
        {"TagUnsynchronisedOverLeftOut",
         {.TagUnsynchronised = true, .DataBytes = Cap + 1, .After = after},
         false,
         Cap + 1},
        // Stored with zero bytes inserted the data is larger than the cap, decoded it fits.
        {"FrameUnsynchronisedAtTheCapKept",
         {.Version = 4, .FrameUnsynchronised = true, .DataBytes = Cap, .After = after},
         true,
         0},
    };
}

// Derives from the directory fixture and the parameter interface, as a test that needs both cannot
// use TestWithParam alone.
class CarryCapTest : public test::TempDirTest, public ::testing::WithParamInterface<CapRow> {};

// A picture whose image data is larger than the cap is left out and noted; one at the cap is
// carried byte for byte. The details panel's cover is the large picture either way, its size
// read from the image's header.
TEST_P(CarryCapTest, LargePictureKeptOrLeftOut)
{
    const CapRow& row = GetParam();
    const std::string path = File("large.mp3");
    WriteHoledFile(path, LargePictureTag(row.Spec), Audio(500));
    std::vector<PictureInfo> pictures;
    std::vector<LeftOutPictureInfo> leftOut;
    ASSERT_TRUE(LoadPicturesFromFile(path, pictures, &leftOut));
    // The small picture is carried in every row, so the count is 1 without the large picture and 2
    // with it.
    ASSERT_EQ(pictures.size(), row.Kept ? 2u : 1u);
    // The last picture is the small one in both cases. Finding it intact shows that the reader
    // stepped over exactly the large frame's length.
    EXPECT_TRUE(BytesEqual(SmallOther, pictures.back().BodyCopy()));
    if (row.Kept) {
        EXPECT_TRUE(leftOut.empty());
        const PictureInfo& large = pictures.front();
        EXPECT_EQ(large.PictureType, PictureTypeFrontCover);
        // Head holds the fields in front of the image and nothing of the image: the body of a
        // picture with empty data, 14 bytes here.
        EXPECT_TRUE(BytesEqual(ApicContent(0, "image/jpeg", 3, u"", {}), large.Head));
        const Bytes data = large.Data();
        ASSERT_EQ(data.size(), row.Spec.DataBytes);
        // The data starts with a small real image and is filled up with zero bytes. Both parts are
        // checked in place, so no second buffer of the picture's full size is needed for the
        // comparison.
        const std::size_t image = row.Spec.Image.size();
        EXPECT_TRUE(BytesEqual(row.Spec.Image, ToVector(data.first(image))));
        EXPECT_TRUE(std::all_of(data.begin() + static_cast<std::ptrdiff_t>(image), data.end(),
                                [](std::uint8_t b) { return b == 0; }));
    } else {
        ASSERT_EQ(leftOut.size(), 1u);
        // Numbers count from 1 in tag order; the large picture stands first.
        EXPECT_EQ(leftOut[0].Number, 1u);
        EXPECT_EQ(leftOut[0].PictureType, PictureTypeFrontCover);
        EXPECT_EQ(leftOut[0].MimeType, "image/jpeg");
        // For a picture left out because of its data, the noted size is the decoded image data
        // alone, without the fields: Cap + 1 in the rows just over the cap.
        EXPECT_EQ(leftOut[0].StoredBytes, row.StoredBytes);
        EXPECT_EQ(leftOut[0].Reason, LeftOutReason::DataTooLarge);
    }
    // The cap does not apply here: the same large picture is the cover in every row, even where it
    // was left out above.
    const CoverSizeInfo cover = LoadCoverSize(path);
    EXPECT_TRUE(cover.Found);
    ASSERT_TRUE(cover.Size.has_value());
    EXPECT_EQ(cover.Size->Width, 800u);
    EXPECT_EQ(cover.Size->Height, 600u);
}

INSTANTIATE_TEST_SUITE_P(Sizes, CarryCapTest, ::testing::ValuesIn(CapRows()), test::RowName());

// The fields in front of the image data are read up to a limit: a picture whose fields end at
// the limit is carried, one whose fields end behind it is left out and noted (terminator just
// behind the limit, or not within what was read at all).
TEST(PictureFieldsLimitTest, FieldsBeyondTheLimitAreLeftOut)
{
    // Encoding, "image/png" and its zero byte, type, description, terminator.
    const std::size_t fits = MaxPictureHeadBytes - 13;
    // In the first pass the fields end at the limit, in the second the terminator lies one byte
    // behind it, in the third 1001 bytes past it less one, far outside the limit.
    for (const std::size_t description : {fits, fits + 1, fits + 1000}) {
        SCOPED_TRACE(description);
        const ByteVector content =
            ApicContent(0, "image/png", 3, std::u16string(description, u'd'), SmallData);
        const ByteVector tag =
            TID3v2Builder(3).Frame("APIC", content).Frame("APIC", SmallOther).Build();
        std::vector<LeftOutPictureInfo> leftOut;
        const std::vector<PictureInfo> pictures = DecodePictures(tag, &leftOut);
        if (description == fits) {
            ASSERT_EQ(pictures.size(), 2u);
            EXPECT_TRUE(BytesEqual(content, pictures[0].BodyCopy()));
            EXPECT_TRUE(leftOut.empty());
            continue;
        }
        ASSERT_EQ(pictures.size(), 1u);
        EXPECT_TRUE(BytesEqual(SmallOther, pictures[0].BodyCopy()));
        ASSERT_EQ(leftOut.size(), 1u);
        EXPECT_EQ(leftOut[0].Number, 1u);
        EXPECT_EQ(leftOut[0].Reason, LeftOutReason::HeadTooLarge);
        // Unlike a picture with too much data, this one is noted with its whole body, fields
        // included: 13 plus the description plus 40 bytes of data. For fits + 1 that is
        // MaxPictureHeadBytes + 41.
        EXPECT_EQ(leftOut[0].StoredBytes, static_cast<std::int64_t>(content.size()));
    }
}

// ---- the writer carries pictures ----

ByteVector ApicFrame(const ByteVector& body)
{
    // Puts the frame together by hand in the 2.3 layout: name, plain big-endian size, two zero
    // flag bytes, body. The size counts the body without the 10-byte frame header.
    return Concat(
        {BytesOf("APIC"), test::U32BEBytes(static_cast<std::uint32_t>(body.size())), {0, 0}, body});
}

// TagLength counts the whole written tag with its 10-byte header and any padding; the coded size
// is derived from it.
struct CarryRow {
    const char* Name;
    std::size_t DataBytes; // image data in the source's picture
    ByteVector OldPrefix;  // what stands in front of the target's audio
    std::size_t TagLength; // of the written tag
};

class CarryPicturesTest : public test::TempDirTest,
                          public ::testing::WithParamInterface<CarryRow> {};

// The first input's picture goes into the new tag byte for byte, counted in the tag's size: the
// written file is the expected tag, then the audio unchanged.
TEST_P(CarryPicturesTest, PictureWrittenByteForByte)
{
    const CarryRow& row = GetParam();
    // The euro sign is not in Latin-1, so the description is UTF-16. It takes 18 bytes: byte order
    // mark 2, seven characters 14, terminator 2.
    const ByteVector body =
        ApicContent(1, "image/jpeg", 3, u"Cover \u20AC", PictureData(row.DataBytes));
    const std::string source = File("first.mp3");
    WriteFileBytes(source, Concat({TID3v2Builder(3).Text("TIT2", "Old").Frame("APIC", body).Build(),
                                   Audio(1000)}));
    std::vector<PictureInfo> pictures;
    ASSERT_TRUE(LoadPicturesFromFile(source, pictures));
    ASSERT_EQ(pictures.size(), 1u);

    const std::string target = File("out.mp3");
    WriteFileBytes(target, Concat({row.OldPrefix, Audio(3000)}));
    // Only the title and the pictures are set, so the source's title "Old" must not appear in the
    // target.
    TID3v2 tag;
    tag.SetTitle("Song");
    tag.SetPictures(pictures);
    ASSERT_TRUE(tag.SaveToFile(target));

    // The size 5 counts the encoding byte and "Song". Of the three zeros after it, two are the
    // frame's flags and the third is the encoding.
    const ByteVector frames =
        Concat({BytesOf("TIT2"), test::U32BEBytes(5), {0, 0, 0}, BytesOf("Song"), ApicFrame(body)});
    // The size in the tag's header leaves out the header's own 10 bytes. For a tag of 4096 bytes
    // it is 4086, coded as 00 00 1F 76.
    ByteVector expected =
        Concat({BytesOf("ID3"),
                {3, 0, 0},
                test::SynchsafeBytes(static_cast<std::uint32_t>(row.TagLength - 10)),
                frames});
    // Must come before the resize, which would silently cut off frames if a row's TagLength were
    // too small.
    ASSERT_LE(expected.size(), row.TagLength);
    // Padding is zero bytes. In the rows where TagLength equals the length of the frames, nothing
    // is added.
    expected.resize(row.TagLength, 0);
    expected = Concat({expected, Audio(3000)});
    EXPECT_TRUE(BytesEqual(expected, ReadFileBytes(target)));

    // Read back: the same picture, and the reader steps over the whole tag.
    std::vector<PictureInfo> again;
    ASSERT_TRUE(LoadPicturesFromFile(target, again));
    ASSERT_EQ(again.size(), 1u);
    EXPECT_TRUE(BytesEqual(body, again[0].BodyCopy()));
    TID3v2 reread;
    ASSERT_TRUE(reread.LoadFromFile(target));
    EXPECT_EQ(reread.Title(), "Song");
    // Size() includes the tag's header and padding, so it is also the offset at which the audio
    // starts.
    EXPECT_EQ(reread.Size(), static_cast<std::int32_t>(row.TagLength));
}

constexpr std::size_t OneMiB = 1 << 20;
// Frames of the rows: header 10, "TIT2" 15, "APIC" 10 + body (1 + 11 + 1 + 18 + data).
constexpr std::size_t FramesWithout(std::size_t data)
{
    // Gives the length of a whole tag without padding, header included. For 500 bytes of data that
    // is 566, for one MiB 1048642.
    return 10 + 15 + 10 + 31 + data;
}

// A small tag in a fresh file is padded from 566 to 4096 bytes. In place of an old tag it takes
// that tag's length: header 10, a "TIT2" frame of 12 and padding 4000 make 4022. The one-MiB tags
// fit neither and are written without padding.
INSTANTIATE_TEST_SUITE_P(
    Targets, CarryPicturesTest,
    ::testing::Values(CarryRow{"SmallIntoFreshFile", 500, {}, 4096},
                      CarryRow{"OneMiBIntoFreshFile", OneMiB, {}, FramesWithout(OneMiB)},
                      CarryRow{"SmallInPlaceOfOldTag", 500,
                               TID3v2Builder(3).Text("TIT2", "x").Padding(4000).Build(), 4022},
                      CarryRow{"OneMiBReplacesSmallOldTag", OneMiB,
                               TID3v2Builder(3).Text("TIT2", "x").Padding(4000).Build(),
                               FramesWithout(OneMiB)}),
    test::RowName());

// Pictures from 2.2 and 2.4 tags are written as valid 2.3 frames and read back unchanged.
TEST_F(PictureFileTest, ConvertedPicturesRoundTrip)
{
    const std::string source = File("first.mp3");
    // The description is UTF-8, which version 2.3 does not know, and the euro sign rules out
    // Latin-1, so it has to become UTF-16 on the way.
    WriteFileBytes(source,
                   Concat({TID3v2Builder(4)
                               .Frame("APIC", ApicContent(3, "image/png", 3, u"\u20AC", LongData))
                               .Build(),
                           Audio(100)}));
    std::vector<PictureInfo> pictures;
    ASSERT_TRUE(LoadPicturesFromFile(source, pictures));
    const ByteVector v22 =
        TID3v2Builder(2).Frame("PIC", PicContent(0, "JPG", 0, u"x", SmallData)).Build();
    // The elements can be moved from because the returned vector is a temporary that lives until
    // the loop ends and is not used again.
    for (PictureInfo& picture : DecodePictures(v22))
        pictures.push_back(std::move(picture));
    ASSERT_EQ(pictures.size(), 2u);

    const std::string target = File("out.mp3");
    WriteFileBytes(target, Audio(100));
    TID3v2 tag;
    tag.SetPictures(pictures);
    ASSERT_TRUE(tag.SaveToFile(target));
    std::vector<PictureInfo> again;
    ASSERT_TRUE(LoadPicturesFromFile(target, again));
    ASSERT_EQ(again.size(), 2u);
    for (std::size_t i = 0; i < 2; ++i) {
        // The pictures were converted when they were read, so this compares the 2.3 form before
        // writing with the one read back.
        EXPECT_TRUE(BytesEqual(pictures[i].BodyCopy(), again[i].BodyCopy()));
        EXPECT_EQ(again[i].MimeType, pictures[i].MimeType);
        EXPECT_TRUE(BytesEqual(ToVector(pictures[i].Data()), ToVector(again[i].Data())));
    }
    // Checked against a fixed value as well, since the comparison above would also pass if "JPG"
    // had been left unconverted both times.
    EXPECT_EQ(again[1].MimeType, "image/jpeg");
}

// A front cover from an image file: type 3, empty description, the file's bytes as data.
TEST_F(PictureFileTest, FrontCoverWrittenAndFound)
{
    const ByteVector image = test::JpegImage(640, 480);
    const PictureInfo cover = BuildFrontCover(image, "image/jpeg");
    // The expected body is built apart from BuildFrontCover, so the layout of the fields is
    // checked before the picture goes through a file.
    EXPECT_TRUE(BytesEqual(ApicContent(0, "image/jpeg", 3, u"", image), cover.BodyCopy()));

    const std::string target = File("out.mp3");
    WriteFileBytes(target, Audio(100));
    TID3v2 tag;
    tag.SetPictures({cover});
    ASSERT_TRUE(tag.SaveToFile(target));
    std::vector<PictureInfo> again;
    ASSERT_TRUE(LoadPicturesFromFile(target, again));
    const PictureInfo* found = FindCover(again);
    ASSERT_NE(found, nullptr);
    const auto size = ImageSize(found->Data());
    ASSERT_TRUE(size.has_value());
    EXPECT_EQ(size->Width, 640u);
    EXPECT_EQ(size->Height, 480u);
}

// The first front cover (type 3) wins wherever it stands, then the first picture of type 0; other
// types are never a cover.
TEST(FindCoverTest, FrontCoverThenOther)
{
    // Each picture gets its position, counted from 1, as its MIME type. This marks which of
    // several otherwise equal pictures was chosen.
    const auto ofTypes = [](std::initializer_list<std::uint8_t> types) {
        std::vector<PictureInfo> pictures;
        for (const std::uint8_t type : types) {
            pictures.push_back(BuildFrontCover(SmallData, "image/png"));
            pictures.back().PictureType = type;
            pictures.back().MimeType = std::to_string(pictures.size());
        }
        return pictures;
    };
    const auto found = [](const std::vector<PictureInfo>& pictures) {
        const PictureInfo* cover = FindCover(pictures);
        return cover == nullptr ? std::string("none") : cover->MimeType;
    };
    // The second picture is of type 0 and comes earlier, but a front cover goes first; of the two
    // front covers the one at position 3 is taken, not the one at 4.
    EXPECT_EQ(found(ofTypes({4, 0, 3, 3})), "3");
    EXPECT_EQ(found(ofTypes({4, 0, 0})), "2");
    EXPECT_EQ(found(ofTypes({4, 8})), "none");
    EXPECT_EQ(found(ofTypes({})), "none");
}

// ---- image sizes ----

struct SizeRow {
    const char* Name;
    ByteVector Image;
    std::optional<std::pair<std::uint32_t, std::uint32_t>> Expected; // width, height
};

// Puts bytes between the start marker, the first two bytes, and the rest of a valid JPEG. The
// bytes must be whole segments if the image is to stay readable; one row passes bytes that are
// none.
ByteVector JpegWith(const ByteVector& afterSoi, std::uint16_t width, std::uint16_t height)
{
    const ByteVector image = test::JpegImage(width, height);
    return Concat({{0xFF, 0xD8}, afterSoi, ByteVector(image.begin() + 2, image.end())});
}

std::vector<SizeRow> SizeRows()
{
    const ByteVector jpeg = test::JpegImage(640, 480);
    const ByteVector png = test::PngImage(300, 200);
    // SOI 2, APP0 18, DQT 69: the frame header starts at 89.
    constexpr std::size_t Sof = 89;
    // An APP1 segment holding a thumbnail JPEG of its own: its frame header is not the image's.
    const ByteVector thumbnail = Concat({BytesOf(std::string_view("Exif\0\0", 6)),
                                         test::JpegImage(160, 120), ByteVector(3000, 0xE1)});
    // A segment's length is big-endian and counts its own two bytes but not the marker, hence the
    // + 2. The thumbnail has its own frame header, so a search for the marker bytes alone would
    // report 160 x 120.
    const ByteVector exif = Concat({{0xFF, 0xE1},
                                    {static_cast<std::uint8_t>((thumbnail.size() + 2) >> 8),
                                     static_cast<std::uint8_t>((thumbnail.size() + 2) & 0xFF)},
                                    thumbnail});
    ByteVector bigPng = png;
    // The width starts at byte 16, behind the signature of 8 bytes and the chunk's length and type
    // of 4 each.
    bigPng[16] = 0x80; // width 2^31 + 300
    ByteVector notIhdr = png;
    // Byte 12 is the first letter of the chunk type, which is case-sensitive, so "iHDR" is a
    // different chunk.
    notIhdr[12] = 'i';
    // A JPEG frame header has marker 2, length 2, precision 1, height 2 and width 2 bytes. Cut at
    // Sof + 7 the width is missing, at Sof + 9 both numbers are there. In a PNG width and height
    // end at byte 24, so 23 bytes lack the last byte of the height. The marker 0xC4 lies among the
    // frame markers by number but starts a Huffman table.
    return {
        {"JpegBaseline", jpeg, std::pair{640u, 480u}},
        {"JpegProgressive", test::JpegImage(1, 65535, 0xC2), std::pair{1u, 65535u}},
        {"JpegBehindExifThumbnail", JpegWith(exif, 3000, 2000), std::pair{3000u, 2000u}},
        {"JpegHuffmanTableIsNoFrame", JpegWith({0xFF, 0xC4, 0, 6, 0, 0, 0x12, 0x34}, 7, 9),
         std::pair{7u, 9u}},
        {"JpegFillBytesBeforeMarker", JpegWith({0xFF, 0xFF, 0xFF, 0xFE, 0, 3, 0}, 8, 6),
         std::pair{8u, 6u}},
        {"JpegTruncatedBeforeFrame", test::FirstBytes(jpeg, 40), std::nullopt},
        {"JpegTruncatedInsideFrame", test::FirstBytes(jpeg, Sof + 7), std::nullopt},
        {"JpegFrameHeaderComplete", test::FirstBytes(jpeg, Sof + 9), std::pair{640u, 480u}},
        {"JpegZeroHeight", test::JpegImage(10, 0), std::nullopt},
        {"JpegScanBeforeFrame", ByteVector{0xFF, 0xD8, 0xFF, 0xDA, 0, 2, 0xFF, 0xC0}, std::nullopt},
        {"JpegGarbageBetweenSegments", JpegWith({0x00, 0x01}, 8, 8), std::nullopt},
        {"JpegSegmentLengthOne", ByteVector{0xFF, 0xD8, 0xFF, 0xE0, 0, 1, 0xFF, 0xC0},
         std::nullopt},
        {"JpegSignatureOnly", ByteVector{0xFF, 0xD8, 0xFF}, std::nullopt},
        {"PngSmall", test::PngImage(1, 1), std::pair{1u, 1u}},
        {"PngWide", png, std::pair{300u, 200u}},
        {"PngIhdrComplete", test::FirstBytes(png, 24), std::pair{300u, 200u}},
        {"PngTruncatedIhdr", test::FirstBytes(png, 23), std::nullopt},
        {"PngZeroWidth", test::PngImage(0, 5), std::nullopt},
        {"PngWidthBeyondLimit", bigPng, std::nullopt},
        {"PngFirstChunkNotIhdr", notIhdr, std::nullopt},
        {"Gif", BytesOf("GIF89a\x10\x00\x10\x00"), std::nullopt},
        {"Empty", {}, std::nullopt},
    };
}

class ImageSizeTest : public ::testing::TestWithParam<SizeRow> {};

TEST_P(ImageSizeTest, WidthAndHeight)
{
    const SizeRow& row = GetParam();
    const auto size = ImageSize(row.Image);
    // Stops here if only one side has a size, so the row's value can be read below once size is
    // known to be set.
    ASSERT_EQ(size.has_value(), row.Expected.has_value());
    if (size) {
        EXPECT_EQ(size->Width, row.Expected->first);
        EXPECT_EQ(size->Height, row.Expected->second);
    }
}

INSTANTIATE_TEST_SUITE_P(Images, ImageSizeTest, ::testing::ValuesIn(SizeRows()), test::RowName());

// ---- the cover as the details panel shows it ----

struct CoverSizeRow {
    const char* Name;
    ByteVector File;
    bool Found;
    std::optional<std::pair<std::uint32_t, std::uint32_t>> Size; // width, height
};

std::vector<CoverSizeRow> CoverSizeRows()
{
    // Shortens the rows to what matters for the choice of the cover: type, image and MIME type,
    // with an empty description.
    const auto apic = [](std::uint8_t type, const ByteVector& image, std::string_view mime) {
        return ApicContent(0, mime, type, u"", image);
    };
    const ByteVector other10 = apic(0, test::PngImage(10, 10), "image/png");
    const ByteVector front = apic(3, test::JpegImage(600, 400), "image/jpeg");
    // The frame header behind three application segments of 60000 bytes each (beyond the
    // fields' read), in an unsynchronised tag.
    ByteVector segments;
    for (int i = 0; i < 3; ++i) {
        constexpr std::size_t Payload = 60000;
        // The length 60002 is stored as EA 62. Payload is a constant expression, which lets the
        // braces turn the two halves into bytes without a narrowing error.
        segments.insert(segments.end(), {0xFF, 0xE1, (Payload + 2) >> 8, (Payload + 2) & 0xFF});
        const ByteVector payload = PictureData(Payload);
        segments.insert(segments.end(), payload.begin(), payload.end());
    }
    // The three segments take 3 * 60004 = 180012 bytes, which moves the frame header from offset
    // 89 to 180101 in the image.
    const ByteVector deep = apic(3, JpegWith(segments, 3000, 2000), "image/jpeg");
    // DamagedFront keeps 30 bytes of a JPEG, too few to reach the frame header, and still counts
    // as the cover. MalformedFrontSkipped has the unknown encoding 5, so it is no picture and the
    // choice falls to the one of type 0.
    return {
        {"FrontAfterOther", TID3v2Builder(3).Frame("APIC", other10).Frame("APIC", front).Build(),
         true, std::pair{600u, 400u}},
        {"FirstOtherWithoutFront",
         TID3v2Builder(3)
             .Frame("APIC", apic(4, test::JpegImage(5, 5), "image/jpeg"))
             .Frame("APIC", other10)
             .Frame("APIC", apic(0, test::PngImage(20, 20), "image/png"))
             .Build(),
         true, std::pair{10u, 10u}},
        {"NeitherFrontNorOther",
         TID3v2Builder(3).Frame("APIC", apic(4, test::JpegImage(5, 5), "image/jpeg")).Build(),
         false, std::nullopt},
        {"NoTag", Audio(300), false, std::nullopt},
        {"DamagedFront",
         TID3v2Builder(3)
             .Frame("APIC", apic(3, test::FirstBytes(test::JpegImage(5, 5), 30), "image/jpeg"))
             .Build(),
         true, std::nullopt},
        {"MalformedFrontSkipped",
         TID3v2Builder(3)
             .Frame("APIC", ApicContent(5, "image/jpeg", 3, u"", test::JpegImage(5, 5)))
             .Frame("APIC", other10)
             .Build(),
         true, std::pair{10u, 10u}},
        {"FrameHeaderBehindLargeSegments",
         TID3v2Builder(3).Unsynchronised().Frame("APIC", deep).Build(), true,
         std::pair{3000u, 2000u}},
        {"V24FrameUnsynchronised",
         TID3v2Builder(4).Frame("APIC", test::Unsynchronise(deep), SizeCoding::Auto, 0x02).Build(),
         true, std::pair{3000u, 2000u}},
        {"V22Picture",
         TID3v2Builder(2).Frame("PIC", PicContent(0, "JPG", 3, u"", test::JpegImage(7, 9))).Build(),
         true, std::pair{7u, 9u}},
    };
}

class CoverSizeTest : public test::TempDirTest,
                      public ::testing::WithParamInterface<CoverSizeRow> {};

// The cover and its size read from the fields and the image's header agree with the pictures
// read whole.
TEST_P(CoverSizeTest, FromTheImagesHeader)
{
    const CoverSizeRow& row = GetParam();
    const std::string path = File("in.mp3");
    WriteFileBytes(path, Concat({row.File, Audio(300)}));
    const CoverSizeInfo cover = LoadCoverSize(path);
    EXPECT_EQ(cover.Found, row.Found);
    ASSERT_EQ(cover.Size.has_value(), row.Size.has_value());
    if (row.Size) {
        EXPECT_EQ(cover.Size->Width, row.Size->first);
        EXPECT_EQ(cover.Size->Height, row.Size->second);
    }
    // Decodes the same tag whole, so that the quick path through the file and the full reader
    // cannot drift apart in which pictures they accept.
    const std::vector<PictureInfo> pictures = DecodePictures(row.File);
    const PictureInfo* whole = FindCover(pictures);
    ASSERT_EQ(whole != nullptr, row.Found);
    if (whole != nullptr) {
        // Only the presence of a size is compared here; the numbers were checked against the row
        // above.
        EXPECT_EQ(ImageSize(whole->Data()).has_value(), row.Size.has_value());
    }
}

INSTANTIATE_TEST_SUITE_P(Files, CoverSizeTest, ::testing::ValuesIn(CoverSizeRows()),
                         test::RowName());

// A tag whose extended-header flag is set without an extended header (some taggers do so): its
// pictures are read as its texts are, whole and as the details panel's cover.
TEST_F(PictureFileTest, ExtendedHeaderFlagWithoutExtendedHeader)
{
    // Both versions are tried because an extended header's size is coded differently in them:
    // plain in 2.3, synchsafe in 2.4.
    for (const std::uint8_t version : {3, 4}) {
        SCOPED_TRACE(static_cast<int>(version));
        const ByteVector front = ApicContent(0, "image/jpeg", 3, u"Front", test::JpegImage(12, 34));
        // Where the extended header's size would stand, the reader meets the letters "TIT2". Taken
        // as a number, these are 54 49 54 32 in hex, far more than this tag holds in either
        // coding.
        const ByteVector tag = TID3v2Builder(version)
                                   .HeaderFlags(0x40)
                                   .Text("TIT2", "Song")
                                   .Frame("APIC", front)
                                   .Padding(20)
                                   .Build();
        const std::string path = File("in.mp3");
        WriteFileBytes(path, Concat({tag, Audio(300)}));

        TID3v2 texts;
        ASSERT_TRUE(texts.LoadFromFile(path));
        EXPECT_EQ(texts.Title(), "Song");
        std::vector<PictureInfo> pictures;
        ASSERT_TRUE(LoadPicturesFromFile(path, pictures));
        ASSERT_EQ(pictures.size(), 1u);
        EXPECT_TRUE(BytesEqual(front, pictures[0].BodyCopy()));
        const CoverSizeInfo cover = LoadCoverSize(path);
        ASSERT_TRUE(cover.Found);
        ASSERT_TRUE(cover.Size.has_value());
        EXPECT_EQ(cover.Size->Width, 12u);
        EXPECT_EQ(cover.Size->Height, 34u);
    }
}

// A version 2.4 frame with the reserved format flag bit 7 set is skipped by both readers.
TEST_F(PictureFileTest, V24ReservedFrameFlagSkippedByBothReaders)
{
    // The flag is set on a text frame and on a picture, one for each reader. "TALB" behind them
    // has no flag and shows that the text reader skips just the frame and not the rest of the tag.
    const ByteVector tag =
        TID3v2Builder(4)
            .Frame("TIT2", Concat({{0}, BytesOf("Song")}), SizeCoding::Auto, 0x80)
            .Frame("APIC", JpegFront, SizeCoding::Auto, 0x80)
            .Text("TALB", "Album")
            .Build();
    const std::string path = File("in.mp3");
    WriteFileBytes(path, Concat({tag, Audio(300)}));
    TID3v2 texts;
    ASSERT_TRUE(texts.LoadFromFile(path));
    // An empty title means that the frame was skipped, as its text would otherwise be "Song".
    EXPECT_EQ(texts.Title(), "");
    EXPECT_EQ(texts.Album(), "Album");
    EXPECT_TRUE(DecodePictures(tag).empty());
    // The path that reads only the image's header has to skip the frame as well, or the panel
    // would show a cover that is not carried.
    EXPECT_FALSE(LoadCoverSize(path).Found);
}

// LoadCoverSize has no separate error result: a missing file and a directory both look like a file
// without a cover.
TEST_F(PictureFileTest, NoCoverOfAFileThatCannotBeRead)
{
    EXPECT_FALSE(LoadCoverSize(File("missing.mp3")).Found);
    EXPECT_FALSE(LoadCoverSize(m_dir.Path().string()).Found);
}

// ---- cover files ----

struct CoverRow {
    const char* Name;
    std::optional<ByteVector> Content; // none: no file by that name
    CoverCheck Result;
    ImageKind Kind;
};

// The truncated rows keep enough bytes to tell the format but not to read a size, which makes them
// Damaged and not NotJpegOrPng. An empty file and a missing one share the kind Empty and differ
// only in the result.
std::vector<CoverRow> CoverRows()
{
    return {
        {"Jpeg", test::JpegImage(500, 500), CoverCheck::Accepted, ImageKind::Jpeg},
        {"Png", test::PngImage(64, 32), CoverCheck::Accepted, ImageKind::Png},
        {"Gif", BytesOf("GIF89a\x10\x00\x10\x00"), CoverCheck::NotJpegOrPng, ImageKind::Gif},
        {"Bmp", BytesOf("BM\x36\x00\x00\x00"), CoverCheck::NotJpegOrPng, ImageKind::Bmp},
        {"WebP", BytesOf(std::string_view("RIFF\x10\0\0\0WEBPVP8 ", 16)), CoverCheck::NotJpegOrPng,
         ImageKind::WebP},
        {"Text", BytesOf("not a picture\n"), CoverCheck::NotJpegOrPng, ImageKind::Unknown},
        {"Mp3", Audio(400), CoverCheck::NotJpegOrPng, ImageKind::Unknown},
        {"TruncatedJpeg", test::FirstBytes(test::JpegImage(5, 5), 50), CoverCheck::Damaged,
         ImageKind::Jpeg},
        {"TruncatedPng", test::FirstBytes(test::PngImage(5, 5), 12), CoverCheck::Damaged,
         ImageKind::Png},
        {"EmptyFile", ByteVector{}, CoverCheck::Empty, ImageKind::Empty},
        {"Missing", std::nullopt, CoverCheck::Unreadable, ImageKind::Empty},
    };
}

class CoverFileTest : public test::TempDirTest, public ::testing::WithParamInterface<CoverRow> {};

TEST_P(CoverFileTest, AcceptsOnlyJpegAndPng)
{
    const CoverRow& row = GetParam();
    // The name has no extension, so the kind can come only from the file's first bytes.
    const std::string path = File("cover");
    // For the row without content nothing is written, and the path stays without a file.
    if (row.Content)
        WriteFileBytes(path, *row.Content);
    const CoverFileInfo cover = LoadCoverFile(path);
    EXPECT_EQ(cover.Result, row.Result);
    EXPECT_EQ(cover.Kind, row.Kind);
    // Content is read only for accepted rows, which all have some; the row for the missing file
    // has none to compare with.
    if (row.Result == CoverCheck::Accepted) {
        EXPECT_TRUE(BytesEqual(*row.Content, cover.Data));
        EXPECT_EQ(cover.Size.Width, ImageSize(*row.Content)->Width);
    } else {
        // A refused file hands over no bytes, so a caller cannot embed it by accident.
        EXPECT_TRUE(cover.Data.empty());
    }
}

INSTANTIATE_TEST_SUITE_P(Files, CoverFileTest, ::testing::ValuesIn(CoverRows()), test::RowName());

TEST_F(PictureFileTest, CoverFileTooLargeOrNoRegularFile)
{
    const std::string large = File("large.jpg");
    WriteFileBytes(large, test::JpegImage(10, 10));
    // Growing the file fills it with zero bytes behind the image, so its start is still a valid
    // JPEG and only its size is wrong.
    fs::resize_file(large, MaxCoverBytes + 1); // sparse: cheap to make
    CoverFileInfo cover = LoadCoverFile(large);
    EXPECT_EQ(cover.Result, CoverCheck::TooLarge);
    // The kind is reported even though the file is refused for its size.
    EXPECT_EQ(cover.Kind, ImageKind::Jpeg);
    EXPECT_TRUE(cover.Data.empty());

    // One byte less than before brings the file to the limit itself, which is still allowed. The
    // zero bytes behind the image do no harm, as the size is read from the frame header near the
    // start.
    fs::resize_file(large, MaxCoverBytes); // the largest accepted
    EXPECT_EQ(LoadCoverFile(large).Result, CoverCheck::Accepted);

    EXPECT_EQ(LoadCoverFile(m_dir.Path().string()).Result, CoverCheck::Unreadable);
}

} // namespace
} // namespace varnholt
