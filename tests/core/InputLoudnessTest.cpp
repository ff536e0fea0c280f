// The choice of each input's gain from its measure: the common level, the whole steps toward
// it, the steps held back by the true peak and by the gain fields' range, and the output's
// loudness and ReplayGain texts that follow.

#include "merge/InputLoudness.h"

#include "tests/support/RowName.h"

#include <cmath>
#include <gtest/gtest.h>

namespace varnholt {
namespace {

constexpr double Layer3Step = 1.50515; // 20 log10 2^(1/4)
constexpr double Layer2Step = 2.00687; // 20 log10 2^(1/3)

LoudnessRec Measured(double lufs, double peakDBTP, std::uint8_t layer = 1, double seconds = 10)
{
    LoudnessRec input;
    input.Valid = true;
    input.IntegratedLUFS = lufs;
    input.TruePeak = std::pow(10.0, peakDBTP / 20);
    input.Seconds = seconds;
    input.LayerIndex = layer;
    input.Gain = {layer, 100, layer == 2 ? 10 : 120, layer == 2 ? 40 : 140}; // room both ways
    return input;
}

struct GainRow {
    const char* Name;
    LoudnessRec Input;
    double Level;
    bool Converted;
    int Steps;
    double GainDB;
    bool HeldBack;
};

LoudnessRec WithFields(LoudnessRec input, int min, int max)
{
    input.Gain.Min = min;
    input.Gain.Max = max;
    return input;
}

LoudnessRec Silent()
{
    LoudnessRec input = Measured(-70, -100);
    input.Silent = true;
    return input;
}

class ChooseGainsTest : public ::testing::TestWithParam<GainRow> {};

TEST_P(ChooseGainsTest, StepsTowardTheLevel)
{
    const GainRow& row = GetParam();
    const std::vector<InputGainInfo> gains = ChooseGains({row.Input}, row.Level, {row.Converted});
    ASSERT_EQ(gains.size(), 1u);
    EXPECT_EQ(gains[0].Steps, row.Steps);
    EXPECT_NEAR(gains[0].GainDB, row.GainDB, 1e-3);
    EXPECT_EQ(gains[0].HeldBack, row.HeldBack);
}

INSTANTIATE_TEST_SUITE_P(
    Rows, ChooseGainsTest,
    ::testing::Values(
        // 10 dB up: 6.64 steps, the nearest is 7 (within half a step).
        GainRow{"Up", Measured(-30, -20), -20, false, 7, 7 * Layer3Step, false},
        GainRow{"Down", Measured(-12, -1.5), -20, false, -5, -5 * Layer3Step, false},
        // Room for 4 dB below -1 dBTP: 2 steps, not 7.
        GainRow{"HeldBackByThePeak", Measured(-30, -5), -20, false, 2, 2 * Layer3Step, true},
        // A part above the ceiling already is not made louder, but may go down.
        GainRow{"AboveTheCeiling", Measured(-25, 0.5), -20, false, 0, 0, true},
        GainRow{"AboveTheCeilingDown", Measured(-15, 0.5), -20, false, -3, -3 * Layer3Step, false},
        // global_gain up to 253: two steps up, not seven; down to 3: three steps down.
        GainRow{"HeldBackByTheFields", WithFields(Measured(-30, -20), 90, 253), -20, false, 2,
                2 * Layer3Step, true},
        GainRow{"HeldBackByTheFieldsDown", WithFields(Measured(-10, -1), 3, 200), -20, false, -3,
                -3 * Layer3Step, true},
        // Layer II: 2 dB steps, the scale factor index is the other way round (its smallest
        // value bounds the way up).
        GainRow{"Layer2", Measured(-30, -20, 2), -20, false, 5, 5 * Layer2Step, false},
        GainRow{"Layer2Fields", WithFields(Measured(-30, -20, 2), 1, 40), -20, false, 1, Layer2Step,
                true},
        GainRow{"LayerIUnchanged", Measured(-30, -20, 3), -20, false, 0, 0, false},
        GainRow{"SilentUnchanged", Silent(), -20, false, 0, 0, false},
        // A converted input gets the exact gain, within the same ceiling.
        GainRow{"Converted", Measured(-30, -20), -21.3, true, 0, 8.7, false},
        GainRow{"ConvertedHeldBack", Measured(-30, -5), -20, true, 0, 4, true}),
    test::RowName());

TEST(CommonLevelTest, MatchKeepsTheLoudnessOfTheWhole)
{
    // Energy weighted by play time: 10 s at -30 and 30 s at -20 LUFS.
    const std::vector<LoudnessRec> inputs{Measured(-30, -20, 1, 10), Measured(-20, -10, 1, 30),
                                          Silent()};
    const double expected = 10 * std::log10((10 * 1e-3 + 30 * 1e-2) / 40);
    EXPECT_NEAR(*CommonLevel(inputs, LoudnessMode::Match, -18), expected, 1e-9);
    EXPECT_DOUBLE_EQ(*CommonLevel(inputs, LoudnessMode::Target, -16), -16);
    EXPECT_FALSE(CommonLevel({Silent(), LoudnessRec{}}, LoudnessMode::Match, -18));
}

TEST(OutputLoudnessTest, FollowsTheGains)
{
    const std::vector<LoudnessRec> inputs{Measured(-30, -20), Measured(-20, -10), Silent()};
    const std::vector<InputGainInfo> gains = ChooseGains(inputs, -20);
    const std::optional<OutputLoudnessInfo> output = OutputLoudness(inputs, gains);
    ASSERT_TRUE(output);
    // The first part at -30 + 7 steps, the second as it was.
    const double first = -30 + 7 * Layer3Step;
    EXPECT_NEAR(output->LUFS, 10 * std::log10((std::pow(10, first / 10) + 1e-2) / 2), 1e-6);
    EXPECT_NEAR(output->TruePeak, std::pow(10, (-20 + 7 * Layer3Step) / 20), 1e-6);
    EXPECT_NEAR(output->TrackGainDB(), -18 - output->LUFS, 1e-12);
    EXPECT_FALSE(OutputLoudness({Silent()}, {InputGainInfo{}}));
}

TEST(ReplayGainTextTest, AsPlayersReadThem)
{
    EXPECT_EQ(ReplayGainText(-3.214), "-3.21 dB");
    EXPECT_EQ(ReplayGainText(10.6), "10.60 dB");
    EXPECT_EQ(ReplayGainText(-0.001), "0.00 dB");
    EXPECT_EQ(ReplayPeakText(0.9123454), "0.912345");
    EXPECT_EQ(ReplayPeakText(-1), "0.000000");
}

} // namespace
} // namespace varnholt
