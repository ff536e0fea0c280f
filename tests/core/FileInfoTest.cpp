/*
 * Pins the exact texts shown for analysed MPEG files: play times, seconds, list columns, the
 * status line and the details lines. Two tables of rows feed the number formatters directly, and
 * the row tests start from one sample record and change single fields. The file tests go the whole
 * way: they write real frames and tags to a temporary folder, let TMPEGaudio load the file, and
 * only then pass the analyser to DetailsLines and MakeFileInfo, whose record goes on to
 * ColumnTexts. Expected offsets and sizes are computed from the bytes written, so they follow the
 * length of the built tags.
 */
#include "merge/FileInfo.h"

#include "formats/MPEGaudio.h"
#include "tests/support/FrameBuilder.h"
#include "tests/support/ID3v2Builder.h"
#include "tests/support/RowName.h"
#include "tests/support/TagBuilders.h"
#include "tests/support/TempDir.h"

#include <cmath>
#include <gtest/gtest.h>

namespace varnholt {
namespace {

using test::ByteVector;
using test::Concat;

struct PlayTimeCase {
    const char* Name;
    long double Seconds;
    std::string Expected;
};

class FormatPlayTimeTest : public ::testing::TestWithParam<PlayTimeCase> {};

TEST_P(FormatPlayTimeTest, ShowsTotalHours)
{
    EXPECT_EQ(FormatPlayTime(GetParam().Seconds), GetParam().Expected);
}

// Two steps are told apart here: the time is first rounded to milliseconds, then cut to whole
// seconds. 59.9996 becomes 60.000 and shows 0:01:00, while 59.9994 becomes 59.999 and shows
// 0:00:59. Hours run on past 24 and are not padded. Infinity ends at 277777777:46:40, which is
// 1000000000000 seconds, and both NaN and negative times show as zero.
INSTANTIATE_TEST_SUITE_P(
    Table, FormatPlayTimeTest,
    ::testing::Values(
        PlayTimeCase{"Zero", 0, "0:00:00"}, PlayTimeCase{"SevenMinutes", 435, "0:07:15"},
        PlayTimeCase{"SecondsCutNotRounded", 59.9L, "0:00:59"},
        PlayTimeCase{"RoundedToMillisecondFirst", 59.9996L, "0:01:00"},
        PlayTimeCase{"BelowTheHalfMillisecond", 59.9994L, "0:00:59"},
        PlayTimeCase{"OneHour", 3600, "1:00:00"}, PlayTimeCase{"TenHours", 36000 + 61, "10:01:01"},
        PlayTimeCase{"LastSecondOfADay", 86399, "23:59:59"},
        PlayTimeCase{"RoundsIntoTheNextDay", 86399.9996L, "24:00:00"},
        PlayTimeCase{"WholeDay", 86400, "24:00:00"},
        PlayTimeCase{"TwentyFiveHours", 25 * 3600, "25:00:00"},
        PlayTimeCase{"AudiobookJoin", 30 * 3600 + 36 * 60 + 37.4L, "30:36:37"},
        PlayTimeCase{"HundredHours", 100 * 3600 + 59, "100:00:59"},
        PlayTimeCase{"Infinite", HUGE_VALL, "277777777:46:40"},
        PlayTimeCase{"NotANumber", NAN, "0:00:00"}, PlayTimeCase{"Negative", -5, "0:00:00"}),
    test::RowName());

struct SecondsCase {
    const char* Name;
    long double Seconds;
    std::string Separator;
    std::string Expected;
};

class FormatSecondsTest : public ::testing::TestWithParam<SecondsCase> {};

TEST_P(FormatSecondsTest, TwoDecimalsWithoutLeadingZero)
{
    EXPECT_EQ(FormatSeconds(GetParam().Seconds, GetParam().Separator), GetParam().Expected);
}

// Below one second the whole part is left out, so 0.5 gives .50, but rounding up to a full second
// brings it back: 0.996 gives 1.00. 86400.125 is exact in binary and so a true tie; it must go up
// to .13, where rounding half to even would give .12.
INSTANTIATE_TEST_SUITE_P(Table, FormatSecondsTest,
                         ::testing::Values(SecondsCase{"Zero", 0, ".", ".00"},
                                           SecondsCase{"Half", 0.5L, ".", ".50"},
                                           SecondsCase{"HalfWithComma", 0.5L, ",", ",50"},
                                           SecondsCase{"Example", 205.43L, ".", "205.43"},
                                           SecondsCase{"RoundsUp", 0.996L, ".", "1.00"},
                                           SecondsCase{"RoundsDown", 0.994L, ".", ".99"},
                                           SecondsCase{"OneDecimal", 12.3L, ".", "12.30"},
                                           SecondsCase{"Large", 86400.125L, ".", "86400.13"}),
                         test::RowName());

// A complete constant-bit-rate row. Tests copy it and change only the fields they are about, so a
// new value here changes the expected texts of several tests.
TFileInfo SampleInfo()
{
    TFileInfo info;
    info.FileName = "/music/album/01 Intro.mp3";
    info.Valid = true;
    info.Layer = "Layer III";
    info.BitRate = 128;
    info.SampleRate = 44100;
    info.ChannelMode = "Joint Stereo";
    info.Version = "MPEG 1";
    info.FileLength = 400000;
    info.Duration = 190;
    return info;
}

TEST(FileInfoTest, ColumnTextsOfACbrRow)
{
    // The folder is dropped from the name, and the size is cut rather than rounded: 400000 / 1024
    // is 390.6 and shows as 390 KB.
    const std::vector<std::string> expected = {"01 Intro.mp3", "128 kbps",         "44100",
                                               "Joint Stereo", "MPEG 1 Layer III", "390 KB",
                                               "0:03:10"};
    EXPECT_EQ(ColumnTexts(SampleInfo()), expected);
}

TEST(FileInfoTest, ColumnTextsOfAVbrRowAndSizeRounding)
{
    TFileInfo info = SampleInfo();
    info.FileName = "bare.mp2";
    // The sample's BitRate of 128 stays set, which shows that the VBR flag takes precedence over
    // it.
    info.VBRFound = true;
    // One byte short of 2 KB: cutting gives 1, rounding would give 2.
    info.FileLength = 2047;
    const auto texts = ColumnTexts(info);
    // Must stop the test on a wrong count, since the lines below index into the vector.
    ASSERT_EQ(texts.size(), 7u);
    EXPECT_EQ(texts[0], "bare.mp2");
    EXPECT_EQ(texts[1], "VBR");
    EXPECT_EQ(texts[5], "1 KB");
}

TEST(FileInfoTest, StatusLineSumsRows)
{
    TFileInfo first = SampleInfo();
    TFileInfo second = SampleInfo();
    second.Duration = 245;
    second.FileLength = 300000;
    // 190 + 245 seconds make 435, or 0:07:15. Bytes are added before the division: 700000 / 1024
    // is cut to 683, while adding the already cut sizes 390 and 292 would give 682.
    EXPECT_EQ(StatusLine({first, second}), "2 Files / 0:07:15 / 683 KB");
    EXPECT_EQ(StatusLine({}), "0 Files / 0:00:00 / 0 KB");

    // Totals beyond a day and beyond 32 bits.
    first.Duration = 20 * 3600;
    second.Duration = 5 * 3600;
    // The 64-bit type is needed before the shift, as 3 << 30 does not fit a 32-bit int. Two such
    // files make 6442450944 bytes, or 6291456 KB.
    first.FileLength = std::int64_t{3} << 30;
    second.FileLength = std::int64_t{3} << 30;
    EXPECT_EQ(StatusLine({first, second}), "2 Files / 25:00:00 / 6291456 KB");
}

// Files made of real frames (MPEG 1 Layer III, 128 kbit/s, 44100 Hz, 417 bytes a frame).
class FileInfoFileTest : public test::TempDirTest {
protected:
    std::string Write(const std::string& name, const ByteVector& bytes)
    {
        const std::string path = File(name);
        test::WriteFileBytes(path, bytes);
        return path;
    }
};

TEST_F(FileInfoFileTest, CbrFileWithBothTags)
{
    const ByteVector id3v2 = test::TID3v2Builder(3).Text("TIT2", "Title").Build();
    const ByteVector frames = test::MakeFrames(test::FrameSpec{}, 30);
    const std::string path = Write(
        "cbr.mp3", Concat({id3v2, frames, test::TID3v1Builder().Title("t").Track(1).Build()}));
    // The audio begins right after the ID3v2 tag, and 30 frames of 417 bytes make 12510 bytes up
    // to the ID3v1 tag.
    const auto start = static_cast<std::int64_t>(id3v2.size());
    const auto end = start + 30 * 417;

    TMPEGaudio analyser;
    analyser.LoadFromFile(path);
    ASSERT_TRUE(analyser.Valid());

    // The same duration is cut in the first form and rounded in the second, hence 0:00:00 beside
    // .78. The track number is what makes the ID3v1 tag a 1.1.
    const std::vector<std::string> expected = {
        "Duration 0:00:00 / .78 seconds", // 12510 bytes at 128 kbit/s: 0.781875 s
        "MPEG MPEG 1 layer Layer III",
        "(ID3v.1.1  / 2.3 , No CRC, No Copyright, Original)",
        "128 kbps, 44100 Hz, Joint Stereo ",
        "MPEG data = " + std::to_string(start) + " --> " + std::to_string(end),
        "Frame len = 417, 30 frames",
    };
    EXPECT_EQ(DetailsLines(analyser), expected);

    const TFileInfo info = MakeFileInfo(path, analyser, 0);
    EXPECT_EQ(info.FileName, path);
    EXPECT_EQ(info.AudioStart, start);
    EXPECT_TRUE(info.Valid);
    EXPECT_FALSE(info.VBRFound);
    EXPECT_EQ(info.BitRate, 128);
    EXPECT_EQ(info.SampleRate, 44100);
    // FileLength covers the whole file, so the 128 bytes of the ID3v1 tag count here though they
    // lie outside the audio range.
    EXPECT_EQ(info.FileLength, end + 128);
    EXPECT_NEAR(static_cast<double>(info.Duration), 0.781875, 1e-9);
    EXPECT_EQ(info.Emphasis, "None");
    EXPECT_FALSE(info.HasCRC);
    EXPECT_FALSE(info.Copyrighted);
    EXPECT_TRUE(info.IsOriginal);
    const std::vector<std::string> columns = {
        "cbr.mp3",      "128 kbps",         "44100",
        "Joint Stereo", "MPEG 1 Layer III", std::to_string((end + 128) / 1024) + " KB",
        "0:00:00"};
    EXPECT_EQ(ColumnTexts(info), columns);
}

TEST_F(FileInfoFileTest, HalfSecondFileAndFrameFlags)
{
    test::FrameSpec spec;
    spec.HasCRC = true;
    spec.Copyrighted = true;
    spec.IsOriginal = false;
    spec.EmphasisIndex = 1;
    // 8000 audio bytes at 128 kbit/s: exactly half a second.
    ByteVector bytes = test::MakeFrames(spec, 19);
    // 19 frames take 7923 bytes; 77 zero bytes fill up to 8000. The expected lines count this
    // filling in the data range and the duration, but not as another frame.
    bytes.resize(8000, 0);
    const std::string path = Write("half.mp3", bytes);

    TMPEGaudio analyser;
    analyser.LoadFromFile(path);
    ASSERT_TRUE(analyser.Valid());
    const std::vector<std::string> expected = {
        "Duration 0:00:00 / .50 seconds",
        "MPEG MPEG 1 layer Layer III",
        "(ID3v.no  / no , CRC, Copyright, No Original)",
        "128 kbps, 44100 Hz, Joint Stereo ",
        "MPEG data = 0 --> 8000",
        "Frame len = 417, 19 frames",
    };
    EXPECT_EQ(DetailsLines(analyser), expected);
    // The separator reaches only the fraction of the seconds; the default is a point.
    EXPECT_EQ(DetailsLines(analyser, ",")[0], "Duration 0:00:00 / ,50 seconds");
    // The row carries the flags for the format check.
    const TFileInfo info = MakeFileInfo(path, analyser, 0);
    EXPECT_EQ(info.Emphasis, "50/15 ms");
    EXPECT_TRUE(info.HasCRC);
    EXPECT_TRUE(info.Copyrighted);
    EXPECT_FALSE(info.IsOriginal);
}

TEST_F(FileInfoFileTest, VbrFileShowsNoBitRate)
{
    const test::FrameSpec spec;
    // 500 frames of 1152 samples at 44100 Hz: 13.06 s.
    const ByteVector id3v2 = test::TID3v2Builder(4).Text("TIT2", "Title").Build();
    // The Xing frame is part of the audio range, hence 501 * 417 bytes, but not of the frame
    // count, which stays at 500. The ID3v1 tag has no track this time and is reported as 1.0.
    const std::string path =
        Write("vbr.mp3", Concat({id3v2, test::MakeXingFrame(spec, 500, 501 * 417),
                                 test::MakeFrames(spec, 500), test::TID3v1Builder().Build()}));

    TMPEGaudio analyser;
    analyser.LoadFromFile(path);
    ASSERT_TRUE(analyser.Valid());
    const auto start = static_cast<std::int64_t>(id3v2.size());
    const std::vector<std::string> expected = {
        "Duration 0:00:13 / 13.06 seconds",
        "MPEG MPEG 1 layer Layer III",
        "(ID3v.1.0  / 2.4 , No CRC, No Copyright, Original)",
        "VBR, 44100 Hz, Joint Stereo ",
        "MPEG data = " + std::to_string(start) + " --> " + std::to_string(start + 501 * 417),
        "Frame len = 417, 500 frames",
    };
    EXPECT_EQ(DetailsLines(analyser), expected);

    const TFileInfo info = MakeFileInfo(path, analyser, 0);
    EXPECT_TRUE(info.VBRFound);
    EXPECT_EQ(ColumnTexts(info)[1], "VBR");
    EXPECT_EQ(ColumnTexts(info)[6], "0:00:13");
}

TEST_F(FileInfoFileTest, InvalidFileShowsQuestionMarksAndClearedTexts)
{
    // 5000 letters hold no frame header, so the analysis fails although a proper ID3v1 tag
    // follows.
    const std::string path = Write("text.mp3", Concat({test::BytesOf(std::string(5000, 'x')),
                                                       test::TID3v1Builder().Title("t").Build()}));
    TMPEGaudio analyser;
    analyser.LoadFromFile(path);
    ASSERT_FALSE(analyser.Valid());
    // The number of lines stays at six for an invalid file, each one replaced as a whole.
    EXPECT_EQ(DetailsLines(analyser), std::vector<std::string>(6, "???"));

    const TFileInfo info = MakeFileInfo(path, analyser, 0);
    EXPECT_FALSE(info.Valid);
    // The size is cleared as well: the file has 5128 bytes, yet the column says 0 KB.
    const std::vector<std::string> columns = {"text.mp3",       "0 kbps", "0",      "Unknown",
                                              "MPEG ? Layer ?", "0 KB",   "0:00:00"};
    EXPECT_EQ(ColumnTexts(info), columns);
}

TEST_F(FileInfoFileTest, MakeFileInfoKeepsTheLyrics3Size)
{
    const std::string path = Write("lyr.mp3", test::MakeFrames(test::FrameSpec{}, 30));
    TMPEGaudio analyser;
    analyser.LoadFromFile(path);
    // The file holds nothing but frames, so 138 can only come from the argument.
    EXPECT_EQ(MakeFileInfo(path, analyser, 138).Lyrics3Size, 138);
}

} // namespace
} // namespace varnholt
