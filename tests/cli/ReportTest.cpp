/*
 * Pins down what the report code prints for an MP3 file, as JSON and as plain text. One table
 * sends strings through JsonText and compares the finished literal, quotes included. The report
 * tests go the longer way: AnalyseFile fills a FileReport, whose ReadError tells whether the file
 * could be read, and ReportJson or ReportText then renders that same report.
 */
#include "cli/Report.h"

#include "formats/TextCodec.h"
#include "tests/support/FrameBuilder.h"
#include "tests/support/RowName.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace varnholt::cli {
namespace {

struct JsonRow {
    const char* Name;
    std::string Text;     // the UTF-8 (or broken) text in memory
    std::string Expected; // its JSON string literal
};

class JsonTextTest : public ::testing::TestWithParam<JsonRow> {};

TEST_P(JsonTextTest, EscapesOnlyWhatJsonNeeds)
{
    EXPECT_EQ(JsonText(nlohmann::ordered_json(GetParam().Text)), GetParam().Expected);
}

// The Nul row passes its length of 6, since a string built from the bare literal would end at the
// first zero byte. In BrokenSequenceReplaced, C3 opens a two-byte sequence that "(" cannot
// continue, so C3 alone becomes U+FFFD and "(" is kept. In TruncatedAtEnd, the two bytes E2 98 of
// an unfinished three-byte sequence give one U+FFFD, not two.
INSTANTIATE_TEST_SUITE_P(
    Rows, JsonTextTest,
    ::testing::Values(JsonRow{"Plain", "Title", "\"Title\""}, JsonRow{"Empty", "", "\"\""},
                      JsonRow{"QuoteAndBackslash", "a\"b\\c", "\"a\\\"b\\\\c\""},
                      JsonRow{"ControlCharacters", "a\nb\tc\x01", "\"a\\nb\\tc\\u0001\""},
                      JsonRow{"Nul", std::string("LAME\0\0", 6), "\"LAME\\u0000\\u0000\""},
                      JsonRow{"NonAsciiKept", "Ünïcödé ☃", "\"Ünïcödé ☃\""},
                      JsonRow{"Latin1ByteRead", Latin1ToUtf8("\xff\xe9"), "\"ÿé\""},
                      JsonRow{"BrokenSequenceReplaced", "a\xc3(b", "\"a\xef\xbf\xbd(b\""},
                      JsonRow{"LoneContinuationReplaced", "\x80", "\"\xef\xbf\xbd\""},
                      JsonRow{"TruncatedAtEnd", "ab\xe2\x98", "\"ab\xef\xbf\xbd\""}),
    test::RowName());

TEST(ReportJsonTest, UnreadableFileIsReportedCleared)
{
    FileReport report;
    AnalyseFile("/nonexistent/folder/file.mp3", report);
    EXPECT_EQ(report.ReadError, "No such file or directory");
    const nlohmann::ordered_json j = ReportJson(report);
    std::vector<std::string> keys;
    for (const auto& item : j.items())
        keys.push_back(item.key());
    // An ordered_json iterates in insertion order, so this comparison fixes the order of the keys
    // as well as their presence.
    EXPECT_EQ(keys,
              (std::vector<std::string>{"FileName", "Valid", "Version", "Layer", "ChannelMode",
                                        "BitRate", "SampleRate", "FrameCount", "Duration",
                                        "AudioStart", "AudioEnd", "FileLength", "Encoder", "VBR",
                                        "FrameHeader", "ID3v1", "ID3v2", "Lyrics3", "APEv2"}));
    EXPECT_EQ(j["FileName"], "/nonexistent/folder/file.mp3");
    EXPECT_EQ(j["Valid"], false);
    // With nothing read, the frame count is null rather than 0, while FileLength below is a plain
    // 0.
    EXPECT_TRUE(j["FrameCount"].is_null());
    EXPECT_EQ(j["Version"], "MPEG ?");
    EXPECT_EQ(j["ChannelMode"], "Unknown");
    EXPECT_EQ(j["FileLength"], 0);
    EXPECT_EQ(j["ID3v1"]["GenreID"], 255);
    EXPECT_EQ(j["Lyrics3"]["Exists"], false);
    EXPECT_EQ(j["APEv2"]["Exists"], false);

    const std::string text = ReportText(report);
    EXPECT_EQ(text, "/nonexistent/folder/file.mp3\n  Error:           No such file or directory\n");
}

// Counts are unsigned 32-bit numbers: a Xing count of 2^32 - 1 is shown as it is, never as -1,
// and the file's frame count is that of the frames walked, which it cannot be.
TEST(ReportJsonTest, XingCountOfAllOnesIsNoNegativeNumber)
{
    test::TTempDir folder;
    const std::string path = folder.File("file.mp3");
    test::WriteFileBytes(
        path, test::Concat({test::MakeXingFrame(test::FrameSpec{}, 0xFFFFFFFFu, 0xFFFFFFFFu),
                            test::MakeFrames(test::FrameSpec{}, 20)}));
    FileReport report;
    AnalyseFile(path, report);
    const nlohmann::ordered_json j = ReportJson(report);
    // dump() gives the digits as printed, so a value squeezed through a signed 32-bit type would
    // show up as "-1".
    EXPECT_EQ(j["VBR"]["Frames"].dump(), "4294967295");
    EXPECT_EQ(j["VBR"]["Bytes"].dump(), "4294967295");
    EXPECT_EQ(j["FrameCount"].dump(), "20");
}

TEST(ReportJsonTest, DirectoryIsNotRead)
{
    FileReport report;
    AnalyseFile("/", report);
    EXPECT_EQ(report.ReadError, "Is a directory");
    EXPECT_EQ(FileReadError("/dev/null"), "not a regular file");
}

} // namespace
} // namespace varnholt::cli
