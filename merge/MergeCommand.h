#pragma once
// The merge command, the same for every front end: it checks a request and returns what it
// found as data (a name the merge must not write, the names it would replace, the figures in
// which the inputs differ), and starts the job (TMergeJob::StartMerge). A front end fills the
// request, shows the checks in its own way (message boxes, lines on stderr), records the user's
// answers in the request and starts it.

#include "merge/FileInfo.h"
#include "merge/MergeRequest.h"
#include "merge/OutputNames.h"

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

namespace varnholt {

// The figures the format check compares, in the order of its lines.
enum class FormatField { BitRate, Version, ChannelMode, Layer, SampleRate };

// One value of a figure and the rows (indexes into the list) that have it, in list order.
struct FormatValueRec {
    std::string Value; // as the list shows it: "128", "MPEG 1", "Joint Stereo", "Layer III", ...
    std::vector<std::size_t> Rows;
};

// A figure in which the rows differ: its values in the order they first appear (row 0's first).
struct FormatDifferenceRec {
    FormatField Field = FormatField::BitRate;
    std::vector<FormatValueRec> Values;
};

// The figures in which `rows` differ, in the fixed order; empty when they agree.
std::vector<FormatDifferenceRec> FormatDifferences(const std::vector<TFileInfo>& rows);

// The differences a merge that converts the odd inputs (MergeRequestRec::Conform) leaves in its
// output: those of sampling rate, MPEG version and layer are converted away, and so is mono
// among the channel modes; bit rates and the kinds of stereo stay, harmless to players.
std::vector<FormatDifferenceRec>
DifferencesLeftByConversion(const std::vector<FormatDifferenceRec>& differences);

// The line that names a figure: "MP3s have different Bitrates.", "MP3s have different
// Version.", "MP3s have different Channelmodes.", "MP3s have different Layers.", "MP3s have
// different Samplingrates.".
std::string FormatFieldLine(FormatField field);

// The lines of the one format warning of a run: those of the figures in which the first row that
// differs from row 0 differs from it, in the fixed order; empty when every row agrees.
std::vector<std::string> FormatWarningLines(const std::vector<FormatDifferenceRec>& differences);
// The window's text of that warning: "Warning!\r\n", each line with "\r\n", "Continue ?".
std::string FormatWarningText(const std::vector<std::string>& lines);

// The most tracks a CUE sheet holds: its track numbers have two digits.
inline constexpr std::size_t MaxCueTracks = 99;

// What the command found in a request, before anything is asked or written.
struct MergeChecksRec {
    // A name the merge must not write (CheckOutputNames): the front end refuses.
    std::optional<OutputRefusalRec> Refusal;
    // The names the merge would replace that exist now: the output and, with a CUE sheet, the
    // sheet. The overwrite question asks about these; without a "yes" nothing is replaced.
    std::vector<std::string> ExistingNames;
    // The figures in which the inputs differ (see FormatWarningLines for the warning's lines).
    std::vector<FormatDifferenceRec> FormatDifferences;
    // A CUE sheet with tracks is asked for and would get more than MaxCueTracks (one per input),
    // which most players refuse: the front end goes on only when the user agrees.
    bool CueTooManyTracks = false;
};

// Checks `request` with `rows`, the inputs' figures in list order (as the list shows them).
MergeChecksRec CheckMerge(const MergeRequestRec& request, const std::vector<TFileInfo>& rows);

// CheckOutputNames of the request's output, its CUE sheet (when asked for) and its inputs.
std::optional<OutputRefusalRec> CheckOutputNames(const MergeRequestRec& request);

} // namespace varnholt
