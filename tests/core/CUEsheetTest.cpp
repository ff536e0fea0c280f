/*
 * Tests both directions of the cue sheet code. On the writing side, texts are cleaned of quotes
 * and control characters, times are turned into minutes, seconds and frames of 1/75 second, and a
 * TCueSheet collects tracks and renders or saves the sheet. On the reading side, ParseCueSheet
 * returns tracks with their starts counted in frames, or an error naming the line. The last test
 * joins the two by reading back a sheet just written.
 */
#include "merge/CUEsheet.h"

#include "tests/support/RowName.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace varnholt::test {
namespace {

struct CueTimeCase {
    std::string Name;
    long double Seconds;
    std::string Expected;
};

class CueTimeTest : public ::testing::TestWithParam<CueTimeCase> {};

TEST_P(CueTimeTest, Formats)
{
    EXPECT_EQ(FormatCueTime(GetParam().Seconds), GetParam().Expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, CueTimeTest,
    ::testing::Values(CueTimeCase{"Zero", 0.0L, "00:00:00"},
                      CueTimeCase{"HalfSecond", 205.5L, "03:25:37"},
                      CueTimeCase{"NineTenths", 388.9L, "06:28:67"},
                      CueTimeCase{"MinutesBeyondTwoDigits", 6000.25L, "100:00:18"},
                      CueTimeCase{"RoundsDownToNoFrame", 0.013L, "00:00:00"},
                      CueTimeCase{"TwoHundredthsOneFrame", 0.02L, "00:00:01"},
                      CueTimeCase{"LargestFrame", 12.99L, "00:12:74"},
                      // Hundredths rounding to 100 carry into the next second and minute.
                      CueTimeCase{"CarryIntoSecond", 12.996L, "00:13:00"},
                      CueTimeCase{"CarryIntoMinute", 59.996L, "01:00:00"},
                      CueTimeCase{"CarryIntoHundredMinutes", 5999.999L, "100:00:00"},
                      CueTimeCase{"NegativeIsStart", -3.5L, "00:00:00"}),
    test::RowName());

TEST(CueSheetTest, CueTextKeepsEachFieldOnItsLine)
{
    // Each control byte becomes one space, so CR LF leaves two. The control-character row gives
    // its length of 16 to get past the embedded zero, and its literal is split after \x1B because
    // the "de" of "del" would otherwise be read as further hex digits. The two bytes of U+0085
    // give a single space. The no-break space starts with the same byte C2, so the second byte has
    // to decide, and a lone C2 at the end stays.
    const std::pair<std::string, std::string> rows[] = {
        {"", ""},
        {"plain text", "plain text"},
        {"say \"hi\"", "say 'hi'"},
        {"two\r\nlines\nand\rmore", "two  lines and more"},
        {std::string("tab\tnul\0esc\x1B"
                     "del\x7F",
                     16),
         "tab nul esc del "},
        // C1 controls (NEL U+0085) go; other UTF-8 stays byte for byte, no-break space included.
        {"next\xC2\x85line", "next line"},
        {"\xC3\xA4\xC2\xA0\xE2\x80\x9C\xF0\x9F\x8E\xB5",
         "\xC3\xA4\xC2\xA0\xE2\x80\x9C\xF0\x9F\x8E\xB5"},
        {"cut \xC2", "cut \xC2"},
    };
    // A failing text is printed with its control characters escaped, since they would be invisible
    // in the raw output.
    for (const auto& [text, expected] : rows)
        EXPECT_EQ(CueText(text), expected) << ::testing::PrintToString(text);
}

// A sheet's whole text from its fields and tracks.
struct CueTrackRow {
    std::string Title;
    std::string Performer;
    // Only the tracks after this one are moved by it: a track's own start is the sum of the
    // durations before it.
    long double Duration; // seconds
};

struct CueTextCase {
    std::string Name;
    std::string Title;
    std::string Performer;
    std::string FileName;
    std::vector<CueTrackRow> Tracks;
    std::string Expected;
};

class CueSheetTextTest : public ::testing::TestWithParam<CueTextCase> {};

TEST_P(CueSheetTextTest, ByteForByte)
{
    const CueTextCase& row = GetParam();
    TCueSheet sheet;
    sheet.Title = row.Title;
    sheet.Performer = row.Performer;
    sheet.FileName = row.FileName;
    for (const CueTrackRow& track : row.Tracks)
        sheet.AddTrack(track.Title, track.Performer, track.Duration);
    EXPECT_EQ(sheet.Text(), row.Expected);
}

// In TextByteForByte, track 2 starts at 205.5 s, written 03:25:37, and track 3 at 205.5 + 183.4 =
// 388.9 s, written 06:28:67. The last track's 10 s appear nowhere, as a sheet holds starts and no
// end. In TextsCannotAddLines, the line break and the two spaces behind it become four spaces, so
// the false TRACK stays inside the quoted title.
INSTANTIATE_TEST_SUITE_P(
    Sheets, CueSheetTextTest,
    ::testing::Values(CueTextCase{"EmptySheetIsTheThreeHeaderLines",
                                  "",
                                  "",
                                  "",
                                  {},
                                  "TITLE     \"\"\r\nPERFORMER \"\"\r\nFILE \"\" MP3\r\n"},
                      CueTextCase{"TextsCannotAddLines",
                                  "Live\r\nREM injected",
                                  "\"Band\"",
                                  "out\n.mp3",
                                  {{"One\r\n  TRACK 9 AUDIO", "A\nB", 1.0L}},
                                  "TITLE     \"Live  REM injected\"\r\n"
                                  "PERFORMER \"'Band'\"\r\n"
                                  "FILE \"out .mp3\" MP3\r\n"
                                  "  TRACK 1 AUDIO\r\n"
                                  "    TITLE \"One    TRACK 9 AUDIO\"\r\n"
                                  "    PERFORMER \"A B\"\r\n"
                                  "    INDEX 01 00:00:00\r\n"},
                      CueTextCase{
                          "TextByteForByte",
                          "Best \"of\"",
                          "Various",
                          "all.mp3",
                          {{"One", "A", 205.5L}, {"Two \"2\"", "", 183.4L}, {"Three", "C", 10.0L}},
                          "TITLE     \"Best 'of'\"\r\n"
                          "PERFORMER \"Various\"\r\n"
                          "FILE \"all.mp3\" MP3\r\n"
                          "  TRACK 1 AUDIO\r\n"
                          "    TITLE \"One\"\r\n"
                          "    PERFORMER \"A\"\r\n"
                          "    INDEX 01 00:00:00\r\n"
                          "  TRACK 2 AUDIO\r\n"
                          "    TITLE \"Two '2'\"\r\n"
                          "    PERFORMER \"\"\r\n"
                          "    INDEX 01 03:25:37\r\n"
                          "  TRACK 3 AUDIO\r\n"
                          "    TITLE \"Three\"\r\n"
                          "    PERFORMER \"C\"\r\n"
                          "    INDEX 01 06:28:67\r\n"}),
    test::RowName());

TEST(CueSheetTest, EleventhTrackAndClear)
{
    TCueSheet sheet;
    // Eleven tracks take the number from one digit to two, and the eleventh starts after ten of 60
    // s, at 10:00:00.
    for (int i = 0; i < 11; ++i)
        sheet.AddTrack("T", "P", 60.0L);
    const std::string text = sheet.Text();
    EXPECT_NE(text.find("\r\n  TRACK 10 AUDIO\r\n"), std::string::npos);
    EXPECT_NE(text.find("\r\n  TRACK 11 AUDIO\r\n    TITLE \"T\"\r\n    PERFORMER \"P\"\r\n"
                        "    INDEX 01 10:00:00\r\n"),
              std::string::npos);
    EXPECT_EQ(text.substr(text.size() - 2), "\r\n");

    // Gives the sheet a header field to lose, so that comparing with a fresh sheet shows Clear
    // resets more than the track list.
    sheet.Title = "x";
    sheet.Clear();
    EXPECT_TRUE(sheet.Tracks().empty());
    EXPECT_EQ(sheet.Text(), TCueSheet().Text());
}

// A pause in front of a track is its pregap: INDEX 00 that far before INDEX 01, which stays at
// the track's audio; tracks without a pause (and the first) have no INDEX 00, and a list of
// pauses that does not fit the tracks changes nothing.
TEST(CueSheetTest, PausesArePregaps)
{
    // Times in this test are in units of 1/1000 second. The unit rate is passed along with each
    // list, so the sheet can turn them into seconds.
    constexpr std::int64_t Second = 1000;
    TCueSheet sheet;
    for (int i = 0; i < 3; ++i)
        sheet.AddTrack("T", "P", 0);
    // Track 2's audio starts at 5 s, behind a pause of 2 s; track 3's at 9.5 s, without one.
    sheet.TimeByEnds({5 * Second, 9500, 12 * Second}, Second);
    // Two pauses for three tracks do not match, so the call must leave the sheet without any INDEX
    // 00.
    sheet.SetPregaps({0, 2 * Second}, Second);
    EXPECT_EQ(sheet.Text().find("INDEX 00"), std::string::npos);
    // The list now has one entry per track. The first track's 2 s are ignored, and track 2 gets
    // its INDEX 00 at 5 - 2 = 3 s.
    sheet.SetPregaps({2 * Second, 2 * Second, 0}, Second);
    const std::string text = sheet.Text();
    EXPECT_NE(text.find("  TRACK 2 AUDIO\r\n    TITLE \"T\"\r\n    PERFORMER \"P\"\r\n"
                        "    INDEX 00 00:03:00\r\n    INDEX 01 00:05:00\r\n"),
              std::string::npos)
        << text;
    EXPECT_NE(text.find("\r\n    INDEX 01 00:09:37\r\n"), std::string::npos) << text;
    // The first and the last occurrence are at the same place, so there is just one.
    EXPECT_EQ(text.find("INDEX 00"), text.rfind("INDEX 00")) << text; // only track 2's
}

class CueSheetFileTest : public TempDirTest {};

TEST_F(CueSheetFileTest, SaveWritesExactlyTheText)
{
    TCueSheet sheet;
    sheet.FileName = "out.mp3";
    sheet.AddTrack("Ä title", "Ö", 1.5L); // UTF-8 bytes as held
    const std::string name = File("out.cue");
    // The old content is longer than the new sheet, so a save that did not truncate the file would
    // leave a tail of x bytes for the comparison to find.
    WriteFileBytes(name, ByteVector(5000, 'x')); // an existing, longer file is replaced
    ASSERT_TRUE(sheet.SaveToFile(name));
    EXPECT_TRUE(BytesEqual(BytesOf(sheet.Text()), ReadFileBytes(name)));
}

TEST_F(CueSheetFileTest, SaveIntoMissingFolderFails)
{
    TCueSheet sheet;
    // A file that cannot be opened is reported through the return value, so callers have to check
    // it.
    EXPECT_FALSE(sheet.SaveToFile(File("no/such/folder/out.cue")));
}

// The reader: what it takes from a sheet, and the sheets it refuses with the line that shows why.
struct CueReadCase {
    std::string Name;
    std::string Text;
    std::string Error; // empty: read, with the starts below
    // In frames of 1/75 second, counted from the start of the audio file. Left empty in the rows
    // that expect an error.
    std::vector<std::int64_t> Starts;
};

class CueReadTest : public ::testing::TestWithParam<CueReadCase> {};

TEST_P(CueReadTest, ReadsOrRefuses)
{
    const CueReadCase& row = GetParam();
    const CueSheetReadRec sheet = ParseCueSheet(row.Text);
    EXPECT_EQ(sheet.Error, row.Error);
    // Compared for refused sheets too: FallingStarts has a good first track, yet no track may be
    // returned along with the error.
    std::vector<std::int64_t> starts;
    for (const CueTrackRec& track : sheet.Tracks)
        starts.push_back(track.StartFrames);
    EXPECT_EQ(starts, row.Starts);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, CueReadTest,
    ::testing::Values(
        CueReadCase{"IndexZeroPassedOver",
                    "FILE \"a.mp3\" MP3\nTRACK 01 AUDIO\nINDEX 01 00:00:00\nTRACK 02 AUDIO\n"
                    "INDEX 00 00:01:00\nINDEX 01 00:02:74\n",
                    "",
                    {0, 2 * 75 + 74}},
        CueReadCase{"MinutesPastNinetyNine",
                    "FILE \"a.mp3\" MP3\nTRACK 01 AUDIO\nINDEX 01 00:00:00\nTRACK 02 AUDIO\n"
                    "INDEX 01 100:30:01\nTRACK 03 AUDIO\nINDEX 01 1234:00:00\n",
                    "",
                    {0, (100 * 60 + 30) * 75 + 1, 1234 * 60 * 75}},
        CueReadCase{"ByteOrderMarkAndCrLf",
                    "\xEF\xBB\xBF"
                    "file \"a.mp3\" MP3\r\n  track 1 audio\r\n    index 01 01:00:00\r\n",
                    "",
                    {60 * 75}},
        CueReadCase{"SecondsOutOfRange",
                    "FILE \"a.mp3\" MP3\nTRACK 01 AUDIO\nINDEX 01 00:60:00\n",
                    "line 3: INDEX 01 \"00:60:00\" is no time mm:ss:ff",
                    {}},
        CueReadCase{"FramesOutOfRange",
                    "FILE \"a.mp3\" MP3\nTRACK 01 AUDIO\nINDEX 01 00:00:75\n",
                    "line 3: INDEX 01 \"00:00:75\" is no time mm:ss:ff",
                    {}},
        CueReadCase{"FallingStarts",
                    "FILE \"a.mp3\" MP3\nTRACK 01 AUDIO\nINDEX 01 00:05:00\nTRACK 02 AUDIO\n"
                    "INDEX 01 00:04:00\n",
                    "line 5: INDEX 01 00:04:00 lies before the track before",
                    {}},
        CueReadCase{"TrackWithoutIndex",
                    "FILE \"a.mp3\" MP3\nTRACK 01 AUDIO\nTRACK 02 AUDIO\nINDEX 01 00:00:00\n",
                    "line 3: the track before has no INDEX 01",
                    {}},
        CueReadCase{"TwoFiles",
                    "FILE \"a.mp3\" MP3\nTRACK 01 AUDIO\nINDEX 01 00:00:00\nFILE \"b.mp3\" MP3\n",
                    "line 4: a second FILE line (a sheet of one file is read)",
                    {}},
        CueReadCase{"NoFile", "TITLE \"x\"\n", "line 1: no FILE line", {}},
        CueReadCase{"NoTrack", "FILE \"a.mp3\" MP3\n", "line 1: no TRACK", {}}),
    test::RowName());

// What the writer writes, the reader reads back: titles, performers and the starts (to the
// frame), the file's name, past 100 minutes.
TEST(CueReadBack, WrittenSheetReadsBack)
{
    TCueSheet sheet;
    sheet.FileName = "Bücher/Hörbuch.mp3";
    sheet.Title = "Hörbuch";
    // A first track of 6000 s puts the second at 100:00:00, so the minutes need three digits both
    // when written and when read.
    sheet.AddTrack("Eins \"quoted\"", "A", 6000.0L);
    sheet.AddTrack("Zwei", "B", 61.5L);
    sheet.AddTrack("Drei", "C", 1.0L);
    const CueSheetReadRec read = ParseCueSheet(sheet.Text());
    ASSERT_TRUE(read.Ok()) << read.Error;
    EXPECT_EQ(read.FileName, "Bücher/Hörbuch.mp3");
    ASSERT_EQ(read.Tracks.size(), 3u);
    // The writer turned the double quotes into single ones, so the title comes back in its cleaned
    // form and not as it was given.
    EXPECT_EQ(read.Tracks[0].Title, "Eins 'quoted'");
    EXPECT_EQ(read.Tracks[1].Performer, "B");
    EXPECT_EQ(read.Tracks[1].StartFrames, 6000 * 75);
    // The third track starts at 6000 + 61.5 = 6061.5 s. Half a second is 37.5 frames and the sheet
    // holds only whole ones, so 37 come back.
    EXPECT_EQ(read.Tracks[2].StartFrames, 6061 * 75 + 37);
}

} // namespace
} // namespace varnholt::test
