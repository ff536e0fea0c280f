#pragma once
// The merge command's checks as the command line puts them: lines on stderr, a question on a
// terminal, or a refusal that names the option that would go on.

#include "cli/Options.h"
#include "merge/MergeCommand.h"

#include <cstddef>
#include <string>
#include <vector>

namespace varnholt::cli {

// A question may be asked: on a terminal, never in a dry run (which answers as a run that cannot
// ask: whatever needs a "yes" is refused unless its option agrees).
bool MayAsk(const MergeArguments& options);

// "varnholt-cli: FILE: REASON" and "varnholt-cli: TEXT" on stderr.
void Report(const std::string& fileName, const std::string& reason);
void ReportLine(const std::string& text);
// The line that names the temporary files left behind by runs that ended early and were now
// removed; none when there were none.
void ReportRemovedTempFiles(const std::vector<std::string>& names);

// The overwrite check (the command's checks): the output, the CUE sheet and the inputs must be
// different files; a missing output (and CUE sheet) is fine; an existing one must be a regular
// file (or a link that leads to no file, which is itself replaced), and they are replaced with
// --force or after a "yes" on a terminal, which the request then carries.
bool MayWriteOutput(const MergeArguments& options, const MergeChecksRec& checks,
                    MergeRequestRec& request);

// The format check over the inputs, `names` by row. A harmful difference: every differing
// figure's lines on stderr, the harmful ones first as warnings, the others as notes, then
// --mixed-ok, a "yes" on a terminal, or a refusal that names the harmful figures. Harmless ones
// only: one note line, and on. With --conform the harmful ones are converted away, and what is
// left is only noted.
bool FormatsAccepted(const MergeArguments& options, const MergeChecksRec& checks,
                     const std::vector<std::string>& names);

// The CUE sheet's track limit: a warning on stderr for more than MaxCueTracks `tracks`, then
// --force, a "yes" on a terminal, or a refusal.
bool CueTracksAccepted(const MergeArguments& options, const MergeChecksRec& checks,
                       std::size_t tracks);

} // namespace varnholt::cli
