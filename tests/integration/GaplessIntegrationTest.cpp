// A gapless join run as the front ends run it: every seam between lame files is spliced, the
// frames behind each splice find their main data (none is mended), the header frame counts
// the frames written, the chapters follow the inputs, and players find nothing wrong. The
// sound itself is measured by the command-line tests.

#include "formats/MPEGaudio.h"
#include "merge/MergeJob.h"
#include "merge/SeamReport.h"
#include "tests/support/FakeMergeSink.h"
#include "tests/support/MergeRequests.h"
#include "tests/support/RealFiles.h"
#include "tests/support/TempDir.h"

#include <algorithm>
#include <filesystem>
#include <future>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace varnholt::test {
namespace {

class GaplessIntegrationTest : public TempDirTest {};

// Holds the worker once it has planned the job, before the seams are made, until the test has
// asked the job to stop (from its own thread, as the front ends do).
class THoldWhenPlanned final : public TFakeMergeSink {
public:
    void Planned(std::int64_t /*totalKiB*/) override
    {
        m_planned.set_value();
        m_go.get_future().wait();
    }
    void WaitPlanned() { m_planned.get_future().wait(); }
    void Go() { m_go.set_value(); }

private:
    std::promise<void> m_planned;
    std::promise<void> m_go;
};

TEST_F(GaplessIntegrationTest, EverySeamSplicedAndNoFrameBehindItMended)
{
    // Stereo at a constant and a variable bit rate: frames that draw on the reservoir.
    for (const char* options : {"-b 128", "-V 4"}) {
        SCOPED_TRACE(options);
        const std::vector<std::string> inputs = {File("a.mp3"), File("b.mp3"), File("c.mp3")};
        ASSERT_TRUE(MakeMp3(inputs[0], options, ToneSpec{3.0}));
        ASSERT_TRUE(MakeMp3(inputs[1], options, ToneSpec{2.5}));
        ASSERT_TRUE(MakeMp3(inputs[2], options, ToneSpec{3.5}));
        const std::string output = File("joined.mp3");
        MergeRequestRec request = HeaderAndChaptersRequest(inputs, output, TagFlagID3v2);
        request.Gapless = true;
        request.ReplaceExisting = true;
        TMergeJob job;
        TFakeMergeSink sink;
        ASSERT_TRUE(job.StartMerge(request, sink));
        const auto result = job.HandleMergeDone(sink.WaitDone());
        ASSERT_TRUE(result && result->Ok()) << result->Copy.Reason;
        const MergeResult& copy = result->Copy;
        ASSERT_EQ(copy.Seams.size(), 2u);
        for (const SeamInfo& seam : copy.Seams) {
            EXPECT_EQ(seam.Gapless, GaplessOutcome::Applied);
            EXPECT_EQ(seam.GapMs, 0.0);
            EXPECT_EQ(seam.ReservoirMended, 0);
        }
        // The chapters end where each input's frames end, in order, and the header frame
        // counts every frame the output holds.
        ASSERT_EQ(copy.InputEndTicks.size(), 3u);
        EXPECT_TRUE(std::is_sorted(copy.InputEndTicks.begin(), copy.InputEndTicks.end()));
        TMPEGaudio analysis;
        ASSERT_TRUE(analysis.LoadFromFile(output));
        EXPECT_TRUE(analysis.FramesFrom() == FrameCountSource::InfoHeader ||
                    analysis.FramesFrom() == FrameCountSource::VBRHeader);
        EXPECT_EQ(static_cast<std::int64_t>(analysis.FrameCount()), copy.AudioFrames);
        EXPECT_EQ(PlayerComplaints(output), "");
    }
}

TEST_F(GaplessIntegrationTest, StopBeforeTheSeamsAreMadeLeavesNothing)
{
    const std::vector<std::string> inputs = {File("a.mp3"), File("b.mp3")};
    ASSERT_TRUE(MakeMp3(inputs[0], "-b 128", ToneSpec{3.0}));
    ASSERT_TRUE(MakeMp3(inputs[1], "-b 128", ToneSpec{3.0}));
    MergeRequestRec request = HeaderAndChaptersRequest(inputs, File("joined.mp3"), TagFlagID3v2);
    request.Gapless = true;
    TMergeJob job;
    THoldWhenPlanned sink;
    ASSERT_TRUE(job.StartMerge(request, sink));
    sink.WaitPlanned();
    job.Terminate();
    sink.Go();
    const auto result = job.HandleMergeDone(sink.WaitDone());
    ASSERT_TRUE(result);
    EXPECT_EQ(result->Copy.Status, MergeStatus::Aborted);
    EXPECT_FALSE(result->Copy.OutputCreated);
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(m_dir.Path()))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"a.mp3", "b.mp3"}));
}

} // namespace
} // namespace varnholt::test
