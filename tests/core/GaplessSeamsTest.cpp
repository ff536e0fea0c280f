// Gapless seams as the plan and the report take them: the ranges cut to the new frames, the
// last input's frame count and the output's padding, and the seams marked. (The splice itself,
// decoded, is tested on real lame files by the command-line tests.)

#include "merge/GaplessSeams.h"

#include "merge/MergePlan.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace varnholt {
namespace {

// Three inputs of 100 frames each behind a header frame of 417 bytes, with a ID3v1 tag; the
// last one's header frame counts its frames and gives a padding of 1000 samples.
MergePlan ThreeInputs()
{
    MergePlan plan;
    for (int i = 0; i < 3; ++i) {
        TMergeInfo info;
        info.FileName = "in" + std::to_string(i) + ".mp3";
        info.AudioStart = 417;
        info.FileLength = 417 + 41700 + 128;
        info.HasID3v1 = true;
        info.MusicCRCKnown = true;
        plan.Infos.push_back(info);
        SeamSideInfo side;
        side.HasAudio = true;
        plan.SeamSides.push_back(side);
    }
    plan.Infos[0].HeaderFrameLength = 417;
    plan.Walk.WalkFrames = true;
    plan.Walk.PaddingFrames = 100;
    plan.Walk.EncoderPadding = 1000;
    return plan;
}

GaplessSeamInfo Applied(std::size_t left, std::int64_t shift)
{
    GaplessSeamInfo seam;
    seam.Left = left;
    seam.Right = left + 1;
    seam.Outcome = GaplessOutcome::Applied;
    seam.LeftEnd = 417 + 417 * 80;
    seam.RightStart = 417 + 417 * 20;
    seam.LeftFramesReplaced = 20;
    seam.RightFramesReplaced = 20;
    seam.LeftNewFrames = 19;
    seam.RightNewFrames = 20;
    seam.Shift = shift;
    return seam;
}

TEST(GaplessSeamsTest, AppliedSeamsCutTheRangesAndTheOutputPaddingMakesUpTheirShift)
{
    MergePlan plan = ThreeInputs();
    GaplessSeamInfo skipped;
    skipped.Left = 1;
    skipped.Right = 2;
    skipped.Outcome = GaplessOutcome::DelayUnknown;
    ApplyGaplessSeams({Applied(0, 300), skipped}, plan);
    // The left input ends behind its last kept frame, tags and all left out.
    EXPECT_EQ(MergeRangeEnd(plan.Infos[0]), 417 + 417 * 80);
    EXPECT_EQ(plan.Infos[0].AudioStart, 417);
    EXPECT_EQ(plan.Infos[0].HeaderFrameLength, 417); // the output's header frame stays
    EXPECT_FALSE(plan.Infos[0].MusicCRCKnown);
    // The right one starts at its first kept frame; its end stays.
    EXPECT_EQ(plan.Infos[1].AudioStart, 417 + 417 * 20);
    EXPECT_EQ(plan.Infos[1].HeaderFrameLength, 0);
    EXPECT_FALSE(plan.Infos[1].MusicCRCKnown);
    EXPECT_EQ(MergeRangeEnd(plan.Infos[1]), 417 + 41700);
    // The seam left as it is changes nothing; the last input is not spliced.
    EXPECT_EQ(plan.Infos[2].AudioStart, 417);
    EXPECT_TRUE(plan.Infos[2].MusicCRCKnown);
    EXPECT_EQ(plan.Walk.PaddingFrames, 100u);
    EXPECT_EQ(plan.Walk.EncoderPadding, 1000 - 300);
}

TEST(GaplessSeamsTest, LastInputsFrameCountFollowsTheNewFramesAndPaddingStaysInItsField)
{
    // Shifts either way add up; the padding's 12 bits hold 0 to 4095.
    const struct {
        std::int64_t First, Second;
        std::uint16_t Padding;
    } rows[] = {{300, -500, 1200}, {400, 400, 200}, {-576, -576, 2152}, {600, 500, 0}};
    for (const auto& row : rows) {
        MergePlan plan = ThreeInputs();
        ApplyGaplessSeams({Applied(0, row.First), Applied(1, row.Second)}, plan);
        EXPECT_EQ(plan.Walk.PaddingFrames, 100u) << row.First << " " << row.Second;
        EXPECT_EQ(plan.Walk.EncoderPadding, row.Padding) << row.First << " " << row.Second;
    }
    MergePlan plan = ThreeInputs();
    GaplessSeamInfo seam = Applied(1, 0);
    seam.RightNewFrames = 17;
    ApplyGaplessSeams({seam}, plan);
    EXPECT_EQ(plan.Walk.PaddingFrames, 100u - 20 + 17);
}

TEST(GaplessSeamsTest, ReportShowsGaplessSeamsWithoutSilenceAndOthersWithTheirReason)
{
    std::vector<SeamInfo> seams(2);
    seams[0].Left = 0;
    seams[0].Right = 1;
    seams[0].GapMs = 28.5;
    seams[1].Left = 1;
    seams[1].Right = 2;
    seams[1].GapMs = 30.1;
    GaplessSeamInfo skipped;
    skipped.Left = 1;
    skipped.Right = 2;
    skipped.Outcome = GaplessOutcome::TooShort;
    MarkGaplessSeams({Applied(0, 0), skipped}, seams);
    EXPECT_EQ(seams[0].Gapless, GaplessOutcome::Applied);
    EXPECT_EQ(seams[0].GapMs, 0.0);
    EXPECT_EQ(seams[1].Gapless, GaplessOutcome::TooShort);
    EXPECT_EQ(seams[1].GapMs, 30.1);
    EXPECT_EQ(GaplessOutcomeText(seams[1].Gapless), "an input is too short");
    EXPECT_EQ(GaplessOutcomeText(GaplessOutcome::Applied), "");
}

} // namespace
} // namespace varnholt
