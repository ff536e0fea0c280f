/*
 * Declares the split command's options and turns the parsed values into a split request. The two
 * functions share one SplitArguments: the first binds options to its fields, the command-line
 * parser then fills them, and the second checks them and writes the request. They must run in that
 * order.
 */
#include "cli/SplitOptions.h"

#include <CLI/CLI.hpp>

namespace varnholt::cli {

CLI::App* AddSplitCommand(CLI::App& app, SplitArguments& arguments)
{
    // The options hold references to these fields and write to them during parsing, so the
    // arguments must stay alive and in place until parsing is over.
    SplitArguments& s = arguments;
    CLI::App* split = app.add_subcommand(
        "split", "Split an MPEG audio file into pieces at frame boundaries, without re-encoding");
    split->add_option("FILE", s.File, "The file to split")->required();
    split->add_flag("--chapters", s.Chapters, "Cut at the chapters of the file's ID3v2 tag");
    // The option text replaces the value type that the help would otherwise show after the
    // option's name.
    split->add_option("--cue", s.Cue, "Cut at the tracks of a CUE sheet of the file")
        ->option_text("SHEET");
    split
        ->add_option("--at", s.At,
                     "Cut at these times: seconds or [h:]mm:ss[.fff], separated by commas")
        ->option_text("TIME[,TIME...]");
    split
        ->add_option("--every", s.Every,
                     "Cut into pieces of this play time: seconds or [h:]mm:ss[.fff]")
        ->option_text("DURATION");
    split
        ->add_option("--max-size", s.MaxSize,
                     "Cut into pieces of at most this size: bytes, or with k, M or G (KiB, MiB, "
                     "GiB: 1024-based)")
        ->option_text("SIZE");
    split
        ->add_option("-o,--output", s.Output,
                     "Name pattern of the pieces; fields {n} (number), {n:02} (two digits), "
                     "{title} (chapter or track title, else the file's title and number), {name} "
                     "(the file's name); default \"{name} {n:02}.mp3\" beside the file")
        ->option_text("PATTERN");
    split->add_flag("--force", s.Force, "Overwrite existing pieces without asking");
    split->add_flag("--dry-run", s.DryRun,
                    "Print the pieces (start, end, frames, name) without writing anything");
    split->add_flag("-q,--quiet", s.Quiet, "No progress display");
    return split;
}

std::string FinishSplitArguments(SplitArguments& arguments)
{
    SplitArguments& s = arguments;
    SplitRequestRec& request = s.Request;
    // An empty string stands for an option that was not given. With --chapters and --at together
    // the count is 2, with none of the five it is 0, and both are refused.
    const int ways = (s.Chapters ? 1 : 0) + (s.Cue.empty() ? 0 : 1) + (s.At.empty() ? 0 : 1) +
                     (s.Every.empty() ? 0 : 1) + (s.MaxSize.empty() ? 0 : 1);
    if (ways != 1)
        return "split: give exactly one of --chapters, --cue, --at, --every, --max-size";
    // The request is filled as the checks proceed, so after an error text it may be half made and
    // must not be used.
    request.SourceName = s.File;
    request.NamePattern = s.Output;
    request.ReplaceExisting = s.Force;
    if (s.Chapters) {
        request.Way = SplitWay::Chapters;
    } else if (!s.Cue.empty()) {
        request.Way = SplitWay::CueSheet;
        request.CueSheetName = s.Cue;
    } else if (!s.At.empty()) {
        request.Way = SplitWay::At;
        // Takes the list apart from the front: "10,20,30" yields "10" and leaves "20,30", and so
        // on. Without a further comma, substr takes all that remains and the loop ends after
        // storing it.
        std::string_view rest = s.At;
        for (;;) {
            const std::size_t comma = rest.find(',');
            const std::string_view text = rest.substr(0, comma);
            const std::optional<double> seconds = ParseSplitTime(text);
            if (!seconds)
                return "--at: \"" + std::string(text) +
                       "\" is no time (seconds or [h:]mm:ss[.fff])";
            // Equal times are refused as well as falling ones, so "10,10" fails. Times is appended
            // to and never cleared, so a second call on the same arguments would compare its first
            // time with the last one of the first call.
            if (!request.Times.empty() && *seconds <= request.Times.back())
                return "--at: the times must rise (" + std::string(text) + ")";
            request.Times.push_back(*seconds);
            if (comma == std::string_view::npos)
                break;
            rest.remove_prefix(comma + 1);
        }
    } else if (!s.Every.empty()) {
        request.Way = SplitWay::Every;
        const std::optional<double> seconds = ParseSplitTime(s.Every);
        // The empty result is tested first, as the value may not be read without one. Zero is
        // refused too, since pieces of no length would never get through the file.
        if (!seconds || *seconds <= 0)
            return "--every: \"" + s.Every + "\" is no duration (seconds or [h:]mm:ss[.fff])";
        request.Every = *seconds;
    } else {
        // No test is needed here: exactly one way was given and the other four are ruled out, so
        // MaxSize is not empty.
        request.Way = SplitWay::MaxSize;
        const std::optional<std::int64_t> size = ParseSplitSize(s.MaxSize);
        if (!size)
            return "--max-size: \"" + s.MaxSize + "\" is no size (bytes, or with k, M or G)";
        request.MaxSize = *size;
    }
    return {};
}

} // namespace varnholt::cli
