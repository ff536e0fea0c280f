/*
 * Keeps a list of bindings, each a section, a key, a default and two functions that set and read a
 * control. The Bind methods append to the list, Load walks it to push values into the controls,
 * and Save walks it to pull them back out. A key bound after Load keeps its control's state until
 * the next Load. Load and Save each record a reason on failure, which the two message methods join
 * with the file's path.
 */
#include "ui/SettingsBinding.h"

#include "ui/IniFile.h"

#include <QAbstractButton>
#include <QCoreApplication>
#include <QDir>
#include <QFile>

#include <utility>

namespace varnholt {

void SetButtonChecked(QAbstractButton* button, bool checked)
{
    if (button->isChecked() == checked)
        return;
    // Radio buttons are auto-exclusive by default; check boxes are not and take the plain path
    // below.
    if (!checked && button->autoExclusive()) {
        // Qt keeps one button of an exclusive group selected; clearing needs the rule off.
        button->setAutoExclusive(false);
        button->setChecked(false);
        // Back on at once, so that selecting a button clears its siblings again.
        button->setAutoExclusive(true);
        return;
    }
    button->setChecked(checked);
}

TSettingsBinding::TSettingsBinding() : TSettingsBinding(DefaultFileName()) {}

TSettingsBinding::TSettingsBinding(QString fileName) : m_fileName(std::move(fileName)) {}

QString TSettingsBinding::DefaultFileName()
{
    QString base = qEnvironmentVariable("XDG_CONFIG_HOME");
    if (base.isEmpty() || QDir::isRelativePath(base))
        base = QDir::homePath() + QStringLiteral("/.config");
    return base + QStringLiteral("/varnholt/varnholt.ini");
}

void TSettingsBinding::BindInteger(std::string section, std::string key, int defaultValue,
                                   std::function<void(int)> apply, std::function<int()> current)
{
    m_bindings.push_back({std::move(section), std::move(key), defaultValue, false, std::move(apply),
                          std::move(current)});
}

void TSettingsBinding::BindButton(std::string section, std::string key, bool defaultValue,
                                  QAbstractButton* button)
{
    // The button is captured as a bare pointer, so it must outlive every Load and Save of this
    // object.
    m_bindings.push_back({std::move(section), std::move(key), defaultValue ? 1 : 0, true,
                          [button](int value) { SetButtonChecked(button, value != 0); },
                          [button] { return button->isChecked() ? 1 : 0; }});
}

bool TSettingsBinding::Load()
{
    TIniFile ini;
    ini.Load(QFile::encodeName(m_fileName).toStdString()); // a missing file gives the defaults
    // The size limit is asked about first, as it has its own text; the shift turns bytes into MiB,
    // so 2097152 would read as 2.
    m_readError = ini.LoadTooLarge()
                      ? QCoreApplication::translate("TSettingsBinding",
                                                    "larger than %1 MiB, not a settings file")
                            .arg(MaxIniFileBytes >> 20)
                      : QString::fromLocal8Bit(ini.LoadError());
    // Runs after a failed read too. Order matters for radio buttons of one group: if two keys hold
    // 1, the one bound later ends up selected.
    for (const Binding& binding : m_bindings)
        binding.Apply(ini.ReadInteger(binding.Section, binding.Key, binding.Default));
    return m_readError.isEmpty();
}

bool TSettingsBinding::Save()
{
    m_writeError.clear();
    const std::string path = QFile::encodeName(m_fileName).toStdString();
    TIniFile ini;
    ini.Load(path); // keeps the other sections and keys
    for (const Binding& binding : m_bindings) {
        const int value = binding.Current();
        const bool written =
            binding.Boolean ? ini.WriteString(binding.Section, binding.Key, value != 0 ? "1" : "0")
                            : ini.WriteInteger(binding.Section, binding.Key, value);
        if (!written) {
            m_writeError =
                QCoreApplication::translate("TSettingsBinding", "the key \"%1\" cannot be stored")
                    .arg(QString::fromStdString(binding.Key));
            // Leaves before the file is written, so one refused key means that none of the new
            // values reach it.
            return false;
        }
    }
    std::string reason;
    if (ini.Save(path, &reason))
        return true;
    m_writeError = QString::fromLocal8Bit(reason);
    return false;
}

QString TSettingsBinding::WriteErrorText() const
{
    // Both texts go into one arg call, which fills the places in a single pass: a "%2" within the
    // path stays as it is.
    return QCoreApplication::translate("TSettingsBinding", "Unable to write to %1: %2")
        .arg(QDir::toNativeSeparators(m_fileName), m_writeError);
}

QString TSettingsBinding::ReadErrorText() const
{
    return QCoreApplication::translate("TSettingsBinding",
                                       "The settings file %1 could not be read (%2). The program "
                                       "starts with the default settings.")
        .arg(QDir::toNativeSeparators(m_fileName), m_readError);
}

} // namespace varnholt
