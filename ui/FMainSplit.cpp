// The main window's split command: the split dialog for the selected row, its overwrite
// question, and its end in the status line.

#include "ui/FMain.h"
#include "ui/FMainParts.h"
#include "ui/FileListModel.h"
#include "ui/FileListView.h"
#include "ui/SplitDialog.h"

#include <QDir>
#include <QMessageBox>

namespace varnholt {

void TMainForm::BtnSplitFileClick()
{
    const int row = ListView1->SelectedRow();
    if (row < 0 || row >= m_fileList->rowCount())
        return;
    const QString fileName = QString::fromStdString(m_fileList->Info(row).FileName);
    TFSplit dialog(fileName, this);
    dialog.SetOverwriteQuestion([&dialog](const QStringList& names) {
        return QMessageBox::question(&dialog, tr("Varnholt"),
                                     tr("Overwrite %1?").arg(names.join(QStringLiteral(", "))),
                                     QMessageBox::Yes | QMessageBox::No,
                                     QMessageBox::No) == QMessageBox::Yes;
    });
    dialog.exec();
    if (dialog.ResultText().isEmpty())
        return;
    // Shown until the list changes.
    m_statusNote = dialog.ResultText();
    m_statusNoteToolTip.clear();
    UpdateStatusBar();
}

} // namespace varnholt
