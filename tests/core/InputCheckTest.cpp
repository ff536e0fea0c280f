/*
 * Runs CheckInput on real files in a temporary folder and compares the refusal, the error text and
 * the figures it returns with what was written there. The returned record goes on to InputTaken,
 * which applies a tolerance, and to MergeRangeEnd, which gives the end of the part to copy. A test
 * passes one analyser to all its calls, so what it reports afterwards belongs to the latest read.
 */
#include "merge/InputCheck.h"

#include "formats/ID3v1.h"
#include "formats/MPEGaudio.h"
#include "tests/support/FrameBuilder.h"
#include "tests/support/TagBuilders.h"
#include "tests/support/TempDir.h"

#include <filesystem>
#include <gtest/gtest.h>
#include <sys/stat.h>

namespace varnholt {
namespace {

using test::ByteVector;
using test::Concat;

class InputCheckTest : public test::TempDirTest {
protected:
    std::string Write(const std::string& name, const ByteVector& bytes)
    {
        const std::string path = File(name);
        test::WriteFileBytes(path, bytes);
        return path;
    }
    TMPEGaudio m_analyser;
};

// Every refusal, in the order the check finds them, and what each tolerance lets pass.
TEST_F(InputCheckTest, RefusalsAndTolerances)
{
    const ByteVector audio = test::MakeFrames(test::FrameSpec{}, 30);
    Write("ok.mp3", audio);
    Write("ok.wav", audio);
    // The letter x is 0x78, so these 600 bytes hold no 0xFF and no frame header can be found in
    // them.
    Write("text.mp3", test::BytesOf(std::string(600, 'x')));
    std::filesystem::create_directory(File("folder.mp3"));
    // Nobody writes to this pipe. A plain blocking open for reading would wait forever, so the
    // check has to recognise it without such an open.
    ASSERT_EQ(::mkfifo(File("fifo.mp3").c_str(), 0600), 0);
    struct Row {
        const char* Name;
        InputRefusal Refusal;
        const char* ErrorText;
        bool TakenInvalid; // with Tolerance::InvalidAudio
        bool TakenUnread;  // with Tolerance::UnreadToo
    };
    // ok.wav has the same bytes as ok.mp3, so its name alone gets it refused, while missing.wav
    // shows that absence is found before the name is judged. Even UnreadToo does not let a missing
    // file or a wrong name pass.
    const Row rows[] = {
        {"ok.mp3", InputRefusal::None, "", true, true},
        {"missing.mp3", InputRefusal::Missing, "No such file or directory", false, false},
        {"missing.wav", InputRefusal::Missing, "No such file or directory", false, false},
        {"ok.wav", InputRefusal::NotMPEGName, "", false, false},
        {"folder.mp3", InputRefusal::NotAFile, "Is a directory", false, true},
        {"fifo.mp3", InputRefusal::NotAFile, "not a regular file", false, true},
        {"text.mp3", InputRefusal::NoValidAudio, "", true, true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.Name);
        const InputCheckRec check = CheckInput(File(row.Name), m_analyser);
        EXPECT_EQ(check.Refusal, row.Refusal);
        EXPECT_EQ(check.ErrorText, row.ErrorText);
        EXPECT_EQ(InputTaken(check, Tolerance::None), row.Refusal == InputRefusal::None);
        EXPECT_EQ(InputTaken(check, Tolerance::InvalidAudio), row.TakenInvalid);
        EXPECT_EQ(InputTaken(check, Tolerance::UnreadToo), row.TakenUnread);
        // The path is filled in for refused inputs too, so a caller can still show which file a
        // row stands for.
        EXPECT_EQ(check.Row.FileName, File(row.Name));
        EXPECT_EQ(check.Merge.FileName, File(row.Name));
    }
    // Without the name check any name is read.
    EXPECT_EQ(CheckInput(File("ok.wav"), m_analyser, false).Refusal, InputRefusal::None);
    // The loop ended with text.mp3, which has no audio, so a valid analysis here can only come
    // from the read of ok.wav just above.
    EXPECT_TRUE(m_analyser.Valid());
}

// The row, the merge record and the analysis come from one read; the Lyrics3 block is measured
// also in a file without audio, whose row shows its size on disk.
TEST_F(InputCheckTest, FiguresOfOneRead)
{
    const ByteVector lyrics = test::BuildLyrics3v2(test::Lyrics3v2Field("LYR", "la la"));
    const ByteVector id3v1 = test::TID3v1Builder().Build();
    const ByteVector audio = test::MakeFrames(test::FrameSpec{}, 30);
    const auto lyricsSize = static_cast<std::int64_t>(lyrics.size());

    const std::string tagged = Write("tagged.mp3", Concat({audio, lyrics, id3v1}));
    const InputCheckRec check = CheckInput(tagged, m_analyser);
    EXPECT_EQ(check.Refusal, InputRefusal::None);
    EXPECT_EQ(check.Row.Lyrics3Size, lyricsSize);
    // An ID3v1 tag is always 128 bytes long.
    EXPECT_EQ(check.Row.FileLength, static_cast<std::int64_t>(audio.size() + lyrics.size() + 128));
    EXPECT_TRUE(check.Row.Valid);
    EXPECT_EQ(check.Merge.Lyrics3Size, lyricsSize);
    EXPECT_TRUE(check.Merge.HasID3v1);
    // The audio starts at offset 0, so the end of the range equals its size: the Lyrics3 block and
    // the ID3v1 tag stay outside.
    EXPECT_EQ(MergeRangeEnd(check.Merge), static_cast<std::int64_t>(audio.size()));

    const ByteVector noise = test::BytesOf(std::string(700, 'x'));
    const std::string silent = Write("silent.mp3", Concat({noise, lyrics, id3v1}));
    const InputCheckRec none = CheckInput(silent, m_analyser);
    EXPECT_EQ(none.Refusal, InputRefusal::NoValidAudio);
    EXPECT_EQ(m_analyser.Lyrics3().Size(), lyricsSize); // kept through the cleared analysis
    EXPECT_FALSE(m_analyser.ID3v1().Exists());
    EXPECT_EQ(none.Row.Lyrics3Size, lyricsSize);
    EXPECT_EQ(none.Row.FileLength, static_cast<std::int64_t>(noise.size() + lyrics.size() + 128));
    EXPECT_EQ(MergeRangeEnd(none.Merge) - none.Merge.AudioStart, 0); // nothing to copy
}

} // namespace
} // namespace varnholt
