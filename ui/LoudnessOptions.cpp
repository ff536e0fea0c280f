/*
 * Puts a combo box for the loudness mode beside a spin box for the target, and turns measured
 * loudness into display texts. The combo box's index is the one record of the mode: Mode,
 * ModeIndex and SetModeIndex work on it, and each change of it runs CBLoudnessChange, which
 * enables or disables the spin box. The text methods are static and use only their arguments, so
 * they need no widget.
 */
#include "ui/LoudnessOptions.h"

#include <QComboBox>
#include <QDir>
#include <QHBoxLayout>
#include <QLabel>
#include <QSpinBox>

#include <algorithm>

namespace varnholt {

TLoudnessOptions::TLoudnessOptions(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("LoudnessOptions"));
    auto* label = new QLabel(tr("L&oudness:"), this);
    CBLoudness = new QComboBox(this);
    CBLoudness->setObjectName(QStringLiteral("CBLoudness"));
    // The order is a contract: Mode maps these positions to LoudnessMode, and SetModeIndex accepts
    // 0 to 2.
    CBLoudness->addItems(
        {tr("Off"), tr("Every file to the same loudness"), tr("The whole output to a target")});
    CBLoudness->setToolTip(
        tr("Evens out the loudness of the joined files without re-encoding, in steps of 1.5 dB "
           "(MP3) or 2 dB (MP2), and writes the output's ReplayGain tags"));
    label->setBuddy(CBLoudness);
    edLoudnessTarget = new QSpinBox(this);
    edLoudnessTarget->setObjectName(QStringLiteral("edLoudnessTarget"));
    // The range has to come before the value: a new spin box starts at 0 to 99 and would turn -18
    // into 0.
    edLoudnessTarget->setRange(-40, -5);
    edLoudnessTarget->setValue(-18);
    edLoudnessTarget->setSuffix(tr(" LUFS"));
    edLoudnessTarget->setToolTip(tr("The loudness of the whole output"));
    edLoudnessTarget->setAccessibleName(tr("Loudness target"));
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(label);
    layout->addWidget(CBLoudness, 1);
    layout->addWidget(edLoudnessTarget);
    connect(CBLoudness, &QComboBox::currentIndexChanged, this, &TLoudnessOptions::CBLoudnessChange);
    // The first item was selected before the signal was connected, so the spin box is brought into
    // line with "Off" here.
    CBLoudnessChange();
}

LoudnessMode TLoudnessOptions::Mode() const
{
    switch (CBLoudness->currentIndex()) {
    case 1:
        return LoudnessMode::Match;
    case 2:
        return LoudnessMode::Target;
    // Also covers -1, the index of a combo box with no selection.
    default:
        return LoudnessMode::Off;
    }
}

int TLoudnessOptions::ModeIndex() const
{
    return CBLoudness->currentIndex();
}

void TLoudnessOptions::SetModeIndex(int index)
{
    // An index out of range goes to the nearest choice: 7 becomes 2, -1 becomes 0.
    CBLoudness->setCurrentIndex(std::clamp(index, 0, 2));
}

int TLoudnessOptions::TargetLUFS() const
{
    return edLoudnessTarget->value();
}

void TLoudnessOptions::SetTargetLUFS(int lufs)
{
    // The spin box limits the value to its range, so -60 is kept as -40.
    edLoudnessTarget->setValue(lufs);
}

QString TLoudnessOptions::MergeEndText(const MergeLoudnessRec& loudness)
{
    if (!loudness.Output)
        return {};
    return tr("; loudness %1 LUFS (ReplayGain %2 dB)")
        .arg(loudness.Output->LUFS, 0, 'f', 1)
        .arg(loudness.Output->TrackGainDB(), 0, 'f', 2);
}

QString TLoudnessOptions::MergeEndToolTip(const MergeLoudnessRec& loudness,
                                          const std::vector<std::string>& names)
{
    QStringList lines;
    // Inputs and names are paired by position; the shorter list ends the loop.
    for (std::size_t i = 0; i < loudness.Inputs.size() && i < names.size(); ++i) {
        const QString name = QDir::toNativeSeparators(QString::fromStdString(names[i]));
        const LoudnessRec& input = loudness.Inputs[i];
        if (!input.Valid || input.Silent) {
            lines << tr("%1: not measured (no sound)").arg(name);
            continue;
        }
        // Gains may be shorter than Inputs; a default InputGainInfo then fills in.
        const InputGainInfo gain = i < loudness.Gains.size() ? loudness.Gains[i] : InputGainInfo{};
        QString line = tr("%1: %2 LUFS, gain %3 dB")
                           .arg(name)
                           .arg(input.IntegratedLUFS, 0, 'f', 1)
                           .arg(gain.GainDB, 0, 'f', 1);
        if (gain.HeldBack)
            line = tr("%1 (held back by its true peak or its frames' gain range)").arg(line);
        lines << line;
    }
    return tr("Loudness of each file and the gain applied:\n%1").arg(lines.join("\n"));
}

QString TLoudnessOptions::DetailsText(const LoudnessRec& loudness)
{
    return tr("%1 LUFS, true peak %2 dBTP")
        .arg(loudness.IntegratedLUFS, 0, 'f', 1)
        .arg(TruePeakDBTP(loudness.TruePeak), 0, 'f', 1);
}

void TLoudnessOptions::CBLoudnessChange()
{
    // A disabled spin box keeps its value, so TargetLUFS still returns it in the other modes.
    edLoudnessTarget->setEnabled(Mode() == LoudnessMode::Target);
}

} // namespace varnholt
