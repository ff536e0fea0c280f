/*
 * Checks how command line words become a CommandLine record, without starting the program: Parse
 * puts a program name in front of the words and calls ParseCommandLine. One table of rows covers
 * which command a line selects, or with what exit code and message it ends instead. The tests
 * after it follow accepted options into the merge arguments, and from there into the merge request
 * and the tag values derived from them. A second table covers the reading of genre texts by
 * itself.
 */
#include "cli/Options.h"

#include "tests/support/RowName.h"

#include <gtest/gtest.h>
#include <string>
#include <utility>
#include <vector>

namespace varnholt::cli {
namespace {

// The count includes the program name, so an empty list is parsed with a count of 1. No null
// pointer follows the last word, unlike in main's argv, so the parser has to go by the count.
CommandLine Parse(std::vector<const char*> args)
{
    args.insert(args.begin(), "varnholt-cli");
    return ParseCommandLine(static_cast<int>(args.size()), args.data());
}

struct ParseRow {
    const char* Name;
    std::vector<const char*> Args;
    Command Run;
    // Compared only when Run is None; in rows that select a command, ExitOk merely fills the
    // place.
    int ExitCode;
    const char* ErrPart; // must appear on stderr's first line (usage errors)
};

// The arguments of a merge of the inputs a and b into o, with `options` before the inputs.
std::vector<const char*> MergeArgs(std::vector<const char*> options)
{
    // With the options --gap and -1 the words become: merge -o o --gap -1 a b. Output and inputs
    // are thus in order, and a refusal can be put down to the options.
    options.insert(options.begin(), {"merge", "-o", "o"});
    options.insert(options.end(), {"a", "b"});
    return options;
}

// Such a merge refused as a usage error whose first line names `errPart`.
ParseRow MergeRefused(const char* name, std::vector<const char*> options, const char* errPart)
{
    return {name, MergeArgs(std::move(options)), Command::None, ExitUsage, errPart};
}

// Such a merge accepted.
ParseRow MergeAccepted(const char* name, std::vector<const char*> options)
{
    return {name, MergeArgs(std::move(options)), Command::Merge, ExitOk, ""};
}

class ParseCommandLineTest : public ::testing::TestWithParam<ParseRow> {};

// An accepted row is checked for its command alone; what its options were turned into is left to
// the tests further down. A row that runs nothing must write to one stream: a usage error to
// stderr, help and version not to stderr.
TEST_P(ParseCommandLineTest, RunsOrExits)
{
    const ParseRow& row = GetParam();
    const CommandLine result = Parse(row.Args);
    EXPECT_EQ(result.Run, row.Run);
    if (row.Run != Command::None)
        return;
    EXPECT_EQ(result.ExitCode, row.ExitCode);
    if (row.ExitCode == ExitUsage) {
        EXPECT_TRUE(result.Out.empty());
        // Without a line break find gives npos, and substr then takes the whole text.
        const std::string firstLine = result.Err.substr(0, result.Err.find('\n'));
        // rfind with position 0 can match at the start only, so this is a test for the prefix.
        EXPECT_EQ(firstLine.rfind("varnholt-cli: ", 0), 0u) << firstLine;
        // An empty ErrPart is found in any line, so the row UnknownCommand checks just the prefix
        // and the usage text.
        EXPECT_NE(firstLine.find(row.ErrPart), std::string::npos) << firstLine;
        EXPECT_NE(result.Err.find("Usage:"), std::string::npos);
    } else {
        EXPECT_TRUE(result.Err.empty());
    }
}

// Several rows come in pairs that show a rule depending on another option. Track 256 is refused
// with --id3v1, whose track field is a single byte, but accepted with --id3v2 alone. The genre
// Polka2 is refused for ID3v1, which stores a number from a list, and accepted for ID3v2, which
// stores text. With --first-id3v1 added, even the unknown genre x passes. A --target is refused
// beside --loudness match. Keep both halves when a limit changes.
INSTANTIATE_TEST_SUITE_P(
    Rows, ParseCommandLineTest,
    ::testing::Values(
        ParseRow{"Version", {"--version"}, Command::None, ExitOk, ""},
        ParseRow{"Help", {"--help"}, Command::None, ExitOk, ""},
        ParseRow{"MergeHelp", {"merge", "-h"}, Command::None, ExitOk, ""},
        ParseRow{"Nothing", {}, Command::None, ExitUsage, "subcommand"},
        ParseRow{"UnknownCommand", {"join", "a.mp3"}, Command::None, ExitUsage, ""},
        ParseRow{"InfoWithoutFile", {"info"}, Command::None, ExitUsage, "FILE"},
        ParseRow{"InfoUnknownFlag", {"info", "-x", "a.mp3"}, Command::None, ExitUsage, "-x"},
        ParseRow{"Info", {"info", "a.mp3"}, Command::Info, ExitOk, ""},
        ParseRow{"Merge", {"merge", "-o", "o.mp3", "a.mp3", "b.mp3"}, Command::Merge, ExitOk, ""},
        // One input may be a folder: the count is checked once folders are expanded.
        ParseRow{"MergeOneInput", {"merge", "-o", "o.mp3", "a"}, Command::Merge, ExitOk, ""},
        ParseRow{"MergeNoInput", {"merge", "-o", "o.mp3"}, Command::None, ExitUsage, "FILE"},
        MergeRefused("SortMode", {"--sort=numeric"}, "--sort"),
        MergeRefused("CoverWithoutID3v2", {"--cover", "c.jpg"}, "--id3v2"),
        MergeRefused("CoverEmptyName", {"--id3v2", "--cover", ""}, "--cover"),
        ParseRow{
            "MergeNoOutput", {"merge", "a.mp3", "b.mp3"}, Command::None, ExitUsage, "--output"},
        ParseRow{"MergeEmptyOutput",
                 {"merge", "-o", "", "a.mp3", "b.mp3"},
                 Command::None,
                 ExitUsage,
                 "output"},
        MergeRefused("CueMode", {"--cue", "tags"}, "--cue"),
        MergeRefused("FirstID3v1AloneIsUseless", {"--first-id3v1"}, "--id3v1"),
        MergeRefused("FirstID3v2AloneIsUseless", {"--first-id3v2"}, "--id3v2"),
        MergeRefused("TrackNotANumber", {"--track", "two"}, "--track"),
        MergeRefused("TrackTooBig", {"--track", "65536"}, "--track"),
        MergeRefused("TrackTooBigForID3v1", {"--id3v1", "--track", "256"}, "--track"),
        MergeAccepted("TrackBigForID3v2", {"--id3v2", "--track", "256"}),
        MergeRefused("GenreUnknownForID3v1", {"--id3v1", "--genre", "Polka2"}, "--genre"),
        MergeAccepted("GenreAnyTextForID3v2", {"--id3v2", "--genre", "Polka2"}),
        MergeAccepted("GenreIgnoredWithFirstID3v1", {"--id3v1", "--first-id3v1", "--genre", "x"}),
        MergeRefused("GapNegative", {"--gap", "-1"}, "--gap"),
        MergeRefused("GapNotANumber", {"--gap", "two"}, "--gap"),
        MergeRefused("GapTooLong", {"--gap", "3601"}, "--gap"),
        MergeRefused("GapNoNumber", {"--gap", "nan"}, "--gap"),
        MergeRefused("TrimLevelNotANumber", {"--trim-silence=loud"}, "--trim-silence"),
        MergeRefused("TrimLevelAboveFullScale", {"--trim-silence=3"}, "--trim-silence"),
        MergeRefused("TrimLevelTooLow", {"--trim-silence=-121"}, "--trim-silence"),
        MergeRefused("LoudnessMode", {"--loudness", "even"}, "--loudness"),
        MergeRefused("TargetWithMatch", {"--loudness", "match", "--target", "-16"}, "--target"),
        MergeRefused("TargetOutOfRange", {"--target", "3"}, "--target"),
        ParseRow{"InfoLoudness", {"info", "--loudness", "a.mp3"}, Command::Info, ExitOk, ""}),
    test::RowName());

// The values are compared exactly, which works because 2.5, -40.5 and -60 have exact binary forms;
// a value such as 0.1 would depend on how the text is rounded.
TEST(ParseCommandLineTest, PauseAndTrimReachTheRequest)
{
    const MergeRequestRec none = Parse({"merge", "-o", "o", "a", "b"}).Merge.Request();
    EXPECT_EQ(none.PauseSeconds, 0.0);
    EXPECT_FALSE(none.TrimSilence);

    const CommandLine given = Parse({"merge", "-o", "o", "--gap", "2.5", "--trim-silence", "a"});
    ASSERT_EQ(given.Run, Command::Merge);
    const MergeRequestRec request = given.Merge.Request();
    EXPECT_EQ(request.PauseSeconds, 2.5);
    EXPECT_TRUE(request.TrimSilence);
    // The level used when the flag comes without one; an own level has to be attached with an
    // equals sign, as in the last case here.
    EXPECT_EQ(request.TrimThresholdDb, -60.0);
    // The flag takes no separate value: the next word is an input.
    EXPECT_EQ(given.Merge.Files, (std::vector<std::string>{"a"}));

    const MergeRequestRec level =
        Parse({"merge", "-o", "o", "--trim-silence=-40.5", "a", "b"}).Merge.Request();
    EXPECT_TRUE(level.TrimSilence);
    EXPECT_EQ(level.TrimThresholdDb, -40.5);
}

TEST(ParseCommandLineTest, LoudnessReachesTheRequest)
{
    const auto request = [](std::vector<const char*> options) {
        return Parse(MergeArgs(std::move(options))).Merge.Request();
    };
    EXPECT_EQ(request({}).Loudness, LoudnessMode::Off);
    EXPECT_EQ(request({"--loudness", "match"}).Loudness, LoudnessMode::Match);
    const MergeRequestRec target = request({"--loudness", "target"});
    EXPECT_EQ(target.Loudness, LoudnessMode::Target);
    // No --target was given, so this is the default level of the target mode.
    EXPECT_DOUBLE_EQ(target.TargetLUFS, -18);
    // --target alone implies the target mode.
    const MergeRequestRec implied = request({"--target", "-14.5"});
    EXPECT_EQ(implied.Loudness, LoudnessMode::Target);
    EXPECT_DOUBLE_EQ(implied.TargetLUFS, -14.5);
    // For info, --loudness is a plain flag and the next word is the file, whereas merge takes the
    // next word as the mode.
    EXPECT_TRUE(Parse({"info", "--loudness", "a.mp3"}).Info.Loudness);
}

TEST(ParseCommandLineTest, VersionText)
{
    // The whole output is compared, line break included, so this text has to change together with
    // the program's version.
    EXPECT_EQ(Parse({"--version"}).Out, "varnholt-cli 0.3.2.1\n");
}

TEST(ParseCommandLineTest, MergeOptionsReachTheRecord)
{
    // --sort stands directly before --force here: it must fall back to the natural order and leave
    // --force to be read as an option of its own.
    const CommandLine result = Parse({"merge",         "--output",
                                      "out.mp3",       "--id3v1",
                                      "--id3v2",       "--first-id3v2",
                                      "--title",       "T",
                                      "--artist",      "A",
                                      "--album",       "L",
                                      "--year",        "1999",
                                      "--comment",     "C",
                                      "--track",       "12",
                                      "--genre",       "Acid Jazz",
                                      "--cue",         "id3v2",
                                      "--sort",        "--force",
                                      "--mixed-ok",    "--tolerate-errors",
                                      "--quiet",       "--no-vbr-fix",
                                      "--no-chapters", "x.mp3",
                                      "y.mp2",         "z.MP3"});
    ASSERT_EQ(result.Run, Command::Merge);
    const MergeArguments& m = result.Merge;
    EXPECT_EQ(m.Output, "out.mp3");
    EXPECT_EQ(m.Files, (std::vector<std::string>{"x.mp3", "y.mp2", "z.MP3"}));
    // --first-id3v1 is the one of these four flags that was not given; it must not be switched on
    // by its ID3v2 counterpart.
    EXPECT_TRUE(m.ID3v1 && m.ID3v2 && m.FirstID3v2 && !m.FirstID3v1);
    // Joined in a fixed order, the five distinct values show a swap as well as a loss: title and
    // artist exchanged would give ATL1999C.
    EXPECT_EQ(m.Title + m.Artist + m.Album + m.Year + m.Comment, "TAL1999C");
    EXPECT_EQ(m.Track, 12);
    EXPECT_EQ(m.Genre, "Acid Jazz");
    EXPECT_EQ(m.Cue, CueTitleMode::ID3v2);
    EXPECT_EQ(m.Sort, SortMode::Natural);
    EXPECT_TRUE(m.Force && m.MixedOk && m.TolerateErrors && m.Quiet);
    EXPECT_TRUE(m.NoVBRFix && m.NoChapters);

    // The same genre text takes two forms: ID3v1 gets its index in the genre list, ID3v2 keeps the
    // words.
    const ID3v1Values v1 = m.StoredID3v1();
    EXPECT_EQ(v1.GenreIndex, 74); // "Acid Jazz"
    EXPECT_EQ(v1.Track, 12);
    const ID3v2Values v2 = m.StoredID3v2();
    EXPECT_EQ(v2.Genre, "Acid Jazz");
    EXPECT_EQ(v2.Title, "T");
}

TEST(ParseCommandLineTest, SortModesAndCover)
{
    // --id3v2 is needed here because a cover without it is a usage error (row CoverWithoutID3v2).
    const CommandLine plain =
        Parse({"merge", "-o", "o", "--sort=plain", "--id3v2", "--cover", "c.png", "a", "b"});
    ASSERT_EQ(plain.Run, Command::Merge);
    EXPECT_EQ(plain.Merge.Sort, SortMode::Plain);
    EXPECT_EQ(plain.Merge.Cover, "c.png");
    EXPECT_EQ(plain.Merge.Files, (std::vector<std::string>{"a", "b"}));
    EXPECT_EQ(Parse({"merge", "-o", "o", "--sort=natural", "a", "b"}).Merge.Sort,
              SortMode::Natural);
    // The flag takes no separate value: the next word is an input.
    EXPECT_EQ(Parse({"merge", "-o", "o", "--sort", "plain", "b"}).Merge.Files,
              (std::vector<std::string>{"plain", "b"}));
}

TEST(ParseCommandLineTest, DefaultsWriteNoTagsAndNoGenre)
{
    const CommandLine result = Parse({"merge", "-o", "o.mp3", "a.mp3", "b.mp3"});
    ASSERT_EQ(result.Run, Command::Merge);
    const MergeArguments& m = result.Merge;
    // Sort is empty when no --sort was given, which keeps the inputs' given order apart from both
    // sort modes.
    EXPECT_FALSE(m.ID3v1 || m.ID3v2 || m.Sort || !m.Cover.empty() || m.Force || m.MixedOk ||
                 m.TolerateErrors || m.Quiet);
    EXPECT_FALSE(m.NoVBRFix || m.NoChapters); // header rebuilt, chapters added

    EXPECT_EQ(m.Cue, CueTitleMode::None);
    EXPECT_EQ(m.StoredID3v1().GenreIndex, 255); // no genre, not genre 0 ("Blues")
    EXPECT_EQ(m.StoredID3v2().Genre, "");
}

struct GenreRow {
    const char* Name;
    const char* Text;
    int Expected; // -1: not a genre
};

class ID3v1GenreTest : public ::testing::TestWithParam<GenreRow> {};

TEST_P(ID3v1GenreTest, NameOrNumber)
{
    const auto genre = ID3v1GenreFromText(GetParam().Text);
    // Refusal is an empty optional and not a special number, since 0 is a genre and 255 is
    // accepted as a number too.
    if (GetParam().Expected < 0)
        EXPECT_FALSE(genre.has_value());
    else
        EXPECT_EQ(genre,
                  std::optional<std::uint8_t>(static_cast<std::uint8_t>(GetParam().Expected)));
}

// A name must match as a whole but in any case: rOcK gives 17, while Roc and Rock with a trailing
// blank give nothing. Numbers are taken from 0 to 255, the range of the one byte that holds them,
// so 256 and -1 are refused rather than wrapped to 0 and 255. The twenty nines exceed even 64
// bits, so the conversion itself has to notice the overflow.
INSTANTIATE_TEST_SUITE_P(
    Rows, ID3v1GenreTest,
    ::testing::Values(GenreRow{"First", "Blues", 0}, GenreRow{"AnyCase", "rOcK", 17},
                      GenreRow{"WithBlank", "acid jazz", 74}, GenreRow{"Last", "Synthpop", 147},
                      GenreRow{"Number", "17", 17}, GenreRow{"NumberZero", "0", 0},
                      GenreRow{"Number255", "255", 255}, GenreRow{"Number256", "256", -1},
                      GenreRow{"Negative", "-1", -1}, GenreRow{"Empty", "", -1},
                      GenreRow{"Prefix", "Roc", -1}, GenreRow{"TrailingBlank", "Rock ", -1},
                      GenreRow{"HugeNumber", "99999999999999999999", -1}),
    test::RowName());

} // namespace
} // namespace varnholt::cli
