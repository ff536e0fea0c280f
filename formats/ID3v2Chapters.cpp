/*
 * Turns the "CHAP" frames of a version 3 or 4 tag into a list of chapters sorted by start time.
 * ReadChapters does the work over a byte source, and the memory and file forms only wrap their
 * input in one. A TFrameWalk finds the frames and a TFrameBody gives their content, from which
 * ChapterOf takes the times and SubFrameTitle the title. An unusable frame is passed over, but a
 * cut one ends the reading.
 */
#include "formats/ID3v2Chapters.h"

#include "formats/ByteSource.h"
#include "formats/ID3v2Frames.h"
#include "formats/ID3v2Internal.h"
#include "formats/ID3v2Text.h"

#include <algorithm>
#include <array>
#include <optional>

namespace varnholt {

namespace {

// A chapter frame longer than this is no chapter this reader takes: titles are short.
constexpr std::int64_t MaxChapterFrameBytes = std::int64_t{64} * 1024;
// Sub-frame header: ID (4 bytes), size (32 bits; synchsafe in 2.4), two flag bytes.
constexpr std::size_t SubFrameHeaderLength = 10;

// The title of the "TIT2" sub-frame among `subFrames`, empty without one.
std::string SubFrameTitle(Bytes subFrames, std::uint8_t version)
{
    std::size_t at = 0;
    // `at` stands at a sub-frame header on each round; padding, a bad ID or a size beyond the end
    // stops the search with an empty title.
    while (Fits(subFrames, at, SubFrameHeaderLength)) {
        const Bytes id = subFrames.subspan(at, 4);
        if (!IsFrameID(id))
            break;
        // The same bytes differ by version: 00 00 02 01 is 257 in version 4 (2 * 128 + 1) but 513
        // in version 3.
        const std::optional<std::uint32_t> size =
            version >= 4 ? ReadSynchsafe28(subFrames, at + 4) : ReadU32BE(subFrames, at + 4);
        const std::size_t content = at + SubFrameHeaderLength;
        if (!size || !Fits(subFrames, content, *size))
            break;
        if (MatchesAt(id, 0, "TIT2"))
            return DecodeText(AsText(subFrames.subspan(content, *size)));
        at = content + *size;
    }
    return {};
}

// One chapter from a "CHAP" frame's content; nullopt when its fixed fields do not fit.
std::optional<ChapterInfo> ChapterOf(Bytes content, std::uint8_t version)
{
    const auto idEnd = std::find(content.begin(), content.end(), std::uint8_t{0});
    if (idEnd == content.end())
        return std::nullopt;
    // With the element ID "chp1" the zero byte is at 4, so the times start at 5 and 9, the ignored
    // offsets fill 13 to 20 and the sub-frames start at 21.
    const auto times = static_cast<std::size_t>(idEnd - content.begin()) + 1;
    const std::optional<std::uint32_t> start = ReadU32BE(content, times);
    const std::optional<std::uint32_t> end = ReadU32BE(content, times + 4);
    // All 16 bytes must be there although only 8 are used; this also keeps the `subspan` below
    // within the content.
    if (!start || !end || !Fits(content, times, 16))
        return std::nullopt;
    ChapterInfo chapter;
    chapter.StartMs = *start;
    chapter.EndMs = *end;
    chapter.Title = SubFrameTitle(content.subspan(times + 16), version);
    return chapter;
}

} // namespace

std::vector<ChapterInfo> ReadChapters(TByteSource& file)
{
    std::vector<ChapterInfo> chapters;
    std::array<std::uint8_t, TagHeaderLength> header{};
    if (file.ReadAt(0, header) < header.size() || !MatchesAt(header, 0, "ID3"))
        return chapters;
    const std::uint8_t version = header[3];
    const std::uint8_t flags = header[5];
    if (version < 3 || version > 4)
        return chapters;
    TFrameWalk walk(file, version, flags, *ReadSynchsafe28(header, 6));
    std::vector<std::uint8_t> content;
    while (const std::optional<FrameHeaderInfo> frame = walk.Next()) {
        if (!frame->Whole)
            break;
        const FrameLayout& layout = frame->Layout;
        // Next has already moved past this frame, so `continue` cannot stall the walk. The size
        // must at least cover the prefix bytes that stand before the data.
        if (!MatchesAt(frame->IDBytes(), 0, "CHAP") || layout.Skip || frame->Size < layout.Prefix ||
            frame->Size > MaxChapterFrameBytes)
            continue;
        TFrameBody body(walk, *frame);
        content.resize(static_cast<std::size_t>(body.Length()));
        // The buffer is reused, so it is cut to the bytes really read; otherwise a short read
        // would leave stale bytes at its end.
        content.resize(body.Source().ReadAt(body.Start(), content));
        if (const std::optional<ChapterInfo> chapter = ChapterOf(content, version))
            chapters.push_back(*chapter);
    }
    std::stable_sort(
        chapters.begin(), chapters.end(),
        [](const ChapterInfo& a, const ChapterInfo& b) { return a.StartMs < b.StartMs; });
    return chapters;
}

std::vector<ChapterInfo> DecodeChapters(Bytes file)
{
    TBlockSource source(file);
    return ReadChapters(source);
}

bool LoadChaptersFromFile(const std::string& fileName, std::vector<ChapterInfo>& chapters)
{
    chapters.clear();
    TFileSource file;
    if (!file.Open(fileName))
        return false;
    chapters = ReadChapters(file);
    return true;
}

} // namespace varnholt
