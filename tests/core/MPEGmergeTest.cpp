#include "formats/Layer3SideInfo.h"
#include "merge/MergeJob.h"
#include "merge/MergePlan.h"
#include "tests/support/FakeMergeSink.h"
#include "tests/support/FrameBuilder.h"
#include "tests/support/ID3v2Builder.h"
#include "tests/support/MergeRequests.h"
#include "tests/support/RowName.h"
#include "tests/support/TagBuilders.h"
#include "tests/support/TempDir.h"

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <string>
#include <sys/stat.h>
#include <utility>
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

    const MergePlan plan = PlanMerge(JoinRequest({a, b, missing}, File("out.mp3")));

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

// The request with a CUE sheet beside the output, its tracks named after the inputs' files.
MergeRequestRec WithCueSheet(MergeRequestRec request)
{
    request.CreateCue = true;
    request.CueMode = CueTitleMode::FileNames;
    return request;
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
        EXPECT_TRUE(m_job.StartMerge(JoinRequest(inputs, output, flags, m_id3v1, m_id3v2), sink));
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
                         test::RowName());

TEST_F(MergeJobTest, ATinyOutputGetsBothTags)
{
    // A 72-byte frame (MPEG 2.5 Layer III, 8 kbit/s, 8000 Hz) confirmed by the next header: a
    // range of 76 bytes, shorter than an ID3v1 tag. The tags are written with the output, so the
    // ID3v1 tag goes behind it all the same.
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
    TID3v2 written;
    written.LoadFromFile(output);
    ASSERT_TRUE(written.Exists());
    const ByteVector out = ReadFileBytes(output);
    const auto block = m_id3v1.BuildBlock();
    ASSERT_EQ(out.size(), static_cast<std::size_t>(written.Size()) + audio.size() + block.size());
    EXPECT_TRUE(BytesEqual(Concat({audio, ByteVector(block.begin(), block.end())}),
                           ByteVector(out.end() - 76 - 128, out.end())));
}

TEST_F(MergeJobTest, StartWhileRunningDoesNothing)
{
    TFakeMergeSink sink;
    sink.Block(); // the worker waits in its first progress call
    const std::string output = File("out.mp3");
    ASSERT_TRUE(m_job.StartMerge(JoinRequest({m_a, m_b}, output, 0, m_id3v1, m_id3v2), sink));
    sink.WaitBlocked();
    const std::uint64_t first = m_job.WorkerId();
    TFakeMergeSink other;
    EXPECT_FALSE(
        m_job.StartMerge(JoinRequest({m_b}, File("other.mp3"), 0, m_id3v1, m_id3v2), other));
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

TEST_F(MergeJobTest, AbortLeavesTheOldOutputAndNoTemporaryFile)
{
    TFakeMergeSink sink;
    sink.Block();
    const std::string output = File("out.mp3");
    const ByteVector old(5000, 0xAB);
    WriteFileBytes(output, old);
    const MergeRequestRec request = WithCueSheet(HeaderAndChaptersRequest(
        {m_a, m_b}, output, TagFlagID3v1 | TagFlagID3v2, m_id3v1, m_id3v2));
    ASSERT_TRUE(m_job.StartMerge(request, sink));
    sink.WaitBlocked();
    m_job.Terminate();
    sink.Release();
    const auto result = m_job.HandleMergeDone(sink.WaitDone());
    ASSERT_TRUE(result.has_value());
    EXPECT_EQ(result->Copy.Status, MergeStatus::Aborted);
    EXPECT_FALSE(result->Copy.OutputCreated);
    m_job.Terminate(); // after the end: harmless
    EXPECT_TRUE(BytesEqual(old, ReadFileBytes(output)));
    EXPECT_FALSE(std::filesystem::exists(File("out.cue")));
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(m_dir.Path()),
                            std::filesystem::directory_iterator()),
              3); // a.mp3, b.mp3, out.mp3
}

TEST_F(MergeJobTest, StopKeepingThePartTagsItAndPutsItInPlace)
{
    TFakeMergeSink sink;
    sink.Block();
    const std::string output = File("out.mp3");
    WriteFileBytes(output, ByteVector(5000, 0xAB));
    MergeRequestRec request = WithCueSheet(HeaderAndChaptersRequest(
        {m_a, m_b}, output, TagFlagID3v1 | TagFlagID3v2, m_id3v1, m_id3v2));
    request.FixVBRHeader = false;
    ASSERT_TRUE(m_job.StartMerge(request, sink));
    sink.WaitBlocked();
    m_job.TerminateKeepingPartial();
    sink.Release();
    const auto result = m_job.HandleMergeDone(sink.WaitDone());
    ASSERT_TRUE(result.has_value());
    EXPECT_EQ(result->Copy.Status, MergeStatus::Aborted);
    EXPECT_TRUE(result->Copy.PartialKept);
    EXPECT_EQ(result->Copy.InputsJoined, 1u);
    EXPECT_EQ(result->Inputs, 2u);
    TID3v2 written;
    ASSERT_TRUE(written.LoadFromFile(output));
    ASSERT_TRUE(written.Exists());
    EXPECT_EQ(written.Title(), "New title");
    const ByteVector out = ReadFileBytes(output);
    const auto block = m_id3v1.BuildBlock();
    EXPECT_TRUE(BytesEqual(Concat({m_audioA, ByteVector(block.begin(), block.end())}),
                           ByteVector(out.begin() + written.Size(), out.end())));
    EXPECT_FALSE(std::filesystem::exists(File("out.cue"))); // no sheet for a part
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

// ---- the output's header frame and the chapters ----

// One input: a header frame (or none) and the audio frames behind it.
struct StreamFixture {
    ByteVector Header;
    ByteVector Audio;
    ByteVector Bytes() const { return Concat({Header, Audio}); }
};

FrameSpec Kbps(std::uint8_t bitRateIndex, std::uint8_t fill)
{
    FrameSpec spec;
    spec.BitRateIndex = bitRateIndex;
    spec.Fill = fill;
    return spec;
}

// Frames of 128, 160 and 192 kbit/s in turn.
ByteVector VariableFrames(std::size_t count, std::uint8_t fill)
{
    ByteVector bytes;
    for (std::size_t i = 0; i < count; ++i) {
        const ByteVector frame = MakeFrame(Kbps(static_cast<std::uint8_t>(9 + i % 3), fill));
        bytes.insert(bytes.end(), frame.begin(), frame.end());
    }
    return bytes;
}

// A LAME header frame ("Info" for CBR, "Xing" for VBR) whose fields fit the audio behind it.
StreamFixture LameStream(ByteVector audio, const std::string& id, std::uint16_t padding)
{
    StreamFixture stream;
    const auto frames = static_cast<std::uint32_t>(FrameOffsets(audio, 0).size());
    const auto total = static_cast<std::uint32_t>(417 + audio.size());
    LameSpec lame;
    lame.Method = id == "Xing" ? 4 : 1;
    lame.Padding = padding;
    lame.MusicLength = total;
    lame.MusicCRC = BitwiseCrc16(audio.data(), audio.size());
    stream.Header = MakeLameFrame(FrameSpec{}, frames, total, lame, id);
    stream.Audio = std::move(audio);
    return stream;
}

StreamFixture Plain(ByteVector audio)
{
    return StreamFixture{{}, std::move(audio)};
}

std::uint32_t U32At(const ByteVector& bytes, std::size_t at)
{
    return (std::uint32_t{bytes[at]} << 24) | (std::uint32_t{bytes[at + 1]} << 16) |
           (std::uint32_t{bytes[at + 2]} << 8) | bytes[at + 3];
}

std::uint16_t U16At(const ByteVector& bytes, std::size_t at)
{
    return static_cast<std::uint16_t>((bytes[at] << 8) | bytes[at + 1]);
}

ByteVector Tail(const ByteVector& bytes, std::size_t from)
{
    return ByteVector(bytes.begin() + static_cast<std::ptrdiff_t>(std::min(from, bytes.size())),
                      bytes.end());
}

// The bytes of the output's ID3v2 tag.
ByteVector TagOf(const std::string& output)
{
    TID3v2 written;
    written.LoadFromFile(output);
    const ByteVector out = ReadFileBytes(output);
    return ByteVector(out.begin(), out.begin() + written.Size());
}

bool Contains(const ByteVector& bytes, const std::string& part)
{
    const ByteVector wanted = BytesOf(part);
    return std::search(bytes.begin(), bytes.end(), wanted.begin(), wanted.end()) != bytes.end();
}

class HeaderFrameJobTest : public TempDirTest {
protected:
    // The files as "a.mp3", "b.mp3", ..., or as `stems` with ".mp3" where given.
    std::vector<std::string> Write(const std::vector<ByteVector>& files,
                                   const std::vector<std::string>& stems = {})
    {
        std::vector<std::string> names;
        for (std::size_t i = 0; i < files.size(); ++i) {
            const std::string stem =
                i < stems.size() ? stems[i] : std::string(1, static_cast<char>('a' + i));
            names.push_back(File(stem + ".mp3"));
            WriteFileBytes(names.back(), files[i]);
        }
        return names;
    }

    // A job into m_output with the header frame rebuilt and chapters (with an ID3v2 tag).
    MergeRequestRec Request(const std::vector<std::string>& inputs, TagFlags flags = 0) const
    {
        return HeaderAndChaptersRequest(inputs, m_output, flags, TID3v1(), m_id3v2);
    }

    MergeJobResult Run(const MergeRequestRec& request)
    {
        TFakeMergeSink sink;
        EXPECT_TRUE(m_job.StartMerge(request, sink));
        auto result = m_job.HandleMergeDone(sink.WaitDone());
        EXPECT_TRUE(result.has_value());
        EXPECT_TRUE(result && result->Ok());
        return result.value_or(MergeJobResult{});
    }

    // The output is one header frame `id` followed by exactly `audio`, and the header counts it.
    // Returns the header frame's length.
    std::size_t ExpectHeaderFrame(const ByteVector& out, const ByteVector& audio,
                                  const std::string& id)
    {
        if (out.size() < 4)
            ADD_FAILURE() << "no output";
        if (out.size() < 4)
            return 0;
        const FrameSpec spec = SpecOfHeader(out.data());
        const std::size_t length = FrameLength(spec);
        const std::size_t at = VBRHeaderOffset(spec);
        EXPECT_TRUE(BytesEqual(audio, Tail(out, length)));
        EXPECT_EQ(std::string(out.begin() + static_cast<std::ptrdiff_t>(at),
                              out.begin() + static_cast<std::ptrdiff_t>(at + 4)),
                  id);
        EXPECT_EQ(U32At(out, at + 4), 0x0Fu);
        EXPECT_EQ(U32At(out, at + 8), FrameOffsets(audio, 0).size()) << "frames";
        EXPECT_EQ(U32At(out, at + 12), out.size()) << "bytes";
        EXPECT_EQ(out[at + 16], 0) << "the seek table starts at 0";
        for (std::size_t i = 1; i < 100; ++i)
            EXPECT_GE(out[at + 16 + i], out[at + 15 + i]) << "seek table entry " << i;
        return length;
    }

    // The LAME extension behind the header at `at`: music length and CRC of the output, the
    // delay and padding given, its own CRC valid.
    void ExpectLameTag(const ByteVector& out, std::size_t headerLength, std::uint16_t delay,
                       std::uint16_t padding)
    {
        const std::size_t lame = 36 + 120;
        EXPECT_EQ(std::string(out.begin() + lame, out.begin() + lame + 4), "LAME");
        EXPECT_EQ(((out[lame + 21] << 4) | (out[lame + 22] >> 4)), delay);
        EXPECT_EQ((((out[lame + 22] & 0x0F) << 8) | out[lame + 23]), padding);
        EXPECT_EQ(U32At(out, lame + 28), out.size()) << "music length";
        EXPECT_EQ(U16At(out, lame + 32),
                  BitwiseCrc16(out.data() + headerLength, out.size() - headerLength))
            << "music CRC";
        EXPECT_EQ(U16At(out, lame + 34), BitwiseCrc16(out.data(), lame + 34)) << "tag CRC";
    }

    std::string m_output = File("out.mp3");
    TID3v2 m_id3v2;
    TMergeJob m_job;
};

TEST_F(HeaderFrameJobTest, FirstInfoFrameDescribesTheOutputAndInnerOnesAreLeftOut)
{
    const StreamFixture a = LameStream(Frames(10, 0x11), "Info", 1000);
    const StreamFixture b = Plain(Frames(7, 0x22));
    const StreamFixture c = LameStream(Frames(12, 0x33), "Info", 333);
    const ByteVector tagV2 = TID3v2Builder(3).Text("TIT2", "a").Build();
    const auto inputs = Write({Concat({tagV2, a.Bytes(), ID3v1Titled("a")}), b.Bytes(), c.Bytes()});

    const MergeJobResult result = Run(Request(inputs));

    const ByteVector out = ReadFileBytes(m_output);
    const std::size_t header = ExpectHeaderFrame(out, Concat({a.Audio, b.Audio, c.Audio}), "Info");
    EXPECT_EQ(header, 417u);
    // Delay of the first input, padding of the last; the music CRC joins the CRCs the LAME
    // inputs give with the one computed for the input without.
    ExpectLameTag(out, header, 576, 333);
    EXPECT_EQ(result.Copy.AudioFrames, 29);
}

// The first `length` bytes of a frame.
ByteVector CutFrame(std::uint8_t fill, std::size_t length)
{
    ByteVector frame = Frames(1, fill);
    frame.resize(length);
    return frame;
}

struct PaddingRow {
    const char* Name;
    std::size_t Frames;      // the last input's header counts them
    std::size_t WholeFrames; // it holds them
    ByteVector Tail;         // and these bytes behind them
    std::uint16_t Padding;   // the output's
};

class LastPaddingJobTest : public HeaderFrameJobTest,
                           public ::testing::WithParamInterface<PaddingRow> {};

// The last input's padding ends the output only when the output ends with the last frame that
// input's header counts.
TEST_P(LastPaddingJobTest, PaddingOnlyBehindTheLastInputsLastFrame)
{
    const PaddingRow& row = GetParam();
    const StreamFixture a = LameStream(Frames(5, 0x11), "Info", 100);
    StreamFixture b = LameStream(Frames(row.Frames, 0x22), "Info", 200);
    b.Audio = Concat({Frames(row.WholeFrames, 0x22), row.Tail});
    const auto inputs = Write({a.Bytes(), b.Bytes()});
    Run(Request(inputs));
    const ByteVector out = ReadFileBytes(m_output);
    const ByteVector kept = Concat({a.Audio, Frames(row.WholeFrames, 0x22)});
    ExpectLameTag(out, ExpectHeaderFrame(out, kept, "Info"), 576, row.Padding);
}

INSTANTIATE_TEST_SUITE_P(
    Rows, LastPaddingJobTest,
    ::testing::Values(PaddingRow{"Whole", 6, 6, {}, 200},
                      // Zeros behind the last frame go; the frame stays.
                      PaddingRow{"ZerosBehindTheLastFrame", 6, 6, ByteVector(900, 0), 200},
                      // The frame the padding belongs to is cut off, and left out.
                      PaddingRow{"LastFrameCutOff", 6, 5, CutFrame(0x22, 300), 0},
                      // Cut at a frame's end: the frames counted are fewer than the header's.
                      PaddingRow{"FramesMissing", 6, 4, {}, 0}),
    test::RowName());

TEST_F(HeaderFrameJobTest, CountsComeFromTheCopiedFramesNotFromTheInputsHeaders)
{
    // The first input's header claims far more than it has; the second input has junk between
    // its frames (kept) and a frame cut off at its end (left out).
    const ByteVector audioA = Frames(6, 0x11);
    StreamFixture a{MakeXingFrame(FrameSpec{}, 99999, 7, 0, "", "Info"), audioA};
    const ByteVector frames = Frames(4, 0x22);
    const ByteVector audioB =
        Concat({ByteVector(frames.begin(), frames.begin() + 2 * 417), BytesOf("junk \xFF\xFB junk"),
                ByteVector(frames.begin() + 2 * 417, frames.end()),
                ByteVector(frames.begin(), frames.begin() + 300)});
    const auto inputs = Write({a.Bytes(), audioB});
    const MergeJobResult result = Run(Request(inputs));
    const ByteVector out = ReadFileBytes(m_output);
    EXPECT_TRUE(BytesEqual(Concat({audioA, ByteVector(audioB.begin(), audioB.end() - 300)}),
                           Tail(out, 417)));
    EXPECT_EQ(U32At(out, 36 + 8), 10u) << "6 + 4 whole frames";
    EXPECT_EQ(U32At(out, 36 + 12), out.size());
    EXPECT_EQ(result.Copy.AudioFrames, 10);
}

TEST_F(HeaderFrameJobTest, MoreThanOneBitRateMakesItXing)
{
    const StreamFixture a = LameStream(Frames(5, 0x11), "Info", 100);
    const StreamFixture b = LameStream(VariableFrames(9, 0x22), "Xing", 200);
    const auto inputs = Write({a.Bytes(), b.Bytes()});
    Run(Request(inputs));
    const ByteVector out = ReadFileBytes(m_output);
    ExpectLameTag(out, ExpectHeaderFrame(out, Concat({a.Audio, b.Audio}), "Xing"), 576, 200);
    EXPECT_EQ(out[156 + 9] & 0x0F, 0) << "the first input's CBR method no longer holds";
}

TEST_F(HeaderFrameJobTest, FirstVBRIFrameIsReplacedByANewXingFrame)
{
    StreamFixture a{MakeVBRIFrame(FrameSpec{}, 6, 4000), VariableFrames(6, 0x11)};
    const StreamFixture b = Plain(Frames(3, 0x22));
    const auto inputs = Write({a.Bytes(), b.Bytes()});
    Run(Request(inputs));
    const ByteVector out = ReadFileBytes(m_output);
    // The first audio frame's format at 48 kbit/s: the smallest frame that holds the header.
    FrameSpec expected;
    expected.BitRateIndex = 3;
    EXPECT_EQ(ExpectHeaderFrame(out, Concat({a.Audio, b.Audio}), "Xing"), 156u);
    const auto header = FrameHeaderBytes(expected);
    EXPECT_TRUE(std::equal(header.begin(), header.end(), out.begin()));
}

TEST_F(HeaderFrameJobTest, PlainConstantBitRateJoinStaysByteForByte)
{
    const auto inputs = Write({Frames(7, 0x11), Frames(9, 0x22)});
    const MergeJobResult result = Run(Request(inputs));
    EXPECT_TRUE(BytesEqual(Concat({Frames(7, 0x11), Frames(9, 0x22)}), ReadFileBytes(m_output)));
    EXPECT_EQ(result.Copy.AudioFrames, 16);
}

// `frames` (of 417 bytes) with main_data_begin of frame i set to reachBack[i] (9 bits).
ByteVector ReachingBack(ByteVector frames, const std::vector<unsigned>& reachBack)
{
    for (std::size_t i = 0; i < reachBack.size(); ++i) {
        frames[i * 417 + 4] = static_cast<std::uint8_t>(reachBack[i] >> 1);
        frames[i * 417 + 5] =
            static_cast<std::uint8_t>((frames[i * 417 + 5] & 0x7Fu) | ((reachBack[i] & 1u) << 7));
    }
    return frames;
}

// `frames` (of 417 bytes) with the frames given mended, each reaching back over the bytes given.
ByteVector Mended(ByteVector frames,
                  const std::vector<std::pair<std::size_t, std::uint16_t>>& mends)
{
    for (const auto& [index, back] : mends)
        EXPECT_TRUE(MendToSilence(std::span(frames).subspan(index * 417, 417), back));
    return frames;
}

TEST_F(HeaderFrameJobTest, FramesReachingBeforeTheirInputDecodeAsSilenceAndTheCRCCountsThat)
{
    // The first input gives its music CRC, of the bytes before the mend; in the second the
    // first frame's main data is its own, the second frame reaches past it (381 bytes).
    const StreamFixture a = LameStream(ReachingBack(Frames(5, 0x11), {300, 400}), "Info", 100);
    const ByteVector audioB = ReachingBack(Frames(4, 0x22), {0, 382, 511});
    const auto inputs = Write({a.Bytes(), audioB});

    const MergeJobResult result = Run(Request(inputs));

    const ByteVector out = ReadFileBytes(m_output);
    const ByteVector audio =
        Concat({Mended(a.Audio, {{0, 0}, {1, 381}}), Mended(audioB, {{1, 381}})});
    ExpectLameTag(out, ExpectHeaderFrame(out, audio, "Info"), 576, 0);
    EXPECT_EQ(result.Copy.ReservoirMended, (std::vector<std::int64_t>{2, 1}));

    // Without the frames walked, the ranges stay as they are.
    MergeRequestRec plain = JoinRequest(inputs, m_output, 0);
    plain.ReplaceExisting = true;
    const MergeJobResult plainResult = Run(plain);
    EXPECT_TRUE(BytesEqual(Concat({a.Bytes(), audioB}), ReadFileBytes(m_output)));
    EXPECT_TRUE(plainResult.Copy.ReservoirMended.empty());
}

// APE tags (at the end, in front of an ID3v1 tag, in front of a Lyrics3 block and an ID3v1 tag)
// are left out of the join like the trailing tags they stand in front of.
TEST_F(HeaderFrameJobTest, APETagsAreNotCopied)
{
    const ByteVector ape = BuildAPETag({{"REPLAYGAIN_TRACK_GAIN", "-6.1 dB"}}, true);
    const ByteVector lyrics = BuildLyrics3v2(Lyrics3v2Field("LYR", "la la"));
    const auto inputs =
        Write({Concat({Frames(7, 0x11), ape}), Concat({Frames(8, 0x22), ape, ID3v1Titled("b")}),
               Concat({Frames(9, 0x33), ape, lyrics, ID3v1Titled("c")})});
    const MergeJobResult result = Run(Request(inputs));
    EXPECT_TRUE(BytesEqual(Concat({Frames(7, 0x11), Frames(8, 0x22), Frames(9, 0x33)}),
                           ReadFileBytes(m_output)));
    EXPECT_EQ(result.Copy.AudioFrames, 24);
}

TEST_F(HeaderFrameJobTest, BitRatesThatDifferFromTheStartGetRoomInFront)
{
    const ByteVector a = Frames(5, 0x11);
    const ByteVector b = MakeFrames(Kbps(10, 0x22), 4); // 160 kbit/s
    Run(Request(Write({a, b})));
    EXPECT_EQ(ExpectHeaderFrame(ReadFileBytes(m_output), Concat({a, b}), "Xing"), 156u);
}

TEST_F(HeaderFrameJobTest, BitRatesThatDifferOnlyLaterMoveTheOutputUp)
{
    // Over 1 MiB, so that frames span the copy's pieces and the move takes two pieces; one frame
    // of 160 kbit/s in the middle is the only sign of a variable bit rate.
    const ByteVector a =
        Concat({Frames(1300, 0x11), MakeFrame(Kbps(10, 0x44)), Frames(1300, 0x11)});
    const ByteVector b = Frames(4, 0x22);
    ASSERT_GT(a.size(), std::size_t{1} << 20);
    const MergeJobResult result = Run(Request(Write({a, b})));
    EXPECT_EQ(ExpectHeaderFrame(ReadFileBytes(m_output), Concat({a, b}), "Xing"), 156u);
    EXPECT_EQ(result.Copy.AudioFrames, 2605);
}

TEST_F(HeaderFrameJobTest, WithTheOptionsOffTheRangesAreJoinedAsTheyAre)
{
    const StreamFixture a = LameStream(Frames(5, 0x11), "Info", 100);
    const StreamFixture b = LameStream(VariableFrames(6, 0x22), "Xing", 100);
    const auto inputs = Write({a.Bytes(), b.Bytes()});
    TFakeMergeSink sink;
    ASSERT_TRUE(
        m_job.StartMerge(JoinRequest(inputs, m_output, TagFlagID3v2, TID3v1(), m_id3v2), sink));
    ASSERT_TRUE(m_job.HandleMergeDone(sink.WaitDone()).has_value());
    const ByteVector out = ReadFileBytes(m_output);
    TID3v2 written;
    written.LoadFromFile(m_output);
    EXPECT_TRUE(BytesEqual(Concat({a.Bytes(), b.Bytes()}),
                           Tail(out, static_cast<std::size_t>(written.Size()))));
    EXPECT_FALSE(Contains(out, "CHAP"));
}

TEST_F(HeaderFrameJobTest, ChaptersTimedByTheOutputsFrames)
{
    const StreamFixture a = LameStream(Frames(10, 0x11), "Info", 100);
    const StreamFixture b = LameStream(Frames(12, 0x22), "Info", 100);
    // The chapters are named after the files.
    const auto inputs = Write({a.Bytes(), b.Bytes()}, {"First part", "b"});
    m_id3v2.SetTitle("Joined");
    MergeRequestRec request = Request(inputs, TagFlagID3v2);

    Run(request);
    // 10 frames of 1152 samples at 44100 Hz: 261.2 ms; 22 frames: 574.7 ms.
    const std::string chapters = BuildChapterFrames({{"First part", 0, 261}, {"b", 261, 575}});
    EXPECT_TRUE(Contains(TagOf(m_output), chapters));

    // Without the header rebuilt the second input's "Info" frame stays and plays as a frame;
    // the first one's does not.
    request.FixVBRHeader = false;
    Run(request);
    EXPECT_TRUE(
        Contains(TagOf(m_output), BuildChapterFrames({{"First part", 0, 261}, {"b", 261, 601}})));

    // No chapters when not asked for, nor without an ID3v2 tag (the header is still rebuilt).
    request.AddChapters = false;
    request.FixVBRHeader = true;
    Run(request);
    EXPECT_FALSE(Contains(TagOf(m_output), "CHAP"));
    request.AddChapters = true;
    request.AddID3v2 = false;
    request.AddID3v1 = true;
    const MergeJobResult result = Run(request);
    EXPECT_FALSE(Contains(ReadFileBytes(m_output), "CHAP"));
    EXPECT_EQ(result.Copy.InputEndTicks.size(), 2u);
}

// ---- the seams: what stands behind an input's last whole frame ----

ByteVector Head(const ByteVector& bytes, std::size_t size)
{
    return ByteVector(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(size));
}

std::string TextOf(const std::string& fileName)
{
    const ByteVector bytes = ReadFileBytes(fileName);
    return std::string(bytes.begin(), bytes.end());
}

struct SeamRow {
    const char* Name;
    ByteVector Kept;     // the middle input's bytes up to the end of its last whole frame
    std::int64_t Frames; // in them
    ByteVector Tail;     // behind them
    bool MiddleGivesCRC; // its LAME header gives the CRC of kept bytes and tail
};

class SeamJobTest : public HeaderFrameJobTest, public ::testing::WithParamInterface<SeamRow> {};

// The middle and last inputs end in bytes that are no whole frame. With the header rebuilt they
// are left out, the music CRC covers what is kept, and the next input follows the last whole
// frame; the plain join copies them.
TEST_P(SeamJobTest, TailBehindTheLastWholeFrameIsLeftOutOnlyWithTheHeaderRebuilt)
{
    const SeamRow& row = GetParam();
    const StreamFixture a = LameStream(Frames(5, 0x11), "Info", 100);
    const StreamFixture b = row.MiddleGivesCRC
                                ? LameStream(Concat({row.Kept, row.Tail}), "Info", 200)
                                : Plain(Concat({row.Kept, row.Tail}));
    const StreamFixture c = Plain(Concat({Frames(3, 0x33), row.Tail}));
    const auto inputs = Write({a.Bytes(), b.Bytes(), c.Bytes()});

    const MergeJobResult result = Run(Request(inputs));
    const ByteVector out = ReadFileBytes(m_output);
    const ByteVector kept = Concat({a.Audio, row.Kept, Frames(3, 0x33)});
    ExpectLameTag(out, ExpectHeaderFrame(out, kept, "Info"), 576, 0);
    EXPECT_EQ(result.Copy.AudioFrames, 8 + row.Frames);

    Run(JoinRequest(inputs, m_output));
    EXPECT_TRUE(BytesEqual(Concat({a.Bytes(), b.Bytes(), c.Bytes()}), ReadFileBytes(m_output)));
}

INSTANTIATE_TEST_SUITE_P(
    Tails, SeamJobTest,
    ::testing::Values(
        SeamRow{"Zeros", Frames(4, 0x22), 4, ByteVector(3000, 0), false},
        SeamRow{"CutFrame", Frames(4, 0x22), 4, Head(Frames(1, 0x44), 300), false},
        SeamRow{"Junk", Frames(4, 0x22), 4, BytesOf("no frame \xFF\xFB here"), false},
        // Zeros behind a cut frame fill its length: by its header it is whole and plays.
        SeamRow{"CutFrameThenZeros",
                Concat({Frames(4, 0x22), Head(Frames(1, 0x44), 300), ByteVector(117, 0)}), 5,
                ByteVector(5000, 0), false},
        // The CRC its header gives counts the tail: computed anew.
        SeamRow{"InputsOwnCRCCountsTheTail", Frames(4, 0x22), 4, ByteVector(700, 0), true},
        // Frames across the end of every 1 MiB piece; the tail crosses one too.
        SeamRow{"LongInput", Frames(2600, 0x22), 2600, ByteVector(MergePieceSize, 0), false}),
    test::RowName());

// The CUE sheet's start times are those of the chapters: the frames the job counted, not what
// the inputs' headers claim.
TEST_F(HeaderFrameJobTest, CueSheetTimedByTheCountedFramesLikeTheChapters)
{
    // The first input's header claims 50 frames, which its range could hold at the shortest
    // frames (no byte count to hold them against); it holds 40 and a frame cut off.
    const ByteVector audioA = Concat({Frames(40, 0x11), Head(Frames(1, 0x11), 200)});
    const StreamFixture a{MakeXingFrame(FrameSpec{}, 50, 7, 0, "", "Xing"), audioA};
    // The tracks and chapters are named after the files.
    const auto inputs =
        Write({a.Bytes(), Frames(12, 0x22), Frames(3, 0x33)}, {"one", "two", "three"});
    MergeRequestRec request = WithCueSheet(Request(inputs, TagFlagID3v2));
    // The plan times the tracks by the analysis, which goes by the header's claim: the times
    // below are the worker's.
    const std::string planned = PlanMerge(request).CueSheet.Text();
    EXPECT_EQ(planned.find("INDEX 01 00:01:03"), std::string::npos) << planned;
    EXPECT_EQ(planned.find("INDEX 01 00:01:27"), std::string::npos) << planned;

    // 40 frames: 1.0449 s, 78.4 CUE frames; 52 frames: 1.3584 s, 27 CUE frames.
    Run(request);
    std::string cue = TextOf(File("out.cue"));
    EXPECT_NE(cue.find("INDEX 01 00:01:03"), std::string::npos) << cue;
    EXPECT_NE(cue.find("INDEX 01 00:01:27"), std::string::npos) << cue;
    EXPECT_TRUE(Contains(
        TagOf(m_output),
        BuildChapterFrames({{"one", 0, 1045}, {"two", 1045, 1358}, {"three", 1358, 1437}})));

    // The plain join walks the frames for the sheet as well: the same times.
    request.FixVBRHeader = false;
    request.AddChapters = false;
    request.AddID3v2 = false;
    Run(request);
    cue = TextOf(File("out.cue"));
    EXPECT_NE(cue.find("INDEX 01 00:01:03"), std::string::npos) << cue;
    EXPECT_NE(cue.find("INDEX 01 00:01:27"), std::string::npos) << cue;
}

// ---- inputs that change between the plan and their copy ----

// Puts `bytes` in place of `path` as a tag editor saves: a new file renamed over the old one.
void ReplaceByRename(const std::string& path, const ByteVector& bytes)
{
    WriteFileBytes(path + ".new", bytes);
    std::filesystem::rename(path + ".new", path);
}

// Overwrites bytes of the file where they stand: the same file, the same size.
void OverwriteInPlace(const std::string& path, std::int64_t at, const ByteVector& bytes)
{
    std::fstream file(path, std::ios::in | std::ios::out | std::ios::binary);
    file.seekp(at);
    file.write(reinterpret_cast<const char*>(bytes.data()),
               static_cast<std::streamsize>(bytes.size()));
}

class ChangingInputJobTest : public HeaderFrameJobTest {
protected:
    // Runs a job whose worker is held after its first piece while `change` runs.
    MergeJobResult RunChanging(const MergeRequestRec& request, const std::function<void()>& change)
    {
        TFakeMergeSink sink;
        sink.Block();
        EXPECT_TRUE(m_job.StartMerge(request, sink));
        sink.WaitBlocked();
        change();
        sink.Release();
        auto result = m_job.HandleMergeDone(sink.WaitDone());
        EXPECT_TRUE(result.has_value());
        return result.value_or(MergeJobResult{});
    }
};

TEST_F(MergePlanTest, RecordsTheIdentityOfTheFileItAnalysed)
{
    const std::string a = File("a.mp3");
    WriteFileBytes(a, Frames(3, 0x11));
    const MergePlan plan = PlanMerge(JoinRequest({a, File("missing.mp3")}, File("out.mp3")));
    struct stat st {};
    ASSERT_EQ(::stat(a.c_str(), &st), 0);
    ASSERT_TRUE(plan.Infos[0].Identity.has_value());
    EXPECT_EQ(plan.Infos[0].Identity->Inode, static_cast<std::uint64_t>(st.st_ino));
    EXPECT_EQ(plan.Infos[0].Identity->Size, 3 * 417);
    // An input that cannot be opened: whatever is found there at the copy counts as a change.
    EXPECT_EQ(plan.Infos[1].Identity, FileIdentityRec{});
}

struct ChangeRow {
    const char* Name;
    bool FixVBRHeader;
    bool Chapters;
    bool Cue;
};

class RetaggedInputJobTest : public ChangingInputJobTest,
                             public ::testing::WithParamInterface<ChangeRow> {
protected:
    // The row's job into m_output, with a CUE sheet beside it when the row has one (its tracks
    // "a" and "b" after the inputs' files).
    MergeRequestRec RowRequest(const std::vector<std::string>& inputs, TagFlags flags) const
    {
        const ChangeRow& row = GetParam();
        MergeRequestRec request = Request(inputs, flags);
        request.FixVBRHeader = row.FixVBRHeader;
        request.AddChapters = row.Chapters;
        return row.Cue ? WithCueSheet(request) : request;
    }
};

// The second input is re-tagged by rename (a 7 KB longer tag, a header frame and an ID3v1 tag
// now) while the first one is copied: its range is found again before its copy, and the job
// gives what a job started now gives.
TEST_P(RetaggedInputJobTest, IsPlannedAgainBeforeItsCopy)
{
    const ChangeRow& row = GetParam();
    const StreamFixture a = LameStream(Frames(10, 0x11), "Info", 100);
    const ByteVector oldB = Concat({TID3v2Builder(3).Text("TIT2", "old").Build(), Frames(7, 0x22)});
    const StreamFixture newAudio = LameStream(Frames(9, 0x33), "Info", 200);
    const ByteVector newB = Concat({TID3v2Builder(3).Text("TIT2", "new").Padding(7000).Build(),
                                    newAudio.Bytes(), ID3v1Titled("new")});
    const auto inputs = Write({a.Bytes(), oldB});
    const TagFlags flags = row.Chapters ? TagFlagID3v2 : 0;

    const MergeJobResult changed =
        RunChanging(RowRequest(inputs, flags), [&] { ReplaceByRename(inputs[1], newB); });
    ASSERT_TRUE(changed.Ok()) << changed.Copy.FileName << ": " << changed.Copy.Reason;
    EXPECT_EQ(changed.Copy.ChangedInputs, std::vector<std::string>{inputs[1]});
    const ByteVector out = ReadFileBytes(m_output);
    if (!row.FixVBRHeader && !row.Chapters) {
        EXPECT_TRUE(BytesEqual(Concat({a.Bytes(), newAudio.Bytes()}), out)) << "the plain join";
    }

    // The same name in another folder: the sheets name the output alike.
    m_output = File("fresh/out.mp3");
    const MergeJobResult fresh = Run(RowRequest(inputs, flags));
    EXPECT_TRUE(fresh.Copy.ChangedInputs.empty());
    EXPECT_TRUE(BytesEqual(ReadFileBytes(m_output), out));
    if (row.Cue) {
        EXPECT_EQ(TextOf(File("out.cue")), TextOf(File("fresh/out.cue")));
    }
}

INSTANTIATE_TEST_SUITE_P(Options, RetaggedInputJobTest,
                         ::testing::Values(ChangeRow{"Plain", false, false, false},
                                           ChangeRow{"HeaderRebuilt", true, false, false},
                                           ChangeRow{"ChaptersAndCue", true, true, true},
                                           ChangeRow{"CueOnly", false, false, true}),
                         test::RowName());

struct LeadChangeRow {
    const char* Name;
    ByteVector Before; // the first input as planned
    ByteVector After;  // and as it is at its copy
};

class LeadChangedJobTest : public HeaderFrameJobTest,
                           public ::testing::WithParamInterface<LeadChangeRow> {};

// Runs `change` on the worker's thread once the job is planned, before any input is opened for
// its copy.
class TChangeAfterPlanSink : public TFakeMergeSink {
public:
    explicit TChangeAfterPlanSink(std::function<void()> change) : m_change(std::move(change)) {}
    void Planned(std::int64_t totalKiB) override
    {
        (void)totalKiB;
        m_change();
    }

private:
    std::function<void()> m_change;
};

// The first input changes between the plan and its copy, before anything is copied: the header
// frame's plan starts afresh, as a plan made then would make it.
TEST_P(LeadChangedJobTest, TheHeaderFramesPlanFollows)
{
    const LeadChangeRow& row = GetParam();
    const auto inputs = Write({row.Before, LameStream(Frames(6, 0x22), "Info", 300).Bytes()});
    TChangeAfterPlanSink sink([&] { ReplaceByRename(inputs[0], row.After); });
    MergeResult result;
    {
        TThreadMerge worker(Request(inputs), sink);
        sink.WaitDone();
        worker.Join();
        result = worker.Result();
    }
    ASSERT_EQ(result.Status, MergeStatus::Done) << result.FileName << ": " << result.Reason;
    EXPECT_EQ(result.ChangedInputs, std::vector<std::string>{inputs[0]});
    const ByteVector out = ReadFileBytes(m_output);

    m_output = File("fresh.mp3");
    Run(Request(inputs));
    EXPECT_TRUE(BytesEqual(ReadFileBytes(m_output), out));
}

INSTANTIATE_TEST_SUITE_P(
    Changes, LeadChangedJobTest,
    ::testing::Values(
        // No header frame, then an "Info" frame (kept and rewritten) behind an ID3v2 tag.
        LeadChangeRow{"GetsAnInfoFrame", Frames(8, 0x11),
                      Concat({TID3v2Builder(3).Text("TIT2", "new").Build(),
                              LameStream(Frames(8, 0x11), "Info", 100).Bytes()})},
        LeadChangeRow{"LosesItsInfoFrame", LameStream(Frames(8, 0x11), "Info", 100).Bytes(),
                      Concat({TID3v2Builder(3).Text("TIT2", "new").Build(), Frames(8, 0x11)})},
        // 160 kbit/s against the second input's 128: room was reserved for a new header frame,
        // and is not needed once both have one bit rate.
        LeadChangeRow{"ReservedRoomNoLongerNeeded", MakeFrames(Kbps(10, 0x11), 6), Frames(6, 0x11)},
        // No audio (an input taken with errors tolerated), then the one that leads.
        LeadChangeRow{"JunkBecomesTheLead", BytesOf("no frames in here at all, just text"),
                      LameStream(Frames(8, 0x11), "Info", 100).Bytes()}),
    test::RowName());

struct WrittenRow {
    const char* Name;
    std::function<void(const std::string&)> Change; // on the first input, after its copy
    const char* Reason;
};

class WrittenDuringCopyJobTest : public ChangingInputJobTest,
                                 public ::testing::WithParamInterface<WrittenRow> {};

// The first input is written after its last piece was read, before the copy goes on: only the
// look at it after its copy can see that, and the job fails naming it.
TEST_P(WrittenDuringCopyJobTest, FailsNamingTheInput)
{
    const auto inputs = Write({Frames(100, 0x11), Frames(5, 0x22)});
    // Long ago, so that the write shows in the modification time at any clock resolution.
    std::filesystem::last_write_time(inputs[0], std::filesystem::last_write_time(inputs[0]) -
                                                    std::chrono::hours(1));
    WriteFileBytes(m_output, BytesOf("old output"));
    const MergeJobResult result =
        RunChanging(JoinRequest(inputs, m_output, TagFlagID3v2, TID3v1(), m_id3v2),
                    [&] { GetParam().Change(inputs[0]); });
    EXPECT_EQ(result.Copy.Status, MergeStatus::Failed);
    EXPECT_EQ(result.Copy.FileName, inputs[0]);
    EXPECT_EQ(result.Copy.Reason, GetParam().Reason);
    EXPECT_TRUE(BytesEqual(BytesOf("old output"), ReadFileBytes(m_output)));
    EXPECT_FALSE(TemporaryFileBeside(m_output));
}

INSTANTIATE_TEST_SUITE_P(
    Writes, WrittenDuringCopyJobTest,
    ::testing::Values(
        WrittenRow{"Rewritten",
                   [](const std::string& name) { OverwriteInPlace(name, 500, Frames(1, 0x44)); },
                   "changed while it was copied"},
        WrittenRow{"Truncated",
                   [](const std::string& name) { std::filesystem::resize_file(name, 417 * 99); },
                   "input shrank"}),
    test::RowName());

TEST_F(ChangingInputJobTest, AnInputWithoutAudioNowFailsTheJob)
{
    const auto inputs = Write({Frames(10, 0x11), Frames(5, 0x22)});
    const MergeJobResult result = RunChanging(
        Request(inputs), [&] { ReplaceByRename(inputs[1], BytesOf("a text file now, no audio")); });
    EXPECT_EQ(result.Copy.Status, MergeStatus::Failed);
    EXPECT_EQ(result.Copy.FileName, inputs[1]);
    EXPECT_EQ(result.Copy.Reason, "changed since it was analysed; no MPEG audio found in it now");
    EXPECT_FALSE(std::filesystem::exists(m_output));
}

} // namespace
} // namespace varnholt::test
