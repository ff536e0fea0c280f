/*
 * Re-encodes a stretch of MPEG audio by driving one pipeline over blocks of limited size: decode,
 * map channels, resample, scale, encode, write. The file and memory variants differ only in the
 * reader they hand to the shared loop. The stages report into one result record, whose status both
 * stops the loop and keeps the first failure. The end of the stream has to be announced
 * separately, because the resampler and the encoder may still hold samples then.
 */
#include "codec/Converter.h"

#include "codec/Decoder.h"
#include "codec/Encoder.h"
#include "codec/Resampler.h"

#include "formats/FileAccess.h"

#include <algorithm>
#include <cerrno>
#include <memory>
#include <optional>
#include <system_error>

namespace varnholt {

namespace {

// The samples' way from the decoder to the output file: channel map, resampler (made again
// whenever the decoded format changes), encoder, write.
class TPipeline {
public:
    // Settings and result are kept by reference, so both must outlive the pipeline. A failed
    // encoder set-up shows only in the status and leaves m_encoder null, so Ok() has to be checked
    // before the first Feed.
    TPipeline(int output, const EncoderSettingsRec& settings, ConversionResultRec& result)
        : m_output(output), m_settings(settings), m_result(result)
    {
        std::string error;
        m_encoder = MakeEncoder(settings, error);
        if (!m_encoder)
            Fail(ConversionStatus::EncodeFailed, error);
    }

    bool Ok() const { return m_result.Status == ConversionStatus::Done; }

    // One block's input bytes.
    bool Feed(std::span<const std::uint8_t> bytes)
    {
        // The decoder appends, so the previous block's samples have to go first. A decoder that
        // could not be set up is noticed here too: its Feed fails, with the reason in Error().
        m_blocks.clear();
        if (!m_decoder.Feed(bytes, m_blocks)) {
            Fail(ConversionStatus::DecodeFailed, "cannot decode: " + m_decoder.Error());
            return false;
        }
        for (const PcmBlockRec& block : m_blocks)
            if (!Take(block))
                return false;
        return Write();
    }

    // The end of the stream.
    bool Finish()
    {
        // Without this check, input that holds no audio would end as Done.
        if (m_decoder.SamplesDecoded() == 0) {
            Fail(ConversionStatus::DecodeFailed, "cannot decode: no MPEG audio found");
            return false;
        }
        // The resampler's tail has to pass through the encoder before the encoder is flushed, or
        // the last samples would be lost.
        if (!FlushResampler())
            return false;
        if (!m_encoder->Flush(m_frames)) {
            Fail(ConversionStatus::EncodeFailed, m_encoder->Error());
            return false;
        }
        return Write();
    }

private:
    void Fail(ConversionStatus status, std::string reason)
    {
        // The first failure stays; a later one must not replace its status or reason.
        if (!Ok())
            return;
        m_result.Status = status;
        m_result.Reason = std::move(reason);
    }

    bool Take(const PcmBlockRec& block)
    {
        // m_format starts out zeroed, so the first block comes through here as well. On a later
        // change the old resampler's tail is encoded before any sample of the new format, which
        // keeps the stream in order.
        if (block.Format != m_format) {
            if (!FlushResampler())
                return false;
            m_format = block.Format;
            m_resampler.reset();
            // Channels are mapped before resampling, so the resampler gets the output's channel
            // count. With equal rates none is made, and the samples go straight to the encoder.
            if (m_format.SampleRate != m_settings.Format.SampleRate) {
                m_resampler = std::make_unique<TResampler>(
                    m_format.SampleRate, m_settings.Format.SampleRate, m_settings.Format.Channels);
                if (!m_resampler->Valid()) {
                    Fail(ConversionStatus::DecodeFailed,
                         "cannot resample: " + m_resampler->Error());
                    return false;
                }
            }
        }
        // A view, so equal channel counts cost no copy; it points into the block or into m_mapped,
        // and neither changes before Encode returns.
        std::span<const float> mapped = block.Samples;
        if (m_format.Channels != m_settings.Format.Channels) {
            m_mapped.clear();
            MapChannels(block.Samples, m_format.Channels, m_settings.Format.Channels, m_mapped);
            mapped = m_mapped;
        }
        if (!m_resampler)
            return Encode(mapped);
        m_resampled.clear();
        if (!m_resampler->Process(mapped, m_resampled)) {
            Fail(ConversionStatus::DecodeFailed, "cannot resample: " + m_resampler->Error());
            return false;
        }
        return Encode(m_resampled);
    }

    bool FlushResampler()
    {
        if (!m_resampler)
            return true;
        m_resampled.clear();
        if (!m_resampler->Flush(m_resampled)) {
            Fail(ConversionStatus::DecodeFailed, "cannot resample: " + m_resampler->Error());
            return false;
        }
        m_resampler.reset();
        // The zeroed format equals no decoded block's, so a block that came after this would have
        // its resampler set up anew.
        m_format = PcmFormatRec{};
        return Encode(m_resampled);
    }

    bool Encode(std::span<const float> samples)
    {
        // The samples are a read-only view of another stage's buffer, so a copy is scaled. Gain
        // can push them past full scale, hence the clamp: 0.8 at a gain of 1.5 would be 1.2 and
        // becomes 1.
        if (m_settings.Gain != 1.0F) {
            m_scaled.assign(samples.begin(), samples.end());
            for (float& sample : m_scaled)
                sample = std::clamp(sample * m_settings.Gain, -1.0F, 1.0F);
            samples = m_scaled;
        }
        // Counts samples per channel: 2304 floats in two channels add 1152.
        m_result.OutputFrames +=
            static_cast<std::int64_t>(samples.size() / m_settings.Format.Channels);
        if (m_encoder->Encode(samples, m_frames))
            return true;
        Fail(ConversionStatus::EncodeFailed, m_encoder->Error());
        return false;
    }

    bool Write()
    {
        // An encoder may take a block's samples without completing a frame, which is no failure.
        if (m_frames.empty())
            return true;
        // OutputBytes is both the total and the next write's offset, so it moves on only after the
        // write succeeded.
        if (!WriteBytesAt(m_output, m_frames, m_result.OutputBytes)) {
            Fail(ConversionStatus::WriteFailed,
                 "write failed: " + std::generic_category().message(errno));
            return false;
        }
        m_result.OutputBytes += static_cast<std::int64_t>(m_frames.size());
        m_frames.clear();
        return true;
    }

    int m_output;
    const EncoderSettingsRec& m_settings;
    ConversionResultRec& m_result;
    TDecoder m_decoder;
    std::unique_ptr<IEncoder> m_encoder;
    std::unique_ptr<TResampler> m_resampler;
    PcmFormatRec m_format; // of the samples the resampler (or the encoder) takes now
    std::vector<PcmBlockRec> m_blocks;
    std::vector<float> m_mapped;
    std::vector<float> m_resampled;
    std::vector<float> m_scaled;
    std::vector<std::uint8_t> m_frames;
};

// Runs the pipeline over the blocks `read` gives (false: the read failed, with `result` set).
template <typename Reader>
ConversionResultRec Convert(std::int64_t length, int output, const EncoderSettingsRec& settings,
                            const std::stop_token& stop,
                            const std::function<void(std::int64_t)>& progress, Reader read)
{
    // Declared before the pipeline, which refers to it until its own destruction.
    ConversionResultRec result;
    TPipeline pipeline(output, settings, result);
    std::vector<std::uint8_t> block(ConvertBlockSize);
    std::int64_t done = 0;
    // A length of 0 skips the loop, and Finish then reports that no audio was found.
    while (pipeline.Ok() && done < length) {
        // A stop returns without Finish, so frames already written stay in the output, without the
        // tail the encoder still holds.
        if (stop.stop_requested()) {
            result.Status = ConversionStatus::Stopped;
            return result;
        }
        // The last block may be shorter: 40000 bytes are taken as 16384, 16384 and 7232.
        const auto want = static_cast<std::size_t>(
            std::min<std::int64_t>(length - done, static_cast<std::int64_t>(block.size())));
        const std::span<std::uint8_t> bytes(block.data(), want);
        if (!read(done, bytes, result))
            return result;
        if (!pipeline.Feed(bytes))
            return result;
        done += static_cast<std::int64_t>(want);
        // ConvertBytes passes an empty function, and calling one would throw.
        if (progress)
            progress(done);
    }
    if (pipeline.Ok())
        pipeline.Finish();
    return result;
}

} // namespace

void MapChannels(std::span<const float> in, std::uint8_t inChannels, std::uint8_t outChannels,
                 std::vector<float>& out)
{
    if (inChannels == outChannels) {
        out.insert(out.end(), in.begin(), in.end());
        return;
    }
    if (inChannels == 1 && outChannels == 2) {
        out.reserve(out.size() + 2 * in.size());
        for (const float sample : in) {
            out.push_back(sample);
            out.push_back(sample);
        }
        return;
    }
    if (inChannels == 2 && outChannels == 1) {
        out.reserve(out.size() + in.size() / 2);
        // The bound leaves out an odd last sample that has no partner. The mean cannot exceed the
        // louder channel: 0.5 and -0.25 give 0.125. Channel counts other than those handled above
        // and here append nothing.
        for (std::size_t i = 0; i + 1 < in.size(); i += 2)
            out.push_back(0.5F * (in[i] + in[i + 1]));
    }
}

ConversionResultRec ConvertRange(const TReadFile& input, std::int64_t start, std::int64_t end,
                                 int output, const EncoderSettingsRec& settings,
                                 const std::stop_token& stop,
                                 const std::function<void(std::int64_t)>& progress)
{
    // An end before the start counts as an empty range.
    return Convert(
        std::max<std::int64_t>(end - start, 0), output, settings, stop, progress,
        [&](std::int64_t done, std::span<std::uint8_t> bytes, ConversionResultRec& result) {
            // Cleared first, so that an errno still 0 after a failed read can be taken as the file
            // having become too short, not as a system error.
            errno = 0;
            if (input.ReadExact(start + done, bytes))
                return true;
            result.Status = ConversionStatus::ReadFailed;
            result.Reason = errno != 0 ? "read failed: " + std::generic_category().message(errno)
                                       : std::string("input shrank");
            return false;
        });
}

ConversionResultRec ConvertBytes(std::span<const std::uint8_t> stream, int output,
                                 const EncoderSettingsRec& settings, const std::stop_token& stop)
{
    return Convert(std::ssize(stream), output, settings, stop, {},
                   [&](std::int64_t done, std::span<std::uint8_t> bytes, ConversionResultRec&) {
                       // The loop asks for at most the bytes left after `done`, so the copy stays
                       // within the stream.
                       std::copy_n(stream.begin() + done, bytes.size(), bytes.begin());
                       return true;
                   });
}

} // namespace varnholt
