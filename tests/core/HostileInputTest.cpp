// Broken and hostile inputs through every reader: each must end with a sound result, without a
// hang or a crash. Every case runs in a child process, so that a reader that hangs
// (a FIFO opened for reading waits for a writer) fails the case instead of the whole run.

#include "formats/ID3v1.h"
#include "formats/ID3v2.h"
#include "formats/Lyrics3.h"
#include "formats/MPEGaudio.h"
#include "merge/CUEsheet.h"
#include "merge/FileInfo.h"
#include "merge/MergePlan.h"
#include "merge/TMergeThread.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/FakeMergeSink.h"
#include "tests/support/FrameBuilder.h"
#include "tests/support/ID3v2Builder.h"
#include "tests/support/MergeRequests.h"
#include "tests/support/RowName.h"
#include "tests/support/TagBuilders.h"
#include "tests/support/TempDir.h"

#include <chrono>
#include <climits>
#include <cmath>
#include <functional>
#include <gtest/gtest.h>
#include <optional>
#include <string>
#include <sys/stat.h>
#include <sys/types.h>
#include <type_traits>
#include <unistd.h>

namespace varnholt {
namespace {

using test::ByteVector;
using test::Concat;
using test::FrameSpec;

// What the readers made of one file. Plain data, so the child can hand it over as bytes.
struct Outcome {
    bool AnalyserLoaded = false;
    bool FrameFound = false;
    bool Valid = false;
    std::int64_t FileLength = 0;
    std::int64_t AudioStart = 0;
    std::int64_t AudioEnd = 0;
    double Duration = 0;
    std::uint32_t FrameCount = 0;
    std::uint16_t BitRate = 0;
    bool ID3v1Loaded = false;
    bool ID3v1Exists = false;
    bool ID3v2Loaded = false;
    bool ID3v2Exists = false;
    std::int32_t ID3v2Size = 0;
    bool Lyrics3Loaded = false;
    bool Lyrics3Exists = false;
    std::int64_t Lyrics3Size = 0;
    std::int64_t MergeRangeLength = 0; // of the merge plan's record
    bool ID3v1Saved = false;
    bool ID3v2Saved = false;
};
static_assert(std::is_trivially_copyable_v<Outcome>);

Outcome ReadAll(const std::string& path, bool save)
{
    Outcome o;
    TMPEGaudio analyser;
    o.AnalyserLoaded = analyser.LoadFromFile(path);
    o.FrameFound = analyser.FrameHeader().Found;
    o.Valid = analyser.Valid();
    o.FileLength = analyser.FileLength();
    o.AudioStart = analyser.AudioStart();
    o.AudioEnd = analyser.AudioEnd();
    o.Duration = analyser.Duration();
    o.FrameCount = analyser.FrameCount();
    o.BitRate = analyser.BitRate();
    // The texts a front end shows must come out of any analysis.
    const TFileInfo info = MakeFileInfo(path, analyser, analyser.Lyrics3().Size());
    ColumnTexts(info);
    DetailsLines(analyser);
    FormatPlayTime(info.Duration);

    TID3v1 id3v1;
    o.ID3v1Loaded = id3v1.LoadFromFile(path);
    o.ID3v1Exists = id3v1.Exists();
    TID3v2 id3v2;
    o.ID3v2Loaded = id3v2.LoadFromFile(path);
    o.ID3v2Exists = id3v2.Exists();
    o.ID3v2Size = id3v2.Size();
    TLyrics3 lyrics3;
    o.Lyrics3Loaded = lyrics3.LoadFromFile(path);
    o.Lyrics3Exists = lyrics3.Exists();
    o.Lyrics3Size = lyrics3.Size();

    const MergePlan plan = PlanMerge(test::JoinRequest({path}, ""));
    o.MergeRangeLength = MergeRangeEnd(plan.Infos.at(0)) - plan.Infos.at(0).AudioStart;

    if (save) {
        TID3v1 newV1;
        newV1.SetTitle("x");
        o.ID3v1Saved = newV1.SaveToFile(path);
        TID3v2 newV2;
        newV2.SetTitle("x");
        o.ID3v2Saved = newV2.SaveToFile(path);
    }
    return o;
}

// Runs ReadAll in a child process. nullopt when it did not end within `limit` (the child is
// killed) or ended abnormally (a crash).
std::optional<Outcome> ReadAllInChild(const std::string& path, bool save,
                                      std::chrono::milliseconds limit = test::HangLimit)
{
    int fds[2];
    if (::pipe(fds) != 0)
        return std::nullopt;
    // The record fits the pipe's buffer: the child's one write does not wait for a reader, and
    // the parent reads it once the child has ended.
    static_assert(sizeof(Outcome) <= PIPE_BUF);
    const std::optional<int> code = test::ExitCodeInChild(
        [&] {
            ::close(fds[0]);
            const Outcome o = ReadAll(path, save);
            const ssize_t written = ::write(fds[1], &o, sizeof o);
            return written == static_cast<ssize_t>(sizeof o) ? 0 : 3;
        },
        limit);
    ::close(fds[1]);
    Outcome o;
    const bool read = code == 0 && ::read(fds[0], &o, sizeof o) == static_cast<ssize_t>(sizeof o);
    ::close(fds[0]);
    if (!read)
        return std::nullopt;
    return o;
}

constexpr std::int64_t FrameLength = 417; // MPEG 1 Layer III, 128 kbit/s, 44100 Hz

ByteVector Frames(std::size_t count)
{
    return test::MakeFrames(FrameSpec{}, count);
}

ByteVector Prefix(const ByteVector& bytes, std::size_t count)
{
    return ByteVector(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(count));
}

ByteVector Xing(std::uint32_t frames, std::uint32_t bytes)
{
    return Concat({test::MakeXingFrame(FrameSpec{}, frames, bytes), Frames(30)});
}

struct HostileCase {
    std::string Name;
    std::function<void(const std::string& path)> Make; // creates the input at `path`
    std::function<void(const Outcome&)> Check;
    bool Save = false; // also try both tag writers
};

void WriteBytes(const std::string& path, const ByteVector& bytes)
{
    test::WriteFileBytes(path, bytes);
}

std::function<void(const std::string&)> FileOf(ByteVector bytes)
{
    return [bytes](const std::string& path) { WriteBytes(path, bytes); };
}

// The figures of an input with `count` plain frames starting at `start`, nothing behind them.
void ExpectFrames(const Outcome& o, std::int64_t start, std::int64_t count)
{
    EXPECT_TRUE(o.FrameFound);
    EXPECT_TRUE(o.Valid);
    EXPECT_EQ(o.AudioStart, start);
    EXPECT_EQ(o.AudioEnd, start + count * FrameLength);
    EXPECT_EQ(o.MergeRangeLength, count * FrameLength);
}

// Nothing to analyse and nothing to merge; every reader refused or found nothing.
void ExpectNothing(const Outcome& o)
{
    EXPECT_FALSE(o.FrameFound);
    EXPECT_FALSE(o.Valid);
    EXPECT_EQ(o.FileLength, 0);
    EXPECT_EQ(o.AudioStart, 0);
    EXPECT_EQ(o.AudioEnd, 0);
    EXPECT_EQ(o.Duration, 0.0);
    EXPECT_FALSE(o.ID3v1Exists);
    EXPECT_FALSE(o.ID3v2Exists);
    EXPECT_FALSE(o.Lyrics3Exists);
    EXPECT_EQ(o.MergeRangeLength, 0);
}

// Not a file that can be read at all: every reader says so.
void ExpectUnreadable(const Outcome& o)
{
    ExpectNothing(o);
    EXPECT_FALSE(o.AnalyserLoaded);
    EXPECT_FALSE(o.ID3v1Loaded);
    EXPECT_FALSE(o.ID3v2Loaded);
    EXPECT_FALSE(o.Lyrics3Loaded);
    EXPECT_FALSE(o.ID3v1Saved);
    EXPECT_FALSE(o.ID3v2Saved);
}

std::vector<HostileCase> Cases()
{
    std::vector<HostileCase> cases;

    // A tag header that claims 256 MiB in a small file is no tag: the audio is found behind it.
    cases.push_back(
        {"ID3v2Claims256MiB",
         FileOf(Concat(
             {test::TID3v2Builder(3).SizeBytes({0x7F, 0x7F, 0x7F, 0x7F}).Text("TIT2", "t").Build(),
              Frames(40)})),
         [](const Outcome& o) {
             EXPECT_TRUE(o.ID3v2Exists);
             EXPECT_EQ(o.ID3v2Size, 0);
             EXPECT_TRUE(o.Valid);
             EXPECT_EQ(o.AudioEnd, o.FileLength);
             EXPECT_EQ(o.AudioEnd - o.AudioStart, 40 * FrameLength);
         }});
    // The same with the top bits of the size bytes set (not masked off: 4 GiB and more).
    cases.push_back(
        {"ID3v2SizeBytesAllFF",
         FileOf(Concat(
             {test::TID3v2Builder(4).SizeBytes({0xFF, 0xFF, 0xFF, 0xFF}).Text("TIT2", "t").Build(),
              Frames(40)})),
         [](const Outcome& o) {
             EXPECT_EQ(o.ID3v2Size, 0);
             EXPECT_EQ(o.AudioEnd - o.AudioStart, 40 * FrameLength);
         }});

    // Frame sizes that overflow the tag, 31 and 32 bits, in each version: the loop stops at the
    // frame, the tag keeps its size, and the audio follows the tag.
    const auto overflowing = [](std::uint8_t version, ByteVector frameBytes) {
        const ByteVector tag = test::TID3v2Builder(version)
                                   .Text(version == 2 ? "TT2" : "TIT2", "title")
                                   .Raw(frameBytes)
                                   .Padding(64)
                                   .Build();
        return Concat({tag, Frames(40)});
    };
    for (const auto& [name, version, bytes] :
         std::vector<std::tuple<std::string, std::uint8_t, ByteVector>>{
             {"V3FrameSizeFFFFFFFF", 3,
              Concat({test::BytesOf("TPE1"), {0xFF, 0xFF, 0xFF, 0xFF, 0, 0}})},
             {"V3FrameSize7FFFFFFF", 3,
              Concat({test::BytesOf("TPE1"), {0x7F, 0xFF, 0xFF, 0xFF, 0, 0}})},
             {"V3FrameSize80000000", 3, Concat({test::BytesOf("TPE1"), {0x80, 0, 0, 0, 0, 0}})},
             {"V4FrameSizeSynchsafeMax", 4,
              Concat({test::BytesOf("TPE1"), {0x7F, 0x7F, 0x7F, 0x7F, 0, 0}})},
             {"V4FrameSizeFFFFFFFF", 4,
              Concat({test::BytesOf("TPE1"), {0xFF, 0xFF, 0xFF, 0xFF, 0, 0}})},
             {"V2FrameSizeFFFFFF", 2, Concat({test::BytesOf("TP1"), {0xFF, 0xFF, 0xFF}})},
         }) {
        const ByteVector file = overflowing(version, bytes);
        const auto tagLength = static_cast<std::int32_t>(file.size() - 40 * FrameLength);
        cases.push_back({name, FileOf(file), [tagLength](const Outcome& o) {
                             EXPECT_TRUE(o.ID3v2Loaded);
                             EXPECT_TRUE(o.ID3v2Exists);
                             EXPECT_EQ(o.ID3v2Size, tagLength);
                             ExpectFrames(o, tagLength, 40);
                         }});
    }

    // A Lyrics3 size field of 999999 in a file of a few KB claims more bytes than the file
    // holds: it is no block, and the audio runs up to the ID3v1 tag.
    cases.push_back({"Lyrics3SizeClaims999999",
                     FileOf(Concat({Frames(10), test::BytesOf("LYRICSBEGIN"),
                                    test::BytesOf("999999LYRICS200"), test::BuildID3v1({})})),
                     [](const Outcome& o) {
                         EXPECT_TRUE(o.Lyrics3Loaded);
                         EXPECT_FALSE(o.Lyrics3Exists);
                         EXPECT_EQ(o.Lyrics3Size, 0);
                         EXPECT_TRUE(o.FrameFound);
                         EXPECT_EQ(o.AudioEnd, o.FileLength - 128);
                         EXPECT_TRUE(o.Valid);
                         EXPECT_EQ(o.MergeRangeLength, o.FileLength - 128);
                     }});
    cases.push_back({"Lyrics3SizeClaims999999NoTag",
                     FileOf(Concat({Frames(10), test::BytesOf("999999LYRICS200")})),
                     [](const Outcome& o) {
                         EXPECT_EQ(o.Lyrics3Size, 0);
                         EXPECT_TRUE(o.Valid);
                         EXPECT_EQ(o.MergeRangeLength, o.FileLength);
                     }});

    // Xing counts that would be negative as signed 32-bit numbers, or make the duration
    // overflow: far more frames than the range holds, so the 30 frames walked count.
    cases.push_back(
        {"XingCountsNegative", FileOf(Xing(0x80000000u, 0x80000000u)), [](const Outcome& o) {
             EXPECT_TRUE(o.FrameFound);
             EXPECT_TRUE(std::isfinite(o.Duration));
             EXPECT_GT(o.Duration, 0.0); // the byte range, at the table rate
             EXPECT_EQ(o.BitRate, 128);
         }});
    cases.push_back({"XingFramesMinusOne", FileOf(Xing(0xFFFFFFFFu, 1000)), [](const Outcome& o) {
                         EXPECT_EQ(o.FrameCount, 30u);
                         EXPECT_TRUE(std::isfinite(o.Duration));
                         EXPECT_GT(o.Duration, 0.0);
                     }});
    cases.push_back({"XingBytesNegative", FileOf(Xing(1000, 0xFFFFFFF0u)), [](const Outcome& o) {
                         EXPECT_EQ(o.FrameCount, 30u);
                         EXPECT_EQ(o.BitRate, 128); // the walked frames', not the header's
                         EXPECT_TRUE(o.Valid);
                     }});
    cases.push_back(
        {"XingDurationOverflow", FileOf(Xing(0x7FFFFFFF, 0x7FFFFFFF)), [](const Outcome& o) {
             EXPECT_TRUE(std::isfinite(o.Duration));
             EXPECT_NEAR(o.Duration, 30.0 * 1152 / 44100, 1e-9);
         }});

    // A file that ends inside its first frame holds no confirmed frame.
    cases.push_back(
        {"EndsInsideTheFirstFrame", FileOf(Prefix(Frames(1), 300)), [](const Outcome& o) {
             ExpectNothing(o);
             EXPECT_TRUE(o.AnalyserLoaded);
         }});
    cases.push_back({"EndsInsideTheSecondHeader", FileOf(Prefix(Frames(2), 419)),
                     [](const Outcome& o) { ExpectNothing(o); }});
    cases.push_back({"ZeroBytes", FileOf({}), [](const Outcome& o) {
                         ExpectNothing(o);
                         EXPECT_FALSE(o.AnalyserLoaded); // the ID3v1 read fails
                         EXPECT_FALSE(o.ID3v1Loaded);
                         EXPECT_FALSE(o.ID3v2Loaded);
                         EXPECT_TRUE(o.Lyrics3Loaded);
                     }});

    cases.push_back({"Directory",
                     [](const std::string& path) {
                         std::filesystem::create_directory(path);
                         WriteBytes(path + "/inner.mp3", Frames(40));
                     },
                     ExpectUnreadable, true});
    cases.push_back({"FIFO",
                     [](const std::string& path) { ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0); },
                     ExpectUnreadable, true});
    cases.push_back({"SymbolicLinkToFIFO",
                     [](const std::string& path) {
                         const std::string fifo = path + ".fifo";
                         ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
                         std::filesystem::create_symlink(fifo, path);
                     },
                     ExpectUnreadable, true});
    cases.push_back(
        {"DanglingSymbolicLink",
         [](const std::string& path) { std::filesystem::create_symlink(path + ".missing", path); },
         ExpectUnreadable, false});
    cases.push_back(
        {"CharacterDevice",
         [](const std::string& path) { std::filesystem::create_symlink("/dev/zero", path); },
         ExpectUnreadable, false});
    return cases;
}

void PrintTo(const HostileCase& row, std::ostream* out)
{
    *out << row.Name;
}

class HostileInputTest : public test::TempDirTest,
                         public ::testing::WithParamInterface<HostileCase> {};

TEST_P(HostileInputTest, SoundResultWithoutHangOrCrash)
{
    const HostileCase& row = GetParam();
    const std::string path = File("x.mp3");
    row.Make(path);
    if (HasFatalFailure())
        return;
    const std::optional<Outcome> outcome = ReadAllInChild(path, row.Save);
    ASSERT_TRUE(outcome) << "the readers hung or crashed";
    row.Check(*outcome);
}

INSTANTIATE_TEST_SUITE_P(Inputs, HostileInputTest, ::testing::ValuesIn(Cases()), test::RowName());

// Paths with characters beyond ASCII and with control characters are used as they stand.
class HostilePathTest : public test::TempDirTest,
                        public ::testing::WithParamInterface<std::string> {};

TEST_P(HostilePathTest, ReadAndWrittenLikeAnyOther)
{
    const std::string path = File(GetParam());
    WriteBytes(path, Concat({Frames(40), test::TID3v1Builder().Title("Song").Build()}));
    const std::optional<Outcome> outcome = ReadAllInChild(path, true);
    ASSERT_TRUE(outcome);
    ExpectFrames(*outcome, 0, 40);
    EXPECT_TRUE(outcome->ID3v1Exists);
    EXPECT_TRUE(outcome->ID3v1Saved);
    EXPECT_TRUE(outcome->ID3v2Saved);
    // The tags went into the file itself, no stray temporary file stays.
    TID3v2 id3v2;
    ASSERT_TRUE(id3v2.LoadFromFile(path));
    EXPECT_EQ(id3v2.Title(), "x");
    EXPECT_FALSE(test::TemporaryFileBeside(path));
    TMPEGaudio analyser;
    analyser.LoadFromFile(path);
    EXPECT_EQ(analyser.AudioEnd() - analyser.AudioStart(), 40 * FrameLength);
}

INSTANTIATE_TEST_SUITE_P(Paths, HostilePathTest,
                         ::testing::Values("\xC3\xA4\xC3\xB6\xC3\xBC \xE6\x97\xA5\xE6\x9C\xAC "
                                           "\xF0\x9F\x8E\xB5.mp3",
                                           "line\nbreak\r.mp3",
                                           "tab\tand\x01"
                                           "control.mp3",
                                           " leading and trailing .mp3 ", "-dash.mp3"),
                         [](const ::testing::TestParamInfo<std::string>& row) {
                             return "Path" + std::to_string(row.index);
                         });

// A merge whose output name is a FIFO fails at once; opening it for writing would wait for a
// reader for ever, out of reach of the abort.
class HostileOutputTest : public test::TempDirTest {};

TEST_F(HostileOutputTest, FIFOFailsAtOnceInsteadOfWaiting)
{
    const std::string input = File("in.mp3");
    WriteBytes(input, Frames(40));
    const std::string output = File("out.mp3");
    ASSERT_EQ(::mkfifo(output.c_str(), 0600), 0);
    const std::optional<int> code = test::ExitCodeInChild([&] {
        test::TFakeMergeSink sink;
        TMergeInfo info;
        info.FileName = input;
        info.FileLength = 40 * FrameLength;
        TThreadMerge worker(test::RangesRequest(output, {info}), sink);
        sink.WaitDone();
        worker.Join();
        const MergeResult& result = worker.Result();
        const bool sound = result.Status == MergeStatus::Failed && result.FileName == output &&
                           !result.OutputCreated && result.BytesDone == 0;
        return sound ? 0 : 1;
    });
    ASSERT_TRUE(code) << "the merge waited on the FIFO";
    EXPECT_EQ(*code, 0);
    struct stat st {};
    ASSERT_EQ(::stat(output.c_str(), &st), 0);
    EXPECT_TRUE(S_ISFIFO(st.st_mode)); // left as it was
}

// The same for the CUE sheet beside the output.
TEST_F(HostileOutputTest, CueSheetIntoAFIFOFailsAtOnce)
{
    const std::string cue = File("out.cue");
    ASSERT_EQ(::mkfifo(cue.c_str(), 0600), 0);
    const std::optional<int> code = test::ExitCodeInChild([&] {
        TCueSheet sheet;
        sheet.AddTrack("One", "Someone", 10);
        return sheet.SaveToFile(cue) ? 1 : 0;
    });
    ASSERT_TRUE(code) << "the CUE sheet waited on the FIFO";
    EXPECT_EQ(*code, 0);
}

} // namespace
} // namespace varnholt
