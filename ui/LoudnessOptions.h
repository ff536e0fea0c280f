#pragma once
// The Settings page's choice of loudness matching for a merge: off, every file to the same
// loudness, or the whole output to a target, with the target's spin box (enabled for the last).

#include "merge/MergeLoudness.h"
#include "merge/MergeRequest.h"

#include <QWidget>

class QComboBox;
class QSpinBox;

namespace varnholt {

class TLoudnessOptions : public QWidget {
    Q_OBJECT

public:
    explicit TLoudnessOptions(QWidget* parent = nullptr);

    LoudnessMode Mode() const;
    // The choice as stored in the settings file: 0 off, 1 the same loudness, 2 a target.
    int ModeIndex() const;
    void SetModeIndex(int index);
    int TargetLUFS() const;
    void SetTargetLUFS(int lufs);

    // The end message's part: "; loudness -18.1 LUFS (ReplayGain 0.1 dB)"; empty when nothing
    // was measured.
    static QString MergeEndText(const MergeLoudnessRec& loudness);
    // Its tooltip: a line per input (`names` in list order) with its loudness and gain.
    static QString MergeEndToolTip(const MergeLoudnessRec& loudness,
                                   const std::vector<std::string>& names);
    // A file's measured loudness in its details: "-20.3 LUFS, true peak -3.2 dBTP".
    static QString DetailsText(const LoudnessRec& loudness);

    QComboBox* CBLoudness = nullptr;
    QSpinBox* edLoudnessTarget = nullptr;

private:
    void CBLoudnessChange();
};

} // namespace varnholt
