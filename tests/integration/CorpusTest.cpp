// The analyser over the folder of real-world files other projects test with (twenty years of
// encoders and taggers, cut-down and broken files): every file analyses soundly, and where a
// file's frames fill its audio range the play time agrees with what ffmpeg decodes. The folder is
// not part of the project; the tests skip when it is absent.

#include "formats/FrameWalker.h"
#include "formats/MPEGaudio.h"
#include "formats/VBRFrame.h"
#include "merge/MergeJob.h"
#include "tests/support/FakeMergeSink.h"
#include "tests/support/MergeRequests.h"
#include "tests/support/RealFiles.h"
#include "tests/support/TempDir.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <gtest/gtest.h>
#include <map>
#include <string>
#include <vector>

namespace varnholt {
namespace {

std::string CorpusFolder()
{
    if (const char* folder = std::getenv("VARNHOLT_CORPUS"))
        return folder;
    return VARNHOLT_CORPUS_DIR;
}

std::vector<std::string> CorpusFiles()
{
    std::vector<std::string> files;
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(CorpusFolder(), ec))
        if (entry.is_regular_file(ec))
            files.push_back(entry.path().string());
    std::sort(files.begin(), files.end());
    return files;
}

std::string NameOf(const std::string& path)
{
    return std::filesystem::path(path).filename().string();
}

class CorpusTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_files = CorpusFiles();
        if (m_files.empty())
            GTEST_SKIP() << "no corpus folder at " << CorpusFolder()
                         << " (set VARNHOLT_CORPUS to use another)";
    }

    std::vector<std::string> m_files;
};

TEST_F(CorpusTest, EveryFileAnalysesSoundly)
{
    TMPEGaudio analyser;
    TMPEGaudio again;
    std::size_t valid = 0;
    for (const std::string& file : m_files) {
        SCOPED_TRACE(NameOf(file));
        analyser.LoadFromFile(file);
        const std::int64_t length = analyser.FileLength();
        EXPECT_GE(analyser.Lyrics3().Size(), 0);
        EXPECT_LE(analyser.APEv2().Size(), length);
        if (analyser.Valid()) {
            ++valid;
            EXPECT_GE(analyser.AudioStart(), analyser.ID3v2().Size());
            EXPECT_LT(analyser.AudioStart(), analyser.AudioEnd());
            EXPECT_LE(analyser.AudioEnd(), length);
            EXPECT_GT(analyser.Duration(), 0.0);
            EXPECT_TRUE(std::isfinite(analyser.Duration()));
        }
        // A fresh analyser gives the same figures: nothing depends on what was read before.
        again.LoadFromFile(file);
        EXPECT_EQ(again.AudioStart(), analyser.AudioStart());
        EXPECT_EQ(again.AudioEnd(), analyser.AudioEnd());
        EXPECT_EQ(again.FrameCount(), analyser.FrameCount());
        EXPECT_EQ(again.ID3v2().Title(), analyser.ID3v2().Title());
    }
    EXPECT_GT(valid, m_files.size() / 2) << "most files hold MPEG audio";
}

// The figures ffmpeg's decoder gives: samples decoded, converted at the analyser's sampling rate.
// ffmpeg trims the encoder delay and padding a LAME extension names; the frames hold them.
std::optional<double> DecodedSeconds(const std::string& file, unsigned sampleRate,
                                     std::int64_t trimmedSamples)
{
    const test::CommandResult result =
        test::RunCommand("ffmpeg -v quiet -nostdin -i " + test::ShellQuote(file) +
                         " -map 0:a:0 -ac 1 -f s16le -acodec pcm_s16le - | wc -c");
    if (result.ExitCode != 0 || sampleRate == 0)
        return std::nullopt;
    const double samples = std::strtod(result.Output.c_str(), nullptr) / 2;
    return (samples + static_cast<double>(trimmedSamples)) / sampleRate;
}

// Why a file's play time cannot be held against ffmpeg's, or empty when it can: the frames must
// fill the audio range (no junk, zeros or cut-off frames; a header's counts must describe this
// file and not the longer one it was cut from).
std::string NotComparable(const std::string& file, const TMPEGaudio& analyser)
{
    if (!analyser.Valid())
        return "not valid";
    if (analyser.FramesFrom() == FrameCountSource::Estimate)
        return "constant bit rate: play time from the byte range, as before";
    const test::ByteVector bytes = test::ReadFileBytes(file);
    const auto audio = std::span(bytes).subspan(
        static_cast<std::size_t>(analyser.AudioStart()),
        static_cast<std::size_t>(analyser.AudioEnd() - analyser.AudioStart()));
    const auto first = std::span<const std::uint8_t, 4>(analyser.FrameHeader().HeaderBytes);
    const FrameWalkRec walk = WalkFrames(audio, first);
    const std::int64_t leftOver = static_cast<std::int64_t>(audio.size()) - walk.Bytes;
    if (leftOver > analyser.FrameHeader().Size)
        return "bytes in the audio range that are no frames";
    // A header's count counts only when the analysis took it. Where the frames walked replace
    // it, they are whole frames only, and ffmpeg decodes what it can of a frame cut off.
    const HeaderFrameInfo header = ReadHeaderFrame(audio);
    const bool walked = analyser.FramesFrom() == FrameCountSource::Walk;
    if (header.Kind != HeaderFrameKind::None && walked && leftOver >= 4)
        return "a frame cut off behind frames walked for a header";
    if (header.Kind != HeaderFrameKind::None && !walked) {
        const auto counted = ReadXingHeader(audio, header.TagAt).Frames;
        if (header.Kind == HeaderFrameKind::VBRI || std::abs(walk.Frames - 1 - counted) > 1)
            return "header frame counts another file (cut from a longer one)";
    }
    return {};
}

std::int64_t TrimmedSamples(const std::string& file, const TMPEGaudio& analyser)
{
    const test::ByteVector bytes = test::ReadFileBytes(file);
    const auto start = static_cast<std::size_t>(analyser.AudioStart());
    const HeaderFrameInfo header = ReadHeaderFrame(std::span(bytes).subspan(start));
    if (!header.HasLameTag)
        return 0;
    // A header whose count the analysis did not take describes a longer stream: its padding is
    // not at this file's end, and ffmpeg trims only the delay.
    if (analyser.FramesFrom() == FrameCountSource::Walk)
        return header.EncoderDelay;
    return std::int64_t{header.EncoderDelay} + header.EncoderPadding;
}

TEST_F(CorpusTest, PlayTimesAgreeWithFfmpeg)
{
    if (!test::ToolAvailable("ffmpeg"))
        GTEST_SKIP() << "ffmpeg is missing";
    TMPEGaudio analyser;
    std::map<std::string, int> skipped;
    std::vector<std::string> compared;
    for (const std::string& file : m_files) {
        analyser.LoadFromFile(file);
        const std::string reason = NotComparable(file, analyser);
        if (!reason.empty()) {
            ++skipped[reason];
            continue;
        }
        SCOPED_TRACE(NameOf(file));
        const auto decoded =
            DecodedSeconds(file, analyser.SampleRate(), TrimmedSamples(file, analyser));
        ASSERT_TRUE(decoded.has_value());
        const double frameSeconds =
            8.0 * GetCoefficient(analyser.FrameHeader()) / analyser.SampleRate();
        EXPECT_NEAR(analyser.Duration(), *decoded, frameSeconds * 1.0001);
        compared.push_back(NameOf(file));
    }
    for (const auto& [reason, count] : skipped)
        std::cout << "[ skipped  ] " << count << " files: " << reason << "\n";
    std::cout << "[ compared ] " << compared.size() << " files\n";
    // The files whose play time once came out wrong are among those compared.
    for (const char* name :
         {"mm__he_44khz.mp3", "tinytag__non_ascii_filename__.mp3", "mm__APEv2+Lyrics3v2.mp3"})
        if (std::filesystem::exists(std::filesystem::path(CorpusFolder()) / name)) {
            EXPECT_NE(std::find(compared.begin(), compared.end(), name), compared.end()) << name;
        }
}

// A join with a rebuilt "Info" frame reads back with the frames of both inputs.
TEST_F(CorpusTest, JoinWithAnInfoFrameReadsBackWhole)
{
    const std::string input =
        (std::filesystem::path(CorpusFolder()) / "tinytag__vbr8.mp3").string();
    if (!std::filesystem::exists(input))
        GTEST_SKIP() << input << " is absent";
    test::TTempDir folder;
    const std::string output = folder.File("joined.mp3");
    TMergeJob job;
    test::TFakeMergeSink sink;
    MergeRequestRec request = test::JoinRequest({input, input}, output);
    request.FixVBRHeader = true;
    request.AddChapters = true;
    ASSERT_TRUE(job.StartMerge(request, sink));
    const auto result = job.HandleMergeDone(sink.WaitDone());
    ASSERT_TRUE(result.has_value());
    ASSERT_EQ(result->Copy.Status, MergeStatus::Done);

    TMPEGaudio single;
    single.LoadFromFile(input);
    TMPEGaudio joined;
    joined.LoadFromFile(output);
    EXPECT_EQ(joined.FramesFrom(), FrameCountSource::InfoHeader);
    EXPECT_EQ(joined.FrameCount(), 2 * single.FrameCount());
    EXPECT_NEAR(joined.Duration(), 2 * single.Duration(), 1e-9);
    EXPECT_EQ(joined.BitRate(), single.BitRate());
    EXPECT_FALSE(joined.VBR().Found);
}

} // namespace
} // namespace varnholt
