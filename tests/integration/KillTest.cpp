// A process that gives a file an ID3v2 tag through the rewrite path is killed with SIGKILL at
// moments aimed at every phase of the rewrite. After every kill the file holds either its complete
// old content or the complete tagged content; a leftover temporary file beside it is the only
// trace.

#include "formats/FileReplacement.h"
#include "formats/ID3v2.h"
#include "tests/support/KillOnEvent.h"
#include "tests/support/TempDir.h"

#include <algorithm>
#include <array>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <random>
#include <string>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/wait.h>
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

// What the folder shows when a kill lands: the old file alone, the temporary file beside it
// (partly or fully written), or the tagged file. Kills are aimed at each in turn by the moment
// that marks it, as seen through a watch on the folder.
enum class Aim { Start, Copy, Flush, AfterRename };
constexpr std::array Aims{Aim::Copy,  Aim::Start, Aim::Copy,
                          Aim::Flush, Aim::Copy,  Aim::AfterRename};

std::int64_t SizeOf(const std::string& path)
{
    struct stat status {};
    return ::stat(path.c_str(), &status) == 0 ? static_cast<std::int64_t>(status.st_size) : -1;
}

class KillTest : public TempDirTest {};

TEST_F(KillTest, KilledRewriteLeavesOldOrNewContent)
{
    // The old content has no tag, so the writer must rewrite the whole file.
    const ByteVector old = RandomBytes(InputSize, Seed);
    const std::string path = File("song.mp3");
    const std::string folder = m_dir.Path().string();
    auto save = [&] { return NewTag().SaveToFile(path) ? 0 : 1; };

    // Saves to completion: the tagged content.
    WriteFileBytes(path, old);
    const KillOutcomeRec whole = RunKillingWhen(folder, save, [](auto&) { return false; });
    ASSERT_TRUE(WIFEXITED(whole.WaitStatus) && WEXITSTATUS(whole.WaitStatus) == 0);
    const ByteVector tagged = ReadFileBytes(path);
    ASSERT_GT(tagged.size(), old.size());
    ASSERT_TRUE(
        std::equal(old.begin(), old.end(), tagged.end() - static_cast<std::ptrdiff_t>(old.size())));
    const auto taggedSize = static_cast<std::int64_t>(tagged.size());

    std::mt19937 random(Seed);
    std::uniform_int_distribution<std::int64_t> written(1, taggedSize - 1);
    int sawOld = 0, sawNew = 0, sawTemp = 0;
    for (int kill = 0; kill < Kills; ++kill) {
        WriteFileBytes(path, old);
        for (const auto& entry : std::filesystem::directory_iterator(m_dir.Path())) {
            if (entry.path() != path)
                std::filesystem::remove(entry.path());
        }
        const Aim aim = Aims[static_cast<std::size_t>(kill) % Aims.size()];
        const std::int64_t target = written(random);
        auto killNow = [&](const FolderEventRec& event) {
            const bool temp = IsReplacementTempName(event.Name);
            switch (aim) {
            case Aim::Start:
                return (event.Mask & IN_OPEN) != 0 && event.Name == "song.mp3";
            case Aim::Copy:
                return temp && (event.Mask & IN_MODIFY) != 0 && SizeOf(File(event.Name)) >= target;
            case Aim::Flush:
                return temp && (event.Mask & IN_MODIFY) != 0 &&
                       SizeOf(File(event.Name)) == taggedSize;
            case Aim::AfterRename:
                return (event.Mask & IN_MOVED_TO) != 0 && event.Name == "song.mp3";
            }
            return false;
        };
        const KillOutcomeRec outcome = RunKillingWhen(folder, save, killNow);
        ASSERT_TRUE(outcome.Killed || WIFEXITED(outcome.WaitStatus)) << "kill " << kill;

        const ByteVector now = ReadFileBytes(path);
        const bool isOld = now == old;
        const bool isNew = now == tagged;
        EXPECT_TRUE(isOld || isNew)
            << "kill " << kill << ": the file holds " << now.size() << " bytes";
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
    std::printf("rewrite kills: %d old, %d new, %d with a temporary file\n", sawOld, sawNew,
                sawTemp);
    // The kills must have hit the copy itself, not only its ends.
    EXPECT_GE(sawTemp, Kills / 4) << sawOld << " old, " << sawNew << " new, " << sawTemp
                                  << " with a temporary file";
}

} // namespace
} // namespace varnholt::test
