#include "formats/FrameWalker.h"

#include "tests/support/FrameBuilder.h"
#include "tests/support/RowName.h"

#include <gtest/gtest.h>
#include <span>
#include <string>

namespace varnholt::test {
namespace {

FrameSpec Rate(std::uint8_t bitRateIndex, bool padded = false)
{
    FrameSpec spec;
    spec.BitRateIndex = bitRateIndex;
    spec.Padded = padded;
    spec.Fill = 0x5A;
    return spec;
}

// Frames of 128, 160 and 192 kbit/s in turn, every third one padded.
ByteVector MixedFrames(std::size_t count)
{
    ByteVector bytes;
    for (std::size_t i = 0; i < count; ++i) {
        const ByteVector frame = MakeFrame(Rate(static_cast<std::uint8_t>(9 + i % 3), i % 3 == 0));
        bytes.insert(bytes.end(), frame.begin(), frame.end());
    }
    return bytes;
}

// Feeds `bytes` as one input in pieces of `piece` bytes, from output offset `at`.
void FeedInput(TFrameWalker& walker, const ByteVector& bytes, std::size_t piece,
               std::int64_t at = 0)
{
    walker.StartInput();
    for (std::size_t done = 0; done < bytes.size(); done += piece) {
        const std::size_t size = std::min(piece, bytes.size() - done);
        walker.Feed(std::span<const std::uint8_t>(bytes.data() + done, size),
                    at + static_cast<std::int64_t>(done));
    }
    walker.EndInput();
}

constexpr std::int64_t Mpeg1FrameTicks = 1152 * (TicksPerSecond / 44100);

struct WalkRow {
    const char* Name;
    ByteVector Bytes;
    std::int64_t Frames;
    bool Mixed;
};

class FrameWalkerTest : public ::testing::TestWithParam<WalkRow> {};

TEST_P(FrameWalkerTest, SameCountsForEveryPieceSize)
{
    const WalkRow& row = GetParam();
    for (const std::size_t piece : {std::size_t{1}, std::size_t{2}, std::size_t{3}, std::size_t{5},
                                    std::size_t{417}, std::size_t{1000}, row.Bytes.size() + 1}) {
        TFrameWalker walker;
        FeedInput(walker, row.Bytes, piece);
        EXPECT_EQ(walker.Frames(), row.Frames) << "pieces of " << piece;
        EXPECT_EQ(walker.Ticks(), row.Frames * Mpeg1FrameTicks) << "pieces of " << piece;
        EXPECT_EQ(walker.MixedBitRates(), row.Mixed) << "pieces of " << piece;
    }
}

ByteVector Cut(const ByteVector& bytes, std::size_t size)
{
    return ByteVector(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(size));
}

FrameSpec At48kHz()
{
    FrameSpec spec = Rate(9);
    spec.SampleRateIndex = 1;
    return spec;
}

INSTANTIATE_TEST_SUITE_P(
    Rows, FrameWalkerTest,
    ::testing::Values(
        WalkRow{"Cbr", MakeFrames(Rate(9), 20), 20, false},
        WalkRow{"Mixed", MixedFrames(30), 30, true}, WalkRow{"Empty", ByteVector{}, 0, false},
        // Bytes that are no frame are passed over up to the next header of the stream.
        WalkRow{
            "JunkBetween",
            Concat({MakeFrames(Rate(9), 3), BytesOf("junk\xFF\xFB junk"), MakeFrames(Rate(9), 4)}),
            7, false},
        // A header of another sampling rate inside the junk belongs to no frame of this stream.
        WalkRow{"ForeignHeaderInJunk",
                Concat({MakeFrames(Rate(9), 2), BytesOf("xx"), MakeFrame(At48kHz()),
                        MakeFrames(Rate(9), 2)}),
                4, false},
        // A last frame cut off by the range's end is not whole in the output.
        WalkRow{"LastFrameCut", Cut(MakeFrames(Rate(9), 5), 5 * 417 - 1), 4, false},
        // The bit rate of a frame that is not counted does not make the stream mixed.
        WalkRow{"CutFrameOfAnotherRate",
                Concat({MakeFrames(Rate(9), 2), Cut(MakeFrame(Rate(10)), 300)}), 2, false},
        WalkRow{"OnlyAHeaderLeft", Cut(MakeFrames(Rate(9), 3), 2 * 417 + 4), 2, false},
        WalkRow{"TrailingBytes", Concat({MakeFrames(Rate(9), 3), BytesOf("TAG")}), 3, false},
        // A sync byte followed by zeros at the very start matches no frame counted before.
        WalkRow{"SyncAndZerosFirst",
                Concat({ByteVector{0xFF, 0x00, 0x01, 0x00}, MakeFrames(Rate(9), 3)}), 3, false},
        WalkRow{"OnlySyncAndZeros", ByteVector{0xFF, 0x00, 0x00, 0x00, 0xFF, 0x00, 0x03, 0x01}, 0,
                false},
        // After lost sync, a header whose next header is not there does not count, wherever the
        // pieces end; at the input's end there is no next header to wait for.
        WalkRow{"LoneHeaderInJunk",
                Concat({MakeFrames(Rate(9), 2), BytesOf("xx"), MakeFrame(Rate(9)), BytesOf("junk"),
                        MakeFrames(Rate(9), 2)}),
                4, false},
        WalkRow{"HeaderAfterJunkAtTheEnd",
                Concat({MakeFrames(Rate(9), 2), BytesOf("xx"), MakeFrame(Rate(9))}), 3, false},
        WalkRow{"CutHeaderAfterJunkAtTheEnd",
                Concat({MakeFrames(Rate(9), 2), BytesOf("xx"), Cut(MakeFrame(Rate(9)), 300)}), 2,
                false},
        // Nor does one whose frame ends short of the input's end by fewer bytes than a header.
        WalkRow{"HeaderAfterJunkShortOfTheEnd",
                Concat({MakeFrames(Rate(9), 2), BytesOf("xx"), MakeFrame(Rate(9)), BytesOf("ab")}),
                2, false},
        // A header after lost sync whose frame would run past the end hides no frames behind it.
        WalkRow{"CutHeaderAfterJunkHidesNoFrames",
                Concat({MakeFrames(Rate(9), 2), BytesOf("xx"), Cut(MakeFrame(Rate(14)), 10),
                        MakeFrames(Rate(9), 2)}),
                4, false}),
    test::RowName());

struct EndRow {
    const char* Name;
    ByteVector Bytes;
    std::int64_t WholeEnd; // behind the last whole frame, from the input's start; -1 for none
};

class WholeFramesEndTest : public ::testing::TestWithParam<EndRow> {};

// Where the input's last whole frame ends, whatever stands behind it and however the input is
// cut into pieces; the input stands 1000 bytes into the output.
TEST_P(WholeFramesEndTest, EndsBehindTheLastWholeFrame)
{
    const EndRow& row = GetParam();
    for (const std::size_t piece : {std::size_t{1}, std::size_t{3}, std::size_t{416},
                                    std::size_t{417}, std::size_t{4096}, row.Bytes.size() + 1}) {
        TFrameWalker walker;
        FeedInput(walker, MakeFrames(Rate(9), 2), piece); // an input before, at 0
        FeedInput(walker, row.Bytes, piece, 1000);
        EXPECT_EQ(walker.WholeFramesEnd(), row.WholeEnd < 0 ? -1 : 1000 + row.WholeEnd)
            << "pieces of " << piece;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Rows, WholeFramesEndTest,
    ::testing::Values(
        EndRow{"Clean", MakeFrames(Rate(9), 5), 5 * 417},
        EndRow{"Zeros", Concat({MakeFrames(Rate(9), 5), ByteVector(5000, 0)}), 5 * 417},
        EndRow{"CutFrame", Cut(MakeFrames(Rate(9), 5), 5 * 417 - 1), 4 * 417},
        // Zeros behind a cut frame fill its length: by its header it is whole.
        EndRow{"CutFrameThenZeros",
               Concat({Cut(MakeFrames(Rate(9), 3), 2 * 417 + 100), ByteVector(3000, 0)}), 3 * 417},
        EndRow{"CutFrameThenFewZeros",
               Concat({Cut(MakeFrames(Rate(9), 3), 2 * 417 + 100), ByteVector(300, 0)}), 2 * 417},
        EndRow{"Junk", Concat({MakeFrames(Rate(9), 3), BytesOf("TAG junk")}), 3 * 417},
        // Junk between frames stays in front of the frames behind it.
        EndRow{"JunkBetween",
               Concat({MakeFrames(Rate(9), 2), BytesOf("junk"), MakeFrames(Rate(9), 2)}),
               4 * 417 + 4},
        EndRow{"PaddedLast", Concat({MakeFrames(Rate(9), 2), MakeFrame(Rate(9, true))}),
               3 * 417 + 1},
        EndRow{"OnlyZeros", ByteVector(2000, 0), -1}, EndRow{"Empty", ByteVector{}, -1},
        EndRow{"OnlyACutFrame", Cut(MakeFrame(Rate(9)), 300), -1}),
    test::RowName());

TEST(FrameWalkerInputsTest, EachInputFindsItsOwnStream)
{
    // The second input has another sampling rate; its frames still count, and a cut-off frame
    // at the end of the first input does not.
    const ByteVector first = Cut(MakeFrames(Rate(9), 3), 3 * 417 - 10);
    const ByteVector second = MakeFrames(At48kHz(), 4);
    TFrameWalker walker;
    FeedInput(walker, first, 100);
    EXPECT_EQ(walker.Frames(), 2);
    EXPECT_EQ(walker.Ticks(), 2 * Mpeg1FrameTicks);
    FeedInput(walker, second, 100, static_cast<std::int64_t>(first.size()));
    EXPECT_EQ(walker.Frames(), 6);
    EXPECT_EQ(walker.Ticks(), 2 * Mpeg1FrameTicks + 4 * 1152 * (TicksPerSecond / 48000));
    EXPECT_FALSE(walker.MixedBitRates()) << "128 kbit/s throughout";
    EXPECT_EQ(TicksToMs(walker.Ticks()), 148); // 2 * 26.122 + 4 * 24 ms
}

TEST(FrameWalkerInputsTest, CountsTheBytesOfWholeFrames)
{
    const ByteVector bytes = Concat({MixedFrames(30), Cut(MakeFrame(Rate(14)), 500)});
    std::int64_t expected = 0;
    for (std::size_t i = 0; i < 30; ++i)
        expected += static_cast<std::int64_t>(
            FrameLength(Rate(static_cast<std::uint8_t>(9 + i % 3), i % 3 == 0)));
    for (const std::size_t piece :
         {std::size_t{1}, std::size_t{7}, std::size_t{417}, std::size_t{4096}, bytes.size() + 1}) {
        TFrameWalker walker;
        FeedInput(walker, bytes, piece);
        EXPECT_EQ(walker.Frames(), 30) << "pieces of " << piece;
        EXPECT_EQ(walker.FrameBytes(), expected) << "pieces of " << piece;
    }
}

// Given a frame header, the walker keeps every input to its stream and holds the bit rates
// against its rate; on its own it takes the stream of the first frame it counts.
TEST(FrameWalkerInputsTest, KeepsToAGivenStreamAndBitRate)
{
    const ByteVector bytes = Concat({MakeFrames(At48kHz(), 3), MakeFrames(Rate(9), 4)});
    for (const std::size_t piece :
         {std::size_t{1}, std::size_t{5}, std::size_t{417}, bytes.size() + 1}) {
        TFrameWalker found;
        FeedInput(found, bytes, piece);
        EXPECT_EQ(found.Frames(), 3) << "pieces of " << piece;
        EXPECT_EQ(found.FrameBytes(), 3 * 384) << "pieces of " << piece;

        TFrameWalker given(FrameHeaderBytes(Rate(9)));
        FeedInput(given, bytes, piece);
        EXPECT_EQ(given.Frames(), 4) << "pieces of " << piece;
        EXPECT_EQ(given.FrameBytes(), 4 * 417) << "pieces of " << piece;
        EXPECT_EQ(given.Ticks(), 4 * Mpeg1FrameTicks) << "pieces of " << piece;
        EXPECT_FALSE(given.MixedBitRates()) << "pieces of " << piece;

        TFrameWalker faster(FrameHeaderBytes(Rate(10)));
        FeedInput(faster, bytes, piece);
        EXPECT_EQ(faster.Frames(), 4) << "pieces of " << piece;
        EXPECT_TRUE(faster.MixedBitRates())
            << "128 kbit/s frames held against 160, pieces of " << piece;
    }
}

TEST(FrameWalkerInputsTest, AnInputWithOnlyACutFrameLeavesNoBitRate)
{
    TFrameWalker walker;
    FeedInput(walker, Cut(MakeFrame(Rate(10)), 300), 100);
    EXPECT_EQ(walker.Frames(), 0);
    FeedInput(walker, MakeFrames(Rate(9), 3), 100, 300);
    EXPECT_EQ(walker.Frames(), 3);
    EXPECT_FALSE(walker.MixedBitRates());
}

TEST(FrameWalkerInputsTest, SeekTableOfEqualFramesIsLinear)
{
    TFrameWalker walker;
    const std::int64_t headerFrame = 417;
    FeedInput(walker, MakeFrames(Rate(9), 100), 4096, headerFrame);
    const SeekTable table = walker.MakeSeekTable(headerFrame + 100 * 417);
    for (std::size_t i = 0; i < table.size(); ++i)
        EXPECT_EQ(table[i], i * 256 / 100) << i;
}

TEST(FrameWalkerInputsTest, SeekTableOfALongStreamStaysCloseToTheFrames)
{
    // 20000 frames: far more than the walker keeps points for. The bit rate changes halfway, so
    // the second half's bytes come faster than its time.
    ByteVector bytes = MakeFrames(Rate(9), 10000);
    const ByteVector faster = MakeFrames(Rate(14), 10000); // 320 kbit/s: 1044 bytes
    bytes.insert(bytes.end(), faster.begin(), faster.end());
    TFrameWalker walker;
    FeedInput(walker, bytes, 1 << 20);
    ASSERT_EQ(walker.Frames(), 20000);
    EXPECT_TRUE(walker.MixedBitRates());
    const SeekTable table = walker.MakeSeekTable(static_cast<std::int64_t>(bytes.size()));
    for (std::size_t i = 0; i < table.size(); ++i) {
        const std::size_t frame = 20000 * i / 100;
        const std::size_t offset =
            frame < 10000 ? frame * 417 : 10000 * 417 + (frame - 10000) * 1044;
        const auto exact = static_cast<int>(offset * 256 / bytes.size());
        EXPECT_NEAR(table[i], exact, 1) << i;
        if (i > 0) {
            EXPECT_GE(table[i], table[i - 1]) << i;
        }
    }
    EXPECT_EQ(table[0], 0);
}

TEST(FrameWalkerInputsTest, NoFramesNoTable)
{
    TFrameWalker walker;
    FeedInput(walker, BytesOf("no frames here"), 4);
    EXPECT_EQ(walker.Frames(), 0);
    EXPECT_EQ(walker.MakeSeekTable(100), SeekTable{});
}

TEST(TicksToMsTest, RoundsToTheNearest)
{
    EXPECT_EQ(TicksToMs(0), 0);
    EXPECT_EQ(TicksToMs(TicksPerSecond), 1000);
    EXPECT_EQ(TicksToMs(TicksPerSecond / 1000 / 2 - 1), 0);
    EXPECT_EQ(TicksToMs(TicksPerSecond / 1000 / 2), 1);
    EXPECT_EQ(TicksToMs(10 * Mpeg1FrameTicks), 261); // 261.22 ms
}

} // namespace
} // namespace varnholt::test
