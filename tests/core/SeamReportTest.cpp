// The seam report: which inputs meet at each seam, the silence the seam adds from the LAME
// extensions on both sides (unknown without one on each side, or for an input that is
// converted), each side at its own sampling rate, and the frames mended at the right input.

#include "merge/SeamReport.h"

#include "merge/MergePlan.h"
#include "tests/support/FrameBuilder.h"
#include "tests/support/MergeRequests.h"
#include "tests/support/RowName.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>
#include <optional>
#include <string>
#include <vector>

namespace varnholt {
namespace {

using test::FrameSpec;
using test::LameSpec;

SeamSideInfo Side(std::optional<std::pair<std::uint16_t, std::uint16_t>> delayAndPadding,
                  std::uint32_t rate = 44100, bool audio = true)
{
    SeamSideInfo side;
    side.HasAudio = audio;
    side.SampleRate = rate;
    if (delayAndPadding) {
        side.DelayKnown = true;
        side.EncoderDelay = delayAndPadding->first;
        side.EncoderPadding = delayAndPadding->second;
    }
    return side;
}

struct SeamCase {
    std::string Name;
    std::vector<SeamSideInfo> Sides;
    std::vector<std::int64_t> Mended;
    // Per seam: left, right, gap (nullopt: unknown), frames mended.
    std::vector<std::tuple<std::size_t, std::size_t, std::optional<double>, std::int64_t>> Seams;
};

class SeamReportTest : public ::testing::TestWithParam<SeamCase> {};

TEST_P(SeamReportTest, GivesEachSeamItsSilenceAndMends)
{
    const SeamCase& row = GetParam();
    const std::vector<SeamInfo> seams = ReportSeams(row.Sides, row.Mended);
    ASSERT_EQ(seams.size(), row.Seams.size());
    for (std::size_t i = 0; i < seams.size(); ++i) {
        const auto& [left, right, gap, mended] = row.Seams[i];
        EXPECT_EQ(seams[i].Left, left) << i;
        EXPECT_EQ(seams[i].Right, right) << i;
        ASSERT_EQ(seams[i].GapMs.has_value(), gap.has_value()) << i;
        if (gap) {
            EXPECT_NEAR(*seams[i].GapMs, *gap, 1e-9) << i;
        }
        EXPECT_EQ(seams[i].ReservoirMended, mended) << i;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SeamReportTest,
    ::testing::Values(
        // lame's defaults: 576 samples in front, the left one's padding behind.
        SeamCase{"BothTagged",
                 {Side({{576, 1105}}), Side({{576, 900}})},
                 {0, 2},
                 {{0, 1, (1105.0 + 576.0) * 1000 / 44100, 2}}},
        SeamCase{"OneSideUntagged",
                 {Side({{576, 1105}}), Side(std::nullopt), Side({{576, 700}})},
                 {},
                 {{0, 1, std::nullopt, 0}, {1, 2, std::nullopt, 0}}},
        // An input without audio makes no seam: its neighbours meet.
        SeamCase{"EmptyInputSkipped",
                 {Side({{576, 1000}}), Side({{576, 500}}, 44100, false), Side({{1105, 0}})},
                 {1, 7, 3},
                 {{0, 2, (1000.0 + 1105.0) * 1000 / 44100, 3}}},
        // Each side at its own rate.
        SeamCase{"SidesAtTheirOwnRates",
                 {Side({{576, 480}}, 48000), Side({{441, 0}}, 22050)},
                 {},
                 {{0, 1, 10.0 + 20.0, 0}}},
        SeamCase{"RateNotFound",
                 {Side({{576, 480}}, 0), Side({{576, 0}})},
                 {},
                 {{0, 1, std::nullopt, 0}}},
        SeamCase{"OneInput", {Side({{576, 480}})}, {}, {}}),
    test::RowName{});

TEST(SeamTotalsTest, AddsTheKnownGapsAndCountsTheUnknownOnes)
{
    std::vector<SeamInfo> seams(3);
    seams[0].GapMs = 30.5;
    seams[0].ReservoirMended = 1;
    seams[2].GapMs = 12.25;
    seams[2].ReservoirMended = 2;
    const SeamTotalsInfo totals = SeamTotals(seams);
    EXPECT_DOUBLE_EQ(totals.KnownMs, 42.75);
    EXPECT_EQ(totals.Unknown, 1u);
    EXPECT_EQ(totals.Mended, 3);
}

// The plan reads each input's LAME extension, whether or not the frames are walked; a converted
// input's delay is not known.
class SeamPlanTest : public test::TempDirTest {
protected:
    // A file of a LAME "Info" frame with `lame` and `frames` audio frames of `spec`, or of the
    // audio frames only.
    std::string Input(const std::string& name, const std::optional<LameSpec>& lame,
                      const FrameSpec& spec = {}, std::uint32_t frames = 20)
    {
        const test::ByteVector audio = test::MakeFrames(spec, frames);
        test::ByteVector bytes;
        if (lame) {
            bytes = test::MakeLameFrame(spec, frames, 0, *lame);
        }
        bytes.insert(bytes.end(), audio.begin(), audio.end());
        const std::string path = File(name);
        test::WriteFileBytes(path, bytes);
        return path;
    }
};

TEST_F(SeamPlanTest, TakesDelayAndPaddingFromTheLameExtensions)
{
    LameSpec first;
    first.Delay = 576;
    first.Padding = 1300;
    LameSpec second;
    second.Delay = 1105;
    second.Padding = 200;
    const std::vector<std::string> inputs = {Input("a.mp3", first), Input("b.mp3", second),
                                             Input("c.mp3", std::nullopt)};
    for (const bool walk : {true, false}) {
        MergeRequestRec request = test::JoinRequest(inputs, File("out.mp3"), 0);
        request.FixVBRHeader = walk;
        request.AddChapters = false;
        const MergePlan plan = PlanMerge(request);
        const std::vector<SeamInfo> seams = ReportSeams(plan.SeamSides, PlannedMends(plan));
        ASSERT_EQ(seams.size(), 2u) << walk;
        ASSERT_TRUE(seams[0].GapMs) << walk;
        EXPECT_NEAR(*seams[0].GapMs, (1300.0 + 1105.0) * 1000 / 44100, 1e-9);
        EXPECT_FALSE(seams[1].GapMs) << "no LAME extension on the right";
        // Frames whose main data starts in themselves are never mended.
        EXPECT_EQ(seams[0].ReservoirMended, 0);
        EXPECT_EQ(seams[1].ReservoirMended, 0);
    }
}

TEST_F(SeamPlanTest, ConvertedInputHasNoKnownDelay)
{
    FrameSpec at48k;
    at48k.SampleRateIndex = 1;
    const std::vector<std::string> inputs = {Input("a.mp3", LameSpec{}, {}, 40),
                                             Input("b.mp3", LameSpec{}, at48k, 10),
                                             Input("c.mp3", LameSpec{}, {}, 40)};
    MergeRequestRec request = test::JoinRequest(inputs, File("out.mp3"), 0);
    request.Conform = true;
    const MergePlan plan = PlanMerge(request);
    ASSERT_EQ(plan.Conform.Inputs.size(), 1u);
    EXPECT_EQ(plan.Conform.Inputs[0].Index, 1u);
    const std::vector<SeamInfo> seams = ReportSeams(plan.SeamSides, PlannedMends(plan));
    ASSERT_EQ(seams.size(), 2u);
    EXPECT_FALSE(seams[0].GapMs);
    EXPECT_FALSE(seams[1].GapMs);
}

} // namespace
} // namespace varnholt
