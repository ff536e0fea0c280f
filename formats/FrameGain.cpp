/*
 * Reads and shifts the loudness fields of MPEG audio frames without decoding sound: the 8-bit
 * global_gain of Layer III and the 6-bit scale factor indexes of Layer II. For a single frame, a
 * layout step first finds the bit position of each field; reading then gathers their range, and
 * changing rewrites them in place. The range tells how many steps fit before a field hits its
 * limit. The stream class does the same over data that arrives in consecutive pieces, following
 * frame lengths from header to header and carrying a cut head into the next piece, so pieces must
 * be fed in order.
 */
#include "formats/FrameGain.h"

#include "formats/Layer3SideInfo.h"
#include "formats/MPEGFrame.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>

namespace varnholt {

namespace {

constexpr int MaxGlobalGain = 255;
constexpr int MaxScaleFactor = 62; // 63 is no scale factor
// The room reported when no field sets a limit; larger than the 255 steps a real field can allow.
constexpr int Unlimited = 1 << 16;

// Layer II: at most 30 subbands, 2 channels, 3 scale factors of 6 bits, and bit allocations of
// at most 4 bits and scfsi of 2 bits each: the longest head is 4 + 2 + 180 bytes.
constexpr std::size_t Layer2LongestHead = 4 + 2 + (30 * 2 * (4 + 2 + 18) + 7) / 8;

// The raw layer bits of the second header byte, to be compared with the LayerII and LayerIII
// constants.
std::uint8_t LayerOf(Bytes frame)
{
    return BitField(frame[1], 2, 1);
}

// A cleared protection bit means that a two-byte CRC stands between the header and the side data,
// moving all later positions by 16 bits.
bool IsProtected(Bytes frame)
{
    return BitField(frame[1], 0, 0) == 0;
}

// Most significant bit first and across byte borders: bit 10 is byte 1 shifted down by 5. There is
// no bounds check, so the caller must know that bit + count lies within the block.
unsigned BitsAt(Bytes block, std::size_t bit, unsigned count)
{
    unsigned value = 0;
    for (unsigned i = 0; i < count; ++i, ++bit)
        value = (value << 1) | ((static_cast<unsigned>(block[bit / 8]) >> (7 - bit % 8)) & 1u);
    return value;
}

// The counterpart of BitsAt. It touches only the addressed bits, so neighbouring fields in the
// same byte survive: 6 bits from bit 5 change the last three bits of byte 0 and the first three of
// byte 1.
void SetBitsAt(std::span<std::uint8_t> block, std::size_t bit, unsigned count, unsigned value)
{
    for (unsigned i = 0; i < count; ++i, ++bit) {
        const unsigned mask = 1u << (7 - bit % 8);
        const bool set = ((value >> (count - 1 - i)) & 1u) != 0;
        block[bit / 8] =
            static_cast<std::uint8_t>(set ? (block[bit / 8] | mask) : (block[bit / 8] & ~mask));
    }
}

// CRC-16 of the MPEG audio frames (polynomial 0x8005, most significant bit first) over `count`
// bits from bit `bit` of `block`, on from `crc`.
std::uint16_t BitsCrc16(Bytes block, std::size_t bit, std::size_t count, std::uint16_t crc)
{
    unsigned value = crc;
    for (std::size_t i = 0; i < count; ++i, ++bit) {
        const unsigned in = (static_cast<unsigned>(block[bit / 8]) >> (7 - bit % 8)) & 1u;
        // The register's top bit is combined with the input bit before the shift. From 0xFFFF, an
        // input of 1 gives 0xFFFE, and an input of 0 gives 0xFFFE ^ 0x8005 = 0x7FFB.
        const bool top = ((value >> 15) & 1u) != in;
        value = ((value << 1) & 0xFFFFu) ^ (top ? 0x8005u : 0u);
    }
    return static_cast<std::uint16_t>(value);
}

// Layer III: the bit (from the frame's start) of each granule's and channel's global_gain, with
// its granule's part2_3_length.
struct Layer3GainsRec {
    // Room for two granules of two channels; only the first Count entries are valid.
    std::array<std::size_t, 4> Bits{};
    std::array<std::uint16_t, 4> Part23{};
    std::size_t Count = 0;
};

std::optional<Layer3GainsRec> Layer3Gains(Bytes frame)
{
    const std::optional<SideInfoRec> side = ReadSideInfo(frame);
    if (!side)
        return std::nullopt;
    const bool mpeg1 = BitField(frame[1], 4, 3) == MPEG1;
    // main_data_begin, private bits and (MPEG 1) scfsi, then per granule and channel 59 bits
    // (MPEG 1) or 63, global_gain behind part2_3_length (12) and big_values (9).
    std::size_t bit = (std::size_t{4} + (IsProtected(frame) ? 2u : 0u)) * 8;
    // For an unprotected MPEG 1 stereo frame this is 32 + 9 + 3 + 8 = 52, so the first global_gain
    // starts at bit 73 and the next at 132. Four blocks of 59 bits then end at bit 288, which is 4
    // header bytes plus 32 of side info.
    bit += mpeg1 ? 9 + (side->Channels == 1 ? 5 : 3) + 4u * side->Channels : 8u + side->Channels;
    Layer3GainsRec gains;
    for (std::size_t gr = 0; gr < side->Granules; ++gr)
        for (std::size_t ch = 0; ch < side->Channels; ++ch) {
            gains.Bits[gains.Count] = bit + 21;
            gains.Part23[gains.Count] = side->Parts[gr][ch].Part23Length;
            ++gains.Count;
            bit += mpeg1 ? 59 : 63;
        }
    return gains;
}

// Layer II: where the bit allocation and scfsi end and where each scale factor stands.
struct Layer2LayoutRec {
    std::size_t AllocationStart = 0; // bit of the first bit allocation
    std::size_t ScfsiEnd = 0;        // bit behind the last scfsi
    // 30 subbands, 2 channels and 3 scale factors each are the most a frame can hold, so
    // Layer2Layout cannot run past the end.
    std::array<std::size_t, 180> ScaleFactors{};
    std::size_t Count = 0;
};

// The bits of each subband's bit allocation in the table the frame's bit rate per channel and
// sampling rate select (ISO/IEC 11172-3 tables B.2a to B.2d; ISO/IEC 13818-3 table B.1 for the
// lower sampling rates); the table's subband count is its length.
std::vector<std::uint8_t> AllocationBits(Bytes frame, std::uint16_t bitRate, unsigned channels)
{
    // Expands runs of (subband count, bit width) into one width per subband: {4, 4}, {7, 3}, {19,
    // 2} gives 30 entries.
    const auto bands = [](std::initializer_list<std::pair<std::size_t, std::uint8_t>> runs) {
        std::vector<std::uint8_t> bits;
        for (const auto& [count, width] : runs)
            bits.insert(bits.end(), count, width);
        return bits;
    };
    if (BitField(frame[1], 4, 3) != MPEG1)
        return bands({{4, 4}, {7, 3}, {19, 2}});
    const unsigned sampleRateIndex = BitField(frame[2], 3, 2); // 0 44100, 1 48000, 2 32000
    // In kbit/s, so 128 in stereo counts as 64 and selects 27 subbands at 44100 Hz, while 192
    // counts as 96 and selects 30.
    const unsigned perChannel = bitRate / channels;
    if (perChannel <= 48)
        return sampleRateIndex == 2 ? bands({{2, 4}, {10, 3}}) : bands({{2, 4}, {6, 3}});
    if (perChannel <= 80 || sampleRateIndex == 1)
        return bands({{11, 4}, {12, 3}, {4, 2}});
    return bands({{11, 4}, {12, 3}, {7, 2}});
}

// Walks the frame in stream order, since each part decides the size of the next: allocations tell
// which scfsi exist, and these tell how many scale factors follow. Only the head needs to be in
// `frame`; nullopt when it ends too early.
std::optional<Layer2LayoutRec> Layer2Layout(Bytes frame)
{
    FrameHeaderRec header;
    DecodeHeader(HeaderAt(frame, 0), header);
    const std::uint16_t bitRate = GetBitRate(header);
    if (bitRate == 0)
        return std::nullopt; // the free bit rate selects no table
    const unsigned channels = header.ModeIndex == ModeMono ? 1 : 2;
    const std::vector<std::uint8_t> widths = AllocationBits(frame, bitRate, channels);
    const std::size_t subbands = widths.size();
    // From this subband on, joint stereo shares one allocation between the channels. A mode
    // extension of 0 gives 4 and 3 gives 16, cut to the table's length when that is only 8 or 12.
    const std::size_t bound =
        header.ModeIndex == ModeJoint
            ? std::min<std::size_t>(std::size_t{4} * (header.ModeExtension + 1u), subbands)
            : subbands;
    Layer2LayoutRec layout;
    layout.AllocationStart = (std::size_t{4} + (IsProtected(frame) ? 2u : 0u)) * 8;
    const std::size_t bits = frame.size() * 8;
    std::size_t bit = layout.AllocationStart;
    // Advances the shared position only when the field lies wholly inside the frame, so BitsAt is
    // not asked for bits beyond it.
    const auto take = [&](unsigned count, unsigned& value) {
        if (bit + count > bits)
            return false;
        value = BitsAt(frame, bit, count);
        bit += count;
        return true;
    };
    std::array<std::array<unsigned, 30>, 2> allocation{};
    for (std::size_t sb = 0; sb < subbands; ++sb)
        for (unsigned ch = 0; ch < (sb < bound ? channels : 1); ++ch) {
            if (!take(widths[sb], allocation[ch][sb]))
                return std::nullopt;
            // Scfsi and scale factors stay separate for each channel even here, so the second
            // channel needs the copy for the loops below.
            if (sb >= bound)
                allocation[1][sb] = allocation[0][sb]; // one allocation for both channels
        }
    // All scfsi come before the first scale factor, hence a pass of their own. A subband without
    // allocation has neither, and its entry stays 0 unread.
    std::array<std::array<unsigned, 30>, 2> scfsi{};
    for (std::size_t sb = 0; sb < subbands; ++sb)
        for (unsigned ch = 0; ch < channels; ++ch)
            if (allocation[ch][sb] != 0 && !take(2, scfsi[ch][sb]))
                return std::nullopt;
    layout.ScfsiEnd = bit;
    // scfsi 0: three scale factors, 1 and 3: two, 2: one.
    constexpr std::array<unsigned, 4> ScaleFactorCount{3, 2, 1, 2};
    for (std::size_t sb = 0; sb < subbands; ++sb)
        for (unsigned ch = 0; ch < channels; ++ch) {
            if (allocation[ch][sb] == 0)
                continue;
            for (unsigned i = 0; i < ScaleFactorCount[scfsi[ch][sb]]; ++i) {
                if (bit + 6 > bits)
                    return std::nullopt;
                layout.ScaleFactors[layout.Count++] = bit;
                bit += 6;
            }
        }
    return layout;
}

// The header test comes first, so the layer bits are compared only for a frame header. Other
// layers have no fields handled here.
bool IsGainLayer(Bytes frame)
{
    return IsFrameHeaderAt(frame, 0) && (LayerOf(frame) == LayerIII || LayerOf(frame) == LayerII);
}

// Count 0 marks Min and Max as unset, so the first value replaces both instead of being compared
// with their defaults.
void Widen(FrameGainInfo& gain, int value)
{
    gain.Min = gain.Count == 0 ? value : std::min(gain.Min, value);
    gain.Max = gain.Count == 0 ? value : std::max(gain.Max, value);
    ++gain.Count;
}

} // namespace

// About 1.505 dB for a step of global_gain and 2.007 dB for a step of the scale factor index.
double GainStepDB(std::uint8_t layerIndex)
{
    // 20 log10 of 2^(1/4) and of 2^(1/3).
    return layerIndex == LayerII ? 20.0 * std::log10(std::cbrt(2.0))
                                 : 20.0 * std::log10(std::sqrt(std::sqrt(2.0)));
}

// The number of leading bytes that reading and changing need, so that callers need not hold whole
// frames. Layer III is exact: 4 + 32 = 36 for unprotected MPEG 1 stereo. Layer II depends on data
// behind the header, so its upper bound of 186 is used, cut to the frame's length.
std::size_t GainHeadLength(std::span<const std::uint8_t, 4> header, std::size_t frameLength)
{
    if (!IsFrameHeader(header) || frameLength == 0)
        return 0;
    const std::size_t crc = BitField(header[1], 0, 0) == 0 ? 2 : 0;
    switch (BitField(header[1], 2, 1)) {
    case LayerIII:
        return std::min(frameLength, 4 + crc + SideInfoLength(header));
    case LayerII:
        return std::min(frameLength, Layer2LongestHead);
    default:
        return 0;
    }
}

// Nullopt means the frame could not be read; a result with Count 0 means it was read but holds no
// field that matters, as in digital silence.
std::optional<FrameGainInfo> ReadFrameGain(Bytes frame)
{
    if (!IsGainLayer(frame))
        return std::nullopt;
    FrameGainInfo gain;
    gain.LayerIndex = LayerOf(frame);
    if (gain.LayerIndex == LayerIII) {
        const std::optional<Layer3GainsRec> gains = Layer3Gains(frame);
        if (!gains)
            return std::nullopt;
        for (std::size_t i = 0; i < gains->Count; ++i)
            if (gains->Part23[i] != 0)
                Widen(gain, static_cast<int>(BitsAt(frame, gains->Bits[i], 8)));
        return gain;
    }
    const std::optional<Layer2LayoutRec> layout = Layer2Layout(frame);
    if (!layout)
        return std::nullopt;
    for (std::size_t i = 0; i < layout->Count; ++i) {
        const auto index = static_cast<int>(BitsAt(frame, layout->ScaleFactors[i], 6));
        if (index <= MaxScaleFactor)
            Widen(gain, index);
    }
    return gain;
}

// Positions depend on no gain field, so they stay valid while the fields are rewritten. Each field
// is clamped by itself: 250 raised by 10 becomes 255, and lowering by 10 then gives 245, so only
// steps within StepsUpWithin and StepsDownWithin can be undone exactly.
bool ChangeFrameGain(std::span<std::uint8_t> frame, int steps)
{
    if (!IsGainLayer(frame))
        return false;
    if (LayerOf(frame) == LayerIII) {
        const std::optional<Layer3GainsRec> gains = Layer3Gains(frame);
        if (!gains)
            return false;
        for (std::size_t i = 0; i < gains->Count; ++i) {
            if (gains->Part23[i] == 0)
                continue; // no sound, whatever the gain
            const auto value = static_cast<int>(BitsAt(frame, gains->Bits[i], 8));
            SetBitsAt(frame, gains->Bits[i], 8,
                      static_cast<unsigned>(std::clamp(value + steps, 0, MaxGlobalGain)));
        }
        // The CRC covers the side info and with it global_gain, so it is computed after all fields
        // are written and stored high byte first behind the header.
        if (IsProtected(frame)) {
            const std::optional<std::uint16_t> crc = SideInfoCRC(frame);
            frame[4] = static_cast<std::uint8_t>(*crc >> 8);
            frame[5] = static_cast<std::uint8_t>(*crc);
        }
        return true;
    }
    const std::optional<Layer2LayoutRec> layout = Layer2Layout(frame);
    if (!layout)
        return false;
    // A larger index is a smaller scale factor: louder is down.
    for (std::size_t i = 0; i < layout->Count; ++i) {
        const auto index = static_cast<int>(BitsAt(frame, layout->ScaleFactors[i], 6));
        // The reserved index 63 is left alone; otherwise index 3 with 5 steps up stops at 0. No
        // CRC update follows, since the Layer II CRC ends with the scfsi, before the scale
        // factors.
        if (index <= MaxScaleFactor)
            SetBitsAt(frame, layout->ScaleFactors[i], 6,
                      static_cast<unsigned>(std::clamp(index - steps, 0, MaxScaleFactor)));
    }
    return true;
}

// The field nearest its limit decides: a Layer III maximum of 210 leaves 45 steps. In Layer II
// louder means a lower index, so the smallest index is itself the room.
int StepsUpWithin(const FrameGainInfo& gain)
{
    if (gain.Count == 0)
        return Unlimited;
    return std::max(gain.LayerIndex == LayerII ? gain.Min : MaxGlobalGain - gain.Max, 0);
}

// The mirror of StepsUpWithin: a Layer II maximum index of 50 leaves 12 steps, and a Layer III
// minimum of 140 leaves 140.
int StepsDownWithin(const FrameGainInfo& gain)
{
    if (gain.Count == 0)
        return Unlimited;
    return std::max(gain.LayerIndex == LayerII ? MaxScaleFactor - gain.Max : gain.Min, 0);
}

std::optional<std::uint16_t> Layer2CRC(Bytes frame)
{
    if (!IsGainLayer(frame) || LayerOf(frame) != LayerII)
        return std::nullopt;
    const std::optional<Layer2LayoutRec> layout = Layer2Layout(frame);
    if (!layout)
        return std::nullopt;
    // Starts with the last two header bytes, then continues at the allocations, so that the stored
    // CRC between them in a protected frame is left out.
    const std::uint16_t crc = BitsCrc16(frame, 16, 16, 0xFFFF);
    return BitsCrc16(frame, layout->AllocationStart, layout->ScfsiEnd - layout->AllocationStart,
                     crc);
}

void TFrameGainStream::Start(int steps)
{
    *this = TFrameGainStream();
    // Set after the reset, which would otherwise clear it.
    m_steps = steps;
}

// Merges a frame's range into that of the stream. Frames without fields are skipped because their
// Min and Max mean nothing; the first one with fields is copied whole, including its layer.
void TFrameGainStream::Note(const FrameGainInfo& gain)
{
    if (gain.Count == 0)
        return;
    if (m_fields.Count == 0) {
        m_fields = gain;
        return;
    }
    m_fields.Min = std::min(m_fields.Min, gain.Min);
    m_fields.Max = std::max(m_fields.Max, gain.Max);
    m_fields.Count += gain.Count;
}

// Reads before changing, so the gathered range describes the gains as they arrived. True means the
// head was readable, whether or not it was changed.
bool TFrameGainStream::TakeHead(std::span<std::uint8_t> head)
{
    const std::optional<FrameGainInfo> gain = ReadFrameGain(head);
    if (!gain)
        return false;
    Note(*gain);
    if (m_steps != 0 && gain->Count > 0 && ChangeFrameGain(head, m_steps))
        ++m_changed;
    return true;
}

// Changes `bytes` in place. m_fed counts the bytes of earlier pieces and m_next is the stream
// offset where the next frame is due. Changed bytes that belong to the previous piece are left in
// m_earlier, at m_earlierOffset, until the next call clears it.
void TFrameGainStream::Feed(std::span<std::uint8_t> bytes)
{
    m_earlier.clear();
    const auto size = static_cast<std::int64_t>(bytes.size());
    // The frame this stream's header (when known) says stands at `at` of `block`: its length and
    // the bytes of its head; 0 and 0 for none of the stream.
    const auto frameAt = [this](Bytes block) -> std::pair<std::size_t, std::size_t> {
        if (!IsFrameHeaderAt(block, 0))
            return {0, 0};
        // Version, layer and sampling rate must match the first accepted frame, which keeps chance
        // sync patterns in other data from being changed. The protection bit is masked out, so
        // 0xFB and 0xFA count as the same stream; bit rate and channel mode may vary too.
        if (m_haveStream &&
            ((block[1] & 0xFEu) != m_streamByte1 || (block[2] & 0x0Cu) != m_streamByte2))
            return {0, 0};
        FrameHeaderRec header;
        DecodeHeader(HeaderAt(block, 0), header);
        const std::size_t length = GetFrameLength(header);
        // At least 4, since a layer without gain fields has a head length of 0 but its header is
        // still needed to step over the frame.
        return {length, length == 0
                            ? 0
                            : std::max<std::size_t>(GainHeadLength(HeaderAt(block, 0), length), 4)};
    };
    const auto keepStream = [this](Bytes block) {
        if (m_haveStream)
            return;
        m_haveStream = true;
        m_streamByte1 = static_cast<std::uint8_t>(block[1] & 0xFEu);
        m_streamByte2 = static_cast<std::uint8_t>(block[2] & 0x0Cu);
    };

    // A frame may reach past several pieces: with m_fed 1000 and m_next 1300, a piece of 200 bytes
    // is passed over whole and the next one starts at 100.
    std::int64_t at = std::max<std::int64_t>(m_next - m_fed, 0);
    if (!m_head.empty()) {
        // A frame cut by the last piece's end, or with fewer than 4 bytes one that may start
        // there: looked for at each of the carried bytes, as if the pieces were one.
        std::vector<std::uint8_t> joined = m_head;
        joined.insert(joined.end(), bytes.begin(),
                      bytes.begin() + std::min<std::int64_t>(size, Layer2LongestHead));
        const std::size_t carried = m_head.size();
        m_head.clear();
        at = 0;
        for (std::size_t k = 0; k < carried; ++k) {
            const std::span<std::uint8_t> rest = std::span(joined).subspan(k);
            // This happens only when the piece is shorter than the longest head. `joined` then
            // holds all of it, so keeping `rest` loses no byte.
            if (rest.size() < 4 ||
                (frameAt(rest).first != 0 && rest.size() < frameAt(rest).second)) {
                // Still cut: the piece is too short to tell.
                m_head.assign(rest.begin(), rest.end());
                m_headOffset += static_cast<std::int64_t>(k);
                m_fed += size;
                m_next = m_fed;
                return;
            }
            const auto [length, head] = frameAt(rest);
            if (length == 0)
                continue;
            keepStream(rest);
            const std::span<std::uint8_t> frame = rest.first(head);
            if (TakeHead(frame)) {
                // Splits the head at the piece border: with 10 carried bytes and a head of 36, 10
                // go to m_earlier and 26 back to the start of `bytes`.
                const std::size_t before = carried - k;
                m_earlier.assign(frame.begin(),
                                 frame.begin() + static_cast<std::ptrdiff_t>(before));
                m_earlierOffset = m_headOffset + static_cast<std::int64_t>(k);
                std::copy(frame.begin() + static_cast<std::ptrdiff_t>(before), frame.end(),
                          bytes.begin());
            }
            // From stream offset to position in this piece: a head at 990 with length 417 and
            // m_fed 1000 continues at 407.
            at = m_headOffset + static_cast<std::int64_t>(k + length) - m_fed;
            break;
        }
    }

    while (at < size) {
        const std::span<std::uint8_t> rest = bytes.subspan(static_cast<std::size_t>(at));
        // Too short for a header, so the bytes wait for the next piece.
        if (rest.size() < 4) {
            m_head.assign(rest.begin(), rest.end());
            m_headOffset = m_fed + at;
            at = size;
            break;
        }
        const auto [length, head] = frameAt(rest);
        if (length == 0) {
            ++at; // no frame of the stream here: look on
            continue;
        }
        // Only the head must be complete; the rest of the frame may lie in later pieces.
        if (rest.size() < head) {
            m_head.assign(rest.begin(), rest.end());
            m_headOffset = m_fed + at;
            at = size;
            break;
        }
        keepStream(rest);
        // A head that cannot be read is left as it is, and the walk still goes on behind the
        // frame.
        TakeHead(rest.first(head));
        at += static_cast<std::int64_t>(length);
    }
    // Computed before m_fed grows, because `at` counts from the start of this piece. It may lie
    // beyond the piece's end.
    m_next = m_fed + at;
    m_fed += size;
}

} // namespace varnholt
