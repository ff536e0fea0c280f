/*
 * Builds runs of silent MPEG audio frames from a model header and checks them by walking the
 * frames, by their total size and checksum, and by decoding them. Each table row becomes a
 * FrameSpec and then four header bytes, which serve both as the model for the new frames and as
 * the stream the walker has to find. A second test checks the lowest bit rate index for a layer
 * and mode, and that a free-format header yields no frames.
 */
#include "formats/SilentFrame.h"

#include "codec/Decoder.h"

#include "formats/FrameWalker.h"
#include "formats/Layer3SideInfo.h"
#include "formats/MPEGFrame.h"
#include "tests/support/FrameBuilder.h"
#include "tests/support/RowName.h"

#include <algorithm>
#include <gtest/gtest.h>
#include <numeric>
#include <vector>

namespace varnholt::test {
namespace {

struct SilentRow {
    const char* Name;
    FrameSpec Spec;
};

// The arguments are the raw codes of the header fields: version 3 is MPEG 1, 2 is MPEG 2 and 0 is
// MPEG 2.5, while layer 1 means Layer III and 3 means Layer I. Spec(3, 1, 9, 0, 1, false) is thus
// Layer III at 128 kbit/s, 44100 Hz, joint stereo.
FrameSpec Spec(std::uint8_t version, std::uint8_t layer, std::uint8_t bitRate,
               std::uint8_t sampleRate, std::uint8_t mode, bool crc, std::uint8_t extension = 0)
{
    FrameSpec spec;
    spec.VersionIndex = version;
    spec.LayerIndex = layer;
    spec.BitRateIndex = bitRate;
    spec.SampleRateIndex = sampleRate;
    spec.ModeIndex = mode;
    spec.HasCRC = crc;
    spec.ModeExtension = extension;
    spec.Padded = true; // the silent frames set their own padding
    spec.PrivateFlag = true;
    return spec;
}

class SilentFrameTest : public ::testing::TestWithParam<SilentRow> {};

// The frames keep the stream of the header they copy, average its bit rate, and decode to
// exact zeros, as many samples as they play.
TEST_P(SilentFrameTest, DecodesToZerosInTheHeadersStream)
{
    const FrameSpec& spec = GetParam().Spec;
    const std::array<std::uint8_t, 4> header = FrameHeaderBytes(spec);
    constexpr std::int64_t Count = 40;
    std::uint32_t padding = 0;
    const std::vector<std::uint8_t> frames = BuildSilentFrames(header, Count, padding);
    ASSERT_FALSE(frames.empty());

    const FrameWalkRec walk = WalkFrames(frames, header);
    EXPECT_EQ(walk.Frames, Count);
    EXPECT_EQ(walk.Bytes, std::ssize(frames));
    EXPECT_FALSE(walk.MixedBitRates);
    // Padding as a constant-bit-rate encoder sets it: within one slot of the exact bytes.
    const double exact = static_cast<double>(FrameBitRate(spec)) * 1000 / 8 * FrameSamples(spec) /
                         FrameSampleRate(spec) * Count;
    EXPECT_NEAR(static_cast<double>(frames.size()), exact, spec.LayerIndex == 3 ? 4 : 1);
    EXPECT_EQ(frames[3], header[3]); // mode, extension, copyright, original, emphasis

    if (spec.HasCRC && spec.LayerIndex == 1) {
        // The checksum sits right behind the four header bytes, high byte first.
        const std::uint16_t stored = static_cast<std::uint16_t>(frames[4] << 8 | frames[5]);
        EXPECT_EQ(SideInfoCRC(frames), stored);
    }

    TDecoder decoder;
    std::vector<PcmBlockRec> blocks;
    ASSERT_TRUE(decoder.Feed(frames, blocks)) << decoder.Error();
    std::size_t samples = 0;
    for (const PcmBlockRec& block : blocks) {
        // Samples holds the channels together, so the division gives samples per channel, the unit
        // FrameSamples counts in.
        samples += block.Samples.size() / block.Format.Channels;
        EXPECT_TRUE(std::all_of(block.Samples.begin(), block.Samples.end(),
                                [](float s) { return s == 0.0F; }));
    }
    // The decoder may hold the last frame back until it sees the header behind it.
    EXPECT_GE(samples, (Count - 1) * FrameSamples(spec));
    EXPECT_LE(samples, Count * FrameSamples(spec));
}

INSTANTIATE_TEST_SUITE_P(
    Formats, SilentFrameTest,
    ::testing::Values(SilentRow{"Mpeg1Layer3Joint128", Spec(3, 1, 9, 0, 1, false, 2)},
                      SilentRow{"Mpeg1Layer3MonoCrc", Spec(3, 1, 5, 1, 3, true)},
                      SilentRow{"Mpeg1Layer3StereoCrc32k", Spec(3, 1, 1, 2, 0, true)},
                      SilentRow{"Mpeg2Layer3Joint", Spec(2, 1, 8, 0, 1, false)},
                      SilentRow{"Mpeg25Layer3Mono8k", Spec(0, 1, 1, 2, 3, true)},
                      SilentRow{"Mpeg1Layer2Stereo192", Spec(3, 2, 10, 1, 0, false)},
                      SilentRow{"Mpeg1Layer2JointCrc", Spec(3, 2, 8, 0, 1, true, 1)},
                      SilentRow{"Mpeg1Layer2MonoCrc32k", Spec(3, 2, 2, 2, 3, true)},
                      SilentRow{"Mpeg2Layer2StereoCrc", Spec(2, 2, 8, 1, 0, true)},
                      SilentRow{"Mpeg1Layer1JointCrc", Spec(3, 3, 6, 0, 1, true, 3)}),
    RowName{});

TEST(SilentFrameTest, LowestBitRateFollowsLayerAndMode)
{
    EXPECT_EQ(LowestBitRateIndex(FrameHeaderBytes(Spec(3, 1, 9, 0, 1, false))), 1);
    EXPECT_EQ(LowestBitRateIndex(FrameHeaderBytes(Spec(3, 2, 9, 0, 3, false))), 1);
    // MPEG 1 Layer II allows indexes 1 to 3 (32, 48 and 56 kbit/s) for mono only.
    EXPECT_EQ(LowestBitRateIndex(FrameHeaderBytes(Spec(3, 2, 9, 0, 0, false))), 4); // 64 kbit/s
    EXPECT_EQ(LowestBitRateIndex(FrameHeaderBytes(Spec(2, 2, 9, 0, 0, false))), 1);
    // Index 0 is free format: the header names no bit rate, so no frame length follows from it.
    FrameSpec free = Spec(3, 1, 0, 0, 1, false);
    EXPECT_EQ(LowestBitRateIndex(FrameHeaderBytes(free)), 0);
    std::uint32_t padding = 0;
    EXPECT_TRUE(BuildSilentFrames(FrameHeaderBytes(free), 3, padding).empty());
}

} // namespace
} // namespace varnholt::test
