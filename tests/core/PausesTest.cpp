#include "merge/Pauses.h"

#include "formats/FrameWalker.h"
#include "tests/support/FrameBuilder.h"
#include "tests/support/RowName.h"

#include <gtest/gtest.h>
#include <vector>

namespace varnholt::test {
namespace {

// MPEG 1 Layer III, 44100 Hz, joint stereo: 128 kbit/s (index 9) or another index.
std::array<std::uint8_t, 4> Header(std::uint8_t bitRateIndex = 9)
{
    FrameSpec spec;
    spec.BitRateIndex = bitRateIndex;
    return FrameHeaderBytes(spec);
}

PauseSideInfo Audio(std::uint8_t bitRateIndex = 9, bool converted = false)
{
    return {true, true, Header(bitRateIndex), converted, std::nullopt, std::nullopt};
}

// An input whose ends were trimmed, with the silence its kept frames still hold there.
PauseSideInfo Trimmed(std::optional<double> startMs, std::optional<double> endMs)
{
    PauseSideInfo side = Audio();
    side.QuietStartMs = startMs;
    side.QuietEndMs = endMs;
    return side;
}

// lame's usual delay and padding at 44100 Hz: 576 + 1152 samples, 39.2 ms at a seam.
SeamSideInfo Lame()
{
    return {true, true, 576, 1152, 44100, std::nullopt};
}

struct PauseRow {
    const char* Name;
    double Seconds;
    std::vector<PauseSideInfo> Sides;
    std::vector<SeamSideInfo> Seams;
    bool Variable;
    std::vector<std::int64_t> Frames; // per input
    std::uint8_t BitRateIndex;        // of every pause's frames
};

class PlanPausesTest : public ::testing::TestWithParam<PauseRow> {};

TEST_P(PlanPausesTest, FramesAndFormat)
{
    const PauseRow& row = GetParam();
    const std::vector<PauseInfo> pauses =
        PlanPauses(row.Seconds, row.Sides, row.Seams, row.Variable);
    ASSERT_EQ(pauses.size(), row.Sides.size());
    for (std::size_t i = 0; i < pauses.size(); ++i) {
        const PauseInfo& pause = pauses[i];
        EXPECT_EQ(pause.Frames, row.Frames[i]) << "input " << i;
        EXPECT_EQ(pause.Ticks, pause.Frames * 1152 * (TicksPerSecond / 44100)) << "input " << i;
        if (pause.Frames == 0)
            continue;
        EXPECT_EQ(pause.Header[2] >> 4, row.BitRateIndex) << "input " << i;
        // The silence heard: at least the asked one, and less than a frame more.
        EXPECT_GE(pause.Ms(), row.Seconds * 1000 - 1e-6) << "input " << i;
        EXPECT_LT(pause.Ms(), row.Seconds * 1000 + 1152 * 1000.0 / 44100) << "input " << i;
    }
}

// 2 s are 76.56 frames of 26.12 ms; 2 s less lame's seam of 39.18 ms are 75.06 frames.
INSTANTIATE_TEST_SUITE_P(
    Rows, PlanPausesTest,
    ::testing::Values(
        PauseRow{"NoneAsked", 0, {Audio(), Audio()}, {}, false, {0, 0}, 9},
        PauseRow{"SeamUnknown", 2, {Audio(), Audio(), Audio()}, {}, false, {0, 77, 77}, 9},
        PauseRow{"SeamCountsTowardsIt", 2, {Audio(), Audio()}, {Lame(), Lame()}, false, {0, 76}, 9},
        PauseRow{
            "SeamLongerThanAsked", 0.02, {Audio(), Audio()}, {Lame(), Lame()}, false, {0, 0}, 9},
        // 2 s less 70 ms kept at the trimmed ends are 73.88 frames; less 40 ms and lame's
        // delay of 13.06 ms, 74.53.
        PauseRow{"TrimmedEndsCountTowardsIt",
                 2,
                 {Trimmed({}, 40.0), Trimmed(30.0, {})},
                 {},
                 false,
                 {0, 74},
                 9},
        PauseRow{"TrimmedEndBesideALameStart",
                 2,
                 {Trimmed({}, 40.0), Audio()},
                 {SeamSideInfo{}, Lame()},
                 false,
                 {0, 75},
                 9},
        PauseRow{"TrimmedEndBesideAnUnknownStart",
                 2,
                 {Trimmed({}, 40.0), Audio()},
                 {},
                 false,
                 {0, 77},
                 9},
        PauseRow{"VariableTakesTheLowestRate", 1, {Audio(9), Audio(12)}, {}, true, {0, 39}, 1},
        PauseRow{"ConstantTakesTheLeftRate", 1, {Audio(5), Audio(5)}, {}, false, {0, 39}, 5},
        PauseRow{
            "ConvertedLeftTakesTheRight", 1, {Audio(9, true), Audio(5)}, {}, false, {0, 39}, 5},
        PauseRow{"OnlyBetweenInputsWithAudio",
                 1,
                 {PauseSideInfo{}, Audio(), PauseSideInfo{}, Audio()},
                 {},
                 false,
                 {0, 0, 0, 39},
                 9}),
    RowName{});

} // namespace
} // namespace varnholt::test
