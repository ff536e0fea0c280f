/*
 * Turns the format fields of MPEG frame headers into a comparable record and into words for
 * messages, and finds the encoder quality nearest to a bit rate. Version and layer stay the
 * header's raw index values throughout and become names only in the text helpers. The yes-or-no
 * comparison and the difference text look at the same four fields, so formats that differ always
 * get a non-empty text.
 */
#include "codec/AudioFormat.h"

#include <array>
#include <cmath>
#include <cstddef>

namespace varnholt {

namespace {

// The usual average bit rates (kbit/s) of lame's VBR qualities 0 to 9 at 44.1 kHz stereo.
constexpr std::array<double, 10> VBRQualityBitRates = {245, 225, 190, 175, 165,
                                                       130, 115, 100, 85,  65};
// The array's index is the quality itself, so the count has to match the scale 0 to 9.
static_assert(VBRQualityBitRates.size() == 10);

std::string VersionText(std::uint8_t versionIndex)
{
    switch (versionIndex) {
    case 0:
        return "MPEG 2.5";
    case 2:
        return "MPEG 2";
    case 3:
        return "MPEG 1";
    // Index 1 is reserved in the frame header; it still gets a text, so a message can be built
    // from any value.
    default:
        return "MPEG ?";
    }
}

std::string LayerText(std::uint8_t layerIndex)
{
    switch (layerIndex) {
    case 1:
        return "Layer III";
    case 2:
        return "Layer II";
    case 3:
        return "Layer I";
    default:
        return "Layer ?";
    }
}

std::string ChannelText(std::uint8_t channels)
{
    return channels == 1 ? "mono" : std::to_string(channels) + " channels";
}

} // namespace

AudioFormatRec FormatOfHeader(std::uint8_t versionIndex, std::uint8_t layerIndex,
                              std::uint32_t sampleRate, std::uint8_t modeIndex)
{
    AudioFormatRec format;
    format.SampleRate = sampleRate;
    format.Channels = modeIndex == 3 ? 1 : 2;
    format.VersionIndex = versionIndex;
    format.LayerIndex = layerIndex;
    return format;
}

bool HarmfulDifference(const AudioFormatRec& a, const AudioFormatRec& b)
{
    // The record holds only the fields that matter to a player, so plain inequality is the whole
    // test.
    return a != b;
}

std::string FormatText(const AudioFormatRec& format)
{
    return std::to_string(format.SampleRate) + " Hz, " + ChannelText(format.Channels) + ", " +
           VersionText(format.VersionIndex) + " " + LayerText(format.LayerIndex);
}

std::string HarmfulDifferenceText(const AudioFormatRec& input, const AudioFormatRec& output)
{
    std::string text;
    const auto add = [&text](const std::string& part) {
        // The separator goes before every part but the first.
        if (!text.empty())
            text += "; ";
        text += part;
    };
    if (input.SampleRate != output.SampleRate)
        add(std::to_string(input.SampleRate) + " Hz, not " + std::to_string(output.SampleRate) +
            " Hz");
    if (input.Channels != output.Channels)
        add(ChannelText(input.Channels) + ", not " + ChannelText(output.Channels));
    if (input.VersionIndex != output.VersionIndex)
        add(VersionText(input.VersionIndex) + ", not " + VersionText(output.VersionIndex));
    if (input.LayerIndex != output.LayerIndex)
        add(LayerText(input.LayerIndex) + ", not " + LayerText(output.LayerIndex));
    return text;
}

std::uint8_t VBRQualityForBitRate(double kbps)
{
    // The strict comparison keeps the lower index on a tie, which is the better quality: 235 lies
    // 10 from both 245 and 225 and gives 0. Rates beyond the table end at its edges, 320 at 0 and
    // 32 at 9.
    std::size_t best = 0;
    for (std::size_t q = 1; q < VBRQualityBitRates.size(); ++q)
        if (std::abs(VBRQualityBitRates[q] - kbps) < std::abs(VBRQualityBitRates[best] - kbps))
            best = q;
    return static_cast<std::uint8_t>(best);
}

} // namespace varnholt
