#pragma once
// Even loudness across the inputs of a merge: each input's range measured (several at once, on
// the machine's cores), the whole-step gain each one gets while it is copied, and the output's
// loudness after those gains, as the ReplayGain tags and the LAME extension carry it.

#include "codec/Loudness.h"

#include "formats/FileAccess.h"
#include "merge/MergeRequest.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

namespace varnholt {

class TID3v2;

// A range of a file to measure.
struct LoudnessRangeInfo {
    std::string FileName;
    std::int64_t Start = 0;
    std::int64_t End = -1;                   // -1: to the file's end
    std::optional<FileIdentityRec> Identity; // the file it must still be, when known
};

struct InputsLoudnessRec {
    LoudnessStatus Status = LoudnessStatus::Done;
    std::string FileName; // Failed: the input and why
    std::string Reason;
    std::vector<LoudnessRec> Inputs; // one per range, in order
    // With each range on its own (MeasureInputs' `eachOnItsOwn`): why a range failed, empty for
    // one measured.
    std::vector<std::string> Failures;
};

// Measures `ranges` on up to `threads` threads at once (0: one per core). `progress` is called on
// the calling thread with the bytes measured so far over all ranges, whenever that grows. A stop
// request ends every measure within one block (Stopped); the first failure ends the others
// (Failed: a file that cannot be opened, changed, or cannot be decoded), unless `eachOnItsOwn`:
// then each failure is noted in Failures and the others go on.
InputsLoudnessRec MeasureInputs(const std::vector<LoudnessRangeInfo>& ranges,
                                const std::stop_token& stop,
                                const std::function<void(std::int64_t)>& progress = {},
                                unsigned threads = 0, bool eachOnItsOwn = false);

// The loudest true peak a part may reach after its gain, in dBTP.
inline constexpr double PeakCeilingDBTP = -1.0;
// The ReplayGain reference loudness, in LUFS.
inline constexpr double ReplayGainReferenceLUFS = -18.0;

// One input's gain: whole steps of its frames' gain fields (or, for an input that is converted,
// GainDB on its samples).
struct InputGainInfo {
    int Steps = 0;
    double GainDB = 0;
    bool HeldBack = false; // fewer steps than wanted: its true peak, or its gain fields' range
};

// The level every input is brought to: the target, or for Match the loudness of all inputs
// together (their energy weighted by play time), so that the output keeps the loudness it had.
// nullopt when no input has a loudness.
std::optional<double> CommonLevel(const std::vector<LoudnessRec>& inputs, LoudnessMode mode,
                                  double targetLUFS);

// Each input's gain toward `level`: the whole steps nearest it, fewer where a step would lift
// the true peak above PeakCeilingDBTP or hold a gain field at the end of its range; none for a
// silent input, one not measured or of Layer I. `converted` inputs (one flag per input, may be
// empty) get the exact gain in dB instead, within the same peak ceiling.
std::vector<InputGainInfo> ChooseGains(const std::vector<LoudnessRec>& inputs, double level,
                                       const std::vector<bool>& converted = {});

// The output's loudness and true peak after the gains, from the measures (energy weighted by
// play time); nullopt when no input has a loudness.
struct OutputLoudnessInfo {
    double LUFS = 0;
    double TruePeak = 0; // linear
    // ReplayGain: the track gain in dB toward the reference, and the peak.
    double TrackGainDB() const { return ReplayGainReferenceLUFS - LUFS; }
};
std::optional<OutputLoudnessInfo> OutputLoudness(const std::vector<LoudnessRec>& inputs,
                                                 const std::vector<InputGainInfo>& gains);

// The texts of the ReplayGain tags as players read them: "-3.21 dB", "0.912345".
std::string ReplayGainText(double gainDB);
std::string ReplayPeakText(double peak);

// Puts the TXXX frames REPLAYGAIN_TRACK_GAIN and REPLAYGAIN_TRACK_PEAK into `tag` with the values
// of `output`; with the longest values they can take when `reserve` (the tag's room is set
// before the measure); none when `output` is nullopt otherwise.
void SetReplayGainTags(TID3v2& tag, const std::optional<OutputLoudnessInfo>& output,
                       bool reserve = false);

} // namespace varnholt
