#pragma once
// Test builders for MPEG audio frames: one frame from its header fields, runs of frames, and
// first frames carrying a Xing/Info or VBRI header. Frame lengths are computed here from the
// standard's formulas, independently of the code under test.

#include "tests/support/TempDir.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace varnholt::test {

// The fields of one frame header. The defaults make an MPEG 1 Layer III frame at 128 kbit/s and
// 44100 Hz, joint stereo, no CRC, original (header FF FB 90 64 with ModeExtension 2).
struct FrameSpec {
    std::uint8_t VersionIndex = 3;    // 0 MPEG 2.5, 1 reserved, 2 MPEG 2, 3 MPEG 1
    std::uint8_t LayerIndex = 1;      // 0 reserved, 1 Layer III, 2 Layer II, 3 Layer I
    bool HasCRC = false;              // protection bit 0
    std::uint8_t BitRateIndex = 9;    // 0 to 15
    std::uint8_t SampleRateIndex = 0; // 0 to 3
    bool Padded = false;
    bool PrivateFlag = false;
    std::uint8_t ModeIndex = 1; // 0 stereo, 1 joint, 2 dual, 3 mono
    std::uint8_t ModeExtension = 0;
    bool Copyrighted = false;
    bool IsOriginal = true;
    std::uint8_t EmphasisIndex = 0;
    std::uint8_t Fill = 0; // value of every byte after the header
};

// The four header bytes the FrameSpec describes (reserved values are encoded as given).
std::array<std::uint8_t, 4> FrameHeaderBytes(const FrameSpec& spec);
// Bit rate (kbit/s) and sampling rate (Hz) the FrameSpec describes; 0 when reserved or free.
unsigned FrameBitRate(const FrameSpec& spec);
unsigned FrameSampleRate(const FrameSpec& spec);
// Samples per frame: 384 (Layer I), 1152 (Layer II, MPEG 1 Layer III), 576 (MPEG 2/2.5 Layer III).
unsigned FrameSamples(const FrameSpec& spec);
// Frame length in bytes, padding included (Layer I in four-byte slots); 0 when the rates are 0.
std::size_t FrameLength(const FrameSpec& spec);

// One whole frame: the header, then Fill bytes up to FrameLength (at least the 4 header bytes);
// in a Layer III frame the bits of main_data_begin are 0 (its main data starts in the frame).
ByteVector MakeFrame(const FrameSpec& spec);
// `count` frames one after the other.
ByteVector MakeFrames(const FrameSpec& spec, std::size_t count);

// Where a Xing or VBRI header stands in the first frame (21/36 for MPEG 1, 13/21 otherwise).
std::size_t VBRHeaderOffset(const FrameSpec& spec);

// A frame carrying a Xing (or "Info") header: flags 0x0F, frame and byte counts (big-endian),
// quality at offset 119 and the vendor text (eight bytes, NUL-padded) at offset 120. The frame is
// lengthened with zero bytes when the header would not fit into it.
ByteVector MakeXingFrame(const FrameSpec& spec, std::uint32_t frames, std::uint32_t bytes,
                         std::uint8_t quality = 0, const std::string& vendor = "LAME3.100",
                         const std::string& id = "Xing");
// A frame carrying a VBRI header: version 1, delay 0, quality at 9, bytes at 10, frames at 14.
ByteVector MakeVBRIFrame(const FrameSpec& spec, std::uint32_t frames, std::uint32_t bytes,
                         std::uint8_t quality = 0);

// The fields of a LAME extension (36 bytes behind the Xing header's quality field).
struct LameSpec {
    std::uint8_t Method = 1;       // low 4 bits of byte 9: 1 CBR, 4 VBR
    std::uint16_t Delay = 576;     // samples, 12 bits
    std::uint16_t Padding = 1000;  // samples, 12 bits
    std::uint32_t MusicLength = 0; // bytes of the stream, this frame included
    std::uint16_t MusicCRC = 0;
};

// A frame as MakeXingFrame makes it (all four fields, seek table 0), followed by a LAME
// extension with encoder text "LAME3.100", the fields of `lame` and its own CRC.
ByteVector MakeLameFrame(const FrameSpec& spec, std::uint32_t frames, std::uint32_t bytes,
                         const LameSpec& lame, const std::string& id = "Info");
// CRC-16 with polynomial 0x8005 bit-reversed and initial value `crc`, bit by bit.
std::uint16_t BitwiseCrc16(const std::uint8_t* data, std::size_t size, std::uint16_t crc = 0);

// The spec whose header FrameHeaderBytes gives these four bytes.
FrameSpec SpecOfHeader(const std::uint8_t* header);
// Offsets of the frames that follow each other from `start` on, as long as each starts with a
// frame sync and has a length.
std::vector<std::size_t> FrameOffsets(const ByteVector& bytes, std::size_t start);

// Writes `value` big-endian into `bytes` at `offset` (the vector grows when needed).
void PutU32BE(ByteVector& bytes, std::size_t offset, std::uint32_t value);
// Copies `text` into `bytes` at `offset` (the vector grows when needed).
void PutText(ByteVector& bytes, std::size_t offset, const std::string& text);

} // namespace varnholt::test
