/*
 * Turns loudness records into text lines and JSON values, for single files and for whole merges.
 * Validity, silence and unset optionals are tested before a figure is used, so a missing one
 * becomes words in the text and null in the JSON. Text figures go through one snprintf helper and
 * most JSON figures through one rounding helper.
 */
#include "cli/LoudnessReport.h"

#include <cmath>
#include <cstdio>

namespace varnholt::cli {

namespace {

std::string Number(const char* format, double value)
{
    char text[64];
    // A result longer than the buffer is cut off, not written past its end.
    std::snprintf(text, sizeof text, format, value);
    return text;
}

nlohmann::ordered_json Rounded(double value)
{
    // Keeps two decimals: -20.3149 becomes -2031.49, rounds to -2031 and gives -20.31.
    return std::round(value * 100) / 100;
}

bool Measured(const LoudnessRec& loudness)
{
    // Silent audio can be valid and still have no usable loudness, so both flags count.
    return loudness.Valid && !loudness.Silent;
}

} // namespace

std::string LoudnessText(const LoudnessRec& loudness)
{
    if (!loudness.Valid)
        return "no audio decoded";
    if (loudness.Silent)
        return "silent";
    return Number("%.2f LUFS", loudness.IntegratedLUFS) + ", true peak " +
           Number("%.2f dBTP", TruePeakDBTP(loudness.TruePeak));
}

void FillLoudnessJson(const LoudnessRec& loudness, nlohmann::ordered_json& object)
{
    object["LoudnessLUFS"] =
        Measured(loudness) ? Rounded(loudness.IntegratedLUFS) : nlohmann::ordered_json(nullptr);
    // Needs only Valid, unlike the loudness above: a silent file still passes its peak on.
    object["TruePeakDBTP"] =
        loudness.Valid ? Rounded(TruePeakDBTP(loudness.TruePeak)) : nlohmann::ordered_json(nullptr);
}

std::string MergeLoudnessText(const MergeLoudnessRec& loudness,
                              const std::vector<std::string>& names)
{
    std::string text = "Loudness";
    text += loudness.Level ? Number(" (every input toward %.2f LUFS):\n", *loudness.Level)
                           : std::string(" (nothing to measure):\n");
    for (std::size_t i = 0; i < loudness.Inputs.size(); ++i) {
        const LoudnessRec& input = loudness.Inputs[i];
        std::string line = "  " + std::to_string(i + 1) + "  " + LoudnessText(input);
        // Gains may be shorter than Inputs, so the index is tested before it is used. A silent or
        // undecoded input gets no gain text.
        if (i < loudness.Gains.size() && Measured(input)) {
            const InputGainInfo& gain = loudness.Gains[i];
            line += ": gain " + Number("%+.1f dB", gain.GainDB);
            // Zero steps leave the brackets out; 1 and -1 both read "step", 8 reads "8 steps".
            if (gain.Steps != 0)
                line += " (" + std::to_string(gain.Steps) +
                        (std::abs(gain.Steps) == 1 ? " step)" : " steps)");
            if (gain.HeldBack)
                line += ", held back by its true peak or its frames' gain range";
        }
        // An input without a name still gets its line.
        if (i < names.size())
            line += "  " + names[i];
        text += line + "\n";
    }
    if (loudness.Output)
        text += "  Output: " + Number("%.2f LUFS", loudness.Output->LUFS) + ", true peak " +
                Number("%.2f dBTP", TruePeakDBTP(loudness.Output->TruePeak)) + ", ReplayGain " +
                ReplayGainText(loudness.Output->TrackGainDB()) + "\n";
    return text;
}

void FillInputLoudnessJson(const MergeLoudnessRec& loudness, std::size_t index,
                           nlohmann::ordered_json& object)
{
    // The range test comes first, and the reads of Inputs[index] below rely on it through this
    // flag.
    const bool measured = index < loudness.Inputs.size() && Measured(loudness.Inputs[index]);
    object["LoudnessLUFS"] =
        measured ? Rounded(loudness.Inputs[index].IntegratedLUFS) : nlohmann::ordered_json(nullptr);
    object["GainDB"] = measured && index < loudness.Gains.size()
                           ? Rounded(loudness.Gains[index].GainDB)
                           : nlohmann::ordered_json(nullptr);
}

nlohmann::ordered_json MergeLoudnessJson(const MergeLoudnessRec& loudness)
{
    using nlohmann::ordered_json;
    ordered_json j = ordered_json::object();
    j["LevelLUFS"] = loudness.Level ? Rounded(*loudness.Level) : ordered_json(nullptr);
    j["OutputLUFS"] = loudness.Output ? Rounded(loudness.Output->LUFS) : ordered_json(nullptr);
    j["TrackGainDB"] =
        loudness.Output ? Rounded(loudness.Output->TrackGainDB()) : ordered_json(nullptr);
    // The peak is passed on as stored, neither rounded nor turned into dBTP.
    j["TrackPeak"] =
        loudness.Output ? ordered_json(loudness.Output->TruePeak) : ordered_json(nullptr);
    return j;
}

} // namespace varnholt::cli
