/*
 * Decides whether a merge may go ahead, from check results handed in: overwriting, format
 * differences and the CUE track count. Each decision passes when there is nothing to object to;
 * otherwise an option or a yes on the terminal can agree, or a line on stderr gives the reason and
 * the answer is false. The format and CUE checks share GoOnAfterWarning for that last step, while
 * the overwrite check asks its own question and records a yes in the request.
 */
#include "cli/MergeChecks.h"

#include "cli/Console.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <iterator>
#include <optional>
#include <system_error>

namespace varnholt::cli {

namespace {

namespace fs = std::filesystem;

// What a symbolic link at `name` that leads to no file is ("a symbolic link to a missing file",
// "a symbolic link that loops"); empty for anything else.
std::string BrokenLinkText(const std::string& name)
{
    std::error_code ec;
    // symlink_status looks at the link itself, not at its target, so a regular file or a missing
    // name ends here.
    if (!fs::is_symlink(fs::symlink_status(name, ec)))
        return {};
    // status follows the link. Only the error it leaves in ec matters: none means that the target
    // was reached, and the text stays empty.
    static_cast<void>(fs::status(name, ec));
    if (ec == std::errc::too_many_symbolic_link_levels)
        return "a symbolic link that loops";
    if (ec == std::errc::no_such_file_or_directory || ec == std::errc::not_a_directory)
        return "a symbolic link to a missing file";
    return {};
}

// After a warning: on when `agreed` (an option) or after a "yes" on a terminal; otherwise
// `refusal` (or the cancel) on stderr and false.
bool GoOnAfterWarning(const MergeArguments& options, bool agreed, const std::string& refusal)
{
    // The option is tested before the terminal, so a run that already agreed is never asked.
    if (agreed)
        return true;
    if (MayAsk(options)) {
        if (AskYesNo("Continue?"))
            return true;
        ReportLine("merge cancelled");
        return false;
    }
    ReportLine(refusal);
    return false;
}

// The figures named in words: "sampling rate", "sampling rate and channel count", "bit rate,
// channel mode and CRC".
std::string FieldNames(const std::vector<FormatDifferenceRec>& differences)
{
    std::string text;
    for (std::size_t i = 0; i < differences.size(); ++i) {
        // The last name is joined with "and", the ones before it with commas: three names give "a,
        // b and c", two give "a and b".
        if (i > 0)
            text += i + 1 == differences.size() ? " and " : ", ";
        text += FormatFieldName(differences[i].Field);
    }
    return text;
}

} // namespace

bool MayAsk(const MergeArguments& options)
{
    return !options.DryRun && CanAsk();
}

void Report(const std::string& fileName, const std::string& reason)
{
    std::fprintf(stderr, "%s: %s: %s\n", ProgramName, fileName.c_str(), reason.c_str());
}

void ReportLine(const std::string& text)
{
    std::fprintf(stderr, "%s: %s\n", ProgramName, text.c_str());
}

void ReportRemovedTempFiles(const std::vector<std::string>& names)
{
    if (names.empty())
        return;
    std::string line = "removed " + std::to_string(names.size()) +
                       (names.size() == 1 ? " temporary file" : " temporary files") +
                       " left behind by runs that ended early:";
    for (const std::string& name : names)
        line += " " + name;
    ReportLine(line);
}

bool MayWriteOutput(const MergeArguments& options, const MergeChecksRec& checks,
                    MergeRequestRec& request)
{
    // A refusal is final: it is handled before Force is looked at, so --force cannot override it.
    if (const std::optional<OutputRefusalRec>& refusal = checks.Refusal) {
        std::string line = refusal->FileName + " " + OutputRefusalText(*refusal);
        if (!refusal->InputName.empty())
            line += " (as " + refusal->InputName + ")";
        ReportLine(line);
        return false;
    }
    const std::vector<std::string>& existing = checks.ExistingNames;
    std::string brokenName;
    std::string brokenText;
    // Only the first broken link is kept. It serves the refusal further down, where a link that
    // leads nowhere needs another wording than "exists".
    for (const std::string& name : existing) {
        if (const std::string broken = BrokenLinkText(name); !broken.empty()) {
            brokenName = name;
            brokenText = broken;
            break;
        }
    }
    // The request stays as it came on this path; only a yes to the question below sets
    // ReplaceExisting.
    if (existing.empty() || options.Force)
        return true;
    // All existing names go into one question, so a single yes covers the output and its CUE sheet
    // together.
    std::string names = existing.front();
    for (std::size_t i = 1; i < existing.size(); ++i)
        names += " and " + existing[i];
    if (MayAsk(options)) {
        if (AskYesNo("Overwrite " + names + "?")) {
            request.ReplaceExisting = true;
            return true;
        }
        Report(names, "not overwritten");
        return false;
    }
    if (!brokenName.empty()) {
        Report(brokenName, brokenText + " (--force replaces the link)");
        return false;
    }
    Report(names, std::string(existing.size() > 1 ? "exist" : "exists") + " (--force overwrites " +
                      (existing.size() > 1 ? "them" : "it") + ")");
    return false;
}

bool FormatsAccepted(const MergeArguments& options, const MergeChecksRec& checks,
                     const std::vector<std::string>& names)
{
    // Filtering comes first, so the harm test, the lines and the refusal below see only what
    // conversion would leave.
    const std::vector<FormatDifferenceRec> differences =
        options.Conform ? DifferencesLeftByConversion(checks.FormatDifferences)
                        : checks.FormatDifferences;
    if (differences.empty())
        return true;
    // Harmless differences never stop the merge; Quiet merely drops the note.
    if (!HasHarmfulDifference(differences)) {
        if (options.Quiet)
            return true;
        std::string line = "note: the inputs differ only where players do not mind:";
        for (std::size_t i = 0; i < differences.size(); ++i)
            line += std::string(i > 0 ? ";" : "") + " " + FormatFieldName(differences[i].Field) +
                    " (" + FormatValuesText(differences[i], names) + ")";
        ReportLine(line);
        return true;
    }
    // Quiet alone does not hide a harmful difference. The lines are left out only when MixedOk has
    // accepted it too, as otherwise a question or refusal would follow without its details.
    if (!(options.MixedOk && options.Quiet)) {
        for (const FormatDifferenceRec& difference : differences) {
            for (const std::string& line : FormatDifferenceLines(difference, names))
                ReportLine((difference.Harmful ? "warning: " : "note: ") + line);
        }
    }
    // The refusal names only the figures that break playback, although the lines above also list
    // the harmless ones.
    std::vector<FormatDifferenceRec> harmful;
    std::copy_if(differences.begin(), differences.end(), std::back_inserter(harmful),
                 [](const FormatDifferenceRec& d) { return d.Harmful; });
    return GoOnAfterWarning(options, options.MixedOk,
                            "the inputs differ in " + FieldNames(harmful) +
                                ", which breaks playback (--mixed-ok merges "
                                "them anyway)");
}

bool CueTracksAccepted(const MergeArguments& options, const MergeChecksRec& checks,
                       std::size_t tracks)
{
    if (!checks.CueTooManyTracks)
        return true;
    // As with the formats, the warning is dropped only when Force has agreed and Quiet is set;
    // with Force alone it is still shown and the merge goes on.
    if (!(options.Force && options.Quiet))
        ReportLine("warning: CUE sheets hold at most " + std::to_string(MaxCueTracks) +
                   " tracks; most players will refuse this sheet");
    return GoOnAfterWarning(options, options.Force,
                            "the CUE sheet would have " + std::to_string(tracks) +
                                " tracks (--force writes it anyway)");
}

} // namespace varnholt::cli
