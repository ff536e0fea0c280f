#pragma once
// The merge's settings for silence on the Settings page: the pause between the files and the
// trim of the silence at their ends, bound to the settings file and copied into the merge
// request.

#include <QList>
#include <QObject>
#include <QString>

class QCheckBox;
class QDoubleSpinBox;
class QSpinBox;
class QWidget;

namespace varnholt {

struct MergeRequestRec;
struct MergeResult;
class TSettingsBinding;

class TSilenceOptions : public QObject {
    Q_OBJECT
public:
    // Makes the controls, children of `group` (and this object's parent).
    explicit TSilenceOptions(QWidget* group);

    // The rows for the group's layout: the pause, the trim with its level.
    QList<QWidget*> Rows() const { return {m_pauseRow, m_trimRow}; }
    // Binds the keys "Pause Milliseconds", "Trim Silence" and "Trim Silence dB" of [Merge].
    void Bind(TSettingsBinding& settings);
    // The request's PauseSeconds, TrimSilence and TrimThresholdDb from the controls.
    void Apply(MergeRequestRec& request) const;

    // For the end message of a merge that trimmed silence: "; 8.9 s of silence trimmed from
    // 3 files", and a line per file trimmed ("name: 2952 ms at the start, 3004 ms at the
    // end"); both empty when nothing was trimmed.
    static QString TrimmedText(const MergeResult& result);
    static QString TrimmedToolTip(const MergeResult& result);
    // Seconds the pauses added to the inputs' play time, less those trimmed.
    static double PlayTimeChange(const MergeResult& result);

private:
    QWidget* m_pauseRow;
    QDoubleSpinBox* m_pause;
    QWidget* m_trimRow;
    QCheckBox* m_trim;
    QSpinBox* m_level;
};

} // namespace varnholt
