#pragma once
// Pieces of the ID3v2 units that their users do not need: the steps the tag reader and writer
// share with the picture reader (extended header, text terminators, text encoding), and the
// writer's rewrite with a step that can be made to fail, for the tests of what a failed rewrite
// leaves behind.

#include "formats/ByteReader.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace varnholt {

// How much of an extended header's size field is believed.
enum class ExtendedHeaderCheck {
    // The size field as it stands.
    AsStored,
    // A frame ID where the size field should be means the flag was set without an extended
    // header (some taggers do so); a version 4 size below the smallest extended header (6 bytes:
    // size, flag byte count 1, one flag byte) cannot be right.
    Plausible,
};

// The length of the extended header that the tag header's flag 0x40 announces in a tag of
// version 3 or later (a later one read as version 4); 0 without the flag and in version 2.
// `sizeField` holds the first bytes behind the tag header (4 are needed), unsynchronisation of the
// whole tag already undone: version 3 gives a plain 32-bit size that counts the bytes behind it,
// version 4 a synchsafe one that counts the size field too. Nothing when the size field is cut off,
// does not pass `check`, or the header would take more than the `room` bytes behind the tag header.
std::optional<std::size_t> ExtendedHeaderLength(Bytes sizeField, std::uint8_t majorVersion,
                                                std::uint8_t headerFlags, std::int64_t room,
                                                ExtendedHeaderCheck check);

// Where a terminated text in ID3v2 text encoding `encoding` (0 to 3) ends within `text`: its
// length and the terminator's, one zero byte, or in UTF-16 (encodings 1 and 2) a zero unit at an
// even offset. Nothing when no terminator follows.
std::optional<std::pair<std::size_t, std::size_t>> TerminatedLength(Bytes text,
                                                                    std::uint8_t encoding);

// A text as the ID3v2.3 writer stores it: the encoding byte, then ISO-8859-1 (encoding 0) when
// every character fits, else UTF-16 little-endian with a byte-order mark (encoding 1); no
// terminator.
std::string EncodeTextV23(std::string_view utf8);

// The rewrite step to fail as if the system had refused it: `Write` a write to the temporary
// file, `Rename` the final rename; `None` fails none.
enum class RewriteFault { None, Write, Rename };

// RewriteWithTag (formats/ID3v2.h), failing at `fault`; false then, the file as it was and no
// temporary file left.
bool RewriteWithTag(const std::string& fileName, Bytes tagBytes, RewriteFault fault);

} // namespace varnholt
