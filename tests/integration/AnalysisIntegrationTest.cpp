// The analyser on real files made by lame and ffmpeg (tags by lame, ffmpeg and mutagen), compared
// with what ffprobe says of the same file and with where the tags lie in its bytes.

#include "formats/MPEGaudio.h"
#include "tests/support/RealFiles.h"
#include "tests/support/RowName.h"
#include "tests/support/TempDir.h"

#include <cmath>
#include <functional>
#include <gtest/gtest.h>
#include <string>

namespace varnholt {
namespace {

using test::ToneSpec;

// One file to make and the one expectation stated by hand; the others come from ffprobe or from
// the bytes of the file.
struct RealFileCase {
    const char* Name;
    const char* FileName;
    // Makes the file at the given path; false when a tool failed.
    std::function<bool(const std::string&)> Make;
    bool HasXing; // a Xing header in the first frame
};

// The sampling rates of the three versions do not overlap: 32000 to 48000 Hz, 16000 to 24000 Hz
// and 8000 to 12000 Hz. The rate alone therefore settles the version.
std::string ExpectedVersion(unsigned sampleRate)
{
    if (sampleRate >= 32000)
        return "MPEG 1";
    if (sampleRate >= 16000)
        return "MPEG 2";
    return "MPEG 2.5";
}

// A codec name other than mp3 and mp2 ends as Layer I, so an unexpected one shows up as a mismatch
// in the test.
std::string ExpectedLayer(const std::string& codecName)
{
    if (codecName == "mp3")
        return "Layer III";
    if (codecName == "mp2")
        return "Layer II";
    return "Layer I";
}

// Stops at the first tool that is missing. Mutagen is a Python module and not a program, so it is
// asked for last, once the interpreter is known to be there.
bool FindToolsMissing()
{
    for (const char* tool : {"lame", "ffmpeg", "ffprobe", VARNHOLT_PYTHON})
        if (!test::ToolAvailable(tool))
            return true;
    return !test::MutagenAvailable();
}

bool ToolsMissing()
{
    // A local static is set on the first call only, so the tools are looked up once per process
    // and not again for each file.
    static const bool missing = FindToolsMissing();
    return missing;
}

// Takes the parameter through WithParamInterface because TempDirTest already brings the googletest
// base class; TestWithParam would add a second one.
class RealFileTest : public test::TempDirTest, public ::testing::WithParamInterface<RealFileCase> {
protected:
    void SetUp() override
    {
        // Skipping in SetUp keeps the test body from running, so no file is made with a tool that
        // is absent.
        if (ToolsMissing())
            GTEST_SKIP() << "lame, ffmpeg, ffprobe or python3-mutagen is missing";
    }
};

TEST_P(RealFileTest, AgreesWithFfprobeAndTheTagPositions)
{
    const auto& row = GetParam();
    const std::string path = File(row.FileName);
    // Making the file comes first, as the probe and the byte checks below both read it from disk.
    ASSERT_TRUE(row.Make(path)) << "could not make " << row.FileName;
    const auto probe = test::ProbeAudio(path);
    ASSERT_TRUE(probe.has_value());
    const test::ByteVector bytes = test::ReadFileBytes(path);
    // The tag figures are taken from the raw bytes by test helpers, so the analyser is not
    // compared with itself.
    const std::int64_t tagSize = test::ID3v2TagSizeOf(bytes);
    const bool hasID3v1 = test::HasID3v1Tag(bytes);

    TMPEGaudio analyser;
    EXPECT_TRUE(analyser.LoadFromFile(path));
    // Fatal, because the checks below use the frame header and divide by the sampling rate.
    ASSERT_TRUE(analyser.FrameHeader().Found);
    EXPECT_TRUE(analyser.Valid());

    // Where the tags lie.
    EXPECT_EQ(analyser.FileLength(), static_cast<std::int64_t>(bytes.size()));
    EXPECT_EQ(analyser.ID3v2().Exists(), tagSize > 0);
    if (tagSize > 0) {
        // Byte 3 of an ID3v2 tag is its major version, 3 for ID3v2.3 and 4 for ID3v2.4. Without a
        // tag at the front that byte would belong to a frame.
        EXPECT_EQ(analyser.ID3v2().VersionID(), bytes[3]);
    }
    // The first frame must follow the tag directly; in a file without one, both positions are 0.
    EXPECT_EQ(analyser.AudioStart(), tagSize);
    EXPECT_EQ(analyser.FrameHeader().Position, tagSize);
    EXPECT_EQ(analyser.ID3v1().Exists(), hasID3v1);
    // An ID3v1 tag is the last 128 bytes of a file and does not count as audio.
    EXPECT_EQ(analyser.AudioEnd(), static_cast<std::int64_t>(bytes.size()) - (hasID3v1 ? 128 : 0));
    EXPECT_FALSE(analyser.Lyrics3().Exists());

    // What ffprobe says.
    EXPECT_EQ(analyser.SampleRate(), probe->SampleRate);
    // Compares two yes-or-no answers, so the stereo modes need not be told apart: ffprobe reports
    // just the number of channels.
    EXPECT_EQ(analyser.ChannelMode() == "Mono", probe->Channels == 1) << analyser.ChannelMode();
    EXPECT_EQ(analyser.Version(), ExpectedVersion(probe->SampleRate));
    EXPECT_EQ(analyser.Layer(), ExpectedLayer(probe->CodecName));
    // ffprobe's own duration of a CBR file is an estimate from the bit rate that counts a
    // trailing ID3v1 tag as audio (32 ms at 32 kbit/s); the frames it reads are exact.
    const double frameSeconds =
        8.0 * GetCoefficient(analyser.FrameHeader()) / analyser.SampleRate();
    // The coefficient times 8 is the number of samples in a frame. With 1152 samples at 44100 Hz a
    // frame lasts about 26 ms, so 100 packets make about 2.6 s.
    const double probedSeconds = static_cast<double>(probe->Packets) * frameSeconds;
    // One frame of difference is allowed; the factor 1.001 absorbs rounding when the difference is
    // exactly one frame.
    EXPECT_LE(std::abs(analyser.Duration() - probedSeconds), frameSeconds * 1.001)
        << "duration " << analyser.Duration() << " s, ffprobe " << probedSeconds << " s ("
        << probe->Packets << " frames, stated " << probe->Duration << " s), one frame "
        << frameSeconds << " s";
    EXPECT_LE(std::abs(analyser.FrameCount() - probe->Packets), 1)
        << "frames " << analyser.FrameCount() << ", ffprobe " << probe->Packets;

    // Found stands for a variable bit rate header. The "Info" frame of a constant bit rate file
    // does not count, which is why the rows made with a fixed rate expect false.
    EXPECT_EQ(analyser.VBR().Found, row.HasXing);
    if (row.HasXing) {
        EXPECT_EQ(analyser.VBR().HeaderID, "Xing");
    }
}

// Hands the result of the tool on, so a failure reaches the ASSERT_TRUE around Make in the test.
bool Lame(const std::string& path, const std::string& options, ToneSpec tone)
{
    return test::MakeMp3(path, options, tone);
}

bool Ffmpeg(const std::string& path, const std::string& options, ToneSpec tone)
{
    return test::MakeWithFfmpeg(path, options, tone);
}

// The -V rows are the ones with a variable bit rate and so expect a Xing header. Together the rows
// cover MPEG 1, 2 and 2.5, Layers II and III, mono and stereo, and files with and without tags at
// either end.
INSTANTIATE_TEST_SUITE_P(
    Files, RealFileTest,
    ::testing::Values(
        RealFileCase{
            "LameCbrWithID3v23", "cbr.mp3",
            [](const std::string& p) {
                // --id3v2-only leaves out the tag at the end, so the audio must reach to the last
                // byte.
                return Lame(p, "-b 128 --id3v2-only --tt Title --ta Artist", {3.0, 44100, 2});
            },
            false},
        RealFileCase{"LameVbrXingWithID3v1", "vbr.mp3",
                     [](const std::string& p) {
                         return Lame(p, "-V 4 --id3v1-only --tt Title", {3.0, 44100, 2});
                     },
                     true},
        RealFileCase{"LameMonoMpeg2BothTags", "mono22.mp3",
                     [](const std::string& p) {
                         // --add-id3v2 forces a tag at the front in addition to the ID3v1 tag at
                         // the end, so both limits of the audio are tested.
                         return Lame(p, "-m m -b 32 --add-id3v2 --tt Title", {3.0, 22050, 1});
                     },
                     false},
        RealFileCase{"LameMpeg25At8000", "mpeg25.mp3",
                     [](const std::string& p) {
                         return Lame(p, "-b 16 --add-id3v2 --tt Title", {3.0, 8000, 1});
                     },
                     false},
        RealFileCase{"LameVbrMpeg25At11025", "vbr11.mp3",
                     [](const std::string& p) {
                         // No switch names a tag version here. The test reads from the finished
                         // file which tags lame chose.
                         return Lame(p, "-V 6 --tt Title", {3.0, 11025, 2});
                     },
                     true},
        RealFileCase{"FfmpegMp3WithID3v24AndID3v1", "ff48.mp3",
                     [](const std::string& p) {
                         return Ffmpeg(p,
                                       "-c:a libmp3lame -b:a 160k -metadata title=Title "
                                       "-metadata artist=Artist -write_id3v1 1",
                                       {3.0, 48000, 2});
                     },
                     false},
        RealFileCase{"FfmpegMp3WithID3v23At32000", "ff32.mp3",
                     [](const std::string& p) {
                         // -id3v2_version 3 asks for ID3v2.3 in place of the ID3v2.4 that ffmpeg
                         // writes by default.
                         return Ffmpeg(p,
                                       "-c:a libmp3lame -b:a 96k -id3v2_version 3 "
                                       "-metadata title=Title",
                                       {3.0, 32000, 2});
                     },
                     false},
        RealFileCase{"Layer2WithID3v24AndID3v1", "layer2.mp2",
                     [](const std::string& p) {
                         // The tags go into the finished file, so the encoding has to succeed
                         // first; && skips the tagging when it fails.
                         return Ffmpeg(p, "-c:a mp2 -b:a 192k", {3.0, 44100, 2}) &&
                                test::TagWithMutagen(p, "Zweiter Titel", 4, true, 1000);
                     },
                     false},
        RealFileCase{"Layer2Mpeg2MonoWithID3v23", "layer2mono.mp2",
                     [](const std::string& p) {
                         return Ffmpeg(p, "-c:a mp2 -b:a 64k", {3.0, 22050, 1}) &&
                                test::TagWithMutagen(p, "Titel", 3, false, 300);
                     },
                     false},
        RealFileCase{"Layer2WithoutTags", "plain.mp2",
                     [](const std::string& p) {
                         // With no tags the audio range must be the whole file, from 0 to its
                         // length.
                         return Ffmpeg(p, "-c:a mp2 -b:a 128k", {3.0, 48000, 2});
                     },
                     false}),
    test::RowName());

} // namespace
} // namespace varnholt
