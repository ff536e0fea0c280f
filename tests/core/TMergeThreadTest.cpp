/*
 * Runs the merge worker on real files in a temporary folder and checks its result, its progress
 * calls and the bytes on disk. A test writes pattern inputs, describes them in TMergeInfo records
 * and passes these with a fake sink to the worker, whose construction starts the job. The sink can
 * hold the worker inside a progress call, which gives stop requests a fixed place to land. The
 * result is read after MergeDone and Join. Failed and stopped jobs are checked for what they leave
 * behind: the old output, temporary files and created folders.
 */
#include "merge/TMergeThread.h"

#include "formats/FileAccess.h"
#include "tests/support/FakeMergeSink.h"
#include "tests/support/MergeRequests.h"
#include "tests/support/RowName.h"
#include "tests/support/TempDir.h"

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <optional>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace varnholt::test {
namespace {

// Progress is checked in steps of this size within an input. The 64-bit type also keeps products
// such as 3 * 1024 * MiB from overflowing an int.
constexpr std::int64_t MiB = 1024 * 1024;

// Bytes that differ from offset to offset and from file to file, so a range copied from the
// wrong place or twice shows. Made eight at a time: the tests also run under ThreadSanitizer.
ByteVector Pattern(std::size_t size, std::uint32_t seed)
{
    ByteVector bytes(size);
    // This generator would stay at zero if it began there, so the + 1 lets seed 0 start from 1.
    // The constant is 64 bits wide, so the 32-bit seed is widened before the multiplication.
    std::uint64_t x = seed * 0x9E3779B97F4A7C15u + 1u;
    for (std::size_t i = 0; i < size; i += 8) {
        x ^= x << 13;
        x ^= x >> 7;
        x ^= x << 17;
        // The last round may be short: for size 100 it starts at offset 96 and copies 4 bytes.
        // Copying 8 there would write past the vector's end.
        const std::size_t count = std::min<std::size_t>(8, size - i);
        std::memcpy(bytes.data() + i, &x, count);
    }
    return bytes;
}

// The range is half open, so `to` itself is left out. Nothing is checked here: the caller must
// keep 0 <= from <= to <= bytes.size().
ByteVector Slice(const ByteVector& bytes, std::int64_t from, std::int64_t to)
{
    return ByteVector(bytes.begin() + from, bytes.begin() + to);
}

// One input of a case: the file's size and the range record the job would make for it.
struct InputSpec {
    // Goes into the record's FileLength, and is also the length of the file written, except with
    // NoAudio, where the file holds junk text whatever is given here.
    std::int64_t Size = 0;
    std::int64_t AudioStart = 0;
    bool HasID3v1 = false;
    std::int64_t Lyrics3Size = 0;
    // The file holds no audio (a few junk bytes); the record is the cleared analysis' empty
    // range, as for an input accepted only because errors are tolerated.
    bool NoAudio = false;
};

struct RangeCase {
    std::string Name;
    std::vector<InputSpec> Inputs;
    // Worked out by hand, not from MergeRangeEnd, so that a wrong range end cannot agree with
    // itself.
    std::int64_t ExpectedSize;
    // Running totals over the whole job, not per input: a 1 MiB range followed by one of 2852
    // bytes gives MiB, then MiB + 2852.
    std::vector<std::int64_t> ExpectedUpdates;
};

// Runs one worker to its end and keeps what it reported. With `stopAtFirstPiece` the test
// thread requests the stop while the worker waits in its first progress call, as a window's
// Abort does.
struct TMergeRun {
    // A member, while the worker is local to the constructor: the sink is there before the worker
    // starts and can still be questioned after it is gone.
    TFakeMergeSink Sink;
    MergeResult Result;
    std::uint64_t Id = 0;

    TMergeRun(const std::string& output, const std::vector<TMergeInfo>& infos,
              bool stopAtFirstPiece = false, bool keepPartial = false)
    {
        // Must be set before the worker exists, because its thread may reach MergeDone before the
        // constructor's next line runs.
        Sink.WatchedOutput = output;
        // Blocking has to come before the worker is made. Otherwise a small job could pass its
        // first progress call, and the wait below would have nothing to wait for.
        if (stopAtFirstPiece)
            Sink.Block();
        // Construction alone starts the job; no start call follows.
        TThreadMerge worker(RangesRequest(output, infos), Sink);
        Id = worker.Id();
        if (stopAtFirstPiece) {
            // Needs inputs with at least one byte to copy: a job whose ranges are empty makes no
            // progress call at which it could be held.
            Sink.WaitBlocked();
            if (keepPartial)
                worker.TerminateKeepingPartial();
            else
                worker.Terminate();
            // Released only after the stop request. The other way round the worker might copy more
            // pieces first, and the exact byte counts the tests expect would depend on timing.
            Sink.Release();
        }
        EXPECT_EQ(Sink.WaitDone(), Id);
        // Asked before Join on purpose: the worker has to count as finished by the time MergeDone
        // is reported, not just once its thread has ended.
        EXPECT_TRUE(worker.Finished());
        worker.Join();
        // Taken after Join, when the worker's thread can no longer write to it, and copied because
        // the worker ends with this constructor.
        Result = worker.Result();
    }
};

// The reporting rules shared by finished, stopped and failed jobs: one MergeDone carrying the
// worker's own id, no progress call behind it, and the output already closed, so that a front end
// may open or move the file at once.
void ExpectDoneOnceAndLast(const TMergeRun& run)
{
    EXPECT_EQ(run.Sink.DoneIds(), std::vector<std::uint64_t>{run.Id});
    EXPECT_FALSE(run.Sink.UpdateAfterDone());
    EXPECT_FALSE(run.Sink.OutputOpenAtDone()) << "output still open when MergeDone came";
}

// The names in the folder, sorted: a stopped or failed job leaves no temporary file behind.
std::vector<std::string> FolderNames(const std::string& folder)
{
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    // A directory iterator gives its entries in no fixed order, so without sorting the comparisons
    // with literal lists would fail at random. Folders are listed too, but not what is in them.
    std::sort(names.begin(), names.end());
    return names;
}

class MergeThreadRanges : public TempDirTest, public ::testing::WithParamInterface<RangeCase> {};

TEST_P(MergeThreadRanges, JoinsRangesInPieces)
{
    const RangeCase& c = GetParam();
    std::vector<TMergeInfo> infos;
    ByteVector expected;
    // Serves as file number and as pattern seed, so in1.mp3 and in2.mp3 differ in content and
    // inputs joined in the wrong order show up in the byte comparison.
    std::uint32_t seed = 1;
    for (const auto& input : c.Inputs) {
        TMergeInfo info;
        info.FileName = File("in" + std::to_string(seed) + ".mp3");
        info.AudioStart = input.AudioStart;
        info.HasID3v1 = input.HasID3v1;
        info.FileLength = input.Size;
        info.Lyrics3Size = input.Lyrics3Size;
        if (input.NoAudio) {
            WriteFileBytes(info.FileName, BytesOf("no frames here"));
        } else {
            const ByteVector bytes = Pattern(static_cast<std::size_t>(input.Size), seed);
            WriteFileBytes(info.FileName, bytes);
            // The expected bytes are cut with the same range function that production code offers.
            // The hand-written ExpectedSize below guards against an error in it.
            const std::int64_t end = MergeRangeEnd(info);
            // Slice must not be given an end before its start. With size 1000, start 400, an ID3v1
            // tag and 5100 bytes of Lyrics3, the sum is 1000 - 128 - 5100 = -4228, and the input
            // adds nothing.
            if (end > info.AudioStart) {
                const ByteVector range = Slice(bytes, info.AudioStart, end);
                expected.insert(expected.end(), range.begin(), range.end());
            }
        }
        infos.push_back(info);
        ++seed;
    }
    // An assertion, not an expectation: if the table and the range function disagree, running the
    // worker would only add misleading failures.
    ASSERT_EQ(static_cast<std::int64_t>(expected.size()), c.ExpectedSize);

    const std::string output = File("out.mp3");
    TMergeRun run(output, infos);

    EXPECT_EQ(run.Result.Status, MergeStatus::Done)
        << run.Result.FileName << ": " << run.Result.Reason;
    EXPECT_TRUE(run.Result.OutputCreated);
    EXPECT_EQ(run.Result.BytesDone, c.ExpectedSize);
    EXPECT_EQ(run.Sink.Updates(), c.ExpectedUpdates);
    EXPECT_TRUE(BytesEqual(expected, ReadFileBytes(output)));
    ExpectDoneOnceAndLast(run);
}

// The InputSpec values are size, audio start, ID3v1 flag, Lyrics3 size and NoAudio. A Lyrics3 size
// counts only together with an ID3v1 tag: 10000 - 500 - 128 - 300 = 9072 with it, 10000 - 300 =
// 9700 without. A range of exactly 1 MiB gives one update and no empty one after it. Pieces do not
// run across inputs, and an empty range makes no update: the last case goes from MiB straight to
// MiB + (3000 - 128 - 20).
const RangeCase RangeCases[] = {
    {"EmptyJob", {}, 0, {}},
    {"WholeFileWithoutTags", {{5000, 0, false, 0}}, 5000, {5000}},
    {"ID3v1AndLyrics3CutOff", {{10000, 300, true, 500}}, 10000 - 500 - 128 - 300, {9072}},
    {"Lyrics3WithoutID3v1Copied", {{10000, 300, false, 500}}, 9700, {9700}},
    {"TwoAndAHalfMiBInThreePieces",
     {{5 * MiB / 2 + 700, 700, false, 0}},
     5 * MiB / 2,
     {MiB, 2 * MiB, 5 * MiB / 2}},
    {"ExactlyOneMiBInOnePiece", {{MiB + 128, 0, true, 0}}, MiB, {MiB}},
    {"RangeEndBeforeStartCopiesNothing", {{1000, 400, true, 5100}}, 0, {}},
    {"AllRangesEmptyLeaveEmptyOutput", {{0, 0, false, 0, true}, {128, 0, true, 0}}, 0, {}},
    {"SeveralInputsInListOrder",
     {{MiB + 10, 10, false, 0}, {0, 0, false, 0, true}, {3000, 20, true, 0}},
     MiB + 2852,
     {MiB, MiB + 2852}},
};

INSTANTIATE_TEST_SUITE_P(Cases, MergeThreadRanges, ::testing::ValuesIn(RangeCases), RowName());

class MergeThreadTest : public TempDirTest {
protected:
    // An input of `size` pattern bytes copied whole.
    TMergeInfo Input(const std::string& name, std::int64_t size, std::uint32_t seed)
    {
        // Audio start, tags and Identity keep their defaults. A record with a default Identity is
        // not refused as a changed file, so tests that do not deal with that can ignore it.
        TMergeInfo info;
        info.FileName = File(name);
        info.FileLength = size;
        WriteFileBytes(info.FileName, Pattern(static_cast<std::size_t>(size), seed));
        return info;
    }
};

TEST_F(MergeThreadTest, OpenOutputCheckSeesAnOpenFile)
{
    // The check behind "output closed before MergeDone" is not vacuous.
    const std::string name = File("open.mp3");
    WriteFileBytes(name, ByteVector(10, 1));
    const int fd = ::open(name.c_str(), O_RDONLY);
    ASSERT_GE(fd, 0);
    EXPECT_TRUE(FileOpenInProcess(name));
    ::close(fd);
    EXPECT_FALSE(FileOpenInProcess(name));
}

TEST_F(MergeThreadTest, WorkerIdsAreUniqueAndNeverZero)
{
    const std::string output = File("out.mp3");
    TMergeRun first(output, {});
    // The first worker is already destroyed here, so this also shows that an id is not handed out
    // again once its owner has gone.
    TMergeRun second(output, {});
    EXPECT_NE(first.Id, 0u);
    EXPECT_NE(second.Id, 0u);
    EXPECT_NE(first.Id, second.Id);
}

TEST_F(MergeThreadTest, ByteCountIsPublishedToOtherThreads)
{
    // A front end reads the count on a thread of its own while the worker copies; every value it
    // sees is a count the worker reached, in order, and the last is the job's.
    const auto a = Input("a.mp3", 5 * MiB / 2, 1);
    const auto b = Input("b.mp3", 1000, 2);
    const std::string output = File("out.mp3");
    TFakeMergeSink sink;
    // Holds the worker in its first progress call, so that the count can be checked at a known
    // moment while the reader thread is already polling.
    sink.Block();
    TThreadMerge worker(RangesRequest(output, {a, b}), sink);
    std::vector<std::int64_t> seen;
    std::thread reader([&] {
        bool finished = false;
        while (!finished) {
            // The flag is read before the count. In the last round the count is then surely taken
            // after the end of the job; read the other way round, the last value in `seen` could
            // be one piece behind and the final check would fail now and then.
            finished = worker.Finished();
            seen.push_back(worker.BytesDone());
            std::this_thread::yield();
        }
    });
    // Published before the worker reports the piece.
    sink.WaitBlocked();
    // The worker is still inside the progress call for the first piece, so the count must have
    // been stored before the call was made. A front end that reads it from within the call gets
    // the new value.
    EXPECT_EQ(worker.BytesDone(), MiB);
    sink.Release();
    EXPECT_EQ(sink.WaitDone(), worker.Id());
    // The reader uses both `worker` and `seen`. It has to end before the test looks at `seen` and
    // before the worker is destroyed.
    reader.join();
    worker.Join();

    // 2621440 + 1000 = 2622440 bytes: three pieces for the first input, the last of them half a
    // MiB, and one for the second.
    const std::int64_t total = 5 * MiB / 2 + 1000;
    EXPECT_EQ(worker.Result().BytesDone, total);
    EXPECT_EQ(worker.BytesDone(), total);
    const std::vector<std::int64_t> updates = sink.Updates();
    EXPECT_EQ(updates, (std::vector<std::int64_t>{MiB, 2 * MiB, 5 * MiB / 2, total}));
    ASSERT_FALSE(seen.empty());
    EXPECT_TRUE(std::is_sorted(seen.begin(), seen.end()));
    // Zero is allowed because the reader may poll before the first piece is done. Any other value
    // has to be one that was also reported, so a count published halfway through a piece fails
    // here.
    for (const std::int64_t count : seen)
        EXPECT_TRUE(count == 0 || std::find(updates.begin(), updates.end(), count) != updates.end())
            << count;
    EXPECT_EQ(seen.back(), total); // read after the worker had finished
}

TEST_F(MergeThreadTest, StopDuringAPieceLetsItFinishAndPutsNothingInPlace)
{
    const auto a = Input("a.mp3", 5 * MiB / 2, 1);
    const auto b = Input("b.mp3", 1000, 2);
    const std::string output = File("out.mp3");
    WriteFileBytes(output, BytesOf("old output"));
    // The stop arrives after the first of the 2.5 MiB. BytesDone still tells what was copied,
    // although none of it reaches the output name, and the folder listing shows that the temporary
    // file is gone as well.
    TMergeRun run(output, {a, b}, true);
    EXPECT_EQ(run.Result.Status, MergeStatus::Aborted);
    EXPECT_EQ(run.Result.BytesDone, MiB);
    EXPECT_EQ(run.Sink.Updates(), std::vector<std::int64_t>{MiB});
    EXPECT_FALSE(run.Result.OutputCreated);
    EXPECT_TRUE(BytesEqual(BytesOf("old output"), ReadFileBytes(output)));
    EXPECT_EQ(FolderNames(m_dir.Path()), (std::vector<std::string>{"a.mp3", "b.mp3", "out.mp3"}));
    ExpectDoneOnceAndLast(run);
}

TEST_F(MergeThreadTest, StopKeepingThePartPutsWhatWasCopiedInPlace)
{
    const auto a = Input("a.mp3", 5 * MiB / 2, 1);
    const auto b = Input("b.mp3", 1000, 2);
    const std::string output = File("out.mp3");
    WriteFileBytes(output, BytesOf("old output"));
    // The second flag keeps the part: the old output is now replaced by the first MiB of a.mp3.
    // InputsJoined stays 0 because that input was only partly copied, and the status is still
    // Aborted.
    TMergeRun run(output, {a, b}, true, true);
    EXPECT_EQ(run.Result.Status, MergeStatus::Aborted);
    EXPECT_TRUE(run.Result.PartialKept);
    EXPECT_TRUE(run.Result.OutputCreated);
    EXPECT_EQ(run.Result.InputsJoined, 0u);
    EXPECT_TRUE(BytesEqual(Slice(ReadFileBytes(a.FileName), 0, MiB), ReadFileBytes(output)));
    EXPECT_EQ(FolderNames(m_dir.Path()), (std::vector<std::string>{"a.mp3", "b.mp3", "out.mp3"}));
    ExpectDoneOnceAndLast(run);
}

TEST_F(MergeThreadTest, StopAfterAnInputSkipsTheNextInput)
{
    // At 3000 bytes this input fits into one piece, so the first progress call comes when it is
    // complete. The stop thus falls between two inputs: one is joined and b.mp3 is not begun.
    const auto a = Input("a.mp3", 3000, 1);
    const auto b = Input("b.mp3", 1000, 2);
    const std::string output = File("out.mp3");
    TMergeRun run(output, {a, b}, true, true);
    EXPECT_EQ(run.Result.Status, MergeStatus::Aborted);
    EXPECT_EQ(run.Result.InputsJoined, 1u);
    EXPECT_EQ(run.Sink.Updates(), std::vector<std::int64_t>{3000});
    EXPECT_TRUE(BytesEqual(ReadFileBytes(a.FileName), ReadFileBytes(output)));
    ExpectDoneOnceAndLast(run);
}

TEST_F(MergeThreadTest, StopInTheLastProgressCall)
{
    // Abort still takes effect once every range is copied; keeping the part finishes the job.
    const auto a = Input("a.mp3", 3000, 1);
    const std::string output = File("out.mp3");
    TMergeRun aborted(output, {a}, true);
    EXPECT_EQ(aborted.Result.Status, MergeStatus::Aborted);
    EXPECT_FALSE(std::filesystem::exists(output));
    // The same moment with the part kept: the only input is already complete, so the part is the
    // whole output. That counts as Done, and PartialKept is false.
    TMergeRun kept(output, {a}, true, true);
    EXPECT_EQ(kept.Result.Status, MergeStatus::Done);
    EXPECT_FALSE(kept.Result.PartialKept);
    EXPECT_TRUE(BytesEqual(ReadFileBytes(a.FileName), ReadFileBytes(output)));
}

TEST_F(MergeThreadTest, InputsThatAreNoRegularFilesFailAtOnce)
{
    // A named pipe put in an input's place after the analysis: opened without waiting for a
    // writer, and refused like a device or a folder. The old output stays.
    const std::string pipe = File("pipe.mp3");
    // Nobody opens the other end of the pipe, so a worker that opened it in the ordinary blocking
    // way would hang the test instead of failing it.
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
    const std::string folder = File("folder.mp3");
    std::filesystem::create_directory(folder);
    const auto b = Input("b.mp3", 1000, 2);
    const std::string output = File("out.mp3");
    WriteFileBytes(output, BytesOf("old output"));
    // /dev/zero would deliver the 5000 bytes the record claims without any read error, so it has
    // to be refused by its file type and not by what reading it gives.
    for (const std::string& name : {pipe, std::string("/dev/zero"), folder}) {
        TMergeInfo info;
        info.FileName = name;
        info.FileLength = 5000;
        TMergeRun run(output, {b, info});
        EXPECT_EQ(run.Result.Status, MergeStatus::Failed);
        EXPECT_EQ(run.Result.FileName, name);
        EXPECT_EQ(run.Result.Reason, "not a regular file");
        EXPECT_TRUE(BytesEqual(BytesOf("old output"), ReadFileBytes(output)));
        ExpectDoneOnceAndLast(run);
    }
    EXPECT_EQ(FolderNames(m_dir.Path()),
              (std::vector<std::string>{"b.mp3", "folder.mp3", "out.mp3", "pipe.mp3"}));
}

TEST_F(MergeThreadTest, TerminateAndJoinAfterTheEndAreSafe)
{
    const auto a = Input("a.mp3", 3000, 1);
    TFakeMergeSink sink;
    TThreadMerge worker(RangesRequest(File("out.mp3"), {a}), sink);
    sink.WaitDone();
    worker.Join();
    // A stop request after the end must not turn the finished result into Aborted, and the second
    // Join must return although the thread was joined before. The sink is not told a second time.
    worker.Terminate();
    worker.Join();
    EXPECT_TRUE(worker.Finished());
    EXPECT_EQ(worker.Result().Status, MergeStatus::Done);
    EXPECT_EQ(sink.DoneIds().size(), 1u);
}

TEST_F(MergeThreadTest, MissingFoldersAreCreated)
{
    const auto a = Input("a.mp3", 3000, 1);
    const std::string output = File("new/deeper/out.mp3");
    TMergeRun run(output, {a});
    EXPECT_EQ(run.Result.Status, MergeStatus::Done);
    EXPECT_TRUE(BytesEqual(ReadFileBytes(a.FileName), ReadFileBytes(output)));

    // A job that fails takes away the folders it made, not those that were there.
    TMergeInfo missing;
    missing.FileName = File("missing.mp3");
    // `new` is left over from the first run, while `new/other` and `new/other/deep` are made by
    // this one. Checking that `new/other` is gone covers both, since a folder cannot outlive its
    // parent.
    TMergeRun failed(File("new/other/deep/out.mp3"), {a, missing});
    EXPECT_EQ(failed.Result.Status, MergeStatus::Failed);
    EXPECT_FALSE(std::filesystem::exists(File("new/other")));
    EXPECT_TRUE(std::filesystem::exists(output));
}

TEST_F(MergeThreadTest, OutputWithoutFolderGoesToTheCurrentFolder)
{
    const auto a = Input("a.mp3", 3000, 1);
    const auto previous = std::filesystem::current_path();
    // The current folder belongs to the whole process. TMergeRun returns only after the worker is
    // joined, so switching back below cannot pull the folder away from a running job.
    std::filesystem::current_path(m_dir.Path());
    TMergeRun run("plain.mp3", {a});
    std::filesystem::current_path(previous);
    EXPECT_EQ(run.Result.Status, MergeStatus::Done);
    EXPECT_TRUE(BytesEqual(ReadFileBytes(a.FileName), ReadFileBytes(File("plain.mp3"))));
}

TEST_F(MergeThreadTest, ExistingOutputIsTruncated)
{
    const auto a = Input("a.mp3", 100, 1);
    const std::string output = File("out.mp3");
    // Much longer than the 100 bytes merged, and of another content, so any old bytes left behind
    // the new ones would show.
    WriteFileBytes(output, ByteVector(10000, 0xEE));
    TMergeRun run(output, {a});
    EXPECT_EQ(run.Result.Status, MergeStatus::Done);
    EXPECT_TRUE(BytesEqual(ReadFileBytes(a.FileName), ReadFileBytes(output)));
}

TEST_F(MergeThreadTest, ReadOnlyOutputIsMadeWritableAndTruncated)
{
    const auto a = Input("a.mp3", 100, 1);
    const std::string output = File("out.mp3");
    WriteFileBytes(output, ByteVector(10000, 0xEE));
    std::filesystem::permissions(output, std::filesystem::perms::owner_read |
                                             std::filesystem::perms::group_read);
    TMergeRun run(output, {a});
    EXPECT_EQ(run.Result.Status, MergeStatus::Done);
    EXPECT_TRUE(BytesEqual(ReadFileBytes(a.FileName), ReadFileBytes(output)));
    const auto perms = std::filesystem::status(output).permissions();
    // The owner gets the write permission, the group does not: the old file's mode is widened only
    // as far as needed.
    EXPECT_NE(perms & std::filesystem::perms::owner_write, std::filesystem::perms::none);
    EXPECT_EQ(perms & std::filesystem::perms::group_write, std::filesystem::perms::none);
}

TEST_F(MergeThreadTest, OutputThatIsAnInputIsRefusedAndKept)
{
    const auto a = Input("a.mp3", 3000, 1);
    // Read before the run, since the point is that the worker must notice the clash before it
    // truncates or replaces its own source.
    const ByteVector before = ReadFileBytes(a.FileName);
    TMergeRun run(a.FileName, {a});
    EXPECT_EQ(run.Result.Status, MergeStatus::Failed);
    EXPECT_EQ(run.Result.Reason, "is one of the files to merge");
    EXPECT_FALSE(run.Result.OutputCreated);
    EXPECT_TRUE(BytesEqual(before, ReadFileBytes(a.FileName)));
    ExpectDoneOnceAndLast(run);
}

// A sink that puts files at names of its choice just before the worker commits.
class TAppearingSink final : public TFakeMergeSink {
public:
    std::vector<std::string> Appear;

    // The worker calls this after copying and before it puts its files in place, the gap in which
    // another program could create the same names. Appear is read here without a lock, so fill it
    // before the worker is made.
    void ReadyToCommit(std::uint64_t workerId, const std::stop_token& stop) override
    {
        (void)workerId;
        (void)stop;
        for (const auto& name : Appear)
            WriteFileBytes(name, BytesOf("appeared"));
    }
};

TEST_F(MergeThreadTest, AFileThatAppearsIsKeptUnlessReplacingWasAsked)
{
    const auto a = Input("a.mp3", 3000, 1);
    const std::string output = File("out.mp3");
    const std::string cue = File("out.cue");
    struct Row {
        const char* Name;
        bool Replace;
        std::vector<std::string> Appear;
        MergeStatus Status;
        std::string FileName;
        std::string Reason;
        // Has to be written in sorted order to match FolderNames: "out (1).mp3" comes before
        // "out.mp3" because a space sorts before a dot.
        std::vector<std::string> Names; // besides a.mp3
    };
    // Without leave to replace, a file that appears is kept and the merged data goes to a numbered
    // name beside it. If the output name is taken, no CUE sheet is written at all; if only the
    // sheet's name is taken, the output is in place and just the sheet moves. Both count as
    // Failed, although nothing merged is lost.
    const Row rows[] = {
        {"OutputAppears",
         false,
         {output},
         MergeStatus::Failed,
         output,
         "appeared while merging; the merged output is kept as " + File("out (1).mp3") +
             " (no CUE sheet written)",
         {"out (1).mp3", "out.mp3"}},
        {"SheetAppears",
         false,
         {cue},
         MergeStatus::Failed,
         cue,
         "appeared while merging; the CUE sheet is kept as " + File("out (1).cue"),
         {"out (1).cue", "out.cue", "out.mp3"}},
        {"BothAppearWithReplace",
         true,
         {output, cue},
         MergeStatus::Done,
         "",
         "",
         {"out.cue", "out.mp3"}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.Name);
        TAppearingSink sink;
        sink.Appear = row.Appear;
        MergeRequestRec request = RangesRequest(output, {a});
        request.CreateCue = true;
        request.ReplaceExisting = row.Replace;
        MergeResult result;
        {
            // The worker gets a scope of its own so that it is gone before the folder is examined,
            // while the sink it reports to lives on.
            TThreadMerge worker(request, sink);
            sink.WaitDone();
            worker.Join();
            result = worker.Result();
        }
        EXPECT_EQ(result.Status, row.Status);
        EXPECT_EQ(result.FileName, row.FileName);
        EXPECT_EQ(result.Reason, row.Reason);
        std::vector<std::string> names = row.Names;
        // At the front, because "a.mp3" sorts before the names beginning with "out".
        names.insert(names.begin(), "a.mp3");
        EXPECT_EQ(FolderNames(m_dir.Path()), names);
        // The merged output is where the result says, whole; what appeared stays unless replaced.
        const bool outputKept = !row.Replace && row.Appear.front() == output;
        EXPECT_TRUE(BytesEqual(ReadFileBytes(a.FileName),
                               ReadFileBytes(outputKept ? File("out (1).mp3") : output)));
        // The marker text must still be there when replacing was not asked for, and must be gone
        // when it was.
        for (const auto& name : row.Appear)
            EXPECT_EQ(ReadFileBytes(name) == BytesOf("appeared"), !row.Replace) << name;
        // Clears the folder for the next row but keeps a.mp3. A leftover output would otherwise be
        // there from the start of the next job instead of appearing during it.
        for (const auto& name : row.Names) {
            std::filesystem::remove(File(name));
        }
    }
}

// A record made from another file than the one found at the copy, and no planner to find its
// range again: the job fails before copying anything of it. A record with the identity of the
// file is copied.
TEST_F(MergeThreadTest, InputThatIsAnotherFileNowFailsWithoutAPlanner)
{
    const auto a = Input("a.mp3", 3000, 1);
    auto b = Input("b.mp3", 2000, 2);
    auto identityOf = [](const std::string& name) {
        TReadFile file;
        EXPECT_TRUE(file.Open(name));
        return file.Identity();
    };
    // Gives b's record the identity of a different file, which is what the worker would find had
    // b.mp3 been swapped after the analysis. The first input is joined before the mismatch ends
    // the job.
    b.Identity = identityOf(a.FileName);
    const std::string output = File("out.mp3");
    TMergeRun run(output, {a, b});
    EXPECT_EQ(run.Result.Status, MergeStatus::Failed);
    EXPECT_EQ(run.Result.FileName, b.FileName);
    EXPECT_EQ(run.Result.Reason, "changed since it was analysed");
    EXPECT_EQ(run.Result.InputsJoined, 1u);
    EXPECT_FALSE(std::filesystem::exists(output));
    ExpectDoneOnceAndLast(run);

    // The counterpart: with its own identity the same file passes, so the failure above came from
    // the identity and not from the file.
    b.Identity = identityOf(b.FileName);
    TMergeRun same(output, {a, b});
    EXPECT_EQ(same.Result.Status, MergeStatus::Done) << same.Result.Reason;
    EXPECT_TRUE(same.Result.ChangedInputs.empty());
}

TEST_F(MergeThreadTest, OffsetsBeyondTwoGiB)
{
    // A sparse input whose range starts 3 GiB into the file.
    constexpr std::int64_t start = 3 * 1024 * MiB + 5;
    const std::string name = File("big.mp3");
    const ByteVector range = Pattern(static_cast<std::size_t>(3 * MiB / 2), 7);
    const ByteVector tag = Pattern(128, 8);
    {
        const int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        ASSERT_GE(fd, 0);
        // Writing at an offset beyond the end leaves a hole, so on a file system with sparse files
        // this takes up about 1.5 MiB instead of 3 GiB.
        ASSERT_EQ(::pwrite(fd, range.data(), range.size(), start),
                  static_cast<ssize_t>(range.size()));
        ASSERT_EQ(::pwrite(fd, tag.data(), tag.size(), start + static_cast<off_t>(range.size())),
                  128);
        ::close(fd);
    }
    TMergeInfo info;
    info.FileName = name;
    info.AudioStart = start;
    info.HasID3v1 = true;
    info.FileLength = start + static_cast<std::int64_t>(range.size()) + 128;
    const std::string output = File("out.mp3");
    TMergeRun run(output, {info});
    EXPECT_EQ(run.Result.Status, MergeStatus::Done) << run.Result.Reason;
    EXPECT_TRUE(BytesEqual(range, ReadFileBytes(output)));
}

// Failures end the job: the output is closed, MergeDone comes once, and nothing of the failed
// input is written twice.
class MergeThreadFailures : public MergeThreadTest {};

TEST_F(MergeThreadFailures, InputThatShrankEndsTheJob)
{
    const auto a = Input("a.mp3", 5 * MiB / 2, 1);
    auto claimed = a;
    // Only the record is longer; the file still holds 2.5 MiB. The third piece therefore asks for
    // a full MiB and finds half of one.
    claimed.FileLength = 3 * MiB; // the analysis saw a longer file
    const auto b = Input("b.mp3", 1000, 2);
    const std::string output = File("out.mp3");
    WriteFileBytes(output, BytesOf("old output"));
    TMergeRun run(output, {claimed, b});
    EXPECT_EQ(run.Result.Status, MergeStatus::Failed);
    EXPECT_EQ(run.Result.FileName, a.FileName);
    EXPECT_EQ(run.Result.Reason, "input shrank");
    // The half piece that could still be read is not counted or reported, so progress stays at the
    // last complete piece.
    EXPECT_EQ(run.Result.BytesDone, 2 * MiB);
    EXPECT_EQ(run.Sink.Updates(), (std::vector<std::int64_t>{MiB, 2 * MiB}));
    EXPECT_TRUE(BytesEqual(BytesOf("old output"), ReadFileBytes(output)));
    EXPECT_EQ(FolderNames(m_dir.Path()), (std::vector<std::string>{"a.mp3", "b.mp3", "out.mp3"}));
    ExpectDoneOnceAndLast(run);
}

TEST_F(MergeThreadFailures, InputThatCannotBeOpenedEndsTheJob)
{
    const auto a = Input("a.mp3", 1000, 1);
    TMergeInfo missing;
    missing.FileName = File("missing.mp3");
    missing.FileLength = 1000;
    const std::string output = File("out.mp3");
    TMergeRun run(output, {a, missing, a});
    EXPECT_EQ(run.Result.Status, MergeStatus::Failed);
    EXPECT_EQ(run.Result.FileName, missing.FileName);
    EXPECT_EQ(run.Result.Reason, "cannot open: No such file or directory");
    EXPECT_FALSE(std::filesystem::exists(output));
    // The same for an input gone since the analysis found nothing in it: no silent gap.
    missing.FileLength = 0;
    // With length 0 there is nothing to copy, yet the input is still opened, and its absence ends
    // the job.
    TMergeRun empty(output, {a, missing, a});
    EXPECT_EQ(empty.Result.Status, MergeStatus::Failed);
    EXPECT_EQ(empty.Result.FileName, missing.FileName);
    EXPECT_EQ(FolderNames(m_dir.Path()), std::vector<std::string>{"a.mp3"});
    ExpectDoneOnceAndLast(run);
}

// Lowers the file size limit of this process for its lifetime; writes beyond it fail with EFBIG
// (for root too) instead of raising SIGXFSZ.
class TFileSizeLimit {
public:
    explicit TFileSizeLimit(rlim_t bytes)
    {
        ::getrlimit(RLIMIT_FSIZE, &m_old);
        // Ignored before the limit is lowered: the signal's default action ends the process, and a
        // write on any thread could hit the limit as soon as it applies.
        m_oldHandler = std::signal(SIGXFSZ, SIG_IGN);
        rlimit limit = m_old;
        // Only the soft limit changes. The hard limit stays, which lets an unprivileged process
        // raise the soft one again in the destructor.
        limit.rlim_cur = bytes;
        ::setrlimit(RLIMIT_FSIZE, &limit);
    }
    ~TFileSizeLimit()
    {
        ::setrlimit(RLIMIT_FSIZE, &m_old);
        // Undone in reverse order, the limit first, so that the old handler does not come back
        // while the low limit still applies.
        std::signal(SIGXFSZ, m_oldHandler);
    }
    // A copy would restore the limit and the handler a second time, perhaps while another object
    // still relies on them.
    TFileSizeLimit(const TFileSizeLimit&) = delete;
    TFileSizeLimit& operator=(const TFileSizeLimit&) = delete;

private:
    rlimit m_old{};
    void (*m_oldHandler)(int) = nullptr;
};

TEST_F(MergeThreadFailures, WriteFailureEndsTheJob)
{
    const auto a = Input("a.mp3", 3 * MiB, 1);
    const auto b = Input("b.mp3", 1000, 2);
    const std::string output = File("out.mp3");
    // The optional lets the run be made inside the limit's scope and examined after it. The inputs
    // are written before that scope, since a.mp3 alone is larger than the limit.
    std::optional<TMergeRun> run;
    {
        // The first piece ends at 1 MiB and fits; the second would end at 2 MiB and crosses the
        // limit of 1.5 MiB. Hence there is exactly one update below.
        TFileSizeLimit limit(static_cast<rlim_t>(3 * MiB / 2));
        run.emplace(output, std::vector<TMergeInfo>{a, b});
    }
    EXPECT_EQ(run->Result.Status, MergeStatus::Failed);
    EXPECT_EQ(run->Result.FileName, output);
    EXPECT_EQ(run->Result.Reason, "write failed: File too large");
    EXPECT_EQ(run->Sink.Updates(), std::vector<std::int64_t>{MiB});
    EXPECT_FALSE(std::filesystem::exists(output));
    EXPECT_EQ(FolderNames(m_dir.Path()), (std::vector<std::string>{"a.mp3", "b.mp3"}));
    ExpectDoneOnceAndLast(*run);
}

TEST_F(MergeThreadFailures, FolderThatCannotBeCreated)
{
    const auto a = Input("a.mp3", 1000, 1);
    WriteFileBytes(File("plain"), BytesOf("a file, not a folder"));
    const std::string output = File("plain/sub/out.mp3");
    TMergeRun run(output, {a});
    EXPECT_EQ(run.Result.Status, MergeStatus::Failed);
    // The result names the folder that could not be made, not the output file, so that the message
    // points at the real obstacle.
    EXPECT_EQ(run.Result.FileName, File("plain/sub"));
    // Only the beginning is compared; the text behind it depends on the system. rfind with
    // position 0 looks at the start of the string alone.
    EXPECT_EQ(run.Result.Reason.rfind("cannot create folder: ", 0), 0u) << run.Result.Reason;
    EXPECT_FALSE(run.Result.OutputCreated);
    EXPECT_EQ(FolderNames(m_dir.Path()), (std::vector<std::string>{"a.mp3", "plain"}));
    EXPECT_TRUE(run.Sink.Updates().empty());
    ExpectDoneOnceAndLast(run);
}

TEST_F(MergeThreadFailures, OutputThatCannotBeCreated)
{
    const auto a = Input("a.mp3", 1000, 1);
    const std::string output = File("folder");
    std::filesystem::create_directory(output);
    TMergeRun run(output, {a});
    EXPECT_EQ(run.Result.Status, MergeStatus::Failed);
    EXPECT_EQ(run.Result.FileName, output);
    EXPECT_EQ(run.Result.Reason, "is a folder");
    EXPECT_FALSE(run.Result.OutputCreated);
    ExpectDoneOnceAndLast(run);
}

} // namespace
} // namespace varnholt::test
