#include "merge/MPEGmerge.h"

#include "tests/support/FakeMergeSink.h"
#include "tests/support/FrameBuilder.h"
#include "tests/support/ID3v2Builder.h"
#include "tests/support/TagBuilders.h"
#include "tests/support/TempDir.h"

#include <filesystem>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace varnholt::test {
namespace {

// 128 kbit/s, 44100 Hz: 417 bytes a frame.
ByteVector Frames(std::size_t count, std::uint8_t fill)
{
    FrameSpec spec;
    spec.Fill = fill;
    return MakeFrames(spec, count);
}

ByteVector ID3v1Titled(const std::string& title)
{
    ID3v1Fields fields;
    fields.Title = title;
    return BuildID3v1(fields);
}

bool SameInfo(const TMergeInfo& a, const TMergeInfo& b)
{
    return a.FileName == b.FileName && a.AudioStart == b.AudioStart && a.HasID3v1 == b.HasID3v1 &&
           a.FileLength == b.FileLength && a.Lyrics3Size == b.Lyrics3Size;
}

class MergePlanTest : public TempDirTest {};

TEST_F(MergePlanTest, RecordsRangesAndWholeKiBPerInput)
{
    // Audio ranges of 1500 and 1600 bytes: 1 + 1 KiB, not 3100 div 1024 = 3.
    const std::string a = File("a.mp3");
    WriteFileBytes(a, Concat({Frames(3, 0x11), ByteVector(1500 - 3 * 417, 0)}));
    const ByteVector lyrics = BuildLyrics3v2(Lyrics3v2Field("LYR", "la la"));
    const ByteVector tagV2 = TID3v2Builder(3).Text("TIT2", "b").Padding(100).Build();
    const std::string b = File("b.mp3");
    WriteFileBytes(b, Concat({tagV2, Frames(3, 0x22), ByteVector(1600 - 3 * 417 - lyrics.size(), 0),
                              lyrics, ID3v1Titled("b")}));
    const std::string missing = File("missing.mp3");

    const MergePlan plan = PlanMerge({a, b, missing});

    ASSERT_EQ(plan.Infos.size(), 3u);
    const auto fileB = static_cast<std::int64_t>(std::filesystem::file_size(b));
    const TMergeInfo expected[] = {
        {a, 0, false, 1500, 0},
        {b, static_cast<std::int64_t>(tagV2.size()), true, fileB,
         static_cast<std::int64_t>(lyrics.size())},
        {missing, 0, false, 0, 0},
    };
    for (std::size_t i = 0; i < 3; ++i)
        EXPECT_TRUE(SameInfo(plan.Infos[i], expected[i])) << "input " << i;
    EXPECT_EQ(plan.TotalKiB, 2);
    EXPECT_EQ(MergeRangeEnd(plan.Infos[1]) - plan.Infos[1].AudioStart,
              1600 - static_cast<std::int64_t>(lyrics.size()));
}

class MergeJobTest : public TempDirTest {
protected:
    void SetUp() override
    {
        m_a = File("a.mp3");
        m_b = File("b.mp3");
        m_audioA = Frames(4, 0x11);
        m_audioB = Frames(5, 0x22);
        WriteFileBytes(m_a, Concat({TID3v2Builder(3).Text("TIT2", "old").Build(), m_audioA,
                                    ID3v1Titled("old")}));
        WriteFileBytes(m_b, m_audioB);
        m_id3v1.SetTitle("New title");
        m_id3v1.SetTrack(7);
        m_id3v2.SetTitle("New title");
        m_id3v2.SetArtist("Someone");
    }

    // Runs a job to its end the way a front end does: wait for MergeDone, then handle it.
    MergeJobResult RunJob(const std::vector<std::string>& inputs, const std::string& output,
                          TagFlags flags)
    {
        TFakeMergeSink sink;
        EXPECT_TRUE(m_job.StartMerge(inputs, output, flags, m_id3v1, m_id3v2, sink));
        const std::uint64_t id = sink.WaitDone();
        EXPECT_EQ(id, m_job.WorkerId());
        auto result = m_job.HandleMergeDone(id);
        EXPECT_TRUE(result.has_value());
        EXPECT_FALSE(m_job.Running());
        return result.value_or(MergeJobResult{});
    }

    std::string m_a, m_b;
    ByteVector m_audioA, m_audioB;
    TID3v1 m_id3v1;
    TID3v2 m_id3v2;
    TMergeJob m_job;
};

struct TagFlagsCase {
    std::string Name;
    TagFlags Flags;
};

class MergeJobTagFlags : public MergeJobTest, public ::testing::WithParamInterface<TagFlagsCase> {};

TEST_P(MergeJobTagFlags, WritesTheFlaggedTags)
{
    const TagFlags flags = GetParam().Flags;
    const std::string output = File("out.mp3");
    const MergeJobResult result = RunJob({m_a, m_b}, output, flags);
    EXPECT_TRUE(result.Ok());

    const ByteVector out = ReadFileBytes(output);
    ByteVector expected = Concat({m_audioA, m_audioB});
    if ((flags & TagFlagID3v1) != 0) {
        const auto block = m_id3v1.BuildBlock();
        expected.insert(expected.end(), block.begin(), block.end());
    }
    std::size_t front = 0;
    TID3v2 written;
    ASSERT_TRUE(written.LoadFromFile(output));
    if ((flags & TagFlagID3v2) != 0) {
        ASSERT_TRUE(written.Exists());
        EXPECT_EQ(written.VersionID(), 3);
        EXPECT_EQ(written.Title(), "New title");
        EXPECT_EQ(written.Artist(), "Someone");
        front = static_cast<std::size_t>(written.Size());
    } else {
        EXPECT_FALSE(written.Exists());
    }
    ASSERT_GE(out.size(), front);
    EXPECT_TRUE(BytesEqual(
        expected, ByteVector(out.begin() + static_cast<std::ptrdiff_t>(front), out.end())));
}

INSTANTIATE_TEST_SUITE_P(Flags, MergeJobTagFlags,
                         ::testing::Values(TagFlagsCase{"None", 0}, TagFlagsCase{"ID3v1", 1},
                                           TagFlagsCase{"ID3v2", 2}, TagFlagsCase{"Both", 3}),
                         [](const auto& param) { return param.param.Name; });

TEST_F(MergeJobTest, ID3v1GoesFirstSoATinyOutputGetsOnlyTheID3v2Tag)
{
    // A 72-byte frame (MPEG 2.5 Layer III, 8 kbit/s, 8000 Hz) confirmed by the next header: a
    // range of 76 bytes. The ID3v1 writer refuses a file shorter than its tag; had the ID3v2 tag
    // been written first, the file would have been long enough for both.
    FrameSpec small;
    small.VersionIndex = 0;
    small.BitRateIndex = 1;
    small.SampleRateIndex = 2;
    ASSERT_EQ(FrameLength(small), 72u);
    const auto header = FrameHeaderBytes(small);
    const ByteVector audio = Concat({MakeFrame(small), ByteVector(header.begin(), header.end())});
    const std::string tiny = File("tiny.mp3");
    WriteFileBytes(tiny, Concat({audio, ID3v1Titled("tiny")}));
    const std::string output = File("out.mp3");

    const MergeJobResult result = RunJob({tiny}, output, TagFlagID3v1 | TagFlagID3v2);

    EXPECT_EQ(result.Copy.Status, MergeStatus::Done);
    EXPECT_EQ(result.Copy.BytesDone, 76);
    EXPECT_TRUE(result.ID3v1Failed);
    EXPECT_FALSE(result.ID3v2Failed);
    TID3v2 written;
    written.LoadFromFile(output);
    ASSERT_TRUE(written.Exists());
    const ByteVector out = ReadFileBytes(output);
    ASSERT_EQ(out.size(), static_cast<std::size_t>(written.Size()) + audio.size());
    EXPECT_TRUE(BytesEqual(audio, ByteVector(out.end() - 76, out.end())));
}

TEST_F(MergeJobTest, StartWhileRunningDoesNothing)
{
    TFakeMergeSink sink;
    sink.Block(); // the worker waits in its first progress call
    const std::string output = File("out.mp3");
    ASSERT_TRUE(m_job.StartMerge({m_a, m_b}, output, 0, m_id3v1, m_id3v2, sink));
    sink.WaitBlocked();
    const std::uint64_t first = m_job.WorkerId();
    TFakeMergeSink other;
    EXPECT_FALSE(m_job.StartMerge({m_b}, File("other.mp3"), 0, m_id3v1, m_id3v2, other));
    EXPECT_EQ(m_job.WorkerId(), first);
    EXPECT_EQ(m_job.OutputName(), output);
    EXPECT_TRUE(m_job.Running());
    // A stray completion changes nothing either.
    EXPECT_FALSE(m_job.HandleMergeDone(first + 1000).has_value());
    EXPECT_FALSE(m_job.HandleMergeDone(0).has_value());
    EXPECT_TRUE(m_job.Running());

    sink.Release();
    EXPECT_EQ(sink.WaitDone(), first);
    const auto result = m_job.HandleMergeDone(first);
    ASSERT_TRUE(result.has_value());
    EXPECT_TRUE(result->Ok());
    EXPECT_TRUE(other.Updates().empty());
    EXPECT_TRUE(other.DoneIds().empty());
    EXPECT_FALSE(std::filesystem::exists(File("other.mp3")));
    EXPECT_TRUE(BytesEqual(Concat({m_audioA, m_audioB}), ReadFileBytes(output)));
    // The same completion once more, now that no job runs: ignored.
    EXPECT_FALSE(m_job.HandleMergeDone(first).has_value());
}

TEST_F(MergeJobTest, AbortWritesNoTagsAndRemovesTheOutput)
{
    TFakeMergeSink sink;
    sink.Block();
    const std::string output = File("out.mp3");
    ASSERT_TRUE(
        m_job.StartMerge({m_a, m_b}, output, TagFlagID3v1 | TagFlagID3v2, m_id3v1, m_id3v2, sink));
    sink.WaitBlocked();
    EXPECT_FALSE(m_job.RemoveOutput()); // not while the worker runs
    m_job.Terminate();
    sink.Release();
    const auto result = m_job.HandleMergeDone(sink.WaitDone());
    ASSERT_TRUE(result.has_value());
    EXPECT_EQ(result->Copy.Status, MergeStatus::Aborted);
    EXPECT_FALSE(result->ID3v1Failed);
    EXPECT_FALSE(result->ID3v2Failed);
    EXPECT_TRUE(BytesEqual(m_audioA, ReadFileBytes(output))); // untagged partial output
    m_job.Terminate();                                        // after the end: harmless
    EXPECT_TRUE(m_job.RemoveOutput());
    EXPECT_FALSE(std::filesystem::exists(output));
    EXPECT_FALSE(std::filesystem::exists(output + "~"));
}

TEST_F(MergeJobTest, TerminateWithoutAJobIsHarmless)
{
    m_job.Terminate();
    EXPECT_FALSE(m_job.Running());
    EXPECT_EQ(m_job.WorkerId(), 0u);
    EXPECT_FALSE(m_job.HandleMergeDone(1).has_value());
}

TEST_F(MergeJobTest, FailedCopyGetsNoTagsAndRemovalSparesAnInput)
{
    // The output is one of the inputs: refused, and RemoveOutput must not delete that input.
    const ByteVector before = ReadFileBytes(m_b);
    const MergeJobResult result = RunJob({m_a, m_b}, m_b, TagFlagID3v1 | TagFlagID3v2);
    EXPECT_FALSE(result.Ok());
    EXPECT_EQ(result.Copy.Status, MergeStatus::Failed);
    EXPECT_FALSE(result.Copy.OutputCreated);
    EXPECT_TRUE(m_job.RemoveOutput());
    EXPECT_TRUE(BytesEqual(before, ReadFileBytes(m_b)));
}

TEST_F(MergeJobTest, JobsRunOneAfterAnother)
{
    const std::string output = File("out.mp3");
    RunJob({m_a}, output, 0);
    const std::uint64_t first = m_job.WorkerId();
    RunJob({m_b}, output, 0);
    EXPECT_NE(m_job.WorkerId(), first);
    EXPECT_TRUE(BytesEqual(m_audioB, ReadFileBytes(output)));
}

} // namespace
} // namespace varnholt::test
