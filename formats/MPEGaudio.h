#pragma once
// MPEG audio file analysis: the first confirmed frame, Xing and VBRI headers, encoder signatures,
// and TMPEGaudio, which fixes where a file's audio starts and ends and what it holds. The frame
// header itself is formats/MPEGFrame.h.

#include "formats/APEv2.h"
#include "formats/ByteReader.h"
#include "formats/ID3v1.h"
#include "formats/ID3v2.h"
#include "formats/Lyrics3.h"
#include "formats/MPEGFrame.h"

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace varnholt {

// What a Xing or VBRI header in the first frame says.
struct VBRData {
    bool Found = false;
    std::string HeaderID; // "Xing" or "VBRI" (raw bytes)
    std::uint32_t Frames = 0;
    std::uint32_t Bytes = 0;
    std::uint8_t Quality = 0;
    std::string Vendor; // the eight raw bytes after a Xing header, NULs kept; empty for VBRI
};

extern const std::array<std::string_view, 4> VersionTexts;
extern const std::array<std::string_view, 4> LayerTexts;
extern const std::array<std::string_view, 5> ChannelModeTexts;
extern const std::array<std::string_view, 4> EmphasisTexts;
extern const std::array<std::string_view, 8> EncoderNames;

VBRData ReadVBRHeader(Bytes block, std::size_t index);
VBRData ReadXingHeader(Bytes block, std::size_t index);
VBRData ReadVBRIHeader(Bytes block, std::size_t index);

// First frame of the block whose header is confirmed by a header one frame length later.
// Candidates are the positions 0 to `lastCandidate` (and below the block's end); a candidate
// whose confirming header does not lie inside the block is unconfirmed. On success `vbr`
// receives the frame's Xing or VBRI header; otherwise it is untouched and Found is false.
FrameHeaderRec FindFirstFrame(Bytes block, VBRData& vbr, std::size_t lastCandidate);

// "LAME" plus four characters, or "GOGO", whose first byte lies 8 to limit + 8 bytes before the
// block's end, nearest the end first; empty when there is none.
std::string FindEncoderSignature(Bytes block, std::uint16_t limit);

// Where a file's frame count comes from: a Xing or VBRI header, the "Info" header lame writes
// into constant-bit-rate files, a walk over the frames (those that do not all share the first
// frame's bit rate, or those behind a Xing or "Info" header whose count does not fit the audio
// range, see TMPEGaudio::LoadFromFile), or else the audio bytes divided by the first frame's
// length.
enum class FrameCountSource { Estimate, VBRHeader, InfoHeader, Walk };

// True when the bytes of `block`, from the first header of the stream of `first` that a second
// one follows, hold a whole frame whose bit rate differs from that of `first`. For samples taken
// anywhere in a stream.
bool SampleHasOtherBitRate(Bytes block, std::span<const std::uint8_t, 4> first);

class TFileWindow;
class TReadFile;

// Analyser of one MPEG audio file.
class TMPEGaudio {
public:
    TMPEGaudio();

    void Clear();
    // Analyses the file through one open: the head (ID3v2 tag, frame search) and the tail
    // (ID3v1 tag, Lyrics3 block, APE tag, encoder signature), and the frames themselves only
    // when samples show more than one bit rate and no header gives the count, or when the count
    // of a Xing or "Info" header does not fit the audio range: more frames than the range can
    // hold, or (for "Info", and for a Xing header whose byte count disagrees with the range)
    // a range that holds more than 1.5 times the count's frames, as a concatenation does. The
    // walk counts whole frames only, stepping over junk and zeros. True when every
    // read succeeded. Callers judge the file by Valid(). A file in which no frame is found
    // leaves the analysis cleared but for the Lyrics3 block read from its end.
    bool LoadFromFile(const std::string& fileName);
    // The same over an open file, as it stands now (its length as it was opened).
    bool LoadFromFile(const TReadFile& file);

    std::int64_t FileLength() const { return m_fileLength; }
    const std::string& Encoder() const { return m_encoder; }
    const VBRData& VBR() const { return m_vbr; }
    const FrameHeaderRec& FrameHeader() const { return m_frameHeader; }
    std::int64_t AudioStart() const { return m_audioStart; }
    std::int64_t AudioEnd() const { return m_audioEnd; }
    const TID3v1& ID3v1() const { return m_id3v1; }
    const TID3v2& ID3v2() const { return m_id3v2; }
    const TLyrics3& Lyrics3() const { return m_lyrics3; }
    const TAPEv2& APEv2() const { return m_apev2; }
    FrameCountSource FramesFrom() const { return m_framesFrom; }

    std::string_view Version() const;
    std::string_view Layer() const;
    std::string_view ChannelMode() const;
    std::uint16_t SampleRate() const; // Hz
    // kbit/s: the average for a usable VBR header or walked frames; the rate of the audio
    // frames behind an "Info" header; else the first frame's.
    std::uint16_t BitRate() const;
    std::uint32_t FrameCount() const;
    double Duration() const; // seconds
    bool Valid() const;

private:
    // Sets the frame count's source and figures once the audio range is known.
    void CountFrames(TFileWindow& window);
    // True when the Xing header's frame count fits the audio range (see LoadFromFile).
    bool XingCountFits() const;

    std::int64_t m_fileLength = 0;
    std::string m_encoder;
    VBRData m_vbr;
    FrameHeaderRec m_frameHeader;
    std::int64_t m_audioStart = 0;
    std::int64_t m_audioEnd = 0;
    TID3v1 m_id3v1;
    TID3v2 m_id3v2;
    TLyrics3 m_lyrics3;
    TAPEv2 m_apev2;
    FrameCountSource m_framesFrom = FrameCountSource::Estimate;
    std::uint32_t m_countedFrames = 0;   // InfoHeader, Walk
    std::int64_t m_countedBytes = 0;     // Walk: the counted frames' bytes
    std::uint16_t m_constantBitRate = 0; // InfoHeader: kbit/s of the audio frames
};

} // namespace varnholt
