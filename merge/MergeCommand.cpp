/*
 * Compares the format figures of a merge's inputs, words the differences found, and checks a merge
 * request before it runs. Each figure of a row becomes a plain text, and inputs whose texts are
 * equal are grouped under one value; a figure with two or more values becomes a difference, marked
 * harmful or not. The text functions take those records and turn the raw values and row numbers
 * into lines for the user. A row number indexes both the rows compared and the list of names
 * passed to the text functions, so the two must be in the same order. Nothing here keeps state
 * between calls.
 */
#include "merge/MergeCommand.h"

#include "formats/MPEGaudio.h"

#include <algorithm>
#include <filesystem>
#include <iterator>
#include <system_error>

namespace varnholt {

namespace {

// The order here is the order in which differences are reported, with the four harmful fields
// first. A field left out of this list is never compared.
constexpr FormatField AllFields[] = {
    FormatField::SampleRate, FormatField::Channels,    FormatField::Version,  FormatField::Layer,
    FormatField::BitRate,    FormatField::ChannelMode, FormatField::Emphasis, FormatField::CRC,
    FormatField::Copyright,  FormatField::Original};

// "1" for mono, "2" for the modes with two channels, "?" for an unknown mode.
std::string ChannelCount(const TFileInfo& row)
{
    // The row holds the mode as text, so it is matched against the table's entries: index 3 is the
    // single channel mode, 0 to 2 are the modes with two channels.
    if (row.ChannelMode == ChannelModeTexts[3])
        return "1";
    for (std::size_t mode = 0; mode < 3; ++mode) {
        if (row.ChannelMode == ChannelModeTexts[mode])
            return "2";
    }
    // An unknown mode is a value of its own, so next to a mono input it makes a channel count
    // difference, which is harmful.
    return "?";
}

// The text by which two rows are compared: equal texts mean an equal figure. Numbers stay without
// a unit here; FormatValueText adds it for display.
std::string FieldValue(const TFileInfo& row, FormatField field)
{
    switch (field) {
    case FormatField::SampleRate:
        return std::to_string(row.SampleRate);
    case FormatField::Channels:
        return ChannelCount(row);
    case FormatField::Version:
        return row.Version;
    case FormatField::Layer:
        return row.Layer;
    case FormatField::BitRate:
        return std::to_string(row.BitRate);
    case FormatField::ChannelMode:
        return row.ChannelMode;
    case FormatField::Emphasis:
        return row.Emphasis;
    case FormatField::CRC:
        return row.HasCRC ? "CRC" : "No CRC";
    case FormatField::Copyright:
        return row.Copyrighted ? "Copyright" : "No Copyright";
    case FormatField::Original:
        return row.IsOriginal ? "Original" : "No Original";
    }
    // Reached only by a value outside the enumerators. Without a default label a compiler can warn
    // when a new field is not handled.
    return {};
}

// The rows a figure is compared over: the channel mode only where two channels could be coded
// either way, every other figure everywhere.
bool Compared(const TFileInfo& row, FormatField field)
{
    // One mono and one joint stereo input thus differ in channel count only: the mono row is
    // skipped for the channel mode, which leaves a single value.
    return field != FormatField::ChannelMode || ChannelCount(row) == "2";
}

} // namespace

// The fields named here must be those with a text in FormatHarmText; otherwise
// FormatDifferenceLines would add an empty line for a harmful difference.
bool FormatFieldHarmful(FormatField field)
{
    return field == FormatField::SampleRate || field == FormatField::Channels ||
           field == FormatField::Version || field == FormatField::Layer;
}

// Goes through all rows once per field and groups them by value. Rates of 44100, 48000 and 44100
// give two values, 44100 with rows 0 and 2 and 48000 with row 1. Values stand in the order they
// first appear and row numbers ascend within each. No rows, or a single one, give no difference.
std::vector<FormatDifferenceRec> FormatDifferences(const std::vector<TFileInfo>& rows)
{
    std::vector<FormatDifferenceRec> differences;
    for (const FormatField field : AllFields) {
        FormatDifferenceRec difference;
        difference.Field = field;
        difference.Harmful = FormatFieldHarmful(field);
        for (std::size_t r = 0; r < rows.size(); ++r) {
            // A row skipped here is listed under no value, so the rows of a difference need not
            // cover all inputs.
            if (!Compared(rows[r], field))
                continue;
            const std::string value = FieldValue(rows[r], field);
            const auto known =
                std::find_if(difference.Values.begin(), difference.Values.end(),
                             [&](const FormatValueRec& v) { return v.Value == value; });
            if (known != difference.Values.end())
                known->Rows.push_back(r);
            else
                difference.Values.push_back(FormatValueRec{value, {r}});
        }
        // One value means that the compared rows agree; there is none at all when no row was
        // compared, as for the channel mode of mono inputs.
        if (difference.Values.size() > 1)
            differences.push_back(std::move(difference));
    }
    return differences;
}

bool HasHarmfulDifference(const std::vector<FormatDifferenceRec>& differences)
{
    return std::any_of(differences.begin(), differences.end(),
                       [](const FormatDifferenceRec& d) { return d.Harmful; });
}

// Goes by the Harmful flag set in the records, not by the field, and keeps their order.
std::vector<FormatDifferenceRec>
DifferencesLeftByConversion(const std::vector<FormatDifferenceRec>& differences)
{
    std::vector<FormatDifferenceRec> left;
    std::copy_if(differences.begin(), differences.end(), std::back_inserter(left),
                 [](const FormatDifferenceRec& difference) { return !difference.Harmful; });
    return left;
}

std::string FormatFieldLine(FormatField field)
{
    switch (field) {
    case FormatField::SampleRate:
        return "MP3s have different Samplingrates.";
    case FormatField::Channels:
        return "MP3s have different Channel counts.";
    case FormatField::Version:
        return "MP3s have different Version.";
    case FormatField::Layer:
        return "MP3s have different Layers.";
    case FormatField::BitRate:
        return "MP3s have different Bitrates.";
    case FormatField::ChannelMode:
        return "MP3s have different Channelmodes.";
    case FormatField::Emphasis:
        return "MP3s have different Emphasis.";
    case FormatField::CRC:
        return "MP3s have different CRC settings.";
    case FormatField::Copyright:
        return "MP3s have different Copyright flags.";
    case FormatField::Original:
        return "MP3s have different Original flags.";
    }
    return {};
}

// Empty for a harmless field, so callers check Harmful before they show it.
std::string FormatHarmText(FormatField field)
{
    switch (field) {
    case FormatField::SampleRate:
        return "Players play the later part too fast or too slow, or stop where it starts.";
    case FormatField::Channels:
        return "Players play the part with the other channel count garbled or silent, or stop "
               "where it starts.";
    case FormatField::Version:
        return "Players play the part of the other MPEG version too fast, too slow or as noise, "
               "or stop where it starts.";
    case FormatField::Layer:
        return "Players decode the part of the other layer as noise, or stop where it starts.";
    default:
        return {};
    }
}

std::string FormatFieldName(FormatField field)
{
    switch (field) {
    case FormatField::SampleRate:
        return "sampling rate";
    case FormatField::Channels:
        return "channel count";
    case FormatField::Version:
        return "MPEG version";
    case FormatField::Layer:
        return "layer";
    case FormatField::BitRate:
        return "bit rate";
    case FormatField::ChannelMode:
        return "channel mode";
    case FormatField::Emphasis:
        return "emphasis";
    case FormatField::CRC:
        return "CRC";
    case FormatField::Copyright:
        return "copyright flag";
    case FormatField::Original:
        return "original flag";
    }
    return {};
}

std::string FormatFieldKey(FormatField field)
{
    switch (field) {
    case FormatField::SampleRate:
        return "SampleRate";
    case FormatField::Channels:
        return "Channels";
    case FormatField::Version:
        return "Version";
    case FormatField::Layer:
        return "Layer";
    case FormatField::BitRate:
        return "BitRate";
    case FormatField::ChannelMode:
        return "ChannelMode";
    case FormatField::Emphasis:
        return "Emphasis";
    case FormatField::CRC:
        return "CRC";
    case FormatField::Copyright:
        return "Copyright";
    case FormatField::Original:
        return "Original";
    }
    return {};
}

// Expects the raw text from FieldValue: "44100" becomes "44100 Hz", and a channel count of "?"
// becomes "unknown". The other fields' values are already words and pass unchanged.
std::string FormatValueText(FormatField field, const std::string& value)
{
    switch (field) {
    case FormatField::SampleRate:
        return value + " Hz";
    case FormatField::BitRate:
        return value + " kbps";
    case FormatField::Channels:
        return value == "1" ? "mono" : value == "2" ? "two channels" : "unknown";
    default:
        return value;
    }
}

std::string FormatFilesText(const std::vector<std::size_t>& rows,
                            const std::vector<std::string>& names)
{
    const bool all = rows.size() <= FormatAllNames;
    std::string text = all ? "" : std::to_string(rows.size()) + " files: ";
    // The loop does not check against the row count, so FormatFirstNames must not be greater than
    // FormatAllNames + 1, the fewest rows that get the short form.
    const std::size_t shown = all ? rows.size() : FormatFirstNames;
    for (std::size_t i = 0; i < shown; ++i) {
        if (i > 0)
            text += ", ";
        // A row without a name shows as "?", so a list of names shorter than the rows is no error.
        text += rows[i] < names.size() ? names[rows[i]] : "?";
    }
    return all ? text : text + ", ...";
}

namespace {

// "44100 Hz: a.mp3, b.mp3" for each value shown, then "and 7 other values in 9 files".
std::vector<std::string> ValuesWithFiles(const FormatDifferenceRec& difference,
                                         const std::vector<std::string>& names)
{
    std::vector<std::string> texts;
    std::size_t otherFiles = 0;
    // Values beyond the first FormatShownValues only add to the file count. A row belongs to one
    // value of a field, so no file is counted twice.
    for (std::size_t v = 0; v < difference.Values.size(); ++v) {
        const FormatValueRec& value = difference.Values[v];
        if (v < FormatShownValues)
            texts.push_back(FormatValueText(difference.Field, value.Value) + ": " +
                            FormatFilesText(value.Rows, names));
        else
            otherFiles += value.Rows.size();
    }
    if (difference.Values.size() > FormatShownValues) {
        // Both nouns take their number separately, as in "and 1 other value in 3 files".
        const std::size_t others = difference.Values.size() - FormatShownValues;
        texts.push_back("and " + std::to_string(others) +
                        (others == 1 ? " other value in " : " other values in ") +
                        std::to_string(otherFiles) + (otherFiles == 1 ? " file" : " files"));
    }
    return texts;
}

} // namespace

// Joins the values with a semicolon, because commas already separate the file names within each.
std::string FormatValuesText(const FormatDifferenceRec& difference,
                             const std::vector<std::string>& names)
{
    std::string text;
    for (const std::string& value : ValuesWithFiles(difference, names)) {
        if (!text.empty())
            text += "; ";
        text += value;
    }
    return text;
}

// The field's line comes first, then the harm if there is one, then each value indented by two
// spaces.
std::vector<std::string> FormatDifferenceLines(const FormatDifferenceRec& difference,
                                               const std::vector<std::string>& names)
{
    std::vector<std::string> lines{FormatFieldLine(difference.Field)};
    if (difference.Harmful)
        lines.push_back(FormatHarmText(difference.Field));
    for (const std::string& value : ValuesWithFiles(difference, names))
        lines.push_back("  " + value);
    return lines;
}

// When no sheet is asked for, an empty name goes in its place.
std::optional<OutputRefusalRec> CheckOutputNames(const MergeRequestRec& request)
{
    return CheckOutputNames(request.OutputName,
                            request.CreateCue ? CueFileName(request.OutputName) : std::string(),
                            request.InputNames);
}

// Gathers every finding instead of stopping at the first, so a refused output name still comes
// with the existing names and format differences. The rows serve the format comparison only; the
// track limit is checked against the request's input names.
MergeChecksRec CheckMerge(const MergeRequestRec& request, const std::vector<TFileInfo>& rows)
{
    MergeChecksRec checks;
    checks.Refusal = CheckOutputNames(request);
    std::vector<std::string> names{request.OutputName};
    if (request.CreateCue)
        names.push_back(CueFileName(request.OutputName));
    for (const std::string& name : names) {
        std::error_code ec;
        // symlink_status looks at the link itself, so a link whose target is gone still counts as
        // an existing name. The error code overload keeps a failed lookup from throwing.
        if (std::filesystem::exists(std::filesystem::symlink_status(name, ec)))
            checks.ExistingNames.push_back(name);
    }
    checks.FormatDifferences = FormatDifferences(rows);
    // The sheet has a track per input unless it is asked for without titles.
    checks.CueTooManyTracks = request.CueHasTracks() && request.InputNames.size() > MaxCueTracks;
    return checks;
}

} // namespace varnholt
