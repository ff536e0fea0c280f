#pragma once
// The settings file "varnholt.ini" and the controls its keys belong to: each key is bound to a
// way of applying a value (as the user would change the control) and of reading the control's
// current state. Read once at start, in binding order; written once at close, every key.

#include <QString>

#include <functional>
#include <string>
#include <vector>

class QAbstractButton;

namespace varnholt {

class TSettingsBinding {
public:
    // The file is "varnholt.ini" in the folder "varnholt" of $XDG_CONFIG_HOME (~/.config when
    // the variable is unset or not an absolute path).
    TSettingsBinding();
    explicit TSettingsBinding(QString fileName);

    static QString DefaultFileName();
    const QString& FileName() const { return m_fileName; }

    // An integer key: `apply` receives the value read (or the default), `current` gives the
    // value to write.
    void BindInteger(std::string section, std::string key, int defaultValue,
                     std::function<void(int)> apply, std::function<int()> current);
    // A Boolean key bound to a check box or radio button: any integer other than 0 checks it
    // (a radio button is then selected and its siblings cleared); written as "1" or "0".
    void BindButton(std::string section, std::string key, bool defaultValue,
                    QAbstractButton* button);

    // Reads the file and applies every key in binding order; missing keys and texts that are
    // no integer give the defaults. False when the file exists but could not be read (a
    // folder, a read error): every key then takes its default.
    bool Load();
    // Writes every key, keeping the file's other sections and keys. False when the file could
    // not be written.
    bool Save();
    // The message for a failed Save: "Unable to write to " + the file name + ": " + the reason.
    QString WriteErrorText() const;
    // The message for a failed Load: which file could not be read and why.
    QString ReadErrorText() const;

private:
    struct Binding {
        std::string Section;
        std::string Key;
        int Default = 0;
        bool Boolean = false;
        std::function<void(int)> Apply;
        std::function<int()> Current;
    };
    QString m_fileName;
    QString m_readError;  // why the last Load could not read the file
    QString m_writeError; // why the last Save could not write it
    std::vector<Binding> m_bindings;
};

// Checks or clears a button as a click would; a selected radio button can be cleared too.
void SetButtonChecked(QAbstractButton* button, bool checked);

} // namespace varnholt
