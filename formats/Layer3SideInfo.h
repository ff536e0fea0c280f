#pragma once
// The side information of Layer III frames (MPEG 1, 2 and 2.5, mono and stereo, with and without
// CRC): its reader, the frame's CRC, and the mend of a frame whose main data would start in bytes
// its stream does not hold: its side information is rewritten so that it decodes as silence,
// while its bytes stay for the frames behind it that draw on them.

#include "formats/ByteReader.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

namespace varnholt {

// One granule of one channel.
struct GranuleChannelRec {
    std::uint16_t Part23Length = 0;     // bits of scale factors and Huffman code, 12 bits
    std::uint16_t BigValues = 0;        // 9 bits
    std::uint8_t GlobalGain = 0;        // 8 bits
    std::uint16_t ScalefacCompress = 0; // 4 bits (MPEG 1) or 9 bits (MPEG 2 and 2.5)
    bool WindowSwitching = false;
    std::uint8_t BlockType = 0;                 // with window switching
    bool MixedBlock = false;                    // with window switching
    std::array<std::uint8_t, 3> TableSelect{};  // the third one without window switching only
    std::array<std::uint8_t, 3> SubblockGain{}; // with window switching
    std::uint8_t Region0Count = 0;              // without window switching
    std::uint8_t Region1Count = 0;              // without window switching
    bool Preflag = false;                       // MPEG 1 only
    bool ScalefacScale = false;
    bool Count1TableSelect = false;
};

struct SideInfoRec {
    std::uint16_t MainDataBegin = 0; // bytes before this frame's main data where it starts
    std::uint8_t PrivateBits = 0;
    std::uint8_t Granules = 0;                               // 2 (MPEG 1) or 1
    std::uint8_t Channels = 0;                               // 1 (mono) or 2
    std::array<std::uint8_t, 2> Scfsi{};                     // per channel, 4 bits, MPEG 1 only
    std::array<std::array<GranuleChannelRec, 2>, 2> Parts{}; // [granule][channel]

    // True when every granule of every channel decodes to zeros and reads no main data:
    // Part23Length, BigValues and GlobalGain all 0.
    bool Silent() const;
};

// Bytes of side information behind the header (and its CRC) of a Layer III frame whose header
// is `header`: 17 or 32 (MPEG 1 mono or not), 9 or 17 (MPEG 2 and 2.5); 0 for another layer.
std::size_t SideInfoLength(std::span<const std::uint8_t, 4> header);
// The largest MainDataBegin the frame's version can give: 511 (MPEG 1) or 255.
std::uint16_t MaxMainDataBegin(std::span<const std::uint8_t, 4> header);

// The side information of the Layer III frame that starts `frame` (its header first); nullopt
// when the bytes hold no Layer III frame header or end before its side information does.
std::optional<SideInfoRec> ReadSideInfo(Bytes frame);

// The CRC-16 a protected frame that starts `frame` should carry (polynomial 0x8005, start
// 0xFFFF, over header bytes 2 and 3 and the side information); nullopt when the bytes hold no
// Layer III frame header or end before its side information does.
std::optional<std::uint16_t> SideInfoCRC(Bytes frame);

// Rewrites the side information of the Layer III frame that starts `frame` so that it decodes as
// silence and reads no main data (every field 0 but MainDataBegin, which becomes
// `mainDataBegin`, at most MaxMainDataBegin), and the CRC of a protected frame to match; the
// header and the bytes behind the side information stay. False, with nothing changed, when the
// bytes hold no Layer III frame header or end before its side information does.
bool MendToSilence(std::span<std::uint8_t> frame, std::uint16_t mainDataBegin = 0);

// Sets the MainDataBegin of the Layer III frame that starts `frame` to `mainDataBegin` (at most
// MaxMainDataBegin) and the CRC of a protected frame to match; the rest of its side information
// stays. False, with nothing changed, as for MendToSilence.
bool SetMainDataBegin(std::span<std::uint8_t> frame, std::uint16_t mainDataBegin);

// Mends, while an input is copied in pieces, its first frames whose main data would start before
// the input's first frame: those whose MainDataBegin exceeds the main-data bytes (frame bytes
// behind header, CRC and side information) of the frames before them in the input. A mended
// frame reaches back over exactly those bytes: decoders that keep the reservoir with each frame
// from its own MainDataBegin (mpg123) then still hand the frames behind it theirs. The frames
// are followed one frame length after the other from the input's first byte, as long as each is
// a Layer III frame of the first one's stream; the mend ends where one is not, where a header or
// its side information is cut by a piece's end (the bytes in front are out of reach by then), or
// once the frames before hold as many main-data bytes as any frame can reach back.
class TReservoirMender {
public:
    // A new input: its first frame is expected at its next byte.
    void StartInput();
    // The input's next bytes, mended in place.
    void Feed(std::span<std::uint8_t> bytes);
    // The frames of the current input mended so far.
    std::int64_t Mended() const { return m_mended; }

private:
    bool m_done = true;
    bool m_haveStream = false;
    std::uint8_t m_streamByte1 = 0; // header bytes 1 and 2 of the first frame, masked
    std::uint8_t m_streamByte2 = 0;
    std::int64_t m_skip = 0;      // bytes of the current frame still to pass
    std::int64_t m_reservoir = 0; // main-data bytes of the frames passed
    std::int64_t m_mended = 0;
};

} // namespace varnholt
