/*
 * Builds ID3v1, Lyrics3 and APE tags as byte vectors for tests to append to audio data. The ID3v1
 * builder class gathers values in a field struct and leaves cutting and layout to BuildID3v1. The
 * Lyrics3 2.00 builder computes its size and hands over to the variant that takes the size field
 * as text, so both share one layout. APE headers and footers come from one helper and differ just
 * in their flags.
 */
#include "tests/support/TagBuilders.h"

#include <algorithm>
#include <cstdio>

namespace varnholt::test {

namespace {

void PutField(ByteVector& block, std::size_t offset, std::size_t width, std::string_view text)
{
    // A long text is cut and a short one leaves the rest of the field untouched, so the block must
    // already be zeroed and reach offset + width.
    const std::size_t count = std::min(width, text.size());
    for (std::size_t i = 0; i < count; ++i)
        block[offset + i] = static_cast<std::uint8_t>(text[i]);
}

// The width is a minimum: 123 at width 5 gives "00123", but 100000 gives six digits and would
// shift what follows.
std::string ZeroPadded(std::size_t value, int width)
{
    char buf[32];
    std::snprintf(buf, sizeof buf, "%0*zu", width, value);
    return buf;
}

} // namespace

ByteVector BuildID3v1(const ID3v1Fields& fields)
{
    ByteVector block(128, 0);
    PutField(block, 0, 3, fields.Identifier);
    PutField(block, 3, 30, fields.Title);
    PutField(block, 33, 30, fields.Artist);
    PutField(block, 63, 30, fields.Album);
    PutField(block, 93, 4, fields.Year);
    // With a track the comment stops at 97 + 28 = 125, which leaves bytes 125 and 126 for the zero
    // marker and the number.
    PutField(block, 97, fields.Track ? 28 : 30, fields.Comment);
    if (fields.Track) {
        block[125] = 0;
        block[126] = *fields.Track;
    }
    block[127] = fields.Genre;
    return block;
}

// The setters store their value uncut and return the builder for chaining; a second call replaces
// the first. Another identifier gives a block that readers should not take for a tag.
TID3v1Builder& TID3v1Builder::Identifier(std::string_view bytes)
{
    m_fields.Identifier = bytes;
    return *this;
}

TID3v1Builder& TID3v1Builder::Title(std::string_view bytes)
{
    m_fields.Title = bytes;
    return *this;
}

TID3v1Builder& TID3v1Builder::Artist(std::string_view bytes)
{
    m_fields.Artist = bytes;
    return *this;
}

TID3v1Builder& TID3v1Builder::Album(std::string_view bytes)
{
    m_fields.Album = bytes;
    return *this;
}

TID3v1Builder& TID3v1Builder::Year(std::string_view bytes)
{
    m_fields.Year = bytes;
    return *this;
}

TID3v1Builder& TID3v1Builder::Comment(std::string_view bytes)
{
    m_fields.Comment = bytes;
    return *this;
}

// Even track 0 counts as set and shortens the comment to 28 bytes.
TID3v1Builder& TID3v1Builder::Track(std::uint8_t track)
{
    m_fields.Track = track;
    return *this;
}

TID3v1Builder& TID3v1Builder::Genre(std::uint8_t genre)
{
    m_fields.Genre = genre;
    return *this;
}

ByteVector BuildLyrics3v1(std::string_view lyrics)
{
    return Concat({BytesOf("LYRICSBEGIN"), BytesOf(lyrics), BytesOf("LYRICSEND")});
}

std::string Lyrics3v2Field(std::string_view id, std::string_view content)
{
    // Id "IND" with content "00" gives "IND0000200". The id is written uncut, so it must have
    // three characters.
    return std::string(id) + ZeroPadded(content.size(), 5) + std::string(content);
}

ByteVector BuildLyrics3v2(std::string_view fields)
{
    // 11 is the length of "LYRICSBEGIN"; the size leaves out itself and "LYRICS200". Ten bytes of
    // fields give "000021".
    return BuildLyrics3v2WithSizeField(fields, ZeroPadded(11 + fields.size(), 6));
}

ByteVector BuildLyrics3v2WithSizeField(std::string_view fields, std::string_view sizeField)
{
    // Taking the size as text lets a test write one that is wrong or not a number.
    std::string size(sizeField.substr(0, 6));
    size.resize(6, '\0');
    return Concat({BytesOf("LYRICSBEGIN"), BytesOf(fields), BytesOf(size), BytesOf("LYRICS200")});
}

namespace {

void PutU32LE(ByteVector& bytes, std::uint32_t value)
{
    // Low byte first: 2000 is written D0 07 00 00.
    for (int shift = 0; shift < 32; shift += 8)
        bytes.push_back(static_cast<std::uint8_t>(value >> shift));
}

// A 32-byte header or footer.
ByteVector APEBlock(std::uint32_t version, std::uint32_t size, std::uint32_t count,
                    std::uint32_t flags)
{
    ByteVector block = BytesOf("APETAGEX");
    PutU32LE(block, version);
    PutU32LE(block, size);
    PutU32LE(block, count);
    PutU32LE(block, flags);
    // The name and four numbers take 24 bytes; the other eight are reserved and zero.
    block.resize(32, 0);
    return block;
}

} // namespace

ByteVector BuildAPETag(const std::vector<std::pair<std::string, std::string>>& items,
                       bool withHeader, std::uint32_t version)
{
    ByteVector body;
    for (const auto& [key, value] : items) {
        // An item is value length, flags, key with a zero byte, then the value without a
        // terminator.
        PutU32LE(body, static_cast<std::uint32_t>(value.size()));
        PutU32LE(body, 0);
        body.insert(body.end(), key.begin(), key.end());
        body.push_back(0);
        body.insert(body.end(), value.begin(), value.end());
    }
    // The size counts the items and the footer but not the header. One item "Title" = "abc" takes
    // 4 + 4 + 5 + 1 + 3 = 17 bytes, so the size is 49.
    const auto size = static_cast<std::uint32_t>(body.size() + 32);
    const auto count = static_cast<std::uint32_t>(items.size());
    // The top bit says that the tag has a header and stands in both blocks; 0x20000000 marks a
    // block as the header itself.
    const std::uint32_t hasHeader = withHeader ? 0x80000000U : 0;
    ByteVector tag;
    if (withHeader)
        tag = APEBlock(version, size, count, hasHeader | 0x20000000U);
    tag.insert(tag.end(), body.begin(), body.end());
    const ByteVector footer = APEBlock(version, size, count, hasHeader);
    tag.insert(tag.end(), footer.begin(), footer.end());
    return tag;
}

} // namespace varnholt::test
