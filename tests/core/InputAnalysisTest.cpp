#include "merge/InputAnalysis.h"

#include "tests/support/FrameBuilder.h"
#include "tests/support/TempDir.h"

#include <atomic>
#include <condition_variable>
#include <filesystem>
#include <gtest/gtest.h>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace varnholt {
namespace {

// Runs an analysis and waits for its end as the window does: the workers' call, then takes.
class InputAnalysisTest : public test::TempDirTest {
protected:
    std::unique_ptr<TInputAnalysis> Start(std::size_t maxAhead = TInputAnalysis::DefaultMaxAhead)
    {
        return std::make_unique<TInputAnalysis>(
            [] {
                return TextCompare(
                    [](std::string_view a, std::string_view b) { return a.compare(b); });
            },
            [this] {
                std::lock_guard lock(m_mutex);
                ++m_finished;
                m_changed.notify_all();
            },
            maxAhead);
    }
    void WaitFinished(int count)
    {
        std::unique_lock lock(m_mutex);
        m_changed.wait(lock, [&] { return m_finished >= count; });
    }
    int Finished()
    {
        std::lock_guard lock(m_mutex);
        return m_finished;
    }
    std::string Mpeg(const std::string& name)
    {
        test::WriteFileBytes(File(name), m_audio);
        return File(name);
    }
    std::string Text(const std::string& name)
    {
        test::WriteFileBytes(File(name), test::BytesOf(std::string(500, 'x')));
        return File(name);
    }

    const test::ByteVector m_audio = test::MakeFrames(test::FrameSpec{}, 20);
    std::mutex m_mutex;
    std::condition_variable m_changed;
    int m_finished = 0;
};

// Files and folders come back in the order given, folders in natural order of their entries,
// refusals in their place, a batch at most `limit` files; the end is called once.
TEST_F(InputAnalysisTest, ResultsInTheOrderGivenInBatches)
{
    std::filesystem::create_directory(File("album"));
    const std::vector<std::string> inside = {Mpeg("album/t2.mp3"), Mpeg("album/t10.mp3")};
    std::vector<std::string> paths;
    std::vector<std::string> expectedRows;
    for (int i = 0; i < 60; ++i) {
        const std::string name = "f" + std::to_string(i) + ".mp3";
        if (i % 7 == 3) {
            paths.push_back(Text(name)); // refused: errors not tolerated
        } else if (i == 20) {
            paths.push_back(File("album"));
            expectedRows.insert(expectedRows.end(), inside.begin(), inside.end());
        } else {
            paths.push_back(Mpeg(name));
            expectedRows.push_back(paths.back());
        }
    }
    paths.push_back(File("missing.mp3"));
    const std::size_t files = paths.size() + 1; // the folder holds two

    auto analysis = Start();
    analysis->Add(paths, false);
    WaitFinished(1);
    std::vector<std::string> rows;
    std::vector<InputRefusalInfo> refusals;
    AnalysedBatchRec batch;
    do {
        batch = analysis->Take(7);
        EXPECT_LE(batch.Rows.size() + batch.Refusals.size(), 7U);
        for (const TFileInfo& row : batch.Rows)
            rows.push_back(row.FileName);
        refusals.insert(refusals.end(), batch.Refusals.begin(), batch.Refusals.end());
        EXPECT_EQ(batch.Total, files);
        EXPECT_EQ(batch.NextReady, !batch.Complete);
    } while (!batch.Complete);
    EXPECT_EQ(batch.Done, files);
    EXPECT_EQ(rows, expectedRows);
    ASSERT_EQ(refusals.size(), files - expectedRows.size());
    EXPECT_EQ(refusals.front().FileName, File("f3.mp3"));
    EXPECT_EQ(refusals.front().Reason, InputRefusal::NoValidAudio);
    EXPECT_EQ(refusals.back().FileName, File("missing.mp3"));
    EXPECT_EQ(refusals.back().Reason, InputRefusal::Missing);
    EXPECT_EQ(Finished(), 1);

    // More files later: analysed with their own choice, and the end called again.
    analysis->Add({File("f3.mp3")}, true);
    WaitFinished(2);
    batch = analysis->Take(100);
    ASSERT_EQ(batch.Rows.size(), 1U);
    EXPECT_FALSE(batch.Rows.front().Valid);
    EXPECT_TRUE(batch.Complete);
}

// The workers never run further ahead of the taker than they are allowed.
TEST_F(InputAnalysisTest, WorkersStayWithinReachOfTheTaker)
{
    std::vector<std::string> paths;
    for (int i = 0; i < 200; ++i)
        paths.push_back(Mpeg("f" + std::to_string(i) + ".mp3"));
    constexpr std::size_t MaxAhead = 5;
    auto analysis = Start(MaxAhead);
    analysis->Add(paths, false);
    std::size_t rows = 0;
    AnalysedBatchRec batch;
    while (!batch.Complete) {
        batch = analysis->Take(1);
        rows += batch.Rows.size();
        EXPECT_LE(analysis->Analysed(), batch.Done + MaxAhead);
        if (batch.Rows.empty())
            std::this_thread::yield();
    }
    EXPECT_EQ(rows, paths.size());
    WaitFinished(1);
}

// Stopped halfway: the workers end without the end call, and nothing more is handed back.
TEST_F(InputAnalysisTest, StopEndsTheWorkers)
{
    std::vector<std::string> paths;
    for (int i = 0; i < 100; ++i)
        paths.push_back(Mpeg("f" + std::to_string(i) + ".mp3"));
    auto analysis = Start(10);
    analysis->Add(paths, false);
    analysis->Stop();
    while (!analysis->Idle())
        std::this_thread::yield();
    EXPECT_LE(analysis->Analysed(), 10U);
    EXPECT_EQ(Finished(), 0);
    analysis.reset(); // joins
}

} // namespace
} // namespace varnholt
