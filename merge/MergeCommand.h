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

// The figures the format check compares, in the order of its lines: first those whose change
// inside one stream breaks playback (harmful), then those players do not mind (harmless).
enum class FormatField {
    SampleRate,
    Channels, // mono against two channels
    Version,
    Layer,
    BitRate,
    ChannelMode, // stereo, joint stereo or dual channel, among the inputs with two channels
    Emphasis,
    CRC,
    Copyright,
    Original,
};

// True for the figures whose change breaks playback: sampling rate, channel count, MPEG version
// and layer.
bool FormatFieldHarmful(FormatField field);

// One value of a figure and the rows (indexes into the list) that have it, in list order.
struct FormatValueRec {
    // As the check compares it: "128", "44100", "MPEG 1", "Joint Stereo", "Layer III", "1" or
    // "2" channels ("?" when unknown), an emphasis text, "CRC", "Copyright", "Original", ...
    std::string Value;
    std::vector<std::size_t> Rows;
};

// A figure in which the rows differ: its values in the order they first appear (row 0's first).
struct FormatDifferenceRec {
    FormatField Field = FormatField::SampleRate;
    bool Harmful = false;
    std::vector<FormatValueRec> Values;
};

// The figures in which `rows` differ, harmful ones first, in the fixed order; empty when they
// agree. The channel mode counts only among the rows with two channels.
std::vector<FormatDifferenceRec> FormatDifferences(const std::vector<TFileInfo>& rows);
// True when one of `differences` is harmful.
bool HasHarmfulDifference(const std::vector<FormatDifferenceRec>& differences);

// The differences a merge that converts the odd inputs (MergeRequestRec::Conform) leaves in its
// output: the harmful ones are converted away; the harmless ones (bit rates, the kinds of
// stereo, the flags) stay.
std::vector<FormatDifferenceRec>
DifferencesLeftByConversion(const std::vector<FormatDifferenceRec>& differences);

// The line that names a figure: "MP3s have different Bitrates.", "MP3s have different
// Version.", "MP3s have different Channelmodes.", "MP3s have different Layers.", "MP3s have
// different Samplingrates.", and in their style "MP3s have different Channel counts.", ...
std::string FormatFieldLine(FormatField field);
// What a player does with a join that changes a harmful figure; empty for a harmless one.
std::string FormatHarmText(FormatField field);
// The figure in words ("sampling rate", "channel count", ...) and as a key ("SampleRate",
// "Channels", ...).
std::string FormatFieldName(FormatField field);
std::string FormatFieldKey(FormatField field);
// A value as the check's lines show it: "44100 Hz", "128 kbps", "mono", "two channels", ...
std::string FormatValueText(FormatField field, const std::string& value);

// The files a value's rows stand for, `names` by row: all of them up to FormatAllNames, else
// their count and the first FormatFirstNames ("12 files: a.mp3, b.mp3, c.mp3, ...").
inline constexpr std::size_t FormatAllNames = 4;
inline constexpr std::size_t FormatFirstNames = 3;
std::string FormatFilesText(const std::vector<std::size_t>& rows,
                            const std::vector<std::string>& names);
// The most values shown of one figure; the rest are counted ("and 7 other values in 9 files").
inline constexpr std::size_t FormatShownValues = 6;
// "44100 Hz: a.mp3, b.mp3; 48000 Hz: c.mp3": the values of a difference with their files.
std::string FormatValuesText(const FormatDifferenceRec& difference,
                             const std::vector<std::string>& names);
// The lines of one difference: its field line, the harm text (harmful ones only), then a line
// "  VALUE: FILES" for each value shown, and one that counts the others.
std::vector<std::string> FormatDifferenceLines(const FormatDifferenceRec& difference,
                                               const std::vector<std::string>& names);

// The most tracks a CUE sheet holds: its track numbers have two digits.
inline constexpr std::size_t MaxCueTracks = 99;

// What the command found in a request, before anything is asked or written.
struct MergeChecksRec {
    // A name the merge must not write (CheckOutputNames): the front end refuses.
    std::optional<OutputRefusalRec> Refusal;
    // The names the merge would replace that exist now: the output and, with a CUE sheet, the
    // sheet. The overwrite question asks about these; without a "yes" nothing is replaced.
    std::vector<std::string> ExistingNames;
    // The figures in which the inputs differ, harmful ones first.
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
