#pragma once
// Real audio files made at test time: running shell commands, a sine tone encoded with lame or
// ffmpeg, tags added with mutagen, and what ffprobe says of a file. Tests skip when a tool is
// missing (see ToolAvailable).

#include "tests/support/TempDir.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace varnholt::test {

struct CommandResult {
    int ExitCode = -1;  // the command's exit status; -1 when it could not be run or was killed
    std::string Output; // everything it wrote to stdout
};

// Runs `command` through /bin/sh; stderr is not captured (redirect it in the command if needed).
CommandResult RunCommand(const std::string& command);
// `text` quoted for the shell.
std::string ShellQuote(std::string_view text);
// True when `tool` is found on the PATH.
bool ToolAvailable(std::string_view tool);
// What players find wrong with the merge output `path`: mpg123's lines that name a
// "Frankenstein" stream or its gapless figures, and mp3val's warnings and errors but its notes
// that the file has no tags or Layer II frames (it knows Layer III only); empty when there is
// nothing, or when mpg123 or mp3val is missing.
std::string PlayerComplaints(const std::string& path);
// Runs the Python `script` with `arguments` (quoted for the shell already) through the python3
// the tests use (the one with mutagen, see tests/CMakeLists.txt).
CommandResult RunPython(const std::string& script, const std::string& arguments);
// True when that python3 can import mutagen.
bool MutagenAvailable();

// The tone every generator encodes: a 440 Hz sine of `Seconds` at `SampleRate` Hz.
struct ToneSpec {
    double Seconds = 3.0;
    unsigned SampleRate = 44100;
    unsigned Channels = 2;
};

// A tone encoded by lame; `lameOptions` stand before the file names (e.g. "-b 128 --id3v2-only
// --tt Title"). True when lame succeeded and the file exists.
bool MakeMp3(const std::string& path, const std::string& lameOptions, const ToneSpec& tone = {});
// A tone encoded by ffmpeg; `ffmpegOptions` stand before the output name (e.g. "-c:a mp2 -b:a
// 192k", "-c:a libmp3lame -metadata title=x -write_id3v1 1"). True when ffmpeg succeeded.
bool MakeWithFfmpeg(const std::string& path, const std::string& ffmpegOptions,
                    const ToneSpec& tone = {});
// Replaces the file's tags with a title written by mutagen: an ID3v2 tag of `v2Version` (3 or
// 4; 0 for none) with `padding` bytes of padding, and an ID3v1 tag when `withID3v1`.
bool TagWithMutagen(const std::string& path, const std::string& title, int v2Version,
                    bool withID3v1, std::size_t padding = 0);

// Replaces the file's ID3v2 tag with one of `v2Version` (3 or 4) written by mutagen: `frames`
// are Python lines that add frames to the tag `t`, with mutagen.id3 imported as `m` and `random`
// imported. True when the script succeeded.
bool WriteTagWithMutagen(const std::string& path, const std::string& frames, int v2Version);

// The first audio stream as ffprobe sees it.
struct ProbeInfo {
    std::string CodecName; // "mp3", "mp2", "mp1"
    unsigned SampleRate = 0;
    unsigned Channels = 0;
    double Duration = 0.0;    // seconds
    std::int64_t Packets = 0; // audio frames read
};
std::optional<ProbeInfo> ProbeAudio(const std::string& path);

// Total length of the ID3v2 tag at the start of `bytes` by its header (10 + synchsafe size, + 10
// with a footer); 0 without a tag.
std::int64_t ID3v2TagSizeOf(const ByteVector& bytes);
// True when the last 128 bytes start with "TAG".
bool HasID3v1Tag(const ByteVector& bytes);

} // namespace varnholt::test
