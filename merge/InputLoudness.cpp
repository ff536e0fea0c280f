/*
 * Measures the loudness of file ranges in parallel and works out gains and ReplayGain texts from
 * it. The results feed one another: MeasureInputs gives a record per range, CommonLevel a level
 * for them, ChooseGains a gain per input towards that level, and OutputLoudness the loudness and
 * peak of the joined result, which SetReplayGainTags stores. Records, gains and conversion flags
 * are matched by index, so their order must be kept. Only the measuring runs on several threads;
 * the later steps work on their arguments alone.
 */
#include "merge/InputLoudness.h"

#include "formats/ID3v2.h"
#include "merge/ParallelWork.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <thread>

namespace varnholt {

namespace {

using SharedRec = ParallelWorkRec;

// With `failure` set, a range that fails leaves its reason there and returns true as if it were
// done, so it does not count against the others. With null, the first failure goes into `shared`
// and the result is false. A stop gives false in both cases, without a reason.
bool MeasureOne(const LoudnessRangeInfo& range, const std::stop_token& stop, SharedRec& shared,
                LoudnessRec& out, std::string* failure)
{
    const auto fail = [&](std::string reason) {
        if (failure != nullptr) {
            *failure = std::move(reason);
            return true;
        }
        const std::lock_guard lock(shared.Mutex);
        if (!shared.Failed) {
            shared.Failed = true;
            shared.FileName = range.FileName;
            shared.Reason = std::move(reason);
        }
        return false;
    };
    TReadFile input;
    if (!input.Open(range.FileName))
        return fail(input.WrongKind() ? std::string("not a regular file")
                                      : "cannot open: " + input.ErrorText());
    // The range was set for the file as analysed, so its offsets mean nothing in a changed one.
    if (range.Identity && !(*range.Identity == input.Identity()))
        return fail("changed since it was analysed");
    // A negative End means up to the end of the file, and one beyond it is cut: 5000 in a file of
    // 4000 bytes gives 4000.
    const std::int64_t end = range.End < 0 ? input.Length() : std::min(range.End, input.Length());
    std::int64_t reported = 0;
    const LoudnessResultRec result =
        MeasureRange(input, range.Start, end, stop, [&](std::int64_t done) {
            {
                const std::lock_guard lock(shared.Mutex);
                // `done` is this range's running total; only what is new since the last report is
                // added to the sum over all ranges.
                shared.BytesDone += done - reported;
            }
            reported = done;
            shared.Changed.notify_all();
        });
    switch (result.Status) {
    case LoudnessStatus::Done:
        out = result.Loudness;
        return true;
    case LoudnessStatus::Stopped:
        return false;
    case LoudnessStatus::Failed:
        break;
    }
    return fail(result.Reason);
}

double StepDB(const LoudnessRec& input)
{
    return GainStepDB(input.LayerIndex);
}

bool Measured(const LoudnessRec& input)
{
    // Silent inputs neither pull the common level down nor get a gain.
    return input.Valid && !input.Silent;
}

} // namespace

InputsLoudnessRec MeasureInputs(const std::vector<LoudnessRangeInfo>& ranges,
                                const std::stop_token& stop,
                                const std::function<void(std::int64_t)>& progress, unsigned threads,
                                bool eachOnItsOwn)
{
    InputsLoudnessRec result;
    // Sized before the threads start, so each writes to its own element without a lock.
    result.Inputs.resize(ranges.size());
    result.Failures.resize(ranges.size());
    if (ranges.empty())
        return result;
    SharedRec shared;
    RunInParallel(ranges.size(), threads, stop, shared, progress,
                  [&](std::size_t i, const std::stop_token& cancel) {
                      return MeasureOne(ranges[i], cancel, shared, result.Inputs[i],
                                        eachOnItsOwn ? &result.Failures[i] : nullptr);
                  });
    // With `eachOnItsOwn`, MeasureOne leaves Failed alone, so the status can be Done although
    // ranges failed; the caller has to look at Failures.
    if (shared.Failed) {
        result.Status = LoudnessStatus::Failed;
        result.FileName = shared.FileName;
        result.Reason = shared.Reason;
    } else if (stop.stop_requested()) {
        result.Status = LoudnessStatus::Stopped;
    }
    return result;
}

std::optional<double> CommonLevel(const std::vector<LoudnessRec>& inputs, LoudnessMode mode,
                                  double targetLUFS)
{
    double energy = 0;
    double seconds = 0;
    for (const LoudnessRec& input : inputs)
        if (Measured(input)) {
            // LUFS is logarithmic, so energies are averaged, weighted by duration. 60 s at -10 and
            // 60 s at -20 give 10 * log10((0.1 + 0.01) / 2), about -12.6 and not -15.
            energy += input.Seconds * std::pow(10.0, input.IntegratedLUFS / 10.0);
            seconds += input.Seconds;
        }
    // Without a measured input there is no level, in Target mode either; this also keeps the
    // division below from a zero.
    if (seconds <= 0)
        return std::nullopt;
    if (mode == LoudnessMode::Target)
        return targetLUFS;
    return 10.0 * std::log10(energy / seconds);
}

std::vector<InputGainInfo> ChooseGains(const std::vector<LoudnessRec>& inputs, double level,
                                       const std::vector<bool>& converted)
{
    std::vector<InputGainInfo> gains(inputs.size());
    for (std::size_t i = 0; i < inputs.size(); ++i) {
        const LoudnessRec& input = inputs[i];
        InputGainInfo& gain = gains[i];
        if (!Measured(input))
            continue;
        // Positive when the input has to become louder: a level of -14 and an input at -20 give +6
        // dB.
        const double wanted = level - input.IntegratedLUFS;
        // The room below the ceiling; a part already above it is not made louder.
        const double room = std::max(PeakCeilingDBTP - TruePeakDBTP(input.TruePeak), 0.0);
        // A converted input is encoded anew and can take any gain, so no steps apply: 6 dB wanted
        // with 2.5 dB of room gives 2.5, held back. A `converted` shorter than the inputs counts
        // as false for the rest.
        if (i < converted.size() && converted[i]) {
            gain.GainDB = std::min(wanted, room);
            gain.HeldBack = gain.GainDB < wanted - 1e-9;
            continue;
        }
        if (input.LayerIndex != 1 && input.LayerIndex != 2)
            continue; // Layer I frames have no field that is changed
        const double step = StepDB(input);
        // Rounded to the nearest step. With a step of 1.5 dB, 4 dB wanted is 2.67 and gives 3
        // steps, 4.5 dB in effect.
        const int wantedSteps = static_cast<int>(std::lround(wanted / step));
        int steps = wantedSteps;
        // Only a raise is limited by the peak, and the room is rounded down: 4 dB of room at 1.5
        // dB a step allows 2 steps. The small addend keeps a room of exactly n steps from losing
        // one to rounding error.
        if (steps > 0)
            steps = std::min(steps, static_cast<int>(std::floor(room / step + 1e-9)));
        // The input's own Gain record limits both directions, so a lowering can be held back too.
        steps = std::clamp(steps, -StepsDownWithin(input.Gain), StepsUpWithin(input.Gain));
        gain.Steps = steps;
        gain.GainDB = steps * step;
        gain.HeldBack = steps != wantedSteps;
    }
    return gains;
}

std::optional<OutputLoudnessInfo> OutputLoudness(const std::vector<LoudnessRec>& inputs,
                                                 const std::vector<InputGainInfo>& gains)
{
    double energy = 0;
    double seconds = 0;
    OutputLoudnessInfo output;
    for (std::size_t i = 0; i < inputs.size(); ++i) {
        const LoudnessRec& input = inputs[i];
        if (!input.Valid)
            continue;
        // An input without an entry in `gains` counts as unchanged.
        const double gainDB = i < gains.size() ? gains[i].GainDB : 0.0;
        // The peak is an amplitude, hence 20 here and 10 for the energy below: 0.5 raised by 6 dB
        // is about 0.998. This comes before the Silent check, so silent inputs still count for the
        // peak.
        output.TruePeak = std::max(output.TruePeak, input.TruePeak * std::pow(10.0, gainDB / 20));
        if (input.Silent)
            continue;
        energy += input.Seconds * std::pow(10.0, (input.IntegratedLUFS + gainDB) / 10.0);
        seconds += input.Seconds;
    }
    // If nothing but silence is left, there is no result, even though a peak was gathered.
    if (seconds <= 0)
        return std::nullopt;
    output.LUFS = 10.0 * std::log10(energy / seconds);
    return output;
}

std::string ReplayGainText(double gainDB)
{
    char text[32];
    // Values that would round to zero are set to it, so -0.003 prints as "0.00 dB" and not "-0.00
    // dB".
    std::snprintf(text, sizeof text, "%.2f dB", std::abs(gainDB) < 0.005 ? 0.0 : gainDB);
    return text;
}

std::string ReplayPeakText(double peak)
{
    char text[32];
    // The clamp leaves one digit before the point, so the text always has eight characters: 0.5
    // gives "0.500000".
    std::snprintf(text, sizeof text, "%.6f", std::clamp(peak, 0.0, 9.999999));
    return text;
}

void SetReplayGainTags(TID3v2& tag, const std::optional<OutputLoudnessInfo>& output, bool reserve)
{
    std::vector<UserTextInfo> texts = tag.UserTexts();
    // Old values go first, so the tag never ends up with two of either; all other texts keep their
    // order.
    std::erase_if(texts, [](const UserTextInfo& text) {
        return text.Description == "REPLAYGAIN_TRACK_GAIN" ||
               text.Description == "REPLAYGAIN_TRACK_PEAK";
    });
    // With nothing to write and no room to keep, removing the old values is all that happens.
    if (!output && !reserve) {
        tag.SetUserTexts(std::move(texts));
        return;
    }
    // Without a result, placeholders hold the room. "-100.00 dB" is at least as long as any gain
    // text between -999.99 and 999.99, and the peak text has a fixed length, so real values fit in
    // the same space later.
    texts.push_back({"REPLAYGAIN_TRACK_GAIN",
                     output ? ReplayGainText(output->TrackGainDB()) : ReplayGainText(-100)});
    texts.push_back(
        {"REPLAYGAIN_TRACK_PEAK", output ? ReplayPeakText(output->TruePeak) : ReplayPeakText(9)});
    tag.SetUserTexts(std::move(texts));
}

} // namespace varnholt
