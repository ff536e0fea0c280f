// Joins of inputs in several formats with the odd ones converted (the request's Conform), on
// sweeps ffmpeg encodes (MP3 through libmp3lame, MP2 with its own encoder): the output holds one
// format throughout (as ffprobe reads its frames, mpg123 and mp3val find nothing wrong), its play
// time is the inputs' within what the seams and the encoder's delay and padding add, the inputs in
// the output's format are in it byte for byte, and each converted part sounds like its input
// resampled by sox.

#include "formats/FrameWalker.h"
#include "merge/MergeJob.h"
#include "merge/MergePlan.h"
#include "tests/support/FakeMergeSink.h"
#include "tests/support/MergeRequests.h"
#include "tests/support/RealFiles.h"
#include "tests/support/RowName.h"
#include "tests/support/Signals.h"
#include "tests/support/TempDir.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <gtest/gtest.h>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace varnholt::test {
namespace {

// One input: its sampling rate, channels and length, and how it is encoded.
struct InputSpec {
    unsigned SampleRate;
    unsigned Channels;
    double Seconds;
    std::string Encoder; // ffmpeg options behind the input: "-c:a libmp3lame -q:a 2", "-c:a mp2"
    std::string Extension;
};

struct ConformCase {
    const char* Name;
    std::vector<InputSpec> Inputs;
    std::vector<bool> Converted; // which inputs the join converts
    unsigned SampleRate;         // the output's
    unsigned Channels;
    const char* Codec; // ffprobe's codec name of the output
};

// A sweep from 200 Hz up (nothing repeats, so a part can only line up with itself), in the
// input's format, encoded by ffmpeg.
bool MakeSweep(const std::string& path, const InputSpec& spec)
{
    const std::string sweep =
        "aevalsrc='0.4*sin(2*PI*(200+300*t)*t)':s=" + std::to_string(spec.SampleRate) +
        ":d=" + std::to_string(spec.Seconds);
    return RunCommand("ffmpeg -v quiet -nostdin -y -f lavfi -i " + ShellQuote(sweep) + " -ac " +
                      std::to_string(spec.Channels) + " " + spec.Encoder + " " + ShellQuote(path) +
                      " && echo ok")
               .Output == "ok\n";
}

// Samples of `path` decoded by ffmpeg as 32-bit floats, interleaved, in the file's own format,
// or resampled by sox to `rate` Hz and `channels` channels when those are given.
std::vector<float> Decoded(const std::string& path, unsigned rate = 0, unsigned channels = 0,
                           unsigned fromRate = 0, unsigned fromChannels = 0)
{
    std::string command = "ffmpeg -v quiet -nostdin -i " + ShellQuote(path) + " -f f32le -";
    if (rate != 0)
        command += " | sox -t f32 -r " + std::to_string(fromRate) + " -c " +
                   std::to_string(fromChannels) + " - -t f32 -r " + std::to_string(rate) + " -c " +
                   std::to_string(channels) + " -";
    const std::string bytes = RunCommand(command).Output;
    std::vector<float> samples(bytes.size() / sizeof(float));
    std::memcpy(samples.data(), bytes.data(), samples.size() * sizeof(float));
    return samples;
}

// The best correlation of the reference's middle second (first channel) with the decoded
// output around `at` (a sample frame), over shifts of up to `slack` frames either way.
double PartCorrelation(const std::vector<float>& output, const std::vector<float>& reference,
                       unsigned channels, std::int64_t at, std::int64_t slack, unsigned rate)
{
    const std::int64_t frames = std::ssize(reference) / channels;
    const std::int64_t length = std::min<std::int64_t>(rate, frames / 2);
    const std::int64_t from = (frames - length) / 2;
    double best = -1;
    for (std::int64_t shift = -slack; shift <= slack; ++shift) {
        const std::int64_t start = at + from + shift;
        if (start < 0 || (start + length) * channels > std::ssize(output))
            continue;
        const double correlation = test::NormalisedCorrelation(
            std::span(reference).subspan(static_cast<std::size_t>(from * channels)), channels,
            std::span(output).subspan(static_cast<std::size_t>(start * channels)), channels,
            static_cast<std::size_t>(length));
        if (correlation != 0)
            best = std::max(best, correlation);
    }
    return best;
}

class ConformIntegrationTest : public TempDirTest,
                               public ::testing::WithParamInterface<ConformCase> {
protected:
    void SetUp() override
    {
        for (const char* tool : {"ffmpeg", "ffprobe", "sox", "mpg123", "mp3val"})
            if (!ToolAvailable(tool))
                GTEST_SKIP() << tool << " is missing";
    }
};

TEST_P(ConformIntegrationTest, OutputHasOneFormatAndEveryPartItsSound)
{
    const ConformCase& row = GetParam();
    std::vector<std::string> inputs;
    for (std::size_t i = 0; i < row.Inputs.size(); ++i) {
        inputs.push_back(File("in" + std::to_string(i) + "." + row.Inputs[i].Extension));
        ASSERT_TRUE(MakeSweep(inputs.back(), row.Inputs[i])) << inputs.back();
    }
    const std::string output = File(std::string("out.") + row.Inputs[0].Extension);
    MergeRequestRec request = HeaderAndChaptersRequest(inputs, output, TagFlagID3v2);
    request.Conform = true;
    const MergePlan plan = PlanMerge(request);
    TMergeJob job;
    TFakeMergeSink sink;
    ASSERT_TRUE(job.StartMerge(request, sink));
    const auto result = job.HandleMergeDone(sink.WaitDone());
    ASSERT_TRUE(result && result->Ok()) << result->Copy.FileName << ": " << result->Copy.Reason;
    EXPECT_EQ(PlayerComplaints(output), "");
    const MergeResult& copy = result->Copy;
    // The published count only grows, through the conversions and the copy.
    const std::vector<std::int64_t> updates = sink.Updates();
    EXPECT_TRUE(std::is_sorted(updates.begin(), updates.end()));

    // Which inputs were converted, and why.
    std::vector<bool> converted(inputs.size(), false);
    for (const ConvertedInputInfo& input : copy.ConvertedInputs) {
        const auto at = std::find(inputs.begin(), inputs.end(), input.FileName) - inputs.begin();
        converted[static_cast<std::size_t>(at)] = true;
        EXPECT_FALSE(input.Reason.empty());
    }
    EXPECT_EQ(converted, row.Converted);

    // One format throughout: ffmpeg's decoder shows each frame's channels and rate.
    const std::string frames =
        RunCommand("ffmpeg -nostdin -i " + ShellQuote(output) +
                   " -af ashowinfo -f null - 2>&1 | grep -o ' channels:[0-9]* .* rate:[0-9]*' | "
                   "sed 's/chlayout:[^ ]* //' | sort -u")
            .Output;
    EXPECT_EQ(frames, " channels:" + std::to_string(row.Channels) +
                          " rate:" + std::to_string(row.SampleRate) + "\n");
    const std::optional<ProbeInfo> probe = ProbeAudio(output);
    ASSERT_TRUE(probe);
    EXPECT_EQ(probe->CodecName, row.Codec);
    const std::string mpg123 = RunCommand("mpg123 -t " + ShellQuote(output) + " 2>&1").Output;
    EXPECT_EQ(mpg123.find("arning"), std::string::npos) << mpg123;
    EXPECT_EQ(mpg123.find("Frankenstein"), std::string::npos) << mpg123;
    // mp3val checks Layer III only; of Layer II frames it says just that they are not.
    const std::string mp3val =
        RunCommand("mp3val " + ShellQuote(output) + " 2>&1 | grep -v 'Non-layer-III frame'").Output;
    EXPECT_EQ(mp3val.find("WARNING"), std::string::npos) << mp3val;

    // The parts: play times from the frames the worker counted.
    ASSERT_EQ(copy.InputEndTicks.size(), inputs.size());
    const double frameSeconds =
        (row.Codec == std::string("mp3") && row.SampleRate < 32000 ? 576.0 : 1152.0) /
        row.SampleRate;
    const ByteVector outBytes = ReadFileBytes(output);
    const std::vector<float> decoded = Decoded(output);
    std::int64_t startTicks = 0;
    double inputsSeconds = 0;
    for (std::size_t i = 0; i < inputs.size(); ++i) {
        const InputSpec& spec = row.Inputs[i];
        const double partSeconds =
            static_cast<double>(copy.InputEndTicks[i] - startTicks) / TicksPerSecond;
        const std::optional<ProbeInfo> in = ProbeAudio(inputs[i]);
        ASSERT_TRUE(in);
        inputsSeconds += in->Duration;
        if (converted[i]) {
            // The encoder's delay and padding come on top: less than two frames (lame's 1105
            // samples and the last frame's rest: 30 to 38 ms here; twolame's: about 4 ms).
            const double extra = partSeconds - spec.Seconds;
            std::cout << row.Name << " part " << i << ": converted, " << extra * 1000
                      << " ms longer than its input\n";
            EXPECT_GE(extra, -frameSeconds);
            EXPECT_LE(extra, 2 * frameSeconds);
            // Its sound: the input resampled by sox, found where the part starts.
            const std::vector<float> reference =
                Decoded(inputs[i], row.SampleRate, row.Channels, spec.SampleRate, spec.Channels);
            const auto at = static_cast<std::int64_t>(
                std::llround(static_cast<double>(startTicks) / TicksPerSecond * row.SampleRate));
            EXPECT_GE(PartCorrelation(decoded, reference, row.Channels, at, 4000, row.SampleRate),
                      0.99)
                << "part " << i;
        } else {
            // Byte for byte: the input's frames behind its header frame.
            const ByteVector bytes = ReadFileBytes(inputs[i]);
            const TMergeInfo& info = plan.Infos[i];
            const auto from = bytes.begin() + info.AudioStart + info.HeaderFrameLength;
            const auto to = bytes.begin() + MergeRangeEnd(info);
            EXPECT_NE(std::search(outBytes.begin(), outBytes.end(), from, to), outBytes.end())
                << "part " << i;
        }
        startTicks = copy.InputEndTicks[i];
    }
    // The whole: the inputs' sum within one frame per seam and what the encoder adds.
    const double seams = static_cast<double>(inputs.size() - 1);
    const double extraFrames = 2.0 * static_cast<double>(copy.ConvertedInputs.size());
    const double total = static_cast<double>(startTicks) / TicksPerSecond;
    std::cout << row.Name << ": output " << total << " s, inputs " << inputsSeconds << " s\n";
    EXPECT_NEAR(total, inputsSeconds, (seams + extraFrames) * frameSeconds);
    EXPECT_NEAR(probe->Duration, total, frameSeconds);
}

const std::string Vbr = "-c:a libmp3lame -q:a 2";
const std::string Cbr = "-c:a libmp3lame -b:a 128k";
const std::string Mp2 = "-c:a mp2 -b:a 192k";

INSTANTIATE_TEST_SUITE_P(
    Joins, ConformIntegrationTest,
    ::testing::Values(
        // 44.1 kHz stereo VBR holds most of the play time; 48 kHz stereo CBR, 22.05 kHz mono and
        // an MPEG 2 file (24 kHz stereo) are converted.
        ConformCase{"LayerIIIVariable",
                    {{44100, 2, 4.0, Vbr, "mp3"},
                     {48000, 2, 3.0, Cbr, "mp3"},
                     {22050, 1, 2.0, Cbr, "mp3"},
                     {24000, 2, 2.0, Cbr, "mp3"},
                     {44100, 2, 4.0, Vbr, "mp3"}},
                    {false, true, true, true, false},
                    44100,
                    2,
                    "mp3"},
        // The first input is the odd one: it is converted, the output's header frame is made
        // from the converted frames.
        ConformCase{"LayerIIIConstantFirstConverted",
                    {{22050, 1, 2.0, Cbr, "mp3"},
                     {44100, 2, 3.0, Cbr, "mp3"},
                     {48000, 2, 2.0, Cbr, "mp3"},
                     {44100, 2, 3.0, Cbr, "mp3"}},
                    {true, false, true, false},
                    44100,
                    2,
                    "mp3"},
        // A Layer II file first: the MP3 in between is converted to Layer II.
        ConformCase{
            "LayerIIFirst",
            {{44100, 2, 4.0, Mp2, "mp2"}, {48000, 2, 3.0, Cbr, "mp3"}, {44100, 2, 3.0, Mp2, "mp2"}},
            {false, true, false},
            44100,
            2,
            "mp2"}),
    RowName{});

// A sink that runs `OnPlanned` once the worker has planned the job.
class TPlannedSink final : public TFakeMergeSink {
public:
    std::function<void()> OnPlanned;
    void Planned(std::int64_t /*totalKiB*/) override
    {
        if (OnPlanned)
            OnPlanned();
    }
};

class ConformJobTest : public TempDirTest {
protected:
    void SetUp() override
    {
        if (!ToolAvailable("ffmpeg"))
            GTEST_SKIP() << "ffmpeg is missing";
        m_inputs = {File("a.mp3"), File("b.mp3"), File("c.mp3")};
        ASSERT_TRUE(MakeSweep(m_inputs[0], {44100, 2, 30.0, Cbr, "mp3"}));
        ASSERT_TRUE(MakeSweep(m_inputs[1], {48000, 2, 8.0, Cbr, "mp3"}));
        ASSERT_TRUE(MakeSweep(m_inputs[2], {48000, 2, 8.0, Cbr, "mp3"}));
        m_request = HeaderAndChaptersRequest(m_inputs, File("out.mp3"), TagFlagID3v2);
        m_request.Conform = true;
    }

    // The names in the folder: the inputs only, once a job that put nothing in place ended.
    std::vector<std::string> FolderNames() const
    {
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(m_dir.Path()))
            names.push_back(entry.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }

    std::vector<std::string> m_inputs;
    MergeRequestRec m_request;
};

// The count moves while the odd inputs are converted, before the copy opens any input; a stop
// then ends the job with nothing put in place and no temporary file left.
TEST_F(ConformJobTest, ProgressMovesWhileConvertingAndAStopLeavesNothing)
{
    TMergeJob job;
    TFakeMergeSink sink;
    sink.WatchedOutput = File("out.mp3");
    sink.Block();
    ASSERT_TRUE(job.StartMerge(m_request, sink));
    sink.WaitBlocked();
    EXPECT_GT(job.BytesDone(), 0);
    EXPECT_EQ(job.InputIndex(), -1); // no input opened for its copy yet
    job.Terminate();
    sink.Release();
    const auto result = job.HandleMergeDone(sink.WaitDone());
    ASSERT_TRUE(result);
    EXPECT_EQ(result->Copy.Status, MergeStatus::Aborted);
    EXPECT_FALSE(result->Copy.OutputCreated);
    EXPECT_TRUE(result->Copy.ConvertedInputs.empty());
    EXPECT_EQ(FolderNames(), (std::vector<std::string>{"a.mp3", "b.mp3", "c.mp3"}));
    EXPECT_FALSE(sink.OutputOpenAtDone());
}

// An input that holds no audio any more when it is converted (rewritten in place, its size and
// time kept, so it still looks as planned) fails the job, named, with nothing put in place.
TEST_F(ConformJobTest, InputThatCannotBeDecodedFailsTheJobNamingIt)
{
    const std::string damaged = m_inputs[2];
    TPlannedSink sink;
    sink.OnPlanned = [&damaged] {
        struct stat st {};
        ASSERT_EQ(::stat(damaged.c_str(), &st), 0);
        WriteFileBytes(damaged, ByteVector(static_cast<std::size_t>(st.st_size), 0));
        const std::array<timespec, 2> times = {st.st_atim, st.st_mtim};
        ASSERT_EQ(::utimensat(AT_FDCWD, damaged.c_str(), times.data(), 0), 0);
    };
    TMergeJob job;
    ASSERT_TRUE(job.StartMerge(m_request, sink));
    const auto result = job.HandleMergeDone(sink.WaitDone());
    ASSERT_TRUE(result);
    EXPECT_EQ(result->Copy.Status, MergeStatus::Failed);
    EXPECT_EQ(result->Copy.FileName, damaged);
    EXPECT_NE(result->Copy.Reason.find("cannot decode"), std::string::npos) << result->Copy.Reason;
    EXPECT_FALSE(result->Copy.OutputCreated);
    EXPECT_EQ(FolderNames(), (std::vector<std::string>{"a.mp3", "b.mp3", "c.mp3"}));
}

} // namespace
} // namespace varnholt::test
