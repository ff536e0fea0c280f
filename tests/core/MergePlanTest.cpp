// The plan's choice of what a merge that converts the odd inputs makes: the output's format by
// play time, the inputs converted and why, and the encoder's settings from the copied inputs.

#include "merge/MergePlan.h"

#include "tests/support/RowName.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace varnholt {
namespace {

constexpr AudioFormatRec Mp3At44k{44100, 2, 3, 1};
constexpr AudioFormatRec Mp3At48k{48000, 2, 3, 1};
constexpr AudioFormatRec MonoAt22k{22050, 1, 2, 1};
constexpr AudioFormatRec Mp2At44k{44100, 2, 3, 2};

InputAudioInfo Audio(AudioFormatRec format, double seconds, std::uint16_t kbps = 128,
                     bool variable = false)
{
    return {true, format, seconds, kbps, variable};
}

struct ConformPlanCase {
    std::string Name;
    std::vector<InputAudioInfo> Inputs;
    AudioFormatRec Output;
    std::vector<std::size_t> Converted;
    BitRateMode Mode;
    std::uint16_t BitRate;    // with a constant bit rate
    std::uint8_t Quality = 0; // with a variable one
};

class ConformPlanTest : public ::testing::TestWithParam<ConformPlanCase> {};

TEST_P(ConformPlanTest, ChoosesFormatInputsAndEncoder)
{
    const ConformPlanCase& row = GetParam();
    const ConformPlanInfo plan = PlanConversions(row.Inputs);
    EXPECT_EQ(plan.Encoder.Format, row.Output);
    std::vector<std::size_t> converted;
    for (const ConversionInfo& input : plan.Inputs) {
        converted.push_back(input.Index);
        EXPECT_EQ(input.From, row.Inputs[input.Index].Format);
        EXPECT_FALSE(input.Reason.empty());
    }
    EXPECT_EQ(converted, row.Converted);
    EXPECT_EQ(plan.Encoder.Mode, row.Mode);
    if (row.Mode == BitRateMode::Constant)
        EXPECT_EQ(plan.Encoder.BitRate, row.BitRate);
    else
        EXPECT_EQ(plan.Encoder.VBRQuality, row.Quality);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ConformPlanTest,
    ::testing::Values(
        // Most play time wins, not most files.
        ConformPlanCase{"MostPlayTimeNotMostFiles",
                        {Audio(Mp3At48k, 10), Audio(Mp3At44k, 30, 192), Audio(Mp3At48k, 10)},
                        Mp3At44k,
                        {0, 2},
                        BitRateMode::Constant,
                        192},
        // A tie goes to the format of the earliest input among those tied.
        ConformPlanCase{"TieGoesToTheFirst",
                        {Audio(MonoAt22k, 20, 64), Audio(Mp3At44k, 10), Audio(Mp3At44k, 10)},
                        MonoAt22k,
                        {1, 2},
                        BitRateMode::Constant,
                        64},
        // Constant bit rates: the most common one by play time among the copied inputs.
        ConformPlanCase{"MostCommonConstantBitRate",
                        {Audio(Mp3At44k, 10, 128), Audio(Mp3At44k, 25, 160),
                         Audio(Mp3At48k, 5, 320), Audio(Mp3At44k, 10, 128)},
                        Mp3At44k,
                        {2},
                        BitRateMode::Constant,
                        160},
        // One copied input of variable bit rate: VBR at the quality of their average (about
        // 190 kbit/s: quality 2).
        ConformPlanCase{
            "VariableAtComparableQuality",
            {Audio(Mp3At44k, 10, 192, true), Audio(Mp3At44k, 10, 188), Audio(MonoAt22k, 5, 64)},
            Mp3At44k,
            {2},
            BitRateMode::Variable,
            0,
            2},
        // The same quality scale for fewer samples a second: 22.05 kHz mono at 48 kbit/s is
        // about as good as 44.1 kHz stereo at 190.
        ConformPlanCase{"VariableScaledForMono",
                        {Audio(MonoAt22k, 30, 48, true), Audio(Mp3At44k, 10)},
                        MonoAt22k,
                        {1},
                        BitRateMode::Variable,
                        0,
                        2},
        // Layer II: always a constant bit rate, also when a copied input's varies.
        ConformPlanCase{"LayerIIConstant",
                        {Audio(Mp2At44k, 20, 224, true), Audio(Mp3At44k, 5)},
                        Mp2At44k,
                        {1},
                        BitRateMode::Constant,
                        224},
        // Inputs without audio take no part.
        ConformPlanCase{"InvalidInputsIgnored",
                        {InputAudioInfo{}, Audio(Mp3At48k, 3), InputAudioInfo{}},
                        Mp3At48k,
                        {},
                        BitRateMode::Constant,
                        128}),
    test::RowName{});

TEST(ConformPlanTest, NothingWithoutAudio)
{
    EXPECT_TRUE(PlanConversions({InputAudioInfo{}, InputAudioInfo{}}).Inputs.empty());
    EXPECT_TRUE(PlanConversions({}).Inputs.empty());
}

TEST(ConformPlanTest, ReasonNamesEveryField)
{
    const ConformPlanInfo plan = PlanConversions({Audio(Mp3At44k, 10), Audio(MonoAt22k, 2)});
    ASSERT_EQ(plan.Inputs.size(), 1u);
    EXPECT_EQ(plan.Inputs[0].Reason, "22050 Hz, not 44100 Hz; mono, not 2 channels; MPEG 2, "
                                     "not MPEG 1");
}

} // namespace
} // namespace varnholt
