/*
 * Checks what a merge decides before and while it writes: how the inputs' formats differ, what the
 * output's tags, pictures and CUE sheet hold, and which output names are refused. The format tests
 * work on rows built in memory and compare the differences as short text. The others write small
 * files into a temporary folder, describe the merge in a request and look at what PlanMerge,
 * CheckMerge or the fill functions return. One picture test also runs a whole merge job and reads
 * its output back from disk.
 */
#include "merge/MergeCommand.h"

#include "formats/ID3v1.h"
#include "formats/ID3v2.h"
#include "formats/ID3v2Pictures.h"
#include "merge/CUEsheet.h"
#include "merge/MergeJob.h"
#include "merge/MergePlan.h"
#include "merge/OutputTags.h"
#include "tests/support/FakeMergeSink.h"
#include "tests/support/FrameBuilder.h"
#include "tests/support/ID3v2Builder.h"
#include "tests/support/MergeRequests.h"
#include "tests/support/PictureBuilders.h"
#include "tests/support/RowName.h"
#include "tests/support/TagBuilders.h"
#include "tests/support/TempDir.h"

#include <filesystem>
#include <gtest/gtest.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace varnholt::test {
namespace {

TFileInfo Row(std::int32_t bitRate, const std::string& version = "MPEG 1",
              const std::string& channelMode = "Joint Stereo",
              const std::string& layer = "Layer III", std::int32_t sampleRate = 44100)
{
    TFileInfo info;
    info.BitRate = bitRate;
    info.Version = version;
    info.ChannelMode = channelMode;
    info.Layer = layer;
    info.SampleRate = sampleRate;
    info.Emphasis = "None";
    info.IsOriginal = true;
    return info;
}

// `row` after `change`.
template <typename Change> TFileInfo With(TFileInfo row, Change change)
{
    // The row came in by value, so `change` edits a copy and the caller's row stays as it was.
    change(row);
    return row;
}

// The differences in short: "Key[!] value=rows value=rows | ...", "!" for a harmful figure.
std::string Brief(const std::vector<FormatDifferenceRec>& differences)
{
    std::string text;
    for (const FormatDifferenceRec& difference : differences) {
        if (!text.empty())
            text += " | ";
        // The "!" marks harm in the text itself, so the grading test can tell from the expected
        // string alone whether a harmful figure is due. No value in the cases may contain one.
        text += FormatFieldKey(difference.Field) + (difference.Harmful ? "!" : "");
        // Rows are indices into the list given to FormatDifferences: 128 kbit/s in rows 0 and 2
        // comes out as " 128=0,2".
        for (const FormatValueRec& value : difference.Values) {
            text += " " + value.Value + "=";
            for (std::size_t i = 0; i < value.Rows.size(); ++i)
                text += (i > 0 ? "," : "") + std::to_string(value.Rows[i]);
        }
    }
    return text;
}

// An empty Expected stands for two rows without any difference.
struct GradingCase {
    std::string Name;
    TFileInfo Other; // row 1, against Row(128) as row 0
    std::string Expected;
};

class FormatGradingTest : public ::testing::TestWithParam<GradingCase> {};

// Each figure against the first row: harmful or harmless, its values with their rows.
TEST_P(FormatGradingTest, EachFigure)
{
    // Row(128) goes in first, so in the expected texts "=0" is its value and "=1" is the value of
    // the case's row.
    const std::vector<FormatDifferenceRec> differences =
        FormatDifferences({Row(128), GetParam().Other});
    EXPECT_EQ(Brief(differences), GetParam().Expected);
    // The expected text decides this too: harm is due exactly when it holds a "!".
    EXPECT_EQ(HasHarmfulDifference(differences),
              GetParam().Expected.find('!') != std::string::npos);
    // The grade goes with the field and not with the values: 128 against 192 kbit/s is as harmless
    // as 128 against 64.
    for (const FormatDifferenceRec& difference : differences)
        EXPECT_EQ(difference.Harmful, FormatFieldHarmful(difference.Field));
}

// An unknown channel mode counts as "?" channels, which differs from 2 and is therefore harmful,
// and it gives no ChannelMode entry, just like mono. Versions are compared with their case, so
// "mpeg 1" is a value of its own.
INSTANTIATE_TEST_SUITE_P(
    Cases, FormatGradingTest,
    ::testing::Values(
        GradingCase{"Same", Row(128), ""},
        GradingCase{"SampleRate", Row(128, "MPEG 1", "Joint Stereo", "Layer III", 48000),
                    "SampleRate! 44100=0 48000=1"},
        // Mono against two channels is the channel count; the mode among two channels is not
        // compared with a mono row.
        GradingCase{"Mono", Row(128, "MPEG 1", "Mono"), "Channels! 2=0 1=1"},
        GradingCase{"UnknownMode", Row(128, "MPEG 1", "Unknown"), "Channels! 2=0 ?=1"},
        GradingCase{"Version", Row(128, "MPEG 2"), "Version! MPEG 1=0 MPEG 2=1"},
        GradingCase{"VersionCase", Row(128, "mpeg 1"), "Version! MPEG 1=0 mpeg 1=1"},
        GradingCase{"Layer", Row(128, "MPEG 1", "Joint Stereo", "Layer II"),
                    "Layer! Layer III=0 Layer II=1"},
        GradingCase{"BitRate", Row(192), "BitRate 128=0 192=1"},
        GradingCase{"Stereo", Row(128, "MPEG 1", "Stereo"), "ChannelMode Joint Stereo=0 Stereo=1"},
        GradingCase{"DualChannel", Row(128, "MPEG 1", "Dual Channel"),
                    "ChannelMode Joint Stereo=0 Dual Channel=1"},
        GradingCase{"Emphasis", With(Row(128), [](TFileInfo& r) { r.Emphasis = "50/15 ms"; }),
                    "Emphasis None=0 50/15 ms=1"},
        GradingCase{"CRC", With(Row(128), [](TFileInfo& r) { r.HasCRC = true; }),
                    "CRC No CRC=0 CRC=1"},
        GradingCase{"Copyright", With(Row(128), [](TFileInfo& r) { r.Copyrighted = true; }),
                    "Copyright No Copyright=0 Copyright=1"},
        GradingCase{"Original", With(Row(128), [](TFileInfo& r) { r.IsOriginal = false; }),
                    "Original Original=0 No Original=1"},
        // Everything at once: the harmful figures first, each group in its fixed order.
        GradingCase{"HarmfulFirst",
                    With(Row(64, "MPEG 2", "Mono", "Layer II", 22050),
                         [](TFileInfo& r) {
                             // Set before the emphasis, yet expected after it: the order of the
                             // entries comes from the fields, not from the order in which they
                             // were changed.
                             r.HasCRC = true;
                             r.Emphasis = "CCIT J.17";
                         }),
                    "SampleRate! 44100=0 22050=1 | Channels! 2=0 1=1 | Version! MPEG 1=0 "
                    "MPEG 2=1 | Layer! Layer III=0 Layer II=1 | BitRate 128=0 64=1 | "
                    "Emphasis None=0 CCIT J.17=1 | CRC No CRC=0 CRC=1"}),
    test::RowName());

// Every row counts, not only the first that differs; the channel mode only among the rows with
// two channels, so a mono row leaves it out.
TEST(FormatDifferencesTest, ValuesWithTheirRows)
{
    // Values stand in the order in which the rows first bring them, not sorted: 160 comes after
    // 192 because row 2 brings it.
    EXPECT_EQ(Brief(FormatDifferences({Row(128), Row(192), Row(160)})),
              "BitRate 128=0 192=1 160=2");
    // Each figure groups the rows for itself: rows 0 and 2 share 128 kbit/s, but by channel mode
    // row 2 stands alone and row 0 goes with rows 1 and 3.
    EXPECT_EQ(
        Brief(FormatDifferences({Row(128), Row(192), Row(128, "MPEG 1", "Stereo"), Row(192)})),
        "BitRate 128=0,2 192=1,3 | ChannelMode Joint Stereo=0,1,3 Stereo=2");
    // 44.1 kHz stereo, 48 kHz stereo, 22.05 kHz mono.
    EXPECT_EQ(Brief(FormatDifferences({Row(128, "MPEG 1", "Stereo"),
                                       Row(128, "MPEG 1", "Stereo", "Layer III", 48000),
                                       Row(64, "MPEG 2", "Mono", "Layer III", 22050)})),
              "SampleRate! 44100=0 48000=1 22050=2 | Channels! 2=0,1 1=2 | Version! MPEG 1=0,1 "
              "MPEG 2=2 | BitRate 128=0,1 64=2");
    // Row 2 counts as one channel under Channels and is missing from both kinds of stereo under
    // ChannelMode.
    EXPECT_EQ(Brief(FormatDifferences(
                  {Row(128), Row(128, "MPEG 1", "Stereo"), Row(128, "MPEG 1", "Mono")})),
              "Channels! 2=0,1 1=2 | ChannelMode Joint Stereo=0 Stereo=1");
    // Equal rows, a single row and no rows at all give an empty list, so a caller needs no check
    // of the row count first.
    EXPECT_TRUE(FormatDifferences({Row(128), Row(128), Row(128)}).empty());
    EXPECT_TRUE(FormatDifferences({Row(128)}).empty());
    EXPECT_TRUE(FormatDifferences({}).empty());
}

// The lines of a difference: the Part's line naming the figure, what players do (harmful ones
// only), then each value with all its files when few, else their count and the first names.
TEST(FormatDifferencesTest, LinesWithValuesAndFiles)
{
    const std::vector<std::string> names{"a.mp3", "b.mp3", "c.mp3", "d.mp3", "e.mp3", "f.mp3"};
    // Row 1 alone gets 48000 Hz and 160 kbit/s, row 0 keeps 128 and rows 2 to 5 get 192. The
    // sampling rates thus split the files 5 to 1, the bit rates 1 to 1 to 4.
    std::vector<TFileInfo> rows(6, Row(128));
    rows[1].SampleRate = 48000;
    rows[1].BitRate = 160;
    for (std::size_t r = 2; r < rows.size(); ++r)
        rows[r].BitRate = 192;
    const std::vector<FormatDifferenceRec> differences = FormatDifferences(rows);
    ASSERT_EQ(differences.size(), 2u);
    // Five files are too many to list, so their count and the first three names are given. The
    // four files at 192 kbit/s below are still named in full, which puts the limit between four
    // and five.
    EXPECT_EQ(FormatDifferenceLines(differences[0], names),
              (std::vector<std::string>{
                  "MP3s have different Samplingrates.",
                  "Players play the later part too fast or too slow, or stop where it starts.",
                  "  44100 Hz: 5 files: a.mp3, c.mp3, d.mp3, ...", "  48000 Hz: b.mp3"}));
    EXPECT_EQ(
        FormatDifferenceLines(differences[1], names),
        (std::vector<std::string>{"MP3s have different Bitrates.", "  128 kbps: a.mp3",
                                  "  160 kbps: b.mp3", "  192 kbps: c.mp3, d.mp3, e.mp3, f.mp3"}));
    // The same value texts on a single line, joined by "; ", without the line that names the
    // figure.
    EXPECT_EQ(FormatValuesText(differences[1], names),
              "128 kbps: a.mp3; 160 kbps: b.mp3; 192 kbps: c.mp3, d.mp3, e.mp3, f.mp3");

    // Many values (a folder of VBR files): the first few, then the others counted.
    std::vector<TFileInfo> many;
    std::vector<std::string> manyNames;
    // Nine rows with nine different bit rates, 100 to 108; the tenth row, added after the loop,
    // repeats 107, so that values and files give different counts.
    for (std::int32_t r = 0; r < 9; ++r) {
        many.push_back(Row(100 + r));
        manyNames.push_back(std::to_string(r) + ".mp3");
    }
    many.push_back(Row(107));
    const std::vector<std::string> manyLines =
        FormatDifferenceLines(FormatDifferences(many).at(0), manyNames);
    // The line naming the figure, the shown values and the line that counts the rest. Bit rate is
    // harmless, so no sentence about players comes in between.
    ASSERT_EQ(manyLines.size(), 1 + FormatShownValues + 1);
    EXPECT_EQ(manyLines[1], "  100 kbps: 0.mp3");
    EXPECT_EQ(manyLines[FormatShownValues], "  105 kbps: 5.mp3");
    // Six values, 100 to 105, are shown. Left are 106, 107 and 108, three values, and since two
    // rows have 107 they stand for four files.
    EXPECT_EQ(manyLines.back(), "  and 3 other values in 4 files");
    // One value more than is shown: the rows 100 to 106 remain, 106 is the only one left to count,
    // and both nouns must turn to the singular.
    many.resize(FormatShownValues + 1);
    EXPECT_EQ(FormatDifferenceLines(FormatDifferences(many).at(0), manyNames).back(),
              "  and 1 other value in 1 file");

    // Every field has its line and, when harmful, a sentence of what players do.
    const std::vector<std::pair<FormatField, std::string>> lines{
        {FormatField::SampleRate, "MP3s have different Samplingrates."},
        {FormatField::Channels, "MP3s have different Channel counts."},
        {FormatField::Version, "MP3s have different Version."},
        {FormatField::Layer, "MP3s have different Layers."},
        {FormatField::BitRate, "MP3s have different Bitrates."},
        {FormatField::ChannelMode, "MP3s have different Channelmodes."},
        {FormatField::Emphasis, "MP3s have different Emphasis."},
        {FormatField::CRC, "MP3s have different CRC settings."},
        {FormatField::Copyright, "MP3s have different Copyright flags."},
        {FormatField::Original, "MP3s have different Original flags."}};
    for (const auto& [field, line] : lines) {
        EXPECT_EQ(FormatFieldLine(field), line);
        EXPECT_EQ(FormatHarmText(field).empty(), !FormatFieldHarmful(field)) << line;
    }
    // A Channels value is kept as a bare count, which is what the differences compare; it becomes
    // words only when it is shown.
    EXPECT_EQ(FormatValueText(FormatField::Channels, "1"), "mono");
    EXPECT_EQ(FormatValueText(FormatField::Channels, "2"), "two channels");
}

// What a merge that converts the odd inputs leaves: bit rates and the kinds of stereo; mono,
// version, layer and sampling rate go.
TEST(FormatDifferencesTest, ConversionLeavesOnlyHarmlessOnes)
{
    // All four harmful figures differ here as well: row 1 in sampling rate, channels, version and
    // layer, row 3 in sampling rate. The two harmless ones that remain keep their order.
    const std::vector<FormatDifferenceRec> left = DifferencesLeftByConversion(FormatDifferences(
        {Row(128), Row(192, "MPEG 2", "Mono", "Layer II", 22050), Row(128, "MPEG 1", "Stereo"),
         Row(128, "MPEG 1", "Joint Stereo", "Layer III", 48000)}));
    ASSERT_EQ(left.size(), 2u);
    EXPECT_EQ(left[0].Field, FormatField::BitRate);
    EXPECT_EQ(left[1].Field, FormatField::ChannelMode);
    // Only the two kinds of stereo are expected; row 1 is mono and never was among the channel
    // mode's values.
    ASSERT_EQ(left[1].Values.size(), 2u);
    EXPECT_EQ(left[1].Values[0].Value, "Joint Stereo");
    EXPECT_EQ(left[1].Values[1].Value, "Stereo");
    // Mono against one kind of stereo leaves nothing.
    EXPECT_TRUE(
        DifferencesLeftByConversion(FormatDifferences({Row(128), Row(128, "MPEG 1", "Mono")}))
            .empty());
}

// The flag given to FillOutputID3v1 and FillOutputID3v2 picks the source. False takes the stored
// values and leaves the named file aside; true takes the file's tag and leaves the stored values
// aside, even when the file has no tag.
class FillTagsTest : public TempDirTest {};

TEST_F(FillTagsTest, ID3v1FromStoredValues)
{
    // ID3v1 has one byte each for genre and track. Genre -1 becomes 0 and 255 stays 255; a track
    // too large for the byte keeps its low eight bits, so 300 becomes 300 - 256 = 44.
    const struct {
        std::int32_t Genre;
        std::int32_t Track;
        std::uint8_t ExpectedGenre;
        std::uint8_t ExpectedTrack;
    } rows[] = {{-1, 3, 0, 3}, {255, 0, 255, 0}, {17, 300, 17, 44}};
    for (const auto& row : rows) {
        ID3v1Values stored;
        // The trailing spaces must be gone in the output tag.
        stored.Title = "Title  ";
        stored.Artist = "Artist";
        stored.Album = "Album";
        stored.Year = "1999";
        stored.Comment = "Comment";
        stored.Track = row.Track;
        stored.GenreIndex = row.Genre;
        TID3v1 out;
        // This test never writes unused.mp3: with the flag off, the fill has to work without the
        // file.
        FillOutputID3v1(out, false, File("unused.mp3"), stored);
        EXPECT_EQ(out.Title(), "Title");
        EXPECT_EQ(out.Artist(), "Artist");
        EXPECT_EQ(out.Album(), "Album");
        EXPECT_EQ(out.Year(), "1999");
        EXPECT_EQ(out.Comment(), "Comment");
        EXPECT_EQ(out.Track(), row.ExpectedTrack) << "stored track " << row.Track;
        EXPECT_EQ(out.GenreID(), row.ExpectedGenre) << "stored genre " << row.Genre;
    }
}

TEST_F(FillTagsTest, ID3v1FromFirstFile)
{
    ID3v1Fields fields;
    fields.Title = "First";
    fields.Artist = "Band";
    fields.Album = "Record";
    fields.Year = "2001";
    fields.Comment = "Note";
    fields.Track = 9;
    fields.Genre = 13;
    const std::string tagged = File("tagged.mp3");
    // An ID3v1 tag is the last 128 bytes of a file, so the filler goes in front of it.
    WriteFileBytes(tagged, Concat({ByteVector(500, 0), BuildID3v1(fields)}));
    const std::string untagged = File("untagged.mp3");
    WriteFileBytes(untagged, ByteVector(500, 0));
    ID3v1Values stored;
    // Unlike anything in the file's tag, so a stored value that slips through shows up in the
    // comparisons.
    stored.Title = "Stored";
    stored.GenreIndex = 5;

    TID3v1 out;
    FillOutputID3v1(out, true, tagged, stored);
    EXPECT_EQ(out.Title(), "First");
    EXPECT_EQ(out.Artist(), "Band");
    EXPECT_EQ(out.Album(), "Record");
    EXPECT_EQ(out.Year(), "2001");
    EXPECT_EQ(out.Comment(), "Note");
    EXPECT_EQ(out.Track(), 9);
    EXPECT_EQ(out.GenreID(), 13);

    // Without a tag (or an unreadable file) everything is emptied, genre 0, not the stored ones.
    for (const auto& name : {untagged, File("missing.mp3")}) {
        // On the first pass `out` still holds the values of tagged.mp3, so the empty results show
        // that a fill clears the old fields and does not merely skip them.
        FillOutputID3v1(out, true, name, stored);
        EXPECT_EQ(out.Title(), "");
        EXPECT_EQ(out.Artist(), "");
        EXPECT_EQ(out.Album(), "");
        EXPECT_EQ(out.Year(), "");
        EXPECT_EQ(out.Comment(), "");
        EXPECT_EQ(out.Track(), 0);
        EXPECT_EQ(out.GenreID(), 0);
    }
}

TEST_F(FillTagsTest, ID3v2FromStoredValues)
{
    ID3v2Values stored;
    stored.Title = " Title ";
    stored.Artist = "Artist";
    stored.Album = "Album";
    stored.Year = "1999";
    stored.Comment = "Comment";
    stored.Genre = "Jazz";
    stored.Track = 70000;
    TID3v2 out;
    FillOutputID3v2(out, false, File("unused.mp3"), stored);
    EXPECT_EQ(out.Title(), "Title");
    EXPECT_EQ(out.Artist(), "Artist");
    EXPECT_EQ(out.Album(), "Album");
    EXPECT_EQ(out.Year(), "1999");
    EXPECT_EQ(out.Comment(), "Comment");
    EXPECT_EQ(out.Genre(), "Jazz");
    // The stored track is cut to 16 bits: 70000 - 65536 = 4464.
    EXPECT_EQ(out.Track(), 70000 & 0xFFFF);
}

TEST_F(FillTagsTest, ID3v2FromFirstFile)
{
    const std::string tagged = File("tagged.mp3");
    // An ID3v2 tag stands at the start of the file, so here the filler follows it. The comment
    // frame has the language "eng" and an empty description; only its text "Note" is expected
    // back.
    WriteFileBytes(tagged, Concat({TID3v2Builder(3)
                                       .Text("TIT2", "First")
                                       .Text("TPE1", "Band")
                                       .Text("TALB", "Record")
                                       .Text("TYER", "2001")
                                       .Text("TRCK", "4")
                                       .Text("TCON", "Rock")
                                       .Frame("COMM", CommentContent(0, "eng", u"", u"Note"))
                                       .Build(),
                                   ByteVector(500, 0)}));
    const std::string untagged = File("untagged.mp3");
    WriteFileBytes(untagged, ByteVector(500, 0));
    ID3v2Values stored;
    stored.Title = "Stored";
    stored.Genre = "Jazz";

    TID3v2 out;
    FillOutputID3v2(out, true, tagged, stored);
    EXPECT_EQ(out.Title(), "First");
    EXPECT_EQ(out.Artist(), "Band");
    EXPECT_EQ(out.Album(), "Record");
    EXPECT_EQ(out.Year(), "2001");
    EXPECT_EQ(out.Track(), 4);
    EXPECT_EQ(out.Genre(), "Rock");
    EXPECT_EQ(out.Comment(), "Note");

    // The same object is filled again, so "First" and the other values of the tagged file have to
    // be cleared, and the stored title and genre must not take their place.
    FillOutputID3v2(out, true, untagged, stored);
    EXPECT_EQ(out.Title(), "");
    EXPECT_EQ(out.Artist(), "");
    EXPECT_EQ(out.Album(), "");
    EXPECT_EQ(out.Year(), "");
    EXPECT_EQ(out.Comment(), "");
    EXPECT_EQ(out.Genre(), "");
    EXPECT_EQ(out.Track(), 0);
}

// A path and the three names derived from it.
struct NameCase {
    std::string Path;
    std::string FileName;
    std::string Title;
    std::string Cue;
};

class OutputNamesTest : public ::testing::TestWithParam<NameCase> {};

TEST_P(OutputNamesTest, Derive)
{
    const auto& c = GetParam();
    // The file name only loses its folder, the title loses the last extension too, and the sheet's
    // name keeps the folder and changes that extension to ".cue": "a/b.c.mp2" gives "b.c.mp2",
    // "b.c" and "a/b.c.cue".
    EXPECT_EQ(FileNamePart(c.Path), c.FileName);
    EXPECT_EQ(TitleFromFileName(c.Path), c.Title);
    EXPECT_EQ(CueFileName(c.Path), c.Cue);
}

// Only a dot within the last part of the path can open an extension, so the one in "/music.v2/out"
// is no cut point. A dot at the very end is dropped with nothing behind it.
INSTANTIATE_TEST_SUITE_P(
    Cases, OutputNamesTest,
    ::testing::Values(NameCase{"/music/all.mp3", "all.mp3", "all", "/music/all.cue"},
                      NameCase{"all.mp3", "all.mp3", "all", "all.cue"},
                      NameCase{"/music/no extension", "no extension", "no extension",
                               "/music/no extension.cue"},
                      NameCase{"/music.v2/out", "out", "out", "/music.v2/out.cue"},
                      NameCase{"a/b.c.mp2", "b.c.mp2", "b.c", "a/b.c.cue"},
                      NameCase{"a/trailing.", "trailing.", "trailing", "a/trailing.cue"},
                      // A name that starts with a dot is all stem: the dot opens no extension.
                      NameCase{".mp3", ".mp3", ".mp3", ".mp3.cue"},
                      NameCase{".hidden.mp3", ".hidden.mp3", ".hidden", ".hidden.cue"},
                      NameCase{"dir.v2/.x", ".x", ".x", "dir.v2/.x.cue"}));

// The four inputs have the same audio and differ in their tags: both kinds, ID3v1 only, none, and
// both with an ID3v2 tag that lacks a title. Build keeps the whole sheet in m_sheet, so a test has
// to call it before looking at the sheet's header or text.
class CueSheetBuildTest : public TempDirTest {
protected:
    void SetUp() override
    {
        // Ten frames of 417 bytes each: 4170 audio bytes at 128 kbit/s.
        const ByteVector audio = MakeFrames(FrameSpec{}, 10);
        ID3v1Fields v1;
        v1.Title = "V1 title";
        v1.Artist = "V1 artist";
        const ByteVector bothV2 =
            TID3v2Builder(3).Text("TIT2", "V2 title").Text("TPE1", "V2 artist").Build();
        const ByteVector noTitleV2 = TID3v2Builder(3).Text("TPE1", "V2 only artist").Build();
        m_inputs = {File("both.mp3"), File("v1only.mp3"), File("none.mp3"), File("notitle.mp3")};
        // ID3v2 goes in front of the audio and ID3v1 behind it, where readers look for them.
        WriteFileBytes(m_inputs[0], Concat({bothV2, audio, BuildID3v1(v1)}));
        WriteFileBytes(m_inputs[1], Concat({audio, BuildID3v1(v1)}));
        WriteFileBytes(m_inputs[2], audio);
        WriteFileBytes(m_inputs[3], Concat({noTitleV2, audio, BuildID3v1(v1)}));
    }

    // Plans a merge of all four inputs, without running it, and returns each track's title and
    // performer in the order of the inputs.
    std::vector<std::pair<std::string, std::string>> Build(CueTitleMode mode)
    {
        // SetUp creates no folder "sub", as planning writes no output. The folder also shows that
        // the sheet names the output without its path, as "all.mp3".
        MergeRequestRec request = JoinRequest(m_inputs, File("sub/all.mp3"));
        request.CreateCue = true;
        request.CueMode = mode;
        m_sheet = PlanMerge(request).CueSheet;
        std::vector<std::pair<std::string, std::string>> tracks;
        for (const auto& track : m_sheet.Tracks()) {
            tracks.emplace_back(track.Title, track.Performer);
            // The tags' bytes must not count as playing time: each track lasts 4170 * 8 / 128000 =
            // 0.260625 seconds, whatever tags its file has.
            EXPECT_NEAR(static_cast<double>(track.Duration), 4170.0 * 8 / 128000, 1e-9);
        }
        return tracks;
    }

    std::vector<std::string> m_inputs;
    TCueSheet m_sheet;
};

using Tracks = std::vector<std::pair<std::string, std::string>>;

TEST_F(CueSheetBuildTest, TitleModes)
{
    // Titles from file names leave the tags unread in the result: there is no performer, even for
    // the files that have an artist.
    EXPECT_EQ(Build(CueTitleMode::FileNames),
              (Tracks{{"both", ""}, {"v1only", ""}, {"none", ""}, {"notitle", ""}}));
    EXPECT_EQ(m_sheet.FileName, "all.mp3");
    EXPECT_EQ(m_sheet.Title, "");
    EXPECT_EQ(m_sheet.Performer, "");

    // An input without the wanted tag falls back to its file name with an empty performer, as
    // none.mp3 does. With ID3v2 wanted, further down, v1only.mp3 falls back to its ID3v1 tag
    // first.
    EXPECT_EQ(Build(CueTitleMode::ID3v1), (Tracks{{"V1 title", "V1 artist"},
                                                  {"V1 title", "V1 artist"},
                                                  {"none", ""},
                                                  {"V1 title", "V1 artist"}}));
    // An ID3v2 tag without a title still counts: its empty title, not the ID3v1 one.
    EXPECT_EQ(Build(CueTitleMode::ID3v2), (Tracks{{"V2 title", "V2 artist"},
                                                  {"V1 title", "V1 artist"},
                                                  {"none", ""},
                                                  {"", "V2 only artist"}}));
}

TEST_F(CueSheetBuildTest, NoModeGivesOnlyTheHeader)
{
    EXPECT_TRUE(Build(CueTitleMode::None).empty());
    // Without tracks the text ends after the FILE line. Lines end in CR LF, also on platforms
    // whose own line end is a plain LF.
    EXPECT_EQ(m_sheet.Text(), "TITLE     \"\"\r\nPERFORMER \"\"\r\nFILE \"all.mp3\" MP3\r\n");
}

// The first input's pictures through the plan and a whole merge, and a front cover given in
// their place.
class MergePicturesTest : public TempDirTest {
protected:
    void SetUp() override
    {
        m_first = File("first.mp3");
        m_second = File("second.mp3");
        m_audio = MakeFrames(FrameSpec{}, 6);
        // A front cover of 1 MiB (with FF 00 / FF E0 pairs) and a small second picture with a
        // UTF-16 description, in this order.
        m_bodies = {ApicContent(0, "image/jpeg", 3, u"", PictureData(1u << 20)),
                    ApicContent(1, "image/png", 4, u"Rückseite", PictureData(3000))};
        WriteFileBytes(m_first, Concat({TID3v2Builder(3)
                                            .Text("TIT2", "First")
                                            .Frame("APIC", m_bodies[0])
                                            .Frame("APIC", m_bodies[1])
                                            .Build(),
                                        m_audio}));
        // No tag at all, so this file can also serve as a first input that brings no pictures.
        WriteFileBytes(m_second, m_audio);
    }

    // Joins both files with an ID3v2 tag, taken from the first one or from the request's own
    // values, which are left empty. The VBR header fix and the chapters are off so that the output
    // is just the tag and the two audio parts, which the size check of the whole merge counts on.
    MergeRequestRec Request(bool firstID3v2) const
    {
        MergeRequestRec request;
        request.InputNames = {m_first, m_second};
        request.OutputName = File("out.mp3");
        request.AddID3v2 = true;
        request.FirstID3v2 = firstID3v2;
        request.FixVBRHeader = false;
        request.AddChapters = false;
        return request;
    }

    // Whole frame bodies in their order, so one comparison covers encoding, MIME type, picture
    // type, description, image data and the sequence of the pictures.
    static std::vector<ByteVector> Bodies(const std::vector<PictureInfo>& pictures)
    {
        std::vector<ByteVector> bodies;
        for (const PictureInfo& picture : pictures)
            bodies.push_back(picture.BodyCopy());
        return bodies;
    }

    std::string m_first, m_second;
    ByteVector m_audio;
    std::vector<ByteVector> m_bodies;
};

TEST_F(MergePicturesTest, FirstInputsPicturesAreCarriedByteForByte)
{
    const MergeRequestRec request = Request(true);
    // The plan by itself comes first: if this holds and the checks on the written file fail, the
    // pictures were lost in writing.
    EXPECT_EQ(Bodies(PlanMerge(request).ID3v2Tag.Pictures()), m_bodies);

    TMergeJob job;
    TFakeMergeSink sink;
    ASSERT_TRUE(job.StartMerge(request, sink));
    // The merge has its result only once the done message has been awaited and handed back to the
    // job, so the output file is read after this and not before.
    const auto result = job.HandleMergeDone(sink.WaitDone());
    ASSERT_TRUE(result.has_value());
    ASSERT_TRUE(result->Ok()) << result->Copy.Reason;

    std::vector<PictureInfo> written;
    ASSERT_TRUE(LoadPicturesFromFile(request.OutputName, written));
    EXPECT_EQ(Bodies(written), m_bodies);
    TID3v2 tag;
    ASSERT_TRUE(tag.LoadFromFile(request.OutputName));
    EXPECT_EQ(tag.Title(), "First");
    // The audio follows the tag unchanged: the tag's size was right before the copy.
    const ByteVector out = ReadFileBytes(request.OutputName);
    // Size() has to cover the whole tag with its header: it is both the tag's share of the file
    // and the offset of the first audio byte.
    ASSERT_EQ(out.size(), static_cast<std::size_t>(tag.Size()) + 2 * m_audio.size());
    EXPECT_TRUE(
        BytesEqual(Concat({m_audio, m_audio}), ByteVector(out.begin() + tag.Size(), out.end())));
}

TEST_F(MergePicturesTest, NoPicturesUnlessTheTagComesFromTheFirstInput)
{
    EXPECT_TRUE(PlanMerge(Request(false)).ID3v2Tag.Pictures().empty());
    // Either switch alone is enough to drop the pictures: above the tag is written but not taken
    // from the first input, here no tag is asked for.
    MergeRequestRec noTag = Request(true);
    noTag.AddID3v2 = false;
    EXPECT_TRUE(PlanMerge(noTag).ID3v2Tag.Pictures().empty());
    // A first input without a tag (or one that cannot be read) brings none.
    MergeRequestRec untagged = Request(true);
    // The file with the pictures is still among the inputs, but second; it must not step in for a
    // first input that has none.
    untagged.InputNames = {m_second, m_first};
    EXPECT_TRUE(PlanMerge(untagged).ID3v2Tag.Pictures().empty());
    untagged.InputNames = {File("missing.mp3"), m_first};
    EXPECT_TRUE(PlanMerge(untagged).ID3v2Tag.Pictures().empty());
}

// A picture too large to carry is left out with a warning naming the file and the picture; the
// picture behind it is carried all the same.
TEST_F(MergePicturesTest, PictureOverTheCapIsLeftOutWithAWarning)
{
    // A whole tag is built only to get its one frame: an ID3v2 header is 10 bytes long, and
    // without it the frame can stand behind the large picture in the same tag.
    const ByteVector small = TID3v2Builder(3).Frame("APIC", m_bodies[1]).Build();
    LargePictureSpec spec;
    // One byte over the cap: 16 * 1024 * 1024 = 16777216, plus 1 gives the 16777217 bytes named in
    // the warning.
    spec.DataBytes = MaxCarriedPictureBytes + 1;
    spec.After = ByteVector(small.begin() + 10, small.end()); // the frame, without the header
    // Replaces the first.mp3 written by SetUp, so Request() needs no change to use it.
    WriteHoledFile(m_first, LargePictureTag(spec), m_audio);

    const MergePlan plan = PlanMerge(Request(true));
    EXPECT_EQ(Bodies(plan.ID3v2Tag.Pictures()), std::vector<ByteVector>{m_bodies[1]});
    EXPECT_EQ(plan.Warnings, std::vector<std::string>{
                                 m_first + ": picture 1 (front cover, image/jpeg) is left out: its "
                                           "image data is larger than 16 MiB (16777217 bytes)"});
    // Pictures not asked for are not read, and nothing is said of them.
    EXPECT_TRUE(PlanMerge(Request(false)).Warnings.empty());
}

TEST(LeftOutPictureWarningTest, NamesFilePictureAndReason)
{
    EXPECT_EQ(LeftOutPictureWarning("a.mp3", {2, PictureTypeBackCover, "image/png", 20000000,
                                              LeftOutReason::DataTooLarge}),
              "a.mp3: picture 2 (back cover, image/png) is left out: its image data is larger "
              "than 16 MiB (20000000 bytes)");
    // Type 17 is given by its number, and an empty MIME type is left out together with its comma.
    EXPECT_EQ(LeftOutPictureWarning("b.mp3", {1, 17, "", 17000000, LeftOutReason::DataTooLarge}),
              "b.mp3: picture 1 (type 17) is left out: its image data is larger than 16 MiB "
              "(17000000 bytes)");
    // With type 0 and no MIME type the parentheses go too. For this reason the byte count, 70000
    // here, is not part of the text.
    EXPECT_EQ(LeftOutPictureWarning("c.mp3", {3, 0, "", 70000, LeftOutReason::HeadTooLarge}),
              "c.mp3: picture 3 is left out: its MIME type and description take more than 64 KiB");
}

TEST_F(MergePicturesTest, FrontCoverReplacesTheFirstInputsPictures)
{
    const std::string coverName = File("cover.png");
    WriteFileBytes(coverName, PngImage(64, 48));
    const CoverFileInfo cover = LoadCoverFile(coverName);
    ASSERT_EQ(cover.Result, CoverCheck::Accepted);
    // The MIME type comes from the kind of image that LoadCoverFile reports, so the data of an
    // accepted file is labelled with what was found in it.
    const PictureInfo front = BuildFrontCover(cover.Data, ImageMimeType(cover.Kind));

    // The cover must be the only picture in both cases: with the first input's tag it takes the
    // place of that tag's two pictures, and without it it is simply added.
    for (const bool firstID3v2 : {false, true}) {
        MergeRequestRec request = Request(firstID3v2);
        request.FrontCover = front;
        const MergePlan plan = PlanMerge(request);
        ASSERT_EQ(plan.ID3v2Tag.Pictures().size(), 1u) << firstID3v2;
        const PictureInfo& picture = plan.ID3v2Tag.Pictures().front();
        EXPECT_EQ(picture.PictureType, PictureTypeFrontCover);
        EXPECT_EQ(picture.MimeType, "image/png");
        EXPECT_TRUE(
            BytesEqual(cover.Data, ByteVector(picture.Data().begin(), picture.Data().end())));
        EXPECT_EQ(picture.ImageData, front.ImageData); // held once, not copied
        // The texts still follow the request.
        EXPECT_EQ(plan.ID3v2Tag.Title(), firstID3v2 ? "First" : "");
    }
}

// The names a merge would replace, checked before anything is asked: each existing one must be
// a regular file (or a link to one) that is none of the inputs.
class CheckOutputNamesTest : public TempDirTest {
protected:
    // in.mp3 is the second input, so a refusal for it shows that the output is compared with more
    // than the first one.
    void SetUp() override
    {
        WriteFileBytes(File("in.mp3"), BytesOf("input"));
        WriteFileBytes(File("other.mp3"), BytesOf("input"));
        m_request.InputNames = {File("other.mp3"), File("in.mp3")};
    }
    // Sets both the output name and the sheet flag on every call, so no row of a table inherits
    // them from the row before.
    std::optional<OutputRefusalRec> Check(const std::string& output, bool cue = false)
    {
        m_request.OutputName = File(output);
        m_request.CreateCue = cue;
        return CheckOutputNames(m_request);
    }
    MergeRequestRec m_request;
};

TEST_F(CheckOutputNamesTest, RefusedBeforeAnyQuestion)
{
    std::filesystem::create_directory(File("folder.mp3"));
    // Opening a FIFO waits for the other end, so a check that opened the file to find out what it
    // is would hang here.
    ASSERT_EQ(::mkfifo(File("fifo.mp3").c_str(), 0600), 0);
    // A hard link has another name but is the same file, so comparing paths would miss it, and
    // writing to it would overwrite the input.
    ASSERT_EQ(::link(File("in.mp3").c_str(), File("hard.mp3").c_str()), 0);
    std::filesystem::create_symlink(File("in.mp3"), File("soft.mp3"));
    // Only the sheet's name leads to an input; sheet.mp3 itself does not exist. The same output is
    // therefore accepted without a sheet and refused with one.
    ASSERT_EQ(::link(File("in.mp3").c_str(), File("sheet.cue").c_str()), 0);
    WriteFileBytes(File("old.mp3"), BytesOf("an old output"));
    WriteFileBytes(File("old.cue"), BytesOf("an old sheet"));
    // No Problem means no refusal is due. Named is the file the refusal must blame, which is the
    // sheet and not the output in the last row.
    const struct {
        const char* Output;
        bool Cue;
        std::optional<OutputProblem> Problem;
        const char* Named;
    } rows[] = {
        {"new.mp3", true, std::nullopt, ""},
        {"old.mp3", true, std::nullopt, ""}, // replaced after the question
        {"folder.mp3", false, OutputProblem::IsFolder, "folder.mp3"},
        {"fifo.mp3", false, OutputProblem::NotRegularFile, "fifo.mp3"},
        {"in.mp3", false, OutputProblem::IsInput, "in.mp3"},
        {"hard.mp3", false, OutputProblem::IsInput, "hard.mp3"},
        {"soft.mp3", false, OutputProblem::IsInput, "soft.mp3"},
        {"sheet.mp3", false, std::nullopt, ""},
        {"sheet.mp3", true, OutputProblem::IsInput, "sheet.cue"},
    };
    for (const auto& row : rows) {
        const std::optional<OutputRefusalRec> refusal = Check(row.Output, row.Cue);
        // Has to stop the test on a mismatch: the lines below read both optionals once a refusal
        // is there.
        ASSERT_EQ(refusal.has_value(), row.Problem.has_value()) << row.Output << " " << row.Cue;
        if (!refusal)
            continue;
        EXPECT_EQ(refusal->Problem, *row.Problem) << row.Output;
        EXPECT_EQ(refusal->FileName, File(row.Named)) << row.Output;
    }
}

// The names a merge would replace, for the overwrite question: the output and, with a sheet, the
// sheet, each when something stands at its name (also a link that leads to no file).
TEST_F(CheckOutputNamesTest, ExistingNamesForTheOverwriteQuestion)
{
    // Equal rows, so the calls with these report no format difference and the names are looked at
    // alone.
    const std::vector<TFileInfo> rows = {Row(128), Row(128)};
    m_request.OutputName = File("out.mp3");
    EXPECT_TRUE(CheckMerge(m_request, rows).ExistingNames.empty());
    WriteFileBytes(File("out.cue"), BytesOf("an old sheet"));
    m_request.CreateCue = true;
    // The output itself does not exist yet, so the old sheet is listed by itself.
    EXPECT_EQ(CheckMerge(m_request, rows).ExistingNames, std::vector<std::string>{File("out.cue")});
    // Nothing creates gone.mp3, so a check that follows the link would find no file and leave
    // out.mp3 off the list.
    std::filesystem::create_symlink(File("gone.mp3"), File("out.mp3"));
    EXPECT_EQ(CheckMerge(m_request, rows).ExistingNames,
              (std::vector<std::string>{File("out.mp3"), File("out.cue")}));
    // out.cue is still on disk, but without a sheet to write it is not replaced and must not be
    // asked about.
    m_request.CreateCue = false;
    const MergeChecksRec checks = CheckMerge(m_request, rows);
    EXPECT_EQ(checks.ExistingNames, std::vector<std::string>{File("out.mp3")});
    EXPECT_FALSE(checks.Refusal.has_value());
    EXPECT_TRUE(checks.FormatDifferences.empty());
    // The refusal of CheckOutputNames comes with them.
    m_request.OutputName = File("in.mp3");
    // A refusal does not cut the checks short: the rows with 128 and 160 kbit/s still give their
    // one difference.
    const MergeChecksRec refused = CheckMerge(m_request, {Row(128), Row(160)});
    ASSERT_TRUE(refused.Refusal.has_value());
    EXPECT_EQ(refused.Refusal->Problem, OutputProblem::IsInput);
    ASSERT_EQ(refused.FormatDifferences.size(), 1u);
    EXPECT_EQ(refused.FormatDifferences[0].Field, FormatField::BitRate);
}

} // namespace
} // namespace varnholt::test
