#include "formats/ByteWriter.h"
#include "formats/FileAccess.h"
#include "formats/FileReplacement.h"
#include "formats/ID3v2.h"
#include "formats/ID3v2Frames.h"
#include "formats/ID3v2Internal.h"
#include "formats/ID3v2Text.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <limits>
#include <span>
#include <vector>

namespace varnholt {

namespace {

namespace fs = std::filesystem;

// A rewritten file's tag is padded to this length; an old tag up to this length is reused.
constexpr std::int64_t PaddedTagLength = 4096;
// Largest tag size (without header) a synchsafe 28-bit number holds.
constexpr std::int64_t MaxCodedTagSize = 0x0FFFFFFF;
constexpr std::size_t CopyPieceLength = 1 << 20;

// Length of the frames plus the header, as the new tag needs it.
std::int64_t FramesLength(const TagInfo& tag)
{
    auto length = static_cast<std::int64_t>(TagHeaderLength);
    for (const auto& text : tag.FrameTexts)
        if (!text.empty())
            length += 10 + static_cast<std::int64_t>(text.size());
    for (const PictureInfo& picture : tag.Pictures)
        length += 10 + static_cast<std::int64_t>(picture.BodySize());
    return length + static_cast<std::int64_t>(tag.ExtraFrames.size());
}

// A whole ID3v2.3 frame: ID, size, no flags, content.
std::string Frame(std::string_view id, std::string_view content)
{
    std::string frame(id);
    AppendU32BE(frame, static_cast<std::uint32_t>(content.size()));
    frame.append(2, '\0');
    frame.append(content);
    return frame;
}

// A table of contents frame: element ID, flags, entry count and the children's element IDs.
std::string TocFrame(std::string_view elementID, bool topLevel,
                     const std::vector<std::string>& children)
{
    std::string content(elementID);
    content.push_back('\0');
    content.push_back(static_cast<char>(topLevel ? 0x03 : 0x01)); // top-level, ordered
    content.push_back(static_cast<char>(children.size()));
    for (const auto& child : children) {
        content.append(child);
        content.push_back('\0');
    }
    return Frame("CTOC", content);
}

std::int64_t NewTagLength(const TagInfo& tag)
{
    return FramesLength(tag) + std::max<std::int64_t>(tag.PaddingBytes, 0);
}

// "Clearing the attributes" here: the owner may write the file.
bool MakeWritable(const std::string& fileName)
{
    std::error_code ec;
    const fs::file_status status = fs::status(fileName, ec);
    if (ec || !fs::exists(status))
        return false;
    if ((status.permissions() & fs::perms::owner_write) != fs::perms::none)
        return true;
    fs::permissions(fileName, fs::perms::owner_write, fs::perm_options::add, ec);
    return !ec;
}

// Writes the tag and then the source from `start` to its end into the replacement's temporary
// file, in pieces of at most 1 MiB; true when every byte was written.
bool WriteTempFile(const TReadFile& source, TFileReplacement& temp, std::int64_t start,
                   Bytes tagBytes, RewriteFault fault)
{
    if (!temp.Append(tagBytes) || fault == RewriteFault::Write)
        return false;
    std::vector<std::uint8_t> piece(CopyPieceLength);
    for (std::int64_t at = start;;) {
        const std::int64_t got = source.ReadAt(at, piece);
        if (got < 0)
            return false;
        if (got == 0)
            return true;
        if (!temp.Append(std::span(piece).first(static_cast<std::size_t>(got))))
            return false;
        at += got;
    }
}

// The tag's pieces in one block; empty when the tag does not fit.
std::vector<std::uint8_t> TagBytes(const TagPiecesRec& tag)
{
    std::vector<std::uint8_t> bytes;
    if (tag.Front.empty())
        return bytes;
    bytes.reserve(tag.Length());
    WriteTagPieces(tag, [&bytes](Bytes piece) {
        bytes.insert(bytes.end(), piece.begin(), piece.end());
        return true;
    });
    return bytes;
}

} // namespace

std::string BuildChapterFrames(const std::vector<ChapterInfo>& chapters)
{
    constexpr std::size_t MaxTocEntries = 255;
    std::string frames;
    std::vector<std::string> ids;
    ids.reserve(chapters.size());
    for (std::size_t i = 0; i < chapters.size(); ++i) {
        const ChapterInfo& chapter = chapters[i];
        ids.push_back("chp" + std::to_string(i));
        std::string content = ids.back();
        content.push_back('\0');
        AppendU32BE(content, chapter.StartMs);
        AppendU32BE(content, chapter.EndMs);
        AppendU32BE(content, 0xFFFFFFFF); // no byte offsets: the times count
        AppendU32BE(content, 0xFFFFFFFF);
        const std::string title = TextFrameContent(TrimControl(chapter.Title));
        if (!title.empty())
            content += Frame("TIT2", title);
        frames += Frame("CHAP", content);
    }
    if (ids.empty())
        return frames;
    if (ids.size() <= MaxTocEntries)
        return frames + TocFrame("toc", true, ids);
    // One entry byte holds up to 255 children: tables of 255 chapters under the top-level one.
    std::vector<std::string> tables;
    std::string tableFrames;
    for (std::size_t first = 0; first < ids.size(); first += MaxTocEntries) {
        tables.push_back("toc" + std::to_string(tables.size()));
        const auto end = std::min(ids.size(), first + MaxTocEntries);
        tableFrames +=
            TocFrame(tables.back(), false,
                     std::vector<std::string>(ids.begin() + static_cast<std::ptrdiff_t>(first),
                                              ids.begin() + static_cast<std::ptrdiff_t>(end)));
    }
    return frames + TocFrame("toc", true, tables) + tableFrames;
}

std::string BuildUserTextFrames(const std::vector<UserTextInfo>& texts)
{
    std::string frames;
    for (const UserTextInfo& text : texts) {
        // The encoding byte, the description and its terminator, then the value, in one encoding.
        std::string content = TextFrameContent(text.Description + '\0' + text.Value);
        frames += Frame("TXXX", content);
    }
    return frames;
}

void BuildHeader(TagInfo& tag)
{
    const std::int64_t newSize = FramesLength(tag);
    const std::int64_t oldSize = GetTagSize(tag);
    tag.RewriteFile = !IsID3(tag) || oldSize < newSize || oldSize > PaddedTagLength;
    const std::int64_t padding = tag.RewriteFile ? PaddedTagLength - newSize : oldSize - newSize;
    tag.PaddingBytes = static_cast<std::int32_t>(
        std::clamp<std::int64_t>(padding, std::numeric_limits<std::int32_t>::min(), 0x7FFFFFFF));

    const std::int64_t codedSize = NewTagLength(tag) - static_cast<std::int64_t>(TagHeaderLength);
    const auto coded = static_cast<std::uint32_t>(std::min(codedSize, MaxCodedTagSize));
    tag.Identifier = {'I', 'D', '3'};
    tag.MajorVersion = 3;
    tag.RevisionNumber = 0;
    tag.HeaderFlags = 0;
    WriteSynchsafe28(tag.SizeBytes, 0, coded);
}

std::size_t TagPiecesRec::Length() const
{
    std::size_t length = Front.size() + Padding;
    for (const PictureInfo& picture : Pictures)
        length += 10 + picture.BodySize();
    return length;
}

TagPiecesRec BuildTagPieces(TagInfo& tag)
{
    BuildHeader(tag);
    TagPiecesRec pieces;
    // The tag size must fit its synchsafe 28-bit field.
    if (NewTagLength(tag) - static_cast<std::int64_t>(TagHeaderLength) > MaxCodedTagSize)
        return pieces;

    std::vector<std::uint8_t>& bytes = pieces.Front;
    bytes.insert(bytes.end(), tag.Identifier.begin(), tag.Identifier.end());
    bytes.push_back(tag.MajorVersion);
    bytes.push_back(tag.RevisionNumber);
    bytes.push_back(tag.HeaderFlags);
    bytes.insert(bytes.end(), tag.SizeBytes.begin(), tag.SizeBytes.end());
    for (std::size_t slot = 0; slot < FrameSlotCount; ++slot) {
        const std::string& content = tag.FrameTexts[slot];
        if (content.empty())
            continue;
        bytes.insert(bytes.end(), FrameIDsV23[slot].begin(), FrameIDsV23[slot].end());
        AppendU32BE(bytes, static_cast<std::uint32_t>(content.size()));
        bytes.push_back(0);
        bytes.push_back(0);
        bytes.insert(bytes.end(), content.begin(), content.end());
    }
    bytes.insert(bytes.end(), tag.ExtraFrames.begin(), tag.ExtraFrames.end());
    pieces.Pictures.assign(tag.Pictures.begin(), tag.Pictures.end());
    pieces.Padding = static_cast<std::size_t>(std::max(tag.PaddingBytes, 0));
    return pieces;
}

bool WriteTagPieces(const TagPiecesRec& tag, const std::function<bool(Bytes)>& write)
{
    if (!write(tag.Front))
        return false;
    for (const PictureInfo& picture : tag.Pictures) {
        // The frame: "APIC", the content's size, no flags, the content.
        std::vector<std::uint8_t> frameStart{'A', 'P', 'I', 'C'};
        AppendU32BE(frameStart, static_cast<std::uint32_t>(picture.BodySize()));
        frameStart.push_back(0);
        frameStart.push_back(0);
        frameStart.insert(frameStart.end(), picture.Head.begin(), picture.Head.end());
        if (!write(frameStart) || !write(picture.Data()))
            return false;
    }
    static constexpr std::array<std::uint8_t, 4096> Zeros{};
    for (std::size_t left = tag.Padding; left > 0;) {
        const std::size_t piece = std::min(left, Zeros.size());
        if (!write(Bytes(Zeros).first(piece)))
            return false;
        left -= piece;
    }
    return true;
}

std::vector<std::uint8_t> BuildTagBytes(TagInfo& tag)
{
    return TagBytes(BuildTagPieces(tag));
}

bool PadTagBytes(std::vector<std::uint8_t>& tag, std::size_t length)
{
    if (tag.size() < TagHeaderLength || tag.size() > length ||
        static_cast<std::int64_t>(length - TagHeaderLength) > MaxCodedTagSize)
        return false;
    tag.resize(length, 0);
    // Header bytes 6 to 9: the size behind the header, synchsafe (7 bits a byte).
    WriteSynchsafe28(tag, 6, static_cast<std::uint32_t>(length - TagHeaderLength));
    return true;
}

bool PadTagPieces(TagPiecesRec& tag, std::size_t length)
{
    const std::size_t current = tag.Length();
    if (tag.Front.size() < TagHeaderLength || current > length ||
        static_cast<std::int64_t>(length - TagHeaderLength) > MaxCodedTagSize)
        return false;
    tag.Padding += length - current;
    WriteSynchsafe28(tag.Front, 6, static_cast<std::uint32_t>(length - TagHeaderLength));
    return true;
}

bool WriteTag(const std::string& fileName, TagInfo& tag)
{
    const std::vector<std::uint8_t> bytes = BuildTagBytes(tag);
    if (bytes.empty())
        return false;
    return tag.RewriteFile ? RewriteWithTag(fileName, bytes) : WriteTagInPlace(fileName, bytes);
}

bool WriteTagInPlace(const std::string& fileName, Bytes tagBytes)
{
    if (!MakeWritable(fileName))
        return false;
    std::fstream file(fileName, std::ios::in | std::ios::out | std::ios::binary);
    if (!file)
        return false;
    file.write(reinterpret_cast<const char*>(tagBytes.data()),
               static_cast<std::streamsize>(tagBytes.size()));
    if (!file)
        return false;
    file.close();
    return !file.fail();
}

bool RewriteWithTag(const std::string& fileName, Bytes tagBytes)
{
    return RewriteWithTag(fileName, tagBytes, RewriteFault::None);
}

bool RewriteWithTag(const std::string& fileName, Bytes tagBytes, RewriteFault fault)
{
    // A new temporary file beside the file, never one that exists already; it takes the file's
    // permission bits (with the owner's write permission) and is renamed over the file in one
    // step, so the file holds either its old or its new content at every moment. The file is
    // read from where the replacement resolved it: through a trusted link only, never through a
    // link that would be replaced by name.
    TFileReplacement temp;
    TReadFile source;
    if (!temp.Create(fileName) || !temp.OpenTarget(source))
        return false;
    std::array<std::uint8_t, TagHeaderLength> header{};
    const std::int64_t got = source.ReadAt(0, header);
    if (got < 0)
        return false;
    TagInfo old;
    if (!ReadHeader(Bytes(header).first(static_cast<std::size_t>(got)), old))
        return false;
    old.FileBytes = source.Length();
    // Behind an old tag that claims more than the file holds, the whole old content follows.
    const std::int64_t start = IsID3(old) ? GetTagSize(old) : 0;
    if (!WriteTempFile(source, temp, start, tagBytes, fault))
        return false;
    if (fault == RewriteFault::Rename)
        return false;
    return temp.Commit();
}

void TID3v2::FillSlots(TagInfo& tag) const
{
    tag.FrameTexts[SlotTitle] = TextFrameContent(m_title);
    tag.FrameTexts[SlotArtist] = TextFrameContent(m_artist);
    tag.FrameTexts[SlotAlbum] = TextFrameContent(m_album);
    tag.FrameTexts[SlotTrack] =
        m_track > 0 ? TextFrameContent(std::to_string(m_track)) : std::string();
    tag.FrameTexts[SlotYear] = TextFrameContent(m_year);
    tag.FrameTexts[SlotGenre] = TextFrameContent(m_genre);
    tag.FrameTexts[SlotComment] = CommentFrameContent(m_comment);
    tag.FrameTexts[SlotComposer] = TextFrameContent(m_composer);
    tag.FrameTexts[SlotEncodedBy] = TextFrameContent(m_encodedBy);
    tag.FrameTexts[SlotCopyright] = TextFrameContent(m_copyright);
    tag.FrameTexts[SlotLanguage] = TextFrameContent(m_language);
    tag.FrameTexts[SlotLink] = LinkFrameContent(m_link);
    tag.Pictures = m_pictures;
    tag.ExtraFrames = BuildChapterFrames(m_chapters) + BuildUserTextFrames(m_userTexts);
}

bool TID3v2::SaveToFile(const std::string& fileName) const
{
    TagInfo tag;
    ReadHeader(fileName, tag); // whatever it read stands in the header image
    FillSlots(tag);
    return WriteTag(fileName, tag);
}

std::vector<std::uint8_t> TID3v2::NewTagBytes() const
{
    return TagBytes(NewTagPieces());
}

TagPiecesRec TID3v2::NewTagPieces() const
{
    TagInfo tag; // no old tag: the length of a rewrite
    FillSlots(tag);
    return BuildTagPieces(tag);
}

} // namespace varnholt
