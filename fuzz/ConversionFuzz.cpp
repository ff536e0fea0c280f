// The conversion's decoder path on arbitrary streams, as an input to be converted gives it:
// damaged frames, junk, cut frames and format changes go through decoding, channel mapping,
// resampling and encoding without a crash or a hang (a hang is a libFuzzer timeout). The
// conversion either succeeds, its output starting with a frame and holding no more samples than
// the bytes can carry, or fails as undecodable; the encoder never fails on what the decoder gave.
//
// Input: the stream from the front; its last byte picks the output format.

#include "FuzzSupport.h"
#include "codec/Converter.h"

#include "formats/FileAccess.h"

#include <array>
#include <fcntl.h>
#include <span>

using namespace varnholt;
using fuzz::Require;

namespace {

// Layer III at 44.1 kHz stereo CBR, Layer III at 22.05 kHz mono VBR, Layer II at 48 kHz stereo.
const std::array<EncoderSettingsRec, 3> Outputs = {
    EncoderSettingsRec{{44100, 2, 3, 1}, BitRateMode::Constant, 128, 2},
    EncoderSettingsRec{{22050, 1, 2, 1}, BitRateMode::Variable, 0, 5},
    EncoderSettingsRec{{48000, 2, 3, 2}, BitRateMode::Constant, 192, 2}};

// The shortest frame a decoder accepts (free format aside) and the most samples it gives: 1152
// at 8 kHz, resampled to 48 kHz.
constexpr std::int64_t ShortestFrame = 24;
constexpr std::int64_t MostFramesPerInputFrame = 1152 * 6;

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 2)
        return 0;
    static fuzz::TMemoryFile output;
    output.Write({});
    const TFileDescriptor fd(::open(output.Path().c_str(), O_RDWR | O_CLOEXEC));
    Require(fd.IsOpen(), "cannot open the output");
    const EncoderSettingsRec& settings = Outputs[data[size - 1] % Outputs.size()];
    const std::span<const std::uint8_t> stream(data, size - 1);

    const ConversionResultRec result = ConvertBytes(stream, fd.Get(), settings);
    Require(result.Status == ConversionStatus::Done ||
                result.Status == ConversionStatus::DecodeFailed,
            "the conversion ends converted or undecodable");
    if (result.Status != ConversionStatus::Done)
        return 0;
    // mpg123 may also take free-format frames shorter than the shortest with a bit rate, and
    // keeps a frame or two of delay: a generous bound.
    const auto bound =
        (static_cast<std::int64_t>(stream.size()) / ShortestFrame + 4) * MostFramesPerInputFrame;
    Require(result.OutputFrames <= bound, "no more samples than the bytes can carry");
    Require(result.OutputBytes > 0, "a converted stream has frames");
    std::array<std::uint8_t, 2> head{};
    Require(ReadBytesAt(fd.Get(), head, 0) == 2, "the frames can be read back");
    Require(head[0] == 0xFF && (head[1] & 0xE0) == 0xE0, "the output starts with a frame");
    return 0;
}
