// The main window's merge command: the request from the window's choices, the command's checks
// as questions, the start of the job, and its end as the window reports it.

#include "merge/MergeCommand.h"
#include "ui/CoreTexts.h"
#include "ui/FMain.h"
#include "ui/FMainParts.h"
#include "ui/FileAdder.h"
#include "ui/FileListModel.h"
#include "ui/FileListView.h"
#include "ui/LoudnessOptions.h"
#include "ui/MPEGmergeDialog.h"
#include "ui/SilenceOptions.h"
#include "ui/TagEditorPanel.h"

#include <QCheckBox>
#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>

#include <filesystem>
#include <optional>
#include <utility>

namespace varnholt {

using namespace mainform;

namespace {

// The format check's question (TCoreTexts::FormatWarning): a warning with No as its default when
// a figure that breaks playback differs, else a note with Yes as its default. True when the user
// goes on; true at once when nothing differs.
bool FormatsAccepted(QWidget* parent, const std::vector<FormatDifferenceRec>& differences,
                     const std::vector<TFileInfo>& rows)
{
    // The caller may pass a list that conversion has already thinned out, so an empty one here
    // also covers files that will be converted.
    if (differences.empty())
        return true;
    // File names without their folders, in row order, to keep the warning short.
    std::vector<std::string> names;
    names.reserve(rows.size());
    for (const TFileInfo& row : rows)
        names.push_back(std::filesystem::path(row.FileName).filename().string());
    const bool harmful = HasHarmfulDifference(differences);
    QMessageBox box(harmful ? QMessageBox::Warning : QMessageBox::Information,
                    harmful ? TMainForm::tr("Warning") : TMainForm::tr("Note"),
                    TCoreTexts::FormatWarning(differences, names),
                    QMessageBox::Yes | QMessageBox::No, parent);
    // A file name may hold characters such as < or &. Plain text shows them as they are, where the
    // box's automatic format could take them for markup.
    box.setTextFormat(Qt::PlainText);
    // The default button is what Enter presses, so a hasty Enter declines a harmful mix but
    // accepts a harmless one. Escape counts as No in both cases, because No is the box's only
    // rejecting button.
    box.setDefaultButton(harmful ? QMessageBox::No : QMessageBox::Yes);
    return box.exec() == QMessageBox::Yes;
}

// English ordinal of a file's place: "1st", "2nd", "3rd", "17th".
QString Ordinal(std::size_t place)
{
    // The last two digits are looked at before the last one because 11, 12 and 13 take "th" in
    // every hundred. 112 gives lastTwo 12 and ends as "112th", while 22 gives last 2 and ends as
    // "22nd".
    const std::size_t lastTwo = place % 100;
    const std::size_t last = place % 10;
    const auto number = static_cast<qulonglong>(place);
    if (lastTwo < 11 || lastTwo > 13) {
        if (last == 1)
            return TMainForm::tr("%1st").arg(number);
        if (last == 2)
            return TMainForm::tr("%1nd").arg(number);
        if (last == 3)
            return TMainForm::tr("%1rd").arg(number);
    }
    // Reached by 11 to 13 and by numbers ending in 0 or in 4 to 9.
    return TMainForm::tr("%1th").arg(number);
}

} // namespace

// The dialog may be null, which leaves the merge button without effect. Connections from the
// former dialog are cut first, so only the current one reports to this window, and setting the
// same dialog twice does not deliver its end message twice.
void TMainForm::SetMergeDialog(TFMPEGmerge* dialog)
{
    if (m_mergeDialog != nullptr)
        disconnect(m_mergeDialog, nullptr, this, nullptr);
    m_mergeDialog = dialog;
    if (m_mergeDialog != nullptr) {
        connect(m_mergeDialog, &TFMPEGmerge::MergeFinished, this, &TMainForm::MergeFinished);
        // The callback holds a plain pointer to this window, so the dialog must not ask its
        // question once the window is gone.
        m_mergeDialog->SetCloseQuestion([this] { return AskKeepPartial(); });
    }
}

// Called back by the progress dialog while a merge runs. It only asks and returns the choice;
// acting on it is left to the dialog.
CloseChoice TMainForm::AskKeepPartial()
{
    const QString output = QDir::toNativeSeparators(QString::fromStdString(
        m_mergeDialog != nullptr ? m_mergeDialog->Job().OutputName() : std::string()));
    // The progress dialog is the parent, not this window, since BtnMergeFilesClick has hidden the
    // window for the length of the merge. One arg call fills both places of %1.
    QMessageBox box(QMessageBox::Question, tr("Stop the merge?"),
                    tr("Stop the merge? \"Keep\" puts the part joined so far in place as %1; "
                       "\"Discard\" leaves %1 as it was before the merge.")
                        .arg(output),
                    QMessageBox::Save | QMessageBox::Discard | QMessageBox::Cancel, m_mergeDialog);
    box.setObjectName(QStringLiteral("KeepPartialQuestion"));
    // Only the words on the buttons change. The box still returns Save, Discard or Cancel, and the
    // switch below relies on these codes.
    box.button(QMessageBox::Save)->setText(tr("&Keep"));
    box.button(QMessageBox::Discard)->setText(tr("&Discard"));
    box.button(QMessageBox::Cancel)->setText(tr("&Go on merging"));
    // Enter and Escape both go on merging, so a stray key press cannot end a long job.
    box.setDefaultButton(QMessageBox::Cancel);
    box.setEscapeButton(QMessageBox::Cancel);
    switch (box.exec()) {
    case QMessageBox::Save:
        return CloseChoice::KeepPart;
    case QMessageBox::Discard:
        return CloseChoice::DiscardPart;
    // Cancel lands here, and so does closing the box by its title bar, which counts as the escape
    // button.
    default:
        return CloseChoice::GoOn;
    }
}

// Reads the widgets as they stand at the call. The caller fills in the output name, the inputs and
// the tag values afterwards.
MergeRequestRec TMainForm::CurrentMergeOptions() const
{
    MergeRequestRec options;
    options.AddID3v1 = CBAddID3v1Tag->isChecked();
    options.AddID3v2 = CBAddID3v2Tag->isChecked();
    // A check box keeps its check mark while it is disabled, so the mark alone would switch on an
    // option the user can no longer reach. The same test guards FirstID3v2, AddChapters and
    // Gapless below.
    options.FirstID3v1 = CBAddFirstID3v1Tag->isEnabled() && CBAddFirstID3v1Tag->isChecked();
    options.FirstID3v2 = CBAddFirstID3v2Tag->isEnabled() && CBAddFirstID3v2Tag->isChecked();
    options.CreateCue = CBCreateCUEFile->isChecked();
    // With none of the three buttons checked, CueMode keeps the default of MergeRequestRec.
    if (RBCueFilenames->isChecked())
        options.CueMode = CueTitleMode::FileNames;
    else if (RBCueID3v1Tags->isChecked())
        options.CueMode = CueTitleMode::ID3v1;
    else if (RBCueID3v2Tags->isChecked())
        options.CueMode = CueTitleMode::ID3v2;
    options.FixVBRHeader = CBFixVBRHeader->isChecked();
    options.AddChapters = CBAddChapters->isEnabled() && CBAddChapters->isChecked();
    options.Conform = CBConformFormats->isChecked();
    m_silenceOptions->Apply(options);
    options.Gapless = CBGaplessSeams->isEnabled() && CBGaplessSeams->isChecked();
    options.Loudness = m_loudness->Mode();
    options.TargetLUFS = m_loudness->TargetLUFS();
    return options;
}

// Works in a fixed order: silent preconditions, the output name, refusals, the questions, and only
// then the start. Each "no" returns before the status line, the window or the dialog has been
// touched, so the user can change something and click again.
void TMainForm::BtnMergeFilesClick()
{
    const QString output = Edit1->text();
    // A copy of the rows, used for the request, the checks and the format question alike, so that
    // all of them speak of the same files in the same order.
    const std::vector<TFileInfo> rows = m_fileList->Infos();
    // While an add is running the list is still growing, and a merge started then would miss the
    // rows to come. Fewer than two rows leave nothing to join.
    if (m_mergeDialog == nullptr || m_adder->Running() || rows.size() < 2)
        return;
    // At least two rows are certain by now, so the message puts a "no" down to the output name.
    if (!TMergeCommandRunner::CanMerge(rows.size(), ToStd(output))) {
        QMessageBox::warning(this, tr("Varnholt"),
                             tr("Enter the name of the output file under \"Output filename\"."));
        Edit1->setFocus();
        return;
    }
    MergeRequestRec request = CurrentMergeOptions();
    request.OutputName = ToStd(output);
    // The inputs go in row order, so input i is row i. The seam tooltip of MergeFinished looks up
    // file names by that index.
    for (const TFileInfo& row : rows)
        request.InputNames.push_back(row.FileName);

    // The checks run once, before any question, and the steps below only read their result.
    const MergeChecksRec checks = CheckMerge(request, rows);
    // What would be refused anyway comes before any question.
    if (const std::optional<OutputRefusalRec>& refusal = checks.Refusal) {
        // The check's words after the name, and what to do about it.
        const QString text =
            tr("%1 %2. %3")
                .arg(QDir::toNativeSeparators(QString::fromStdString(refusal->FileName)),
                     TCoreTexts::OutputRefusal(*refusal),
                     refusal->Problem == OutputProblem::IsFolder
                         ? tr("Choose a file name for the output.")
                         : tr("Choose another name for the output."));
        QMessageBox::warning(this, tr("Varnholt"), text);
        // The cursor goes to the name field, where the user can mend the name at once.
        Edit1->setFocus();
        return;
    }
    // The output and its CUE sheet are replaced only when the user agrees.
    QStringList existing;
    // Two names make one question, as in "Overwrite a.mp3 and a.cue?", so a single answer covers
    // both files. No is the default.
    for (const std::string& name : checks.ExistingNames)
        existing << QString::fromStdString(name);
    if (!existing.isEmpty() &&
        QMessageBox::question(
            this, tr("Confirm"), tr("Overwrite %1?").arg(existing.join(tr(" and "))),
            QMessageBox::Yes | QMessageBox::No, QMessageBox::No) != QMessageBox::Yes)
        return;
    // Without that "yes" the merge replaces nothing, also no file that appears meanwhile.
    request.ReplaceExisting = !existing.isEmpty();
    // Converting the odd files leaves only the differences players take in their stride.
    if (!FormatsAccepted(this,
                         request.Conform ? DifferencesLeftByConversion(checks.FormatDifferences)
                                         : checks.FormatDifferences,
                         rows))
        return;
    // The sheet has one track per input, hence the number of inputs stands for both figures of %2.
    if (checks.CueTooManyTracks &&
        QMessageBox::warning(
            this, tr("Warning"),
            tr("CUE sheets hold at most %1 tracks; most players will refuse this sheet.\n"
               "Merge the %2 files with a CUE sheet of %2 tracks anyway?")
                .arg(MaxCueTracks)
                .arg(request.InputNames.size()),
            QMessageBox::Yes | QMessageBox::No, QMessageBox::No) != QMessageBox::Yes)
        return;

    // The line of an earlier merge goes; the result of this one replaces the list's line.
    m_statusNote.clear();
    m_statusNoteToolTip.clear();
    // Must follow the clearing of the note, since a note is shown in place of the list's own line.
    UpdateStatusBar();
    // From here on nothing may return early: the window stays hidden until MergeFinished shows it
    // again, and that needs a started job.
    hide();
    request.StoredID3v1 = m_tagEditor->ID3v1Set();
    if (request.StoredID3v1.GenreIndex < 0) // no genre chosen: the tag says "none"
        request.StoredID3v1.GenreIndex = NoGenreIndex;
    request.StoredID3v2 = m_tagEditor->ID3v2Set();
    // The genre goes into the ID3v2 values as the editor's text, whereas the ID3v1 values hold it
    // as an index.
    request.StoredID3v2.Genre = ToStd(m_tagEditor->SelectedGenreText());
    // The worker reads the inputs and the first input's tags; this thread only starts it.
    m_mergeDialog->StartMerge(std::move(request));
}

// The caller leaves it out when there are no seams. The wording depends on how many seams have an
// unknown gap: none, all or some. With 3 seams, 1 of them unknown and 77.6 ms known, it reads ";
// seams add 78 ms of silence, unknown at 1 seam".
QString TMainForm::SeamsText(const MergeResult& copy)
{
    const SeamTotalsInfo totals = SeamTotals(copy.Seams);
    // The sum is rounded, not its parts, so it can differ slightly from adding up the tooltip's
    // figures, which show tenths.
    const qlonglong knownMs = qRound64(totals.KnownMs);
    QString text;
    if (totals.Unknown == 0)
        text = tr("; seams add %1 ms of silence").arg(knownMs);
    else if (totals.Unknown == copy.Seams.size())
        text = totals.Unknown == 1 ? tr("; the seam's silence is unknown")
                                   : tr("; the seams' silence is unknown");
    else
        text = totals.Unknown == 1
                   ? tr("; seams add %1 ms of silence, unknown at 1 seam").arg(knownMs)
                   : tr("; seams add %1 ms of silence, unknown at %2 seams")
                         .arg(knownMs)
                         .arg(totals.Unknown);
    // Adds up the counts of the whole merge; a total of zero is not mentioned.
    std::int64_t mended = 0;
    for (const std::int64_t frames : copy.ReservoirMended)
        mended += frames;
    if (mended > 0)
        text += mended == 1 ? tr("; 1 frame mended")
                            : tr("; %1 frames mended").arg(static_cast<qlonglong>(mended));
    return text;
}

QString TMainForm::SeamsToolTip(const MergeResult& copy) const
{
    // The seams carry only indexes, so the names come from the list, whose rows must still stand
    // as they did when the merge started. An index past the end is shown as a number counted from
    // 1: index 4 in a list of 3 rows gives "5".
    const std::vector<TFileInfo> rows = m_fileList->Infos();
    const auto name = [&rows](std::size_t index) {
        return index < rows.size()
                   ? QFileInfo(QString::fromStdString(rows[index].FileName)).fileName()
                   : QString::number(index + 1);
    };
    QStringList lines;
    for (const SeamInfo& seam : copy.Seams) {
        // A known gap of zero is still a figure and reads "0.0 ms of silence"; only a missing one
        // is unknown.
        const QString gap =
            seam.GapMs ? tr("%1 ms of silence").arg(*seam.GapMs, 0, 'f', 1) : tr("silence unknown");
        // The three texts go in with one arg call, which fills all places in a single pass, so a
        // file name that contains "%2" is left alone.
        QString line = tr("%1 \u2192 %2: %3").arg(name(seam.Left), name(seam.Right), gap);
        if (seam.ReservoirMended > 0)
            line +=
                seam.ReservoirMended == 1
                    ? tr(", 1 frame mended")
                    : tr(", %1 frames mended").arg(static_cast<qlonglong>(seam.ReservoirMended));
        // A seam for which gapless joining was not asked says nothing about it; any other outcome
        // but Applied is given with its reason.
        if (seam.Gapless == GaplessOutcome::Applied)
            line += tr(", gapless");
        else if (seam.Gapless != GaplessOutcome::NotAsked)
            line += tr(", not gapless: %1").arg(TCoreTexts::GaplessOutcomeText(seam.Gapless));
        lines << line;
    }
    return tr("Seams:\n%1").arg(lines.join("\n"));
}

// Ends what BtnMergeFilesClick began: the window returns, the status line is set from the job's
// status, and then at most one message box follows. A merge that is done and lacks nothing shows
// no box.
void TMainForm::MergeFinished(const MergeJobResult& result)
{
    // Comes first, because the message boxes below have this window as their parent.
    show();
    const MergeResult& copy = result.Copy;
    // The connection made by SetMergeDialog lasts only while that dialog is the current one, so
    // m_mergeDialog is set here.
    const QString outputName =
        QDir::toNativeSeparators(QString::fromStdString(m_mergeDialog->Job().OutputName()));
    const JoinedShareInfo share = JoinedShare(result);
    if (copy.Status == MergeStatus::Done) {
        // The play time is reckoned, not read from the output: the rows' durations plus the change
        // that the silence options brought about.
        long double seconds = 0;
        for (const TFileInfo& row : m_fileList->Infos())
            seconds += row.Duration;
        seconds += TSilenceOptions::PlayTimeChange(copy);
        QString joined =
            share.WithAudio == 1 ? tr("1 file joined") : tr("%1 files joined").arg(share.WithAudio);
        if (share.WithoutAudio > 0)
            joined = tr("%1, %2 without audio").arg(joined).arg(share.WithoutAudio);
        // The size is cut to whole KB, not rounded: 5,000,000 bytes show as 4882 KB.
        QString text = tr("Wrote %1: %2 KB, %3, %4")
                           .arg(outputName)
                           .arg(copy.OutputBytes / 1024)
                           .arg(QString::fromStdString(FormatPlayTime(seconds)), joined);
        if (!copy.ChangedInputs.empty()) {
            QStringList names;
            for (const std::string& name : copy.ChangedInputs)
                names << QDir::toNativeSeparators(QString::fromStdString(name));
            text += tr("; changed during the merge and analysed again before its copy: %1")
                        .arg(names.join(", "));
        }
        // The status line gets the short counts and the tooltip the details. Parts are added only
        // when they have something to say, so the blank lines put between them at the end leave no
        // gaps.
        QStringList toolTip;
        if (!copy.ConvertedInputs.empty()) {
            QStringList lines;
            for (const ConvertedInputInfo& converted : copy.ConvertedInputs)
                lines << tr("%1: %2").arg(
                    QDir::toNativeSeparators(QString::fromStdString(converted.FileName)),
                    QString::fromStdString(converted.Reason));
            text += copy.ConvertedInputs.size() == 1
                        ? tr("; 1 file converted")
                        : tr("; %1 files converted").arg(copy.ConvertedInputs.size());
            toolTip << tr("Converted to the output's format:\n%1").arg(lines.join("\n"));
        }
        if (!copy.Seams.empty()) {
            text += SeamsText(copy);
            toolTip << SeamsToolTip(copy);
        }
        // The tooltip decides for both: when it is empty, the status line says nothing of trimming
        // either.
        if (const QString trimmed = TSilenceOptions::TrimmedToolTip(copy); !trimmed.isEmpty()) {
            text += TSilenceOptions::TrimmedText(copy);
            toolTip << trimmed;
        }
        if (copy.Loudness.Output) {
            const std::vector<std::string>& names = m_mergeDialog->Job().InputNames();
            text += TLoudnessOptions::MergeEndText(copy.Loudness);
            toolTip << TLoudnessOptions::MergeEndToolTip(copy.Loudness, names);
            // Names and measurements are paired by index, and the loop stops at the shorter list.
            // An invalid or silent measurement is passed over, so an earlier value for that file
            // stays; a file listed twice keeps the later one.
            for (std::size_t i = 0; i < names.size() && i < copy.Loudness.Inputs.size(); ++i)
                if (copy.Loudness.Inputs[i].Valid && !copy.Loudness.Inputs[i].Silent)
                    m_measuredLoudness[names[i]] = copy.Loudness.Inputs[i];
        }
        SetStatusText(text, toolTip.join("\n\n"));
    } else if (copy.Status == MergeStatus::Aborted && copy.PartialKept) {
        SetStatusText(tr("Merge stopped; the part joined so far was kept"));
    } else if (copy.Status == MergeStatus::Aborted) {
        // The branch for a kept part has to be tested before this one, since both have the status
        // Aborted.
        SetStatusText(tr("Merge aborted; no output was written"));
    } else {
        // A failure can come after the output was created, so the text tells the two cases apart.
        SetStatusText(copy.OutputCreated ? tr("Merge failed after %1 was written").arg(outputName)
                                         : tr("Merge failed; no output was written"));
    }
    if (!copy.RemovedTempFiles.empty())
        SetStatusText(m_statusText->text() +
                      (copy.RemovedTempFiles.size() == 1
                           ? tr(" (removed 1 temporary file left behind by a run that ended early)")
                           : tr(" (removed %1 temporary files left behind by runs that ended "
                                "early)")
                                 .arg(copy.RemovedTempFiles.size())));
    // What the output lacks of what was asked (pictures too large to carry), told with the
    // result when an output was written.
    QString lacking;
    // Each note starts with its own line break, so the whole can be appended to any of the
    // messages below, and an empty text adds nothing.
    if (copy.OutputCreated) {
        for (const LeftOutPictureNote& note : copy.LeftOutPictures)
            lacking += QStringLiteral("\n") + TCoreTexts::LeftOutPicture(note);
    }
    if (copy.Status == MergeStatus::Failed) {
        QString text = copy.OutputCreated
                           ? tr("The files were merged into %1, but not everything could be "
                                "written.")
                                 .arg(outputName)
                           : tr("The files could not be merged.");
        const QString reason = TCoreTexts::Failure(copy.Failure);
        if (!copy.FileName.empty() || !reason.isEmpty())
            text += QStringLiteral("\n%1: %2").arg(QString::fromStdString(copy.FileName), reason);
        QMessageBox::warning(this, tr("Varnholt"), text + lacking);
    } else if (copy.Status == MergeStatus::Aborted && copy.PartialKept) {
        // With 5 inputs, 2 of them whole and 40 percent of the next, the text becomes "2 of 5
        // files and 40 % of the 3rd". The ordinal is WholeInputs + 1, the input the merge was
        // stopped in. At 0 percent only "2 of 5 files" remains.
        QString part = tr("%1 of %2 files")
                           .arg(static_cast<qulonglong>(share.WholeInputs))
                           .arg(static_cast<qulonglong>(result.Inputs));
        if (share.PercentOfNext > 0)
            part = tr("%1 and %2 % of the %3")
                       .arg(part)
                       .arg(share.PercentOfNext)
                       .arg(Ordinal(share.WholeInputs + 1));
        QMessageBox::information(this, tr("Varnholt"),
                                 tr("The merge was stopped. %1 holds the part joined so far: %2.")
                                         .arg(outputName, part) +
                                     lacking);
    } else if (!lacking.isEmpty()) {
        QMessageBox::warning(this, tr("Varnholt"),
                             tr("The files were merged into %1, without what could not be "
                                "carried:")
                                     .arg(outputName) +
                                 lacking);
    }
}

} // namespace varnholt
