/*
 * Serves bytes by offset from memory, from a file, from a source cut off at an end, or from one
 * whose zero bytes after FF are taken out. Each ReadAt returns the count it delivered, which may
 * be less than asked, and 0 outside its range. The file and unsync sources keep a window of bytes
 * between calls, so even a read changes their state.
 */
#include "formats/ByteSource.h"

#include <algorithm>

namespace varnholt {

std::size_t TBlockSource::ReadAt(std::int64_t offset, std::span<std::uint8_t> dest)
{
    if (offset < 0 || offset >= Length())
        return 0;
    const auto start = static_cast<std::size_t>(offset);
    const std::size_t count = std::min(dest.size(), m_block.size() - start);
    std::copy_n(m_block.begin() + static_cast<std::ptrdiff_t>(start), count, dest.begin());
    return count;
}

std::size_t TLimitedSource::ReadAt(std::int64_t offset, std::span<std::uint8_t> dest)
{
    if (offset < 0 || offset >= m_end)
        return 0;
    const auto room = static_cast<std::size_t>(
        std::min<std::int64_t>(static_cast<std::int64_t>(dest.size()), m_end - offset));
    return m_inner.ReadAt(offset, dest.first(room));
}

std::size_t TFileSource::ReadAt(std::int64_t offset, std::span<std::uint8_t> dest)
{
    if (offset < 0 || offset >= m_file->Length())
        return 0;
    // The window serves a request only when it holds all of it. Otherwise it is refilled from
    // `offset` on, so that short reads moving forward can share one file read.
    if (offset < m_windowStart || offset + static_cast<std::int64_t>(dest.size()) >
                                      m_windowStart + static_cast<std::int64_t>(m_windowLength)) {
        if (dest.size() > m_window.size())
            return ReadDirect(offset, dest);
        m_windowLength = ReadDirect(offset, m_window);
        m_windowStart = offset;
    }
    const auto start = static_cast<std::size_t>(offset - m_windowStart);
    const std::size_t count = std::min(dest.size(), m_windowLength - start);
    std::copy_n(m_window.begin() + static_cast<std::ptrdiff_t>(start), count, dest.begin());
    return count;
}

std::size_t TFileSource::ReadDirect(std::int64_t offset, std::span<std::uint8_t> dest)
{
    // A negative result counts as nothing read, so callers see a failed read like the end of the
    // data.
    return static_cast<std::size_t>(std::max<std::int64_t>(m_file->ReadAt(offset, dest), 0));
}

TUnsyncSource::TUnsyncSource(TByteSource& raw, std::int64_t start, std::int64_t end)
    : m_raw(raw), m_start(start), m_end(end)
{
    Rewind();
}

// Offsets count decoded bytes from m_start: with FF 00 E0 at raw offset 10, E0 is at 11, not 12.
// Going forward means decoding all bytes between, and going back starts over from m_start.
std::size_t TUnsyncSource::ReadAt(std::int64_t offset, std::span<std::uint8_t> dest)
{
    if (offset < m_start)
        return 0;
    if (offset < m_decodedPos)
        Rewind();
    std::uint8_t byte = 0;
    while (m_decodedPos < offset)
        if (!Next(byte))
            return 0;
    std::size_t count = 0;
    // The count is tested first, as Next would otherwise consume a byte that has no place in
    // `dest`.
    while (count < dest.size() && Next(dest[count]))
        ++count;
    return count;
}

void TUnsyncSource::Rewind()
{
    m_rawPos = m_start;
    m_decodedPos = m_start;
    m_afterFF = false;
    m_windowStart = m_start;
    m_windowLength = 0;
}

bool TUnsyncSource::Next(std::uint8_t& out)
{
    for (;;) {
        if (m_rawPos >= m_end)
            return false;
        if (m_rawPos >= m_windowStart + static_cast<std::int64_t>(m_windowLength)) {
            const auto room = static_cast<std::size_t>(std::min<std::int64_t>(
                static_cast<std::int64_t>(m_window.size()), m_end - m_rawPos));
            m_windowStart = m_rawPos;
            m_windowLength = m_raw.ReadAt(m_rawPos, std::span(m_window).first(room));
            if (m_windowLength == 0)
                return false;
        }
        const std::uint8_t byte = m_window[static_cast<std::size_t>(m_rawPos - m_windowStart)];
        ++m_rawPos;
        // Only one zero is dropped for each FF: FF 00 00 becomes FF 00. The flag is a member, so a
        // pair split between two windows or two calls is still recognised.
        if (m_afterFF && byte == 0) {
            m_afterFF = false;
            continue;
        }
        m_afterFF = byte == 0xFF;
        out = byte;
        ++m_decodedPos;
        return true;
    }
}

} // namespace varnholt
