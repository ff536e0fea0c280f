#pragma once
// The command line of varnholt-cli: its two commands and their options, parsed into plain
// records and checked before any file is touched.

#include "cli/SplitOptions.h"
#include "merge/InputFiles.h"
#include "merge/MergeCommand.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace varnholt::cli {

inline constexpr const char* ProgramName = "varnholt-cli";

// Exit statuses of the program.
inline constexpr int ExitOk = 0;
inline constexpr int ExitFailure = 1;
inline constexpr int ExitUsage = 2;
inline constexpr int ExitInterrupted = 130;

// The arguments of the info command as given on the command line.
struct InfoArguments {
    bool Json = false;
    bool Loudness = false; // measure each file's loudness and true peak
    std::vector<std::string> Files;
};

// The arguments of the merge command as given on the command line; Request() makes the merge
// request of them.
struct MergeArguments {
    std::string Output;
    std::vector<std::string> Files;
    bool ID3v1 = false;
    bool ID3v2 = false;
    bool FirstID3v1 = false;
    bool FirstID3v2 = false;
    std::string Title, Artist, Album, Year, Comment;
    std::int32_t Track = 0;
    std::optional<std::string> Genre; // as given: an ID3v1 genre name or number, or any text
    CueTitleMode Cue = CueTitleMode::None;
    std::optional<SortMode> Sort; // none: the order given
    std::string Cover;            // a JPEG or PNG file for the front cover; empty for none
    bool Force = false;
    bool MixedOk = false;
    bool Conform = false; // convert the inputs whose format differs
    bool TolerateErrors = false;
    bool Quiet = false;
    bool NoVBRFix = false;   // join the ranges as they are, header frames and all
    bool NoChapters = false; // no chapters in the ID3v2 tag
    bool Gapless = false;    // seams without the encoders' delay and padding (re-encoded)
    bool DryRun = false;     // check and plan only: print the plan, write nothing, ask nothing
    bool Json = false;       // the dry run's plan as one JSON object
    bool EachFolder = false; // Files are folders of books, Output their outputs' folder
    LoudnessMode Loudness = LoudnessMode::Off;
    double TargetLUFS = -18; // for LoudnessMode::Target
    std::string Usage;       // the merge command's usage text, for errors found later
    // Seconds of silence between the inputs; the level (dBFS) below which the silence at their
    // ends is left out, when that is asked for.
    double Gap = 0;
    std::optional<double> TrimSilenceDb;

    // The stored tag values these arguments stand for; the ID3v1 genre is its number, or 255
    // ("none") when no genre was given.
    ID3v1Values StoredID3v1() const;
    ID3v2Values StoredID3v2() const;
    // The request these arguments make, without its inputs (the runner adds them in list order)
    // and without the front cover (the runner reads and checks the file).
    MergeRequestRec Request() const;
};

enum class Command { None, Info, Merge, Split };

// The outcome of parsing: a command to run, or text to print and an exit status (help,
// version, usage error).
struct CommandLine {
    Command Run = Command::None;
    InfoArguments Info;
    MergeArguments Merge;
    SplitArguments Split;
    int ExitCode = ExitOk; // meaningful when Run is None
    std::string Out;       // for stdout when Run is None (help, version)
    std::string Err;       // for stderr when Run is None (usage error: message and usage)
};

// Parses and checks the arguments (argv[0] is the program). Never touches a file.
CommandLine ParseCommandLine(int argc, const char* const* argv);

// The ID3v1 genre number for a name (any letter case) or a number 0 to 255; nullopt otherwise.
std::optional<std::uint8_t> ID3v1GenreFromText(const std::string& text);

} // namespace varnholt::cli
