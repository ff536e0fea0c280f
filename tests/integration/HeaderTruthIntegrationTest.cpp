// Header frames true to the file they open, on lame-made files. A join's rebuilt LAME extension
// speaks for the whole output: no ReplayGain of one input, the first input's delay, the last
// input's padding only when its last frame is kept, both CRCs right; mpg123 decodes it without
// complaint and mp3val finds nothing wrong. The analysis does not take a Xing or "Info" count
// that does not fit the audio range (a file cut down, zeros behind the frames, two files joined
// by cat): the frames walked count, as ffprobe and mpg123 count them.

#include "formats/MPEGaudio.h"
#include "formats/VBRFrame.h"
#include "merge/MergeJob.h"
#include "tests/support/FakeMergeSink.h"
#include "tests/support/MergeRequests.h"
#include "tests/support/RealFiles.h"
#include "tests/support/RowName.h"
#include "tests/support/TempDir.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdlib>
#include <gtest/gtest.h>
#include <optional>
#include <span>
#include <sstream>
#include <string>
#include <vector>

namespace varnholt::test {
namespace {

constexpr double FrameSeconds = 1152.0 / 44100;

// The LAME extension of a file's first frame, field by field (MPEG 1 stereo: the Xing fields at
// 36, the extension 120 bytes behind them), read from the bytes.
struct LameFields {
    bool Found = false;
    std::uint32_t Peak = 0;
    std::uint16_t RadioGain = 0;
    std::uint16_t AudiophileGain = 0;
    int Delay = 0;
    int Padding = 0;
    std::uint32_t MusicLength = 0;
    std::uint16_t MusicCRC = 0;
    std::uint16_t TagCRC = 0;
    bool TagCRCRight = false;   // the CRC of the frame's bytes in front of it
    bool MusicCRCRight = false; // the CRC of the bytes behind the frame up to the music's end
};

std::uint32_t BigEndian(const ByteVector& bytes, std::size_t at, std::size_t width)
{
    std::uint32_t value = 0;
    for (std::size_t i = 0; i < width; ++i)
        value = (value << 8) | bytes[at + i];
    return value;
}

LameFields ReadLameFields(const std::string& path)
{
    LameFields fields;
    const ByteVector bytes = ReadFileBytes(path);
    const auto frame = static_cast<std::size_t>(ID3v2TagSizeOf(bytes));
    const std::size_t lame = frame + 36 + 120;
    if (bytes.size() < lame + 36 ||
        std::string(bytes.begin() + static_cast<std::ptrdiff_t>(lame),
                    bytes.begin() + static_cast<std::ptrdiff_t>(lame + 4)) != "LAME")
        return fields;
    fields.Found = true;
    fields.Peak = BigEndian(bytes, lame + 11, 4);
    fields.RadioGain = static_cast<std::uint16_t>(BigEndian(bytes, lame + 15, 2));
    fields.AudiophileGain = static_cast<std::uint16_t>(BigEndian(bytes, lame + 17, 2));
    fields.Delay = static_cast<int>(BigEndian(bytes, lame + 21, 3) >> 12);
    fields.Padding = static_cast<int>(BigEndian(bytes, lame + 21, 3) & 0xFFF);
    fields.MusicLength = BigEndian(bytes, lame + 28, 4);
    fields.MusicCRC = static_cast<std::uint16_t>(BigEndian(bytes, lame + 32, 2));
    fields.TagCRC = static_cast<std::uint16_t>(BigEndian(bytes, lame + 34, 2));
    fields.TagCRCRight =
        Crc16(std::span<const std::uint8_t>(bytes).subspan(frame, lame + 34 - frame)) ==
        fields.TagCRC;
    // The frame's length from its header: MPEG 1 Layer III, 144 * rate / sampling rate + padding.
    static constexpr std::array<int, 16> Rates = {0,   32,  40,  48,  56,  64,  80,  96,
                                                  112, 128, 160, 192, 224, 256, 320, 0};
    const std::size_t length =
        static_cast<std::size_t>(144 * Rates[bytes[frame + 2] >> 4] * 1000 / 44100) +
        ((bytes[frame + 2] >> 1) & 1u);
    const std::size_t musicEnd = frame + fields.MusicLength;
    fields.MusicCRCRight = musicEnd <= bytes.size() && musicEnd >= frame + length &&
                           Crc16(std::span<const std::uint8_t>(bytes).subspan(
                               frame + length, musicEnd - frame - length)) == fields.MusicCRC;
    return fields;
}

std::string Lowered(std::string text)
{
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

// What ffprobe lists as the side data of the audio stream ("Replay Gain", ...).
std::string SideData(const std::string& path)
{
    return RunCommand("ffprobe -v error -select_streams a:0 -show_entries "
                      "stream_side_data=side_data_type -of csv=p=0 " +
                      ShellQuote(path))
        .Output;
}

// Frames mpg123 decodes ("> 349+000" ends its verbose count).
std::int64_t Mpg123Frames(const std::string& path)
{
    const std::string text =
        RunCommand("mpg123 -t -v " + ShellQuote(path) + " 2>&1 | tr '\\r' '\\n'").Output;
    std::istringstream lines(text);
    std::string line;
    std::int64_t frames = -1;
    while (std::getline(lines, line))
        if (line.rfind("> ", 0) == 0 && line.find('+') != std::string::npos)
            frames = std::strtoll(line.c_str() + 2, nullptr, 10);
    return frames;
}

// The byte offsets of the audio frames ffprobe reads.
std::vector<std::int64_t> PacketPositions(const std::string& path)
{
    const std::string text = RunCommand("ffprobe -v error -select_streams a:0 -show_entries "
                                        "packet=pos -of csv=p=0 " +
                                        ShellQuote(path))
                                 .Output;
    std::vector<std::int64_t> positions;
    std::istringstream lines(text);
    std::string line;
    while (std::getline(lines, line))
        if (!line.empty())
            positions.push_back(std::strtoll(line.c_str(), nullptr, 10));
    return positions;
}

ByteVector Head(const ByteVector& bytes, std::size_t length)
{
    return ByteVector(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(length));
}

class HeaderTruthIntegrationTest : public TempDirTest {
protected:
    void SetUp() override
    {
        for (const char* tool : {"lame", "ffmpeg", "ffprobe", "mpg123"})
            if (!ToolAvailable(tool))
                GTEST_SKIP() << tool << " is missing";
    }

    // Joins `inputs` into `name` with the header frame rebuilt, an ID3v2 tag and chapters.
    std::string Join(const std::vector<std::string>& inputs, const std::string& name)
    {
        const std::string output = File(name);
        TMergeJob job;
        TFakeMergeSink sink;
        EXPECT_TRUE(job.StartMerge(HeaderAndChaptersRequest(inputs, output, TagFlagID3v2), sink));
        const auto result = job.HandleMergeDone(sink.WaitDone());
        EXPECT_TRUE(result && result->Ok());
        return output;
    }

    // mpg123 decodes the output without a word on its counts or its gapless figures; mp3val
    // finds nothing wrong.
    static void ExpectDecodersContent(const std::string& path)
    {
        const std::string decode = RunCommand("mpg123 -t " + ShellQuote(path) + " 2>&1").Output;
        EXPECT_EQ(Lowered(decode).find("frankenstein"), std::string::npos) << decode;
        EXPECT_EQ(Lowered(decode).find("gapless"), std::string::npos) << decode;
        if (ToolAvailable("mp3val")) {
            const std::string check = RunCommand("mp3val " + ShellQuote(path) + " 2>&1").Output;
            EXPECT_EQ(check.find("WARNING"), std::string::npos) << check;
            EXPECT_EQ(check.find("ERROR"), std::string::npos) << check;
        }
    }
};

TEST_F(HeaderTruthIntegrationTest, JoinOfALoudAndAQuietFileCarriesNoReplayGain)
{
    const std::string loud = File("loud.mp3");
    const std::string quiet = File("quiet.mp3");
    // lame measures the peak too when it decodes what it encodes.
    ASSERT_TRUE(MakeMp3(loud, "-b 128 --replaygain-accurate", ToneSpec{2.0}));
    ASSERT_TRUE(MakeMp3(quiet, "-b 128 --replaygain-accurate --scale 0.05", ToneSpec{1.5}));
    const LameFields first = ReadLameFields(loud);
    const LameFields last = ReadLameFields(quiet);
    // The fixture shows the fault: lame measured each input, and they differ.
    ASSERT_TRUE(first.Found && last.Found);
    ASSERT_NE(first.RadioGain, 0);
    ASSERT_NE(first.RadioGain, last.RadioGain);
    ASSERT_NE(first.Peak, 0u);
    ASSERT_NE(SideData(loud).find("Replay Gain"), std::string::npos);

    const std::string output = Join({loud, quiet}, "joined.mp3");
    const LameFields joined = ReadLameFields(output);
    ASSERT_TRUE(joined.Found);
    EXPECT_EQ(joined.Peak, 0u);
    EXPECT_EQ(joined.RadioGain, 0);
    EXPECT_EQ(joined.AudiophileGain, 0);
    EXPECT_EQ(joined.Delay, first.Delay);
    EXPECT_EQ(joined.Padding, last.Padding);
    const ByteVector bytes = ReadFileBytes(output);
    EXPECT_EQ(joined.MusicLength, bytes.size() - static_cast<std::size_t>(ID3v2TagSizeOf(bytes)));
    EXPECT_TRUE(joined.TagCRCRight);
    EXPECT_TRUE(joined.MusicCRCRight);
    EXPECT_EQ(SideData(output).find("Replay Gain"), std::string::npos) << SideData(output);
    ExpectDecodersContent(output);
}

TEST_F(HeaderTruthIntegrationTest, LastInputsCutOffFrameDroppedLeavesNoPadding)
{
    const std::string first = File("first.mp3");
    const std::string whole = File("whole.mp3");
    ASSERT_TRUE(MakeMp3(first, "-b 128", ToneSpec{1.5}));
    ASSERT_TRUE(MakeMp3(whole, "-b 128", ToneSpec{2.0}));
    // The last input ends 100 bytes into its last frame, as a download that stopped does.
    const ByteVector bytes = ReadFileBytes(whole);
    const std::vector<std::int64_t> frames = PacketPositions(whole);
    ASSERT_GT(frames.size(), 2u);
    const std::string cut = File("cut.mp3");
    WriteFileBytes(cut, Head(bytes, static_cast<std::size_t>(frames.back()) + 100));
    ASSERT_NE(ReadLameFields(cut).Padding, 0);

    const std::string output = Join({first, cut}, "joined.mp3");
    const LameFields joined = ReadLameFields(output);
    ASSERT_TRUE(joined.Found);
    EXPECT_EQ(joined.Padding, 0);
    EXPECT_EQ(joined.Delay, ReadLameFields(first).Delay);
    EXPECT_TRUE(joined.TagCRCRight);
    EXPECT_TRUE(joined.MusicCRCRight);
    // Every frame kept is decoded: the first input's and the last one's but its cut-off frame.
    EXPECT_EQ(Mpg123Frames(output), Mpg123Frames(first) + Mpg123Frames(cut));
    ExpectDecodersContent(output);
}

struct CountCase {
    const char* Name;
    // Makes the file to analyse from lame files it makes in `folder`; false when a tool failed.
    bool (*Make)(TTempDir& folder, const std::string& path);
    std::int64_t Frames; // what mpg123 counts; -1: whatever it counts
};

bool InfoFrameFortyFramesAndZeros(TTempDir& folder, const std::string& path)
{
    const std::string source = folder.File("source.mp3");
    if (!MakeMp3(source, "-b 128", ToneSpec{3.0}))
        return false;
    const std::vector<std::int64_t> frames = PacketPositions(source);
    if (frames.size() < 40)
        return false;
    // The "Info" frame and 39 audio frames, then 20,000 zero bytes.
    WriteFileBytes(path, Concat({Head(ReadFileBytes(source), static_cast<std::size_t>(frames[39])),
                                 ByteVector(20000, 0)}));
    return true;
}

bool TwoFilesJoinedByCat(TTempDir& folder, const std::string& path)
{
    const std::string a = folder.File("a.mp3");
    const std::string b = folder.File("b.mp3");
    if (!MakeMp3(a, "-b 128", ToneSpec{5.0}) || !MakeMp3(b, "-b 128", ToneSpec{4.0}))
        return false;
    WriteFileBytes(path, Concat({ReadFileBytes(a), ReadFileBytes(b)}));
    return true;
}

bool VbrFileCutToHalfItsFrames(TTempDir& folder, const std::string& path)
{
    const std::string source = folder.File("source.mp3");
    if (!MakeMp3(source, "-V 2", ToneSpec{4.0}))
        return false;
    const std::vector<std::int64_t> frames = PacketPositions(source);
    if (frames.size() < 10)
        return false;
    // Cut at a frame's start; the Xing header still counts the whole file.
    WriteFileBytes(
        path, Head(ReadFileBytes(source), static_cast<std::size_t>(frames[frames.size() / 2])));
    return true;
}

class HeaderCountTest : public HeaderTruthIntegrationTest,
                        public ::testing::WithParamInterface<CountCase> {};

TEST_P(HeaderCountTest, AnalysisCountsTheFramesDecodersFind)
{
    const CountCase& row = GetParam();
    const std::string path = File("file.mp3");
    TTempDir sources;
    ASSERT_TRUE(row.Make(sources, path));
    const std::optional<ProbeInfo> probe = ProbeAudio(path);
    ASSERT_TRUE(probe.has_value());
    const std::int64_t decoded = Mpg123Frames(path);
    // ffprobe takes a run of zeros behind the frames for one more packet.
    ASSERT_NEAR(static_cast<double>(probe->Packets), static_cast<double>(decoded), 1.0);
    if (row.Frames >= 0) {
        ASSERT_EQ(decoded, row.Frames);
    }

    TMPEGaudio analyser;
    analyser.LoadFromFile(path);
    ASSERT_TRUE(analyser.Valid());
    EXPECT_EQ(analyser.FramesFrom(), FrameCountSource::Walk);
    EXPECT_EQ(std::int64_t{analyser.FrameCount()}, decoded);
    EXPECT_NEAR(analyser.Duration(), static_cast<double>(decoded) * FrameSeconds, 1e-9);
}

INSTANTIATE_TEST_SUITE_P(
    Files, HeaderCountTest,
    ::testing::Values(
        // The range holds 87 frames' bytes at 128 kbit/s: no estimate from them.
        CountCase{"InfoFrameFortyFramesAndZeros", InfoFrameFortyFramesAndZeros, 39},
        // The first file's "Info" frame counts its 193 frames (5.04 s); the second's frame is
        // one more frame: 193 + 1 + 155, 9.12 s.
        CountCase{"TwoFilesJoinedByCat", TwoFilesJoinedByCat, 349},
        CountCase{"VbrFileCutToHalfItsFrames", VbrFileCutToHalfItsFrames, -1}),
    RowName());

} // namespace
} // namespace varnholt::test
