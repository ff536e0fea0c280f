// The merge command's check of the CUE sheet's track limit: one track per input, at most 99.

#include "merge/MergeCommand.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace varnholt::test {
namespace {

// One row of the table: the request's sheet settings, how many inputs it gets and whether the
// warning is expected. Name becomes part of the test's name, so it has to be unique and made of
// letters and digits.
struct CueLimitCase {
    std::string Name;
    bool CreateCue;
    CueTitleMode Mode;
    std::size_t Inputs;
    bool TooMany;
};

class CueTrackLimitTest : public TempDirTest, public ::testing::WithParamInterface<CueLimitCase> {};

TEST_P(CueTrackLimitTest, ReportedForMoreThan99Tracks)
{
    const CueLimitCase& c = GetParam();
    MergeRequestRec request;
    request.OutputName = File("out.mp3");
    request.CreateCue = c.CreateCue;
    request.CueMode = c.Mode;
    for (std::size_t i = 0; i < c.Inputs; ++i)
        request.InputNames.push_back(File("in" + std::to_string(i) + ".mp3"));
    // One default row per input, all alike, and this test writes none of the named files: the
    // outcome rests on the request and the count.
    const MergeChecksRec checks = CheckMerge(request, std::vector<TFileInfo>(c.Inputs));
    EXPECT_EQ(checks.CueTooManyTracks, c.TooMany);
    // A warning, not a refusal.
    EXPECT_FALSE(checks.Refusal);
}

// 99 and 100 stand on the two sides of the limit; the 2000 inputs without a warning show that
// tracks are counted, not inputs.
INSTANTIATE_TEST_SUITE_P(
    Cases, CueTrackLimitTest,
    ::testing::Values(CueLimitCase{"NinetyNine", true, CueTitleMode::FileNames, 99, false},
                      CueLimitCase{"Hundred", true, CueTitleMode::FileNames, 100, true},
                      CueLimitCase{"ManyID3v2Titles", true, CueTitleMode::ID3v2, 2000, true},
                      // A sheet without titles has no tracks.
                      CueLimitCase{"SheetWithoutTracks", true, CueTitleMode::None, 2000, false},
                      CueLimitCase{"NoSheet", false, CueTitleMode::FileNames, 2000, false}),
    [](const ::testing::TestParamInfo<CueLimitCase>& param) { return param.param.Name; });

} // namespace
} // namespace varnholt::test
