// The merge job on real files made by lame: the output is the inputs' audio ranges joined, with
// the tags asked for; ffmpeg decodes it without complaint to the inputs' total play time, and
// ffprobe reads the written tags back. Also a join whose output passes 2 GiB.

#include "merge/MergeJob.h"
#include "tests/support/FakeMergeSink.h"
#include "tests/support/MergeRequests.h"
#include "tests/support/RealFiles.h"
#include "tests/support/TempDir.h"

#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <gtest/gtest.h>
#include <map>
#include <sstream>
#include <string>
#include <unistd.h>
#include <utility>
#include <vector>

namespace varnholt::test {
namespace {

bool ToolsMissing()
{
    static const bool missing =
        !ToolAvailable("lame") || !ToolAvailable("ffmpeg") || !ToolAvailable("ffprobe");
    return missing;
}

// The tags of the file as ffprobe reports them (keys in lower case, without "TAG:").
std::map<std::string, std::string> ProbeTags(const std::string& path)
{
    const CommandResult probe =
        RunCommand("ffprobe -v error -show_entries format_tags -of default=noprint_wrappers=1 " +
                   ShellQuote(path));
    std::map<std::string, std::string> tags;
    std::istringstream lines(probe.Output);
    std::string line;
    while (std::getline(lines, line)) {
        const auto equals = line.find('=');
        if (line.rfind("TAG:", 0) != 0 || equals == std::string::npos)
            continue;
        std::string key = line.substr(4, equals - 4);
        for (auto& c : key)
            c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        tags[key] = line.substr(equals + 1);
    }
    return tags;
}

// Each of the `expected` tags as ffprobe reads it from the file.
void ExpectProbedTags(const std::string& path,
                      const std::vector<std::pair<std::string, std::string>>& expected)
{
    std::map<std::string, std::string> tags = ProbeTags(path);
    for (const auto& [key, value] : expected)
        EXPECT_EQ(tags[key], value) << key;
}

// The audio range of a file as its bytes show it: behind the ID3v2 tag, before the ID3v1 tag.
ByteVector AudioRange(const ByteVector& bytes)
{
    const auto start = static_cast<std::ptrdiff_t>(ID3v2TagSizeOf(bytes));
    const std::ptrdiff_t end =
        static_cast<std::ptrdiff_t>(bytes.size()) - (HasID3v1Tag(bytes) ? 128 : 0);
    return ByteVector(bytes.begin() + start, bytes.begin() + end);
}

class MergeIntegrationTest : public TempDirTest {
protected:
    void SetUp() override
    {
        if (ToolsMissing())
            GTEST_SKIP() << "lame, ffmpeg or ffprobe is missing";
    }

    // Runs the job to its end as a front end does and returns how it ended.
    MergeJobResult Merge(const std::vector<std::string>& inputs, const std::string& output,
                         TagFlags flags, const TID3v1& id3v1, const TID3v2& id3v2)
    {
        TMergeJob job;
        TFakeMergeSink sink;
        EXPECT_TRUE(job.StartMerge(JoinRequest(inputs, output, flags, id3v1, id3v2), sink));
        auto result = job.HandleMergeDone(sink.WaitDone());
        EXPECT_TRUE(result.has_value());
        return result.value_or(MergeJobResult{});
    }
};

TEST_F(MergeIntegrationTest, JoinedLameFilesDecodeAndCarryTheNewTags)
{
    const std::vector<std::string> inputs = {File("one.mp3"), File("two.mp3"), File("three.mp3")};
    ASSERT_TRUE(
        MakeMp3(inputs[0], "-b 128 --add-id3v2 --tt One --ta First --tl Old", ToneSpec{2.0}));
    ASSERT_TRUE(MakeMp3(inputs[1], "-b 128 --id3v1-only --tt Two --ta Second", ToneSpec{3.0}));
    ASSERT_TRUE(MakeMp3(inputs[2], "-b 128", ToneSpec{1.5}));

    TID3v1 id3v1;
    id3v1.SetTitle("Joined title");
    id3v1.SetArtist("Joined artist");
    id3v1.SetAlbum("Joined album");
    id3v1.SetYear("2024");
    id3v1.SetComment("Version one");
    id3v1.SetTrack(3);
    id3v1.SetGenreID(17); // Rock
    TID3v2 id3v2;
    id3v2.SetTitle("Joined title");
    id3v2.SetArtist("Jörg & Ωmega");
    id3v2.SetAlbum("Joined album");
    id3v2.SetYear("2024");
    id3v2.SetGenre("Jazz");
    id3v2.SetComment("Version two");
    id3v2.SetTrack(12);
    const std::string output = File("sub/joined.mp3");

    const MergeJobResult result = Merge(inputs, output, TagFlagID3v1 | TagFlagID3v2, id3v1, id3v2);
    ASSERT_TRUE(result.Ok()) << result.Copy.FileName << ": " << result.Copy.Reason;

    // Bytes: the new ID3v2.3 tag, the ranges joined, the new ID3v1 tag.
    ByteVector joined;
    for (const auto& input : inputs) {
        const ByteVector range = AudioRange(ReadFileBytes(input));
        joined.insert(joined.end(), range.begin(), range.end());
    }
    const ByteVector out = ReadFileBytes(output);
    const auto tagSize = static_cast<std::size_t>(ID3v2TagSizeOf(out));
    ASSERT_GT(tagSize, 0u);
    EXPECT_EQ(out[3], 3) << "ID3v2 major version";
    const auto block = id3v1.BuildBlock();
    EXPECT_TRUE(
        BytesEqual(Concat({joined, ByteVector(block.begin(), block.end())}),
                   ByteVector(out.begin() + static_cast<std::ptrdiff_t>(tagSize), out.end())));
    EXPECT_EQ(result.Copy.BytesDone, static_cast<std::int64_t>(joined.size()));

    // Decodes without an error line, to the inputs' frames within one frame per input (each
    // input's Info frame is an ordinary frame once it stands in the middle).
    const CommandResult decode =
        RunCommand("ffmpeg -nostdin -v error -i " + ShellQuote(output) + " -f null - 2>&1");
    EXPECT_EQ(decode.ExitCode, 0);
    EXPECT_EQ(decode.Output, "");
    std::int64_t inputPackets = 0;
    for (const auto& input : inputs) {
        const auto probe = ProbeAudio(input);
        ASSERT_TRUE(probe.has_value()) << input;
        inputPackets += probe->Packets;
    }
    const auto merged = ProbeAudio(output);
    ASSERT_TRUE(merged.has_value());
    EXPECT_NEAR(static_cast<double>(merged->Packets), static_cast<double>(inputPackets),
                static_cast<double>(inputs.size()));
    EXPECT_NEAR(static_cast<double>(merged->Packets) * 1152 / 44100, 2.0 + 3.0 + 1.5,
                0.1 + 1152.0 / 44100 * static_cast<double>(inputs.size()));

    // ffprobe reads the ID3v2 tag (it prefers it to the ID3v1 tag) ...
    ExpectProbedTags(output, {{"title", "Joined title"},
                              {"artist", "Jörg & Ωmega"},
                              {"album", "Joined album"},
                              {"date", "2024"},
                              {"genre", "Jazz"},
                              {"track", "12"},
                              {"comment", "Version two"}});
    // ... and the ID3v1 tag once the ID3v2 tag is cut off.
    const std::string withoutV2 = File("withoutV2.mp3");
    WriteFileBytes(withoutV2,
                   ByteVector(out.begin() + static_cast<std::ptrdiff_t>(tagSize), out.end()));
    ExpectProbedTags(withoutV2, {{"title", "Joined title"},
                                 {"artist", "Joined artist"},
                                 {"album", "Joined album"},
                                 {"date", "2024"},
                                 {"comment", "Version one"},
                                 {"track", "3"},
                                 {"genre", "Rock"}});
}

TEST_F(MergeIntegrationTest, OutputBeyondTwoGiB)
{
    // Two sparse inputs of 1.1 GiB whose ranges are mostly holes (read as zero bytes) with marks
    // at both ends; the output passes 2^31 bytes, and so does the progress count.
    constexpr std::int64_t rangeSize = 1100LL * 1024 * 1024 + 3;
    std::vector<TMergeInfo> infos;
    std::vector<ByteVector> marks;
    for (int i = 0; i < 2; ++i) {
        TMergeInfo info;
        info.FileName = File("sparse" + std::to_string(i) + ".mp3");
        info.AudioStart = 1000 + i;
        info.FileLength = info.AudioStart + rangeSize;
        const ByteVector head(64, static_cast<std::uint8_t>(0xA0 + i));
        const ByteVector tail(64, static_cast<std::uint8_t>(0xB0 + i));
        const int fd = ::open(info.FileName.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(::pwrite(fd, head.data(), head.size(), info.AudioStart), 64);
        ASSERT_EQ(::pwrite(fd, tail.data(), tail.size(), info.FileLength - 64), 64);
        ::close(fd);
        infos.push_back(info);
        marks.push_back(head);
        marks.push_back(tail);
    }
    const std::string output = File("big.mp3");
    TFakeMergeSink sink;
    TThreadMerge worker(RangesRequest(output, infos), sink);
    sink.WaitDone();
    worker.Join();
    const MergeResult& result = worker.Result();
    ASSERT_EQ(result.Status, MergeStatus::Done) << result.Reason;
    EXPECT_EQ(result.BytesDone, 2 * rangeSize);
    const auto updates = sink.Updates();
    ASSERT_FALSE(updates.empty());
    EXPECT_EQ(updates.back(), 2 * rangeSize);
    EXPECT_EQ(static_cast<std::int64_t>(std::filesystem::file_size(output)), 2 * rangeSize);

    const int fd = ::open(output.c_str(), O_RDONLY);
    ASSERT_GE(fd, 0);
    const std::int64_t offsets[] = {0, rangeSize - 64, rangeSize, 2 * rangeSize - 64};
    for (std::size_t i = 0; i < 4; ++i) {
        ByteVector read(64);
        ASSERT_EQ(::pread(fd, read.data(), read.size(), offsets[i]), 64);
        EXPECT_TRUE(BytesEqual(marks[i], read)) << "mark " << i;
    }
    ::close(fd);
}

} // namespace
} // namespace varnholt::test
