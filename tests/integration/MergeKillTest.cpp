// varnholt-cli merging with both tags and a CUE sheet over an existing output and CUE sheet is
// killed with SIGKILL in every phase of its run. After every kill the output holds either its
// complete old content or the complete new one, and the pair never mixes two merges: the output
// and the sheet are both old or both new, or the sheet is missing while the pair is committed
// (the old one is removed before the output is replaced, the new one put in place after it).
// The inputs are unchanged, and at most the temporary files are left beside them.
//
// Each kill aims at a phase by the file state that marks it (an input opened, the temporary
// output grown past a drawn size or complete, the sheet written, a rename), seen through a watch
// on the folder, so every phase is hit on a fast or a slow machine, idle or loaded. The state
// left behind tells which phase the kill really hit; aiming goes on until every phase has been
// hit often enough. The counts are recorded as test properties.

#include "formats/FileReplacement.h"
#include "tests/support/FrameBuilder.h"
#include "tests/support/KillOnEvent.h"
#include "tests/support/TempDir.h"

#include <algorithm>
#include <array>
#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <gtest/gtest.h>
#include <map>
#include <random>
#include <string>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace varnholt::test {
namespace {

// Kills aimed over the phases in turn, then more while a phase has been hit fewer than
// MinimumHits times, up to MaxKills in all.
constexpr int Kills = 100;
constexpr int MinimumHits = Kills / 20;
constexpr int MaxKills = 600;
constexpr std::uint32_t Seed = 20261216;

// The phases, named by what a kill in them leaves behind.
constexpr const char* Analysis = "start (analysis)";
constexpr const char* Copy = "copy";
constexpr const char* TagWriting = "tag writing";
constexpr const char* OutputFlush = "flush of the output";
constexpr const char* CueSheet = "CUE sheet";
constexpr const char* OldSheetRemoved = "old sheet removed";
constexpr const char* BetweenRenames = "between the two renames";
constexpr const char* AfterRenames = "after the renames";

// The phases aimed at, in the order of the first round; the copy, the longest, twice as often.
// The tag writing takes microseconds and is not aimed at (the core tests stop the job there);
// nor is the moment between the old sheet's removal and the output's rename, which holds no
// flush.
constexpr std::array AimedPhases{Copy,     Analysis, Copy,           OutputFlush, Copy,
                                 CueSheet, Copy,     BetweenRenames, Copy,        AfterRenames};

std::vector<std::string> MergeArgs(const std::string& folder,
                                   const std::vector<std::string>& inputs)
{
    std::vector<std::string> args{VARNHOLT_CLI, "merge",     "--quiet", "--force",
                                  "--id3v1",    "--id3v2",   "--title", "T",
                                  "--cue",      "filenames", "-o",      folder + "/out.mp3"};
    args.insert(args.end(), inputs.begin(), inputs.end());
    return args;
}

std::int64_t SizeOf(const std::string& path)
{
    struct stat status {};
    return ::stat(path.c_str(), &status) == 0 ? static_cast<std::int64_t>(status.st_size) : -1;
}

// True when the file at `path` begins with `head`.
bool StartsWith(const std::string& path, const ByteVector& head)
{
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    ByteVector bytes(head.size());
    const ssize_t got = ::pread(fd, bytes.data(), bytes.size(), 0);
    ::close(fd);
    return got == static_cast<ssize_t>(head.size()) && bytes == head;
}

class MergeKillTest : public TempDirTest {};

TEST_F(MergeKillTest, KilledMergeLeavesOldOrNewOutputAndSheet)
{
    // Three inputs of real frames, each with its own fill byte: 16 MB to copy in all.
    std::vector<std::string> inputs;
    std::vector<std::string> inputNames;
    std::vector<ByteVector> inputBytes;
    for (const auto& [name, frames] :
         {std::pair{"a.mp3", 20000}, {"b.mp3", 10000}, std::pair{"c.mp3", 10000}}) {
        FrameSpec spec;
        spec.Fill = static_cast<std::uint8_t>(0x10 + inputs.size());
        inputs.push_back(File(name));
        inputNames.emplace_back(name);
        inputBytes.push_back(MakeFrames(spec, static_cast<std::size_t>(frames)));
        WriteFileBytes(inputs.back(), inputBytes.back());
    }
    const std::string folder = m_dir.Path().string();
    const std::string out = File("out.mp3");
    const std::string cue = File("out.cue");
    const ByteVector oldOut = BytesOf("the old output, which must survive every kill");
    const ByteVector oldCue = BytesOf("the old sheet\r\n");
    auto reset = [&] {
        for (const auto& entry : std::filesystem::directory_iterator(m_dir.Path())) {
            const std::string name = entry.path().filename().string();
            if (IsReplacementTempName(name))
                std::filesystem::remove(entry.path());
        }
        WriteFileBytes(out, oldOut);
        WriteFileBytes(cue, oldCue);
    };

    // One merge to completion gives the new files.
    reset();
    const KillOutcomeRec whole =
        RunKillingWhen(folder, ExecProgram(MergeArgs(folder, inputs)), [](auto&) { return false; });
    ASSERT_TRUE(WIFEXITED(whole.WaitStatus) && WEXITSTATUS(whole.WaitStatus) == 0);
    const ByteVector newOut = ReadFileBytes(out);
    const ByteVector newCue = ReadFileBytes(cue);
    ASSERT_GT(newOut.size(), 40000u * 417);
    ASSERT_NE(newCue, oldCue);
    const auto newSize = static_cast<std::int64_t>(newOut.size());
    // The ID3v2 tag in front is written last; with it in place every byte is.
    const ByteVector newHead(newOut.begin(), newOut.begin() + 4096);

    std::mt19937 random(Seed);
    std::uniform_int_distribution<std::int64_t> copied(1, newSize - 1);
    std::map<std::string, int> phases;
    auto lacking = [&] {
        for (const char* phase : AimedPhases) {
            if (phases[phase] < MinimumHits)
                return phase;
        }
        return static_cast<const char*>(nullptr);
    };
    int kills = 0;
    for (; kills < MaxKills; ++kills) {
        const char* aim = AimedPhases[static_cast<std::size_t>(kills) % AimedPhases.size()];
        if (kills >= Kills) {
            aim = lacking();
            if (aim == nullptr)
                break;
        }
        const std::int64_t copyTarget = copied(random);
        reset();

        // The moment that marks the phase aimed at. The output's and the sheet's temporary files
        // are both made at the start; the sheet's is written once the output is complete.
        const auto cueSize = static_cast<std::int64_t>(newCue.size());
        auto killNow = [&](const FolderEventRec& event) {
            const std::string& name = event.Name;
            const std::string aimAt = aim;
            if (aimAt == Analysis)
                return (event.Mask & IN_OPEN) != 0 &&
                       std::find(inputNames.begin(), inputNames.end(), name) != inputNames.end();
            if (aimAt == Copy || aimAt == OutputFlush || aimAt == CueSheet) {
                if ((event.Mask & IN_MODIFY) == 0 || !IsReplacementTempName(name))
                    return false;
                const std::int64_t size = SizeOf(File(name));
                if (aimAt == CueSheet)
                    return size == cueSize;
                if (size == cueSize)
                    return false; // the sheet's file
                return aimAt == Copy ? size >= copyTarget
                                     : size == newSize && StartsWith(File(name), newHead);
            }
            if (aimAt == BetweenRenames)
                return (event.Mask & IN_MOVED_TO) != 0 && name == "out.mp3";
            return (event.Mask & IN_MOVED_TO) != 0 && name == "out.cue";
        };
        const KillOutcomeRec outcome =
            RunKillingWhen(folder, ExecProgram(MergeArgs(folder, inputs)), killNow);
        ASSERT_TRUE(outcome.Killed || WIFEXITED(outcome.WaitStatus))
            << "kill " << kills << ": the merge ended abnormally";

        const ByteVector nowOut = ReadFileBytes(out);
        const bool cueThere = std::filesystem::exists(cue);
        const ByteVector nowCue = cueThere ? ReadFileBytes(cue) : ByteVector();
        const bool outOld = nowOut == oldOut;
        const bool outNew = nowOut == newOut;
        const bool cueOld = cueThere && nowCue == oldCue;
        const bool cueNew = cueThere && nowCue == newCue;
        EXPECT_TRUE(outOld || outNew)
            << "kill " << kills << ": the output holds " << nowOut.size() << " bytes";
        EXPECT_TRUE((outOld && cueOld) || (outNew && cueNew) || !cueThere)
            << "kill " << kills << ": the output is " << (outNew ? "new" : "old")
            << ", the CUE sheet holds " << nowCue.size() << " bytes";
        for (std::size_t i = 0; i < inputs.size(); ++i)
            EXPECT_TRUE(ReadFileBytes(inputs[i]) == inputBytes[i]) << "input " << i << " changed";

        // The temporary files: the sheet's holds the new sheet once written, the output's the
        // rest.
        ByteVector tempOut;
        bool sheetWritten = false;
        int temps = 0;
        int others = 0;
        for (const auto& entry : std::filesystem::directory_iterator(m_dir.Path())) {
            const std::string name = entry.path().filename().string();
            if (IsReplacementTempName(name)) {
                ++temps;
                ByteVector bytes = ReadFileBytes(entry.path().string());
                if (bytes == newCue)
                    sheetWritten = true;
                else if (bytes.size() > tempOut.size())
                    tempOut = std::move(bytes);
            } else if (entry.path() != out && entry.path() != cue &&
                       std::find(inputs.begin(), inputs.end(), entry.path().string()) ==
                           inputs.end()) {
                ++others;
            }
        }
        EXPECT_EQ(others, 0) << "kill " << kills << ": stray files";
        EXPECT_LE(temps, 2) << "kill " << kills << ": temporary files";

        // Which phase the kill hit, by what it left.
        std::string phase;
        if (outNew)
            phase = cueNew ? AfterRenames : BetweenRenames;
        else if (!cueThere)
            phase = OldSheetRemoved;
        else if (sheetWritten)
            phase = CueSheet;
        else if (!tempOut.empty())
            phase = tempOut.size() < newOut.size() ? Copy
                    : tempOut != newOut            ? TagWriting
                                                   : OutputFlush;
        else
            phase = Analysis;
        ++phases[phase];
        if (HasFailure())
            break;
    }
    std::string summary;
    for (const auto& [phase, count] : phases) {
        summary += phase + ": " + std::to_string(count) + "; ";
        RecordProperty(phase, count);
    }
    std::printf("kills by phase (%d kills): %s\n", kills, summary.c_str());
    // Every phase aimed at was hit often enough to count, the copy itself included.
    EXPECT_EQ(lacking(), nullptr) << summary;
    EXPECT_GE(phases[Copy], Kills / 20) << summary;
}

} // namespace
} // namespace varnholt::test
