#pragma once
// The gain of MPEG audio frames changed in place, without decoding: a Layer III frame's
// global_gain of each granule (one step: a factor of 2^(1/4), 1.5 dB), a Layer II frame's scale
// factor indices (one step: a factor of 2^(1/3), 2 dB). Frame sizes and the bit reservoir stay as
// they are. Also the range those fields take in a frame, and the frames of a stream followed piece
// by piece.

#include "formats/ByteReader.h"

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace varnholt {

// Decibels of one step of the gain fields of a layer (as in the header: 1 Layer III, 2 Layer II).
double GainStepDB(std::uint8_t layerIndex);

// The gain fields that carry sound in one frame, and the range of their values: Layer III the
// global_gain (0 to 255) of each granule and channel that holds Huffman code (part2_3_length not
// 0); Layer II each scale factor index (0 to 62; 63 is not a value and stays) of a subband that has
// bits allocated. A frame without such fields (silence, a Xing frame) has Count 0.
struct FrameGainInfo {
    std::uint8_t LayerIndex = 0;
    int Count = 0;
    int Min = 0;
    int Max = 0;
};

// Bytes from the frame's start that hold all its gain fields (and what its CRC covers) for the
// frame whose header is `header` and whose length is `frameLength`: header, CRC and side
// information (Layer III); header, CRC, bit allocation, scfsi and scale factors at their longest
// (Layer II), at most the frame's length. 0 for another layer, or a header with no frame length.
std::size_t GainHeadLength(std::span<const std::uint8_t, 4> header, std::size_t frameLength);

// The gain fields of the frame that starts `frame`; nullopt when the bytes hold no Layer II or
// Layer III header, or end before its gain fields do (Layer II of the free bit rate: nullopt).
std::optional<FrameGainInfo> ReadFrameGain(Bytes frame);

// Makes the frame that starts `frame` louder by `steps` steps (quieter when negative): every gain
// field of ReadFrameGain moves by `steps` (a scale factor index by -steps), held at the end of its
// range where it would leave it (the field's other bits stay). A protected Layer III frame gets
// the CRC of its new side information; a Layer II frame's CRC covers no scale factor and stays.
// False, with nothing changed, where ReadFrameGain gives nullopt.
bool ChangeFrameGain(std::span<std::uint8_t> frame, int steps);

// The largest number of steps up (`up`) or down by which `gain` can move without a field held at
// the end of its range: 0 .. for a frame without fields, unlimited (a large number).
int StepsUpWithin(const FrameGainInfo& gain);
int StepsDownWithin(const FrameGainInfo& gain);

// The CRC-16 a protected Layer II frame that starts `frame` should carry (over header bytes 2
// and 3, the bit allocation and the scfsi); nullopt where ReadFrameGain of a Layer II frame is.
std::optional<std::uint16_t> Layer2CRC(Bytes frame);

// Follows the frames of one stream fed piece by piece, from its first byte: frame after frame by
// their lengths, and over bytes that hold no frame of the first one's stream to the next header
// of it. Each frame's gain is changed by the same steps (ChangeFrameGain), or only read. A frame
// whose gain fields are cut by a piece's end is changed once the next piece brings the rest: its
// bytes in the earlier pieces then come back through Earlier(), to be written over those.
class TFrameGainStream {
public:
    // A new stream, each frame changed by `steps` (0: frames only read).
    void Start(int steps);
    // The stream's next bytes, changed in place.
    void Feed(std::span<std::uint8_t> bytes);
    // After a Feed: the changed bytes of a frame that began in earlier pieces, at EarlierOffset
    // (from the stream's first byte); empty when there are none.
    const std::vector<std::uint8_t>& Earlier() const { return m_earlier; }
    std::int64_t EarlierOffset() const { return m_earlierOffset; }
    // The gain fields of all frames followed so far (Count: fields counted), as they were before
    // the change; and the frames whose gain was changed.
    const FrameGainInfo& Fields() const { return m_fields; }
    std::int64_t FramesChanged() const { return m_changed; }

private:
    // Handles the frame head in m_head (its bytes from m_headOffset); false when it is no frame
    // of the stream.
    bool TakeHead(std::span<std::uint8_t> head);
    void Note(const FrameGainInfo& gain);

    int m_steps = 0;
    bool m_haveStream = false;
    std::uint8_t m_streamByte1 = 0; // header bytes 1 and 2 of the first frame, masked
    std::uint8_t m_streamByte2 = 0;
    std::int64_t m_fed = 0;           // bytes fed before the current piece
    std::int64_t m_next = 0;          // where the next frame (or the search for one) starts
    std::vector<std::uint8_t> m_head; // a frame's first bytes, cut by a piece's end
    std::int64_t m_headOffset = 0;
    std::vector<std::uint8_t> m_earlier;
    std::int64_t m_earlierOffset = 0;
    FrameGainInfo m_fields;
    std::int64_t m_changed = 0;
};

} // namespace varnholt
