/*
 * Converts text between UTF-8, Latin-1 and UTF-16 and repairs or checks UTF-8. NextUtf8 decodes
 * one character and moves the caller's position; the functions that read UTF-8 loop over it,
 * differing in what they do with a malformed byte. AppendUtf8 is the encoder behind the
 * conversions to UTF-8. No state is kept between calls.
 */
#include "formats/TextCodec.h"

#include <array>

namespace varnholt {

// Returns 0 for bytes that cannot start a character: continuation bytes, 0xC0 and 0xC1 (they could
// only encode values below 0x80), and leads above 0xF4 (beyond U+10FFFF).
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

// Needs pos < text.size(). On failure pos has moved past the lead byte only, so a caller's loop
// still advances and retries at the very next byte.
std::optional<char32_t> NextUtf8(std::string_view text, std::size_t& pos)
{
    // Smallest code point allowed for each sequence length, so that overlong forms are refused: E0
    // 80 80 decodes to 0, below 0x800.
    constexpr std::array<char32_t, 5> Minimum = {0, 0, 0x80, 0x800, 0x10000};
    const auto lead = static_cast<unsigned char>(text[pos++]);
    const std::size_t length = Utf8SequenceLength(lead);
    if (length == 0)
        return std::nullopt;
    if (length == 1)
        return lead;
    const std::size_t extra = length - 1;
    if (text.size() - pos < extra)
        return std::nullopt;
    // The shift leaves the lead's payload bits: 0x1F, 0x0F or 0x07 for lengths 2, 3 and 4.
    char32_t cp = lead & (0x7Fu >> length);
    for (std::size_t i = 0; i < extra; ++i) {
        const auto next = static_cast<unsigned char>(text[pos + i]);
        if ((next & 0xC0) != 0x80)
            return std::nullopt;
        cp = (cp << 6) | (next & 0x3Fu);
    }
    if (cp < Minimum[length] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
        return std::nullopt;
    pos += extra;
    return cp;
}

bool IsValidUtf8(std::string_view text)
{
    std::size_t pos = 0;
    while (pos < text.size())
        if (!NextUtf8(text, pos))
            return false;
    return true;
}

// Each undecodable byte becomes U+FFFD, but an incomplete character at the very end is dropped:
// "a" E2 82 gives "a". The result can outgrow the input, as the replacement takes three bytes.
std::string CleanUtf8(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    std::size_t pos = 0;
    while (pos < text.size()) {
        const std::size_t length = Utf8SequenceLength(static_cast<unsigned char>(text[pos]));
        if (length > 1 && pos + length > text.size()) {
            // Only continuation bytes up to the end: a character cut by the buffer.
            bool cut = true;
            for (std::size_t i = pos + 1; i < text.size(); ++i)
                cut = cut && (static_cast<unsigned char>(text[i]) & 0xC0) == 0x80;
            if (cut)
                break;
        }
        const std::size_t start = pos;
        if (NextUtf8(text, pos))
            out.append(text.substr(start, pos - start));
        else
            out.append("\xEF\xBF\xBD");
    }
    return out;
}

// Does not check cp, so callers must keep surrogates and values above 0x10FFFF out. U+20AC becomes
// E2 82 AC.
void AppendUtf8(std::string& out, char32_t cp)
{
    if (cp < 0x80) {
        out.push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
}

std::string Latin1ToUtf8(std::string_view latin1)
{
    std::string out;
    out.reserve(latin1.size());
    // Without the unsigned cast, bytes from 0x80 up could be sign-extended into huge code points.
    for (const char c : latin1)
        AppendUtf8(out, static_cast<unsigned char>(c));
    return out;
}

std::string Utf8ToLatin1(std::string_view utf8)
{
    std::string out;
    out.reserve(utf8.size());
    std::size_t pos = 0;
    while (pos < utf8.size()) {
        const auto cp = NextUtf8(utf8, pos);
        // A character above 0xFF costs one '?', a malformed sequence one for each byte that fails
        // to decode.
        out.push_back(cp && *cp <= 0xFF ? static_cast<char>(*cp) : '?');
    }
    return out;
}

bool FitsLatin1(std::string_view utf8)
{
    std::size_t pos = 0;
    while (pos < utf8.size()) {
        const auto cp = NextUtf8(utf8, pos);
        if (!cp || *cp > 0xFF)
            return false;
    }
    return true;
}

// A byte order mark overrides bigEndianDefault and is not output. Decoding stops at the first zero
// unit, and an odd last byte is ignored.
std::string Utf16ToUtf8(std::span<const std::uint8_t> bytes, bool bigEndianDefault,
                        TrailingSurrogate trailing)
{
    std::string out;
    bool bigEndian = bigEndianDefault;
    std::size_t pos = 0;
    if (bytes.size() >= 2) {
        if (bytes[0] == 0xFF && bytes[1] == 0xFE) {
            bigEndian = false;
            pos = 2;
        } else if (bytes[0] == 0xFE && bytes[1] == 0xFF) {
            bigEndian = true;
            pos = 2;
        }
    }
    auto unitAt = [&](std::size_t at) {
        return bigEndian ? static_cast<char16_t>((bytes[at] << 8) | bytes[at + 1])
                         : static_cast<char16_t>((bytes[at + 1] << 8) | bytes[at]);
    };
    while (pos + 1 < bytes.size()) {
        const char16_t unit = unitAt(pos);
        pos += 2;
        if (unit == 0)
            break;
        if (unit >= 0xD800 && unit <= 0xDBFF && pos + 1 < bytes.size()) {
            const char16_t low = unitAt(pos);
            if (low >= 0xDC00 && low <= 0xDFFF) {
                pos += 2;
                // D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = U+1F600.
                AppendUtf8(out, 0x10000 + ((char32_t{unit} - 0xD800) << 10) + (low - 0xDC00u));
                continue;
            }
        } else if (unit >= 0xD800 && unit <= 0xDBFF && trailing == TrailingSurrogate::Drop) {
            break;
        }
        // A lone surrogate becomes U+FFFD. After an unpaired high one, pos has not passed the
        // following unit, which is then decoded on its own.
        if (unit >= 0xD800 && unit <= 0xDFFF)
            AppendUtf8(out, 0xFFFD);
        else
            AppendUtf8(out, unit);
    }
    return out;
}

// Writes neither a byte order mark nor a terminator. Two bytes per input byte always suffice,
// since four-byte characters need just four.
std::string Utf8ToUtf16LE(std::string_view utf8)
{
    std::string out;
    out.reserve(utf8.size() * 2);
    auto putUnit = [&out](char32_t unit) {
        out.push_back(static_cast<char>(unit & 0xFF));
        out.push_back(static_cast<char>((unit >> 8) & 0xFF));
    };
    std::size_t pos = 0;
    while (pos < utf8.size()) {
        const char32_t cp = NextUtf8(utf8, pos).value_or(0xFFFD);
        if (cp >= 0x10000) {
            // U+1F600 leaves 0xF600, split into 0x3D and 0x200: units D83D and DE00.
            putUnit(0xD800 + ((cp - 0x10000) >> 10));
            putUnit(0xDC00 + ((cp - 0x10000) & 0x3FF));
        } else {
            putUnit(cp);
        }
    }
    return out;
}

} // namespace varnholt
