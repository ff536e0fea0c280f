#pragma once
// Header frames: the Xing, "Info" or VBRI frame that may open an MPEG audio stream, the LAME
// extension behind a Xing header, the CRC-16 that extension uses, and the Xing or "Info" frame
// that describes a whole stream (built new, or rewritten over an old one).

#include "formats/ByteReader.h"
#include "formats/MPEGFrame.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace varnholt {

enum class HeaderFrameKind { None, Xing, Info, VBRI };

inline constexpr std::size_t SeekTableSize = 100;
using SeekTable = std::array<std::uint8_t, SeekTableSize>;

// How a Xing reader takes the flags word (4 bytes behind the identifier), which names the fields
// that follow it, in this order: frames (4 bytes), bytes (4), seek table (100), quality (4).
enum class XingFlagsRule {
    AsWritten, // only the fields the flags name, each one behind those before it
    AllFields, // the flags are not examined: all four fields at their places in the full layout
};

// The fields of a Xing or "Info" header (numbers big-endian).
struct XingFieldsInfo {
    bool Found = false;   // the four identifier bytes lie inside the block (whatever they say)
    std::string HeaderID; // those four bytes, raw
    std::optional<std::uint32_t> Flags;  // as read; all four under XingFlagsRule::AllFields
    std::optional<std::uint32_t> Frames; // a field the flags leave out, or that the block's
    std::optional<std::uint32_t> Bytes;  // end cuts, is nullopt
    std::optional<std::uint32_t>
        Quality;         // the whole word; encoders keep the figure in its low byte
    std::size_t End = 0; // behind the last field (a LAME extension starts here); 0 when not Found
};

// The Xing or "Info" header whose identifier starts at `at`; the identifier is not checked.
// Nothing is Found when its four bytes do not lie inside the block; with AsWritten and no whole
// flags word the fields are all nullopt and End is where they would start.
XingFieldsInfo ReadXingFields(Bytes block, std::size_t at, XingFlagsRule rule);

// What a stream's first frame says of itself when it is a header frame.
struct HeaderFrameInfo {
    HeaderFrameKind Kind = HeaderFrameKind::None;
    std::size_t Length = 0;           // bytes of the frame, padding included
    std::size_t TagAt = 0;            // offset of "Xing", "Info" or "VBRI" in the frame
    bool HasLameTag = false;          // a LAME extension follows the Xing fields
    std::size_t LameAt = 0;           // offset of the extension (its encoder text) in the frame
    std::uint16_t EncoderDelay = 0;   // samples the encoder put in front (LAME extension)
    std::uint16_t EncoderPadding = 0; // samples the encoder added at the end
    std::uint32_t MusicLength = 0;    // bytes from the header frame's start to the stream's end
    std::uint16_t MusicCRC = 0;       // CRC-16 of the bytes behind the header frame
    // Xing or "Info": the frame count, when the flags name it.
    std::optional<std::uint32_t> Frames;
    bool Rewritable = false; // Xing or "Info" in a frame that holds the whole rewritten layout
};

// The header frame at the start of `block`, which must hold the whole frame; Kind is None when
// the block does not start with a frame header or the frame carries no Xing, "Info" or VBRI
// header. A LAME extension counts when its encoder text starts with "LAME" or "Lav", or when
// its CRC matches and its encoder text is not all zero bytes.
HeaderFrameInfo ReadHeaderFrame(Bytes block);

// What a rebuilt header frame says of the whole stream.
struct StreamFiguresInfo {
    std::uint32_t Frames = 0; // audio frames behind the header frame
    std::uint64_t Bytes = 0;  // from the header frame's start to the stream's end
    SeekTable Toc{}; // position of the frame at i % of the play time, in 1/256 of the audio
    bool VariableBitRate = false; // "Xing" when the frames have more than one bit rate
    std::uint16_t MusicCRC = 0;
    std::uint16_t EncoderPadding = 0; // samples; 12 bits are kept
    // The whole stream's ReplayGain for the LAME extension, when measured: its peak (linear)
    // and its radio (track) gain in dB toward the reference of 89 dB SPL (-18 LUFS).
    bool HasReplayGain = false;
    double ReplayPeak = 0;
    double RadioGainDB = 0;
};

// Rewrites the Xing or "Info" frame `frame` (one ReadHeaderFrame finds Rewritable) to describe
// the stream: "Xing" or "Info", all four fields (frames, bytes, seek table, quality; the quality
// kept, 0 when there was none), and a LAME extension, moved behind the quality field when it
// stood elsewhere, with music length (Bytes, at most 2^32 - 1), music CRC and padding replaced,
// the ReplayGain fields (peak, radio and audiophile gain) cleared, since they were measured on
// one part of the stream only (with HasReplayGain: the peak and radio gain of the figures, as
// 1/2^23 of full scale and a gain field of name 1 (radio), originator 3 (automatic), sign and
// 0.1 dB), a VBR method that contradicts VariableBitRate (CBR for a "Xing"
// stream, ABR or VBR for an "Info" one) set to 0 (unknown), the encoder delay and everything else
// kept, and its own CRC recomputed. Without a recognised extension every byte behind the four
// fields becomes 0. False, with the frame untouched, when the frame is not rewritable.
bool RewriteHeaderFrame(std::span<std::uint8_t> frame, const StreamFiguresInfo& figures);

// The length of the frame BuildHeaderFrame makes for a stream whose first audio frame has the
// header `audioHeader`: the smallest bit rate whose unpadded frame holds the Xing fields. 0 when
// `audioHeader` is no frame header.
std::size_t NewHeaderFrameLength(std::span<const std::uint8_t, 4> audioHeader);
// A new header frame for the stream: version, layer, sampling rate, channel mode and the flag
// bits of `audioHeader`, no CRC, no padding, the bit rate of NewHeaderFrameLength; the Xing
// fields at the usual offset, the quality 0, no LAME extension, zeros elsewhere. Empty when
// NewHeaderFrameLength is 0.
std::vector<std::uint8_t> BuildHeaderFrame(std::span<const std::uint8_t, 4> audioHeader,
                                           const StreamFiguresInfo& figures);

// CRC-16 as the LAME extension uses it (polynomial 0x8005 bit-reversed, initial value 0, no
// final inversion), continued from `crc` over the block.
std::uint16_t Crc16(Bytes block, std::uint16_t crc = 0);
// The CRC-16 of A followed by B, from the CRC-16 of A, that of B and B's length in bytes.
std::uint16_t Crc16Combine(std::uint16_t crcA, std::uint16_t crcB, std::uint64_t lengthB);

} // namespace varnholt
