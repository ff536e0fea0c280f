// The codec layer on real streams made by lame and ffmpeg, and on tones made in code: what the
// decoder gives (format, pitch, level), the resampler, the channel map, and encoders whose frames
// decode back to the sound they were given.

#include "codec/Converter.h"
#include "codec/Decoder.h"
#include "codec/Encoder.h"
#include "codec/Resampler.h"

#include "formats/FileAccess.h"
#include "tests/support/RealFiles.h"
#include "tests/support/RowName.h"
#include "tests/support/Signals.h"

#include <cmath>
#include <cstring>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <numbers>
#include <span>
#include <unistd.h>
#include <vector>

namespace varnholt {
namespace {

using test::ByteVector;

// DecodeAll takes Format from the first block and appends the samples of every block, so a stream
// that gives no blocks leaves Samples empty.
struct PcmRec {
    PcmFormatRec Format;
    std::vector<float> Samples; // interleaved
};

// Decodes a whole stream; the format of its first block.
PcmRec DecodeAll(std::span<const std::uint8_t> bytes)
{
    TDecoder decoder;
    std::vector<PcmBlockRec> blocks;
    // A failure is recorded but does not end the helper: gtest's fatal ASSERT macros need a
    // function returning void. The blocks decoded before the error are still returned.
    EXPECT_TRUE(decoder.Feed(bytes, blocks)) << decoder.Error();
    PcmRec pcm;
    for (const PcmBlockRec& block : blocks) {
        // Zero channels means that no format has been taken yet. Formats of later blocks are not
        // compared, so a change in mid-stream would pass unnoticed here.
        if (pcm.Format.Channels == 0)
            pcm.Format = block.Format;
        pcm.Samples.insert(pcm.Samples.end(), block.Samples.begin(), block.Samples.end());
    }
    return pcm;
}

// One channel of interleaved samples.
std::vector<float> Channel(const std::vector<float>& samples, unsigned channels, unsigned which)
{
    // Needs `which` below `channels`. With zero channels the loop would never advance, except that
    // empty samples, as from a failed decode, end it at once. For {1, 2, 3, 4}, two channels and
    // `which` 1 the result is {2, 4}.
    std::vector<float> out;
    for (std::size_t i = which; i < samples.size(); i += channels)
        out.push_back(samples[i]);
    return out;
}

// The root mean square level, summed in double so that long signals lose little precision. Empty
// input gives 0 instead of a division by zero; a sine of amplitude 0.5 gives about 0.354.
double Rms(std::span<const float> samples)
{
    double sum = 0;
    for (const float s : samples)
        sum += static_cast<double>(s) * s;
    return samples.empty() ? 0 : std::sqrt(sum / static_cast<double>(samples.size()));
}

// The frequency by rising zero crossings over the middle of the signal.
double Frequency(const std::vector<float>& mono, double rate)
{
    // Only the middle half counts, which keeps codec delay, padding and edge effects at both ends
    // out of the measurement.
    const std::size_t from = mono.size() / 4;
    const std::size_t to = mono.size() * 3 / 4;
    std::size_t first = 0;
    std::size_t last = 0;
    int crossings = 0;
    for (std::size_t i = from + 1; i < to; ++i)
        if (mono[i - 1] < 0 && mono[i] >= 0) {
            if (crossings == 0)
                first = i;
            last = i;
            ++crossings;
        }
    // N crossings enclose N - 1 periods. Crossings at 100, 200 and 300 at 44100 Hz give 2 * 44100
    // / 200 = 441 Hz. Fewer than two give 0, which no pitch check accepts. Rounding to whole
    // samples matters little, because it is spread over the whole span.
    return crossings < 2 ? 0 : (crossings - 1) * rate / static_cast<double>(last - first);
}

// The best normalised correlation of `b` against `a` over shifts of `b` from 0 to `maxLag`,
// over a window from the middle of `a`.
double BestCorrelation(const std::vector<float>& a, const std::vector<float>& b, std::size_t maxLag)
{
    const std::size_t start = a.size() / 4;
    const std::size_t length = std::min<std::size_t>(a.size() / 2, 8192);
    double best = -1;
    for (std::size_t lag = 0; lag <= maxLag; ++lag) {
        // Larger lags would run past the end of `b` as well, so the search stops here.
        if (start + lag + length > b.size())
            break;
        const double correlation = test::NormalisedCorrelation(
            std::span(a).subspan(start), 1, std::span(b).subspan(start + lag), 1, length);
        // A result of exactly 0 is not counted. If no lag gives a usable value, or `b` is too
        // short for the window, -1 is returned and fails every threshold used here.
        if (correlation != 0)
            best = std::max(best, correlation);
    }
    return best;
}

// A sine of `hz` at `rate`, `channels` interleaved, amplitude 0.5.
std::vector<float> Sine(double hz, double rate, unsigned channels, double seconds)
{
    std::vector<float> samples;
    const auto frames = static_cast<std::size_t>(rate * seconds);
    // Each channel gets the same sample, so any one of them can serve as the reference after a
    // round trip.
    for (std::size_t i = 0; i < frames; ++i)
        for (unsigned c = 0; c < channels; ++c)
            samples.push_back(static_cast<float>(
                0.5 * std::sin(2 * std::numbers::pi * hz * static_cast<double>(i) / rate)));
    return samples;
}

// Any Tool other than "lame" is made by ffmpeg. Tone lists seconds, sampling rate and channels in
// that order.
struct DecodeCase {
    const char* Name;
    const char* Tool; // "lame" or "ffmpeg"
    const char* Options;
    const char* Extension;
    test::ToneSpec Tone;
};

// WithParamInterface adds only the parameter, leaving TempDirTest to supply the fixture;
// TestWithParam would bring in a test base of its own.
class DecodeTest : public test::TempDirTest, public ::testing::WithParamInterface<DecodeCase> {};

// What ffmpeg decodes from the file: interleaved float samples.
std::vector<float> FfmpegDecode(const std::string& path)
{
    const test::CommandResult run =
        test::RunCommand("ffmpeg -v quiet -nostdin -i " + test::ShellQuote(path) + " -f f32le -");
    // The division drops an incomplete trailing sample. The raw bytes are little-endian floats
    // copied unchanged, so the host must be little-endian too. No output gives an empty vector,
    // which the caller checks for.
    std::vector<float> samples(run.Output.size() / sizeof(float));
    std::memcpy(samples.data(), run.Output.data(), samples.size() * sizeof(float));
    return samples;
}

// The tone's format, its pitch, and the level and length ffmpeg's decoder finds in it.
TEST_P(DecodeTest, GivesTheTonesFormatPitchAndLevel)
{
    // Rows made by lame need ffmpeg as well, since it supplies the reference decode.
    if (!test::ToolAvailable("lame") || !test::ToolAvailable("ffmpeg"))
        GTEST_SKIP() << "lame or ffmpeg is missing";
    const DecodeCase& row = GetParam();
    const std::string path = File(std::string("in.") + row.Extension);
    ASSERT_TRUE(std::string(row.Tool) == "lame"
                    ? test::MakeMp3(path, row.Options, row.Tone)
                    : test::MakeWithFfmpeg(path, row.Options, row.Tone));
    const ByteVector bytes = test::ReadFileBytes(path);
    const PcmRec pcm = DecodeAll(bytes);
    EXPECT_EQ(pcm.Format.SampleRate, row.Tone.SampleRate);
    EXPECT_EQ(pcm.Format.Channels, row.Tone.Channels);
    const std::vector<float> left = Channel(pcm.Samples, pcm.Format.Channels, 0);
    EXPECT_NEAR(static_cast<double>(left.size()) / row.Tone.SampleRate, row.Tone.Seconds, 0.1);
    EXPECT_NEAR(Frequency(left, row.Tone.SampleRate), 440.0, 2.0);
    const std::vector<float> reference = Channel(FfmpegDecode(path), row.Tone.Channels, 0);
    ASSERT_FALSE(reference.empty());
    EXPECT_NEAR(Rms(left), Rms(reference), 0.01 * Rms(reference));
    // 1152 samples are one frame of MP2 or of MP3 at 48 kHz, and two frames of the 22.05 kHz MP3.
    EXPECT_NEAR(static_cast<double>(left.size()), static_cast<double>(reference.size()), 1152);
}

INSTANTIATE_TEST_SUITE_P(
    Streams, DecodeTest,
    ::testing::Values(DecodeCase{"Lame48kStereoCBR", "lame", "-b 192", "mp3", {2.0, 48000, 2}},
                      DecodeCase{"Lame22kMonoVBR", "lame", "-V 4", "mp3", {2.0, 22050, 1}},
                      DecodeCase{
                          "FfmpegMp2", "ffmpeg", "-c:a mp2 -b:a 192k", "mp2", {2.0, 44100, 2}}),
    test::RowName{});

TEST(ResamplerTest, Turns48kInto44kWithPitchAndShapeKept)
{
    const std::vector<float> in = Sine(1000, 48000, 2, 1.0);
    TResampler resampler(48000, 44100, 2);
    ASSERT_TRUE(resampler.Valid()) << resampler.Error();
    std::vector<float> out;
    // In uneven blocks, as the decoder hands them over.
    for (std::size_t at = 0; at < in.size();) {
        // The factor 2 keeps both channels of a frame together. 48000 frames make 41 blocks of
        // 1153 and a last one of 727.
        const std::size_t take = std::min<std::size_t>(in.size() - at, 2 * 1153);
        ASSERT_TRUE(resampler.Process(std::span(in).subspan(at, take), out));
        at += take;
    }
    // Samples still held back at the end of the input come out here, so the length can only be
    // checked afterwards.
    ASSERT_TRUE(resampler.Flush(out));
    EXPECT_NEAR(static_cast<double>(out.size() / 2), 44100.0, 2.0);
    const std::vector<float> left = Channel(out, 2, 0);
    EXPECT_NEAR(Frequency(left, 44100), 1000.0, 1.0);
    // The reference is computed directly at 44100 Hz. One period is 44.1 samples, so 64 lags cover
    // every phase: this checks the shape of the wave, not the resampler's delay.
    EXPECT_GE(BestCorrelation(Channel(Sine(1000, 44100, 2, 1.0), 2, 0), left, 64), 0.999);
}

TEST(MapChannelsTest, RepeatsMonoAndAveragesStereo)
{
    std::vector<float> out;
    MapChannels(std::vector<float>{0.5F, -0.25F}, 1, 2, out);
    EXPECT_EQ(out, (std::vector<float>{0.5F, 0.5F, -0.25F, -0.25F}));
    out.clear();
    // The averages are (0.5 + 0.25) / 2 = 0.375 and (-1 + 0) / 2 = -0.5. These values are exact in
    // binary, so plain equality works.
    MapChannels(std::vector<float>{0.5F, 0.25F, -1.0F, 0.0F}, 2, 1, out);
    EXPECT_EQ(out, (std::vector<float>{0.375F, -0.5F}));
    out.clear();
    MapChannels(std::vector<float>{0.5F, 0.25F}, 2, 2, out);
    EXPECT_EQ(out, (std::vector<float>{0.5F, 0.25F}));
}

struct EncodeCase {
    const char* Name;
    EncoderSettingsRec Settings;
};

class EncodeTest : public ::testing::TestWithParam<EncodeCase> {};

TEST_P(EncodeTest, FramesDecodeBackToTheSound)
{
    const EncoderSettingsRec& settings = GetParam().Settings;
    const unsigned channels = settings.Format.Channels;
    const double rate = settings.Format.SampleRate;
    const std::vector<float> in = Sine(440, rate, channels, 2.0);
    std::string error;
    const std::unique_ptr<IEncoder> encoder = MakeEncoder(settings, error);
    ASSERT_TRUE(encoder) << error;
    std::vector<std::uint8_t> frames;
    // Steps are whole frames: 4096 per channel. At 44100 Hz the 88200 frames end in a short block
    // of 2184.
    for (std::size_t at = 0; at < in.size(); at += 4096 * channels)
        ASSERT_TRUE(encoder->Encode(
            std::span(in).subspan(at, std::min<std::size_t>(4096 * channels, in.size() - at)),
            frames));
    // Must follow the last Encode: the encoder may still hold samples that do not fill a frame,
    // and the end of the sound would be missing.
    ASSERT_TRUE(encoder->Flush(frames));
    // Frames only: no tag, no header frame in front.
    ASSERT_GE(frames.size(), 4U);
    // A frame begins with sync bits, all ones, whereas an ID3v2 tag would begin with the letter I.
    EXPECT_EQ(frames[0], 0xFF);
    const PcmRec back = DecodeAll(frames);
    EXPECT_EQ(back.Format.SampleRate, settings.Format.SampleRate);
    EXPECT_EQ(back.Format.Channels, channels);
    // Encoding and decoding delay the sound, so only later positions are searched, up to 3000
    // samples. The bar is lower than the resampler's because the codecs are lossy.
    EXPECT_GE(BestCorrelation(Channel(in, channels, 0), Channel(back.Samples, channels, 0), 3000),
              0.99);
}

// Version and layer are the codes of the MPEG frame header, not the plain numbers: version 3 is
// MPEG 1 and 2 is MPEG 2; layer 1 is Layer III, 2 is Layer II and 3 is Layer I.
EncoderSettingsRec Settings(std::uint32_t rate, std::uint8_t channels, std::uint8_t version,
                            std::uint8_t layer, BitRateMode mode, std::uint16_t kbps)
{
    EncoderSettingsRec settings;
    settings.Format = {rate, channels, version, layer};
    settings.Mode = mode;
    settings.BitRate = kbps;
    settings.VBRQuality = 4;
    return settings;
}

INSTANTIATE_TEST_SUITE_P(
    Encoders, EncodeTest,
    ::testing::Values(
        EncodeCase{"LayerIIIStereoCBR", Settings(44100, 2, 3, 1, BitRateMode::Constant, 128)},
        EncodeCase{"LayerIIIMonoVBR", Settings(22050, 1, 2, 1, BitRateMode::Variable, 0)},
        EncodeCase{"LayerIIStereo", Settings(48000, 2, 3, 2, BitRateMode::Constant, 192)},
        EncodeCase{"LayerIIMpeg2Mono", Settings(24000, 1, 2, 2, BitRateMode::Constant, 64)}),
    test::RowName{});

TEST(EncoderTest, RefusesLayerI)
{
    std::string error;
    // Layer code 3 means Layer I. The refusal is a null encoder with the reason in `error`.
    EXPECT_FALSE(MakeEncoder(Settings(44100, 2, 3, 3, BitRateMode::Constant, 128), error));
    EXPECT_NE(error.find("Layer I"), std::string::npos) << error;
}

class ConvertTest : public test::TempDirTest {};

// A stream of junk has no audio: the conversion fails and says so.
TEST_F(ConvertTest, JunkFailsAsUndecodable)
{
    // 0x5A repeated never contains the 0xFF byte that starts a frame, so no frame can be found at
    // any offset.
    const ByteVector junk(20000, 0x5A);
    const TFileDescriptor out(::open(File("out").c_str(), O_RDWR | O_CREAT, 0600));
    const ConversionResultRec result =
        ConvertBytes(junk, out.Get(), Settings(44100, 2, 3, 1, BitRateMode::Constant, 128));
    EXPECT_EQ(result.Status, ConversionStatus::DecodeFailed);
    EXPECT_NE(result.Reason.find("cannot decode"), std::string::npos) << result.Reason;
}

// A stop request ends the conversion after the block at hand.
TEST_F(ConvertTest, StopsOnRequest)
{
    if (!test::ToolAvailable("lame"))
        GTEST_SKIP() << "lame is missing";
    // Twenty seconds leave plenty of input after the second block, so the conversion cannot simply
    // finish before the stop takes effect.
    ASSERT_TRUE(test::MakeMp3(File("in.mp3"), "-b 128", {20.0, 48000, 2}));
    TReadFile input;
    ASSERT_TRUE(input.Open(File("in.mp3")));
    const TFileDescriptor out(::open(File("out").c_str(), O_RDWR | O_CREAT, 0600));
    std::stop_source stop;
    int blocks = 0;
    const ConversionResultRec result = ConvertRange(
        input, 0, input.Length(), out.Get(), Settings(44100, 2, 3, 1, BitRateMode::Constant, 128),
        stop.get_token(), [&](std::int64_t) {
            // The request is made from inside the progress callback, so the stopping point does
            // not depend on timing. The count must then stay at 2: a third call would mean that
            // another block was processed after the request.
            if (++blocks == 2)
                stop.request_stop();
        });
    EXPECT_EQ(result.Status, ConversionStatus::Stopped);
    EXPECT_EQ(blocks, 2);
}

} // namespace
} // namespace varnholt
