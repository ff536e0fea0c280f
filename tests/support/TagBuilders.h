#pragma once
// Test builders for the tags at the end of a file: a 128-byte ID3v1 tag from its fields and
// Lyrics3 blocks of version 1.00 and 2.00. Texts are raw bytes, written as given.

#include "tests/support/TempDir.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace varnholt::test {

// The fields of an ID3v1 tag as bytes on disk (ISO-8859-1). Each text is cut to its field's
// width and the rest of the field is zero bytes.
struct ID3v1Fields {
    std::string Identifier = "TAG";    // three bytes
    std::string Title;                 // 30 bytes
    std::string Artist;                // 30 bytes
    std::string Album;                 // 30 bytes
    std::string Year;                  // 4 bytes
    std::string Comment;               // 30 bytes; 28 when Track is set
    std::optional<std::uint8_t> Track; // set: byte 125 = 0 and byte 126 = Track (ID3v1.1)
    std::uint8_t Genre = 255;
};

// The 128 bytes of the tag.
ByteVector BuildID3v1(const ID3v1Fields& fields);

// The same, field by field: TID3v1Builder().Title("abc").Track(7).Build().
class TID3v1Builder {
public:
    TID3v1Builder& Identifier(std::string_view bytes);
    TID3v1Builder& Title(std::string_view bytes);
    TID3v1Builder& Artist(std::string_view bytes);
    TID3v1Builder& Album(std::string_view bytes);
    TID3v1Builder& Year(std::string_view bytes);
    TID3v1Builder& Comment(std::string_view bytes);
    TID3v1Builder& Track(std::uint8_t track);
    TID3v1Builder& Genre(std::uint8_t genre);
    ByteVector Build() const { return BuildID3v1(m_fields); }

private:
    ID3v1Fields m_fields;
};

// A version 1.00 block: "LYRICSBEGIN", the lyrics, "LYRICSEND".
ByteVector BuildLyrics3v1(std::string_view lyrics);

// One version 2.00 field: three-character id, five-digit decimal length, content.
std::string Lyrics3v2Field(std::string_view id, std::string_view content);

// A version 2.00 block: "LYRICSBEGIN", the fields, the six-digit size of the two, "LYRICS200".
ByteVector BuildLyrics3v2(std::string_view fields);

// The same with the six bytes of the size field given as they stand (padded with zero bytes or
// cut to six).
ByteVector BuildLyrics3v2WithSizeField(std::string_view fields, std::string_view sizeField);

// An APE tag of `version` (2000 or 1000) with the items as key and UTF-8 value: the header when
// `withHeader` (version 2000 only), the items, the footer.
ByteVector BuildAPETag(const std::vector<std::pair<std::string, std::string>>& items,
                       bool withHeader, std::uint32_t version = 2000);

} // namespace varnholt::test
