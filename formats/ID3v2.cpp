#include "formats/ID3v2.h"

#include "formats/ByteSource.h"
#include "formats/FileAccess.h"
#include "formats/ID3v2Frames.h"
#include "formats/ID3v2Internal.h"
#include "formats/ID3v2Text.h"
#include "formats/TextCodec.h"
#include "formats/Unsynchronisation.h"

#include <algorithm>
#include <optional>
#include <span>

namespace varnholt {

constexpr std::array<std::string_view, FrameSlotCount> FrameIDsV23{
    "TIT2", "TPE1", "TALB", "TRCK", "TYER", "TCON", "COMM", "TCOM",
    "TENC", "TCOP", "TLAN", "WXXX", "TDRC", "TOPE", "TIT1", "TOAL"};
constexpr std::array<std::string_view, FrameSlotCount> FrameIDsV22{
    "TT2", "TP1", "TAL", "TRK", "TYE", "TCO", "COM", "TCM",
    "TEN", "TCR", "TLA", "WXX", "TOR", "TOA", "TT1", "TOT"};

bool IsID3(const TagInfo& tag)
{
    return tag.Identifier[0] == 'I' && tag.Identifier[1] == 'D' && tag.Identifier[2] == '3';
}

namespace {

// Every kept frame's content is cut (or zero-filled) to this many bytes.
constexpr std::size_t ContentBufferLength = 500;

void SetHeaderImage(TagInfo& tag, Bytes header)
{
    std::array<std::uint8_t, TagHeaderLength> image{};
    std::copy_n(header.begin(), std::min(header.size(), image.size()), image.begin());
    std::copy_n(image.begin(), 3, tag.Identifier.begin());
    tag.MajorVersion = image[3];
    tag.RevisionNumber = image[4];
    tag.HeaderFlags = image[5];
    std::copy_n(image.begin() + 6, 4, tag.SizeBytes.begin());
}

// The frames of a version 2 tag (`v22`) or a later one, each stored in its slot. Every kept
// frame's content is cut or zero-filled to ContentBufferLength bytes.
void ReadFrames(TByteSource& file, TagInfo& tag, bool v22)
{
    const std::int64_t framesEnd =
        GetTagSize(tag) -
        ((tag.HeaderFlags & TagFooterFlag) != 0 ? static_cast<std::int64_t>(TagFooterLength) : 0);
    // The walk follows the tag's version; the frame header layout is the caller's choice.
    TFrameWalk walk(file, v22 ? 2 : std::max<std::uint8_t>(tag.MajorVersion, 3), tag.HeaderFlags,
                    framesEnd - static_cast<std::int64_t>(TagHeaderLength));

    // Unsynchronised data shrinks by at most half when decoded: twice the buffer is enough raw,
    // behind a prefix of at most a group ID and a data-length indicator.
    constexpr std::size_t LargestPrefix = 5;
    constexpr std::size_t LargestRawData = 2 * ContentBufferLength;
    std::array<std::uint8_t, LargestPrefix + LargestRawData> content{};
    while (const std::optional<FrameHeaderInfo> frame = walk.Next()) {
        // The text of a frame cut off by the tag's end is read as far as it stands.
        if (frame->Size >= 0x80000000)
            break;
        content.fill(0);
        const FrameLayout& layout = frame->Layout;
        // The frame's data: behind its prefix, at most the raw bytes that can fill the buffer.
        const auto wanted = static_cast<std::size_t>(std::min<std::int64_t>(
            frame->Size,
            static_cast<std::int64_t>(
                layout.Prefix + (layout.Unsynchronised ? LargestRawData : ContentBufferLength))));
        if (walk.Content().ReadAt(frame->ContentStart, std::span(content).first(wanted)) < wanted)
            break;
        if (layout.Skip || frame->Size < layout.Prefix)
            continue;
        std::span<std::uint8_t> data = std::span(content).subspan(layout.Prefix);
        std::size_t length = wanted - layout.Prefix;
        if (layout.Unsynchronised)
            length = Resynchronise(data.first(length));
        if (layout.DataLength) {
            const std::uint32_t dataLength =
                ReadSynchsafe28(content, layout.Prefix - 4).value_or(0);
            length = std::min<std::size_t>(length, dataLength);
        }
        // The kept content is the data cut or zero-filled to the buffer's length.
        std::fill(data.begin() + static_cast<std::ptrdiff_t>(length), data.end(), 0);
        StoreFrame(AsText(frame->IDBytes()), AsText(data.first(ContentBufferLength)), tag);
    }
}

} // namespace

// ---- reader ----

bool ReadHeader(const std::string& fileName, TagInfo& tag)
{
    TReadFile file;
    return file.Open(fileName) && ReadHeader(file, tag);
}

bool ReadHeader(const TReadFile& file, TagInfo& tag)
{
    tag.FileBytes = file.Length();
    std::array<std::uint8_t, TagHeaderLength> header{};
    const auto got = static_cast<std::size_t>(std::max<std::int64_t>(file.ReadAt(0, header), 0));
    SetHeaderImage(tag, std::span(header).first(got));
    return got == TagHeaderLength;
}

bool ReadHeader(Bytes file, TagInfo& tag)
{
    tag.FileBytes = static_cast<std::int64_t>(file.size());
    SetHeaderImage(tag, file.first(std::min(file.size(), TagHeaderLength)));
    return file.size() >= TagHeaderLength;
}

std::int32_t GetTagSize(const TagInfo& tag)
{
    // Seven bits per byte, but the top bits are not masked off (a broken size stays broken).
    const auto& b = tag.SizeBytes;
    std::int64_t size = (std::int64_t{b[0]} << 21) + (std::int64_t{b[1]} << 14) +
                        (std::int64_t{b[2]} << 7) + std::int64_t{b[3]} +
                        static_cast<std::int64_t>(TagHeaderLength);
    if ((tag.HeaderFlags & TagFooterFlag) != 0)
        size += static_cast<std::int64_t>(TagFooterLength);
    return size > tag.FileBytes ? 0 : static_cast<std::int32_t>(size);
}

namespace {

// The frame loop of a version 2 tag (`version2`) or a later one over an open file.
void ReadFramesOfFile(const TReadFile& file, TagInfo& tag, bool version2)
{
    TFileSource source(file);
    ReadFrames(source, tag, version2);
}

// The same over the file named `fileName`, when it opens.
void ReadFramesOfNamedFile(const std::string& fileName, TagInfo& tag, bool version2)
{
    TReadFile file;
    if (file.Open(fileName))
        ReadFramesOfFile(file, tag, version2);
}

} // namespace

void ReadFramesV23(const std::string& fileName, TagInfo& tag)
{
    ReadFramesOfNamedFile(fileName, tag, false);
}

void ReadFramesV23(const TReadFile& file, TagInfo& tag)
{
    ReadFramesOfFile(file, tag, false);
}

void ReadFramesV23(Bytes file, TagInfo& tag)
{
    TBlockSource source(file);
    ReadFrames(source, tag, false);
}

void ReadFramesV22(const std::string& fileName, TagInfo& tag)
{
    ReadFramesOfNamedFile(fileName, tag, true);
}

void ReadFramesV22(const TReadFile& file, TagInfo& tag)
{
    ReadFramesOfFile(file, tag, true);
}

void ReadFramesV22(Bytes file, TagInfo& tag)
{
    TBlockSource source(file);
    ReadFrames(source, tag, true);
}

void StoreFrame(std::string_view frameID, std::string_view content, TagInfo& tag)
{
    // Encodings: 0 ISO-8859-1, 1 UTF-16 with byte-order mark, 2 UTF-16BE, 3 UTF-8.
    if (content.empty() || static_cast<unsigned char>(content.front()) > 3)
        return;
    const auto& ids = tag.MajorVersion <= 2 ? FrameIDsV22 : FrameIDsV23;
    for (std::size_t slot = 0; slot < FrameSlotCount; ++slot) {
        if (ids[slot] != frameID)
            continue;
        // A comment without a description is the comment; one with a description replaces
        // only another with a description.
        std::string& kept = tag.FrameTexts[slot];
        if (slot == SlotComment && !kept.empty() && HasEmptyDescription(kept) &&
            !HasEmptyDescription(content))
            continue;
        kept = std::string(content);
    }
}
// ---- TID3v2 ----

TID3v2::TID3v2() = default;

void TID3v2::Clear()
{
    *this = TID3v2();
}

bool TID3v2::TakeHeader(const TagInfo& tag)
{
    if (!IsID3(tag))
        return false;
    m_versionID = tag.MajorVersion;
    m_size = GetTagSize(tag);
    m_exists = true;
    return m_versionID >= 2 && m_versionID <= 4 && m_size != 0;
}

void TID3v2::TakeFrames(const TagInfo& tag)
{
    const auto& slots = tag.FrameTexts;
    // Version 4 text frames may hold several values.
    const bool lists = tag.MajorVersion == 4;
    const auto text = [&slots, lists](std::size_t slot) {
        return lists ? DecodeTextList(slots[slot]) : DecodeText(slots[slot]);
    };
    const auto textOr = [&text](std::size_t slot, std::size_t fallback) {
        std::string first = text(slot);
        return first.empty() ? text(fallback) : first;
    };
    m_title = textOr(SlotTitle, SlotContentGroup);
    m_artist = textOr(SlotArtist, SlotOriginalArtist);
    m_album = textOr(SlotAlbum, SlotOriginalAlbum);
    m_track = static_cast<std::uint16_t>(ParseTrack(slots[SlotTrack]));
    m_year = text(SlotYear);
    if (m_year.empty())
        // The cut may end in a blank or a zero byte that stood inside the text.
        m_year = TrimControl(FirstCharacters(text(SlotRecordingTime), 4));
    m_genre = lists ? GenreList(slots[SlotGenre]) : StripGenreRefs(slots[SlotGenre]);
    m_comment = TextAfterDescription(slots[SlotComment], true);
    m_composer = text(SlotComposer);
    m_encodedBy = text(SlotEncodedBy);
    m_copyright = text(SlotCopyright);
    m_language = text(SlotLanguage);
    m_link = LinkBehindDescription(slots[SlotLink]);
}

template <typename Input> bool TID3v2::Load(const Input& input)
{
    Clear();
    TagInfo tag;
    if (!ReadHeader(input, tag))
        return false;
    if (!TakeHeader(tag))
        return true;
    if (m_versionID == 2)
        ReadFramesV22(input, tag);
    else
        ReadFramesV23(input, tag);
    TakeFrames(tag);
    return true;
}

bool TID3v2::LoadFromFile(const std::string& fileName)
{
    // One open for the header and the frames.
    TReadFile file;
    if (!file.Open(fileName)) {
        Clear();
        return false;
    }
    return Load(file);
}

bool TID3v2::LoadFromFile(const TReadFile& file)
{
    return Load(file);
}

bool TID3v2::LoadFromBlock(Bytes file)
{
    return Load(file);
}

void TID3v2::SetTitle(std::string_view text)
{
    m_title = TrimControl(text);
}

void TID3v2::SetArtist(std::string_view text)
{
    m_artist = TrimControl(text);
}

void TID3v2::SetAlbum(std::string_view text)
{
    m_album = TrimControl(text);
}

void TID3v2::SetYear(std::string_view text)
{
    m_year = TrimControl(text);
}

void TID3v2::SetGenre(std::string_view text)
{
    m_genre = TrimControl(text);
}

void TID3v2::SetComment(std::string_view text)
{
    m_comment = TrimControl(text);
}

} // namespace varnholt
