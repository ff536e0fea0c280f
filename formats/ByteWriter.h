#pragma once
// The writing twin of ByteReader.h: big-endian and synchsafe numbers and raw texts written at
// fixed offsets into a block, and big-endian numbers appended to a growing buffer. A write that
// does not fit returns false and writes nothing.

#include "formats/ByteReader.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

namespace varnholt {

using MutableBytes = std::span<std::uint8_t>;

inline bool WriteU16BE(MutableBytes block, std::size_t offset, std::uint16_t value) noexcept
{
    if (!Fits(block, offset, 2))
        return false;
    block[offset] = static_cast<std::uint8_t>(value >> 8);
    block[offset + 1] = static_cast<std::uint8_t>(value);
    return true;
}

inline bool WriteU32BE(MutableBytes block, std::size_t offset, std::uint32_t value) noexcept
{
    if (!Fits(block, offset, 4))
        return false;
    block[offset] = static_cast<std::uint8_t>(value >> 24);
    block[offset + 1] = static_cast<std::uint8_t>(value >> 16);
    block[offset + 2] = static_cast<std::uint8_t>(value >> 8);
    block[offset + 3] = static_cast<std::uint8_t>(value);
    return true;
}

// Four bytes of 7 bits each, most significant first; bits above the low 28 are dropped.
inline bool WriteSynchsafe28(MutableBytes block, std::size_t offset, std::uint32_t value) noexcept
{
    if (!Fits(block, offset, 4))
        return false;
    block[offset] = static_cast<std::uint8_t>((value >> 21) & 0x7Fu);
    block[offset + 1] = static_cast<std::uint8_t>((value >> 14) & 0x7Fu);
    block[offset + 2] = static_cast<std::uint8_t>((value >> 7) & 0x7Fu);
    block[offset + 3] = static_cast<std::uint8_t>(value & 0x7Fu);
    return true;
}

// The bytes of `text` as they are (no terminator).
inline bool WriteRaw(MutableBytes block, std::size_t offset, std::string_view text) noexcept
{
    if (!Fits(block, offset, text.size()))
        return false;
    for (std::size_t i = 0; i < text.size(); ++i)
        block[offset + i] = static_cast<std::uint8_t>(text[i]);
    return true;
}

// Appends a 32-bit big-endian number to a byte buffer (std::vector<std::uint8_t> or std::string).
template <typename Buffer> void AppendU32BE(Buffer& out, std::uint32_t value)
{
    std::array<std::uint8_t, 4> bytes{};
    WriteU32BE(bytes, 0, value);
    for (const std::uint8_t byte : bytes)
        out.push_back(static_cast<typename Buffer::value_type>(byte));
}

} // namespace varnholt
