// A process that gives a file an ID3v2 tag through the rewrite path is killed with SIGKILL at
// random moments. After every kill the file holds either its complete old content or the
// complete tagged content; a leftover temporary file beside it is the only trace. The moments
// are found from what the process does: at once, once its temporary file holds a chosen number
// of bytes, or once that file is complete (the flush and the rename), so that they fall in the
// copy on a fast machine as on a slow or loaded one.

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
#include <optional>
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

// The size of the temporary file beside `path`; nullopt while there is none.
std::optional<std::int64_t> TemporaryFileSize(const std::filesystem::path& folder,
                                              const std::string& fileName)
{
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(folder, ec)) {
        if (!IsReplacementTempName(entry.path().filename().string(), fileName))
            continue;
        const std::uintmax_t size = std::filesystem::file_size(entry.path(), ec);
        if (!ec)
            return static_cast<std::int64_t>(size);
    }
    return std::nullopt;
}

// Kills the child once its temporary file beside `path` holds at least `bytes` bytes (0: at
// once); for more bytes than the whole file, once that file has been put in place (it has come
// and gone). A child that has ended by then is only reaped. False when the moment did not come
// within a time no machine needs.
bool KillOnceWritten(pid_t child, const std::string& path, std::int64_t bytes, std::int64_t whole)
{
    const std::filesystem::path file(path);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(2);
    bool seen = false;
    int status = 0;
    while (bytes > 0) {
        const std::optional<std::int64_t> size =
            TemporaryFileSize(file.parent_path(), file.filename().string());
        seen = seen || size.has_value();
        if (bytes <= whole ? size && *size >= bytes : seen && !size)
            break;
        if (::waitpid(child, &status, WNOHANG) == child)
            return true; // it ended first: nothing left to kill
        if (std::chrono::steady_clock::now() > deadline) {
            ::kill(child, SIGKILL);
            ::waitpid(child, &status, 0);
            return false;
        }
        std::this_thread::sleep_for(std::chrono::microseconds(50));
    }
    ::kill(child, SIGKILL);
    ::waitpid(child, &status, 0);
    return true;
}

class KillTest : public TempDirTest {};

TEST_F(KillTest, KilledRewriteLeavesOldOrNewContent)
{
    // The old content has no tag, so the writer must rewrite the whole file.
    const ByteVector old = RandomBytes(InputSize, Seed);
    const std::string path = File("song.mp3");

    // Saves to completion: the tagged content.
    WriteFileBytes(path, old);
    const pid_t saver = StartSave(path);
    ASSERT_GT(saver, 0);
    int status = 0;
    ASSERT_EQ(::waitpid(saver, &status, 0), saver);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    const ByteVector tagged = ReadFileBytes(path);
    ASSERT_GT(tagged.size(), old.size());
    ASSERT_TRUE(
        std::equal(old.begin(), old.end(), tagged.end() - static_cast<std::ptrdiff_t>(old.size())));

    std::mt19937 random(Seed);
    // Kills land anywhere from the start of the child to a little past the whole copy: a count
    // of bytes in the temporary file (0 for at once; the whole file for its flush and rename),
    // or beyond that, once the file is in place.
    const auto whole = static_cast<std::int64_t>(tagged.size());
    std::uniform_int_distribution<std::int64_t> written(0, whole * 5 / 4);
    int sawOld = 0, sawNew = 0, sawTemp = 0;
    for (int kill = 0; kill < Kills; ++kill) {
        WriteFileBytes(path, old);
        for (const auto& entry : std::filesystem::directory_iterator(m_dir.Path())) {
            if (entry.path() != path)
                std::filesystem::remove(entry.path());
        }
        const std::int64_t bytes = written(random);
        const pid_t child = StartSave(path);
        ASSERT_GT(child, 0);
        ASSERT_TRUE(KillOnceWritten(child, path, bytes, whole)) << "kill " << kill << " never came";

        const ByteVector now = ReadFileBytes(path);
        const bool isOld = now == old;
        const bool isNew = now == tagged;
        EXPECT_TRUE(isOld || isNew)
            << "kill " << kill << " once " << bytes << " bytes were written: the file holds "
            << now.size() << " bytes";
        sawOld += isOld ? 1 : 0;
        sawNew += isNew ? 1 : 0;
        // Nothing but the file and perhaps the temporary file.
        for (const auto& entry : std::filesystem::directory_iterator(m_dir.Path())) {
            const std::string name = entry.path().string();
            const bool temp = IsReplacementTempName(entry.path().filename().string(), "song.mp3");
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
                                  << " with a temporary file";
}

} // namespace
} // namespace varnholt::test
