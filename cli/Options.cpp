/*
 * Turns the command line into a CommandLine that says which command to run with which arguments,
 * or which text to print and which exit code to return. ParseCommandLine declares the options with
 * CLI11, bound to fields of the result or to local strings. Once the parse has filled them, the
 * branch of the named command converts the strings and checks rules that span several options.
 * CLI11's errors and the UsageErrors thrown here end as text in the result, so nothing is printed
 * here. MergeArguments::Request later maps the finished arguments to the record the merge works
 * from.
 */
#include "cli/Options.h"

#include "Version.h"

#include "formats/AsciiCase.h"
#include "formats/ID3v1.h"

#include <CLI/CLI.hpp>
#include <algorithm>
#include <charconv>
#include <cstddef>
#include <map>

namespace varnholt::cli {

namespace {

// The genre index stored when no genre was given or its text matches none. The option's number 255
// gives the same index.
constexpr std::uint8_t NoGenre = 255;

constexpr const char* EachFolderHelp =
    "Join each FILE, a folder, into an output of its own in the folder -o names (made when "
    "missing), named after the "
    "folder (.mp2 for Layer II, else .mp3), with the other options for each (a dry run prints one "
    "plan, one JSON line, for each): first the folder's own MP3 and MP2 files in natural order, "
    "then its disc folders by number (a name that starts with CD, Disc, Disk or Part, any case, "
    "and a number: \"CD 2\", \"disc10\", \"Part 3 - The End\"), each in the same way; other "
    "subfolders are left out. A folder without such files or disc folders holds books: each of "
    "its subfolders is one, or holds books in turn. One output that fails leaves the others "
    "going; exit 1 when any failed";

// A usage error found after CLI11 has parsed: reported exactly like CLI11's own.
struct UsageError {
    // Holds the reason alone; the handler in ParseCommandLine puts the program name before it and
    // the usage after it.
    std::string Message;
};

// The usage of the command that was named (CLI11 delegates to it), else the program's.
std::string UsageText(const CLI::App& app)
{
    // CLI11 knows the named command only once parsing has begun, so this is called after
    // app.parse(), also when that has thrown.
    return app.help();
}

// The number `text` stands for when it lies in [least, most]; nullopt otherwise.
std::optional<double> NumberIn(const std::string& text, double least, double most)
{
    double value = 0;
    const char* end = text.data() + text.size();
    // std::from_chars ignores the locale, so the decimal sign is a point everywhere, and it skips
    // no leading spaces.
    const auto [at, error] = std::from_chars(text.data(), end, value);
    // The whole text must be used up, so "90s" fails although 90 was read. The range test is
    // negated on purpose: "nan" parses as a number, but every comparison with it is false, so the
    // negation refuses it.
    if (error != std::errc() || at != end || !(value >= least && value <= most))
        return std::nullopt;
    return value;
}

} // namespace

// Reads a genre as a number or a name. Text made of digits alone is taken as a number and never
// tried as a name, so "17" gives 17 and "256" gives nullopt.
std::optional<std::uint8_t> ID3v1GenreFromText(const std::string& text)
{
    if (!text.empty() &&
        std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; })) {
        unsigned value = 0;
        auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
        // A run of digits too long for unsigned comes back as an error code, not as a wrapped
        // value, so it is refused like 256.
        if (ec != std::errc{} || end != text.data() + text.size() || value > 255)
            return std::nullopt;
        return static_cast<std::uint8_t>(value);
    }
    for (std::size_t i = 0; i < GenreNames.size(); ++i) {
        // The position in the table is the genre's index, so the order of GenreNames matters; the
        // first match wins.
        if (EqualAsciiNoCase(GenreNames[i], text))
            return static_cast<std::uint8_t>(i);
    }
    return std::nullopt;
}

namespace {

// The fields both tag versions take from the options.
template <typename Values> Values CommonTagValues(const MergeArguments& options)
{
    // Works for both value types because their members share these names. Genre is left to the
    // callers, as one tag stores an index and the other the text.
    Values values;
    values.Title = options.Title;
    values.Artist = options.Artist;
    values.Album = options.Album;
    values.Year = options.Year;
    values.Comment = options.Comment;
    values.Track = options.Track;
    return values;
}

} // namespace

ID3v1Values MergeArguments::StoredID3v1() const
{
    auto values = CommonTagValues<ID3v1Values>(*this);
    // Set first, so that it stays when the text below is no ID3v1 genre. That can happen:
    // ParseCommandLine refuses such a text only when an ID3v1 tag is to take its values from the
    // options.
    values.GenreIndex = NoGenre;
    if (Genre) {
        if (auto id = ID3v1GenreFromText(*Genre))
            values.GenreIndex = *id;
    }
    return values;
}

ID3v2Values MergeArguments::StoredID3v2() const
{
    auto values = CommonTagValues<ID3v2Values>(*this);
    // The text goes in as typed: "17" stays "17" here, while the ID3v1 values get the index 17.
    values.Genre = Genre.value_or(std::string());
    return values;
}

// Builds the request from the options alone. The input names and the front cover are not set here;
// RunMerge adds them after it has expanded, checked and sorted the inputs and read the picture.
MergeRequestRec MergeArguments::Request() const
{
    MergeRequestRec request;
    request.OutputName = Output;
    request.AddID3v1 = ID3v1;
    request.AddID3v2 = ID3v2;
    request.FirstID3v1 = FirstID3v1;
    request.FirstID3v2 = FirstID3v2;
    // Both sets of values are filled whether or not their tag was asked for; AddID3v1 and AddID3v2
    // above carry that choice.
    request.StoredID3v1 = StoredID3v1();
    request.StoredID3v2 = StoredID3v2();
    request.CreateCue = Cue != CueTitleMode::None;
    request.CueMode = Cue;
    // The options switch these off while the request's fields switch them on, hence the negations
    // here and for the chapters.
    request.FixVBRHeader = !NoVBRFix;
    request.AddChapters = !NoChapters;
    request.ReplaceExisting = Force;
    request.Conform = Conform;
    request.PauseSeconds = Gap;
    request.TrimSilence = TrimSilenceDb.has_value();
    // Without --trim-silence the request's own default threshold is read and written back
    // unchanged.
    request.TrimThresholdDb = TrimSilenceDb.value_or(request.TrimThresholdDb);
    request.Gapless = Gapless;
    request.Loudness = Loudness;
    request.TargetLUFS = TargetLUFS;
    return request;
}

// Returns in every case that CLI11 or UsageError reports: Run is Command::None, ExitCode is set,
// and the text is in Out for help and version or in Err for a usage error. CLI11 keeps references
// to the bound variables, so each local string below must live until app.parse() has returned.
CommandLine ParseCommandLine(int argc, const char* const* argv)
{
    CommandLine result;

    CLI::App app{"Joins MPEG audio files (MP3, MP2) without re-encoding.", ProgramName};
    app.set_version_flag("--version", std::string(ProgramName) + " " + VARNHOLT_VERSION,
                         "Print the version and exit");
    app.set_help_flag("-h,--help", "Print this help and exit");
    // Exactly one command must be named, which lets the last branch after the parse take "info" as
    // the one left over.
    app.require_subcommand(1);

    CLI::App* info =
        app.add_subcommand("info", "Analyse MPEG audio files and report their figures");
    info->add_flag("--json", result.Info.Json, "Print a JSON array, one object per file");
    info->add_flag("--loudness", result.Info.Loudness,
                   "Also measure each file's integrated loudness (LUFS) and true peak (dBTP), "
                   "several files at once");
    info->add_option("FILE", result.Info.Files, "Files to analyse")->required();

    MergeArguments& m = result.Merge;
    // Options that need a conversion or a message of their own are caught as text first and turned
    // into their fields after the parse.
    std::string cue;
    CLI::App* merge = app.add_subcommand("merge", "Join MPEG audio files into one output file");
    merge->add_option("-o,--output", m.Output, "Output file")->required();
    merge
        ->add_option("FILE", m.Files,
                     "Input files, in merge order (at least two); a folder stands for the MP3 "
                     "and MP2 files in it and its subfolders, in natural order")
        ->required();
    CLI::Option* id3v1 = merge->add_flag("--id3v1", m.ID3v1, "Append an ID3v1 tag to the output");
    CLI::Option* id3v2 =
        merge->add_flag("--id3v2", m.ID3v2, "Put an ID3v2.3 tag in front of the output");
    merge
        ->add_flag("--first-id3v1", m.FirstID3v1,
                   "Take the ID3v1 tag's values from the first input")
        ->needs(id3v1);
    merge
        ->add_flag("--first-id3v2", m.FirstID3v2,
                   "Take the ID3v2 tag's values from the first input")
        ->needs(id3v2);
    merge
        ->add_option("--cover", m.Cover,
                     "Attach a JPEG or PNG file as the ID3v2 tag's front cover (in place of "
                     "the first input's pictures with --first-id3v2)")
        ->needs(id3v2);
    merge->add_option("--title", m.Title, "Output tag title");
    merge->add_option("--artist", m.Artist, "Output tag artist");
    merge->add_option("--album", m.Album, "Output tag album");
    merge->add_option("--year", m.Year, "Output tag year");
    merge->add_option("--comment", m.Comment, "Output tag comment");
    // One option serves both tags, so the range here is the wide one; the limit of 255 for ID3v1
    // is applied after the parse.
    merge->add_option("--track", m.Track, "Output tag track number (ID3v1: 0 to 255)")
        ->check(CLI::Range(0, 65535));
    std::string genreText;
    CLI::Option* genre = merge->add_option(
        "--genre", genreText,
        "Output tag genre: an ID3v1 genre name (any case) or number for the ID3v1 tag; the text "
        "itself for the ID3v2 tag");
    merge->add_option("--cue", cue, "Write a CUE sheet beside the output, track titles from")
        ->check(CLI::IsMember({"filenames", "id3v1", "id3v2"}));
    std::string sort;
    // The braces give the value a bare --sort stores. Another value has to be attached with "=",
    // since a flag takes no following word: in "--sort plain" the word plain would count as an
    // input file.
    merge->add_flag("--sort{natural}", sort,
                    "Sort the inputs by file name in locale order, numbers by value; "
                    "--sort=plain compares digits as characters");
    merge->add_flag("--force", m.Force,
                    "Overwrite an existing output without asking, and write a CUE sheet of more "
                    "than 99 tracks");
    merge->add_flag("--mixed-ok", m.MixedOk,
                    "Go on when the inputs differ in a format figure that breaks playback");
    merge->add_flag("--conform", m.Conform,
                    "Convert the inputs whose sampling rate, channel count, MPEG version or "
                    "layer differs from the format most of the audio has; copy the others as "
                    "they are");
    merge->add_flag("--tolerate-errors", m.TolerateErrors,
                    "Accept inputs without valid MPEG audio");
    merge->add_flag("-q,--quiet", m.Quiet, "No progress display");
    CLI::Option* noVBRFix =
        merge->add_flag("--no-vbr-fix", m.NoVBRFix,
                        "Leave the header frames as they are instead of one Xing/Info header that "
                        "describes the whole output");
    merge
        ->add_flag("--gapless", m.Gapless,
                   "At each seam between Layer III inputs of one format with LAME tags, encode "
                   "a few frames on either side again without the encoders' delay and padding, "
                   "so the seam adds no silence; needs the rebuilt header (not --no-vbr-fix)")
        ->excludes(noVBRFix);
    merge->add_flag("--no-chapters", m.NoChapters,
                    "No chapters (one per input) in the output's ID3v2 tag");
    CLI::Option* dryRun = merge->add_flag(
        "--dry-run", m.DryRun,
        "Check and plan the merge and print the plan (ranges, conversions, seams) without "
        "writing anything or asking; exit 1 when the merge would be refused");
    merge->add_flag("--json", m.Json, "Print the dry run's plan as one JSON object")->needs(dryRun);
    std::string gapText;
    CLI::Option* gap =
        merge
            ->add_option("--gap", gapText,
                         "Put SECONDS of silence (silent frames in the stream's own format) "
                         "between every two inputs")
            ->option_text("SECONDS");
    std::string trimText;
    // A bare --trim-silence stores the text "-60", which then goes through the same number check
    // as a level the user gives.
    CLI::Option* trim = merge->add_flag(
        "--trim-silence{-60}", trimText,
        "Leave out the whole frames at the start and end of each input whose samples all stay "
        "below -60 dBFS, or below the level given as --trim-silence=DB");
    merge->add_flag("--each-folder", m.EachFolder, EachFolderHelp);
    CLI::App* split = AddSplitCommand(app, result.Split);
    std::string loudness;
    merge
        ->add_option("--loudness", loudness,
                     "Even loudness without re-encoding: 'match' brings every input to the same "
                     "loudness, 'target' the whole output to --target, in whole steps of the "
                     "frames' gain (1.5 dB for MP3, 2 dB for MP2); 'off' (the default) copies "
                     "the audio as it is")
        ->check(CLI::IsMember({"match", "target", "off"}));
    CLI::Option* target =
        merge
            ->add_option("--target", m.TargetLUFS,
                         "The loudness in LUFS for --loudness target (-18 by default; implies "
                         "--loudness target when that is not given)")
            ->check(CLI::Range(-70.0, 0.0));

    try {
        // Fills the bound variables and throws on bad usage, but also for --help and --version,
        // which the first handler tells apart.
        app.parse(argc, argv);
        if (split->parsed()) {
            if (const std::string why = FinishSplitArguments(result.Split); !why.empty())
                throw UsageError{why};
            result.Split.Usage = UsageText(app);
            result.Run = Command::Split;
        } else if (merge->parsed()) {
            // required() only makes sure that the option was given; an empty name still gets past
            // it.
            if (m.Output.empty())
                throw UsageError{"--output: the output name is empty"};
            if (sort == "natural")
                m.Sort = SortMode::Natural;
            else if (sort == "plain")
                m.Sort = SortMode::Plain;
            else if (!sort.empty())
                throw UsageError{"--sort: \"" + sort + "\" is neither natural nor plain"};
            // RunMerge reads an empty Cover as no cover wanted, so an empty name must be refused
            // here or the option would be dropped without a word.
            if (merge->count("--cover") > 0 && m.Cover.empty())
                throw UsageError{"--cover: the file name is empty"};
            // The count tells an option that was given from one left out, so Genre stays nullopt
            // without --genre.
            if (genre->count() > 0)
                m.Genre = genreText;
            if (gap->count() > 0) {
                const std::optional<double> seconds = NumberIn(gapText, 0, 3600);
                if (!seconds)
                    throw UsageError{"--gap: \"" + gapText +
                                     "\" is no number of seconds from 0 to 3600"};
                m.Gap = *seconds;
            }
            if (trim->count() > 0) {
                // A nullopt here means bad text and is refused at once, so afterwards a missing
                // value can only mean that the option was not given. Request() relies on that to
                // switch trimming on.
                m.TrimSilenceDb = NumberIn(trimText, -120, 0);
                if (!m.TrimSilenceDb)
                    throw UsageError{"--trim-silence: \"" + trimText +
                                     "\" is no level in dBFS from -120 to 0 (e.g. "
                                     "--trim-silence=-50)"};
            }
            // The ID3v1 limits matter only when that tag is written with values from the options.
            // With --id3v2 alone, --track 300 and a free genre text pass.
            const bool id3v1Values = m.ID3v1 && !m.FirstID3v1;
            if (id3v1Values && m.Track > 255)
                throw UsageError{"--track: an ID3v1 tag holds track numbers 0 to 255"};
            if (id3v1Values && m.Genre && !ID3v1GenreFromText(*m.Genre))
                throw UsageError{"--genre: \"" + *m.Genre +
                                 "\" is neither an ID3v1 genre name nor a number 0 to 255"};
            // The keys must match the names --cue is checked against above: at() throws
            // std::out_of_range for a missing one, and neither handler below catches that.
            static const std::map<std::string, CueTitleMode> CueModes{
                {"filenames", CueTitleMode::FileNames},
                {"id3v1", CueTitleMode::ID3v1},
                {"id3v2", CueTitleMode::ID3v2}};
            if (!cue.empty())
                m.Cue = CueModes.at(cue);
            // --target alone implies target mode, but an explicit --loudness wins: "--loudness off
            // --target -16" leaves the mode unset here and is refused by the next check, which
            // therefore has to come after this choice.
            if (loudness == "match")
                m.Loudness = LoudnessMode::Match;
            else if (loudness == "target" || (loudness.empty() && target->count() > 0))
                m.Loudness = LoudnessMode::Target;
            if (target->count() > 0 && m.Loudness != LoudnessMode::Target)
                throw UsageError{"--target: only with --loudness target"};
            // Kept for errors found only later: RunMerge prints it when expanding the folders
            // leaves fewer than two files.
            m.Usage = UsageText(app);
            result.Run = Command::Merge;
        } else {
            result.Run = Command::Info;
        }
    } catch (const CLI::ParseError& e) {
        // CLI11 reports a request for help or the version as an exception with the success code;
        // its text belongs in Out, with ExitOk.
        if (e.get_exit_code() == static_cast<int>(CLI::ExitCodes::Success)) {
            result.ExitCode = ExitOk;
            // For the version, what() holds the version text itself; help has to be built from the
            // app, which passes on to the named command.
            if (e.get_name() == "CallForVersion")
                result.Out = std::string(e.what()) + "\n";
            else
                result.Out = app.help();
        } else {
            result.ExitCode = ExitUsage;
            result.Err = std::string(ProgramName) + ": " + e.what() + "\n" + UsageText(app);
        }
        result.Run = Command::None;
    } catch (const UsageError& e) {
        // The arguments may be half converted at this point, so no command may run on them.
        result.Run = Command::None;
        result.ExitCode = ExitUsage;
        result.Err = std::string(ProgramName) + ": " + e.Message + "\n" + UsageText(app);
    }
    return result;
}

} // namespace varnholt::cli
