#pragma once
// The split dialog: how to cut one file (at its chapters, by a CUE sheet, at times, every
// duration, at most a size), the pieces' name pattern, and the split itself behind a progress
// bar with Abort. The worker plans and writes on its own thread; the dialog reads its count on a
// timer and closes when it has ended (also after Abort, or when closed while it runs), with the
// result for the window's status line.

#include "merge/SplitJob.h"

#include <QDialog>
#include <QString>
#include <QStringList>
#include <QTimer>

#include <functional>
#include <memory>

class QComboBox;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;

namespace varnholt {

class TFSplit : public QDialog {
    Q_OBJECT
public:
    // A dialog to split `sourceName`.
    explicit TFSplit(const QString& sourceName, QWidget* parent = nullptr);
    // Stops a running split and waits for it (it ends after the MiB it is copying).
    ~TFSplit() override;

    // Asked with the names of pieces that exist; true lets the split replace them. Without one
    // they are not replaced.
    void SetOverwriteQuestion(std::function<bool(const QStringList&)> question);

    // The ways to cut, in the order of the choice's entries.
    enum Way { WayChapters, WayCueSheet, WayAt, WayEvery, WayMaxSize };

    bool Running() const { return m_worker != nullptr; }
    // How the last split ended, for the status line ("Split into 4 files", or why not); empty
    // while none has ended.
    const QString& ResultText() const { return m_resultText; }
    bool Succeeded() const { return m_succeeded; }

    void reject() override;

private:
    void BtnSplitStartClick();
    void BtnSplitAbortClick();
    void BtnSplitBrowseClick();
    void CBSplitWayChange(int way);
    void ProgressTick();
    // Starts the worker on the dialog's choices; false, with the reason shown, when a value is
    // none.
    bool StartSplit(bool replaceExisting);
    void Finish(bool succeeded, const QString& text);
    void UpdateControls();

    QString m_sourceName;
    QComboBox* CBSplitWay = nullptr;
    QLineEdit* edSplitValue = nullptr;
    QPushButton* BtnSplitBrowse = nullptr;
    QLineEdit* edSplitPattern = nullptr;
    QProgressBar* PBSplit = nullptr;
    QLabel* lblSplitStatus = nullptr;
    QPushButton* BtnSplitStart = nullptr;
    QPushButton* BtnSplitAbort = nullptr;
    QPushButton* BtnSplitClose = nullptr;
    QTimer m_timer;
    std::function<bool(const QStringList&)> m_overwriteQuestion;
    std::unique_ptr<TSplitThread> m_worker;
    bool m_aborting = false;
    QString m_resultText;
    bool m_succeeded = false;
};

} // namespace varnholt
