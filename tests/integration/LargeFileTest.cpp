// Files beyond 2 and 4 GiB, made sparse at test time: the analysis of a 3 GiB input, a merge
// whose output passes 4 GiB, and the ID3v2 rewrite of a 3 GiB file. Contents are checked at
// sampled offsets, where each input carries markers that name their own offset.

#include "formats/ID3v1.h"
#include "formats/ID3v2.h"
#include "formats/Lyrics3.h"
#include "formats/MPEGaudio.h"
#include "merge/FileInfo.h"
#include "merge/MergeJob.h"
#include "merge/MergePlan.h"
#include "tests/support/FakeMergeSink.h"
#include "tests/support/FrameBuilder.h"
#include "tests/support/ID3v2Builder.h"
#include "tests/support/MergeRequests.h"
#include "tests/support/TagBuilders.h"
#include "tests/support/TempDir.h"

#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <gtest/gtest.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace varnholt::test {
namespace {

constexpr std::int64_t MiB = std::int64_t{1} << 20;
constexpr std::int64_t GiB = std::int64_t{1} << 30;
constexpr std::int64_t FrameLength = 417; // MPEG 1 Layer III, 128 kbit/s, 44100 Hz

// 16 bytes that name the offset they were written at: "<<" + offset (8 bytes, big-endian) +
// the input's number (4 bytes) + ">>".
ByteVector Marker(std::int64_t offset, std::uint32_t input)
{
    ByteVector bytes = BytesOf("<<");
    for (int shift = 56; shift >= 0; shift -= 8)
        bytes.push_back(static_cast<std::uint8_t>(static_cast<std::uint64_t>(offset) >> shift));
    for (int shift = 24; shift >= 0; shift -= 8)
        bytes.push_back(static_cast<std::uint8_t>(input >> shift));
    const ByteVector end = BytesOf(">>");
    bytes.insert(bytes.end(), end.begin(), end.end());
    return bytes;
}

// A sparse file of `length` bytes holding `pieces` (offset, bytes) and holes elsewhere.
class TSparseFile {
public:
    TSparseFile(std::string path, std::int64_t length) : m_path(std::move(path)), m_length(length)
    {
        const int fd = ::open(m_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        EXPECT_GE(fd, 0) << m_path;
        if (fd >= 0) {
            EXPECT_EQ(::ftruncate(fd, static_cast<off_t>(length)), 0);
            ::close(fd);
        }
    }

    void Put(std::int64_t offset, const ByteVector& bytes)
    {
        const int fd = ::open(m_path.c_str(), O_WRONLY | O_CLOEXEC);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(::pwrite(fd, bytes.data(), bytes.size(), static_cast<off_t>(offset)),
                  static_cast<ssize_t>(bytes.size()));
        ::close(fd);
    }

    // A marker at `offset` (remembered for SampledOffsets).
    void Mark(std::int64_t offset, std::uint32_t input)
    {
        Put(offset, Marker(offset, input));
        m_marks.push_back(offset);
    }

    const std::string& Path() const { return m_path; }
    std::int64_t Length() const { return m_length; }
    const std::vector<std::int64_t>& Marks() const { return m_marks; }

private:
    std::string m_path;
    std::int64_t m_length;
    std::vector<std::int64_t> m_marks;
};

ByteVector ReadAt(const std::string& path, std::int64_t offset, std::size_t count)
{
    ByteVector bytes(count);
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return {};
    const ssize_t got = ::pread(fd, bytes.data(), count, static_cast<off_t>(offset));
    ::close(fd);
    bytes.resize(got > 0 ? static_cast<std::size_t>(got) : 0);
    return bytes;
}

std::int64_t SizeOf(const std::string& path)
{
    std::error_code ec;
    const auto size = std::filesystem::file_size(path, ec);
    return ec ? -1 : static_cast<std::int64_t>(size);
}

class LargeFileTest : public TempDirTest {
protected:
    void SetUp() override
    {
        // The merge writes its output in full (holes are copied as zeros).
        std::error_code ec;
        const auto space = std::filesystem::space(m_dir.Path(), ec);
        if (ec || space.available < static_cast<std::uintmax_t>(12 * GiB))
            GTEST_SKIP() << "needs 12 GiB free in " << m_dir.Path();
    }

    ByteVector Frames(std::size_t count) const { return MakeFrames(FrameSpec{}, count); }
};

TEST_F(LargeFileTest, ThreeGiBInputIsAnalysedToItsEnd)
{
    // ID3v2 tag, frames, a hole, an encoder signature, a Lyrics3 block and an ID3v1 tag.
    const ByteVector id3v2 = TID3v2Builder(3).Text("TIT2", "Large").Padding(1000).Build();
    const ByteVector lyrics3 = BuildLyrics3v2(Lyrics3v2Field("LYR", "la la"));
    const ByteVector id3v1 = TID3v1Builder().Title("Large v1").Build();
    TSparseFile file(File("large.mp3"), 3 * GiB + 12345);
    file.Put(0, Concat({id3v2, Frames(40)}));
    const std::int64_t audioEnd =
        file.Length() - static_cast<std::int64_t>(id3v1.size() + lyrics3.size());
    file.Put(audioEnd - 200, BytesOf("LAME3.100"));
    file.Put(audioEnd, Concat({lyrics3, id3v1}));

    TMPEGaudio analyser;
    ASSERT_TRUE(analyser.LoadFromFile(file.Path()));
    const auto tagLength = static_cast<std::int64_t>(id3v2.size());
    EXPECT_EQ(analyser.FileLength(), file.Length());
    EXPECT_EQ(analyser.ID3v2().Title(), "Large");
    EXPECT_EQ(analyser.ID3v2().Size(), tagLength);
    EXPECT_EQ(analyser.ID3v1().Title(), "Large v1");
    EXPECT_EQ(analyser.Lyrics3().Size(), static_cast<std::int64_t>(lyrics3.size()));
    EXPECT_EQ(analyser.AudioStart(), tagLength);
    EXPECT_EQ(analyser.AudioEnd(), audioEnd);
    EXPECT_EQ(analyser.Encoder(), "LAME3.10");
    EXPECT_TRUE(analyser.Valid());
    EXPECT_EQ(analyser.FrameCount(), (audioEnd - tagLength) / FrameLength);
    EXPECT_DOUBLE_EQ(analyser.Duration(), static_cast<double>(audioEnd - tagLength) / 128000 * 8);

    // The list row and the merge record carry the same 64-bit figures.
    const TFileInfo info = MakeFileInfo(file.Path(), analyser, analyser.Lyrics3().Size());
    EXPECT_EQ(info.FileLength, file.Length());
    EXPECT_EQ(info.AudioStart, tagLength);
    EXPECT_EQ(ColumnTexts(info).at(5), std::to_string(file.Length() / 1024) + " KB");
    const MergePlan plan = PlanMerge(JoinRequest({file.Path()}, ""));
    ASSERT_EQ(plan.Infos.size(), 1u);
    EXPECT_EQ(plan.Infos[0].FileLength, file.Length());
    EXPECT_EQ(plan.Infos[0].AudioStart, tagLength);
    EXPECT_TRUE(plan.Infos[0].HasID3v1);
    EXPECT_EQ(MergeRangeEnd(plan.Infos[0]), audioEnd);
    EXPECT_EQ(plan.TotalKiB, (file.Length() - tagLength - 128) / 1024);
}

TEST_F(LargeFileTest, MergePastFourGiBCopiesTheRightRanges)
{
    // Two inputs of 2.25 GiB: the first with an ID3v2 tag in front and an ID3v1 tag behind, the
    // second plain. Markers sit at the ends of each range, across 2^31 of each input, and where
    // the output passes 2^32.
    const ByteVector id3v2 = TID3v2Builder(3).Text("TIT2", "First").Padding(500).Build();
    const auto tagLength = static_cast<std::int64_t>(id3v2.size());
    const std::int64_t inputLength = 2 * GiB + GiB / 4;
    TSparseFile first(File("first.mp3"), inputLength);
    first.Put(0, Concat({id3v2, Frames(20)}));
    first.Put(inputLength - 128, TID3v1Builder().Title("First").Build());
    const std::int64_t firstEnd = inputLength - 128;
    const std::int64_t firstRange = firstEnd - tagLength;
    for (const std::int64_t offset :
         {tagLength + 20 * FrameLength, (std::int64_t{1} << 31) - 8, firstEnd - 16})
        first.Mark(offset, 1);

    TSparseFile second(File("second.mp3"), inputLength);
    second.Put(0, Frames(20));
    // The output offset 2^32 - 8 lies in the second input at 2^32 - 8 - firstRange.
    const std::int64_t across = (std::int64_t{1} << 32) - 8 - firstRange;
    for (const std::int64_t offset :
         {20 * FrameLength, (std::int64_t{1} << 31) - 8, across, inputLength - 16})
        second.Mark(offset, 2);

    const std::string output = File("joined.mp3");
    TID3v1 id3v1;
    id3v1.SetTitle("Joined");
    TMergeJob job;
    TFakeMergeSink sink;
    const auto started = std::chrono::steady_clock::now();
    ASSERT_TRUE(job.StartMerge(
        JoinRequest({first.Path(), second.Path()}, output, TagFlagID3v1, id3v1), sink));
    const std::optional<MergeJobResult> result = job.HandleMergeDone(sink.WaitDone());
    const auto seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started);
    ASSERT_TRUE(result);
    ASSERT_TRUE(result->Ok()) << result->Copy.FileName << ": " << result->Copy.Reason;
    RecordProperty("MergeSeconds", std::to_string(seconds.count()));

    // Sizes: both ranges and the new ID3v1 tag; the progress total counts the same bytes.
    const std::int64_t total = firstRange + inputLength;
    EXPECT_EQ(result->Copy.BytesDone, total);
    EXPECT_EQ(SizeOf(output), total + 128);
    EXPECT_GT(total, std::int64_t{1} << 32);
    EXPECT_EQ(job.TotalKiB(), firstRange / 1024 + inputLength / 1024);

    // The bar moved in steps of at most one piece, up to the total.
    const std::vector<std::int64_t> updates = sink.Updates();
    ASSERT_FALSE(updates.empty());
    EXPECT_EQ(updates.back(), total);
    EXPECT_GE(static_cast<std::int64_t>(updates.size()), total / MiB);
    std::int64_t previous = 0;
    bool steady = true;
    for (const std::int64_t done : updates) {
        steady = steady && done > previous && done - previous <= MiB;
        previous = done;
    }
    EXPECT_TRUE(steady);

    // Sampled offsets: the frames at both range starts, every marker where its input's range
    // puts it, and the tag at the end.
    EXPECT_TRUE(BytesEqual(Frames(20), ReadAt(output, 0, 20 * FrameLength)));
    EXPECT_TRUE(BytesEqual(Frames(20), ReadAt(output, firstRange, 20 * FrameLength)));
    for (const std::int64_t offset : first.Marks())
        EXPECT_TRUE(BytesEqual(Marker(offset, 1), ReadAt(output, offset - tagLength, 16)))
            << "first input's offset " << offset;
    for (const std::int64_t offset : second.Marks())
        EXPECT_TRUE(BytesEqual(Marker(offset, 2), ReadAt(output, firstRange + offset, 16)))
            << "second input's offset " << offset;
    EXPECT_TRUE(BytesEqual(ByteVector(16, 0), ReadAt(output, (std::int64_t{3} << 30), 16)));
    const auto block = id3v1.BuildBlock();
    EXPECT_TRUE(BytesEqual(ByteVector(block.begin(), block.end()), ReadAt(output, total, 128)));
}

class LargeRewriteTest : public LargeFileTest {
protected:
    // A 3 GiB file with a small ID3v2 tag (plus `padding`), frames and markers; returns the
    // tag's length.
    std::int64_t MakeInput(TSparseFile& file, std::size_t padding)
    {
        const ByteVector tag = TID3v2Builder(3).Text("TIT2", "Old").Padding(padding).Build();
        const auto tagLength = static_cast<std::int64_t>(tag.size());
        file.Put(0, Concat({tag, Frames(20)}));
        for (const std::int64_t offset :
             {tagLength + 20 * FrameLength, GiB, (std::int64_t{1} << 31) - 8,
              (std::int64_t{1} << 31) + MiB + 3, file.Length() - 16})
            file.Mark(offset, 1);
        return tagLength;
    }

    static TID3v2 NewTag()
    {
        TID3v2 tag;
        tag.SetTitle("New title, longer than the old one");
        tag.SetArtist("Someone");
        tag.SetComment("Written over three GiB");
        tag.SetTrack(7);
        return tag;
    }

    // The file's tag reads back, and every marker stands behind it where it stood behind the
    // old one.
    void ExpectRewritten(const TSparseFile& file, std::int64_t oldTagLength)
    {
        TID3v2 back;
        ASSERT_TRUE(back.LoadFromFile(file.Path()));
        EXPECT_EQ(back.Title(), "New title, longer than the old one");
        EXPECT_EQ(back.Track(), 7);
        const std::int64_t shift = back.Size() - oldTagLength;
        EXPECT_EQ(SizeOf(file.Path()), file.Length() + shift);
        EXPECT_TRUE(BytesEqual(Frames(20), ReadAt(file.Path(), back.Size(), 20 * FrameLength)));
        for (const std::int64_t offset : file.Marks())
            EXPECT_TRUE(BytesEqual(Marker(offset, 1), ReadAt(file.Path(), offset + shift, 16)))
                << "offset " << offset;
        EXPECT_FALSE(TemporaryFileBeside(file.Path()));
    }
};

TEST_F(LargeRewriteTest, RewriteOfThreeGiBKeepsEveryByteBehindTheTag)
{
    TSparseFile file(File("large.mp3"), 3 * GiB + 777);
    const std::int64_t oldTagLength = MakeInput(file, 0);
    ASSERT_EQ(::chmod(file.Path().c_str(), 0640), 0);

    const auto started = std::chrono::steady_clock::now();
    ASSERT_TRUE(NewTag().SaveToFile(file.Path()));
    const auto seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started);
    RecordProperty("RewriteSeconds", std::to_string(seconds.count()));
    ExpectRewritten(file, oldTagLength);
    TID3v2 back;
    ASSERT_TRUE(back.LoadFromFile(file.Path()));
    EXPECT_EQ(back.Size(), 4096); // a rewritten tag is padded to 4096 bytes
    struct stat st {};
    ASSERT_EQ(::stat(file.Path().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0640u);

    // The analysis of the rewritten file ends where it did.
    TMPEGaudio analyser;
    analyser.LoadFromFile(file.Path());
    EXPECT_EQ(analyser.AudioStart(), 4096);
    EXPECT_EQ(analyser.AudioEnd(), file.Length() - oldTagLength + 4096);
}

TEST_F(LargeRewriteTest, TagWrittenInPlaceLeavesThreeGiBUntouched)
{
    // An old tag with room for the new one: written over, nothing behind it moves.
    TSparseFile file(File("large.mp3"), 3 * GiB + 777);
    const std::int64_t oldTagLength = MakeInput(file, 2000);
    ASSERT_TRUE(NewTag().SaveToFile(file.Path()));
    ExpectRewritten(file, oldTagLength);
    TID3v2 back;
    ASSERT_TRUE(back.LoadFromFile(file.Path()));
    EXPECT_EQ(back.Size(), oldTagLength);
}

} // namespace
} // namespace varnholt::test
