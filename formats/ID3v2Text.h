#pragma once
// Steps of the ID3v2 text decoding that the tag reader and the writer share: trimming, comment
// and link frame contents, and the frame contents the writer stores for a text.

#include "formats/ByteReader.h"

#include <cstddef>
#include <string>
#include <string_view>

namespace varnholt {

Bytes AsBytes(std::string_view text);
std::string_view AsText(Bytes bytes);

// Without leading and trailing bytes of value 32 or less (in UTF-8 these are exactly the
// characters up to U+0020, so the rule holds before and after decoding).
std::string_view TrimControl(std::string_view text);

// The first `count` characters of a UTF-8 text.
std::string FirstCharacters(const std::string& text, std::size_t count);

// True when a comment frame's description is empty once decoded (a UTF-16 description may be a
// byte-order mark alone).
bool HasEmptyDescription(std::string_view content);

// The URL of a link frame: ISO-8859-1 whatever encoding its description has.
std::string LinkBehindDescription(std::string_view content);

// Text frame content: the encoded text without terminator; none for an empty text.
std::string TextFrameContent(std::string_view text);
// Comment frame content: encoding, "eng", an empty description with its terminator, the text.
std::string CommentFrameContent(std::string_view text);
// Link frame content: encoding 0, an empty description, the URL in ISO-8859-1.
std::string LinkFrameContent(std::string_view url);

} // namespace varnholt
