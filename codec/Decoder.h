#pragma once
// Streaming decoder of MPEG audio (Layers I to III) to 32-bit float samples, over libmpg123 in
// its feed mode: the caller hands in the bytes of a stream block by block and takes the samples
// each block gave. Damaged frames are skipped as the library resynchronises; a stream whose
// format changes part-way says so, and the samples carry the new format from then on.

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

namespace varnholt {

struct PcmFormatRec {
    std::uint32_t SampleRate = 0; // Hz
    std::uint8_t Channels = 0;    // 1 or 2, interleaved

    friend bool operator==(const PcmFormatRec&, const PcmFormatRec&) = default;
};

// Samples a block gave, all in one format (interleaved, in the range -1 to 1: values beyond
// are clipped there, and what is no number becomes 0).
struct PcmBlockRec {
    PcmFormatRec Format;
    std::vector<float> Samples;
};

class TDecoder {
public:
    TDecoder();
    ~TDecoder();
    TDecoder(const TDecoder&) = delete;
    TDecoder& operator=(const TDecoder&) = delete;

    // False, with Error() set, when the library could not be set up.
    bool Valid() const { return m_handle != nullptr; }
    // Decodes `bytes`, the next part of the stream: the samples it completed are appended to
    // `out`, one block per format (usually one). False, with Error() set, when the library
    // reports an error it cannot skip past; the decoder is then of no further use.
    bool Feed(std::span<const std::uint8_t> bytes, std::vector<PcmBlockRec>& out);
    // The library's reason for the last failure.
    const std::string& Error() const { return m_error; }
    // Samples per channel decoded so far.
    std::int64_t SamplesDecoded() const { return m_samples; }

private:
    struct Handle;
    bool Drain(std::vector<PcmBlockRec>& out);

    std::unique_ptr<Handle> m_handle;
    PcmFormatRec m_format;
    std::int64_t m_samples = 0;
    std::string m_error;
};

} // namespace varnholt
