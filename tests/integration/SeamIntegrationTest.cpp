// Seams players can cross: a file that ends in a cut-off frame and zeros (as a download that
// stopped does), joined between two others, decodes in mpg123 without losing sync once the
// header frame is rebuilt. The plain join keeps the ranges as they are. One case is made with
// lame; one uses the real-world folder other projects test with, skipped when it is absent.
// A file cut at a frame boundary, whose first frames draw on bytes of the frames cut away, has
// those frames decode as silence and every other frame as it did in the whole file.

#include "formats/VBRFrame.h"
#include "merge/MergeJob.h"
#include "merge/MergePlan.h"
#include "merge/SeamReport.h"
#include "tests/support/FakeMergeSink.h"
#include "tests/support/FrameBuilder.h"
#include "tests/support/MergeRequests.h"
#include "tests/support/RealFiles.h"
#include "tests/support/TempDir.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace varnholt::test {
namespace {

std::string CorpusFolder()
{
    if (const char* folder = std::getenv("VARNHOLT_CORPUS"))
        return folder;
    return VARNHOLT_CORPUS_DIR;
}

constexpr const char* LostSync = "Giving up resync";

class SeamIntegrationTest : public TempDirTest {
protected:
    void SetUp() override
    {
        if (!ToolAvailable("mpg123"))
            GTEST_SKIP() << "mpg123 is missing";
    }

    // Joins `inputs` into out.mp3, the header frame rebuilt or (`plain`) the ranges as they are;
    // `mended` gets the frames mended per input.
    // `copy` gets the whole result.
    std::string Join(const std::vector<std::string>& inputs, bool plain,
                     std::vector<std::int64_t>* mended = nullptr, MergeResult* copy = nullptr)
    {
        const MergeRequestRec request = Request(inputs, plain);
        TMergeJob job;
        TFakeMergeSink sink;
        EXPECT_TRUE(job.StartMerge(request, sink));
        const auto result = job.HandleMergeDone(sink.WaitDone());
        EXPECT_TRUE(result && result->Ok());
        // The ranges joined as they are keep every input's header frame, and inputs of
        // different formats change the stream's: Frankenstein streams by nature.
        if (!plain && m_oneFormat) {
            EXPECT_EQ(PlayerComplaints(request.OutputName), "");
        }
        if (mended != nullptr && result)
            *mended = result->Copy.ReservoirMended;
        if (copy != nullptr && result)
            *copy = result->Copy;
        return request.OutputName;
    }

    MergeRequestRec Request(const std::vector<std::string>& inputs, bool plain)
    {
        MergeRequestRec request =
            JoinRequest(inputs, File(plain ? "plain.mp3" : "out.mp3"), TagFlagID3v2);
        request.FixVBRHeader = !plain;
        request.AddChapters = !plain;
        return request;
    }

    // What mpg123 says while it decodes `path` (to nowhere).
    static std::string Decode(const std::string& path)
    {
        return RunCommand("mpg123 -t " + ShellQuote(path) + " 2>&1").Output;
    }

    // The samples mpg123 decodes from `path`, every frame whole (no gapless trimming): 16 bits,
    // interleaved.
    std::vector<std::int16_t> Samples(const std::string& path)
    {
        const std::string raw = File("decoded.raw");
        RunCommand("mpg123 -q --no-gapless -s " + ShellQuote(path) + " >" + ShellQuote(raw) +
                   " 2>/dev/null");
        const ByteVector bytes = ReadFileBytes(raw);
        std::vector<std::int16_t> samples(bytes.size() / 2);
        std::memcpy(samples.data(), bytes.data(), samples.size() * 2);
        return samples;
    }

    bool m_oneFormat = true; // the inputs are of one format
};

// Stereo samples of one frame of MPEG 1 Layer III.
constexpr std::size_t FrameSamples = 2 * 1152;

// The largest difference between `count` frames of `a` from frame `atA` on and as many of `b`
// from `atB` on; the largest sample of `a` there when `b` is empty.
int LargestDifference(const std::vector<std::int16_t>& a, std::size_t atA,
                      const std::vector<std::int16_t>& b, std::size_t atB, std::size_t count)
{
    int largest = 0;
    for (std::size_t i = 0; i < count * FrameSamples; ++i) {
        const int other = b.empty() ? 0 : b.at(atB * FrameSamples + i);
        largest = std::max(largest, std::abs(a.at(atA * FrameSamples + i) - other));
    }
    return largest;
}

TEST_F(SeamIntegrationTest, InputCutAtAFrameBoundaryHasItsFramesReachingBackDecodeAsSilence)
{
    if (!ToolAvailable("lame"))
        GTEST_SKIP() << "lame is missing";
    const std::string other = File("other.mp3");
    const std::string source = File("source.mp3");
    ASSERT_TRUE(MakeMp3(other, "-b 128", ToneSpec{2.0}));
    ASSERT_TRUE(MakeMp3(source, "-V 2", ToneSpec{8.0}));
    // Frames 200 and after of the source, as a splitter cuts them: its first frames draw on the
    // reservoir of the frames before.
    const ByteVector sourceBytes = ReadFileBytes(source);
    const std::vector<std::size_t> frames = FrameOffsets(sourceBytes, 0);
    ASSERT_GT(frames.size(), 260u);
    const std::size_t cutFrame = 200; // audio frames of the source behind its header frame
    const std::string cut = File("cut.mp3");
    const ByteVector cutBytes(
        sourceBytes.begin() + static_cast<std::ptrdiff_t>(frames[cutFrame + 1]), sourceBytes.end());
    WriteFileBytes(cut, cutBytes);

    // The cut file first (the decoder starts there) and after another file (it comes from
    // another stream's bytes).
    std::vector<std::int64_t> mended;
    const std::string joined = Join({cut, other, cut}, false, &mended);
    ASSERT_EQ(mended.size(), 3u);
    EXPECT_EQ(mended[1], 0);
    EXPECT_GE(mended[0], 1);
    EXPECT_EQ(mended[2], mended[0]);
    const auto mendedFrames = static_cast<std::size_t>(mended[0]);

    // Nothing but the side information of the mended frames changes: the output ends with the
    // second cut's range.
    const ByteVector joinedBytes = ReadFileBytes(joined);
    ASSERT_GE(joinedBytes.size(), cutBytes.size());
    const std::size_t cutStart = joinedBytes.size() - cutBytes.size();
    const std::vector<std::size_t> cutOffsets = FrameOffsets(cutBytes, 0);
    for (std::size_t i = 0; i < cutBytes.size(); ++i) {
        const auto frame = std::upper_bound(cutOffsets.begin(), cutOffsets.end(), i) - 1;
        const bool sideInfo = frame - cutOffsets.begin() < mended[2] && i >= *frame + 4 &&
                              i < *frame + 4 + 32; // MPEG 1 stereo, no CRC
        if (!sideInfo) {
            ASSERT_EQ(joinedBytes[cutStart + i], cutBytes[i]) << "byte " << i;
        }
    }

    const std::string said = Decode(joined);
    for (const char* word : {"rror", "arning", "Frankenstein", "issing"})
        EXPECT_EQ(said.find(word), std::string::npos) << said;

    const std::vector<std::int16_t> sourceSamples = Samples(source);
    const std::vector<std::int16_t> otherSamples = Samples(other);
    const std::vector<std::int16_t> cutSamples = Samples(cut);
    const std::vector<std::int16_t> samples = Samples(joined);
    const std::size_t cutFrames = cutSamples.size() / FrameSamples;
    const std::size_t otherFrames = otherSamples.size() / FrameSamples;
    ASSERT_EQ(cutFrames, frames.size() - 1 - cutFrame);
    ASSERT_EQ(samples.size(), (2 * cutFrames + otherFrames) * FrameSamples);
    const std::size_t secondCut = cutFrames + otherFrames;

    // The mended frames: silence at the output's start; behind the other file nothing but what
    // the decoder carries over from its last frame (a granule's overlap, lame's padding there).
    EXPECT_EQ(LargestDifference(samples, 0, {}, 0, mendedFrames), 0);
    EXPECT_EQ(LargestDifference(samples, secondCut, {}, 0, mendedFrames), 0);
    // Every later frame as in the whole source, once the decoder has left the mended ones.
    const std::size_t settled = mendedFrames + 1;
    const std::size_t compared = cutFrames - settled;
    EXPECT_EQ(LargestDifference(samples, settled, sourceSamples, cutFrame + settled, compared), 0);
    EXPECT_EQ(LargestDifference(samples, secondCut + settled, sourceSamples, cutFrame + settled,
                                compared),
              0);
    // The other file's frames as in the other file, once the decoder has left the seam.
    EXPECT_EQ(LargestDifference(samples, cutFrames + 2, otherSamples, 2, otherFrames - 2), 0);

    // The fixture shows the fault: the ranges as they are have the decoder read the other
    // file's bytes as music at the second seam, noise where the mend gives silence. (There the
    // other file's header frame decodes as one more frame.)
    const std::vector<std::int16_t> plain = Samples(Join({cut, other, cut}, true));
    ASSERT_GE(plain.size() / FrameSamples, 2 * cutFrames + otherFrames);
    EXPECT_GT(
        LargestDifference(plain, plain.size() / FrameSamples - cutFrames, {}, 0, mendedFrames), 0);
}

// The plan finds, without writing, the seams and mends the merge then reports: lame's delay
// (576 samples) and padding where both sides have its tag, unknown beside a cut file without one.
TEST_F(SeamIntegrationTest, DryRunFindsTheSeamsTheMergeReports)
{
    if (!ToolAvailable("lame"))
        GTEST_SKIP() << "lame is missing";
    const std::string other = File("other.mp3");
    const std::string source = File("source.mp3");
    ASSERT_TRUE(MakeMp3(other, "-b 128", ToneSpec{2.0}));
    ASSERT_TRUE(MakeMp3(source, "-V 2", ToneSpec{4.0}));
    const ByteVector sourceBytes = ReadFileBytes(source);
    const std::vector<std::size_t> frames = FrameOffsets(sourceBytes, 0);
    ASSERT_GT(frames.size(), 101u);
    const std::string cut = File("cut.mp3");
    WriteFileBytes(cut, ByteVector(sourceBytes.begin() + static_cast<std::ptrdiff_t>(frames[101]),
                                   sourceBytes.end()));
    const HeaderFrameInfo otherTag = ReadHeaderFrame(ReadFileBytes(other));
    const HeaderFrameInfo sourceTag = ReadHeaderFrame(sourceBytes);
    ASSERT_TRUE(otherTag.HasLameTag && sourceTag.HasLameTag);
    EXPECT_EQ(otherTag.EncoderDelay, 576);
    EXPECT_EQ(sourceTag.EncoderDelay, 576);
    const std::vector<std::string> inputs = {other, source, cut, other};

    const MergePlan plan = PlanMerge(Request(inputs, false));
    const std::vector<std::int64_t> planned = PlannedMends(plan);
    const std::vector<SeamInfo> seams = ReportSeams(plan.SeamSides, planned);
    MergeResult copy;
    Join(inputs, false, nullptr, &copy);
    EXPECT_EQ(planned, copy.ReservoirMended);
    EXPECT_GE(planned[2], 1);
    ASSERT_EQ(seams.size(), 3u);
    ASSERT_EQ(copy.Seams.size(), 3u);
    ASSERT_TRUE(seams[0].GapMs);
    EXPECT_NEAR(*seams[0].GapMs, (otherTag.EncoderPadding + 576) * 1000.0 / 44100, 1e-9);
    EXPECT_FALSE(seams[1].GapMs);
    EXPECT_FALSE(seams[2].GapMs);
    for (std::size_t i = 0; i < seams.size(); ++i) {
        EXPECT_EQ(copy.Seams[i].GapMs, seams[i].GapMs) << i;
        EXPECT_EQ(copy.Seams[i].ReservoirMended, seams[i].ReservoirMended) << i;
    }
    EXPECT_EQ(seams[1].ReservoirMended, planned[2]);
}

TEST_F(SeamIntegrationTest, CutFileWithZerosBetweenTwoOthersKeepsTheDecoderInSync)
{
    if (!ToolAvailable("lame"))
        GTEST_SKIP() << "lame is missing";
    const std::string whole = File("whole.mp3");
    ASSERT_TRUE(MakeMp3(whole, "-b 128", ToneSpec{3.0}));
    // Two thirds of a file, cut inside a frame, then zeros up to the length it should have had.
    const ByteVector bytes = ReadFileBytes(whole);
    const std::string cut = File("cut.mp3");
    WriteFileBytes(
        cut, Concat({ByteVector(bytes.begin(),
                                bytes.begin() + static_cast<std::ptrdiff_t>(bytes.size() * 2 / 3)),
                     ByteVector(100000, 0)}));
    const std::vector<std::string> inputs = {whole, cut, whole};

    const std::string joined = Decode(Join(inputs, false));
    EXPECT_EQ(joined.find(LostSync), std::string::npos) << joined;
    // The fixture shows the fault: the ranges as they are lose the decoder.
    const std::string plain = Decode(Join(inputs, true));
    EXPECT_NE(plain.find(LostSync), std::string::npos) << plain;
}

TEST_F(SeamIntegrationTest, RealIncompleteFileBetweenTwoOthersKeepsTheDecoderInSync)
{
    namespace fs = std::filesystem;
    const fs::path folder = CorpusFolder();
    const std::vector<std::string> inputs = {(folder / "mediafile__full.mp3").string(),
                                             (folder / "mm__incomplete.mp3").string(),
                                             (folder / "mm__04-Strawberry.mp3").string()};
    for (const auto& input : inputs)
        if (!fs::exists(input))
            GTEST_SKIP() << "no " << input << " (set VARNHOLT_CORPUS to use another folder)";

    m_oneFormat = false; // real files of different formats
    const std::string joined = Decode(Join(inputs, false));
    EXPECT_EQ(joined.find(LostSync), std::string::npos) << joined;
}

} // namespace
} // namespace varnholt::test
