// The ID3v2 writer on real MP3 files made by lame: ffprobe and mutagen read the written tag back
// with the values given, and the audio still decodes without an error.

#include "formats/ID3v2.h"
#include "tests/support/RealFiles.h"
#include "tests/support/RowName.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <string>

namespace varnholt {
namespace {

constexpr const char* UnicodeTitle = "\xC3\x9Cn\xC3\xAF"
                                     "c\xC3\xB8"
                                     "d\xC3\xA9 \xE2\x82\xAC"; // Ünïcødé €
constexpr const char* UnicodeComment = "Gr\xC3\xBC\xC3\x9F"
                                       "e \xE2\x82\xAC"; // Grüße €
constexpr const char* Latin1Artist = "Caf\xC3\xA9";      // Café

bool ToolsMissing()
{
    static const bool missing = !test::ToolAvailable("lame") || !test::ToolAvailable("ffmpeg") ||
                                !test::ToolAvailable("ffprobe");
    return missing;
}

// The lame options an input is made with.
struct InputRow {
    const char* Name;
    const char* LameOptions;
};

class ID3v2WriterIntegrationTest : public test::TempDirTest,
                                   public ::testing::WithParamInterface<InputRow> {
protected:
    void SetUp() override
    {
        if (ToolsMissing())
            GTEST_SKIP() << "lame, ffmpeg or ffprobe is missing";
    }
};

// Rows: the lame options the input is made with (no tag, a small ID3v2 tag lame wrote, an
// ID3v1 tag as well).
TEST_P(ID3v2WriterIntegrationTest, FfprobeReadsTheTagBack)
{
    const std::string path = File("tagged.mp3");
    ASSERT_TRUE(test::MakeMp3(path, GetParam().LameOptions, test::ToneSpec{1.0, 44100, 2}));

    TID3v2 tag;
    tag.SetTitle(UnicodeTitle);
    tag.SetArtist(Latin1Artist);
    tag.SetAlbum("Plain Album");
    tag.SetTrack(7);
    tag.SetYear("2004");
    tag.SetGenre("Rock");
    tag.SetComment(UnicodeComment);
    ASSERT_TRUE(tag.SaveToFile(path));

    const auto probe = test::RunCommand("ffprobe -v error -show_entries format_tags -of json " +
                                        test::ShellQuote(path));
    ASSERT_EQ(probe.ExitCode, 0);
    const auto json = nlohmann::json::parse(probe.Output, nullptr, false);
    ASSERT_FALSE(json.is_discarded()) << probe.Output;
    const auto tags = json["format"]["tags"];
    EXPECT_EQ(tags.value("title", ""), UnicodeTitle) << probe.Output;
    EXPECT_EQ(tags.value("artist", ""), Latin1Artist);
    EXPECT_EQ(tags.value("album", ""), "Plain Album");
    EXPECT_EQ(tags.value("track", ""), "7");
    EXPECT_EQ(tags.value("date", ""), "2004");
    EXPECT_EQ(tags.value("genre", ""), "Rock");
    EXPECT_EQ(tags.value("comment", ""), UnicodeComment);

    // The audio behind the tag decodes cleanly.
    const auto decode = test::RunCommand("ffmpeg -nostdin -v error -i " + test::ShellQuote(path) +
                                         " -f null - 2>&1");
    EXPECT_EQ(decode.ExitCode, 0);
    EXPECT_EQ(decode.Output, "");

    // mutagen, which is strict about encodings and terminators, agrees.
    if (test::MutagenAvailable()) {
        const auto read = test::RunCommand(
            VARNHOLT_PYTHON
            " -c 'import sys, json, mutagen.id3 as m; t = m.ID3(sys.argv[1]); "
            "print(json.dumps({\"v\": t.version[1], \"title\": str(t[\"TIT2\"]), "
            "\"artist\": str(t[\"TPE1\"]), \"comment\": t.getall(\"COMM\")[0].text[0], "
            "\"lang\": t.getall(\"COMM\")[0].lang, \"desc\": t.getall(\"COMM\")[0].desc}))' " +
            test::ShellQuote(path));
        ASSERT_EQ(read.ExitCode, 0);
        const auto fields = nlohmann::json::parse(read.Output, nullptr, false);
        ASSERT_FALSE(fields.is_discarded()) << read.Output;
        EXPECT_EQ(fields.value("v", 0), 3);
        EXPECT_EQ(fields.value("title", ""), UnicodeTitle);
        EXPECT_EQ(fields.value("artist", ""), Latin1Artist);
        EXPECT_EQ(fields.value("comment", ""), UnicodeComment);
        EXPECT_EQ(fields.value("lang", ""), "eng");
        EXPECT_EQ(fields.value("desc", "x"), "");
    }
}

INSTANTIATE_TEST_SUITE_P(
    Inputs, ID3v2WriterIntegrationTest,
    ::testing::Values(InputRow{"NoTag", "-b 128"},
                      InputRow{"LameID3v2", "-b 128 --id3v2-only --tt Old --ta Someone"},
                      InputRow{"LameID3v2AndID3v1", "-b 128 --add-id3v2 --tt Old --ty 1999"}),
    test::RowName());

// The reader on tags mutagen writes today: ID3v2.4 with synchsafe frame sizes, UTF-8 text, a
// UTF-16 comment behind a description, a genre given as a reference alone.
TEST(ID3v2ReaderIntegrationTest, ReadsMutagenTags)
{
    if (ToolsMissing() || !test::MutagenAvailable())
        GTEST_SKIP() << "lame or python3-mutagen is missing";
    test::TTempDir dir;
    for (const int version : {3, 4}) {
        const std::string path = dir.File("v" + std::to_string(version) + ".mp3");
        ASSERT_TRUE(test::MakeMp3(path, "-b 128", test::ToneSpec{0.5, 44100, 2}));
        const std::string frames =
            "t.add(m.TIT2(encoding=3, text=\"\\u00dcn\\u00efc\\u00f8d\\u00e9 \\u20ac\"))\n"
            "t.add(m.TPE1(encoding=3, text=\"A\" * 200))\n"
            "t.add(m.TCON(encoding=0, text=\"(17)\"))\n"
            "t.add(m.COMM(encoding=1, lang=\"eng\", desc=\"d\", text=\"Gr\\u00fc\\u00dfe "
            "\\u00ff\"))\n"
            "t.add(m.TALB(encoding=1, text=\"Album\"))\n";
        ASSERT_TRUE(test::WriteTagWithMutagen(path, frames, version));
        TID3v2 tag;
        ASSERT_TRUE(tag.LoadFromFile(path));
        EXPECT_EQ(tag.VersionID(), version);
        EXPECT_EQ(tag.Title(), UnicodeTitle);
        EXPECT_EQ(tag.Artist(), std::string(200, 'A'));
        EXPECT_EQ(tag.Genre(), "Rock");
        EXPECT_EQ(tag.Comment(), "Gr\xC3\xBC\xC3\x9F"
                                 "e \xC3\xBF");
        EXPECT_EQ(tag.Album(), "Album");
    }
}

} // namespace
} // namespace varnholt
