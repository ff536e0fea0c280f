// Joins of real lame files (VBR with a Xing header, CBR with an "Info" header) with the header
// rebuilt and chapters added, read back by the readers players build on: ffprobe, mutagen and
// mediainfo agree with the inputs on the play time, mpg123 decodes every sample, mp3val finds
// nothing wrong, and mutagen lists the chapters. A reader that is not installed is skipped.

#include "merge/MergeJob.h"
#include "tests/support/FakeMergeSink.h"
#include "tests/support/MergeRequests.h"
#include "tests/support/RealFiles.h"
#include "tests/support/RowName.h"
#include "tests/support/TempDir.h"

#include <cstdlib>
#include <gtest/gtest.h>
#include <sstream>
#include <string>
#include <vector>

namespace varnholt::test {
namespace {

constexpr double FrameSeconds = 1152.0 / 44100;

std::optional<double> ParseNumber(const std::string& text)
{
    char* end = nullptr;
    const double value = std::strtod(text.c_str(), &end);
    if (end == text.c_str())
        return std::nullopt;
    return value;
}

// Play time in seconds as each reader reports it; nullopt when it reports none.
std::optional<double> FfprobeSeconds(const std::string& path)
{
    return ParseNumber(
        RunCommand("ffprobe -v error -show_entries format=duration -of csv=p=0 " + ShellQuote(path))
            .Output);
}

std::optional<double> MutagenSeconds(const std::string& path)
{
    return ParseNumber(RunCommand(VARNHOLT_PYTHON
                                  " -c 'import sys, mutagen.mp3; "
                                  "print(mutagen.mp3.MP3(sys.argv[1]).info.length)' " +
                                  ShellQuote(path) + " 2>/dev/null")
                           .Output);
}

std::optional<double> MediainfoSeconds(const std::string& path)
{
    const auto ms = ParseNumber(
        RunCommand("mediainfo '--Inform=General;%Duration%' " + ShellQuote(path)).Output);
    if (!ms)
        return std::nullopt;
    return *ms / 1000;
}

// Samples per channel that mpg123 decodes (16-bit stereo into a WAV file).
std::int64_t Mpg123Samples(const std::string& path, bool gapless, const std::string& wav)
{
    const CommandResult decode =
        RunCommand("mpg123 -q " + std::string(gapless ? "" : "--no-gapless ") + "-w " +
                   ShellQuote(wav) + " " + ShellQuote(path) + " 2>&1");
    EXPECT_EQ(decode.ExitCode, 0) << decode.Output;
    const ByteVector bytes = ReadFileBytes(wav);
    const ByteVector data = BytesOf("data");
    const auto at = std::search(bytes.begin(), bytes.end(), data.begin(), data.end());
    if (at == bytes.end() || bytes.end() - at < 8)
        return -1;
    const auto size = static_cast<std::int64_t>(at[4] | (at[5] << 8) | (at[6] << 16)) +
                      (static_cast<std::int64_t>(at[7]) << 24);
    return size / 4;
}

// Encoder delay and padding of a lame file's LAME extension (MPEG 1 stereo: at 156 in the
// first frame, behind the ID3v2 tag).
std::pair<int, int> LameDelayAndPadding(const std::string& path)
{
    const ByteVector bytes = ReadFileBytes(path);
    const auto at = static_cast<std::size_t>(ID3v2TagSizeOf(bytes)) + 156;
    EXPECT_GE(bytes.size(), at + 24);
    if (bytes.size() < at + 24)
        return {0, 0};
    EXPECT_EQ(std::string(bytes.begin() + static_cast<std::ptrdiff_t>(at),
                          bytes.begin() + static_cast<std::ptrdiff_t>(at + 4)),
              "LAME");
    return {(bytes[at + 21] << 4) | (bytes[at + 22] >> 4),
            ((bytes[at + 22] & 0x0F) << 8) | bytes[at + 23]};
}

struct ChapterRow {
    std::string Id;
    double Start, End; // ms
    std::string Title;
};

// The chapters as mutagen lists them, in order of their start.
std::vector<ChapterRow> MutagenChapters(const std::string& path)
{
    const CommandResult listing = RunCommand(
        VARNHOLT_PYTHON
        " -c 'import sys\nfrom mutagen.id3 import ID3\n"
        "t = ID3(sys.argv[1])\n"
        "toc = t.getall(\"CTOC\")\n"
        "print(\"TOC\", len(toc), toc[0].element_id if toc else \"\", int(toc[0].flags) if toc "
        "else 0, "
        "\",\".join(toc[0].child_element_ids) if toc else \"\")\n"
        "for c in sorted(t.getall(\"CHAP\"), key=lambda c: c.start_time):\n"
        "    print(c.element_id, c.start_time, c.end_time, c.start_offset, c.end_offset, "
        "c.sub_frames[\"TIT2\"])' " +
        ShellQuote(path));
    std::vector<ChapterRow> rows;
    std::istringstream lines(listing.Output);
    std::string line;
    while (std::getline(lines, line)) {
        std::istringstream fields(line);
        ChapterRow row;
        if (line.rfind("TOC ", 0) == 0) {
            EXPECT_EQ(line, "TOC 1 toc 3 chp0,chp1,chp2") << "one top-level, ordered table";
            continue;
        }
        std::uint64_t startOffset = 0, endOffset = 0;
        fields >> row.Id >> row.Start >> row.End >> startOffset >> endOffset;
        EXPECT_EQ(startOffset, 0xFFFFFFFFu);
        EXPECT_EQ(endOffset, 0xFFFFFFFFu);
        std::getline(fields >> std::ws, row.Title);
        rows.push_back(row);
    }
    return rows;
}

struct InputSpec {
    std::string LameOptions;
    double Seconds;
};

struct JoinCase {
    std::string Name;
    std::vector<InputSpec> Inputs;
    std::string HeaderID; // what the output's header must say
};

class HeaderAndChaptersIntegrationTest : public TempDirTest,
                                         public ::testing::WithParamInterface<JoinCase> {
protected:
    void SetUp() override
    {
        if (!ToolAvailable("lame") || !ToolAvailable("ffmpeg") || !ToolAvailable("ffprobe"))
            GTEST_SKIP() << "lame, ffmpeg or ffprobe is missing";
    }
};

TEST_P(HeaderAndChaptersIntegrationTest, ReadersAgreeWithTheInputs)
{
    const JoinCase& join = GetParam();
    // The chapters are named after the inputs' files (their tags' titles are all "Old").
    const std::vector<std::string> titles = {"Part one", "Zwei \xE2\x80\x93 two", "Drei"};
    std::vector<std::string> inputs;
    for (std::size_t i = 0; i < join.Inputs.size(); ++i) {
        inputs.push_back(File(titles[i] + ".mp3"));
        ASSERT_TRUE(MakeMp3(inputs.back(), join.Inputs[i].LameOptions + " --add-id3v2 --tt Old",
                            ToneSpec{join.Inputs[i].Seconds}));
    }
    TID3v2 tag;
    tag.SetTitle("Joined");
    const std::string output = File("joined.mp3");
    TMergeJob job;
    TFakeMergeSink sink;
    ASSERT_TRUE(job.StartMerge(
        HeaderAndChaptersRequest(inputs, output, TagFlagID3v2, TID3v1(), tag), sink));
    const auto result = job.HandleMergeDone(sink.WaitDone());
    ASSERT_TRUE(result && result->Ok());
    EXPECT_EQ(PlayerComplaints(output), "");

    const ByteVector out = ReadFileBytes(output);
    const auto audio = static_cast<std::size_t>(ID3v2TagSizeOf(out));
    ASSERT_GT(out.size(), audio + 40);
    EXPECT_EQ(std::string(out.begin() + static_cast<std::ptrdiff_t>(audio + 36),
                          out.begin() + static_cast<std::ptrdiff_t>(audio + 40)),
              join.HeaderID);

    // Every reader: the output plays as long as the inputs together.
    struct Reader {
        const char* Name;
        bool Available;
        std::optional<double> (*Seconds)(const std::string&);
    };
    const bool mutagen = MutagenAvailable();
    for (const Reader& reader :
         {Reader{"ffprobe", true, FfprobeSeconds}, Reader{"mutagen", mutagen, MutagenSeconds},
          Reader{"mediainfo", ToolAvailable("mediainfo"), MediainfoSeconds}}) {
        if (!reader.Available)
            continue;
        double sum = 0;
        for (const auto& input : inputs) {
            const auto seconds = reader.Seconds(input);
            ASSERT_TRUE(seconds.has_value()) << reader.Name << " " << input;
            sum += *seconds;
        }
        const auto seconds = reader.Seconds(output);
        ASSERT_TRUE(seconds.has_value()) << reader.Name << " reports no play time";
        EXPECT_NEAR(*seconds, sum, 0.1) << reader.Name;
    }

    // mpg123 decodes every frame of every input; with gapless decoding it trims the first
    // input's encoder delay and the last input's padding, as the LAME extension now says.
    std::vector<std::int64_t> inputSamples;
    if (ToolAvailable("mpg123")) {
        std::int64_t sum = 0;
        for (const auto& input : inputs) {
            inputSamples.push_back(Mpg123Samples(input, false, File("in.wav")));
            sum += inputSamples.back();
        }
        EXPECT_EQ(Mpg123Samples(output, false, File("out.wav")), sum);
        const int delay = LameDelayAndPadding(inputs.front()).first;
        const int padding = LameDelayAndPadding(inputs.back()).second;
        EXPECT_EQ(Mpg123Samples(output, true, File("out.wav")), sum - delay - padding);
    }

    if (ToolAvailable("mp3val")) {
        const CommandResult check = RunCommand("mp3val " + ShellQuote(output) + " 2>&1");
        EXPECT_EQ(check.Output.find("WARNING"), std::string::npos) << check.Output;
        EXPECT_EQ(check.Output.find("ERROR"), std::string::npos) << check.Output;
    }

    // The chapters, one per input, follow the inputs' frames.
    if (mutagen) {
        const std::vector<ChapterRow> chapters = MutagenChapters(output);
        ASSERT_EQ(chapters.size(), inputs.size());
        double start = 0;
        for (std::size_t i = 0; i < chapters.size(); ++i) {
            const double seconds = inputSamples.empty()
                                       ? join.Inputs[i].Seconds
                                       : static_cast<double>(inputSamples[i]) / 44100;
            EXPECT_EQ(chapters[i].Id, "chp" + std::to_string(i));
            EXPECT_EQ(chapters[i].Title, titles[i]);
            EXPECT_NEAR(chapters[i].Start, start * 1000, FrameSeconds * 1000) << i;
            start += seconds;
            EXPECT_NEAR(chapters[i].End, start * 1000, FrameSeconds * 1000) << i;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    Joins, HeaderAndChaptersIntegrationTest,
    ::testing::Values(
        JoinCase{"VbrFirst", {{"-V 4", 3.0}, {"-b 128", 2.0}, {"-V 2", 1.5}}, "Xing"},
        JoinCase{"CbrFirst", {{"-b 128", 2.0}, {"-V 4", 3.0}, {"-b 160", 1.5}}, "Xing"},
        JoinCase{"CbrOnly", {{"-b 128", 2.0}, {"-b 128", 1.5}, {"-b 128", 2.5}}, "Info"}),
    test::RowName());

} // namespace
} // namespace varnholt::test
