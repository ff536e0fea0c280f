#include "formats/ID3v2.h"

#include "formats/FileAccess.h"
#include "formats/FileReplacement.h"
#include "formats/ID3v1.h"
#include "formats/TextCodec.h"

#include <algorithm>
#include <charconv>
#include <filesystem>
#include <fstream>
#include <limits>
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

RewriteFault g_rewriteFault = RewriteFault::None;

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

// Length of the UTF-8 sequence introduced by `lead` (0 for a byte that cannot start one).
std::size_t Utf8SequenceLength(unsigned char lead)
{
    if (lead < 0x80)
        return 1;
    if ((lead & 0xE0) == 0xC0)
        return lead >= 0xC2 ? 2 : 0;
    if ((lead & 0xF0) == 0xE0)
        return 3;
    if ((lead & 0xF8) == 0xF0)
        return lead <= 0xF4 ? 4 : 0;
    return 0;
}

// UTF-8 frame text made safe to hold in memory: a malformed sequence becomes U+FFFD, and a
// sequence cut off by the end of the text (a frame cut to the content buffer) is dropped.
std::string CleanUtf8(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    std::size_t pos = 0;
    while (pos < text.size()) {
        const auto lead = static_cast<unsigned char>(text[pos]);
        const std::size_t length = Utf8SequenceLength(lead);
        bool valid = length > 0;
        std::size_t taken = 1;
        if (valid && pos + length > text.size()) {
            // Only continuation bytes up to the end: a character cut by the buffer.
            bool cut = true;
            for (std::size_t i = pos + 1; i < text.size(); ++i)
                cut = cut && (static_cast<unsigned char>(text[i]) & 0xC0) == 0x80;
            if (cut)
                break;
            valid = false;
        }
        if (valid && length > 1) {
            for (std::size_t i = 1; i < length && valid; ++i)
                valid = (static_cast<unsigned char>(text[pos + i]) & 0xC0) == 0x80;
            if (valid) {
                // Reject overlong forms, surrogates and values above U+10FFFF.
                const auto second = static_cast<unsigned char>(text[pos + 1]);
                if (length == 3)
                    valid = !(lead == 0xE0 && second < 0xA0) && !(lead == 0xED && second >= 0xA0);
                else if (length == 4)
                    valid = !(lead == 0xF0 && second < 0x90) && !(lead == 0xF4 && second >= 0x90);
            }
            if (valid)
                taken = length;
        }
        if (valid)
            out.append(text.substr(pos, taken));
        else
            out.append("\xEF\xBF\xBD");
        pos += taken;
    }
    return out;
}

// UTF-16 frame text: a leading byte-order mark decides the order, else `bigEndian`. The text
// ends at its first zero unit; a high surrogate left alone at the end of the data (a pair cut by
// the content buffer) is dropped.
std::string DecodeUtf16(Bytes data, bool bigEndian)
{
    std::size_t pos = 0;
    if (data.size() >= 2 &&
        ((data[0] == 0xFF && data[1] == 0xFE) || (data[0] == 0xFE && data[1] == 0xFF))) {
        bigEndian = data[0] == 0xFE;
        pos = 2;
    }
    const auto unitAt = [&](std::size_t at) {
        const auto first = ReadU8(data, at).value_or(0);
        const auto second = ReadU8(data, at + 1).value_or(0);
        return bigEndian ? static_cast<std::uint16_t>((first << 8) | second)
                         : static_cast<std::uint16_t>((second << 8) | first);
    };
    std::size_t end = pos;
    while (Fits(data, end, 2) && unitAt(end) != 0)
        end += 2;
    if (end > pos && !Fits(data, end, 2)) {
        const std::uint16_t last = unitAt(end - 2);
        if (last >= 0xD800 && last <= 0xDBFF)
            end -= 2;
    }
    return Utf16ToUtf8(data.first(end), bigEndian);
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

// Random access to the bytes of a file or of a file image in memory, for the frame loops.
class TByteSource {
public:
    virtual ~TByteSource() = default;
    virtual std::int64_t Length() const = 0;
    // Reads up to dest.size() bytes at `offset`; returns how many were read.
    virtual std::size_t ReadAt(std::int64_t offset, std::span<std::uint8_t> dest) = 0;
};

class TBlockSource final : public TByteSource {
public:
    explicit TBlockSource(Bytes block) : m_block(block) {}
    std::int64_t Length() const override { return static_cast<std::int64_t>(m_block.size()); }
    std::size_t ReadAt(std::int64_t offset, std::span<std::uint8_t> dest) override
    {
        if (offset < 0 || offset >= Length())
            return 0;
        const auto start = static_cast<std::size_t>(offset);
        const std::size_t count = std::min(dest.size(), m_block.size() - start);
        std::copy_n(m_block.begin() + static_cast<std::ptrdiff_t>(start), count, dest.begin());
        return count;
    }

private:
    Bytes m_block;
};

// A file read through a small window, so that a tag's frame headers and short contents cost one
// system read per window rather than two per frame; longer contents are read directly.
class TFileSource final : public TByteSource {
public:
    bool Open(const std::string& fileName)
    {
        m_in.rdbuf()->pubsetbuf(nullptr, 0);
        if (!OpenForReading(m_in, fileName))
            return false;
        m_in.seekg(0, std::ios::end);
        const std::streamoff length = m_in.tellg();
        if (!m_in || length < 0)
            return false;
        m_length = length;
        return true;
    }

    std::int64_t Length() const override { return m_length; }

    std::size_t ReadAt(std::int64_t offset, std::span<std::uint8_t> dest) override
    {
        if (offset < 0 || offset >= m_length)
            return 0;
        if (offset < m_windowStart ||
            offset + static_cast<std::int64_t>(dest.size()) >
                m_windowStart + static_cast<std::int64_t>(m_windowLength)) {
            if (dest.size() > m_window.size())
                return ReadDirect(offset, dest);
            m_windowLength = ReadDirect(offset, m_window);
            m_windowStart = offset;
        }
        const auto start = static_cast<std::size_t>(offset - m_windowStart);
        const std::size_t count = std::min(dest.size(), m_windowLength - start);
        std::copy_n(m_window.begin() + static_cast<std::ptrdiff_t>(start), count, dest.begin());
        return count;
    }

private:
    std::size_t ReadDirect(std::int64_t offset, std::span<std::uint8_t> dest)
    {
        m_in.clear();
        m_in.seekg(offset);
        if (!m_in)
            return 0;
        m_in.read(reinterpret_cast<char*>(dest.data()), static_cast<std::streamsize>(dest.size()));
        return static_cast<std::size_t>(m_in.gcount());
    }

    std::ifstream m_in;
    std::int64_t m_length = 0;
    std::array<std::uint8_t, 4096> m_window{};
    std::int64_t m_windowStart = 0;
    std::size_t m_windowLength = 0;
};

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

// The frame loop shared by all versions. Frame header: ID (4 bytes, 3 in version 2), size
// (32 bits, 24 in version 2; synchsafe in version 4), two flag bytes (not in version 2).
void ReadFrames(TByteSource& source, TagInfo& tag, bool v22)
{
    const std::size_t idLength = v22 ? 3 : 4;
    const std::size_t frameHeaderLength = v22 ? 6 : 10;
    const std::int64_t tagSize = GetTagSize(tag);
    const std::int64_t framesEnd =
        tagSize -
        ((tag.HeaderFlags & FooterFlag) != 0 ? static_cast<std::int64_t>(FooterLength) : 0);

    std::array<std::uint8_t, ContentBufferLength> content{};
    std::array<std::uint8_t, 10> frameHeader{};
    auto pos = static_cast<std::int64_t>(HeaderLength);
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
        bool skip = false;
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
            // Second flag byte, bit 7: compressed (version 3) - not readable here.
            skip = (ReadU8(header, 9).value_or(0) & 0x80) != 0;
        }
        if (size >= 0x80000000u)
            break;

        const std::size_t wanted = std::min<std::size_t>(size, ContentBufferLength);
        if (source.ReadAt(contentStart, std::span(content).first(wanted)) < wanted)
            break;
        if (!skip)
            StoreFrame(AsText(header.first(idLength)), AsText(content), tag);
        pos = contentStart + size;
    }
}

// What follows the encoding byte and, when `hasLanguage`, the 3-byte language code.
std::string_view DescriptionAndText(std::string_view content, bool hasLanguage)
{
    const std::size_t prefix = hasLanguage ? 4 : 1;
    return content.size() > prefix ? content.substr(prefix) : std::string_view();
}

// The bytes behind the description of a comment or link frame. The description ends with a zero
// byte, or in UTF-16 (encodings 1 and 2) with a zero code unit: two zero bytes at an even offset.
// Without a terminator everything is taken as the text.
std::string_view TextBehindDescription(std::string_view content, bool hasLanguage)
{
    const std::string_view rest = DescriptionAndText(content, hasLanguage);
    if (content.empty())
        return rest;
    if (content.front() == 1 || content.front() == 2) {
        for (std::size_t i = 0; i + 1 < rest.size(); i += 2)
            if (rest[i] == 0 && rest[i + 1] == 0)
                return rest.substr(i + 2);
        return rest;
    }
    const std::size_t zero = rest.find('\0');
    return zero == std::string_view::npos ? rest : rest.substr(zero + 1);
}

// The URL of a link frame: ISO-8859-1 whatever encoding its description has.
std::string LinkBehindDescription(std::string_view content)
{
    return Latin1ToUtf8(TrimControl(TextBehindDescription(content, false)));
}

// ---- writer helpers ----

constexpr std::string_view Utf16LEMark = "\xFF\xFE";

// Text frame content: encoding 0 and ISO-8859-1 when the text fits, else encoding 1 and
// UTF-16LE with byte-order mark; no terminator.
std::string TextFrameContent(std::string_view text)
{
    if (text.empty())
        return {};
    if (FitsLatin1(text))
        return std::string(1, '\0') + Utf8ToLatin1(text);
    return std::string(1, '\1') + std::string(Utf16LEMark) + Utf8ToUtf16LE(text);
}

// Comment frame content: encoding, "eng", an empty description with its terminator, the text.
// In UTF-16 the empty description is a byte-order mark and a zero unit.
std::string CommentFrameContent(std::string_view text)
{
    if (text.empty())
        return {};
    if (FitsLatin1(text))
        return std::string(1, '\0') + "eng" + std::string(1, '\0') + Utf8ToLatin1(text);
    return std::string(1, '\1') + "eng" + std::string(Utf16LEMark) + std::string(2, '\0') +
           std::string(Utf16LEMark) + Utf8ToUtf16LE(text);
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
    return length + static_cast<std::int64_t>(tag.ExtraFrames.size());
}

void AppendU32BE(std::string& out, std::uint32_t value)
{
    out.push_back(static_cast<char>(value >> 24));
    out.push_back(static_cast<char>((value >> 16) & 0xFFu));
    out.push_back(static_cast<char>((value >> 8) & 0xFFu));
    out.push_back(static_cast<char>(value & 0xFFu));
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

void PutU32BE(std::vector<std::uint8_t>& out, std::uint32_t value)
{
    out.push_back(static_cast<std::uint8_t>(value >> 24));
    out.push_back(static_cast<std::uint8_t>(value >> 16));
    out.push_back(static_cast<std::uint8_t>(value >> 8));
    out.push_back(static_cast<std::uint8_t>(value));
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
bool WriteTempFile(const std::string& fileName, TFileReplacement& temp, std::int64_t start,
                   Bytes tagBytes)
{
    std::ifstream in;
    if (!OpenForReading(in, fileName))
        return false;
    in.seekg(start);
    if (!in)
        return false;
    if (!temp.Append(tagBytes) || g_rewriteFault == RewriteFault::Write)
        return false;

    std::vector<char> piece(CopyPieceLength);
    for (;;) {
        in.read(piece.data(), static_cast<std::streamsize>(piece.size()));
        const std::streamsize got = in.gcount();
        if (got > 0 && !temp.Append(std::span<const std::uint8_t>(
                           reinterpret_cast<const std::uint8_t*>(piece.data()),
                           static_cast<std::size_t>(got))))
            return false;
        if (in.bad())
            return false;
        if (in.eof())
            break;
    }
    return true;
}

} // namespace

void SetRewriteFaultForTesting(RewriteFault fault)
{
    g_rewriteFault = fault;
}

// ---- reader ----

bool ReadHeader(const std::string& fileName, TagInfo& tag)
{
    std::ifstream in;
    if (!OpenForReading(in, fileName))
        return false;
    in.seekg(0, std::ios::end);
    const std::streamoff length = in.tellg();
    in.seekg(0);
    if (!in || length < 0)
        return false;
    tag.FileBytes = length;
    std::array<std::uint8_t, HeaderLength> header{};
    in.read(reinterpret_cast<char*>(header.data()), static_cast<std::streamsize>(header.size()));
    const auto got = static_cast<std::size_t>(in.gcount());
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

void ReadFramesV23(const std::string& fileName, TagInfo& tag)
{
    TFileSource source;
    if (source.Open(fileName))
        ReadFrames(source, tag, false);
}

void ReadFramesV23(Bytes file, TagInfo& tag)
{
    TBlockSource source(file);
    ReadFrames(source, tag, false);
}

void ReadFramesV22(const std::string& fileName, TagInfo& tag)
{
    TFileSource source;
    if (source.Open(fileName))
        ReadFrames(source, tag, true);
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
    for (std::size_t slot = 0; slot < FrameSlotCount; ++slot)
        if (ids[slot] == frameID)
            tag.FrameTexts[slot] = std::string(content);
}

std::string DecodeText(std::string_view content)
{
    if (content.empty())
        return {};
    switch (static_cast<unsigned char>(content.front())) {
    case 1:
        return std::string(TrimControl(DecodeUtf16(AsBytes(content.substr(1)), false)));
    case 2:
        return std::string(TrimControl(DecodeUtf16(AsBytes(content.substr(1)), true)));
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
    std::string text = DecodeText(content);
    const std::size_t lastClose = text.rfind(')');
    if (lastClose == std::string::npos)
        return text;
    std::string rest = text.substr(lastClose + 1);
    if (!rest.empty())
        return rest;

    // Nothing behind the references: when the text is references alone, "(n)(m)...", the last
    // one names the genre.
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
    unsigned number = 0;
    const auto [end, error] =
        std::from_chars(reference.data(), reference.data() + reference.size(), number);
    if (reference.empty() || error != std::errc() || end != reference.data() + reference.size() ||
        number >= GenreCount)
        return {};
    return std::string(GenreNames[number]);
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
    tag.SizeBytes = {static_cast<std::uint8_t>((coded >> 21) & 0x7F),
                     static_cast<std::uint8_t>((coded >> 14) & 0x7F),
                     static_cast<std::uint8_t>((coded >> 7) & 0x7F),
                     static_cast<std::uint8_t>(coded & 0x7F)};
}

std::vector<std::uint8_t> BuildTagBytes(TagInfo& tag)
{
    BuildHeader(tag);
    // The tag size must fit its synchsafe 28-bit field.
    if (NewTagLength(tag) - static_cast<std::int64_t>(HeaderLength) > MaxCodedTagSize)
        return {};

    std::vector<std::uint8_t> bytes;
    bytes.reserve(static_cast<std::size_t>(NewTagLength(tag)));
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
        PutU32BE(bytes, static_cast<std::uint32_t>(content.size()));
        bytes.push_back(0);
        bytes.push_back(0);
        bytes.insert(bytes.end(), content.begin(), content.end());
    }
    bytes.insert(bytes.end(), tag.ExtraFrames.begin(), tag.ExtraFrames.end());
    if (tag.PaddingBytes > 0)
        bytes.insert(bytes.end(), static_cast<std::size_t>(tag.PaddingBytes), 0);
    return bytes;
}

bool PadTagBytes(std::vector<std::uint8_t>& tag, std::size_t length)
{
    if (tag.size() < HeaderLength || tag.size() > length ||
        static_cast<std::int64_t>(length - HeaderLength) > MaxCodedTagSize)
        return false;
    tag.resize(length, 0);
    // Header bytes 6 to 9: the size behind the header, synchsafe (7 bits a byte).
    const auto coded = static_cast<std::uint32_t>(length - HeaderLength);
    tag[6] = static_cast<std::uint8_t>((coded >> 21) & 0x7F);
    tag[7] = static_cast<std::uint8_t>((coded >> 14) & 0x7F);
    tag[8] = static_cast<std::uint8_t>((coded >> 7) & 0x7F);
    tag[9] = static_cast<std::uint8_t>(coded & 0x7F);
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

bool RewriteWithTag(const std::string& linkOrFileName, Bytes tagBytes)
{
    // Through a symbolic link the file it points to is rewritten, so the link stays a link.
    std::error_code ec;
    std::string fileName = linkOrFileName;
    if (fs::is_symlink(linkOrFileName, ec)) {
        const fs::path target = fs::canonical(linkOrFileName, ec);
        if (ec)
            return false;
        fileName = target.string();
    }

    TagInfo old;
    if (!MakeWritable(fileName) || !ReadHeader(fileName, old))
        return false;
    // Behind an old tag that claims more than the file holds, the whole old content follows.
    const std::int64_t start = IsID3(old) ? GetTagSize(old) : 0;

    // A new temporary file beside the file, never one that exists already; it takes the file's
    // permission bits and is renamed over the file in one step, so the file holds either its old
    // or its new content at every moment.
    TFileReplacement temp;
    if (!temp.Create(fileName) || !WriteTempFile(fileName, temp, start, tagBytes))
        return false;
    if (g_rewriteFault == RewriteFault::Rename)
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
    const auto textOr = [&slots](std::size_t slot, std::size_t fallback) {
        std::string text = DecodeText(slots[slot]);
        return text.empty() ? DecodeText(slots[fallback]) : text;
    };
    m_title = textOr(SlotTitle, SlotContentGroup);
    m_artist = textOr(SlotArtist, SlotOriginalArtist);
    m_album = textOr(SlotAlbum, SlotOriginalAlbum);
    m_track = static_cast<std::uint16_t>(ParseTrack(slots[SlotTrack]));
    m_year = DecodeText(slots[SlotYear]);
    if (m_year.empty())
        m_year = FirstCharacters(DecodeText(slots[SlotRecordingTime]), 4);
    m_genre = StripGenreRefs(slots[SlotGenre]);
    m_comment = TextAfterDescription(slots[SlotComment], true);
    m_composer = DecodeText(slots[SlotComposer]);
    m_encodedBy = DecodeText(slots[SlotEncodedBy]);
    m_copyright = DecodeText(slots[SlotCopyright]);
    m_language = DecodeText(slots[SlotLanguage]);
    m_link = LinkBehindDescription(slots[SlotLink]);
}

bool TID3v2::LoadFromFile(const std::string& fileName)
{
    Clear();
    TagInfo tag;
    if (!ReadHeader(fileName, tag))
        return false;
    if (!TakeHeader(tag))
        return true;
    if (m_versionID == 2)
        ReadFramesV22(fileName, tag);
    else
        ReadFramesV23(fileName, tag);
    TakeFrames(tag);
    return true;
}

bool TID3v2::LoadFromBlock(Bytes file)
{
    Clear();
    TagInfo tag;
    if (!ReadHeader(file, tag))
        return false;
    if (!TakeHeader(tag))
        return true;
    if (m_versionID == 2)
        ReadFramesV22(file, tag);
    else
        ReadFramesV23(file, tag);
    TakeFrames(tag);
    return true;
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
    TagInfo tag; // no old tag: the length of a rewrite
    FillSlots(tag);
    return BuildTagBytes(tag);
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
