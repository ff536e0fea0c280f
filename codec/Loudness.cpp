/*
 * Decodes a stretch of MPEG audio and gathers its loudness, true peak and gain fields.
 * MeasureRange and MeasureBytes differ mainly in the reader they hand to Measure, whose loop gives
 * the same bytes first to the gain scan and then to the decoder, and the decoded blocks to Take.
 * Take makes the libebur128 state or adapts it to a new format. One result record goes through all
 * steps, so a stop or failure returns at once with Valid still false.
 */
#include "codec/Loudness.h"

#include "codec/Decoder.h"

#include "formats/FileAccess.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <ebur128.h>
#include <memory>
#include <system_error>
#include <vector>

namespace varnholt {

namespace {

struct StateDeleter {
    void operator()(ebur128_state* state) const { ebur128_destroy(&state); }
};
using StatePtr = std::unique_ptr<ebur128_state, StateDeleter>;

// The histogram keeps the memory of the integrated loudness fixed (its steps: 0.1 LU).
constexpr int Mode = EBUR128_MODE_I | EBUR128_MODE_TRUE_PEAK | EBUR128_MODE_HISTOGRAM;

// Reads the next `bytes` of the stream, `done` bytes into it; false (with `result` saying why)
// when that fails.
using ReadBlock =
    std::function<bool(std::int64_t done, std::span<std::uint8_t> bytes, LoudnessResultRec&)>;

// The measure of `format`'s blocks, made or changed when the format first comes or changes.
bool Take(StatePtr& state, PcmFormatRec& format, const PcmBlockRec& block,
          LoudnessResultRec& result)
{
    // Without channels the division below would be by zero. A skipped block makes no state, so a
    // null state tells Measure that nothing was decoded.
    if (block.Samples.empty() || block.Format.Channels == 0)
        return true;
    if (!state) {
        state.reset(ebur128_init(block.Format.Channels, block.Format.SampleRate, Mode));
        if (!state) {
            result.Status = LoudnessStatus::Failed;
            result.Reason = "cannot measure: out of memory";
            return false;
        }
    } else if (!(block.Format == format)) {
        // The peaks of the earlier part, which a change of the measure's set-up clears.
        for (unsigned ch = 0; ch < format.Channels; ++ch) {
            // `format` still describes the earlier part here, so its channel count fits the state
            // until the change below.
            double peak = 0;
            if (ebur128_true_peak(state.get(), ch, &peak) == EBUR128_SUCCESS)
                result.Loudness.TruePeak = std::max(result.Loudness.TruePeak, peak);
        }
        ebur128_change_parameters(state.get(), block.Format.Channels, block.Format.SampleRate);
    }
    format = block.Format;
    // libebur128 counts frames, not samples: 2304 interleaved stereo samples are 1152 frames.
    ebur128_add_frames_float(state.get(), block.Samples.data(),
                             block.Samples.size() / block.Format.Channels);
    return true;
}

LoudnessResultRec Measure(std::int64_t length, const std::stop_token& stop,
                          const std::function<void(std::int64_t)>& progress, const ReadBlock& read)
{
    LoudnessResultRec result;
    TDecoder decoder;
    if (!decoder.Valid()) {
        result.Status = LoudnessStatus::Failed;
        result.Reason = "cannot decode: " + decoder.Error();
        return result;
    }
    StatePtr state;
    PcmFormatRec format;
    TFrameGainStream gains;
    gains.Start(0);
    std::vector<std::uint8_t> buffer(LoudnessBlockSize);
    std::vector<PcmBlockRec> blocks;
    for (std::int64_t done = 0; done < length;) {
        if (stop.stop_requested()) {
            result.Status = LoudnessStatus::Stopped;
            return result;
        }
        // The last block is cut to what is left: 40000 bytes are read as 16384, 16384 and 7232.
        const auto count =
            static_cast<std::size_t>(std::min<std::int64_t>(length - done, std::ssize(buffer)));
        const std::span<std::uint8_t> bytes(buffer.data(), count);
        if (!read(done, bytes, result))
            return result;
        gains.Feed(bytes);
        // 0 means no layer found yet; the first one found stays, even if later frames have
        // another.
        if (result.Loudness.LayerIndex == 0 && gains.Fields().LayerIndex != 0)
            result.Loudness.LayerIndex = gains.Fields().LayerIndex;
        blocks.clear();
        if (!decoder.Feed(bytes, blocks)) {
            result.Status = LoudnessStatus::Failed;
            result.Reason = "cannot decode: " + decoder.Error();
            return result;
        }
        for (const PcmBlockRec& block : blocks)
            if (!Take(state, format, block, result))
                return result;
        done += static_cast<std::int64_t>(count);
        // MeasureBytes passes an empty function, and calling that would throw.
        if (progress)
            progress(done);
    }
    result.Loudness.Gain = gains.Fields();
    if (result.Loudness.LayerIndex == 0)
        result.Loudness.LayerIndex = gains.Fields().LayerIndex;
    if (!state)
        return result; // nothing decoded
    result.Loudness.Valid = true;
    result.Loudness.Seconds =
        format.SampleRate == 0 ? 0.0
                               : static_cast<double>(decoder.SamplesDecoded()) / format.SampleRate;
    // The state holds peaks only since the last format change; the maximum joins them with those
    // Take saved.
    for (unsigned ch = 0; ch < format.Channels; ++ch) {
        double peak = 0;
        if (ebur128_true_peak(state.get(), ch, &peak) == EBUR128_SUCCESS)
            result.Loudness.TruePeak = std::max(result.Loudness.TruePeak, peak);
    }
    double lufs = 0;
    // With no block above the gate libebur128 reports minus infinity. The result then stays Valid
    // and keeps its default of -70 LUFS.
    if (ebur128_loudness_global(state.get(), &lufs) != EBUR128_SUCCESS || !std::isfinite(lufs)) {
        result.Loudness.Silent = true;
        return result;
    }
    result.Loudness.IntegratedLUFS = lufs;
    return result;
}

} // namespace

double TruePeakDBTP(double truePeak)
{
    // Full scale 1 gives 0, 0.5 about -6. The floor meets the curve, as 1e-5 is -100 dB, and keeps
    // log10 away from 0.
    return truePeak > 1e-5 ? 20.0 * std::log10(truePeak) : -100.0;
}

LoudnessResultRec MeasureRange(const TReadFile& input, std::int64_t start, std::int64_t end,
                               const std::stop_token& stop,
                               const std::function<void(std::int64_t)>& progress)
{
    return Measure(
        std::max<std::int64_t>(end - start, 0), stop, progress,
        [&](std::int64_t done, std::span<std::uint8_t> bytes, LoudnessResultRec& result) {
            // Cleared first, so that a value left by an earlier call isn't reported as this read's
            // error; if it is still 0 after a failed read, the reason is "input shrank".
            errno = 0;
            if (input.ReadExact(start + done, bytes))
                return true;
            result.Status = LoudnessStatus::Failed;
            result.Reason = errno != 0 ? "read failed: " + std::generic_category().message(errno)
                                       : std::string("input shrank");
            return false;
        });
}

LoudnessResultRec MeasureBytes(std::span<const std::uint8_t> stream, const std::stop_token& stop)
{
    return Measure(std::ssize(stream), stop, {},
                   [&](std::int64_t done, std::span<std::uint8_t> bytes, LoudnessResultRec&) {
                       // Needs no bounds check: Measure never asks beyond the length it was given,
                       // here the stream's size.
                       std::copy_n(stream.begin() + done, bytes.size(), bytes.begin());
                       return true;
                   });
}

} // namespace varnholt
