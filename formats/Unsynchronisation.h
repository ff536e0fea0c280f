#pragma once
// ID3v2 unsynchronisation, undone: a tag writer puts a zero byte behind every byte 0xFF (so that
// no false frame sync stands in the tag); a reader drops every zero byte that follows a 0xFF.

#include <cstddef>
#include <cstdint>
#include <span>

namespace varnholt {

// Undoes the unsynchronisation of `bytes` in place; the decoded bytes are the first ones of the
// block, the count returned.
inline std::size_t Resynchronise(std::span<std::uint8_t> bytes) noexcept
{
    std::size_t out = 0;
    bool afterFF = false;
    for (const std::uint8_t byte : bytes) {
        if (afterFF && byte == 0) {
            afterFF = false;
            continue;
        }
        afterFF = byte == 0xFF;
        bytes[out++] = byte;
    }
    return out;
}

} // namespace varnholt
