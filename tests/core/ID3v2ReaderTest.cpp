/*
 * Checks an ID3v2 tag reader, first through whole tags and then through its helper functions one
 * at a time. TagCases builds a table of synthetic tags with the expected fields, and each row is
 * loaded twice, once from memory with LoadFromBlock and once from disk with LoadFromFile, so both
 * routes must give the same result. ExpectFields does the comparison for both. The later tests
 * call the size, extended header, frame storage, text, track, genre and description routines
 * directly, with inputs at their limits. The tests share no mutable state and can run in any
 * order.
 */
#include "formats/ID3v1.h"
#include "formats/ID3v2.h"
#include "formats/ID3v2Internal.h"
#include "tests/support/ID3v2Builder.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>
#include <string>

namespace varnholt {
namespace {

using test::ByteVector;
using test::CommentContent;
using test::Concat;
using test::LinkContent;
using test::SizeCoding;
using test::TextContent;
using test::TID3v2Builder;

// Bytes standing in for the audio behind a tag.
const ByteVector Audio(64, 0x55);

// The result starts with encoding byte 0, which stands for ISO-8859-1 in ID3v2, so Latin1("") is
// that single byte and not an empty vector. Text with a zero byte inside has to be passed as a
// string_view with an explicit length, since a bare literal would end at the zero.
ByteVector Latin1(std::string_view text)
{
    ByteVector out{0};
    out.insert(out.end(), text.begin(), text.end());
    return out;
}

ByteVector Repeat(std::uint8_t byte, std::size_t count)
{
    // The parentheses matter: with braces the two values would be taken as a list of elements, not
    // as a count and a fill byte.
    return ByteVector(count, byte);
}

// Copies by range, so zero bytes inside the content survive; building the string from a character
// pointer would stop at the first one.
std::string AsString(const ByteVector& bytes)
{
    return std::string(bytes.begin(), bytes.end());
}

// ---- whole tags through LoadFromBlock and LoadFromFile ----

struct TagCase {
    // Also becomes the GoogleTest case name, so it must be unique in the table and hold only
    // letters, digits and underscores.
    std::string name{};
    ByteVector file{};
    // What both load functions must return. A file without a tag still loads with true; false is
    // expected for input too short to hold a tag header.
    bool result = true;
    bool exists = true;
    // The major version from the header; rows for other versions, and rows without a tag (0), have
    // to set it.
    std::uint8_t version = 3;
    std::int32_t size = -1; // -1: the tag's own length (file length minus the audio)
    std::string title{};
    std::string artist{};
    std::string album{};
    std::uint16_t track = 0;
    std::string year{};
    std::string genre{};
    std::string comment{};
    std::string composer{};
    std::string link{};
};

// GoogleTest finds this operator by argument-dependent lookup and prints the row's name when a
// case fails; without it the failure would show a dump of the object's bytes.
std::ostream& operator<<(std::ostream& out, const TagCase& row)
{
    return out << row.name;
}

// Serves tags of any version, since the version is set in the builder. The audio behind the tag
// gives the reader bytes it must not take for frames, and ExpectFields subtracts its 64 bytes
// again to get the tag length.
ByteVector V3(TID3v2Builder builder)
{
    return Concat({builder.Build(), Audio});
}

// Fields a row leaves out keep their defaults, and ExpectFields checks those too, so a row that
// names only a title also demands that artist, album and the rest stay empty. Designated
// initializers must follow the order of the members in TagCase, so a new member has to be placed
// with that in mind.
std::vector<TagCase> TagCases()
{
    std::vector<TagCase> rows;
    auto add = [&rows](TagCase row) { rows.push_back(std::move(row)); };

    add({.name = "TitleLatin1",
         .file = V3(TID3v2Builder(3).Text("TIT2", "Song")),
         .title = "Song"});
    // The content group is a stand-by for the title and is used only when no title text is left;
    // the next row shows it alone.
    add({.name = "TitleWinsOverContentGroup",
         .file = V3(TID3v2Builder(3).Text("TIT2", "Song").Text("TIT1", "Group")),
         .title = "Song"});
    add({.name = "ContentGroupAloneSuppliesTitle",
         .file = V3(TID3v2Builder(3).Text("TIT1", "Group")),
         .title = "Group"});
    // With no TPE1, TALB or TYER in the tag, the artist, album and year come from these three
    // frames. The recording time is cut to its first four characters, so 2003-05-01 gives 2003.
    add({.name = "FallbackSlots",
         .file = V3(TID3v2Builder(3)
                        .Text("TOPE", "Orig")
                        .Text("TOAL", "OrigAlbum")
                        .Text("TDRC", "2003-05-01")),
         .artist = "Orig",
         .album = "OrigAlbum",
         .year = "2003"});
    // The cut comes before the trimming: the first four characters are 2, 0, 0 and a zero byte,
    // and trimming then leaves 200. Trimming first would change nothing, as the 9 stands at the
    // end. The length 5 is needed to carry the zero byte into the frame.
    add({.name = "RecordingTimeCutTrimmed",
         .file = V3(TID3v2Builder(3).Frame("TDRC", Latin1(std::string_view("200\0"
                                                                           "9",
                                                                           5)))),
         .year = "200"});
    // TDRC comes first in the tag, yet TYER wins: the choice rests on the frame ID and not on the
    // position.
    add({.name = "YearFrameWinsOverRecordingTime",
         .file = V3(TID3v2Builder(3).Text("TDRC", "2003-05-01").Text("TYER", "1999")),
         .year = "1999"});
    // Byte E9 becomes the two bytes C3 A9 in UTF-8, while the leading space and the trailing tab
    // are dropped.
    add({.name = "Latin1ToUtf8AndTrimmed",
         .file = V3(TID3v2Builder(3).Frame("TIT2", Latin1(" Caf\xE9\t"))),
         .title = "Caf\xC3\xA9"});
    add({.name = "SecondFrameWins",
         .file = V3(TID3v2Builder(3).Text("TPE1", "One").Text("TPE1", "Two")),
         .artist = "Two"});
    // A frame with no content at all replaces the earlier value, so "One" is gone and the artist
    // falls back to TOPE. Compare UnknownEncodingIgnored, where the frame is passed over.
    add({.name = "EmptySecondFrameLeavesFallback",
         .file = V3(TID3v2Builder(3).Text("TPE1", "One").Text("TOPE", "Orig").Frame("TPE1", {})),
         .artist = "Orig"});
    add({.name = "AllFieldsV23",
         .file = V3(TID3v2Builder(3)
                        .Text("TIT2", "T")
                        .Text("TPE1", "A")
                        .Text("TALB", "B")
                        .Text("TRCK", "3/12")
                        .Text("TYER", "2001")
                        .Text("TCON", "(17)Rock")
                        .Frame("COMM", CommentContent(0, "eng", u"d", u"Nice"))
                        .Text("TCOM", "C")
                        .Frame("WXXX", LinkContent(0, u"", "http://x.org"))),
         .title = "T",
         .artist = "A",
         .album = "B",
         .track = 3,
         .year = "2001",
         .genre = "Rock",
         .comment = "Nice",
         .composer = "C",
         .link = "http://x.org"});
    // Version 2 uses three-letter IDs and a six-byte frame header (three ID bytes, three size
    // bytes) without flags, so both the ID lookup and the step to the next frame depend on the
    // version.
    add({.name = "Version2Frames",
         .file = V3(TID3v2Builder(2)
                        .Text("TT2", "Song")
                        .Text("TP1", "Band")
                        .Text("TRK", "5")
                        .Frame("COM", CommentContent(0, "eng", u"", u"Hey"))
                        .Frame("WXX", LinkContent(0, u"", "http://y"))),
         .version = 2,
         .title = "Song",
         .artist = "Band",
         .track = 5,
         .comment = "Hey",
         .link = "http://y"});
    // TIT is only the beginning of a version 3 ID and matches nothing here; the reader must step
    // over the frame by its size and still reach TT2.
    add({.name = "Version2UnknownFrameStepped",
         .file = V3(TID3v2Builder(2).Text("TIT", "x").Text("TT2", "Song")),
         .version = 2,
         .title = "Song"});

    // Text encodings.
    add({.name = "Utf16LittleEndian",
         .file = V3(TID3v2Builder(3).Frame("TIT2", TextContent(1, u"Hi"))),
         .title = "Hi"});
    // In little-endian order these units are FF 00 and FF 01. The tag is not marked as
    // unsynchronised, so the zero behind FF is part of the character and must not be removed.
    add({.name = "Utf16KeepsUnitsEndingInFF",
         .file = V3(TID3v2Builder(3).Frame("TIT2", TextContent(1, u"a\u00FFb\u01FF"))),
         .title = "a\xC3\xBF"
                  "b\xC7\xBF"});
    add({.name = "Utf16BigEndianMark",
         .file = V3(TID3v2Builder(3).Frame("TIT2", TextContent(1, u"Hi \u20AC", true))),
         .title = "Hi \xE2\x82\xAC"});
    // The character is stored as the two units D83C DFB5 and must come out as one four-byte UTF-8
    // sequence, not as two separately encoded halves.
    add({.name = "Utf16SurrogatePair",
         .file = V3(TID3v2Builder(3).Frame("TIT2", TextContent(1, u"\U0001F3B5!"))),
         .title = "\xF0\x9F\x8E\xB5!"});
    // Encoding 2 is UTF-16 in big-endian order with no byte order mark, so the order has to come
    // from the encoding byte.
    add({.name = "Utf16BigEndianWithoutMark",
         .file = V3(TID3v2Builder(4).Frame("TIT2", TextContent(2, u"\u00DCber"))),
         .version = 4,
         .title = "\xC3\x9C"
                  "ber"});
    // The TIT1 frame is there to expose a rejection: if encoding 3 were refused, the title would
    // read "Group".
    add({.name = "Utf8EncodingAccepted",
         .file = V3(TID3v2Builder(4)
                        .Frame("TIT2", TextContent(3, u"\u00DCn\u00EFc\u00F8d\u00E9 \u20AC"))
                        .Text("TIT1", "Group")),
         .version = 4,
         .title = "\xC3\x9Cn\xC3\xAF"
                  "c\xC3\xB8"
                  "d\xC3\xA9 \xE2\x82\xAC"});
    // The closing zero byte is a terminator here and does not start a second, empty value, so the
    // artist is not joined with anything.
    add({.name = "Utf8TerminatedAsFfmpegWrites",
         .file = V3(TID3v2Builder(4).Frame("TPE1", Concat({TextContent(3, u"Band"), {0}}))),
         .version = 4,
         .artist = "Band"});
    // Encoding bytes run from 0 to 3. A 4 makes the reader pass over the frame, and the content
    // group supplies the title.
    add({.name = "UnknownEncodingIgnored",
         .file = V3(TID3v2Builder(3).Frame("TIT2", {4, 'S', 'o', 'n', 'g'}).Text("TIT1", "Group")),
         .title = "Group"});

    // Comments: the description ends at a whole UTF-16 unit.
    add({.name = "Utf16CommentAfterLatin1Description",
         .file = V3(TID3v2Builder(3).Frame("COMM", CommentContent(1, "eng", u"d", u"Nice"))),
         .comment = "Nice"});
    // The space and U+0100 are stored as 20 00 00 01, with two zero bytes side by side that belong
    // to different units. A search for the terminator that ignores unit boundaries could stop
    // there.
    add({.name = "Utf16CommentEmptyDescription",
         .file = V3(TID3v2Builder(3).Frame("COMM", CommentContent(1, "eng", u"", u"Nice \u0100"))),
         .comment = "Nice \xC4\x80"});
    add({.name = "Utf16BigEndianComment",
         .file = V3(TID3v2Builder(4).Frame("COMM", CommentContent(2, "eng", u"desc", u"Fine"))),
         .version = 4,
         .comment = "Fine"});
    add({.name = "Utf8Comment",
         .file = V3(TID3v2Builder(4).Frame(
             "COMM", CommentContent(3, "eng", u"d\u00E9", u"Gr\u00FC\u00DFe"))),
         .version = 4,
         .comment = "Gr\xC3\xBC\xC3\x9F"
                    "e"});

    // A link's URL is ISO-8859-1 whatever encoding its description has.
    add({.name = "LinkUrlBehindUtf16Description",
         .file = V3(TID3v2Builder(3).Frame("WXXX", LinkContent(1, u"home", "http://a.b/\xE9"))),
         .link = "http://a.b/\xC3\xA9"});

    // Genres.
    add({.name = "GenreReferenceAloneNamesGenre",
         .file = V3(TID3v2Builder(3).Text("TCON", "(17)")),
         .genre = "Rock"});
    // With no text behind the references the last one names the genre: 26 is Ambient, and 17
    // (Rock) is passed over.
    add({.name = "GenreLastReferenceNamesGenre",
         .file = V3(TID3v2Builder(3).Text("TCON", "(17)(26)")),
         .genre = "Ambient"});

    // Frame flags and sizes.
    add({.name = "CompressedFrameSkippedV3",
         .file = V3(TID3v2Builder(3)
                        .Frame("TIT2", Latin1("Zip"), SizeCoding::Auto, 0x80)
                        .Text("TIT1", "Group")),
         .title = "Group"});
    // Bit 0x80 has no assigned meaning in the format flags of version 4, unlike version 3 where it
    // marks compression. The frame is skipped all the same, and reading goes on with TPE1.
    add({.name = "FlaggedFrameSkippedV4",
         .file = V3(TID3v2Builder(4)
                        .Frame("TIT2", Latin1("Zip"), SizeCoding::Auto, 0x80)
                        .Text("TPE1", "A")),
         .version = 4,
         .artist = "A"});
    // The frame holds 701 bytes, of which 500 are kept: the encoding byte and 499 characters. The
    // step to TPE1 must use the full 701, or the reader would land among the x bytes.
    add({.name = "LongFrameCutTo500AndLoopGoesOn",
         .file = V3(TID3v2Builder(3)
                        .Frame("TIT2", Concat({Latin1(""), Repeat('x', 700)}))
                        .Text("TPE1", "A")),
         .title = std::string(499, 'x'),
         .artist = "A"});
    // Version 4 sizes are synchsafe: a 200-byte frame has the size bytes 00 00 01 48, which a
    // plain reading would take as 328 and so swallow the next frame.
    add({.name = "V4SynchsafeFrameSize",
         .file = V3(TID3v2Builder(4)
                        .Frame("TIT2", Concat({Latin1(""), Repeat('t', 199)}))
                        .Text("TPE1", "A")),
         .version = 4,
         .title = std::string(199, 't'),
         .artist = "A"});
    // The size bytes 00 00 01 00 mean 128 as a synchsafe number and 256 as a plain one. The
    // content here is 1 + 127 = 128 bytes, so the synchsafe reading leads straight to TPE1 and
    // stands. The next row has the same size bytes before 256 bytes of content, where only the
    // plain reading reaches TPE1.
    add({.name = "V4SizeBytes00000100Synchsafe",
         .file = V3(
             TID3v2Builder(4)
                 .FrameWithSizeBytes("TIT2", {0, 0, 1, 0}, Concat({Latin1(""), Repeat('t', 127)}))
                 .Text("TPE1", "A")),
         .version = 4,
         .title = std::string(127, 't'),
         .artist = "A"});
    // Some old writers stored plain sizes in version 4 tags.
    add({.name = "V4SizeBytes00000100PlainFallback",
         .file = V3(
             TID3v2Builder(4)
                 .FrameWithSizeBytes("TIT2", {0, 0, 1, 0}, Concat({Latin1(""), Repeat('t', 255)}))
                 .Text("TPE1", "A")),
         .version = 4,
         .title = std::string(255, 't'),
         .artist = "A"});
    // The 300 content bytes are coded plainly as 00 00 01 2C. Read as synchsafe that is 128 + 44 =
    // 172, which ends among the t bytes; the plain reading ends at the padding, which must count
    // as a valid place to land just like a frame ID.
    add({.name = "V4PlainFallbackIntoPadding",
         .file = V3(TID3v2Builder(4)
                        .Text("TPE1", "A")
                        .Frame("TIT2", Concat({Latin1(""), Repeat('t', 299)}), SizeCoding::Plain)
                        .Padding(100)),
         .version = 4,
         .title = std::string(299, 't'),
         .artist = "A"});
    // Version 3 sizes are plain, so 00 00 01 2C is 300 here, with no synchsafe reading tried first
    // that would give 172.
    add({.name = "V3PlainSizeOfMoreThan127",
         .file = V3(TID3v2Builder(3)
                        .Frame("TIT2", Concat({Latin1(""), Repeat('t', 299)}))
                        .Text("TPE1", "A")),
         .title = std::string(299, 't'),
         .artist = "A"});
    // The size cannot fit in the tag, so the loop ends without storing the artist, but the title
    // read before it is kept.
    add({.name = "HugeFrameSizeEndsLoop",
         .file = V3(TID3v2Builder(3)
                        .Text("TIT2", "Song")
                        .FrameWithSizeBytes("TPE1", {0xFF, 0xFF, 0xFF, 0xFF}, Latin1("A"))
                        .Padding(20)),
         .title = "Song"});
    // This is the smallest size that turns negative when held in a signed 32-bit integer, so a
    // check for "too large" alone would not catch it there.
    add({.name = "FrameSize2To31EndsLoop",
         .file = V3(TID3v2Builder(3)
                        .Text("TIT2", "Song")
                        .FrameWithSizeBytes("TPE1", {0x80, 0, 0, 0}, Latin1("A"))
                        .Padding(20)),
         .title = "Song"});

    // Extended headers: version 3 counts the bytes behind the size field, version 4 the whole
    // header (synchsafe).
    add({.name = "ExtendedHeaderV3",
         .file = V3(TID3v2Builder(3)
                        .HeaderFlags(0x40)
                        .Raw({0, 0, 0, 6, 0, 0, 0, 0, 0, 0})
                        .Text("TIT2", "Song")),
         .title = "Song"});
    // The size field says 10 and does not count its own 4 bytes, so the first frame starts 14
    // bytes in.
    add({.name = "ExtendedHeaderV3WithCrc",
         .file = V3(TID3v2Builder(3)
                        .HeaderFlags(0x40)
                        .Raw({0, 0, 0, 10, 0x80, 0, 0, 0, 0, 0, 0xDE, 0xAD, 0xBE, 0xEF})
                        .Text("TIT2", "Song")),
         .title = "Song"});
    // The size field says 12 and counts itself, so exactly these 12 bytes are stepped over. Adding
    // 4 as in version 3 would skip the ID of the first frame.
    add({.name = "ExtendedHeaderV4WithCrc",
         .file = V3(TID3v2Builder(4)
                        .HeaderFlags(0x40)
                        .Raw({0, 0, 0, 12, 1, 0x20, 5, 0x09, 0x38, 0x01, 0x27, 0x7E})
                        .Text("TIT2", "Song")),
         .version = 4,
         .title = "Song"});
    // The four bytes where the extended header's size should be are the frame ID TIT2. The reader
    // has to notice this and start its frames right there.
    add({.name = "ExtendedHeaderFlagWithoutHeader",
         .file = V3(TID3v2Builder(4).HeaderFlags(0x40).Text("TIT2", "Song")),
         .version = 4,
         .title = "Song"});
    // The smallest version 4 extended header is 6 bytes: four for the size, one for the flag count
    // and one for the flags. A size of 4 is refused, and no frames are read although the tag
    // itself still counts as present.
    add({.name = "ExtendedHeaderV4TooShortReadsNoFrames",
         .file =
             V3(TID3v2Builder(4).HeaderFlags(0x40).Raw({0, 0, 0, 4, 1, 0}).Text("TIT2", "Song")),
         .version = 4});
    // The size is 4096 and, with the 4 bytes of the field, runs far past the tag. The tag keeps
    // its version and length but yields no text.
    add({.name = "ExtendedHeaderBeyondTagReadsNoFrames",
         .file =
             V3(TID3v2Builder(3).HeaderFlags(0x40).Raw({0, 0, 0x10, 0, 0, 0}).Text("TIT2", "Song")),
         .title = ""});

    // Unsynchronisation. U+00FF in UTF-16LE is FF 00, so a decoder that leaves the inserted zero
    // byte in place breaks the text, and one that ignores it misreads every size behind it.
    add({.name = "UnsyncV3WholeFrameArea",
         .file = V3(TID3v2Builder(3)
                        .Unsynchronised()
                        .Frame("TIT2", TextContent(1, u"Hi\u00FF"))
                        .Frame("APIC", Repeat(0xFF, 6000))
                        .Text("TPE1", "Band")),
         .title = "Hi\xC3\xBF",
         .artist = "Band"});
    // The character FF is followed by a real zero byte, so the stored form is FF 00 00. Undoing it
    // must drop one zero and not both; the remaining zero shows up in the expected title.
    add({.name = "UnsyncV3KeepsZeroAfterZero",
         .file = V3(TID3v2Builder(3)
                        .Unsynchronised()
                        .Frame("TIT2", {0, 0xFF, 0, 'x'})
                        .Text("TPE1", "Band")),
         .title = std::string("\xC3\xBF\0x", 4),
         .artist = "Band"});
    // In version 3 the extended header is unsynchronised along with the frames, so the four FF
    // bytes of its checksum grow in the file. Its size of 10 is right only after decoding, which
    // therefore has to come before the step over the header.
    add({.name = "UnsyncV3WithExtendedHeader",
         .file = V3(TID3v2Builder(3)
                        .Unsynchronised()
                        .HeaderFlags(0x40)
                        .Raw({0, 0, 0, 10, 0x80, 0, 0, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF})
                        .Frame("TIT2", TextContent(1, u"\u00FF"))),
         .title = "\xC3\xBF"});
    add({.name = "UnsyncV2WholeFrameArea",
         .file = V3(TID3v2Builder(2)
                        .Unsynchronised()
                        .Frame("TT2", TextContent(1, u"\u00FF\u00FF"))
                        .Text("TP1", "Band")),
         .version = 2,
         .title = "\xC3\xBF\xC3\xBF",
         .artist = "Band"});
    // Version 4 unsynchronises frame by frame, marked here with format flag 0x02, and the frame
    // size counts the stored bytes with the inserted zeros. The second frame has no flag and is
    // read as it stands.
    add({.name = "UnsyncV4FrameFlag",
         .file = V3(TID3v2Builder(4)
                        .Frame("TIT2", test::Unsynchronise(TextContent(1, u"Hi\u00FF")),
                               SizeCoding::Auto, 0x02)
                        .Text("TPE1", "Band")),
         .version = 4,
         .title = "Hi\xC3\xBF",
         .artist = "Band"});
    // The TIT2 frame has no flag of its own, so only the flag in the tag header tells the reader
    // to decode it.
    add({.name = "UnsyncV4TagFlagCoversEveryFrame",
         .file = V3(TID3v2Builder(4)
                        .Unsynchronised()
                        .Frame("TIT2", test::Unsynchronise(TextContent(1, u"Hi\u00FF")))
                        .Text("TPE1", "Band")),
         .version = 4,
         .title = "Hi\xC3\xBF",
         .artist = "Band"});
    // 600 bytes 0xFF take 1200 bytes unsynchronised; the kept 500 bytes (encoding
    // byte and 499 characters) come from the first 999.
    add({.name = "UnsyncV4LongFrameFillsContentBuffer",
         .file = V3(TID3v2Builder(4)
                        .Frame("TIT2", test::Unsynchronise(Concat({Latin1(""), Repeat(0xFF, 600)})),
                               SizeCoding::Auto, 0x02)
                        .Text("TPE1", "Band")),
         .version = 4,
         .title =
             [] {
                 // The two-byte sequence C3 BF is appended 499 times, since the string constructor
                 // that repeats can only repeat a single character.
                 std::string text;
                 for (int i = 0; i < 499; ++i)
                     text += "\xC3\xBF";
                 return text;
             }(),
         .artist = "Band"});

    // Frame format flags and what they put in front of the data.
    add({.name = "DataLengthIndicatorV4",
         .file = V3(TID3v2Builder(4).Frame(
             "TIT2", Concat({test::SynchsafeBytes(5), Latin1("Song")}), SizeCoding::Auto, 0x01)),
         .version = 4,
         .title = "Song"});
    // The indicator announces 3 bytes of data: the encoding byte, S and o. The rest of the frame
    // is left out of the title but still counts for the step to the next frame.
    add({.name = "DataLengthIndicatorCutsData",
         .file = V3(TID3v2Builder(4).Frame(
             "TIT2", Concat({test::SynchsafeBytes(3), Latin1("Song")}), SizeCoding::Auto, 0x01)),
         .version = 4,
         .title = "So"});
    // The indicator gives the length after decoding: one encoding byte, two for the mark and six
    // for three units make 9, while 11 bytes are stored. Applying the limit before decoding would
    // cut the text short.
    add({.name = "DataLengthIndicatorWithUnsyncV4",
         .file = V3(TID3v2Builder(4)
                        .Frame("TIT2",
                               Concat({test::SynchsafeBytes(9),
                                       test::Unsynchronise(TextContent(1, u"Hi\u00FF"))}),
                               SizeCoding::Auto, 0x03)
                        .Text("TPE1", "Band")),
         .version = 4,
         .title = "Hi\xC3\xBF",
         .artist = "Band"});
    // The order of the prefixes matters: flag 0x40 puts the group byte first, and the four length
    // bytes of flag 0x01 follow. Read the other way round, the length would be wrong.
    add({.name = "GroupedV4WithDataLength",
         .file = V3(TID3v2Builder(4).Frame(
             "TIT2", Concat({{0x42}, test::SynchsafeBytes(5), Latin1("Song")}), SizeCoding::Auto,
             0x41)),
         .version = 4,
         .title = "Song"});
    // Version 3 marks grouping with 0x20, again with one byte in front of the data, which must not
    // be taken for the encoding byte.
    add({.name = "GroupedV3",
         .file = V3(TID3v2Builder(3).Frame("TIT2", Concat({{0x42}, Latin1("Song")}),
                                           SizeCoding::Auto, 0x20)),
         .title = "Song"});
    // Flag 0x08 marks compression in version 4. The frame is skipped even though its data length
    // is known, and the content group becomes the title.
    add({.name = "CompressedV4Skipped",
         .file = V3(TID3v2Builder(4)
                        .Frame("TIT2", Concat({test::SynchsafeBytes(5), {0x78, 0x9C, 1, 2}}),
                               SizeCoding::Auto, 0x09)
                        .Text("TIT1", "Group")),
         .version = 4,
         .title = "Group"});
    add({.name = "EncryptedV4Skipped",
         .file = V3(TID3v2Builder(4)
                        .Frame("TIT2", Concat({{0x80}, Latin1("Song")}), SizeCoding::Auto, 0x04)
                        .Text("TIT1", "Group")),
         .version = 4,
         .title = "Group"});
    // Flag 0x40 means encryption in version 3 but grouping in version 4, so the flags can only be
    // judged together with the major version.
    add({.name = "EncryptedV3Skipped",
         .file = V3(TID3v2Builder(3)
                        .Frame("TIT2", Concat({{0x80}, Latin1("Song")}), SizeCoding::Auto, 0x40)
                        .Text("TIT1", "Group")),
         .title = "Group"});
    // The flag calls for a four-byte length but the frame has only three bytes. The reader drops
    // this frame without reading into the next one, and carries on.
    add({.name = "FrameShorterThanItsPrefixSkipped",
         .file = V3(TID3v2Builder(4)
                        .Frame("TIT2", {0, 0, 1}, SizeCoding::Auto, 0x01)
                        .Text("TPE1", "Band")),
         .version = 4,
         .artist = "Band"});

    // The comment: one without a description wins over the ones with (iTunes keeps data there).
    add({.name = "CommentWithoutDescriptionBeforeDescribed",
         .file = V3(TID3v2Builder(3)
                        .Frame("COMM", CommentContent(0, "eng", u"", u"Real"))
                        .Frame("COMM", CommentContent(0, "eng", u"iTunNORM", u" 0000021C"))),
         .comment = "Real"});
    // The plain comment stands between two described ones, so neither "first wins" nor "last wins"
    // would pass.
    add({.name = "CommentWithoutDescriptionAfterDescribed",
         .file = V3(TID3v2Builder(3)
                        .Frame("COMM", CommentContent(0, "eng", u"iTunSMPB", u" 00000000"))
                        .Frame("COMM", CommentContent(0, "eng", u"", u"Real"))
                        .Frame("COMM", CommentContent(0, "eng", u"iTunPGAP", u"0"))),
         .comment = "Real"});
    // The description consists of a byte order mark and the terminator. It has to count as empty,
    // although it is not zero bytes long.
    add({.name = "CommentUtf16DescriptionMarkOnlyIsEmpty",
         .file = V3(TID3v2Builder(3)
                        .Frame("COMM", CommentContent(1, "eng", u"", u"Real"))
                        .Frame("COMM", CommentContent(1, "eng", u"iTunNORM", u"0000"))),
         .comment = "Real"});
    add({.name = "CommentsAllDescribedLastWins",
         .file = V3(TID3v2Builder(3)
                        .Frame("COMM", CommentContent(0, "eng", u"a", u"One"))
                        .Frame("COMM", CommentContent(0, "eng", u"b", u"Two"))),
         .comment = "Two"});
    // The language codes differ, yet the later comment wins: language plays no part in the choice.
    add({.name = "CommentsWithoutDescriptionLastWins",
         .file = V3(TID3v2Builder(4)
                        .Frame("COMM", CommentContent(0, "eng", u"", u"One"))
                        .Frame("COMM", CommentContent(3, "deu", u"", u"Two"))),
         .version = 4,
         .comment = "Two"});

    // Version 4 text frames with several values; version 3 keeps a zero byte inside the text.
    add({.name = "V4ValuesJoined",
         .file = V3(
             TID3v2Builder(4)
                 .Frame("TCON", Latin1(std::string_view("Soundtrack\0OST", 14)))
                 .Frame("TPE1",
                        Concat({TextContent(1, u"A"), {0, 0}, test::EncodeText(1, u"B"), {0, 0}}))
                 .Frame("TALB", TextContent(3, std::u16string_view(u"x\0\0y\0", 5)))
                 .Frame("TIT2", TextContent(2, std::u16string_view(u"p\0q", 3)))),
         .version = 4,
         .title = "p / q",
         .artist = "A / B",
         .album = "x / y",
         .genre = "Soundtrack / OST"});
    // Each value is resolved by itself: 17 and (26) become names, Pop stays, and (148), which
    // names no genre, is dropped without leaving a separator. The length 18 takes in the literal's
    // own closing zero, which must not add a value either.
    add({.name = "V4GenreValuesNamedOneByOne",
         .file = V3(TID3v2Builder(4).Frame(
             "TCON", TextContent(3, std::u16string_view(u"17\0(26)\0Pop\0(148)", 18)))),
         .version = 4,
         .genre = "Rock / Ambient / Pop"});
    add({.name = "V3ZeroByteInsideTextStays",
         .file = V3(TID3v2Builder(3).Frame("TIT2", Latin1(std::string_view("a\0b", 3)))),
         .title = std::string("a\0b", 3)});

    // Cuts in the middle of a character at the 500-byte content limit: encoding byte, mark and
    // 247 units, then a surrogate pair whose second half lies beyond the buffer.
    add({.name = "Utf16PairCutByContentBuffer",
         .file = V3(TID3v2Builder(3).Frame(
             "TIT2", TextContent(1, std::u16string(247, u'a') + u"\U0001F3B5tail"))),
         .title = std::string(247, 'a')});
    // The encoding byte and 497 letters fill 498 bytes, so only two of the euro sign's three bytes
    // fit in the 500. The broken sequence is dropped rather than turned into a replacement
    // character.
    add({.name = "Utf8SequenceCutByContentBuffer",
         .file = V3(TID3v2Builder(4).Frame(
             "TIT2", TextContent(3, std::u16string(497, u'a') + u"\u20ACtail"))),
         .version = 4,
         .title = std::string(497, 'a')});

    // Ends of the loop and odd headers.
    add({.name = "PaddingEndsLoop",
         .file =
             V3(TID3v2Builder(3).Text("TIT2", "Song").Raw(ByteVector(5, 0)).Text("TPE1", "Hidden")),
         .title = "Song"});
    // A footer adds ten bytes to the tag length beside the ten of the header, and the padding
    // supplies those bytes in the file. The size field counts neither.
    add({.name = "FooterCountsTwentyBytes",
         .file = V3(TID3v2Builder(4).HeaderFlags(0x10).Text("TIT2", "Song").Padding(10)),
         .version = 4,
         .title = "Song"});
    // The header is still accepted, with its version and length, but no frames are read because
    // their layout is not known for this version.
    add({.name = "UnknownMajorVersion",
         .file = V3(TID3v2Builder(5).Text("TIT2", "Song")),
         .version = 5});
    // The header claims 5000 bytes that the file does not have, so the length is reported as 0 and
    // no frames are read, while the load succeeds and the tag counts as present. There is no audio
    // in this file, so the length has to be given in the row.
    add({.name = "TagLargerThanFile",
         .file = TID3v2Builder(3).Text("TIT2", "Song").CodedSize(5000).Build(),
         .size = 0});
    // The last frame claims 200 bytes, but only its 2 content bytes and the 64 audio bytes follow.
    // It is dropped and audio never becomes the artist.
    add({.name = "FrameRunningPastFileEnd",
         .file = V3(TID3v2Builder(3)
                        .Text("TIT2", "Song")
                        .FrameWithSizeBytes("TPE1", {0, 0, 0, 200}, Latin1("A"))),
         .title = "Song"});
    add({.name = "NoTag",
         .file = Concat({test::BytesOf("TAG"), Audio}),
         .exists = false,
         .version = 0,
         .size = 0});
    // Four bytes cannot hold the ten-byte header, so the load itself fails even though the data
    // begins with the right letters.
    add({.name = "ShorterThanHeader",
         .file = test::BytesOf("ID3\x03"),
         .result = false,
         .exists = false,
         .version = 0,
         .size = 0});
    return rows;
}

class ID3v2TagTest : public ::testing::TestWithParam<TagCase> {};

// Uses EXPECT and not ASSERT, so one run shows all the fields in which a row differs.
void ExpectFields(const TID3v2& tag, const TagCase& row)
{
    EXPECT_EQ(tag.Exists(), row.exists);
    EXPECT_EQ(tag.VersionID(), row.version);
    // The default of -1 stands for the file length minus the audio: a file of 89 bytes must report
    // 89 - 64 = 25. This holds only for files made by V3; others need an explicit size, or the
    // subtraction would be meaningless.
    const auto size =
        row.size >= 0 ? row.size : static_cast<std::int32_t>(row.file.size() - Audio.size());
    EXPECT_EQ(tag.Size(), size);
    EXPECT_EQ(tag.Title(), row.title);
    EXPECT_EQ(tag.Artist(), row.artist);
    EXPECT_EQ(tag.Album(), row.album);
    EXPECT_EQ(tag.Track(), row.track);
    EXPECT_EQ(tag.Year(), row.year);
    EXPECT_EQ(tag.Genre(), row.genre);
    EXPECT_EQ(tag.Comment(), row.comment);
    EXPECT_EQ(tag.Composer(), row.composer);
    EXPECT_EQ(tag.Link(), row.link);
}

TEST_P(ID3v2TagTest, FromBlock)
{
    const TagCase& row = GetParam();
    TID3v2 tag;
    // Loading must reset the object first. A leftover title would show up in the rows that expect
    // none, such as NoTag or ShorterThanHeader.
    tag.SetTitle("stale");
    EXPECT_EQ(tag.LoadFromBlock(row.file), row.result);
    ExpectFields(tag, row);
}

TEST_P(ID3v2TagTest, FromFile)
{
    const TagCase& row = GetParam();
    test::TTempDir dir;
    const std::string path = dir.File("tag.mp3");
    test::WriteFileBytes(path, row.file);
    TID3v2 tag;
    tag.SetTitle("stale");
    EXPECT_EQ(tag.LoadFromFile(path), row.result);
    ExpectFields(tag, row);
}

// The generator names the cases after the rows instead of by index, so a single row can be picked
// with a test filter and keeps its name when rows are added above it.
INSTANTIATE_TEST_SUITE_P(Cases, ID3v2TagTest, ::testing::ValuesIn(TagCases()),
                         [](const auto& param) { return param.param.name; });

TEST(ID3v2ReaderTest, MissingFileGivesFalseAndClearedObject)
{
    test::TTempDir dir;
    TID3v2 tag;
    // Gives the object a value to lose: a failed load must clear it and not leave the data of an
    // earlier file.
    tag.SetArtist("x");
    EXPECT_FALSE(tag.LoadFromFile(dir.File("missing.mp3")));
    EXPECT_FALSE(tag.Exists());
    EXPECT_EQ(tag.Artist(), "");
}

TEST(ID3v2ReaderTest, ManyFramesBeyondTheReadWindow)
{
    // Frames spread over more than one read window of the file reader, and one long frame that
    // is read directly.
    TID3v2Builder builder(3);
    // With the ten-byte frame header, 40 frames of 300 bytes put 12400 bytes in front of the
    // frames that matter.
    for (int i = 0; i < 40; ++i)
        builder.Frame("PRIV", Repeat('p', 300));
    // The 9000 zero bytes are content and must be stepped over by size; taken for padding, they
    // would end the loop before the album. The title behind them holds 5001 bytes and is cut to
    // 499 characters as usual.
    builder.Frame("APIC", Repeat(0, 9000))
        .Text("TALB", "Album")
        .Frame("TIT2", Concat({Latin1(""), Repeat('q', 5000)}));
    const ByteVector file = Concat({builder.Build(), Audio});
    test::TTempDir dir;
    test::WriteFileBytes(dir.File("a.mp3"), file);
    TID3v2 fromFile;
    ASSERT_TRUE(fromFile.LoadFromFile(dir.File("a.mp3")));
    EXPECT_EQ(fromFile.Album(), "Album");
    EXPECT_EQ(fromFile.Title(), std::string(499, 'q'));
}

// ---- the pure routines ----

TEST(ID3v2ReaderTest, GetTagSize)
{
    struct Row {
        std::array<std::uint8_t, 4> sizeBytes;
        std::uint8_t flags;
        std::int64_t fileBytes;
        std::int32_t expected;
    };
    // The size bytes weigh 2097152, 16384, 128 and 1, and the header adds 10, or 20 with a footer.
    // So 1F 76 gives 31 * 128 + 118 + 10 = 4096, and the last row gives 255 * 2113665 + 20 =
    // 538984595. A tag longer than the file yields 0, which is why the 148 bytes fail against 147
    // and the 138 bytes pass against 138.
    const Row rows[] = {
        {{0, 0, 0x1F, 0x76}, 0, 5000, 4096},
        {{0, 0, 0, 0x80}, 0, 5000, 138}, // top bit not masked off
        {{0, 0, 1, 0}, 0x10, 5000, 148}, // footer
        {{0, 0, 1, 0}, 0x10, 147, 0},    // one byte short of the file
        {{0, 0, 1, 0}, 0, 138, 138},     // exact fit
        {{0xFF, 0xFF, 0xFF, 0xFF}, 0x10, std::int64_t{1} << 40, 538'984'595},
    };
    for (const Row& row : rows) {
        TagInfo tag;
        tag.SizeBytes = row.sizeBytes;
        tag.HeaderFlags = row.flags;
        tag.FileBytes = row.fileBytes;
        EXPECT_EQ(GetTagSize(tag), row.expected)
            << int{row.sizeBytes[2]} << " " << int{row.sizeBytes[3]};
    }
}

// The tag reader and the picture reader step over an extended header with one function; they
// differ only in how far they believe its size field.
TEST(ID3v2ReaderTest, ExtendedHeaderLength)
{
    using Check = ExtendedHeaderCheck;
    // The two optional values are the expected results for the two checks. A value is the number
    // of bytes to step over, with 0 for no extended header; nullopt means that there is one but no
    // usable length.
    struct Row {
        const char* name;
        ByteVector sizeField;
        std::uint8_t version;
        std::uint8_t flags;
        std::optional<std::size_t> asStored;
        std::optional<std::size_t> plausible;
    };
    // The room is 200 bytes in all rows. In version 3 the 4 bytes of the size field come on top,
    // so 196 just fits and 197 does not. The checks part in two rows: a version 4 size of 5 passes
    // as stored but is too small to be plausible, and the letters TIT2 are an oversized length as
    // stored but a sign of no header when plausibility is judged.
    const Row rows[] = {
        {"NoFlag", {0, 0, 0, 6}, 3, 0x00, 0, 0},
        {"Version2FlagIsCompression", {0, 0, 0, 6}, 2, 0x40, 0, 0},
        {"V3CountsTheBytesBehindTheSize", {0, 0, 0, 6}, 3, 0x40, 10, 10},
        {"V4CountsTheSizeToo", {0, 0, 0, 12}, 4, 0x40, 12, 12},
        {"V4Synchsafe", {0, 0, 1, 0}, 4, 0x40, 128, 128},
        {"V4BelowSmallest", {0, 0, 0, 5}, 4, 0x40, 5, std::nullopt},
        {"FlagWithoutHeader", {'T', 'I', 'T', '2'}, 3, 0x40, std::nullopt, 0},
        {"CutOff", {0, 0, 0}, 3, 0x40, std::nullopt, std::nullopt},
        {"ExactlyTheRoom", {0, 0, 0, 196}, 3, 0x40, 200, 200},
        {"BeyondTheRoom", {0, 0, 0, 197}, 3, 0x40, std::nullopt, std::nullopt},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(ExtendedHeaderLength(row.sizeField, row.version, row.flags, 200, Check::AsStored),
                  row.asStored)
            << row.name;
        EXPECT_EQ(
            ExtendedHeaderLength(row.sizeField, row.version, row.flags, 200, Check::Plausible),
            row.plausible)
            << row.name;
    }
}

TEST(ID3v2ReaderTest, StoreFrameAcceptsEncodingsZeroToThree)
{
    TagInfo tag;
    tag.MajorVersion = 3;
    // The literals are split because a hex escape takes in all the hex digits that follow: "\x03a"
    // would be the single character 3A.
    StoreFrame("TIT2",
               std::string_view("\x03"
                                "a",
                                2),
               tag);
    // The slot holds the raw content with its encoding byte; decoding happens later, in
    // DecodeText.
    EXPECT_EQ(tag.FrameTexts[0], std::string("\x03"
                                             "a"));
    StoreFrame("TIT2",
               std::string_view("\x04"
                                "b",
                                2),
               tag);
    // The refused frame leaves the earlier value in place and does not clear the slot.
    EXPECT_EQ(tag.FrameTexts[0], std::string("\x03"
                                             "a"));
    StoreFrame("tit2",
               std::string_view("\x00"
                                "c",
                                2),
               tag); // case-sensitive
    StoreFrame("TT2",
               std::string_view("\x00"
                                "c",
                                2),
               tag); // a version 2 ID
    EXPECT_EQ(tag.FrameTexts[0], std::string("\x03"
                                             "a"));
    // With the major version changed, the same ID that was ignored above now maps to slot 0, the
    // one TIT2 fills in version 3.
    tag.MajorVersion = 2;
    StoreFrame("TT2",
               std::string_view("\x02\x00"
                                "d",
                                3),
               tag);
    EXPECT_EQ(tag.FrameTexts[0], std::string("\x02\x00"
                                             "d",
                                             3));
}

TEST(ID3v2ReaderTest, DecodeText)
{
    struct Row {
        ByteVector content;
        std::string expected;
    };
    // Latin-1 text keeps an inner zero, while UTF-16 text ends at its first zero unit. A broken
    // sequence inside the text becomes U+FFFD (EF BF BD), one for each bad byte in UTF-8, so E2 82
    // before b gives two. At the very end it is dropped instead, because there it may just be the
    // result of the 500-byte cut.
    const Row rows[] = {
        {{}, ""},
        {{0}, ""},
        {{0, ' ', ' ', 'a', 0, 'b', ' ', 0, 0, 0}, std::string("a\0b", 3)}, // inner NUL stays
        {{0, 0xE9}, "\xC3\xA9"},
        {{1}, ""},
        {{1, 0xFF, 0xFE}, ""},
        {{1, 0xFF, 0xFE, ' ', 0, 'H', 0, 'i', 0, ' ', 0, 0, 0, 'x', 0}, "Hi"}, // stops at unit 0
        {{1, 'H', 0, 'i', 0}, "Hi"}, // no mark: little-endian
        {{1, 0xFF, 0xFE, 0xFF, 0xFE, 'a', 0},
         "\xEF\xBB\xBF"
         "a"}, // only the leading mark goes
        {{1, 0xFF, 0xFE, 0x3C, 0xD8, 'a', 0},
         "\xEF\xBF\xBD"
         "a"},                                      // lone surrogate inside
        {{1, 0xFF, 0xFE, 'a', 0, 0x3C, 0xD8}, "a"}, // pair cut at the end
        {{2, 0, 'O', 0, 'K', 0, 0}, "OK"},
        {{3, ' ', 0xC3, 0xA9, 0, 0}, "\xC3\xA9"},
        {{3, 'a', 0xFF, 'b'},
         "a\xEF\xBF\xBD"
         "b"},                       // malformed byte
        {{3, 'a', 0xE2, 0x82}, "a"}, // sequence cut at the end
        {{3, 0xE2, 0x82, 'b'},
         "\xEF\xBF\xBD\xEF\xBF\xBD"
         "b"},
    };
    // The rows have no names, so the printed bytes identify the one that failed.
    for (const Row& row : rows)
        EXPECT_EQ(DecodeText(AsString(row.content)), row.expected)
            << ::testing::PrintToString(row.content);
}

TEST(ID3v2ReaderTest, ParseTrack)
{
    // The number ends at the slash, and what stands before it must be a number as a whole: 7a
    // gives 0 and not 7. An empty part or a value beyond 32 bits also gives 0. The result is not
    // limited to 16 bits here, so 70000 comes back unchanged.
    const std::pair<const char*, std::int32_t> rows[] = {
        {"3/12", 3}, {"abc", 0}, {"70000", 70000}, {"", 0},     {"-1", -1},
        {"+4", 4},   {"7a", 0},  {"/5", 0},        {"12/", 12}, {"99999999999", 0},
    };
    for (const auto& [text, expected] : rows)
        EXPECT_EQ(ParseTrack(AsString(Latin1(text))), expected) << text;
    // The field keeps the low 16 bits.
    TID3v2 tag;
    ASSERT_TRUE(tag.LoadFromBlock(V3(TID3v2Builder(3).Text("TRCK", "70000"))));
    // 70000 - 65536 = 4464.
    EXPECT_EQ(tag.Track(), 4464);
}

TEST(ID3v2ReaderTest, StripGenreRefs)
{
    // Text behind the last closing bracket wins over the references, and a bare number there is
    // looked up as well, so (17)35 gives House. Without such text the last reference decides.
    // Index 147 is the last one with a name: (148) gives nothing, while a bare 148 is kept as
    // text. A trailing space is trimmed before the lookup, but a space inside keeps "1 7" from
    // being a number.
    const std::pair<const char*, const char*> rows[] = {
        {"(17)Rock", "Rock"},
        {"(17)", "Rock"},
        {"(17)(26)", "Ambient"},
        {"(0)", "Blues"},
        {"(147)", GenreNames[147].data()},
        {"(148)", ""},
        {"(RX)", "Remix"},
        {"(CR)", "Cover"},
        {"(abc)", ""},
        {"()", ""},
        {"((17)", ""},
        {"Rock", "Rock"},
        {"17", "Rock"},
        {"35", "House"},
        {"0", "Blues"},
        {"147", GenreNames[147].data()},
        {"148", "148"},
        {"-1", "-1"},
        {"17 ", "Rock"},
        {"1 7", "1 7"},
        {"(17)35", "House"},
        {"(17)(26)Jazz", "Jazz"},
        {"Rock (live)", ""},
    };
    for (const auto& [text, expected] : rows)
        EXPECT_EQ(StripGenreRefs(AsString(Latin1(text))), expected) << text;
}

TEST(ID3v2ReaderTest, TextAfterDescription)
{
    // hasLanguage tells whether three language bytes follow the encoding byte, as in a comment; a
    // link has none and its description starts at once.
    struct Row {
        const char* name;
        ByteVector content;
        bool hasLanguage;
        std::string expected;
    };
    // The terminator must be sought in whole units. The description d with its mark is FF FE 64 00
    // 00 00, where a bytewise search finds two zeros one byte early and leaves the text shifted.
    // Without a terminator the whole rest is the text. A text without its own mark takes the byte
    // order of the description, so 00 4F 00 4B behind a big-endian mark is OK; DecodeText by
    // itself would read it as little-endian.
    const Row rows[] = {
        {"Empty", {}, true, ""},
        {"Latin1", CommentContent(0, "eng", u"", u"Nice"), true, "Nice"},
        {"Latin1Description", CommentContent(0, "eng", u"d", u"Nice"), true, "Nice"},
        {"Latin1NoTerminator", {0, 'e', 'n', 'g', 'a', 'b'}, true, "ab"},
        {"Utf16DescriptionEndsInLatin1", CommentContent(1, "eng", u"d", u"Nice"), true, "Nice"},
        {"Utf16DescriptionEndsInU0100", CommentContent(1, "eng", u"\u0100", u"Nice"), true, "Nice"},
        {"Utf16TextWithoutOwnMarkFollowsDescription",
         Concat({{1, 'e', 'n', 'g'}, test::EncodeText(1, u"d", true), {0, 0}, {0, 'O', 0, 'K'}}),
         true, "OK"},
        {"Utf16NoTerminatorStaysAligned", Concat({{1, 'e', 'n', 'g'}, test::EncodeText(1, u"ab")}),
         true, "ab"},
        {"Utf16BigEndianNoMark", CommentContent(2, "eng", u"x", u"Fine"), true, "Fine"},
        {"Utf8", CommentContent(3, "eng", u"d", u"\u00E9t\u00E9"), true, "\xC3\xA9t\xC3\xA9"},
        {"LinkWithoutLanguage", LinkContent(0, u"", "http://a.b"), false, "http://a.b"},
        {"ShorterThanLanguage", {1, 'e'}, true, ""},
    };
    for (const Row& row : rows)
        EXPECT_EQ(TextAfterDescription(AsString(row.content), row.hasLanguage), row.expected)
            << row.name;
}

} // namespace
} // namespace varnholt
