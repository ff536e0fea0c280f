// Seams players can cross: a file that ends in a cut-off frame and zeros (as a download that
// stopped does), joined between two others, decodes in mpg123 without losing sync once the
// header frame is rebuilt. The plain join keeps the ranges as they are. One case is made with
// lame; one uses the real-world folder other projects test with, skipped when it is absent.

#include "merge/MergeJob.h"
#include "tests/support/FakeMergeSink.h"
#include "tests/support/MergeRequests.h"
#include "tests/support/RealFiles.h"
#include "tests/support/TempDir.h"

#include <cstdlib>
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

    // Joins `inputs` into out.mp3, the header frame rebuilt or (`plain`) the ranges as they are.
    std::string Join(const std::vector<std::string>& inputs, bool plain)
    {
        const std::string output = File(plain ? "plain.mp3" : "out.mp3");
        MergeRequestRec request = JoinRequest(inputs, output, TagFlagID3v2);
        request.FixVBRHeader = !plain;
        request.AddChapters = !plain;
        TMergeJob job;
        TFakeMergeSink sink;
        EXPECT_TRUE(job.StartMerge(request, sink));
        const auto result = job.HandleMergeDone(sink.WaitDone());
        EXPECT_TRUE(result && result->Ok());
        return output;
    }

    // What mpg123 says while it decodes `path` (to nowhere).
    static std::string Decode(const std::string& path)
    {
        return RunCommand("mpg123 -t " + ShellQuote(path) + " 2>&1").Output;
    }
};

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

    const std::string joined = Decode(Join(inputs, false));
    EXPECT_EQ(joined.find(LostSync), std::string::npos) << joined;
}

} // namespace
} // namespace varnholt::test
