#pragma once
// The format of an MPEG audio stream as far as players care when it changes in the middle of a
// file (sampling rate, channel count, MPEG version, layer), and the settings an encoder gets.

#include <cstdint>
#include <string>

namespace varnholt {

struct AudioFormatRec {
    std::uint32_t SampleRate = 0;  // Hz
    std::uint8_t Channels = 0;     // 1 (mono) or 2 (stereo, joint stereo, dual channel)
    std::uint8_t VersionIndex = 0; // as in the frame header: 0 MPEG 2.5, 2 MPEG 2, 3 MPEG 1
    std::uint8_t LayerIndex = 0;   // as in the frame header: 1 Layer III, 2 Layer II, 3 Layer I

    friend bool operator==(const AudioFormatRec&, const AudioFormatRec&) = default;
};

// The format of a frame header's fields: channels 1 for mode index 3 (mono), 2 otherwise.
AudioFormatRec FormatOfHeader(std::uint8_t versionIndex, std::uint8_t layerIndex,
                              std::uint32_t sampleRate, std::uint8_t modeIndex);

// True when a player would stumble over a change from `a` to `b` in one stream: a different
// sampling rate, channel count, MPEG version or layer. Bit rate, stereo mode, emphasis, CRC and
// the copyright bits are harmless.
bool HarmfulDifference(const AudioFormatRec& a, const AudioFormatRec& b);

// "48000 Hz, mono, MPEG 2 Layer III" style text of a format.
std::string FormatText(const AudioFormatRec& format);

// The fields in which `input` differs harmfully from `output`, for a message: "48000 Hz, not
// 44100 Hz; mono, not 2 channels"; empty when none does.
std::string HarmfulDifferenceText(const AudioFormatRec& input, const AudioFormatRec& output);

enum class BitRateMode { Constant, Variable };

// What an encoder makes: the output format, and for Layer III either a constant bit rate or a
// variable one at a quality (lame's -V scale, 0 best to 9), for Layer II a constant bit rate.
struct EncoderSettingsRec {
    AudioFormatRec Format;
    BitRateMode Mode = BitRateMode::Constant;
    std::uint16_t BitRate = 128; // kbit/s, for a constant bit rate
    std::uint8_t VBRQuality = 2; // for a variable one
    // Layer III: frames may draw on the main-data room of the frames before them; off, every
    // frame's main data lies in its own bytes.
    bool Reservoir = true;
    bool ErrorProtection = false; // a CRC-16 in every frame
    float Gain = 1;               // the samples' factor before they are encoded
};

// The VBR quality (0 to 9) whose typical average bit rate is nearest `kbps`.
std::uint8_t VBRQualityForBitRate(double kbps);

} // namespace varnholt
