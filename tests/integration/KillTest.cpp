// A process that gives a file an ID3v2 tag through the rewrite path is killed with SIGKILL at
// random moments. After every kill the file holds either its complete old content or the
// complete tagged content; a leftover temporary file beside it is the only trace.

#include "formats/FileReplacement.h"
#include "formats/ID3v2.h"
#include "tests/support/TempDir.h"

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <random>
#include <string>
#include <sys/types.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace varnholt::test {
namespace {

constexpr std::size_t InputSize = 32u << 20;
constexpr int Kills = 60;
constexpr std::uint32_t Seed = 20240501;

ByteVector RandomBytes(std::size_t size, std::uint32_t seed)
{
    std::mt19937_64 random(seed);
    ByteVector bytes(size);
    for (std::size_t i = 0; i < size; i += 8) {
        const std::uint64_t value = random();
        std::memcpy(bytes.data() + i, &value, std::min<std::size_t>(8, size - i));
    }
    return bytes;
}

TID3v2 NewTag()
{
    TID3v2 tag;
    tag.SetTitle("Killed while tagging");
    tag.SetArtist("Someone");
    tag.SetTrack(3);
    return tag;
}

// Saves the tag in a child process and returns its pid.
pid_t StartSave(const std::string& path)
{
    const pid_t pid = ::fork();
    if (pid == 0)
        ::_exit(NewTag().SaveToFile(path) ? 0 : 1);
    return pid;
}

class KillTest : public TempDirTest {};

TEST_F(KillTest, KilledRewriteLeavesOldOrNewContent)
{
    // The old content has no tag, so the writer must rewrite the whole file.
    const ByteVector old = RandomBytes(InputSize, Seed);
    const std::string path = File("song.mp3");

    // Saves to completion: the tagged content, and how long a save takes. The shortest of three
    // runs, so that one slow start on a busy machine does not push the kills past the save.
    std::chrono::microseconds saveTime = std::chrono::microseconds::max();
    for (int calibration = 0; calibration < 3; ++calibration) {
        WriteFileBytes(path, old);
        const auto started = std::chrono::steady_clock::now();
        const pid_t child = StartSave(path);
        ASSERT_GT(child, 0);
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
        saveTime = std::min(saveTime, std::chrono::duration_cast<std::chrono::microseconds>(
                                          std::chrono::steady_clock::now() - started));
    }
    const ByteVector tagged = ReadFileBytes(path);
    ASSERT_GT(tagged.size(), old.size());
    ASSERT_TRUE(
        std::equal(old.begin(), old.end(), tagged.end() - static_cast<std::ptrdiff_t>(old.size())));

    std::mt19937 random(Seed);
    // Kills land anywhere from the start of the child to a little past a whole save.
    std::uniform_int_distribution<std::int64_t> delay(0, saveTime.count() * 5 / 4);
    int sawOld = 0, sawNew = 0, sawTemp = 0;
    int status = 0;
    for (int kill = 0; kill < Kills; ++kill) {
        WriteFileBytes(path, old);
        for (const auto& entry : std::filesystem::directory_iterator(m_dir.Path())) {
            if (entry.path() != path)
                std::filesystem::remove(entry.path());
        }
        const auto wait = std::chrono::microseconds(delay(random));
        const pid_t child = StartSave(path);
        ASSERT_GT(child, 0);
        std::this_thread::sleep_for(wait);
        ::kill(child, SIGKILL);
        ASSERT_EQ(::waitpid(child, &status, 0), child);

        const ByteVector now = ReadFileBytes(path);
        const bool isOld = now == old;
        const bool isNew = now == tagged;
        EXPECT_TRUE(isOld || isNew) << "kill " << kill << " after " << wait.count()
                                    << " us: the file holds " << now.size() << " bytes";
        sawOld += isOld ? 1 : 0;
        sawNew += isNew ? 1 : 0;
        // Nothing but the file and perhaps the temporary file.
        for (const auto& entry : std::filesystem::directory_iterator(m_dir.Path())) {
            const std::string name = entry.path().string();
            const bool temp = IsReplacementTempName(entry.path().filename().string());
            EXPECT_TRUE(name == path || temp) << "stray file " << name;
            sawTemp += temp ? 1 : 0;
        }
        if (HasFailure())
            break;
    }
    RecordProperty("KilledOld", sawOld);
    RecordProperty("KilledNew", sawNew);
    RecordProperty("KilledMidCopy", sawTemp);
    // The kills must have hit the copy itself, not only its ends.
    EXPECT_GE(sawTemp, Kills / 4) << sawOld << " old, " << sawNew << " new, " << sawTemp
                                  << " with a temporary file; one save takes " << saveTime.count()
                                  << " us";
}

} // namespace
} // namespace varnholt::test
