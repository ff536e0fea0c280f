#include "formats/ID3v2.h"

#include "formats/ByteSource.h"
#include "formats/ByteWriter.h"
#include "formats/FileAccess.h"
#include "formats/FileReplacement.h"
#include "formats/ID3v1.h"
#include "formats/ID3v2Internal.h"
#include "formats/TextCodec.h"
#include "formats/Unsynchronisation.h"

#include <algorithm>
#include <charconv>
#include <filesystem>
#include <fstream>
#include <functional>
#include <limits>
#include <optional>
#include <span>
#include <vector>

namespace varnholt {

constexpr std::array<std::string_view, FrameSlotCount> FrameIDsV23{
    "TIT2", "TPE1", "TALB", "TRCK", "TYER", "TCON", "COMM", "TCOM",
    "TENC", "TCOP", "TLAN", "WXXX", "TDRC", "TOPE", "TIT1", "TOAL"};
constexpr std::array<std::string_view, FrameSlotCount> FrameIDsV22{
    "TT2", "TP1", "TAL", "TRK", "TYE", "TCO", "COM", "TCM",
    "TEN", "TCR", "TLA", "WXX", "TOR", "TOA", "TT1", "TOT"};

namespace {

namespace fs = std::filesystem;

// Slots of the fields with a fallback slot, and the other slots by name.
enum Slot : std::size_t {
    SlotTitle = 0,
    SlotArtist = 1,
    SlotAlbum = 2,
    SlotTrack = 3,
    SlotYear = 4,
    SlotGenre = 5,
    SlotComment = 6,
    SlotComposer = 7,
    SlotEncodedBy = 8,
    SlotCopyright = 9,
    SlotLanguage = 10,
    SlotLink = 11,
    SlotRecordingTime = 12,
    SlotOriginalArtist = 13,
    SlotContentGroup = 14,
    SlotOriginalAlbum = 15,
};

constexpr std::size_t HeaderLength = 10;
constexpr std::size_t FooterLength = 10;
constexpr std::uint8_t FooterFlag = 0x10;
// Every kept frame's content is cut (or zero-filled) to this many bytes.
constexpr std::size_t ContentBufferLength = 500;
// A rewritten file's tag is padded to this length; an old tag up to this length is reused.
constexpr std::int64_t PaddedTagLength = 4096;
// Largest tag size (without header) a synchsafe 28-bit number holds.
constexpr std::int64_t MaxCodedTagSize = 0x0FFFFFFF;
constexpr std::size_t CopyPieceLength = 1 << 20;

Bytes AsBytes(std::string_view text)
{
    return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

std::string_view AsText(Bytes bytes)
{
    return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

bool IsControlOrSpace(char c)
{
    return static_cast<unsigned char>(c) <= 32;
}

// Without leading and trailing bytes of value 32 or less (in UTF-8 these are exactly the
// characters up to U+0020, so the rule holds before and after decoding).
std::string_view TrimControl(std::string_view text)
{
    while (!text.empty() && IsControlOrSpace(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && IsControlOrSpace(text.back()))
        text.remove_suffix(1);
    return text;
}

// The first `count` characters of a UTF-8 text.
std::string FirstCharacters(const std::string& text, std::size_t count)
{
    std::size_t pos = 0;
    for (std::size_t n = 0; n < count && pos < text.size(); ++n) {
        ++pos;
        while (pos < text.size() && (static_cast<unsigned char>(text[pos]) & 0xC0) == 0x80)
            ++pos;
    }
    return text.substr(0, pos);
}

// Four characters from A-Z and 0-9, the first a letter.
bool IsFrameID(Bytes id)
{
    if (id.size() != 4 || id[0] < 'A' || id[0] > 'Z')
        return false;
    return std::all_of(id.begin(), id.end(), [](std::uint8_t c) {
        return (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
    });
}

bool IsID3(const TagInfo& tag)
{
    return tag.Identifier[0] == 'I' && tag.Identifier[1] == 'D' && tag.Identifier[2] == '3';
}

void SetHeaderImage(TagInfo& tag, Bytes header)
{
    std::array<std::uint8_t, HeaderLength> image{};
    std::copy_n(header.begin(), std::min(header.size(), image.size()), image.begin());
    std::copy_n(image.begin(), 3, tag.Identifier.begin());
    tag.MajorVersion = image[3];
    tag.RevisionNumber = image[4];
    tag.HeaderFlags = image[5];
    std::copy_n(image.begin() + 6, 4, tag.SizeBytes.begin());
}

// True when a frame that ends at `at` is followed by something a tag may hold there: a frame ID,
// padding (a zero byte) or the end of the frames.
bool LandsWell(TByteSource& source, std::int64_t at, std::int64_t framesEnd)
{
    if (at == framesEnd)
        return true;
    if (at > framesEnd)
        return false;
    std::array<std::uint8_t, 4> id{};
    const auto room = static_cast<std::size_t>(std::min<std::int64_t>(4, framesEnd - at));
    const std::size_t got = source.ReadAt(at, std::span(id).first(room));
    if (got >= 1 && id[0] == 0)
        return true;
    return got == 4 && IsFrameID(id);
}

constexpr std::uint8_t UnsyncFlag = 0x80;

// Where the frames start: behind the tag header and an extended header. Nothing when the
// extended header's size cannot be right.
std::optional<std::int64_t> FramesStart(TByteSource& source, const TagInfo& tag,
                                        std::int64_t framesEnd)
{
    const auto start = static_cast<std::int64_t>(HeaderLength);
    std::array<std::uint8_t, 4> sizeField{};
    const std::size_t got = source.ReadAt(start, sizeField);
    const std::optional<std::size_t> extended =
        ExtendedHeaderLength(std::span(sizeField).first(got), tag.MajorVersion, tag.HeaderFlags,
                             framesEnd - start, ExtendedHeaderCheck::Plausible);
    if (!extended)
        return std::nullopt;
    return start + static_cast<std::int64_t>(*extended);
}

// Frame format flags (second flag byte) of version 3: %ijk00000.
constexpr std::uint8_t V3Compressed = 0x80;
constexpr std::uint8_t V3Encrypted = 0x40;
constexpr std::uint8_t V3Grouped = 0x20;
// Version 4: %0h00kmnp. Bit 7 is reserved there; a frame with it set is skipped as in version 3.
constexpr std::uint8_t V4Reserved = 0x80;
constexpr std::uint8_t V4Grouped = 0x40;
constexpr std::uint8_t V4Compressed = 0x08;
constexpr std::uint8_t V4Encrypted = 0x04;
constexpr std::uint8_t V4Unsynchronised = 0x02;
constexpr std::uint8_t V4DataLength = 0x01;

// How to take a frame's content from the bytes behind its header.
struct FrameLayout {
    bool Skip = false;        // compressed or encrypted: not readable here
    std::uint32_t Prefix = 0; // bytes in front of the data: group ID, data-length indicator
    bool DataLength = false;  // the last 4 prefix bytes are the synchsafe length of the data
    bool Unsynchronised = false;
};

FrameLayout LayoutOf(const TagInfo& tag, std::uint8_t formatFlags)
{
    FrameLayout layout;
    if (tag.MajorVersion == 3) {
        layout.Skip = (formatFlags & (V3Compressed | V3Encrypted)) != 0;
        layout.Prefix = (formatFlags & V3Grouped) != 0 ? 1u : 0u;
        return layout;
    }
    layout.Skip = (formatFlags & (V4Reserved | V4Compressed | V4Encrypted)) != 0;
    layout.DataLength = (formatFlags & V4DataLength) != 0;
    layout.Prefix = ((formatFlags & V4Grouped) != 0 ? 1u : 0u) + (layout.DataLength ? 4u : 0u);
    // The tag's flag means that every frame is unsynchronised.
    layout.Unsynchronised =
        (formatFlags & V4Unsynchronised) != 0 || (tag.HeaderFlags & UnsyncFlag) != 0;
    return layout;
}

// The frame loop shared by all versions. Frame header: ID (4 bytes, 3 in version 2), size
// (32 bits, 24 in version 2; synchsafe in version 4), two flag bytes (not in version 2).
void ReadFrames(TByteSource& file, TagInfo& tag, bool v22)
{
    const std::size_t idLength = v22 ? 3 : 4;
    const std::size_t frameHeaderLength = v22 ? 6 : 10;
    const std::int64_t tagSize = GetTagSize(tag);
    const std::int64_t framesEnd =
        tagSize -
        ((tag.HeaderFlags & FooterFlag) != 0 ? static_cast<std::int64_t>(FooterLength) : 0);

    // Versions 2 and 3 unsynchronise everything behind the tag header, extended header included;
    // version 4 each frame's data on its own.
    TUnsyncSource unsynced(file, static_cast<std::int64_t>(HeaderLength), framesEnd);
    TByteSource& source =
        tag.MajorVersion <= 3 && (tag.HeaderFlags & UnsyncFlag) != 0 ? unsynced : file;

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
        const Bytes header = std::span(frameHeader).first(frameHeaderLength);
        if (source.ReadAt(pos, std::span(frameHeader).first(frameHeaderLength)) < frameHeaderLength)
            break;
        // A frame ID starts with a capital letter; anything else is padding or garbage.
        if (header[0] < 'A' || header[0] > 'Z')
            break;

        const std::int64_t contentStart = pos + static_cast<std::int64_t>(frameHeaderLength);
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

// What follows the encoding byte and, when `hasLanguage`, the 3-byte language code.
std::string_view DescriptionAndText(std::string_view content, bool hasLanguage)
{
    const std::size_t prefix = hasLanguage ? 4 : 1;
    return content.size() > prefix ? content.substr(prefix) : std::string_view();
}

// The name of genre `text` when it is a number alone (digits only) below 148.
std::optional<std::string> GenreOfNumber(std::string_view text)
{
    unsigned number = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), number);
    if (text.empty() || error != std::errc() || end != text.data() + text.size() ||
        number >= GenreCount)
        return std::nullopt;
    return std::string(GenreNames[number]);
}

// A TCON text made of references alone, "(n)(m)...": the last one names the genre.
std::string GenreOfReferences(const std::string& text)
{
    std::string_view reference;
    std::size_t pos = 0;
    while (pos < text.size()) {
        const std::size_t close = text.find_first_of("()", pos + 1);
        if (text[pos] != '(' || close == std::string::npos || text[close] != ')')
            return {};
        reference = std::string_view(text).substr(pos + 1, close - pos - 1);
        pos = close + 1;
    }
    if (reference == "RX")
        return "Remix";
    if (reference == "CR")
        return "Cover";
    return GenreOfNumber(reference).value_or(std::string());
}

// The genre a TCON text names. References in front, "(n)(m)...", are dropped; when nothing follows
// them the last one names the genre ("(RX)" Remix, "(CR)" Cover). A number alone is the index of
// a genre name (many taggers store genres so).
std::string GenreOfText(std::string text)
{
    const std::size_t lastClose = text.rfind(')');
    if (lastClose != std::string::npos) {
        std::string rest = text.substr(lastClose + 1);
        if (rest.empty())
            return GenreOfReferences(text);
        text = std::move(rest);
    }
    return GenreOfNumber(text).value_or(text);
}

// The values of a version 4 text frame: separated by a terminator (a zero byte, in UTF-16 a zero
// unit at an even offset), each decoded on its own (a UTF-16 value may carry its own byte-order
// mark). Empty values, such as the zero fill behind the last one, are left out.
std::vector<std::string> TextValues(std::string_view content)
{
    std::vector<std::string> values;
    if (content.empty())
        return values;
    const std::string encoding(1, content.front());
    const bool utf16 = encoding[0] == 1 || encoding[0] == 2;
    const std::size_t unit = utf16 ? 2 : 1;
    std::string_view rest = content.substr(1);
    // Whole units only, and without the zero fill behind the last value.
    rest = rest.substr(0, rest.size() - rest.size() % unit);
    while (rest.size() >= unit &&
           rest.substr(rest.size() - unit).find_first_not_of('\0') == std::string_view::npos)
        rest.remove_suffix(unit);
    while (!rest.empty()) {
        std::size_t end = 0;
        while (end + unit <= rest.size() && !(rest[end] == 0 && (!utf16 || rest[end + 1] == 0)))
            end += unit;
        std::string value = DecodeText(encoding + std::string(rest.substr(0, end)));
        if (!value.empty())
            values.push_back(std::move(value));
        rest.remove_prefix(std::min(rest.size(), end + unit));
    }
    return values;
}

// The values, each passed through `convert`, empty results left out, joined by " / ".
template <typename Convert>
std::string JoinValues(const std::vector<std::string>& values, Convert convert)
{
    std::string joined;
    for (const std::string& value : values) {
        std::string converted = convert(value);
        if (converted.empty())
            continue;
        if (!joined.empty())
            joined += " / ";
        joined += converted;
    }
    return joined;
}

// Where the description of a comment or link frame ends within `rest` (what follows the encoding
// byte and language). Gives the description's length and the text's offset; without a
// terminator the description is empty and everything is the text.
std::pair<std::size_t, std::size_t> SplitDescription(char encoding, std::string_view rest)
{
    const auto end = TerminatedLength(AsBytes(rest), static_cast<std::uint8_t>(encoding));
    if (!end)
        return {0, 0};
    return {end->first, end->first + end->second};
}

// The bytes behind the description of a comment or link frame.
std::string_view TextBehindDescription(std::string_view content, bool hasLanguage)
{
    const std::string_view rest = DescriptionAndText(content, hasLanguage);
    if (content.empty())
        return rest;
    return rest.substr(SplitDescription(content.front(), rest).second);
}

// True when a comment frame's description is empty once decoded (a UTF-16 description may be a
// byte-order mark alone). iTunes and others keep data under named descriptions ("iTunNORM",
// "iTunSMPB"); the comment a user wrote has none.
bool HasEmptyDescription(std::string_view content)
{
    if (content.empty())
        return true;
    const std::string_view rest = DescriptionAndText(content, true);
    const std::size_t length = SplitDescription(content.front(), rest).first;
    return DecodeText(std::string(1, content.front()) + std::string(rest.substr(0, length)))
        .empty();
}

// The URL of a link frame: ISO-8859-1 whatever encoding its description has.
std::string LinkBehindDescription(std::string_view content)
{
    return Latin1ToUtf8(TrimControl(TextBehindDescription(content, false)));
}

// ---- writer helpers ----

constexpr std::string_view Utf16LEMark = "\xFF\xFE";

// Text frame content: the encoded text without terminator; none for an empty text.
std::string TextFrameContent(std::string_view text)
{
    if (text.empty())
        return {};
    return EncodeTextV23(text);
}

// Comment frame content: encoding, "eng", an empty description with its terminator, the text.
// In UTF-16 the empty description is a byte-order mark and a zero unit.
std::string CommentFrameContent(std::string_view text)
{
    if (text.empty())
        return {};
    const std::string encoded = EncodeTextV23(text);
    const std::string emptyDescription = encoded.front() == 0
                                             ? std::string(1, '\0')
                                             : std::string(Utf16LEMark) + std::string(2, '\0');
    return encoded.substr(0, 1) + "eng" + emptyDescription + encoded.substr(1);
}

// Link frame content: encoding 0, an empty description, the URL in ISO-8859-1.
std::string LinkFrameContent(std::string_view url)
{
    if (url.empty())
        return {};
    return std::string("\0\0", 2) + Utf8ToLatin1(url);
}

// Length of the frames plus the header, as the new tag needs it.
std::int64_t FramesLength(const TagInfo& tag)
{
    auto length = static_cast<std::int64_t>(HeaderLength);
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

} // namespace

std::optional<std::size_t> ExtendedHeaderLength(Bytes sizeField, std::uint8_t majorVersion,
                                                std::uint8_t headerFlags, std::int64_t room,
                                                ExtendedHeaderCheck check)
{
    constexpr std::uint8_t ExtendedHeaderFlag = 0x40;
    if (majorVersion < 3 || (headerFlags & ExtendedHeaderFlag) == 0)
        return 0;
    if (sizeField.size() < 4)
        return std::nullopt;
    const bool plausible = check == ExtendedHeaderCheck::Plausible;
    if (plausible && IsFrameID(sizeField.first(4)))
        return 0;
    std::int64_t length = 0;
    if (majorVersion == 3) {
        length = 4 + std::int64_t{*ReadU32BE(sizeField, 0)};
    } else {
        constexpr std::int64_t SmallestV4 = 6;
        length = std::int64_t{*ReadSynchsafe28(sizeField, 0)};
        if (plausible && length < SmallestV4)
            return std::nullopt;
    }
    if (length > room)
        return std::nullopt;
    return static_cast<std::size_t>(length);
}

std::optional<std::pair<std::size_t, std::size_t>> TerminatedLength(Bytes text,
                                                                    std::uint8_t encoding)
{
    if (encoding == 1 || encoding == 2) {
        for (std::size_t i = 0; i + 1 < text.size(); i += 2)
            if (text[i] == 0 && text[i + 1] == 0)
                return std::pair{i, std::size_t{2}};
        return std::nullopt;
    }
    const auto zero = std::find(text.begin(), text.end(), std::uint8_t{0});
    if (zero == text.end())
        return std::nullopt;
    return std::pair{static_cast<std::size_t>(zero - text.begin()), std::size_t{1}};
}

std::string EncodeTextV23(std::string_view utf8)
{
    if (FitsLatin1(utf8))
        return std::string(1, '\0') + Utf8ToLatin1(utf8);
    return std::string(1, '\1') + std::string(Utf16LEMark) + Utf8ToUtf16LE(utf8);
}

// ---- reader ----

bool ReadHeader(const std::string& fileName, TagInfo& tag)
{
    TReadFile file;
    return file.Open(fileName) && ReadHeader(file, tag);
}

bool ReadHeader(const TReadFile& file, TagInfo& tag)
{
    tag.FileBytes = file.Length();
    std::array<std::uint8_t, HeaderLength> header{};
    const auto got = static_cast<std::size_t>(std::max<std::int64_t>(file.ReadAt(0, header), 0));
    SetHeaderImage(tag, std::span(header).first(got));
    return got == HeaderLength;
}

bool ReadHeader(Bytes file, TagInfo& tag)
{
    tag.FileBytes = static_cast<std::int64_t>(file.size());
    SetHeaderImage(tag, file.first(std::min(file.size(), HeaderLength)));
    return file.size() >= HeaderLength;
}

std::int32_t GetTagSize(const TagInfo& tag)
{
    // Seven bits per byte, but the top bits are not masked off (a broken size stays broken).
    const auto& b = tag.SizeBytes;
    std::int64_t size = (std::int64_t{b[0]} << 21) + (std::int64_t{b[1]} << 14) +
                        (std::int64_t{b[2]} << 7) + std::int64_t{b[3]} +
                        static_cast<std::int64_t>(HeaderLength);
    if ((tag.HeaderFlags & FooterFlag) != 0)
        size += static_cast<std::int64_t>(FooterLength);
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

std::string DecodeText(std::string_view content)
{
    if (content.empty())
        return {};
    switch (static_cast<unsigned char>(content.front())) {
    case 1:
        return std::string(
            TrimControl(Utf16ToUtf8(AsBytes(content.substr(1)), false, TrailingSurrogate::Drop)));
    case 2:
        return std::string(
            TrimControl(Utf16ToUtf8(AsBytes(content.substr(1)), true, TrailingSurrogate::Drop)));
    case 3:
        return std::string(TrimControl(CleanUtf8(TrimControl(content.substr(1)))));
    default:
        // ISO-8859-1: trimming also removes the encoding byte 0 and the zero fill.
        return Latin1ToUtf8(TrimControl(content));
    }
}

std::int32_t ParseTrack(std::string_view content)
{
    const std::string text = DecodeText(content);
    std::string_view number = std::string_view(text).substr(0, text.find('/'));
    if (number.size() > 1 && number.front() == '+' && number[1] != '-')
        number.remove_prefix(1);
    std::int32_t value = 0;
    const auto [end, error] = std::from_chars(number.data(), number.data() + number.size(), value);
    if (error != std::errc() || end != number.data() + number.size())
        return 0;
    return value;
}

std::string StripGenreRefs(std::string_view content)
{
    return GenreOfText(DecodeText(content));
}

std::string DecodeTextList(std::string_view content)
{
    return JoinValues(TextValues(content), [](std::string value) { return value; });
}

std::string GenreList(std::string_view content)
{
    return JoinValues(TextValues(content), GenreOfText);
}

std::string TextAfterDescription(std::string_view content, bool hasLanguage)
{
    if (content.empty())
        return {};
    const char encoding = content.front();
    const std::string_view rest = DescriptionAndText(content, hasLanguage);
    const std::string_view text = TextBehindDescription(content, hasLanguage);

    std::string result(1, encoding);
    // A UTF-16 text without a byte-order mark of its own follows the description's.
    const bool textHasMark = text.size() >= 2 && ((text[0] == '\xFF' && text[1] == '\xFE') ||
                                                  (text[0] == '\xFE' && text[1] == '\xFF'));
    if (encoding == 1 && !textHasMark && text.data() != rest.data() && rest.size() >= 2 &&
        rest[0] == '\xFE' && rest[1] == '\xFF')
        result += "\xFE\xFF";
    result += text;
    return DecodeText(result);
}

// ---- writer ----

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

void BuildHeader(TagInfo& tag)
{
    const std::int64_t newSize = FramesLength(tag);
    const std::int64_t oldSize = GetTagSize(tag);
    tag.RewriteFile = !IsID3(tag) || oldSize < newSize || oldSize > PaddedTagLength;
    const std::int64_t padding = tag.RewriteFile ? PaddedTagLength - newSize : oldSize - newSize;
    tag.PaddingBytes = static_cast<std::int32_t>(
        std::clamp<std::int64_t>(padding, std::numeric_limits<std::int32_t>::min(), 0x7FFFFFFF));

    const std::int64_t codedSize = NewTagLength(tag) - static_cast<std::int64_t>(HeaderLength);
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
    if (NewTagLength(tag) - static_cast<std::int64_t>(HeaderLength) > MaxCodedTagSize)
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

namespace {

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

std::vector<std::uint8_t> BuildTagBytes(TagInfo& tag)
{
    return TagBytes(BuildTagPieces(tag));
}

bool PadTagBytes(std::vector<std::uint8_t>& tag, std::size_t length)
{
    if (tag.size() < HeaderLength || tag.size() > length ||
        static_cast<std::int64_t>(length - HeaderLength) > MaxCodedTagSize)
        return false;
    tag.resize(length, 0);
    // Header bytes 6 to 9: the size behind the header, synchsafe (7 bits a byte).
    WriteSynchsafe28(tag, 6, static_cast<std::uint32_t>(length - HeaderLength));
    return true;
}

bool PadTagPieces(TagPiecesRec& tag, std::size_t length)
{
    const std::size_t current = tag.Length();
    if (tag.Front.size() < HeaderLength || current > length ||
        static_cast<std::int64_t>(length - HeaderLength) > MaxCodedTagSize)
        return false;
    tag.Padding += length - current;
    WriteSynchsafe28(tag.Front, 6, static_cast<std::uint32_t>(length - HeaderLength));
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
    std::array<std::uint8_t, HeaderLength> header{};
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
    tag.ExtraFrames = BuildChapterFrames(m_chapters);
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
