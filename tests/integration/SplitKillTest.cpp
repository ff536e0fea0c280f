// varnholt-cli splitting a file over existing pieces (--force) is killed with SIGKILL in every
// phase of its run: while it plans, while it writes the pieces' temporary files, between the
// renames and after them. After every kill each piece's name holds its complete old content or
// its complete new one, never a part; the source is unchanged, and at most temporary files are
// left beside them. Each kill aims at a phase by the file event that marks it, seen through a
// watch on the folder, so the phases are hit on a fast or a slow machine, idle or loaded.

#include "formats/FileReplacement.h"
#include "tests/support/FrameBuilder.h"
#include "tests/support/KillOnEvent.h"
#include "tests/support/TempDir.h"

#include <csignal>
#include <filesystem>
#include <gtest/gtest.h>
#include <map>
#include <random>
#include <string>
#include <sys/inotify.h>
#include <sys/wait.h>
#include <vector>

namespace varnholt::test {
namespace {

namespace fs = std::filesystem;

constexpr int Kills = 60;
constexpr std::uint32_t Seed = 20261231;
constexpr int Pieces = 3;

std::string PieceName(int n)
{
    return "book 0" + std::to_string(n) + ".mp3";
}

std::vector<std::string> SplitArgs(const std::string& folder)
{
    return {VARNHOLT_CLI, "split", "--quiet", "--force", "--every", "20", folder + "/book.mp3"};
}

class SplitKillTest : public TempDirTest {};

TEST_F(SplitKillTest, EveryPieceOldOrNewAfterAKill)
{
    const std::string folder = m_dir.Path().string();
    // 59.8 s of 128 kbit/s frames: three pieces of about 320 KiB, copied in pieces of 1 MiB.
    FrameSpec spec;
    const ByteVector source = MakeFrames(spec, 2290);
    WriteFileBytes(File("book.mp3"), source);

    // The new pieces, from a run that is not killed.
    const KillOutcomeRec clean =
        RunKillingWhen(folder, ExecProgram(SplitArgs(folder)), [](auto&) { return false; });
    ASSERT_TRUE(WIFEXITED(clean.WaitStatus) && WEXITSTATUS(clean.WaitStatus) == 0);
    std::map<std::string, ByteVector> fresh;
    std::map<std::string, ByteVector> old;
    for (int n = 1; n <= Pieces; ++n) {
        fresh[PieceName(n)] = ReadFileBytes(File(PieceName(n)));
        old[PieceName(n)] = BytesOf("old piece " + std::to_string(n));
    }

    std::mt19937 random(Seed);
    std::map<std::string, int> hits;
    for (int kill = 0; kill < Kills; ++kill) {
        for (const auto& [name, bytes] : old)
            WriteFileBytes(File(name), bytes);
        // The phase aimed at: 0 the plan (the first event), 1 the copy (a temporary file written
        // to), 2 between the renames (after the first), 3 after the last.
        const int phase = kill % 4;
        const int after = std::uniform_int_distribution<int>(1, 3)(random);
        int seen = 0;
        const auto killNow = [&](const FolderEventRec& event) {
            switch (phase) {
            case 0:
                return true;
            case 1:
                return (event.Mask & IN_MODIFY) != 0 && IsReplacementTempName(event.Name) &&
                       ++seen >= after;
            case 2:
                return (event.Mask & IN_MOVED_TO) != 0 && ++seen >= std::min(after, Pieces - 1);
            default:
                return (event.Mask & IN_MOVED_TO) != 0 && ++seen >= Pieces;
            }
        };
        RunKillingWhen(folder, ExecProgram(SplitArgs(folder)), killNow);

        int renewed = 0;
        for (const auto& entry : fs::directory_iterator(folder)) {
            const std::string name = entry.path().filename().string();
            if (IsReplacementTempName(name)) {
                fs::remove(entry.path());
                continue;
            }
            if (name == "book.mp3") {
                EXPECT_TRUE(BytesEqual(source, ReadFileBytes(entry.path().string())));
                continue;
            }
            ASSERT_TRUE(fresh.count(name) == 1) << "left behind: " << name;
            const ByteVector bytes = ReadFileBytes(entry.path().string());
            const bool isNew = bytes == fresh[name];
            EXPECT_TRUE(isNew || bytes == old[name]) << name << " is neither old nor new";
            renewed += isNew ? 1 : 0;
        }
        ++hits[renewed == 0 ? "none renamed" : renewed < Pieces ? "some renamed" : "all renamed"];
    }
    for (const auto& [what, count] : hits)
        RecordProperty(what, count);
    EXPECT_GT(hits["none renamed"], 0);
    EXPECT_GT(hits["some renamed"], 0);
    EXPECT_GT(hits["all renamed"], 0);
}

} // namespace
} // namespace varnholt::test
