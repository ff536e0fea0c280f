#pragma once
// The walk over the frames of MPEG audio streams, fed in pieces of any size: a frame header one
// frame length after the other, counting frames, their bytes and play time, noting the bit
// rates, and keeping a thinned list of frame positions from which the seek table of a header
// frame is made. The analysis counts a file's frames with it, a merge the frames it copies.
// Memory stays the same however long the streams are.

#include "formats/ByteReader.h"
#include "formats/VBRFrame.h"

#include <array>
#include <cstdint>
#include <span>
#include <vector>

namespace varnholt {

// Play time is counted in ticks: every MPEG sampling rate divides this number, so every frame
// lasts a whole number of ticks and sums are exact.
inline constexpr std::int64_t TicksPerSecond = 14'112'000;

// Milliseconds of `ticks`, rounded to the nearest.
std::int64_t TicksToMs(std::int64_t ticks);

// The rule of the walk, for every input: its first frame header is expected at its first byte,
// and its frames keep one stream (version, layer and sampling rate). A frame header one frame
// length after the last frame counted counts; anything else is passed over up to the next
// header of the stream that another one follows one frame length later, or whose frame ends
// exactly where the input ends. A last frame cut off by the input's end does not count.
class TFrameWalker {
public:
    // Each input's stream is that of its first frame counted, and the bit rates are held
    // against that of the first frame counted of all inputs.
    TFrameWalker();
    // Every input's stream is that of the frame header `first`, and the bit rates are held
    // against that of `first`.
    explicit TFrameWalker(std::span<const std::uint8_t, 4> first);

    // A new input: its first frame header is expected at its next byte.
    void StartInput();
    // The next bytes of the current input; they stand at `outOffset` (in a merge, the offset in
    // the output; the offsets below count the same way). The counts do not depend on how an
    // input is cut into pieces: bytes that cannot be judged yet (a header cut off, or a header
    // after lost sync whose next header is still to come) are kept until the next piece or the
    // input's end.
    void Feed(std::span<const std::uint8_t> bytes, std::int64_t outOffset);
    // The end of the input's bytes: a header after lost sync whose frame ends there counts
    // unconfirmed; a last frame cut off by the end is not counted.
    void EndInput();

    // The output offset just behind the last whole frame counted of the current input, -1 while
    // it has none. Between pieces the last frame counted may still be cut off by the input's
    // end: then it is the end of the frame before it (or -1).
    std::int64_t WholeFramesEnd() const { return m_skip > 0 ? m_prevFrameEnd : m_lastFrameEnd; }

    std::int64_t Frames() const { return m_frames; }
    // The counted frames' bytes.
    std::int64_t FrameBytes() const { return m_bytes; }
    std::int64_t Ticks() const { return m_ticks; }
    // True when a counted frame's bit rate differs from the one they are held against.
    bool MixedBitRates() const { return m_firstRateFrames < m_frames; }

    // The seek table of the counted frames, whose bytes end at `streamEnd` in the output: entry
    // i is the position of the frame playing at i % of the play time, counted from the first
    // frame, in 1/256 of the bytes from the first frame to `streamEnd` (at most 255). It starts
    // at 0 and never falls; all zeros without frames.
    SeekTable MakeSeekTable(std::int64_t streamEnd) const;

private:
    // Walks `size` bytes standing at `outOffset`, with the frame to pass first in m_skip. Returns
    // how many bytes it has judged: all of them at the input's end (`atEnd`), otherwise those in
    // front of the first header it cannot judge without bytes beyond `size`. Always fewer than
    // LookAhead bytes stay unjudged.
    std::size_t Walk(const std::uint8_t* data, std::size_t size, std::int64_t outOffset,
                     bool atEnd);
    // The frame length when `header` starts a frame of the current input's stream, its figures
    // then in the cache; 0 otherwise.
    std::size_t FrameLengthAt(const std::uint8_t* header);
    // True when `header` is a frame header of the current input's stream.
    bool NextHeaderFits(const std::uint8_t* header) const;
    // Counts the frame FrameLengthAt has just decoded, `length` bytes standing at `outOffset`.
    void CountFrame(std::int64_t outOffset, std::size_t length);
    // Counts a frame with the figures of the last one (its padding apart).
    void CountSame(std::int64_t outOffset, std::size_t length);
    void AddPoint(std::int64_t outOffset);
    void ClearCache();

    struct Point {
        std::int64_t Ticks;  // play time before the frame
        std::int64_t Offset; // the frame's position in the output
    };

    std::int64_t m_frames = 0;
    std::int64_t m_bytes = 0;
    std::int64_t m_ticks = 0;
    bool m_fixedStream = false;         // given at construction: stream and bit rate
    std::uint16_t m_firstBitRate = 0;   // kbit/s of the first frame counted, or of the given one
    std::int64_t m_firstRateFrames = 0; // counted frames of that bit rate
    std::int64_t m_lastAtFirstRate = 0; // 1 when the last frame counted has it, else 0
    std::size_t m_lastLength = 0;       // bytes of the last frame counted

    // Stream parameters of the current input (bytes 1 and 2 of its first header, masked), and
    // those given at construction.
    bool m_haveStream = false;
    std::uint8_t m_fixedByte1 = 0;
    std::uint8_t m_fixedByte2 = 0;
    bool m_lostSync = false; // the last header looked for was not there
    std::uint8_t m_streamByte1 = 0;
    std::uint8_t m_streamByte2 = 0;

    // Figures of decoded headers, one per bit-rate index; the key is header bytes 1 and 2
    // without the padding and private bits.
    struct CacheEntry {
        std::uint32_t Key = 0xFFFFFFFF;
        std::size_t Length = 0;  // unpadded
        std::size_t Padding = 0; // bytes a set padding bit adds
        std::int64_t Ticks = 0;
        std::uint16_t BitRate = 0;
    };
    std::array<CacheEntry, 16> m_cache{};
    const CacheEntry* m_current = nullptr; // the header FrameLengthAt decoded last
    CacheEntry m_last;                     // the last frame counted
    bool m_haveLast = false;               // a frame of the current input has been counted
    std::uint8_t m_lastByte1 = 0;          // its header bytes 1 and 2 as in its key
    std::uint8_t m_lastByte2 = 0;
    std::int64_t m_lastFrameEnd = -1; // output offset behind the last frame counted, this input
    std::int64_t m_prevFrameEnd = -1; // the same for the frame before it

    // The most bytes a header needs to be judged: the longest frame (MPEG 2.5 Layer II,
    // 160 kbit/s, 8000 Hz, padded) and the header behind it.
    static constexpr std::size_t LookAhead = 2881 + 4;

    // Between pieces: bytes of the current frame still to pass, and the bytes not judged yet
    // (fewer than LookAhead, plus at most as many of the next piece while they are judged).
    std::int64_t m_skip = 0;
    std::array<std::uint8_t, 2 * LookAhead> m_carry{};
    std::size_t m_carryCount = 0;
    std::int64_t m_carryOffset = 0;

    // Point j is frame j * m_stride; when the list is full every other point goes.
    std::vector<Point> m_points;
    std::int64_t m_stride = 1;
    std::int64_t m_untilPoint = 0; // frames before the next one that gets a point
};

// The frames of one stream in a block: those of TFrameWalker(first) fed the block as one input.
struct FrameWalkRec {
    std::int64_t Frames = 0;
    std::int64_t Bytes = 0;     // the counted frames' bytes
    bool MixedBitRates = false; // a counted frame's bit rate differs from that of `first`
};

// Walks the frames of the stream of `first` (a frame header) in `block`, the first expected at
// its first byte.
FrameWalkRec WalkFrames(Bytes block, std::span<const std::uint8_t, 4> first);

} // namespace varnholt
