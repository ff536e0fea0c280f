#pragma once
// Bounds-checked access to byte blocks held in memory: fixed-offset reads of big-endian and
// synchsafe numbers and of fixed-width texts, a cursor for sequential layouts, and one bit-field
// helper. A read that does not fit returns std::nullopt (or false) and never makes up a value.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace varnholt {

using Bytes = std::span<const std::uint8_t>;

// True when `count` bytes starting at `offset` lie inside `block` (no overflow on huge values).
constexpr bool Fits(Bytes block, std::size_t offset, std::size_t count) noexcept
{
    return offset <= block.size() && count <= block.size() - offset;
}

// Bits `high` down to `low` (7 = most significant) of one byte, shifted down.
constexpr std::uint8_t BitField(std::uint8_t byte, unsigned high, unsigned low) noexcept
{
    return static_cast<std::uint8_t>((static_cast<unsigned>(byte) >> low) &
                                     ((1u << (high - low + 1)) - 1u));
}

inline std::optional<std::uint8_t> ReadU8(Bytes block, std::size_t offset) noexcept
{
    if (!Fits(block, offset, 1))
        return std::nullopt;
    return block[offset];
}

inline std::optional<std::uint16_t> ReadU16BE(Bytes block, std::size_t offset) noexcept
{
    if (!Fits(block, offset, 2))
        return std::nullopt;
    return static_cast<std::uint16_t>((block[offset] << 8) | block[offset + 1]);
}

inline std::optional<std::uint32_t> ReadU24BE(Bytes block, std::size_t offset) noexcept
{
    if (!Fits(block, offset, 3))
        return std::nullopt;
    return (std::uint32_t{block[offset]} << 16) | (std::uint32_t{block[offset + 1]} << 8) |
           std::uint32_t{block[offset + 2]};
}

inline std::optional<std::uint32_t> ReadU32BE(Bytes block, std::size_t offset) noexcept
{
    if (!Fits(block, offset, 4))
        return std::nullopt;
    return (std::uint32_t{block[offset]} << 24) | (std::uint32_t{block[offset + 1]} << 16) |
           (std::uint32_t{block[offset + 2]} << 8) | std::uint32_t{block[offset + 3]};
}

// 32-bit little-endian (APE tags).
inline std::optional<std::uint32_t> ReadU32LE(Bytes block, std::size_t offset) noexcept
{
    if (!Fits(block, offset, 4))
        return std::nullopt;
    return static_cast<std::uint32_t>(block[offset]) |
           static_cast<std::uint32_t>(block[offset + 1]) << 8 |
           static_cast<std::uint32_t>(block[offset + 2]) << 16 |
           static_cast<std::uint32_t>(block[offset + 3]) << 24;
}

// Four bytes of 7 bits each, most significant first; the top bit of each byte is masked off.
inline std::optional<std::uint32_t> ReadSynchsafe28(Bytes block, std::size_t offset) noexcept
{
    if (!Fits(block, offset, 4))
        return std::nullopt;
    return (std::uint32_t{block[offset] & 0x7Fu} << 21) |
           (std::uint32_t{block[offset + 1] & 0x7Fu} << 14) |
           (std::uint32_t{block[offset + 2] & 0x7Fu} << 7) |
           std::uint32_t{block[offset + 3] & 0x7Fu};
}

// The raw bytes of a fixed-width field as a byte string (no conversion, NULs kept).
inline std::optional<std::string> ReadRaw(Bytes block, std::size_t offset, std::size_t count)
{
    if (!Fits(block, offset, count))
        return std::nullopt;
    return std::string(reinterpret_cast<const char*>(block.data() + offset), count);
}

// True when the bytes at `offset` are exactly `text` (case-sensitive); false when they don't fit.
inline bool MatchesAt(Bytes block, std::size_t offset, std::string_view text) noexcept
{
    if (!Fits(block, offset, text.size()))
        return false;
    for (std::size_t i = 0; i < text.size(); ++i)
        if (block[offset + i] != static_cast<std::uint8_t>(text[i]))
            return false;
    return true;
}

// Sequential reads over a block. A read that does not fit returns nullopt/false and leaves the
// cursor where it was.
class TByteCursor {
public:
    explicit TByteCursor(Bytes block, std::size_t position = 0) noexcept
        : m_block(block), m_position(position)
    {
    }

    std::size_t Position() const noexcept { return m_position; }
    std::size_t Remaining() const noexcept
    {
        return m_position <= m_block.size() ? m_block.size() - m_position : 0;
    }

    bool Skip(std::size_t count) noexcept
    {
        if (!Fits(m_block, m_position, count))
            return false;
        m_position += count;
        return true;
    }

    std::optional<std::uint8_t> U8() noexcept { return Advance(ReadU8(m_block, m_position), 1); }
    std::optional<std::uint16_t> U16BE() noexcept
    {
        return Advance(ReadU16BE(m_block, m_position), 2);
    }
    std::optional<std::uint32_t> U24BE() noexcept
    {
        return Advance(ReadU24BE(m_block, m_position), 3);
    }
    std::optional<std::uint32_t> U32BE() noexcept
    {
        return Advance(ReadU32BE(m_block, m_position), 4);
    }
    std::optional<Bytes> Take(std::size_t count) noexcept
    {
        if (!Fits(m_block, m_position, count))
            return std::nullopt;
        Bytes part = m_block.subspan(m_position, count);
        m_position += count;
        return part;
    }

private:
    template <typename T>
    std::optional<T> Advance(std::optional<T> value, std::size_t width) noexcept
    {
        if (value)
            m_position += width;
        return value;
    }

    Bytes m_block;
    std::size_t m_position;
};

} // namespace varnholt
