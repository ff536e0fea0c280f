/*
 * Finds, decodes and rewrites the block of bits that follows a Layer III frame header. PlaceOf is
 * the shared gate: the public functions that take a whole frame go through it and stop when it
 * yields length 0, so later indexing relies on its bounds check. Reading walks the block once,
 * front to back, with a bit cursor, while writing patches bytes in place and then renews the CRC.
 * TReservoirMender applies both to a piecewise copy, carrying its position and a count of
 * main-data bytes from one Feed call to the next.
 */
#include "formats/Layer3SideInfo.h"

#include "formats/MPEGFrame.h"

#include <algorithm>

namespace varnholt {

namespace {

constexpr std::size_t CRCLength = 2;

// Bits read most significant first from a block that has been checked to hold them.
class TBitReader {
public:
    explicit TBitReader(Bytes block) : m_block(block) {}

    // Advances the cursor by `count` bits without a bounds check, so callers must not ask for more
    // than the block holds. The result is cut to 16 bits, which limits `count` to 16.
    std::uint16_t Bits(unsigned count)
    {
        unsigned value = 0;
        for (unsigned i = 0; i < count; ++i, ++m_bit)
            value = (value << 1) |
                    ((static_cast<unsigned>(m_block[m_bit / 8]) >> (7 - m_bit % 8)) & 1u);
        return static_cast<std::uint16_t>(value);
    }
    std::uint8_t Small(unsigned count) { return static_cast<std::uint8_t>(Bits(count)); }
    bool Flag() { return Bits(1) != 0; }

private:
    Bytes m_block;
    std::size_t m_bit = 0;
};

// Where the side information of the frame that starts `frame` stands, and how long it is; a
// length of 0 when the bytes hold no Layer III header or end before the side information does.
struct SideInfoPlace {
    std::size_t Offset = 0;
    std::size_t Length = 0;
    bool Protected = false;
};

SideInfoPlace PlaceOf(Bytes frame)
{
    if (!IsFrameHeaderAt(frame, 0))
        return {};
    const std::size_t length = SideInfoLength(HeaderAt(frame, 0));
    // The header bit is inverted: 0 means a CRC follows the header, which moves the side
    // information from offset 4 to 6.
    const bool isProtected = BitField(frame[1], 0, 0) == 0;
    const std::size_t offset = 4 + (isProtected ? CRCLength : 0);
    if (length == 0 || !Fits(frame, offset, length))
        return {};
    return {offset, length, isProtected};
}

// CRC-16 as the MPEG audio frames use it: polynomial 0x8005, most significant bit first.
std::uint16_t FrameCrc16(Bytes bytes, std::uint16_t crc)
{
    unsigned value = crc;
    for (const std::uint8_t byte : bytes) {
        // Each byte enters at the top of the 16-bit register, and the mask in the loop drops what
        // is shifted out. Passing an earlier result as `crc` continues that run over further
        // bytes.
        value ^= unsigned{byte} << 8;
        for (int bit = 0; bit < 8; ++bit)
            value = ((value & 0x8000u) != 0 ? (value << 1) ^ 0x8005u : value << 1) & 0xFFFFu;
    }
    return static_cast<std::uint16_t>(value);
}

std::uint16_t CRCAt(Bytes frame, const SideInfoPlace& place)
{
    // Two chained runs skip the stored CRC at bytes 4 and 5, so the result does not depend on what
    // is written there.
    const std::uint16_t crc = FrameCrc16(frame.subspan(2, 2), 0xFFFF);
    return FrameCrc16(frame.subspan(place.Offset, place.Length), crc);
}

} // namespace

bool SideInfoRec::Silent() const
{
    // Only the granules and channels in use are checked; a default record has none and counts as
    // silent.
    for (std::size_t gr = 0; gr < Granules; ++gr)
        for (std::size_t ch = 0; ch < Channels; ++ch) {
            const GranuleChannelRec& part = Parts[gr][ch];
            if (part.Part23Length != 0 || part.BigValues != 0 || part.GlobalGain != 0)
                return false;
        }
    return true;
}

// The lengths are the bits ReadSideInfo consumes: MPEG 1 stereo takes 9 + 3 + 2 * 4 + 4 * 59 = 256
// bits, or 32 bytes; MPEG 2 mono takes 8 + 1 + 63 = 72 bits, or 9 bytes.
std::size_t SideInfoLength(std::span<const std::uint8_t, 4> header)
{
    if (BitField(header[1], 2, 1) != LayerIII)
        return 0;
    const bool mono = BitField(header[3], 7, 6) == ModeMono;
    if (BitField(header[1], 4, 3) == MPEG1)
        return mono ? 17 : 32;
    return mono ? 9 : 17;
}

std::uint16_t MaxMainDataBegin(std::span<const std::uint8_t, 4> header)
{
    return BitField(header[1], 4, 3) == MPEG1 ? 511 : 255;
}

std::optional<SideInfoRec> ReadSideInfo(Bytes frame)
{
    const SideInfoPlace place = PlaceOf(frame);
    if (place.Length == 0)
        return std::nullopt;
    const bool mpeg1 = BitField(frame[1], 4, 3) == MPEG1;
    SideInfoRec info;
    info.Granules = mpeg1 ? 2 : 1;
    info.Channels = BitField(frame[3], 7, 6) == ModeMono ? 1 : 2;
    TBitReader bits(frame.subspan(place.Offset, place.Length));
    // MPEG 1: main_data_begin 9 bits, private bits 5 (mono) or 3, scfsi 4 per channel.
    // MPEG 2 and 2.5: main_data_begin 8 bits, private bits 1 (mono) or 2, no scfsi.
    info.MainDataBegin = bits.Bits(mpeg1 ? 9 : 8);
    // For MPEG 2 and 2.5 the channel count doubles as the number of private bits, 1 or 2.
    info.PrivateBits = bits.Small(mpeg1 ? (info.Channels == 1 ? 5 : 3) : info.Channels);
    if (mpeg1)
        for (std::size_t ch = 0; ch < info.Channels; ++ch)
            info.Scfsi[ch] = bits.Small(4);
    // Per granule and channel: 59 bits (MPEG 1) or 63 bits (a 9-bit scalefac_compress, no
    // preflag).
    for (std::size_t gr = 0; gr < info.Granules; ++gr)
        for (std::size_t ch = 0; ch < info.Channels; ++ch) {
            GranuleChannelRec& part = info.Parts[gr][ch];
            part.Part23Length = bits.Bits(12);
            part.BigValues = bits.Bits(9);
            part.GlobalGain = bits.Small(8);
            part.ScalefacCompress = bits.Bits(mpeg1 ? 4 : 9);
            part.WindowSwitching = bits.Flag();
            // Both branches consume 22 bits (2 + 1 + 10 + 9 or 15 + 4 + 3), so the fields behind
            // them stay aligned. Fields of the branch not taken keep their zero defaults.
            if (part.WindowSwitching) {
                part.BlockType = bits.Small(2);
                part.MixedBlock = bits.Flag();
                part.TableSelect[0] = bits.Small(5);
                part.TableSelect[1] = bits.Small(5);
                for (std::uint8_t& gain : part.SubblockGain)
                    gain = bits.Small(3);
            } else {
                for (std::uint8_t& table : part.TableSelect)
                    table = bits.Small(5);
                part.Region0Count = bits.Small(4);
                part.Region1Count = bits.Small(3);
            }
            if (mpeg1)
                part.Preflag = bits.Flag();
            part.ScalefacScale = bits.Flag();
            part.Count1TableSelect = bits.Flag();
        }
    return info;
}

std::optional<std::uint16_t> SideInfoCRC(Bytes frame)
{
    const SideInfoPlace place = PlaceOf(frame);
    if (place.Length == 0)
        return std::nullopt;
    return CRCAt(frame, place);
}

bool MendToSilence(std::span<std::uint8_t> frame, std::uint16_t mainDataBegin)
{
    const SideInfoPlace place = PlaceOf(frame);
    if (place.Length == 0)
        return false;
    const std::span<std::uint8_t> side = frame.subspan(place.Offset, place.Length);
    // Clearing comes first because SetMainDataBegin then writes the offset and computes the CRC
    // over the cleared block.
    std::fill(side.begin(), side.end(), std::uint8_t{0});
    return SetMainDataBegin(frame, mainDataBegin);
}

bool SetMainDataBegin(std::span<std::uint8_t> frame, std::uint16_t mainDataBegin)
{
    const SideInfoPlace place = PlaceOf(frame);
    if (place.Length == 0)
        return false;
    const std::span<std::uint8_t> side = frame.subspan(place.Offset, place.Length);
    // main_data_begin: the first 9 bits (MPEG 1) or 8 bits.
    const unsigned back = std::min(mainDataBegin, MaxMainDataBegin(HeaderAt(frame, 0)));
    // Nine bits span two bytes: 301 stores 150 in the first and sets the top bit of the second,
    // whose other seven bits belong to later fields and are kept.
    if (BitField(frame[1], 4, 3) == MPEG1) {
        side[0] = static_cast<std::uint8_t>(back >> 1);
        side[1] = static_cast<std::uint8_t>((side[1] & 0x7Fu) | ((back & 1u) << 7));
    } else {
        side[0] = static_cast<std::uint8_t>(back);
    }
    // The CRC covers the bytes just changed, so it has to be computed after them.
    if (place.Protected) {
        const std::uint16_t crc = CRCAt(frame, place);
        frame[4] = static_cast<std::uint8_t>(crc >> 8);
        frame[5] = static_cast<std::uint8_t>(crc);
    }
    return true;
}

// Feed ignores its bytes until this is called, as `m_done` starts out true. The stream bytes need
// no reset, since they are read only once `m_haveStream` is set.
void TReservoirMender::StartInput()
{
    m_done = false;
    m_haveStream = false;
    m_skip = 0;
    m_reservoir = 0;
    m_mended = 0;
}

void TReservoirMender::Feed(std::span<std::uint8_t> bytes)
{
    if (m_done)
        return;
    const auto size = static_cast<std::int64_t>(bytes.size());
    // A piece ending exactly at the frame's end leaves a skip of 0, so the next piece starts on a
    // header.
    if (m_skip >= size) {
        m_skip -= size;
        return;
    }
    auto at = static_cast<std::size_t>(m_skip);
    m_skip = 0;
    while (at < bytes.size()) {
        const std::span<std::uint8_t> rest = bytes.subspan(at);
        const SideInfoPlace place = PlaceOf(rest);
        // The masks compare sync, version, layer and sampling rate; the protection bit is left
        // out, so frames with and without CRC may mix.
        if (place.Length == 0 || (m_haveStream && ((rest[1] & 0xFEu) != m_streamByte1 ||
                                                   (rest[2] & 0x0Cu) != m_streamByte2))) {
            m_done = true;
            return;
        }
        FrameHeaderRec header;
        DecodeHeader(HeaderAt(rest, 0), header);
        const std::size_t length = GetFrameLength(header);
        // Keeps the unsigned subtraction that feeds `m_reservoir` from wrapping around.
        if (length < place.Offset + place.Length) {
            m_done = true;
            return;
        }
        if (!m_haveStream) {
            m_haveStream = true;
            m_streamByte1 = static_cast<std::uint8_t>(rest[1] & 0xFEu);
            m_streamByte2 = static_cast<std::uint8_t>(rest[2] & 0x0Cu);
        }
        const std::optional<SideInfoRec> info = ReadSideInfo(rest);
        // Example: an MPEG 1 stereo frame at 128 kbit/s and 44100 Hz, without CRC or padding, has
        // 417 bytes and adds 417 - 36 = 381. A second frame asking for 400 is silenced with an
        // offset of 381. The cast fits because the loop ends before the count reaches the 9-bit or
        // 8-bit maximum.
        if (info && info->MainDataBegin > m_reservoir &&
            MendToSilence(rest, static_cast<std::uint16_t>(m_reservoir)))
            ++m_mended;
        // Mended frames count too, since their main-data bytes stay in the stream.
        m_reservoir += static_cast<std::int64_t>(length - place.Offset - place.Length);
        if (m_reservoir >= MaxMainDataBegin(HeaderAt(rest, 0))) {
            m_done = true;
            return;
        }
        // The frame runs past this piece; only its header and side information had to be here, and
        // the remainder is passed over in later calls.
        if (length > rest.size()) {
            m_skip = static_cast<std::int64_t>(length - rest.size());
            return;
        }
        at += length;
    }
}

} // namespace varnholt
