/*
 * Converts interleaved floats through one soxr stream made in the constructor. Process and Flush
 * both go through Run, which appends to the caller's vector until soxr has taken the input and has
 * no more to give for now. Flush comes last, as it ends the stream.
 */
#include "codec/Resampler.h"

#include <soxr.h>

namespace varnholt {

TResampler::TResampler(std::uint32_t inRate, std::uint32_t outRate, std::uint8_t channels)
    : m_channels(channels), m_ratio(inRate > 0 ? static_cast<double>(outRate) / inRate : 1.0)
{
    if (channels == 0 || inRate == 0 || outRate == 0) {
        m_error = "no sampling rate or channels";
        return;
    }
    const soxr_io_spec_t io = soxr_io_spec(SOXR_FLOAT32_I, SOXR_FLOAT32_I);
    const soxr_quality_spec_t quality = soxr_quality_spec(SOXR_HQ, 0);
    const soxr_runtime_spec_t runtime = soxr_runtime_spec(1);
    soxr_error_t error = nullptr;
    m_soxr = soxr_create(inRate, outRate, channels, &error, &io, &quality, &runtime);
    if (error != nullptr) {
        m_error = error;
        soxr_delete(m_soxr);
        // Null makes Valid() false and keeps the destructor from deleting twice.
        m_soxr = nullptr;
    }
}

TResampler::~TResampler()
{
    if (m_soxr != nullptr)
        soxr_delete(m_soxr);
}

bool TResampler::Process(std::span<const float> in, std::vector<float>& out)
{
    // An empty span may hold a null pointer, which soxr would take as the end of the input.
    if (in.empty())
        return true;
    return Run(in.data(), in.size() / m_channels, out);
}

bool TResampler::Flush(std::vector<float>& out)
{
    return Run(nullptr, 0, out);
}

bool TResampler::Run(const float* in, std::size_t frames, std::vector<float>& out)
{
    if (m_soxr == nullptr)
        return false;
    // Room for what `frames` give at the ratio, and a block more; the loop takes the rest (and
    // the samples a flush brings out).
    const std::size_t room = static_cast<std::size_t>(static_cast<double>(frames) * m_ratio) + 4096;
    std::size_t offered = frames;
    const float* from = in;
    for (;;) {
        const std::size_t at = out.size();
        out.resize(at + room * m_channels);
        std::size_t used = 0;
        std::size_t made = 0;
        const soxr_error_t error =
            soxr_process(m_soxr, from, offered, &used, out.data() + at, room, &made);
        // Trimmed before the error check, so that no unfilled samples stay in `out`.
        out.resize(at + made * m_channels);
        if (error != nullptr) {
            m_error = error;
            return false;
        }
        if (from != nullptr) {
            from += used * m_channels;
            offered -= used;
            // A full buffer may mean that more output is waiting, so the loop goes on even with no
            // input left.
            if (offered == 0 && made < room)
                return true;
        } else if (made == 0) {
            return true;
        }
    }
}

} // namespace varnholt
