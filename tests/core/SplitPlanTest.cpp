/*
 * Checks how an MP3 file is split into pieces without re-encoding, from the parsing of times,
 * sizes and name patterns to the files on disk. PlanSplit turns a request into pieces with frame
 * ranges, byte ranges, names and lead-ins, or into an error text with no pieces; WriteSplit or
 * TSplitThread then carries the plan out. The tests on whole files share a fixture that writes one
 * synthetic source into a temporary folder, with main data patterned so that copied bytes can be
 * traced to their place. One frame in it reaches back into earlier data, which makes a cut there
 * need a lead-in.
 */
#include "merge/SplitPlan.h"

#include "formats/ID3v2Chapters.h"
#include "formats/Layer3SideInfo.h"
#include "formats/MPEGFrame.h"
#include "formats/MPEGaudio.h"
#include "formats/VBRFrame.h"
#include "merge/SplitJob.h"
#include "tests/support/FrameBuilder.h"
#include "tests/support/RowName.h"
#include "tests/support/TempDir.h"

#include <atomic>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace varnholt::test {
namespace {

namespace fs = std::filesystem;

// About 26.12 ms. Cut times written as multiples of it land on a frame border, which lets the
// tests name the frame they expect.
constexpr double FrameSeconds = 1152.0 / 44100;

// The frames of a piece: [first, end).
std::pair<std::int64_t, std::int64_t> FramesOf(const SplitPieceRec& piece)
{
    return {piece.FirstFrame, piece.EndFrame};
}

using FrameRange = std::pair<std::int64_t, std::int64_t>;

// A text that must be refused has nullopt as its Seconds.
struct TimeCase {
    std::string Name;
    std::string Text;
    std::optional<double> Seconds;
};

class SplitTimeTest : public ::testing::TestWithParam<TimeCase> {};

TEST_P(SplitTimeTest, Parses)
{
    EXPECT_EQ(ParseSplitTime(GetParam().Text), GetParam().Seconds);
}

// Only the first field may pass 59: "100:00" is 6000 s, but "1:60" is refused. A fraction may
// stand in the last field only, so "1:02:03.25" is 3600 + 120 + 3.25 = 3723.25 s. These fractions
// are exact in binary, so the test can compare without a tolerance.
INSTANTIATE_TEST_SUITE_P(
    Cases, SplitTimeTest,
    ::testing::Values(TimeCase{"Seconds", "90", 90.0}, TimeCase{"Fraction", "12.5", 12.5},
                      TimeCase{"MinutesSeconds", "1:30", 90.0},
                      TimeCase{"HoursFraction", "1:02:03.25", 3723.25},
                      TimeCase{"MinutesPastAnHour", "100:00", 6000.0},
                      TimeCase{"SixtySecondsBehindColon", "1:60", std::nullopt},
                      TimeCase{"FractionNotLast", "1.5:00", std::nullopt},
                      TimeCase{"FourFields", "1:2:3:4", std::nullopt},
                      TimeCase{"Negative", "-3", std::nullopt},
                      TimeCase{"EmptyField", "1:", std::nullopt},
                      TimeCase{"Empty", "", std::nullopt}, TimeCase{"Letters", "1m", std::nullopt}),
    test::RowName());

struct SizeCase {
    std::string Name;
    std::string Text;
    std::optional<std::int64_t> Bytes;
};

class SplitSizeTest : public ::testing::TestWithParam<SizeCase> {};

TEST_P(SplitSizeTest, Parses)
{
    EXPECT_EQ(ParseSplitSize(GetParam().Text), GetParam().Bytes);
}

// Units are powers of 1024 and their case counts: "20k" is 20480 bytes, while "7m" is refused.
// "Huge" would be about 1.07e20 bytes, beyond the 9.2e18 an int64 holds, and must be refused
// rather than wrap around. Zero is no size either.
INSTANTIATE_TEST_SUITE_P(Cases, SplitSizeTest,
                         ::testing::Values(SizeCase{"Bytes", "1000", 1000},
                                           SizeCase{"Kilo", "20k", 20 * 1024},
                                           SizeCase{"Mega", "700M", std::int64_t{700} << 20},
                                           SizeCase{"Giga", "2G", std::int64_t{2} << 30},
                                           SizeCase{"Zero", "0", std::nullopt},
                                           SizeCase{"UnitAlone", "M", std::nullopt},
                                           SizeCase{"LowerMega", "7m", std::nullopt},
                                           SizeCase{"Fraction", "1.5M", std::nullopt},
                                           SizeCase{"Negative", "-1", std::nullopt},
                                           SizeCase{"Huge", "99999999999G", std::nullopt}),
                         test::RowName());

struct NameCase {
    std::string Name;
    std::string Pattern;
    std::size_t Number;
    std::string Title;
    std::string Expected;
};

class PieceNameTest : public ::testing::TestWithParam<NameCase> {};

TEST_P(PieceNameTest, Fills)
{
    const NameCase& row = GetParam();
    EXPECT_EQ(PieceName(row.Pattern, row.Number, row.Title, "Book"), row.Expected);
}

// Only the title is cleaned, one underscore for each slash or control character; a slash in the
// pattern itself still names a folder. The width in {n:02} is a minimum, so 123 keeps its three
// digits. A title of dots alone gets an underscore in front, as ".." would otherwise name the
// parent folder. Fields that are unknown or not closed are copied as they stand.
INSTANTIATE_TEST_SUITE_P(
    Cases, PieceNameTest,
    ::testing::Values(NameCase{"Default", std::string(DefaultSplitPattern), 3, "x", "Book 03.mp3"},
                      NameCase{"WideNumber", "{n:03}-{n}.mp3", 7, "x", "007-7.mp3"},
                      NameCase{"NumberWiderThanField", "{n:02}", 123, "x", "123"},
                      NameCase{"FolderInPatternKept", "out/{n:02} {title}.mp3", 1, "Kapitel",
                               "out/01 Kapitel.mp3"},
                      NameCase{"SlashAndControlsInTitle", "{title}.mp3", 1, "AC/DC\tLive\n",
                               "AC_DC_Live_.mp3"},
                      NameCase{"NonAsciiKept", "{title}.mp3", 1, "Überfall ☃", "Überfall ☃.mp3"},
                      NameCase{"DotsAlone", "{title}", 1, "..", "_.."},
                      NameCase{"UnknownFieldStays", "{what} {n", 1, "x", "{what} {n"}),
    test::RowName());

TEST(SafeNameField, CutsAtCharacterBoundary)
{
    // In UTF-8 the "ü" takes bytes 200 and 201, so a cut at 200 bytes would leave half a
    // character. The field ends in front of it instead.
    const std::string field = SafeNameField(std::string(199, 'a') + "ü" + "tail");
    EXPECT_EQ(field, std::string(199, 'a'));
}

// The chapters the tag writer writes, the chapter reader reads back, by start time.
TEST(ChapterReader, ReadsWrittenChaptersBack)
{
    TID3v2 tag;
    tag.SetTitle("Book");
    // The empty title and the one with characters outside ASCII must survive the round trip too.
    const std::vector<ChapterInfo> chapters{
        {"Eins", 0, 4000}, {"Zwei – Ü", 4000, 9500}, {"", 9500, 12000}};
    tag.SetChapters(chapters);
    const std::vector<std::uint8_t> bytes = tag.NewTagBytes();
    const std::vector<ChapterInfo> read = DecodeChapters(bytes);
    ASSERT_EQ(read.size(), chapters.size());
    for (std::size_t i = 0; i < read.size(); ++i) {
        EXPECT_EQ(read[i].Title, chapters[i].Title) << i;
        EXPECT_EQ(read[i].StartMs, chapters[i].StartMs) << i;
        EXPECT_EQ(read[i].EndMs, chapters[i].EndMs) << i;
    }
    // Ten bytes are just the ID3v2 tag header, so a tag cut off there must give an empty list, not
    // a read past the end.
    EXPECT_TRUE(
        DecodeChapters(std::vector<std::uint8_t>(bytes.begin(), bytes.begin() + 10)).empty());
}

// A source of 100 frames of 417 bytes (128 kbit/s, 44100 Hz) behind a LAME header frame with
// delay 576 and padding 1000; frame 50's main data begins 300 bytes back, in frames 49 and 48.
class SplitSourceTest : public TempDirTest {
protected:
    // 128000 / 8 * 1152 / 44100 is 417.96, so a frame without padding has 417 bytes. In stereo the
    // header takes 4 of them and the side info 32, which leaves 381 for main data.
    static constexpr std::size_t FrameBytes = 417;
    static constexpr std::size_t Frames = 100;

    void SetUp() override
    {
        FrameSpec spec;
        spec.ModeIndex = 0;
        LameSpec lame;
        m_header = MakeLameFrame(spec, Frames, 0, lame);
        m_audio = MakeFrames(spec, Frames);
        // Bytes below offset 36 stay untouched, or the frames would lose their headers and side
        // info. The pattern repeats every 256 bytes, and 417 is no multiple of that, so the same
        // offset in neighbouring frames holds different values.
        for (std::size_t i = 0; i < m_audio.size(); ++i)
            if (i % FrameBytes >= 36)
                m_audio[i] = static_cast<std::uint8_t>(i * 7 + 1); // main data to tell apart
        // main_data_begin is the first 9 bits behind the header.
        const std::size_t frame50 = 50 * FrameBytes;
        // The upper 8 of the 9 bits go here (300 >> 1 = 150), the lowest one into the top bit of
        // the next byte. As 300 is less than the 381 main-data bytes of a frame, the data reached
        // lies within frame 49.
        m_audio[frame50 + 4] = 300 >> 1;
        m_audio[frame50 + 5] = (300 & 1) << 7;
        m_source = File("book.mp3");
        // Nothing stands in front of the header frame, so audio frame i starts at m_header.size()
        // + i * FrameBytes in the file.
        WriteFileBytes(m_source, Concat({m_header, m_audio}));
    }

    SplitRequestRec At(std::vector<double> times) const
    {
        SplitRequestRec request;
        request.SourceName = m_source;
        request.Way = SplitWay::At;
        request.Times = std::move(times);
        return request;
    }

    ByteVector m_header;
    ByteVector m_audio;
    std::string m_source;
};

TEST_F(SplitSourceTest, PlansPiecesAndLeadIn)
{
    // The extra millisecond is 0.04 of a frame, so the first cut still falls on frame 20.
    const SplitPlan plan = PlanSplit(At({20 * FrameSeconds + 0.001, 50 * FrameSeconds}));
    ASSERT_TRUE(plan.Ok()) << plan.Error;
    ASSERT_EQ(plan.Pieces.size(), 3u);
    const auto& p = plan.Pieces;
    EXPECT_EQ(p[0].FileName, File("book 01.mp3"));
    EXPECT_EQ(p[0].Title, "book 1");
    EXPECT_EQ(FramesOf(p[0]), FrameRange(0, 20));
    EXPECT_EQ(FramesOf(p[1]), FrameRange(20, 50));
    EXPECT_EQ(FramesOf(p[2]), FrameRange(50, 100));
    // Delay from the source on the first piece, padding on the last; none at the inner cut
    // without a lead-in; two frames less the decoder's delay for the lead-in.
    EXPECT_EQ(p[0].EncoderDelay, 576);
    EXPECT_EQ(p[0].EncoderPadding, 0);
    // Frame 20 takes its main data from itself, so the piece can start there directly.
    EXPECT_EQ(p[1].EncoderDelay, 0);
    EXPECT_EQ(p[1].KeptFrames, 0);
    EXPECT_TRUE(p[1].CarrierFrame.empty());
    // Frame 50 needs data from frame 49, so that frame is kept in front of it. With the carrier
    // this makes two frames, 2304 samples, that a player has to skip by way of the encoder delay.
    EXPECT_EQ(p[2].KeptFrames, 1);
    EXPECT_EQ(p[2].EncoderDelay, 2 * 1152 - DecoderDelay);
    EXPECT_EQ(p[2].EncoderPadding, 1000);
    const auto audioAt = static_cast<std::int64_t>(m_header.size());
    // The byte range starts at the kept frame 49, although FirstFrame is 50. The piece before ends
    // at frame 50, so frame 49 is copied into both pieces.
    EXPECT_EQ(p[2].StartByte, audioAt + 49 * static_cast<std::int64_t>(FrameBytes));
    EXPECT_EQ(p[1].EndByte, audioAt + 50 * static_cast<std::int64_t>(FrameBytes));

    // The carrier: a silent frame whose main data ends with the 511 main-data bytes in front of
    // frame 49 (all 381 of frame 48, the last 130 of frame 47).
    const std::vector<std::uint8_t>& carrier = p[2].CarrierFrame;
    const std::optional<SideInfoRec> side = ReadSideInfo(carrier);
    ASSERT_TRUE(side);
    EXPECT_TRUE(side->Silent());
    // The carrier comes first in its piece, so there is no earlier data it could point back to.
    EXPECT_EQ(side->MainDataBegin, 0);
    // 511 is the furthest a 9-bit main_data_begin reaches back, and 36 bytes are header and side
    // info. The sum of 547 exceeds the source's 417-byte frames, so the carrier needs a higher bit
    // rate. The check also keeps the tail below inside the vector.
    ASSERT_GE(carrier.size(), 36u + 511u);
    const ByteVector tail(carrier.end() - 511, carrier.end());
    ByteVector wanted;
    // 511 - 381 = 130 bytes come from the end of frame 47. Frame 48 then joins without its first
    // 36 bytes, because headers and side info are not part of the main data that frames reach back
    // into.
    for (std::size_t i = 47 * FrameBytes + FrameBytes - 130; i < 47 * FrameBytes + FrameBytes; ++i)
        wanted.push_back(m_audio[i]);
    wanted.insert(wanted.end(), m_audio.begin() + 48 * FrameBytes + 36,
                  m_audio.begin() + 49 * FrameBytes);
    EXPECT_TRUE(BytesEqual(wanted, tail));
}

TEST_F(SplitSourceTest, WritesPiecesWithTheirHeaderFrames)
{
    SplitPlan plan = PlanSplit(At({50 * FrameSeconds}));
    ASSERT_TRUE(plan.Ok()) << plan.Error;
    std::atomic<std::int64_t> done{0};
    const SplitResult result = WriteSplit(plan, m_source, false, std::stop_token(), done);
    ASSERT_EQ(result.Status, SplitStatus::Done) << result.FileName << ": " << result.Reason;
    EXPECT_EQ(done.load(), plan.TotalBytes);
    const std::vector<std::uint16_t> delays{576, 2 * 1152 - DecoderDelay};
    const std::vector<std::uint16_t> paddings{0, 1000};
    // The second piece counts its 50 frames plus the carrier and frame 49; the header frame itself
    // is not counted.
    const std::vector<std::uint32_t> frames{50, 52};
    // The carrier's bit rate differs from the source's: the second piece's frames are mixed.
    const std::vector<HeaderFrameKind> kinds{HeaderFrameKind::Info, HeaderFrameKind::Xing};
    for (std::size_t i = 0; i < 2; ++i) {
        const SplitPieceRec& piece = plan.Pieces[i];
        const ByteVector bytes = ReadFileBytes(piece.FileName);
        const auto tagLength = static_cast<std::ptrdiff_t>(piece.Tag.Length());
        // The piece's own ID3v2 tag comes first and has to be skipped to reach the header frame.
        const ByteVector stream(bytes.begin() + tagLength, bytes.end());
        const HeaderFrameInfo header = ReadHeaderFrame(stream);
        ASSERT_EQ(header.Kind, kinds[i]) << i;
        EXPECT_EQ(header.Frames, frames[i]) << i;
        EXPECT_EQ(header.EncoderDelay, delays[i]) << i;
        EXPECT_EQ(header.EncoderPadding, paddings[i]) << i;
        EXPECT_EQ(header.MusicLength, stream.size()) << i;
        // Behind the header frame: the lead-in, then the source's bytes as they are.
        ByteVector expected = piece.CarrierFrame;
        // StartByte and EndByte count from the start of the source file, while m_audio begins
        // behind the header frame. For the second piece this gives 49 * 417 = 20433 up to 41700.
        const auto from = static_cast<std::ptrdiff_t>(piece.StartByte - std::ssize(m_header));
        const auto to = static_cast<std::ptrdiff_t>(piece.EndByte - std::ssize(m_header));
        expected.insert(expected.end(), m_audio.begin() + from, m_audio.begin() + to);
        // Skipping m_header's size relies on the piece's header frame being as long as the
        // source's.
        EXPECT_TRUE(
            BytesEqual(expected, ByteVector(stream.begin() + std::ssize(m_header), stream.end())))
            << i;
        TID3v2 tag;
        ASSERT_TRUE(tag.LoadFromFile(piece.FileName));
        EXPECT_EQ(tag.Title(), "book " + std::to_string(i + 1));
        EXPECT_EQ(tag.Track(), i + 1);
    }
    // The source and two pieces: no temporary file may remain.
    EXPECT_EQ(std::distance(fs::directory_iterator(m_dir.Path()), fs::directory_iterator()), 3);
}

// A stop before the first piece, or a name that exists, leaves nothing but what stood there.
TEST_F(SplitSourceTest, StopAndExistingNameLeaveNothingBehind)
{
    const SplitPlan plan = PlanSplit(At({1.0}));
    ASSERT_TRUE(plan.Ok()) << plan.Error;
    std::atomic<std::int64_t> done{0};
    std::stop_source stop;
    stop.request_stop();
    EXPECT_EQ(WriteSplit(plan, m_source, false, stop.get_token(), done).Status,
              SplitStatus::Aborted);
    EXPECT_EQ(std::distance(fs::directory_iterator(m_dir.Path()), fs::directory_iterator()), 1);

    // The second name is the one taken, so the test also shows that the first piece does not stay
    // behind when a later one cannot be written.
    WriteFileBytes(plan.Pieces[1].FileName, BytesOf("old"));
    const SplitResult result = WriteSplit(plan, m_source, false, std::stop_token(), done);
    EXPECT_EQ(result.Status, SplitStatus::Failed);
    EXPECT_EQ(result.FileName, plan.Pieces[1].FileName);
    EXPECT_EQ(result.Reason, "exists");
    EXPECT_EQ(std::distance(fs::directory_iterator(m_dir.Path()), fs::directory_iterator()), 2);
    EXPECT_TRUE(BytesEqual(BytesOf("old"), ReadFileBytes(plan.Pieces[1].FileName)));
    EXPECT_FALSE(fs::exists(plan.Pieces[0].FileName));

    // Allowed to replace, the split goes through, the thread's way too.
    TSplitThread worker(plan, m_source, true);
    // The result is read only after Finished() turns true; the worker needs no separate call to
    // start.
    while (!worker.Finished())
        std::this_thread::yield();
    EXPECT_EQ(worker.Result().Status, SplitStatus::Done);
    EXPECT_EQ(worker.BytesDone(), worker.TotalBytes());
    // More than the three bytes of "old", so the file was really replaced.
    EXPECT_GT(fs::file_size(plan.Pieces[1].FileName), 3u);
}

struct RefusalCase {
    std::string Name;
    SplitWay Way;
    std::vector<double> Times;
    std::int64_t MaxSize;
    std::string Pattern;
    std::string Error; // the start of the refusal
};

// The source comes from the fixture and the row from WithParamInterface, because SplitSourceTest
// itself takes no parameter.
class SplitRefusalTest : public SplitSourceTest,
                         public ::testing::WithParamInterface<RefusalCase> {};

TEST_P(SplitRefusalTest, Refuses)
{
    const RefusalCase& row = GetParam();
    SplitRequestRec request = At(row.Times);
    request.Way = row.Way;
    request.MaxSize = row.MaxSize;
    // The rows are built before SetUp has chosen the temporary path, so "SOURCE" stands for it
    // until here.
    request.NamePattern = row.Pattern == "SOURCE" ? m_source : row.Pattern;
    const SplitPlan plan = PlanSplit(request);
    // Only the start is compared. If the plan were accepted, its Error would be empty and differ
    // from the row's text.
    EXPECT_EQ(plan.Error.substr(0, row.Error.size()), row.Error) << plan.Error;
    EXPECT_TRUE(plan.Pieces.empty());
}

// The audio lasts 100 * 26.12 ms = 2.61 s, shown as 0:00:02. A cut exactly at its end is not
// beyond it, yet leaves piece 2 empty. The cuts at 1.0 and 1.001 s are 38.28 and 38.32 frames, so
// both fall on frame 38. The limit of 1 << 20 bytes exceeds the whole source, so one piece results
// and only its name can be at fault.
INSTANTIATE_TEST_SUITE_P(
    Cases, SplitRefusalTest,
    ::testing::Values(RefusalCase{"NoChapters", SplitWay::Chapters, {}, 0, "", "has no chapters"},
                      RefusalCase{"BeyondTheEnd",
                                  SplitWay::At,
                                  {1.0, 3.0},
                                  0,
                                  "",
                                  "the cut at 0:00:03 lies beyond the end of the audio (0:00:02)"},
                      RefusalCase{
                          "AtTheStart", SplitWay::At, {0.0}, 0, "", "piece 1 would hold no audio"},
                      RefusalCase{"AtTheEnd",
                                  SplitWay::At,
                                  {100 * FrameSeconds},
                                  0,
                                  "",
                                  "piece 2 would hold no audio: its cut lies at the end"},
                      RefusalCase{"SameFrame",
                                  SplitWay::At,
                                  {1.0, 1.001},
                                  0,
                                  "",
                                  "piece 2 would hold no audio: its cut is not behind"},
                      RefusalCase{"SizeHoldsNoFrame",
                                  SplitWay::MaxSize,
                                  {},
                                  4500,
                                  "",
                                  "a piece of at most 4500 bytes holds no frame"},
                      RefusalCase{"NamesClash",
                                  SplitWay::At,
                                  {1.0},
                                  0,
                                  "same.mp3",
                                  "pieces 1 and 2 would both be named same.mp3"},
                      RefusalCase{"NamedAsSource",
                                  SplitWay::MaxSize,
                                  {},
                                  1 << 20,
                                  "SOURCE",
                                  "piece 1 would be named as the file itself"}),
    test::RowName());

TEST_F(SplitSourceTest, CueSheetOfAnotherFileAndNoAudio)
{
    SplitRequestRec request = At({});
    request.Way = SplitWay::CueSheet;
    request.CueSheetName = File("other.cue");
    // The temporary stream closes at the end of the statement, so the sheet is complete on disk
    // before PlanSplit reads it.
    std::ofstream(request.CueSheetName)
        << "FILE \"C:\\Music\\other.mp3\" MP3\nTRACK 01 AUDIO\nINDEX 01 00:00:00\n";
    EXPECT_EQ(PlanSplit(request).Error, "CUE sheet " + request.CueSheetName +
                                            " is the sheet of \"other.mp3\", not of book.mp3");
    // Opening the file again empties it first. The folder and the case of the name are ignored in
    // the match, so BOOK.MP3 belongs to book.mp3. INDEX counts minutes, seconds and 1/75 s, which
    // puts track 2 at 1 s; track 1 at zero starts the first piece and makes no cut of its own.
    std::ofstream(request.CueSheetName)
        << "FILE \"C:\\Music\\BOOK.MP3\" MP3\nTRACK 01 AUDIO\nTITLE \"A\"\nINDEX 01 00:00:00\n"
           "TRACK 02 AUDIO\nTITLE \"B\"\nINDEX 01 00:01:00\n";
    const SplitPlan plan = PlanSplit(request);
    ASSERT_TRUE(plan.Ok()) << plan.Error;
    ASSERT_EQ(plan.Pieces.size(), 2u);
    EXPECT_EQ(plan.Pieces[1].Title, "B");
    EXPECT_EQ(plan.Pieces[1].FirstFrame, 38); // 1 s is 38.28 frames

    // A run of 'x' holds no byte of 0xFF, so no frame sync can be found in it.
    WriteFileBytes(File("text.mp3"), BytesOf(std::string(5000, 'x')));
    request = At({1.0});
    request.SourceName = File("text.mp3");
    EXPECT_EQ(PlanSplit(request).Error, "holds no MPEG audio");
}

} // namespace
} // namespace varnholt::test
