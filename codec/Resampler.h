#pragma once
// Streaming sampling-rate conversion of interleaved 32-bit float samples over libsoxr (its high
// quality setting, one thread: the merge converts several inputs at once itself).

#include <cstdint>
#include <span>
#include <string>
#include <vector>

struct soxr;

namespace varnholt {

class TResampler {
public:
    // From `inRate` to `outRate` Hz, `channels` interleaved. Valid() is false, with Error() set,
    // when the library refuses the rates.
    TResampler(std::uint32_t inRate, std::uint32_t outRate, std::uint8_t channels);
    ~TResampler();
    TResampler(const TResampler&) = delete;
    TResampler& operator=(const TResampler&) = delete;

    bool Valid() const { return m_soxr != nullptr; }
    const std::string& Error() const { return m_error; }
    // Converts `in` (whole sample frames) and appends what is ready to `out`. False, with Error()
    // set, when the library fails.
    bool Process(std::span<const float> in, std::vector<float>& out);
    // Appends the samples still held back at the end of the stream; nothing can follow.
    bool Flush(std::vector<float>& out);

private:
    bool Run(const float* in, std::size_t frames, std::vector<float>& out);

    soxr* m_soxr = nullptr;
    std::uint8_t m_channels;
    double m_ratio;
    std::string m_error;
};

} // namespace varnholt
