#include "merge/MergeCommand.h"

#include <algorithm>
#include <filesystem>
#include <system_error>

namespace varnholt {

namespace {

constexpr FormatField AllFields[] = {FormatField::BitRate, FormatField::Version,
                                     FormatField::ChannelMode, FormatField::Layer,
                                     FormatField::SampleRate};

std::string FieldValue(const TFileInfo& row, FormatField field)
{
    switch (field) {
    case FormatField::BitRate:
        return std::to_string(row.BitRate);
    case FormatField::Version:
        return row.Version;
    case FormatField::ChannelMode:
        return row.ChannelMode;
    case FormatField::Layer:
        return row.Layer;
    case FormatField::SampleRate:
        return std::to_string(row.SampleRate);
    }
    return {};
}

// The value of `field` that row `row` has, as an index into the difference's values.
std::size_t ValueIndexOf(const FormatDifferenceRec& difference, std::size_t row)
{
    for (std::size_t v = 0; v < difference.Values.size(); ++v) {
        const auto& rows = difference.Values[v].Rows;
        if (std::binary_search(rows.begin(), rows.end(), row))
            return v;
    }
    return 0;
}

} // namespace

std::vector<FormatDifferenceRec> FormatDifferences(const std::vector<TFileInfo>& rows)
{
    std::vector<FormatDifferenceRec> differences;
    for (const FormatField field : AllFields) {
        FormatDifferenceRec difference;
        difference.Field = field;
        for (std::size_t r = 0; r < rows.size(); ++r) {
            const std::string value = FieldValue(rows[r], field);
            const auto known =
                std::find_if(difference.Values.begin(), difference.Values.end(),
                             [&](const FormatValueRec& v) { return v.Value == value; });
            if (known != difference.Values.end())
                known->Rows.push_back(r);
            else
                difference.Values.push_back(FormatValueRec{value, {r}});
        }
        if (difference.Values.size() > 1)
            differences.push_back(std::move(difference));
    }
    return differences;
}

std::string FormatFieldLine(FormatField field)
{
    switch (field) {
    case FormatField::BitRate:
        return "MP3s have different Bitrates.";
    case FormatField::Version:
        return "MP3s have different Version.";
    case FormatField::ChannelMode:
        return "MP3s have different Channelmodes.";
    case FormatField::Layer:
        return "MP3s have different Layers.";
    case FormatField::SampleRate:
        return "MP3s have different Samplingrates.";
    }
    return {};
}

std::vector<FormatDifferenceRec>
DifferencesLeftByConversion(const std::vector<FormatDifferenceRec>& differences)
{
    std::vector<FormatDifferenceRec> left;
    for (const FormatDifferenceRec& difference : differences) {
        if (difference.Field == FormatField::BitRate) {
            left.push_back(difference);
        } else if (difference.Field == FormatField::ChannelMode) {
            FormatDifferenceRec stereo{difference.Field, {}};
            for (const FormatValueRec& value : difference.Values)
                if (value.Value != "Mono")
                    stereo.Values.push_back(value);
            if (stereo.Values.size() > 1)
                left.push_back(std::move(stereo));
        }
    }
    return left;
}

std::vector<std::string> FormatWarningLines(const std::vector<FormatDifferenceRec>& differences)
{
    // The first row with a value other than row 0's in any figure.
    std::size_t first = 0;
    for (const FormatDifferenceRec& difference : differences) {
        for (std::size_t v = 1; v < difference.Values.size(); ++v) {
            const std::size_t row = difference.Values[v].Rows.front();
            first = first == 0 ? row : std::min(first, row);
        }
    }
    std::vector<std::string> lines;
    if (first == 0)
        return lines;
    for (const FormatDifferenceRec& difference : differences) {
        if (ValueIndexOf(difference, first) != 0)
            lines.push_back(FormatFieldLine(difference.Field));
    }
    return lines;
}

std::string FormatWarningText(const std::vector<std::string>& lines)
{
    std::string text = "Warning!\r\n";
    for (const std::string& line : lines)
        text += line + "\r\n";
    return text + "Continue ?";
}

std::optional<OutputRefusalRec> CheckOutputNames(const MergeRequestRec& request)
{
    return CheckOutputNames(request.OutputName,
                            request.CreateCue ? CueFileName(request.OutputName) : std::string(),
                            request.InputNames);
}

MergeChecksRec CheckMerge(const MergeRequestRec& request, const std::vector<TFileInfo>& rows)
{
    MergeChecksRec checks;
    checks.Refusal = CheckOutputNames(request);
    std::vector<std::string> names{request.OutputName};
    if (request.CreateCue)
        names.push_back(CueFileName(request.OutputName));
    for (const std::string& name : names) {
        std::error_code ec;
        if (std::filesystem::exists(std::filesystem::symlink_status(name, ec)))
            checks.ExistingNames.push_back(name);
    }
    checks.FormatDifferences = FormatDifferences(rows);
    // The sheet has a track per input unless it is asked for without titles.
    checks.CueTooManyTracks = request.CueHasTracks() && request.InputNames.size() > MaxCueTracks;
    return checks;
}

} // namespace varnholt
