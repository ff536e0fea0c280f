#pragma once
// The Settings page's choice of loudness matching for a merge: off, every file to the same
// loudness, or the whole output to a target, with the target's spin box (enabled for the last).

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

    QComboBox* CBLoudness = nullptr;
    QSpinBox* edLoudnessTarget = nullptr;

private:
    void CBLoudnessChange();
};

} // namespace varnholt
