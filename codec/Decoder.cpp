#include "codec/Decoder.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <mpg123.h>
#include <mutex>

namespace varnholt {

struct TDecoder::Handle {
    mpg123_handle* Decoder = nullptr;
    ~Handle()
    {
        if (Decoder != nullptr)
            mpg123_delete(Decoder);
    }
};

namespace {

// The library's global set-up, once per process (a no-op in newer versions).
void InitLibrary()
{
    static std::once_flag once;
    std::call_once(once, [] { mpg123_init(); });
}

} // namespace

TDecoder::TDecoder()
{
    InitLibrary();
    int error = MPG123_OK;
    auto handle = std::make_unique<Handle>();
    handle->Decoder = mpg123_new(nullptr, &error);
    if (handle->Decoder == nullptr) {
        m_error = mpg123_plain_strerror(error);
        return;
    }
    mpg123_handle* mh = handle->Decoder;
    // Float output in the stream's own rate and channels; nothing printed; junk and damaged
    // frames skipped however long they are.
    mpg123_param(mh, MPG123_ADD_FLAGS, MPG123_QUIET | MPG123_FORCE_FLOAT, 0.0);
    mpg123_param(mh, MPG123_RESYNC_LIMIT, -1, 0.0);
    mpg123_format_none(mh);
    for (const long rate : {8000L, 11025L, 12000L, 16000L, 22050L, 24000L, 32000L, 44100L, 48000L})
        mpg123_format(mh, rate, MPG123_MONO | MPG123_STEREO, MPG123_ENC_FLOAT_32);
    if (mpg123_open_feed(mh) != MPG123_OK) {
        m_error = mpg123_strerror(mh);
        return;
    }
    m_handle = std::move(handle);
}

TDecoder::~TDecoder() = default;

bool TDecoder::Feed(std::span<const std::uint8_t> bytes, std::vector<PcmBlockRec>& out)
{
    if (!m_handle)
        return false;
    mpg123_handle* mh = m_handle->Decoder;
    while (!bytes.empty()) {
        // The library takes at most a long's worth at once; the callers feed far less.
        const std::size_t take = std::min<std::size_t>(bytes.size(), 1u << 20);
        if (mpg123_feed(mh, bytes.data(), take) != MPG123_OK) {
            m_error = mpg123_strerror(mh);
            m_handle.reset();
            return false;
        }
        bytes = bytes.subspan(take);
        if (!Drain(out))
            return false;
    }
    return true;
}

bool TDecoder::Drain(std::vector<PcmBlockRec>& out)
{
    mpg123_handle* mh = m_handle->Decoder;
    for (;;) {
        off_t frame = 0;
        unsigned char* audio = nullptr;
        std::size_t length = 0;
        const int status = mpg123_decode_frame(mh, &frame, &audio, &length);
        if (status == MPG123_NEW_FORMAT) {
            long rate = 0;
            int channels = 0;
            int encoding = 0;
            mpg123_getformat(mh, &rate, &channels, &encoding);
            m_format.SampleRate = static_cast<std::uint32_t>(rate);
            m_format.Channels = static_cast<std::uint8_t>(channels);
            continue;
        }
        if (status == MPG123_NEED_MORE || status == MPG123_DONE)
            return true;
        if (status != MPG123_OK) {
            m_error = mpg123_strerror(mh);
            m_handle.reset();
            return false;
        }
        if (length == 0 || m_format.Channels == 0)
            continue;
        if (out.empty() || out.back().Format != m_format)
            out.push_back(PcmBlockRec{m_format, {}});
        const auto* samples = reinterpret_cast<const float*>(audio);
        const std::size_t count = length / sizeof(float);
        // Damaged frames can decode to values far beyond full scale, or to no number at all;
        // an encoder given those may stop the program (lame's VBR quantiser asserts). Full
        // scale is what a player would clip them to anyway.
        std::vector<float>& kept = out.back().Samples;
        kept.reserve(kept.size() + count);
        for (std::size_t i = 0; i < count; ++i)
            kept.push_back(std::isfinite(samples[i]) ? std::clamp(samples[i], -1.0F, 1.0F) : 0.0F);
        m_samples += static_cast<std::int64_t>(count / m_format.Channels);
    }
}

} // namespace varnholt
