#pragma once
// The main window: the "Merge" page with the tag editor, the output name, the buttons and the
// input list, and the "Settings" page with the options kept in the settings file. It wires the
// list model, the tag editor, the settings binding and the merge command together and is the
// only place that talks to the user.

#include "codec/Loudness.h"

#include "ui/MergeCommandRunner.h"
#include "ui/SettingsBinding.h"

#include <QItemSelection>
#include <QMainWindow>
#include <QStringList>

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QTabWidget;
class QToolButton;

namespace varnholt {

class TFMPEGmerge;
class TDetailsLoader;
class TSilenceOptions;
class TFileAdder;
struct FileDetailsRec;
struct InputRefusalInfo;
enum class CloseChoice;
class TFileListModel;
class TFileListView;
class TLoudnessOptions;
class TTagEditorPanel;
struct MergeJobResult;
struct TFileInfo;

class TMainForm : public QMainWindow {
    Q_OBJECT
public:
    // Builds the window, reads the settings file and adds `fileNames` (the command line's
    // arguments) to the list.
    explicit TMainForm(const QStringList& fileNames = {}, QWidget* parent = nullptr);
    ~TMainForm() override;

    // The progress dialog that runs the merges; the window comes back when it ends a job.
    void SetMergeDialog(TFMPEGmerge* dialog);

    // Starts checking and analysing one file in the background (behind the files of an add
    // still running); its row is appended when its turn comes. A folder adds the MP3 and MP2
    // files in it and its subfolders, in natural order within each folder. Returns at once.
    void AddFile(const QString& fileName);
    // The same for several files, in order; when "Always sort list" is checked the list is
    // sorted once they are all in.
    void AddFiles(const QStringList& fileNames);
    // Whether an add is running; CancelAdd ends it, keeping the rows already appended.
    bool Adding() const;
    void CancelAdd();
    // Starts analysing the file in the background, in place of any such analysis not yet
    // shown; when it ends, its details are shown in the tag editor, and its tags until the user
    // has edited a field. Returns at once.
    void ShowFileDetails(const QString& fileName);
    // The same for the file shown (the selected row, else the first), and when its analysis
    // ends the tag fields are loaded from its tags, whatever the user typed; the fields follow
    // the shown file again. Returns at once.
    void TakeTagsFromShownFile();
    // Whether the details panel waits for the analysis of the file to show.
    bool DetailsLoading() const;

    TFileListModel& FileList() const { return *m_fileList; }
    const TSettingsBinding& Settings() const { return m_settings; }

protected:
    void closeEvent(QCloseEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    QWidget* CreateMergePage();
    QWidget* CreateSettingsPage();
    void BindSettings();

    void BtnMergeFilesClick();
    void BtnAddFilesClick();
    void BtnRemoveFilesClick();
    void BtnRemoveAllClick();
    void BtnSortListClick();
    void BtnPlayClick();
    // Opens the split dialog for the selected row; its end goes to the status line.
    void BtnSplitFileClick();
    void Button1Click();
    void ListView1DragDrop(const std::vector<int>& rows, int target);
    // Moves the selected rows one place up (-1) or down (1); they stay selected.
    void MoveSelectedRows(int step);
    void ListView1ContextMenu(const QPoint& point);
    void ListView1SelectionChange(const QItemSelection& selected, const QItemSelection& deselected);
    void UpdateStatusBar();
    void MergeFinished(const MergeJobResult& result);
    // The end message's part on the seams ("; seams add 78 ms of silence; 2 frames mended"), and
    // the tooltip's lines, one per seam with the rows on either side.
    static QString SeamsText(const MergeResult& copy);
    QString SeamsToolTip(const MergeResult& copy) const;
    void StartAdd(const QStringList& fileNames, bool sortAfterAdd);
    void AddRowsReady(const std::vector<TFileInfo>& rows, int done, int total);
    void AddFinished(bool cancelled);
    // Says which files an add left out and why: a message box for a few, the status line (the
    // whole list in its tooltip) for many.
    void ReportRefusals(const std::vector<InputRefusalInfo>& refusals);
    // The close question of the progress dialog.
    CloseChoice AskKeepPartial();
    // Sets the status line, with `toolTip` for its tooltip.
    void SetStatusText(const QString& text, const QString& toolTip = QString());
    // After any change of the list: the details of the shown row, the output name while it
    // follows the first row, the commands that need rows, the status line.
    void ListChanged();
    void ShowSelectedDetails();
    void DetailsLoaded(const FileDetailsRec& details);
    void UpdateCommands();
    // The request of the Settings page's options, without inputs, output and tag values.
    MergeRequestRec CurrentMergeOptions() const;

    QTabWidget* m_pages = nullptr;
    TTagEditorPanel* m_tagEditor = nullptr;
    QLineEdit* Edit1 = nullptr;
    QPushButton* Button1 = nullptr;
    QPushButton* BtnMergeFiles = nullptr;
    QPushButton* BtnAddFiles = nullptr;
    QPushButton* BtnRemoveFiles = nullptr;
    QPushButton* BtnRemoveAll = nullptr;
    QPushButton* BtnSortList = nullptr;
    QPushButton* BtnPlay = nullptr;
    QPushButton* BtnSplitFile = nullptr;
    QToolButton* BtnMoveUp = nullptr;
    QToolButton* BtnMoveDown = nullptr;
    TFileListView* ListView1 = nullptr;
    TFileListModel* m_fileList = nullptr;
    QLabel* m_statusText = nullptr;
    QPushButton* BtnCancelAdd = nullptr;

    QCheckBox* CBTolerateErrors = nullptr;
    QCheckBox* CBAddID3v1Tag = nullptr;
    QCheckBox* CBAddFirstID3v1Tag = nullptr;
    QCheckBox* CBAlwaysSortList = nullptr;
    QCheckBox* CBAddID3v2Tag = nullptr;
    QCheckBox* CBAddFirstID3v2Tag = nullptr;
    QCheckBox* CBFixVBRHeader = nullptr;
    QCheckBox* CBAddChapters = nullptr;
    QCheckBox* CBNaturalSort = nullptr;
    QCheckBox* CBConformFormats = nullptr;
    TSilenceOptions* m_silenceOptions = nullptr; // the pause and the trim, child of the group
    QCheckBox* CBGaplessSeams = nullptr;         // usable while CBFixVBRHeader is checked
    TLoudnessOptions* m_loudness = nullptr;      // the Merge group's loudness choice
    // The loudness of each file a merge measured, by file name, for its details.
    std::map<std::string, LoudnessRec> m_measuredLoudness;
    QCheckBox* CBCreateCUEFile = nullptr;
    QRadioButton* RBCueFilenames = nullptr;
    QRadioButton* RBCueID3v1Tags = nullptr;
    QRadioButton* RBCueID3v2Tags = nullptr;
    QRadioButton* RBLaunch = nullptr;
    QRadioButton* RadioButton2 = nullptr;
    QLabel* Label4 = nullptr;

    TSettingsBinding m_settings;
    TFMPEGmerge* m_mergeDialog = nullptr; // not owned
    bool m_listOperation = false; // the program changes the list: selection changes show nothing
    TFileAdder* m_adder = nullptr;
    bool m_sortAfterAdd = false;        // "Always sort list" was checked when files were added
    bool m_outputNameChosen = false;    // typed or picked by the user: no longer follows row 0
    std::optional<QString> m_shownFile; // the file in the details panel; none when empty
    // Brings m_shownFile's details; until they arrive the panel shows those of the file before.
    TDetailsLoader* m_detailsLoader = nullptr;
    bool m_takeTags = false; // the details on their way bring the tags to take
    // A note on the last add (files left out), shown instead of the list's line until the list
    // changes again.
    QString m_statusNote;
    QString m_statusNoteToolTip;
};

} // namespace varnholt
