#pragma once
// The bytes of a file the analyser looks at, read through one open of it.

#include "formats/ByteReader.h"
#include "formats/FileAccess.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace varnholt {

// The first reads: the whole file when it is this short, else its first HeadSize and its last
// TailSize bytes. The head holds a usual ID3v2 tag and the first search block behind it; the tail
// the ID3v1 tag, a Lyrics3 version 2.00 marker and size field, an APE footer in front of them and
// the encoder search block. A Lyrics3 version 1.00 block is measured from a longer tail.
inline constexpr std::int64_t HeadSize = std::int64_t{16} * 1024;
inline constexpr std::int64_t TailSize = std::int64_t{4} * 1024;
inline constexpr std::int64_t WholeFileSize = HeadSize + TailSize;
static_assert(TailSize >= 128 + 15 + 32 + 3458);
// Bytes read at once while walking frames.
inline constexpr std::size_t WalkChunkSize = std::size_t{64} * 1024;

// The bytes of a file the analysis looks at, addressed by file offsets: its head and its tail,
// read first, and a chunk read wherever else the analysis looks.
class TFileWindow {
public:
    explicit TFileWindow(const TReadFile& file) : m_file(file) {}

    // Reads the head and the tail, or the whole file when it is short. False when a read fails.
    bool ReadEnds()
    {
        const std::int64_t length = m_file.Length();
        m_head.resize(static_cast<std::size_t>(length <= WholeFileSize ? length : HeadSize));
        return m_file.ReadExact(0, m_head) && ReadTail(TailSize);
    }

    // Makes the last `size` bytes (all of them for a shorter file) the tail, reading those the
    // head does not hold. False when the read fails.
    bool ReadTail(std::int64_t size)
    {
        const std::int64_t length = m_file.Length();
        const auto headLength = static_cast<std::int64_t>(m_head.size());
        m_tailStart = std::max<std::int64_t>(length - size, 0);
        const std::int64_t readFrom = std::max(m_tailStart, headLength);
        m_tail.assign(m_head.begin() +
                          static_cast<std::ptrdiff_t>(std::min(m_tailStart, headLength)),
                      m_head.end());
        m_tail.resize(static_cast<std::size_t>(length - m_tailStart));
        return m_file.ReadExact(
            readFrom, std::span(m_tail).subspan(static_cast<std::size_t>(readFrom - m_tailStart)));
    }

    Bytes Head() const { return m_head; }
    Bytes Tail() const { return m_tail; }

    // Up to `count` bytes from `offset`, fewer only at the end of the file; empty when the
    // offset lies outside the file or a read fails (ReadFailed tells). Bytes outside the head and
    // the tail are read with at least `readAhead` bytes more where the file has them.
    Bytes Get(std::int64_t offset, std::size_t count, std::size_t readAhead = WalkChunkSize)
    {
        const std::int64_t fileLength = m_file.Length();
        if (offset < 0 || offset >= fileLength)
            return {};
        const auto want = static_cast<std::size_t>(
            std::min<std::int64_t>(static_cast<std::int64_t>(count), fileLength - offset));
        const std::int64_t end = offset + static_cast<std::int64_t>(want);
        if (end <= static_cast<std::int64_t>(m_head.size()))
            return Bytes(m_head).subspan(static_cast<std::size_t>(offset), want);
        if (offset >= m_tailStart && !m_tail.empty())
            return Bytes(m_tail).subspan(static_cast<std::size_t>(offset - m_tailStart), want);
        if (offset < m_chunkStart ||
            end > m_chunkStart + static_cast<std::int64_t>(m_chunk.size())) {
            m_chunk.resize(static_cast<std::size_t>(std::min<std::int64_t>(
                static_cast<std::int64_t>(std::max(readAhead, want)), fileLength - offset)));
            const std::int64_t got = m_file.ReadAt(offset, m_chunk);
            if (got < 0) {
                m_failed = true;
                m_chunk.clear();
                return {};
            }
            m_chunk.resize(static_cast<std::size_t>(got));
            m_chunkStart = offset;
        }
        const auto at = static_cast<std::size_t>(offset - m_chunkStart);
        return Bytes(m_chunk).subspan(at, std::min(want, m_chunk.size() - at));
    }

    bool ReadFailed() const { return m_failed; }

private:
    const TReadFile& m_file;
    std::vector<std::uint8_t> m_head;
    std::vector<std::uint8_t> m_tail;
    std::int64_t m_tailStart = 0;
    std::vector<std::uint8_t> m_chunk;
    std::int64_t m_chunkStart = 0;
    bool m_failed = false;
};

} // namespace varnholt
