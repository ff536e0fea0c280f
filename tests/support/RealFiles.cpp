/*
 * Builds shell commands, runs them through one helper and reads the results back, so tests can
 * work on files made and judged by real tools. Generators and taggers report success from the exit
 * code, and the two encoders also ask for a non-empty file; the probe and player checks pick lines
 * out of the captured output. Paths and titles go through ShellQuote, whereas option strings and
 * Python arguments are inserted as given. The last two functions read tag bytes directly and need
 * no tool.
 */
#include "tests/support/RealFiles.h"

#include <array>
#include <cctype>
#include <cstdio>
#include <filesystem>
#include <sstream>
#include <sys/wait.h>

namespace varnholt::test {

namespace {

std::string Number(double value)
{
    std::ostringstream text;
    text << value;
    return text.str();
}

// ffmpeg input options for the tone.
std::string ToneInput(const ToneSpec& tone)
{
    return "-f lavfi -i sine=frequency=440:duration=" + Number(tone.Seconds) +
           ":sample_rate=" + std::to_string(tone.SampleRate) + " -ac " +
           std::to_string(tone.Channels);
}

// The error_code overloads turn a missing path into false instead of an exception. An empty file
// counts as absent, so an encoder that left nothing behind is a failure.
bool Exists(const std::string& path)
{
    std::error_code ec;
    return std::filesystem::is_regular_file(path, ec) && std::filesystem::file_size(path, ec) > 0;
}

} // namespace

CommandResult RunCommand(const std::string& command)
{
    CommandResult result;
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr)
        return result;
    std::array<char, 4096> buffer{};
    std::size_t count = 0;
    // Reading to the end before pclose lets the command finish its output; closing the pipe early
    // could kill it in mid-write.
    while ((count = std::fread(buffer.data(), 1, buffer.size(), pipe)) > 0)
        result.Output.append(buffer.data(), count);
    const int status = pclose(pipe);
    // A command ended by a signal has no exit status, so ExitCode stays at -1; one the shell
    // cannot find gives 127.
    if (status != -1 && WIFEXITED(status))
        result.ExitCode = WEXITSTATUS(status);
    return result;
}

std::string ShellQuote(std::string_view text)
{
    std::string quoted = "'";
    for (char c : text) {
        // A quote cannot be escaped inside single quotes, so it closes them, adds an escaped quote
        // and opens them again: it's becomes 'it'\''s'.
        if (c == '\'')
            quoted += "'\\''";
        else
            quoted += c;
    }
    return quoted + "'";
}

bool ToolAvailable(std::string_view tool)
{
    return RunCommand("command -v " + ShellQuote(tool) + " >/dev/null 2>&1").ExitCode == 0;
}

std::string PlayerComplaints(const std::string& path)
{
    if (!ToolAvailable("mpg123") || !ToolAvailable("mp3val"))
        return {};
    // mpg123 names the file and its folder; only its other words count.
    const std::string name = std::filesystem::path(path).filename().string();
    const std::string folder = std::filesystem::path(path).parent_path().string();
    std::string complaints;
    const auto keep = [&complaints](const std::string& output, auto faulty) {
        std::istringstream lines(output);
        for (std::string line; std::getline(lines, line);)
            if (faulty(line))
                complaints += line + "\n";
    };
    // 2>&1 is needed because RunCommand captures stdout alone. Lines are lowered before the
    // search, so the case of the words does not matter.
    keep(RunCommand("mpg123 -t " + ShellQuote(path) + " 2>&1").Output,
         [&](const std::string& line) {
             if (line.find(name) != std::string::npos || line.find(folder) != std::string::npos)
                 return false;
             std::string lowered = line;
             for (char& c : lowered)
                 c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
             return lowered.find("frankenstein") != std::string::npos ||
                    lowered.find("gapless") != std::string::npos;
         });
    keep(RunCommand("mp3val " + ShellQuote(path) + " 2>&1").Output, [](const std::string& line) {
        // It knows Layer III only.
        return (line.starts_with("WARNING") || line.starts_with("ERROR")) &&
               line.find("No supported tags") == std::string::npos &&
               line.find("Non-layer-III frame") == std::string::npos;
    });
    return complaints;
}

bool MakeMp3(const std::string& path, const std::string& lameOptions, const ToneSpec& tone)
{
    // The shell returns the status of the last command in a pipeline, so ExitCode is lame's.
    // ffmpeg writes WAV to stdout and lame reads it through its own dash.
    const std::string command = "ffmpeg -nostdin -v error " + ToneInput(tone) +
                                " -f wav - | lame --quiet " + lameOptions + " - " +
                                ShellQuote(path);
    return RunCommand(command).ExitCode == 0 && Exists(path);
}

bool MakeWithFfmpeg(const std::string& path, const std::string& ffmpegOptions, const ToneSpec& tone)
{
    const std::string command = "ffmpeg -nostdin -v error -y " + ToneInput(tone) + " " +
                                ffmpegOptions + " " + ShellQuote(path);
    return RunCommand(command).ExitCode == 0 && Exists(path);
}

// For version 0 it saves a 2.3 tag and then deletes just the ID3v2 part, which leaves the ID3v1
// choice in place; padding plays no part there. Arguments reach the script as text, hence the
// comparison with '0', and it unpacks exactly five.
bool TagWithMutagen(const std::string& path, const std::string& title, int v2Version,
                    bool withID3v1, std::size_t padding)
{
    // mutagen keeps the ID3v2 tag unless asked to delete it; v1=2 writes an ID3v1 tag, v1=0
    // removes one.
    std::string script = "import sys\n"
                         "from mutagen.id3 import ID3, TIT2\n"
                         "path, title, version, v1, padding = sys.argv[1:]\n"
                         "tag = ID3()\n"
                         "tag.add(TIT2(encoding=3, text=title))\n"
                         "if version == '0':\n"
                         "    tag.save(path, v1=int(v1), v2_version=3)\n"
                         "    ID3(path).delete(path, delete_v1=False, delete_v2=True)\n"
                         "else:\n"
                         "    tag.save(path, v1=int(v1), v2_version=int(version),\n"
                         "             padding=lambda info: int(padding))\n";
    const std::string arguments = ShellQuote(path) + " " + ShellQuote(title) + " " +
                                  std::to_string(v2Version) + " " + (withID3v1 ? "2" : "0") + " " +
                                  std::to_string(padding);
    return RunPython(script, arguments).ExitCode == 0;
}

CommandResult RunPython(const std::string& script, const std::string& arguments)
{
    // VARNHOLT_PYTHON must be a string literal, as it is joined to the next one at compile time.
    // The script may hold quotes and line breaks; `arguments` reach it from sys.argv[1] on.
    return RunCommand(VARNHOLT_PYTHON " -c " + ShellQuote(script) + " " + arguments);
}

bool MutagenAvailable()
{
    return RunCommand(VARNHOLT_PYTHON " -c 'import mutagen' 2>/dev/null").ExitCode == 0;
}

// `frames` must end with a line break and start at the left margin, because the save line is
// joined straight onto it.
bool WriteTagWithMutagen(const std::string& path, const std::string& frames, int v2Version)
{
    const std::string script = "import sys, random, mutagen.id3 as m\n"
                               "t = m.ID3()\n" +
                               frames + "t.save(sys.argv[1], v2_version=int(sys.argv[2]))\n";
    return RunPython(script, ShellQuote(path) + " " + std::to_string(v2Version)).ExitCode == 0;
}

std::optional<ProbeInfo> ProbeAudio(const std::string& path)
{
    const CommandResult probe =
        RunCommand("ffprobe -v error -count_packets -select_streams a:0 -show_entries "
                   "stream=codec_name,sample_rate,channels,duration,nb_read_packets "
                   "-of default=noprint_wrappers=1 " +
                   ShellQuote(path));
    if (probe.ExitCode != 0)
        return std::nullopt;
    ProbeInfo info;
    std::istringstream lines(probe.Output);
    std::string line;
    while (std::getline(lines, line)) {
        const auto equals = line.find('=');
        if (equals == std::string::npos)
            continue;
        const std::string key = line.substr(0, equals);
        const std::string value = line.substr(equals + 1);
        // ffprobe prints N/A for a value it does not know; passing that to std::stoul or std::stod
        // would throw.
        if (value == "N/A")
            continue;
        if (key == "codec_name")
            info.CodecName = value;
        else if (key == "sample_rate")
            info.SampleRate = static_cast<unsigned>(std::stoul(value));
        else if (key == "channels")
            info.Channels = static_cast<unsigned>(std::stoul(value));
        else if (key == "duration")
            info.Duration = std::stod(value);
        else if (key == "nb_read_packets")
            info.Packets = std::stoll(value);
    }
    // A run that exits with 0 but lists no audio stream leaves both at their defaults and ends
    // here.
    if (info.CodecName.empty() || info.SampleRate == 0)
        return std::nullopt;
    return info;
}

std::int64_t ID3v2TagSizeOf(const ByteVector& bytes)
{
    if (bytes.size() < 10 || bytes[0] != 'I' || bytes[1] != 'D' || bytes[2] != '3')
        return 0;
    // Each size byte carries seven bits: 00 00 02 01 gives 2 * 128 + 1 = 257, so the tag takes 267
    // bytes, or 277 with a footer.
    std::int64_t size = 0;
    for (std::size_t i = 6; i < 10; ++i)
        size = (size << 7) | (bytes[i] & 0x7F);
    const bool footer = (bytes[5] & 0x10) != 0;
    return 10 + size + (footer ? 10 : 0);
}

bool HasID3v1Tag(const ByteVector& bytes)
{
    // Also keeps the subtraction below from wrapping on short input.
    if (bytes.size() < 128)
        return false;
    const std::size_t at = bytes.size() - 128;
    return bytes[at] == 'T' && bytes[at + 1] == 'A' && bytes[at + 2] == 'G';
}

} // namespace varnholt::test
