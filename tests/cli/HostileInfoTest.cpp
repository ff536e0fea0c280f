// `varnholt-cli info` on inputs that are not plain files, or whose names hold characters beyond
// ASCII and control characters: the program (beside this test in the build's bin folder) ends
// (does not hang) with the documented exit code and message.

#include "tests/support/ChildProcess.h"
#include "tests/support/TempDir.h"

#include <chrono>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <iterator>
#include <optional>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace varnholt::cli {
namespace {

namespace fs = std::filesystem;

struct RunResult {
    // Stays -1 when a signal ended the program, a value that no real exit code (0 to 255) can
    // take.
    int ExitCode = -1;
    std::string Out;
    std::string Err;
};

// A file that cannot be opened reads as an empty string, the same as a program that printed
// nothing.
std::string ReadText(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

fs::path ProgramPath()
{
    std::error_code ec;
    // The link names the running test binary, so the program is found whatever the working
    // directory is. If the link cannot be read, the result is the bare relative name.
    return fs::read_symlink("/proc/self/exe", ec).parent_path() / "varnholt-cli";
}

// Runs the program with `args`; nullopt when it did not end within `limit` (it is killed).
std::optional<RunResult> RunProgram(const std::vector<std::string>& args, const fs::path& folder,
                                    std::chrono::milliseconds limit = test::HangLimit)
{
    const fs::path out = folder / "stdout.txt";
    const fs::path err = folder / "stderr.txt";
    // argv holds pointers into this string and into args, so both must stay alive and unchanged
    // until execv has been called. The casts serve execv's parameter type; it does not write to
    // the strings.
    const std::string program = ProgramPath().string();
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(program.c_str()));
    for (const std::string& arg : args)
        argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);

    const std::optional<int> status = test::WaitStatusOfChild(
        [&] {
            // Descriptors 1 and 2 survive execv, so what the program prints lands in these files.
            // Unlike a pipe, a file needs no reader to keep the program from stalling on long
            // output.
            const int o = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            const int e = ::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            ::dup2(o, 1);
            ::dup2(e, 2);
            ::execv(program.c_str(), argv.data());
            // Reached only when execv failed, since on success it does not return; 127 is the
            // shell's code for a command not found.
            return 127;
        },
        limit);
    if (!status)
        return std::nullopt;
    RunResult result;
    result.ExitCode = WIFEXITED(*status) ? WEXITSTATUS(*status) : -1;
    result.Out = ReadText(out);
    result.Err = ReadText(err);
    return result;
}

// Forty MPEG 1 Layer III frames (128 kbit/s, 44100 Hz, 417 bytes each).
void WriteFrames(const fs::path& path)
{
    // 4 header bytes and 413 of filling make 417: 144 * 128000 / 44100 is 417.9, cut to 417 as the
    // padding bit is clear. The filling holds no 0xFF, so it cannot look like a frame sync.
    std::string frame = "\xFF\xFB\x90\x64";
    frame.append(413, '\x55');
    std::ofstream file(path, std::ios::binary);
    for (int i = 0; i < 40; ++i)
        file << frame;
}

class HostileInfoTest : public test::TempDirTest {
protected:
    void SetUp() override
    {
        if (!fs::exists(ProgramPath()))
            GTEST_SKIP() << "varnholt-cli is not built beside the test";
    }
};

TEST_F(HostileInfoTest, DirectoryAndFIFONamedLikeAudioAreReportedNotRead)
{
    // The folder sits one level down so that the FIFO can also be called x.mp3. Nothing writes to
    // the FIFO: a plain blocking open for reading would wait forever, and RunProgram would return
    // nullopt at its limit.
    const fs::path folder = m_dir.Path() / "folder" / "x.mp3";
    fs::create_directories(folder);
    const fs::path fifo = m_dir.Path() / "x.mp3";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);

    for (const bool json : {false, true}) {
        std::vector<std::string> args = {"info", folder.string(), fifo.string()};
        if (json)
            args.insert(args.begin() + 1, "--json");
        const std::optional<RunResult> result = RunProgram(args, m_dir.Path());
        ASSERT_TRUE(result) << "varnholt-cli info did not end";
        EXPECT_EQ(result->ExitCode, 1);
        EXPECT_NE(result->Err.find(folder.string() + ": Is a directory"), std::string::npos)
            << result->Err;
        EXPECT_NE(result->Err.find(fifo.string() + ": not a regular file"), std::string::npos)
            << result->Err;
        EXPECT_NE(result->Out.find(json ? "\"FileName\"" : "Error:"), std::string::npos)
            << result->Out;
    }
}

TEST_F(HostileInfoTest, NamesWithNonASCIIAndControlCharactersAreAnalysed)
{
    const std::vector<std::string> names = {"\xC3\xA4\xC3\xB6 \xE6\x97\xA5\xE6\x9C\xAC.mp3",
                                            "line\nbreak.mp3", "tab\tbell\x07.mp3"};
    std::vector<std::string> args = {"info", "--json"};
    for (const std::string& name : names) {
        WriteFrames(m_dir.Path() / name);
        args.push_back((m_dir.Path() / name).string());
    }
    const std::optional<RunResult> result = RunProgram(args, m_dir.Path());
    ASSERT_TRUE(result);
    EXPECT_EQ(result->ExitCode, 0) << result->Err;
    EXPECT_TRUE(result->Err.empty()) << result->Err;
    // Each name appears once, as a JSON string (control characters escaped).
    EXPECT_NE(result->Out.find("\xC3\xA4\xC3\xB6 \xE6\x97\xA5\xE6\x9C\xAC.mp3\""),
              std::string::npos);
    // The searched text has one backslash and an n, not a line break, and its closing quote shows
    // that the name ends there.
    EXPECT_NE(result->Out.find("line\\nbreak.mp3\""), std::string::npos);
    EXPECT_NE(result->Out.find("tab\\tbell\\u0007.mp3\""), std::string::npos);
    std::size_t valid = 0;
    // Stepping on by one character after a hit keeps find from returning the same hit again.
    for (std::size_t at = 0; (at = result->Out.find("\"Valid\":true", at)) != std::string::npos;
         ++at)
        ++valid;
    EXPECT_EQ(valid, names.size()) << result->Out;
}

// Unlike a folder or a FIFO, an empty regular file is no error: the exit code is 0, and the
// verdict stands in the JSON.
TEST_F(HostileInfoTest, EmptyFileIsReadAndNotValid)
{
    const fs::path empty = m_dir.Path() / "empty.mp3";
    std::ofstream(empty).close();
    const std::optional<RunResult> result =
        RunProgram({"info", "--json", empty.string()}, m_dir.Path());
    ASSERT_TRUE(result);
    EXPECT_EQ(result->ExitCode, 0) << result->Err;
    EXPECT_NE(result->Out.find("\"Valid\":false"), std::string::npos) << result->Out;
}

} // namespace
} // namespace varnholt::cli
