#include "formats/FrameWalker.h"

#include "formats/MPEGFrame.h"

#include <algorithm>

namespace varnholt {

namespace {

// Enough points for a seek table of 100 entries with every entry within 1/1000 of the play time
// of the exact frame; 32 KiB.
constexpr std::size_t MaxPoints = 2048;

static_assert(TicksPerSecond % 44100 == 0 && TicksPerSecond % 48000 == 0 &&
              TicksPerSecond % 32000 == 0 && TicksPerSecond % 11025 == 0 &&
              TicksPerSecond % 12000 == 0 && TicksPerSecond % 8000 == 0);

// Bits of header bytes 1 and 2 that every frame of one stream shares: version and layer; the
// sampling rate.
constexpr std::uint8_t StreamMask1 = 0xFE;
constexpr std::uint8_t StreamMask2 = 0x0C;

} // namespace

std::int64_t TicksToMs(std::int64_t ticks)
{
    return (ticks * 1000 + TicksPerSecond / 2) / TicksPerSecond;
}

TFrameWalker::TFrameWalker()
{
    m_points.reserve(MaxPoints);
}

TFrameWalker::TFrameWalker(std::span<const std::uint8_t, 4> first) : TFrameWalker()
{
    m_fixedStream = true;
    m_fixedByte1 = static_cast<std::uint8_t>(first[1] & StreamMask1);
    m_fixedByte2 = static_cast<std::uint8_t>(first[2] & StreamMask2);
    FrameHeaderRec frame;
    DecodeHeader(first, frame);
    m_firstBitRate = GetBitRate(frame);
}

void TFrameWalker::StartInput()
{
    m_haveStream = m_fixedStream;
    m_streamByte1 = m_fixedByte1;
    m_streamByte2 = m_fixedByte2;
    m_haveLast = false;
    m_lostSync = false;
    ClearCache();
    m_skip = 0;
    m_carryCount = 0;
    m_lastFrameEnd = -1;
    m_prevFrameEnd = -1;
}

void TFrameWalker::EndInput()
{
    if (m_carryCount > 0) {
        Walk(m_carry.data(), m_carryCount, m_carryOffset, true);
        m_carryCount = 0;
    }
    if (m_skip > 0 && m_frames > 0) {
        // The last frame runs past the input's end: it is not whole in the output, and its bit
        // rate does not count either.
        --m_frames;
        m_bytes -= static_cast<std::int64_t>(m_lastLength);
        m_ticks -= m_last.Ticks;
        m_firstRateFrames -= m_lastAtFirstRate;
        if (m_frames % m_stride == 0 &&
            m_points.size() == static_cast<std::size_t>(m_frames / m_stride) + 1)
            m_points.pop_back();
        m_untilPoint = (m_stride - m_frames % m_stride) % m_stride;
        m_lastFrameEnd = m_prevFrameEnd;
    }
    m_skip = 0;
}

void TFrameWalker::Feed(std::span<const std::uint8_t> bytes, std::int64_t outOffset)
{
    const std::uint8_t* data = bytes.data();
    const std::size_t size = bytes.size();
    std::size_t i = 0;
    // Bytes kept from earlier pieces are judged first, with the next bytes of this piece behind
    // them; once the walk has passed them, it goes on in the piece itself.
    while (m_carryCount > 0 && i < size) {
        const std::size_t kept = m_carryCount;
        const std::size_t take = std::min(size - i, m_carry.size() - kept);
        std::copy_n(data + i, take, m_carry.begin() + static_cast<std::ptrdiff_t>(kept));
        m_carryCount += take;
        const std::size_t judged = Walk(m_carry.data(), m_carryCount, m_carryOffset, false);
        if (judged >= kept) {
            i += judged - kept;
            m_carryCount = 0;
            break;
        }
        // Fewer than LookAhead bytes were taken: this piece is used up.
        i += take;
        if (judged > 0) {
            std::copy(m_carry.begin() + static_cast<std::ptrdiff_t>(judged),
                      m_carry.begin() + static_cast<std::ptrdiff_t>(m_carryCount), m_carry.begin());
            m_carryCount -= judged;
            m_carryOffset += static_cast<std::int64_t>(judged);
        }
    }
    if (m_carryCount > 0 || i == size)
        return;
    const std::size_t judged =
        i + Walk(data + i, size - i, outOffset + static_cast<std::int64_t>(i), false);
    if (judged < size) {
        std::copy(data + judged, data + size, m_carry.begin());
        m_carryCount = size - judged;
        m_carryOffset = outOffset + static_cast<std::int64_t>(judged);
    }
}

std::size_t TFrameWalker::Walk(const std::uint8_t* data, std::size_t size, std::int64_t outOffset,
                               bool atEnd)
{
    std::size_t i = 0;
    if (m_skip > 0) {
        if (m_skip >= static_cast<std::int64_t>(size)) {
            m_skip -= static_cast<std::int64_t>(size);
            return size;
        }
        i = static_cast<std::size_t>(m_skip);
        m_skip = 0;
    }
    // Frame after frame; every step moves on by a frame length (at least 4) or by one byte.
    while (size - i >= 4) {
        const std::uint8_t* header = data + i;
        std::size_t length = 0;
        if (m_haveLast && !m_lostSync && header[0] == 0xFF && header[1] == m_lastByte1 &&
            (header[2] & 0xFCu) == m_lastByte2 && (header[3] & 0x03u) != 0x02u) {
            // The same header as the last frame's, but for the padding bit: most frames.
            length = m_last.Length + ((header[2] & 0x02u) != 0 ? m_last.Padding : 0);
            CountSame(outOffset + static_cast<std::int64_t>(i), length);
        } else {
            length = FrameLengthAt(header);
            if (length == 0) {
                m_lostSync = true;
                ++i;
                continue;
            }
            // After bytes that were no frame, a header counts only when the next one follows
            // it, as sync bytes also occur by chance, or when its frame ends where the input
            // ends.
            if (m_lostSync) {
                if (length > size - i - 4) {
                    if (!atEnd)
                        return i; // judged once the bytes behind it are there
                    if (length != size - i) {
                        ++i;
                        continue;
                    }
                } else if (!NextHeaderFits(header + length)) {
                    ++i;
                    continue;
                }
            }
            CountFrame(outOffset + static_cast<std::int64_t>(i), length);
        }
        m_prevFrameEnd = m_lastFrameEnd;
        m_lastFrameEnd = outOffset + static_cast<std::int64_t>(i + length);
        if (length > size - i) {
            m_skip = static_cast<std::int64_t>(length - (size - i));
            return size;
        }
        i += length;
    }
    // Fewer than four bytes: the start of a header, unless the input ends here.
    return atEnd ? size : i;
}

bool TFrameWalker::NextHeaderFits(const std::uint8_t* header) const
{
    return header[0] == 0xFF && IsFrameHeader(std::span<const std::uint8_t, 4>(header, 4)) &&
           (!m_haveStream || ((header[1] & StreamMask1) == m_streamByte1 &&
                              (header[2] & StreamMask2) == m_streamByte2));
}

void TFrameWalker::ClearCache()
{
    m_cache.fill(CacheEntry{});
    m_current = nullptr;
}

std::size_t TFrameWalker::FrameLengthAt(const std::uint8_t* header)
{
    if (header[0] != 0xFF)
        return 0;
    const std::uint32_t key = (std::uint32_t{header[1]} << 8) | (header[2] & 0xFCu);
    CacheEntry& entry = m_cache[header[2] >> 4];
    if (entry.Key == key) {
        if ((header[3] & 0x03u) == 0x02u)
            return 0; // reserved emphasis: no header
    } else {
        if (!NextHeaderFits(header))
            return 0;
        FrameHeaderRec frame;
        DecodeHeader(std::span<const std::uint8_t, 4>(header, 4), frame);
        frame.Padded = false;
        const std::size_t length = GetFrameLength(frame);
        const std::uint16_t sampleRate = GetSampleRate(frame);
        frame.Padded = true;
        // Every frame can be judged with LookAhead bytes.
        if (length < 4 || length + GetPadding(frame) + 4 > LookAhead || sampleRate == 0)
            return 0;
        entry.Key = key;
        entry.Length = length;
        entry.Padding = GetPadding(frame);
        // Samples per frame: eight per unit of the coefficient (384, 1152 or 576).
        entry.Ticks = std::int64_t{GetCoefficient(frame)} * 8 * (TicksPerSecond / sampleRate);
        entry.BitRate = GetBitRate(frame);
    }
    m_current = &entry;
    return entry.Length + ((header[2] & 0x02u) != 0 ? entry.Padding : 0);
}

void TFrameWalker::CountFrame(std::int64_t outOffset, std::size_t length)
{
    const CacheEntry frame = *m_current;
    if (!m_haveStream) {
        // The first frame of the input fixes its stream: version, layer, sampling rate. Headers
        // decoded before belong to no stream yet.
        m_haveStream = true;
        m_streamByte1 = static_cast<std::uint8_t>((frame.Key >> 8) & StreamMask1);
        m_streamByte2 = static_cast<std::uint8_t>(frame.Key & StreamMask2);
        ClearCache();
    }
    m_lostSync = false;
    m_haveLast = true;
    m_last = frame;
    m_lastByte1 = static_cast<std::uint8_t>(frame.Key >> 8);
    m_lastByte2 = static_cast<std::uint8_t>(frame.Key & 0xFCu);
    if (m_frames == 0 && !m_fixedStream)
        m_firstBitRate = frame.BitRate;
    m_lastAtFirstRate = frame.BitRate == m_firstBitRate ? 1 : 0;
    CountSame(outOffset, length);
}

void TFrameWalker::CountSame(std::int64_t outOffset, std::size_t length)
{
    if (m_untilPoint == 0)
        AddPoint(outOffset);
    --m_untilPoint;
    ++m_frames;
    m_bytes += static_cast<std::int64_t>(length);
    m_lastLength = length;
    m_firstRateFrames += m_lastAtFirstRate;
    m_ticks += m_last.Ticks;
}

void TFrameWalker::AddPoint(std::int64_t outOffset)
{
    if (m_points.size() == MaxPoints) {
        // Keep the points of frames at multiples of twice the stride.
        std::size_t kept = 0;
        for (std::size_t j = 0; j < m_points.size(); j += 2)
            m_points[kept++] = m_points[j];
        m_points.resize(kept);
        m_stride *= 2;
        if (m_frames % m_stride != 0) {
            m_untilPoint = m_stride / 2;
            return;
        }
    }
    m_points.push_back(Point{m_ticks, outOffset});
    m_untilPoint = m_stride;
}

SeekTable TFrameWalker::MakeSeekTable(std::int64_t streamEnd) const
{
    SeekTable table{};
    if (m_points.empty() || streamEnd <= m_points.front().Offset)
        return table;
    const std::int64_t start = m_points.front().Offset;
    const auto length = static_cast<std::uint64_t>(streamEnd - start);
    for (std::size_t i = 0; i < table.size(); ++i) {
        const std::int64_t target = m_ticks * static_cast<std::int64_t>(i) / 100;
        // The last point that plays at or before the target.
        auto after = std::upper_bound(m_points.begin(), m_points.end(), target,
                                      [](std::int64_t t, const Point& p) { return t < p.Ticks; });
        const Point& point = after == m_points.begin() ? m_points.front() : *(after - 1);
        const auto position = static_cast<std::uint64_t>(point.Offset - start);
        table[i] = static_cast<std::uint8_t>(std::min<std::uint64_t>(position * 256 / length, 255));
    }
    return table;
}

FrameWalkRec WalkFrames(Bytes block, std::span<const std::uint8_t, 4> first)
{
    TFrameWalker walker(first);
    walker.StartInput();
    walker.Feed(block, 0);
    walker.EndInput();
    return FrameWalkRec{walker.Frames(), walker.FrameBytes(), walker.MixedBitRates()};
}

} // namespace varnholt
