// Loudness and gain on real streams made by sox, lame and ffmpeg: the measure agrees with
// ffmpeg's ebur128 filter, and frames whose gain fields were moved decode to the original's
// samples times the step's factor, their CRCs still fitting.

#include "codec/Decoder.h"
#include "codec/Loudness.h"

#include "formats/FileAccess.h"
#include "formats/FrameGain.h"
#include "formats/Layer3SideInfo.h"
#include "formats/MPEGFrame.h"
#include "tests/support/RealFiles.h"
#include "tests/support/RowName.h"
#include "tests/support/Signals.h"

#include <cmath>
#include <fstream>
#include <gtest/gtest.h>
#include <iterator>
#include <regex>
#include <vector>

namespace varnholt {
namespace {

using Buffer = std::vector<std::uint8_t>;

// Reads the whole file as raw bytes. A file that can't be opened gives an empty buffer rather than
// an error.
Buffer ReadAll(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return Buffer(std::istreambuf_iterator<char>(in), {});
}

// Pink noise of `seconds` at `gainDB` (sox), encoded by `encoder` (a shell pipe stage that reads
// a WAV file from stdin and writes `path`, "%s" standing for it).
bool MakeNoise(const std::string& path, double gainDB, const std::string& encoder,
               double seconds = 8)
{
    std::string stage = encoder;
    // `encoder` must contain "%s": without it `find` returns npos and `replace` throws. Only the
    // first one is replaced.
    stage.replace(stage.find("%s"), 2, test::ShellQuote(path));
    // With -R sox makes the same noise on every run, so the measured values are repeatable.
    const std::string command = "sox -R -n -r 44100 -c 2 -b 16 -t wav - synth " +
                                std::to_string(seconds) + " pinknoise gain " +
                                std::to_string(gainDB) + " 2>/dev/null | " + stage;
    return test::RunCommand(command).ExitCode == 0;
}

// ffmpeg's integrated loudness (LUFS) and true peak (dBFS) of a file.
std::pair<double, double> FfmpegLoudness(const std::string& path)
{
    // ffmpeg logs to stderr, hence 2>&1. The filter also logs running values in the same "I: ...
    // LUFS" form, and `regex_search` takes the first match, so `tail` cuts the output down to the
    // closing summary.
    const test::CommandResult run =
        test::RunCommand("ffmpeg -nostdin -hide_banner -i " + test::ShellQuote(path) +
                         " -af ebur128=peak=true -f null - 2>&1 | tail -n 12");
    std::smatch match;
    // A value that isn't found stays 0.
    double lufs = 0;
    double peak = 0;
    if (std::regex_search(run.Output, match, std::regex(R"(I:\s+(-?[0-9.]+) LUFS)")))
        lufs = std::stod(match[1]);
    if (std::regex_search(run.Output, match, std::regex(R"(Peak:\s+(-?[0-9.]+) dBFS)")))
        peak = std::stod(match[1]);
    return {lufs, peak};
}

std::vector<float> DecodeAll(const Buffer& bytes)
{
    TDecoder decoder;
    std::vector<PcmBlockRec> blocks;
    // EXPECT rather than ASSERT, because a fatal assertion can't be used in a function that
    // returns a value. After a failure the samples decoded so far are still returned.
    EXPECT_TRUE(decoder.Feed(bytes, blocks)) << decoder.Error();
    std::vector<float> samples;
    for (const PcmBlockRec& block : blocks)
        samples.insert(samples.end(), block.Samples.begin(), block.Samples.end());
    return samples;
}

bool Tools()
{
    return test::ToolAvailable("sox") && test::ToolAvailable("lame") &&
           test::ToolAvailable("ffmpeg");
}

TEST(LoudnessTest, AgreesWithFfmpeg)
{
    if (!Tools())
        GTEST_SKIP() << "sox, lame or ffmpeg is missing";
    test::TTempDir dir;
    const std::string path = dir.File("noise.mp3");
    ASSERT_TRUE(MakeNoise(path, -17, "lame --quiet -b 192 - %s"));
    TReadFile file;
    ASSERT_TRUE(file.Open(path));
    // The empty stop token can never ask for a stop, so this run goes to its end.
    const LoudnessResultRec measured = MeasureRange(file, 0, file.Length(), {});
    ASSERT_EQ(measured.Status, LoudnessStatus::Done) << measured.Reason;
    ASSERT_TRUE(measured.Loudness.Valid);
    const auto [lufs, peak] = FfmpegLoudness(path);
    // ffmpeg prints its summary with one decimal, so the tolerance is one unit of its last digit.
    EXPECT_NEAR(measured.Loudness.IntegratedLUFS, lufs, 0.1);
    EXPECT_NEAR(TruePeakDBTP(measured.Loudness.TruePeak), peak, 0.3);
    EXPECT_EQ(measured.Loudness.LayerIndex, 1);
    EXPECT_GT(measured.Loudness.Gain.Count, 0);

    // The stop is requested before the call, so the result doesn't depend on timing.
    const std::stop_source stop;
    stop.request_stop();
    EXPECT_EQ(MeasureRange(file, 0, file.Length(), stop.get_token()).Status,
              LoudnessStatus::Stopped);
}

// One row: the encoder stage, the gain steps given to the stream and the factor they must produce.
// A name containing "Crc" also makes the test demand matching CRCs.
struct GainCase {
    const char* Name;
    const char* Encoder;
    int Steps;
    double Factor; // of the decoded samples
};

class FrameGainTest : public ::testing::TestWithParam<GainCase> {};

// Every frame's gain moved, the stream fed in pieces that cut frames anywhere; the cut frames'
// earlier bytes written back as the copy does.
TEST_P(FrameGainTest, ScalesTheDecodedSamplesAndKeepsTheCRC)
{
    if (!Tools())
        GTEST_SKIP() << "sox, lame or ffmpeg is missing";
    const GainCase& param = GetParam();
    test::TTempDir dir;
    const std::string path = dir.File("in.bin");
    ASSERT_TRUE(MakeNoise(path, -24, param.Encoder, 4));
    const Buffer original = ReadAll(path);
    Buffer changed = original;
    TFrameGainStream stream;
    stream.Start(param.Steps);
    // A 128 kbit/s frame at 44.1 kHz has 417 or 418 bytes, so pieces of 997 cut the frames at ever
    // different places. The last piece is shorter.
    for (std::size_t at = 0; at < changed.size(); at += 997) {
        const std::size_t count = std::min<std::size_t>(997, changed.size() - at);
        // The span is a view into `changed`, so the bytes are altered in place.
        stream.Feed(std::span(changed).subspan(at, count));
        // `EarlierOffset` counts from the start of the stream, not of the piece.
        std::copy(stream.Earlier().begin(), stream.Earlier().end(),
                  changed.begin() + stream.EarlierOffset());
    }
    // The shortest row is Layer II at 24 kHz: 4 s are 96000 samples, or about 83 frames of 1152.
    EXPECT_GT(stream.FramesChanged(), 80);
    EXPECT_NE(changed, original);

    const std::vector<float> before = DecodeAll(original);
    const std::vector<float> after = DecodeAll(changed);
    ASSERT_EQ(before.size(), after.size());
    // The correlation ignores scale and so checks only the waveform's shape; the factor is checked
    // below.
    EXPECT_GE(test::NormalisedCorrelation(before, 1, after, 1, before.size()), 0.9999);
    // cross / power is the least-squares gain from `before` to `after`: {1, 2} against {2, 4}
    // gives 10 / 5 = 2. Dividing it by the expected factor makes the tolerance a relative 0.5 %.
    double cross = 0;
    double power = 0;
    for (std::size_t i = 0; i < before.size(); ++i) {
        cross += static_cast<double>(before[i]) * after[i];
        power += static_cast<double>(before[i]) * before[i];
    }
    EXPECT_NEAR(cross / power / param.Factor, 1.0, 0.005);

    // Each protected frame's CRC fits its new bytes.
    int checked = 0;
    // Every offset is tried, so audio bytes that look like a header may be too. A CRC that doesn't
    // match is therefore just not counted.
    for (std::size_t at = 0; at + 4 <= changed.size(); ++at) {
        const Bytes frame = Bytes(changed).subspan(at);
        // A protection bit of 0 means that a CRC follows the header.
        if (!IsFrameHeaderAt(frame, 0) || BitField(frame[1], 0, 0) != 0)
            continue;
        // Layer bits of 01 mean Layer III, whose CRC covers the side information.
        const std::optional<std::uint16_t> crc =
            BitField(frame[1], 2, 1) == 1 ? SideInfoCRC(frame) : Layer2CRC(frame);
        if (!crc)
            continue;
        // The CRC is stored high byte first, right behind the four header bytes.
        if (*crc == ((frame[4] << 8) | frame[5]))
            ++checked;
    }
    if (std::string(param.Name).find("Crc") != std::string::npos) {
        EXPECT_GT(checked, 80);
    }
}

// A Layer III step is a factor of 2^(1/4), a Layer II step 2^(1/3). Two steps thus give sqrt(2),
// about 1.41, in the first and about 1.59 in the second.
INSTANTIATE_TEST_SUITE_P(
    Streams, FrameGainTest,
    ::testing::Values(
        GainCase{"Layer3Up", "lame --quiet -b 128 - %s", 3, std::pow(2.0, 3 / 4.0)},
        GainCase{"Layer3DownCrc", "lame --quiet -p -V 4 - %s", -5, std::pow(2.0, -5 / 4.0)},
        GainCase{"Layer3Mpeg2Mono", "lame --quiet -m m --resample 22.05 -b 48 - %s", 2,
                 std::sqrt(2.0)},
        GainCase{"Layer2Up", "ffmpeg -v error -f wav -i - -c:a mp2 -b:a 192k -f mp2 %s", 2,
                 std::pow(2.0, 2 / 3.0)},
        GainCase{"Layer2DownCrc",
                 "sox -t wav - -t raw - | twolame --quiet -r -s 44100 -N 2 -p -b 128 - %s", -1,
                 std::pow(2.0, -1 / 3.0)},
        GainCase{
            "Layer2JointLsf",
            "sox -t wav - -r 24000 -t raw - | twolame --quiet -r -s 24000 -N 2 -m j -b 64 - %s", 1,
            std::cbrt(2.0)}),
    test::RowName());

} // namespace
} // namespace varnholt
