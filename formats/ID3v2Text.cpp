#include "formats/ID3v2Text.h"

#include "formats/ID3v1.h"
#include "formats/ID3v2.h"
#include "formats/ID3v2Internal.h"
#include "formats/TextCodec.h"

#include <algorithm>
#include <charconv>
#include <optional>
#include <vector>

namespace varnholt {

namespace {

bool IsControlOrSpace(char c)
{
    return static_cast<unsigned char>(c) <= 32;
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

constexpr std::string_view Utf16LEMark = "\xFF\xFE";

} // namespace

Bytes AsBytes(std::string_view text)
{
    return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

std::string_view AsText(Bytes bytes)
{
    return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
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

} // namespace varnholt
