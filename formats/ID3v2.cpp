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

// Where the frames start: behind the tag header and an extended header. Nothing when the
// extended header's size cannot be right.
std::optional<std::int64_t> FramesStart(TByteSource& source, const TagInfo& tag,
                                        std::int64_t framesEnd)
{
    const auto start = static_cast<std::int64_t>(TagHeaderLength);
    std::array<std::uint8_t, 4> sizeField{};
    const std::size_t got = source.ReadAt(start, sizeField);
    const std::optional<std::size_t> extended =
        ExtendedHeaderLength(std::span(sizeField).first(got), tag.MajorVersion, tag.HeaderFlags,
                             framesEnd - start, ExtendedHeaderCheck::Plausible);
    if (!extended)
        return std::nullopt;
    return start + static_cast<std::int64_t>(*extended);
}

// The frame loop shared by all versions. Frame header: ID (4 bytes, 3 in version 2), size
// (32 bits, 24 in version 2; synchsafe in version 4), two flag bytes (not in version 2).
void ReadFrames(TByteSource& file, TagInfo& tag, bool v22)
{
    const std::size_t idLength = v22 ? 3 : 4;
    const std::size_t frameTagHeaderLength = v22 ? 6 : 10;
    const std::int64_t tagSize = GetTagSize(tag);
    const std::int64_t framesEnd =
        tagSize -
        ((tag.HeaderFlags & TagFooterFlag) != 0 ? static_cast<std::int64_t>(TagFooterLength) : 0);

    // Versions 2 and 3 unsynchronise everything behind the tag header, extended header included;
    // version 4 each frame's data on its own.
    TUnsyncSource unsynced(file, static_cast<std::int64_t>(TagHeaderLength), framesEnd);
    TByteSource& source =
        tag.MajorVersion <= 3 && (tag.HeaderFlags & TagUnsyncFlag) != 0 ? unsynced : file;

    const std::optional<std::int64_t> framesStart = FramesStart(source, tag, framesEnd);
    if (!framesStart)
        return;

    // Unsynchronised data shrinks by at most half when decoded: twice the buffer is enough raw,
    // behind a prefix of at most a group ID and a data-length indicator.
    constexpr std::size_t LargestPrefix = 5;
    constexpr std::size_t LargestRawData = 2 * ContentBufferLength;
    std::array<std::uint8_t, LargestPrefix + LargestRawData> content{};
    std::array<std::uint8_t, 10> frameHeader{};
    std::int64_t pos = *framesStart;
    while (pos < tagSize && pos < source.Length()) {
        content.fill(0);
        const Bytes header = std::span(frameHeader).first(frameTagHeaderLength);
        if (source.ReadAt(pos, std::span(frameHeader).first(frameTagHeaderLength)) <
            frameTagHeaderLength)
            break;
        // A frame ID starts with a capital letter; anything else is padding or garbage.
        if (header[0] < 'A' || header[0] > 'Z')
            break;

        const std::int64_t contentStart = pos + static_cast<std::int64_t>(frameTagHeaderLength);
        std::uint32_t size = 0;
        FrameLayout layout;
        if (v22) {
            size = ReadU24BE(header, 3).value_or(0);
        } else {
            size = ReadU32BE(header, 4).value_or(0);
            if (tag.MajorVersion == 4) {
                // Version 4 sizes are synchsafe; some old writers stored plain numbers, so the
                // plain reading is taken when only it lands where a frame may end.
                const std::uint32_t synchsafe = ReadSynchsafe28(header, 4).value_or(0);
                if (synchsafe == size || LandsWell(source, contentStart + synchsafe, framesEnd) ||
                    !LandsWell(source, contentStart + size, framesEnd))
                    size = synchsafe;
            }
            layout = LayoutOf(tag, ReadU8(header, 9).value_or(0));
        }
        if (size >= 0x80000000u)
            break;

        // The frame's data: behind its prefix, at most the raw bytes that can fill the buffer.
        const std::size_t wanted = std::min<std::size_t>(
            size, layout.Prefix + (layout.Unsynchronised ? LargestRawData : ContentBufferLength));
        if (source.ReadAt(contentStart, std::span(content).first(wanted)) < wanted)
            break;
        if (!layout.Skip && size >= layout.Prefix) {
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
            StoreFrame(AsText(header.first(idLength)), AsText(data.first(ContentBufferLength)),
                       tag);
        }
        pos = contentStart + size;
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
