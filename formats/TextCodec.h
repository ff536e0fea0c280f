#pragma once
// Conversions between the UTF-8 texts held in memory and the encodings found in tags on disk:
// ISO-8859-1 and UTF-16 (either byte order). One place for every tag reader and writer.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace varnholt {

// Length of the UTF-8 sequence that `lead` starts: 1 to 4, or 0 for a byte that starts none
// (a continuation byte, C0, C1, F5 to FF).
std::size_t Utf8SequenceLength(unsigned char lead);

// Decodes the UTF-8 sequence at `pos` and moves `pos` behind it. Nullopt, with `pos` moved by one
// byte, when the sequence is malformed, cut by the end of the text, overlong, a surrogate or
// beyond U+10FFFF. `pos` must lie inside the text.
std::optional<char32_t> NextUtf8(std::string_view text, std::size_t& pos);

// True when the whole text is well-formed UTF-8.
bool IsValidUtf8(std::string_view text);

// The text made safe to hold as UTF-8: a malformed sequence becomes U+FFFD, and a sequence cut
// off by the end of the text (a text cut to a buffer) is dropped.
std::string CleanUtf8(std::string_view text);

// Appends one code point (at most U+10FFFF) to a UTF-8 text.
void AppendUtf8(std::string& out, char32_t codePoint);

// ISO-8859-1 bytes (any value, NUL included) to UTF-8.
std::string Latin1ToUtf8(std::string_view latin1);

// UTF-8 to ISO-8859-1; every character outside U+0000..U+00FF (and every malformed sequence)
// becomes '?'.
std::string Utf8ToLatin1(std::string_view utf8);

// True when every character of the UTF-8 text fits ISO-8859-1 (malformed input: false).
bool FitsLatin1(std::string_view utf8);

// What Utf16ToUtf8 makes of a high surrogate in the last whole unit of the bytes (no terminator
// before it): a lone surrogate, or the first half of a pair that a buffer's end cut off.
enum class TrailingSurrogate { Replace, Drop };

// UTF-16 code units to UTF-8. A leading byte-order mark (FF FE or FE FF) sets the byte order
// and is dropped; without one, `bigEndianDefault` decides. Decoding stops at the first unit 0.
// Surrogate pairs become their character; a lone surrogate becomes U+FFFD, except a high one
// at the very end under TrailingSurrogate::Drop, which is left out. An odd last byte is ignored.
std::string Utf16ToUtf8(std::span<const std::uint8_t> bytes, bool bigEndianDefault = false,
                        TrailingSurrogate trailing = TrailingSurrogate::Replace);

// UTF-8 to UTF-16 little-endian code units as bytes, without byte-order mark or terminator.
std::string Utf8ToUtf16LE(std::string_view utf8);

} // namespace varnholt
