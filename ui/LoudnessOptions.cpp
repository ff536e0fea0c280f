#include "ui/LoudnessOptions.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QSpinBox>

#include <algorithm>

namespace varnholt {

TLoudnessOptions::TLoudnessOptions(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("LoudnessOptions"));
    auto* label = new QLabel(tr("Lo&udness:"), this);
    CBLoudness = new QComboBox(this);
    CBLoudness->setObjectName(QStringLiteral("CBLoudness"));
    CBLoudness->addItems({tr("Off"), tr("Every file to the same loudness"),
                          tr("The whole output to a target")});
    CBLoudness->setToolTip(
        tr("Evens out the loudness of the joined files without re-encoding, in steps of 1.5 dB "
           "(MP3) or 2 dB (MP2), and writes the output's ReplayGain tags"));
    label->setBuddy(CBLoudness);
    edLoudnessTarget = new QSpinBox(this);
    edLoudnessTarget->setObjectName(QStringLiteral("edLoudnessTarget"));
    edLoudnessTarget->setRange(-40, -5);
    edLoudnessTarget->setValue(-18);
    edLoudnessTarget->setSuffix(tr(" LUFS"));
    edLoudnessTarget->setToolTip(tr("The loudness of the whole output"));
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(label);
    layout->addWidget(CBLoudness, 1);
    layout->addWidget(edLoudnessTarget);
    connect(CBLoudness, &QComboBox::currentIndexChanged, this,
            &TLoudnessOptions::CBLoudnessChange);
    CBLoudnessChange();
}

LoudnessMode TLoudnessOptions::Mode() const
{
    switch (CBLoudness->currentIndex()) {
    case 1:
        return LoudnessMode::Match;
    case 2:
        return LoudnessMode::Target;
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
    CBLoudness->setCurrentIndex(std::clamp(index, 0, 2));
}

int TLoudnessOptions::TargetLUFS() const
{
    return edLoudnessTarget->value();
}

void TLoudnessOptions::SetTargetLUFS(int lufs)
{
    edLoudnessTarget->setValue(lufs);
}

void TLoudnessOptions::CBLoudnessChange()
{
    edLoudnessTarget->setEnabled(Mode() == LoudnessMode::Target);
}

} // namespace varnholt
