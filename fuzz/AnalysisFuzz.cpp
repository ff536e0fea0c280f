// The whole file analysis on arbitrary file contents (the input is the whole file), with the
// figures and texts a front end derives from it.

#include "FuzzSupport.h"

#include "formats/MPEGaudio.h"
#include "formats/TextCodec.h"
#include "merge/FileInfo.h"

#include <algorithm>
#include <array>
#include <cmath>

using namespace varnholt;
using fuzz::Require;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static fuzz::TMemoryFile file;
    static TMPEGaudio analyser; // reused from file to file, as the window reuses its own
    const Bytes input(data, size);
    file.Write(input);

    const bool loaded = analyser.LoadFromFile(file.Path());
    const FrameHeaderRec& frame = analyser.FrameHeader();
    if (!frame.Found) {
        // Cleared, but for the Lyrics3 block: that is the block a read of its own finds.
        TLyrics3 lyrics3;
        lyrics3.LoadFromFile(file.Path());
        Require(analyser.FileLength() == 0 && analyser.AudioStart() == 0 &&
                    analyser.AudioEnd() == 0 && !analyser.VBR().Found &&
                    analyser.Encoder().empty() && !analyser.ID3v1().Exists() &&
                    !analyser.ID3v2().Exists() && !analyser.APEv2().Exists() &&
                    analyser.FramesFrom() == FrameCountSource::Estimate,
                "no frame, but the analyser is not cleared");
        Require(analyser.Lyrics3().Exists() == lyrics3.Exists() &&
                    analyser.Lyrics3().Size() == lyrics3.Size() &&
                    analyser.Lyrics3().Version() == lyrics3.Version(),
                "no frame, and the Lyrics3 block kept is not the one the file holds");
        Require(!analyser.Valid() && analyser.Duration() == 0.0, "cleared analyser figures");
        // Shorter than an ID3v1 tag: the tag read fails, and so does the load.
        Require(size >= 128 || !loaded, "load result of a short file");
    } else {
        Require(analyser.FileLength() == static_cast<std::int64_t>(size), "file length");
        const std::int64_t start = analyser.AudioStart();
        Require(start == frame.Position, "AudioStart is the frame position");
        Require(start >= analyser.ID3v2().Size() && start < analyser.FileLength(),
                "AudioStart outside the searched range");
        const auto at = static_cast<std::size_t>(start);
        Require(IsFrameHeaderAt(input, at), "no header at AudioStart");
        Require(frame.Size == GetFrameLength(frame) && IsFrameHeaderAt(input, at + frame.Size),
                "first frame not confirmed");
        Require(std::equal(frame.HeaderBytes.begin(), frame.HeaderBytes.end(), data + at),
                "header bytes");
        std::int64_t end = analyser.FileLength();
        if (analyser.ID3v1().Exists())
            end -= 128;
        if (analyser.Lyrics3().Exists())
            end -= analyser.Lyrics3().Size();
        if (analyser.APEv2().Exists()) {
            // The APE tag's footer ends where the trailing tags begin, and the tag fits there.
            Require(end >= analyser.APEv2().Size() && end >= 32 &&
                        std::equal(data + end - 32, data + end - 24, "APETAGEX"),
                    "APE footer");
            end -= analyser.APEv2().Size();
        }
        Require(analyser.AudioEnd() == end, "AudioEnd");
        // Counted frames are whole frames of the audio range: at least 4 bytes each. A walk
        // finds some, but where it replaces the count of a Xing or "Info" header.
        if (analyser.FramesFrom() == FrameCountSource::Walk) {
            const std::size_t headerAt =
                static_cast<std::size_t>(start) + GetVBRHeaderOffset(analyser.FrameHeader());
            const bool headerCount =
                analyser.VBR().Found ||
                (headerAt + 4 <= size && std::equal(data + headerAt, data + headerAt + 4, "Info"));
            // Trailing blocks that claim more than the file holds leave no range at all.
            Require((analyser.FrameCount() > 0 || headerCount) &&
                        std::int64_t{analyser.FrameCount()} * 4 <=
                            std::max<std::int64_t>(end - start, 0),
                    "walked frames");
        }
        if (analyser.ID3v1().Exists()) {
            TID3v1 tag;
            tag.LoadFromBlock(std::span<const std::uint8_t, ID3v1TagSize>(data + size - 128, 128));
            Require(tag.Title() == analyser.ID3v1().Title(), "ID3v1 tag");
        }
        const std::string& encoder = analyser.Encoder();
        Require(encoder.empty() || encoder == "GOGO" || encoder.compare(0, 4, "LAME") == 0,
                "encoder");
    }

    // The figures: finite, and Valid only within its bounds.
    const double duration = analyser.Duration();
    Require(std::isfinite(duration), "duration is not finite");
    if (analyser.Valid())
        Require(duration >= 0.1 && analyser.BitRate() >= 8 && analyser.BitRate() <= 448,
                "valid outside the bounds");
    analyser.FrameCount();
    analyser.SampleRate();
    Require(!analyser.Version().empty() && !analyser.Layer().empty() &&
                !analyser.ChannelMode().empty(),
            "format texts");

    // What the file list, the details panel and the status line make of it.
    const TFileInfo info = MakeFileInfo("x.mp3", analyser, analyser.Lyrics3().Size());
    for (const std::string& text : ColumnTexts(info))
        Require(IsValidUtf8(text), "column text");
    for (const std::string& line : DetailsLines(analyser, ","))
        Require(IsValidUtf8(line), "details line");
    StatusLine({info, info});
    FormatSeconds(info.Duration);
    return 0;
}
