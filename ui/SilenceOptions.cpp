/*
 * Builds one row of controls for the pause between files and one for trimming silence, and carries
 * their values to the settings and into a merge request. Bind ties the controls to their keys, and
 * Apply copies their present state into a request before a merge. The other methods work from a
 * merge's result alone: they word what was trimmed and work out how the play time changed, without
 * reading the controls.
 */
#include "ui/SilenceOptions.h"

#include "formats/FrameWalker.h"
#include "merge/MergeRequest.h"
#include "merge/TMergeThread.h"
#include "ui/FMainParts.h"
#include "ui/SettingsBinding.h"

#include <QCheckBox>
#include <QDir>
#include <QDoubleSpinBox>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QSpinBox>
#include <QStringList>
#include <QWidget>

#include <cmath>

namespace varnholt {

using mainform::Describe;

namespace {

// A row of controls without margins of its own, so that it lines up with the group's options.
QWidget* Row(QWidget* parent, const QList<QWidget*>& widgets)
{
    auto* row = new QWidget(parent);
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    for (QWidget* widget : widgets) {
        // The controls are made without a parent; from here the row owns them and deletes them
        // with itself.
        widget->setParent(row);
        layout->addWidget(widget);
    }
    // Takes up the spare width, so the controls stay together at the row's start.
    layout->addStretch(1);
    return row;
}

} // namespace

TSilenceOptions::TSilenceOptions(QWidget* group) : QObject(group)
{
    auto* pauseLabel = new QLabel(tr("&Pause between files:"));
    m_pause = new QDoubleSpinBox;
    m_pause->setObjectName(QStringLiteral("edPauseSeconds"));
    m_pause->setRange(0.0, 60.0);
    m_pause->setDecimals(1);
    m_pause->setSingleStep(0.5);
    m_pause->setSuffix(tr(" s"));
    pauseLabel->setBuddy(m_pause);
    Describe(m_pause, tr("Pause between files"),
             tr("Seconds of silence put between every two files, in the output's own format"));
    m_pauseRow = Row(group, {pauseLabel, m_pause});
    m_pauseRow->setObjectName(QStringLiteral("PauseRow"));
    m_pauseRow->setFocusProxy(m_pause); // Tab reaches the row's control

    m_trim = new QCheckBox(tr("T&rim silence at the ends of each file"));
    m_trim->setObjectName(QStringLiteral("CBTrimSilence"));
    Describe(m_trim, {},
             tr("Leaves out the frames at the start and end of each file that stay below the "
                "level"));
    m_level = new QSpinBox;
    m_level->setObjectName(QStringLiteral("edTrimThreshold"));
    // The range must be set before the value: a new spin box allows 0 to 99 and would clamp -60 to
    // 0.
    m_level->setRange(-120, 0);
    m_level->setValue(-60);
    m_level->setSuffix(tr(" dBFS"));
    // Matches the check box, which starts unchecked. The toggled signal comes only on a change, so
    // it would not set this first state.
    m_level->setEnabled(false);
    Describe(m_level, tr("Silence level"),
             tr("Samples below this level count as silence when the ends are trimmed"));
    m_trimRow = Row(group, {m_trim, m_level});
    m_trimRow->setObjectName(QStringLiteral("TrimRow"));
    m_trimRow->setFocusProxy(m_trim);
    connect(m_trim, &QCheckBox::toggled, m_level, &QSpinBox::setEnabled);
}

void TSilenceOptions::Bind(TSettingsBinding& settings)
{
    // Stored as whole milliseconds, shown as seconds with one decimal: 1240 is shown as 1.2 and
    // saved as 1200, and 90000 is clamped to 60.0. Rounding, not truncating, keeps a product just
    // below a whole number from losing a millisecond.
    settings.BindInteger(
        "Merge", "Pause Milliseconds", 0,
        [this](int value) { m_pause->setValue(static_cast<double>(value) / 1000.0); },
        [this] { return static_cast<int>(std::lround(m_pause->value() * 1000.0)); });
    // Loading a change here emits toggled, which enables or disables the level as a click would.
    settings.BindButton("Merge", "Trim Silence", false, m_trim);
    settings.BindInteger(
        "Merge", "Trim Silence dB", -60, [this](int value) { m_level->setValue(value); },
        [this] { return m_level->value(); });
}

QString TSilenceOptions::TrimmedText(const MergeResult& result)
{
    double ms = 0;
    qsizetype files = 0;
    for (const SilenceTrimInfo& trim : result.Trims)
        if (trim.StartFrames > 0 || trim.EndFrames > 0) {
            // Both ends of a file count as one file: 400 ms and 800 ms trimmed from a single file
            // give "1.2 s" and "1 file".
            ms += trim.StartMs() + trim.EndMs();
            ++files;
        }
    // An empty text lets the result be appended to a message without a stray "; ".
    if (files == 0)
        return {};
    return files == 1 ? tr("; %1 s of silence trimmed from 1 file").arg(ms / 1000.0, 0, 'f', 1)
                      : tr("; %1 s of silence trimmed from %2 files")
                            .arg(ms / 1000.0, 0, 'f', 1)
                            .arg(files);
}

QString TSilenceOptions::TrimmedToolTip(const MergeResult& result)
{
    QStringList lines;
    for (const SilenceTrimInfo& trim : result.Trims) {
        if (trim.StartFrames == 0 && trim.EndFrames == 0)
            continue;
        lines << tr("%1: %2 ms at the start, %3 ms at the end")
                     .arg(QFileInfo(QString::fromStdString(trim.FileName)).fileName())
                     .arg(std::llround(trim.StartMs()))
                     .arg(std::llround(trim.EndMs()));
    }
    return lines.isEmpty() ? QString() : tr("Silence trimmed:\n%1").arg(lines.join("\n"));
}

double TSilenceOptions::PlayTimeChange(const MergeResult& result)
{
    // Pauses add and trims subtract, so the sum is negative when more was trimmed than inserted:
    // two pauses of 2 s and 1200 ms trimmed give 2.8.
    double seconds = 0;
    for (const std::int64_t ticks : result.InputPauseTicks)
        seconds += static_cast<double>(ticks) / static_cast<double>(TicksPerSecond);
    for (const SilenceTrimInfo& trim : result.Trims)
        seconds -= (trim.StartMs() + trim.EndMs()) / 1000.0;
    return seconds;
}

void TSilenceOptions::Apply(MergeRequestRec& request) const
{
    // In seconds here, unlike the milliseconds of the settings key.
    request.PauseSeconds = m_pause->value();
    request.TrimSilence = m_trim->isChecked();
    // Filled in even while trimming is off; TrimSilence tells whether it was asked for.
    request.TrimThresholdDb = m_level->value();
}

} // namespace varnholt
