#include "merge/FileDetails.h"

#include "tests/support/FrameBuilder.h"
#include "tests/support/ID3v2Builder.h"
#include "tests/support/PictureBuilders.h"
#include "tests/support/TempDir.h"

#include <condition_variable>
#include <gtest/gtest.h>
#include <mutex>
#include <string>

namespace varnholt {
namespace {

// A loader whose ready call counts and, while held, waits until released: the test decides
// when the loader's thread goes on after handing back a result.
class FileDetailsTest : public test::TempDirTest {
protected:
    void TearDown() override { Release(); } // a failed check never leaves the thread held
    void Hold()
    {
        std::lock_guard lock(m_mutex);
        m_held = true;
    }
    void Release()
    {
        {
            std::lock_guard lock(m_mutex);
            m_held = false;
        }
        m_changed.notify_all();
    }
    void WaitReady(int count)
    {
        std::unique_lock lock(m_mutex);
        m_changed.wait(lock, [&] { return m_ready >= count; });
    }
    std::string Mpeg(const std::string& name, std::size_t frames, const test::ByteVector& tag = {})
    {
        test::ByteVector bytes = tag;
        const test::ByteVector audio = test::MakeFrames(test::FrameSpec{}, frames);
        bytes.insert(bytes.end(), audio.begin(), audio.end());
        test::WriteFileBytes(File(name), bytes);
        return File(name);
    }

    std::mutex m_mutex;
    std::condition_variable m_changed;
    int m_ready = 0;
    bool m_held = false;
    TFileDetailsLoader m_loader{[this] {
        std::unique_lock lock(m_mutex);
        ++m_ready;
        m_changed.notify_all();
        m_changed.wait(lock, [&] { return !m_held; });
    }};
};

TEST_F(FileDetailsTest, LoadsTheAnalysisAndTheCover)
{
    test::TID3v2Builder tag(3);
    tag.Frame("APIC", test::ApicContent(0, "image/jpeg", 3, u"", test::JpegImage(600, 400)));
    const std::string file = Mpeg("cover.mp3", 30, tag.Build());
    EXPECT_EQ(m_loader.Load(file), 1U);
    WaitReady(1);
    std::optional<FileDetailsRec> details = m_loader.Take();
    ASSERT_TRUE(details);
    EXPECT_EQ(details->Request, 1U);
    EXPECT_EQ(details->FileName, file);
    EXPECT_TRUE(details->Analysis.Valid());
    EXPECT_EQ(details->Analysis.FrameCount(), 30);
    ASSERT_TRUE(details->Cover.Found);
    ASSERT_TRUE(details->Cover.Size);
    EXPECT_EQ(details->Cover.Size->Width, 600U);
    EXPECT_EQ(details->Cover.Size->Height, 400U);
    EXPECT_FALSE(m_loader.Take()) << "a result is handed back once";

    // A file that cannot be read: an analysis that is not valid, no cover.
    EXPECT_EQ(m_loader.Load(File("missing.mp3")), 2U);
    WaitReady(2);
    details = m_loader.Take();
    ASSERT_TRUE(details);
    EXPECT_EQ(details->Request, 2U);
    EXPECT_FALSE(details->Analysis.Valid());
    EXPECT_FALSE(details->Cover.Found);
}

TEST_F(FileDetailsTest, TheNewestRequestWins)
{
    const std::string first = Mpeg("first.mp3", 10);
    const std::string second = Mpeg("second.mp3", 20);
    const std::string third = Mpeg("third.mp3", 30);
    Hold();
    m_loader.Load(first);
    WaitReady(1); // the first result is there; the thread waits in the ready call
    m_loader.Load(second);
    const std::uint64_t latest = m_loader.Load(third); // in place of the second, not begun
    EXPECT_FALSE(m_loader.Take()) << "the first result is overtaken";
    Release();
    WaitReady(2);
    const std::optional<FileDetailsRec> details = m_loader.Take();
    ASSERT_TRUE(details);
    EXPECT_EQ(details->Request, latest);
    EXPECT_EQ(details->FileName, third);
    EXPECT_EQ(details->Analysis.FrameCount(), 30);
}

TEST_F(FileDetailsTest, CancelDropsTheResultAndTheWaitingRequest)
{
    const std::string file = Mpeg("file.mp3", 10);
    Hold();
    m_loader.Load(file);
    WaitReady(1);
    m_loader.Load(file); // waits behind the held thread
    m_loader.Cancel();
    EXPECT_FALSE(m_loader.Take());
    Release();
    EXPECT_FALSE(m_loader.Take());

    // The loader still serves the next request.
    m_loader.Load(file);
    WaitReady(2);
    EXPECT_TRUE(m_loader.Take());
}

TEST_F(FileDetailsTest, DestroyedWhileLoading)
{
    const std::string file = Mpeg("long.mp3", 20000);
    for (int round = 0; round < 3; ++round) {
        TFileDetailsLoader loader([] {});
        loader.Load(file);
        loader.Load(file);
    } // each loader joins its thread, whatever it was doing
    TFileDetailsLoader unused([] {});
}

} // namespace
} // namespace varnholt
