/*
 * Assembles ID3v2 tags byte by byte. The free functions encode texts, sizes and frame contents;
 * the builder appends finished frames to one body in call order and keeps header settings aside.
 * Nothing is framed by a tag header until Build, which works on copies, so a builder can be
 * extended and built again. Overrides of sizes and flags are written without checks against the
 * content, which allows inconsistent tags to be made on purpose.
 */
#include "tests/support/ID3v2Builder.h"

namespace varnholt::test {

namespace {

void PutUnit(ByteVector& out, char16_t unit, bool bigEndian)
{
    const auto high = static_cast<std::uint8_t>(unit >> 8);
    const auto low = static_cast<std::uint8_t>(unit & 0xFF);
    if (bigEndian) {
        out.push_back(high);
        out.push_back(low);
    } else {
        out.push_back(low);
        out.push_back(high);
    }
}

// Picks the shortest UTF-8 form by range; U+00E9, for example, becomes C3 A9.
void PutUtf8(ByteVector& out, char32_t cp)
{
    if (cp < 0x80) {
        out.push_back(static_cast<std::uint8_t>(cp));
    } else if (cp < 0x800) {
        out.push_back(static_cast<std::uint8_t>(0xC0 | (cp >> 6)));
        out.push_back(static_cast<std::uint8_t>(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
        out.push_back(static_cast<std::uint8_t>(0xE0 | (cp >> 12)));
        out.push_back(static_cast<std::uint8_t>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<std::uint8_t>(0x80 | (cp & 0x3F)));
    } else {
        out.push_back(static_cast<std::uint8_t>(0xF0 | (cp >> 18)));
        out.push_back(static_cast<std::uint8_t>(0x80 | ((cp >> 12) & 0x3F)));
        out.push_back(static_cast<std::uint8_t>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<std::uint8_t>(0x80 | (cp & 0x3F)));
    }
}

void Append(ByteVector& out, const ByteVector& part)
{
    out.insert(out.end(), part.begin(), part.end());
}

} // namespace

ByteVector EncodeText(std::uint8_t encoding, std::u16string_view text, bool bigEndian)
{
    ByteVector out;
    switch (encoding) {
    case 0:
        for (const char16_t unit : text)
            out.push_back(static_cast<std::uint8_t>(unit));
        break;
    case 1:
        // The mark goes through the same byte order as the text, FF FE when little-endian. Each
        // call writes its own, even for an empty text, so a comment's description and text both
        // carry one.
        PutUnit(out, 0xFEFF, bigEndian);
        for (const char16_t unit : text)
            PutUnit(out, unit, bigEndian);
        break;
    case 2:
        for (const char16_t unit : text)
            PutUnit(out, unit, true);
        break;
    default:
        for (std::size_t i = 0; i < text.size(); ++i) {
            char32_t cp = text[i];
            // Joins a surrogate pair into one code point: D83D DE00 gives 0x10000 + 0xF400 + 0x200
            // = 0x1F600. The extra increment skips the second unit.
            if (cp >= 0xD800 && cp <= 0xDBFF && i + 1 < text.size()) {
                cp = 0x10000 + ((cp - 0xD800) << 10) + (text[i + 1] - 0xDC00u);
                ++i;
            }
            PutUtf8(out, cp);
        }
        break;
    }
    return out;
}

ByteVector Terminator(std::uint8_t encoding)
{
    return encoding == 1 || encoding == 2 ? ByteVector{0, 0} : ByteVector{0};
}

ByteVector TextContent(std::uint8_t encoding, std::u16string_view text, bool bigEndian)
{
    ByteVector out{encoding};
    Append(out, EncodeText(encoding, text, bigEndian));
    return out;
}

ByteVector CommentContent(std::uint8_t encoding, std::string_view language,
                          std::u16string_view description, std::u16string_view text)
{
    ByteVector out{encoding};
    // The language is copied without a length check; the format expects exactly three bytes, so a
    // different length would shift the description.
    out.insert(out.end(), language.begin(), language.end());
    Append(out, EncodeText(encoding, description));
    Append(out, Terminator(encoding));
    Append(out, EncodeText(encoding, text));
    return out;
}

ByteVector LinkContent(std::uint8_t encoding, std::u16string_view description, std::string_view url)
{
    ByteVector out{encoding};
    Append(out, EncodeText(encoding, description));
    Append(out, Terminator(encoding));
    out.insert(out.end(), url.begin(), url.end());
    return out;
}

ByteVector Unsynchronise(const ByteVector& bytes)
{
    ByteVector out;
    for (const std::uint8_t byte : bytes) {
        out.push_back(byte);
        if (byte == 0xFF)
            out.push_back(0);
    }
    return out;
}

// Bits above the 28th are dropped. For example, 257 becomes 00 00 02 01.
ByteVector SynchsafeBytes(std::uint32_t value)
{
    return {static_cast<std::uint8_t>((value >> 21) & 0x7F),
            static_cast<std::uint8_t>((value >> 14) & 0x7F),
            static_cast<std::uint8_t>((value >> 7) & 0x7F),
            static_cast<std::uint8_t>(value & 0x7F)};
}

ByteVector U32BEBytes(std::uint32_t value)
{
    return {static_cast<std::uint8_t>(value >> 24), static_cast<std::uint8_t>(value >> 16),
            static_cast<std::uint8_t>(value >> 8), static_cast<std::uint8_t>(value)};
}

TID3v2Builder& TID3v2Builder::HeaderFlags(std::uint8_t flags)
{
    m_flags = flags;
    return *this;
}

TID3v2Builder& TID3v2Builder::CodedSize(std::uint32_t size)
{
    m_codedSize = size;
    return *this;
}

TID3v2Builder& TID3v2Builder::SizeBytes(ByteVector sizeBytes)
{
    m_sizeBytes = std::move(sizeBytes);
    return *this;
}

TID3v2Builder& TID3v2Builder::Frame(std::string_view id, const ByteVector& content,
                                    SizeCoding coding, std::uint8_t flags2)
{
    const auto size = static_cast<std::uint32_t>(content.size());
    // Version 2 has three-byte sizes, made by dropping the top byte of the 32-bit form: 300
    // becomes 00 01 2C. An explicitly chosen coding skips this branch and writes four bytes even
    // for version 2.
    if (coding == SizeCoding::Auto && m_version <= 2) {
        ByteVector sizeBytes = U32BEBytes(size);
        sizeBytes.erase(sizeBytes.begin());
        return FrameWithSizeBytes(id, sizeBytes, content, flags2);
    }
    // The two codings differ from 128 on: synchsafe writes 00 00 01 00 where plain writes 00 00 00
    // 80.
    if (coding == SizeCoding::Auto)
        coding = m_version == 4 ? SizeCoding::Synchsafe : SizeCoding::Plain;
    return FrameWithSizeBytes(
        id, coding == SizeCoding::Synchsafe ? SynchsafeBytes(size) : U32BEBytes(size), content,
        flags2);
}

TID3v2Builder& TID3v2Builder::FrameWithSizeBytes(std::string_view id, const ByteVector& sizeBytes,
                                                 const ByteVector& content, std::uint8_t flags2)
{
    m_body.insert(m_body.end(), id.begin(), id.end());
    Append(m_body, sizeBytes);
    // Version 2 frame headers end after the size, so `flags2` is ignored there.
    if (m_version > 2) {
        m_body.push_back(0);
        m_body.push_back(flags2);
    }
    Append(m_body, content);
    return *this;
}

TID3v2Builder& TID3v2Builder::Text(std::string_view id, std::string_view ascii)
{
    ByteVector content{0};
    content.insert(content.end(), ascii.begin(), ascii.end());
    return Frame(id, content);
}

TID3v2Builder& TID3v2Builder::Raw(const ByteVector& bytes)
{
    Append(m_body, bytes);
    return *this;
}

TID3v2Builder& TID3v2Builder::Unsynchronised()
{
    m_unsynchronised = true;
    return *this;
}

TID3v2Builder& TID3v2Builder::Padding(std::size_t count)
{
    m_padding += count;
    return *this;
}

ByteVector TID3v2Builder::Build() const
{
    // Done on a copy at this late point, so it also covers frames added after Unsynchronised was
    // called, and the stored body stays as it was.
    const ByteVector body = m_unsynchronised && m_version <= 3 ? Unsynchronise(m_body) : m_body;
    const auto flags = static_cast<std::uint8_t>(m_flags | (m_unsynchronised ? 0x80 : 0));
    // Counted after unsynchronisation, because the inserted zero bytes belong to the tag size. A
    // footer is not counted.
    const auto size = m_codedSize.value_or(static_cast<std::uint32_t>(body.size() + m_padding));
    // Raw size bytes win over a coded size when both were set.
    const ByteVector sizeBytes = m_sizeBytes.value_or(SynchsafeBytes(size));
    ByteVector header{'I', 'D', '3', m_version, 0, flags};
    Append(header, sizeBytes);

    ByteVector out = header;
    Append(out, body);
    out.insert(out.end(), m_padding, 0);
    // The header has already been copied into the output, so its identifier can be turned round
    // here for the footer. The flag alone decides, whatever the version.
    if (flags & 0x10) {
        header[0] = '3';
        header[1] = 'D';
        header[2] = 'I';
        Append(out, header);
    }
    return out;
}

} // namespace varnholt::test
