/*
 * Compares the progress line made from bytes done, bytes total and elapsed seconds with fixed
 * texts, from nothing copied to more than the total.
 */
#include "cli/ProgressBar.h"

#include "tests/support/RowName.h"

#include <gtest/gtest.h>
#include <string>

namespace varnholt::cli {
namespace {

struct LineRow {
    const char* Name;
    std::int64_t Done;
    std::int64_t Total;
    double Elapsed;
    std::string Expected;
};

class ProgressLineTest : public ::testing::TestWithParam<LineRow> {};

TEST_P(ProgressLineTest, Text)
{
    const LineRow& row = GetParam();
    EXPECT_EQ(ProgressLine(row.Done, row.Total, row.Elapsed), row.Expected);
}

// The bar is 30 cells wide, so one cell stands for a thirtieth of the total.
const std::string Empty(30, ' ');
const std::string Full(30, '#');

// Percent and cells are cut, not rounded: 999 of 1000 gives 99% and 29 cells (29.97). The one byte
// left at 999 bytes a second takes about 0.001 s and shows as 0:00:01, since the time left rounds
// up. A total of 0 counts as complete, and a MB is 1,000,000 bytes.
INSTANTIATE_TEST_SUITE_P(
    Rows, ProgressLineTest,
    ::testing::Values(
        LineRow{"Start", 0, 1000, 0.0, "  0% [" + Empty + "]  -- MB/s  --:-- left"},
        LineRow{"TooEarlyForASpeed", 10, 1000, 0.01, "  1% [" + Empty + "]  -- MB/s  --:-- left"},
        LineRow{"Half", 50'000'000, 100'000'000, 1.0,
                " 50% [" + std::string(15, '#') + std::string(15, ' ') +
                    "]  50.0 MB/s  0:00:01 left"},
        LineRow{"TimeLeftRoundsUp", 10'000'000, 100'000'000, 1.0,
                " 10% [###" + std::string(27, ' ') + "]  10.0 MB/s  0:00:09 left"},
        LineRow{"PercentCut", 999, 1000, 1.0,
                " 99% [" + std::string(29, '#') + " ]  0.0 MB/s  0:00:01 left"},
        LineRow{"Done", 1000, 1000, 2.0, "100% [" + Full + "]  0.0 MB/s  0:00:00 left"},
        LineRow{"NothingToCopy", 0, 0, 0.0, "100% [" + Full + "]  -- MB/s  --:-- left"},
        LineRow{"BeyondTheTotal", 2000, 1000, 1.0, "100% [" + Full + "]  0.0 MB/s  0:00:00 left"}),
    test::RowName());

} // namespace
} // namespace varnholt::cli
