#pragma once
// Builds ID3v2 tags in memory for tests: versions 2, 3 and 4, frames in any text encoding, frame
// sizes plain, synchsafe or as raw bytes, an optional footer and zero padding.

#include "tests/support/TempDir.h"

#include <cstdint>
#include <optional>
#include <string_view>

namespace varnholt::test {

// How a frame's size field is written. `Auto` follows the version: 24-bit for version 2, plain
// 32-bit for version 3, synchsafe for version 4.
enum class SizeCoding { Auto, Plain, Synchsafe };

// The bytes of one text in the given ID3v2 encoding, without the encoding byte or terminator:
// 0 ISO-8859-1 (each unit must be below 256), 1 UTF-16 with a byte-order mark (little-endian
// unless `bigEndian`), 2 UTF-16 big-endian without a mark, 3 UTF-8.
ByteVector EncodeText(std::uint8_t encoding, std::u16string_view text, bool bigEndian = false);
// The string terminator of the encoding: two zero bytes for 1 and 2, one otherwise.
ByteVector Terminator(std::uint8_t encoding);
// Text frame content: encoding byte and the encoded text (no terminator).
ByteVector TextContent(std::uint8_t encoding, std::u16string_view text, bool bigEndian = false);
// Comment frame content: encoding byte, language, description with terminator, text.
ByteVector CommentContent(std::uint8_t encoding, std::string_view language,
                          std::u16string_view description, std::u16string_view text);
// User link frame content: encoding byte, description with terminator, ISO-8859-1 URL.
ByteVector LinkContent(std::uint8_t encoding, std::u16string_view description,
                       std::string_view url);
// The bytes unsynchronised: a zero byte inserted behind every 0xFF (more than writers insert,
// which a reader must undo all the same).
ByteVector Unsynchronise(const ByteVector& bytes);
// Four bytes of 7 bits each, most significant first.
ByteVector SynchsafeBytes(std::uint32_t value);
ByteVector U32BEBytes(std::uint32_t value);

class TID3v2Builder {
public:
    explicit TID3v2Builder(std::uint8_t majorVersion = 3) : m_version(majorVersion) {}

    // Header flags byte; 0x10 also appends a footer ("3DI" and the header's other bytes).
    TID3v2Builder& HeaderFlags(std::uint8_t flags);
    // Replaces the computed tag size (the frames, raw bytes and padding, without header/footer).
    TID3v2Builder& CodedSize(std::uint32_t size);
    // Replaces the four header size bytes as they stand (top bits not masked).
    TID3v2Builder& SizeBytes(ByteVector sizeBytes);

    // A frame with the given content; `flags2` is the second flag byte (versions 3 and 4).
    TID3v2Builder& Frame(std::string_view id, const ByteVector& content,
                         SizeCoding coding = SizeCoding::Auto, std::uint8_t flags2 = 0);
    // A frame whose size field is exactly `sizeBytes`, whatever the content's length.
    TID3v2Builder& FrameWithSizeBytes(std::string_view id, const ByteVector& sizeBytes,
                                      const ByteVector& content, std::uint8_t flags2 = 0);
    // Shortcut: a text frame with encoding 0 and an ASCII text.
    TID3v2Builder& Text(std::string_view id, std::string_view ascii);
    // Any bytes, appended where the next frame would go.
    TID3v2Builder& Raw(const ByteVector& bytes);
    // Sets header flag 0x80 and, for versions 2 and 3, unsynchronises everything behind the
    // header at Build (the size counts the unsynchronised bytes). Version 4 frames are
    // unsynchronised one by one: pass Unsynchronise(content) with frame flag 0x02.
    TID3v2Builder& Unsynchronised();
    // Zero bytes at the end of the frames (in front of a footer); add up over calls. For zero
    // bytes between frames use Raw().
    TID3v2Builder& Padding(std::size_t count);

    // The whole tag: header, frames and raw bytes, padding, footer.
    ByteVector Build() const;

private:
    std::uint8_t m_version;
    std::uint8_t m_flags = 0;
    std::optional<std::uint32_t> m_codedSize;
    std::optional<ByteVector> m_sizeBytes;
    ByteVector m_body;
    std::size_t m_padding = 0;
    bool m_unsynchronised = false;
};

} // namespace varnholt::test
