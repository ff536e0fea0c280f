// varnholt-cli merging with both tags and a CUE sheet over an existing output and CUE sheet is
// killed with SIGKILL at seeded moments over the whole run. After every kill the output holds
// either its complete old content or the complete new one, the CUE sheet likewise, the inputs
// are unchanged, and at most the temporary files are left beside them. The state left behind
// tells which phase each kill hit; the counts are recorded as test properties.

#include "formats/FileReplacement.h"
#include "tests/support/FrameBuilder.h"
#include "tests/support/TempDir.h"

#include <chrono>
#include <csignal>
#include <filesystem>
#include <gtest/gtest.h>
#include <map>
#include <random>
#include <string>
#include <sys/types.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace varnholt::test {
namespace {

constexpr int Kills = 100;
constexpr std::uint32_t Seed = 20261216;

// Starts the merge in a child process, its output thrown away; returns its pid.
pid_t StartMerge(const std::string& folder, const std::vector<std::string>& inputs)
{
    std::vector<std::string> args{VARNHOLT_CLI, "merge",     "--quiet", "--force",
                                  "--id3v1",    "--id3v2",   "--title", "T",
                                  "--cue",      "filenames", "-o",      folder + "/out.mp3"};
    args.insert(args.end(), inputs.begin(), inputs.end());
    const pid_t pid = ::fork();
    if (pid == 0) {
        std::vector<char*> argv;
        for (auto& arg : args)
            argv.push_back(arg.data());
        argv.push_back(nullptr);
        ::execv(argv[0], argv.data());
        ::_exit(127);
    }
    return pid;
}

int Wait(pid_t pid)
{
    int status = 0;
    ::waitpid(pid, &status, 0);
    return status;
}

class MergeKillTest : public TempDirTest {};

TEST_F(MergeKillTest, KilledMergeLeavesOldOrNewOutputAndSheet)
{
    // Three inputs of real frames, each with its own fill byte: 16 MB to copy in all.
    std::vector<std::string> inputs;
    std::vector<ByteVector> inputBytes;
    for (const auto& [name, frames] :
         {std::pair{"a.mp3", 20000}, {"b.mp3", 10000}, std::pair{"c.mp3", 10000}}) {
        FrameSpec spec;
        spec.Fill = static_cast<std::uint8_t>(0x10 + inputs.size());
        inputs.push_back(File(name));
        inputBytes.push_back(MakeFrames(spec, static_cast<std::size_t>(frames)));
        WriteFileBytes(inputs.back(), inputBytes.back());
    }
    const std::string out = File("out.mp3");
    const std::string cue = File("out.cue");
    const ByteVector oldOut = BytesOf("the old output, which must survive every kill");
    const ByteVector oldCue = BytesOf("the old sheet\r\n");
    auto reset = [&] {
        for (const auto& entry : std::filesystem::directory_iterator(m_dir.Path())) {
            const std::string name = entry.path().filename().string();
            if (IsReplacementTempName(name, "out.mp3") || IsReplacementTempName(name, "out.cue"))
                std::filesystem::remove(entry.path());
        }
        WriteFileBytes(out, oldOut);
        WriteFileBytes(cue, oldCue);
    };

    // Merges to completion: the new files, and how long a merge takes (the shortest of three,
    // so that few kills come after the end).
    auto runTime = std::chrono::microseconds::max();
    for (int calibration = 0; calibration < 3; ++calibration) {
        reset();
        const auto started = std::chrono::steady_clock::now();
        const int status = Wait(StartMerge(m_dir.Path(), inputs));
        ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
        runTime = std::min(runTime, std::chrono::duration_cast<std::chrono::microseconds>(
                                        std::chrono::steady_clock::now() - started));
    }
    const ByteVector newOut = ReadFileBytes(out);
    const ByteVector newCue = ReadFileBytes(cue);
    ASSERT_GT(newOut.size(), 40000u * 417);
    ASSERT_NE(newCue, oldCue);

    // Kills spread over the whole run, and as many again over its last sixth, where the tags,
    // the flush, the CUE sheet and the renames come.
    std::mt19937 random(Seed);
    const std::int64_t t = runTime.count();
    std::uniform_int_distribution<std::int64_t> anywhere(0, t * 11 / 10);
    std::uniform_int_distribution<std::int64_t> nearEnd(t * 5 / 6, t * 21 / 20);
    std::map<std::string, int> phases;
    for (int kill = 0; kill < Kills; ++kill) {
        reset();
        const auto wait =
            std::chrono::microseconds(kill % 2 == 0 ? anywhere(random) : nearEnd(random));
        const pid_t child = StartMerge(m_dir.Path(), inputs);
        ASSERT_GT(child, 0);
        std::this_thread::sleep_for(wait);
        ::kill(child, SIGKILL);
        Wait(child);

        const ByteVector nowOut = ReadFileBytes(out);
        const ByteVector nowCue = ReadFileBytes(cue);
        const bool outOld = nowOut == oldOut;
        const bool outNew = nowOut == newOut;
        const bool cueOld = nowCue == oldCue;
        const bool cueNew = nowCue == newCue;
        EXPECT_TRUE(outOld || outNew)
            << "kill " << kill << ": the output holds " << nowOut.size() << " bytes";
        EXPECT_TRUE(cueOld || cueNew)
            << "kill " << kill << ": the CUE sheet holds " << nowCue.size() << " bytes";
        for (std::size_t i = 0; i < inputs.size(); ++i)
            EXPECT_TRUE(ReadFileBytes(inputs[i]) == inputBytes[i]) << "input " << i << " changed";

        std::string tempOut, tempCue;
        int others = 0;
        for (const auto& entry : std::filesystem::directory_iterator(m_dir.Path())) {
            const std::string name = entry.path().filename().string();
            if (IsReplacementTempName(name, "out.mp3"))
                tempOut = entry.path().string();
            else if (IsReplacementTempName(name, "out.cue"))
                tempCue = entry.path().string();
            else if (entry.path() != out && entry.path() != cue &&
                     std::find(inputs.begin(), inputs.end(), entry.path().string()) == inputs.end())
                ++others;
        }
        EXPECT_EQ(others, 0) << "kill " << kill << ": stray files";

        // Which phase the kill hit, by what it left.
        std::string phase;
        if (outNew && cueNew)
            phase = "after the renames";
        else if (outNew)
            phase = "between the two renames";
        else if (!tempCue.empty())
            phase = "CUE sheet";
        else if (!tempOut.empty()) {
            const ByteVector partial = ReadFileBytes(tempOut);
            phase = partial.size() < newOut.size() ? "copy"
                    : partial != newOut            ? "tag writing"
                                                   : "flush of the output";
        } else {
            phase = "start (analysis)";
        }
        ++phases[phase];
        if (HasFailure())
            break;
    }
    std::string summary;
    for (const auto& [phase, count] : phases) {
        summary += phase + ": " + std::to_string(count) + "; ";
        RecordProperty(phase, count);
    }
    std::printf("kills by phase (one merge takes %lld us): %s\n",
                static_cast<long long>(runTime.count()), summary.c_str());
    // The kills must have hit the copy itself, not only its ends.
    EXPECT_GE(phases["copy"], Kills / 20) << summary;
}

} // namespace
} // namespace varnholt::test
