#pragma once
// The merge progress dialog: a small window with the input being copied, a progress bar, the
// share done, the rate and the time left, and an Abort button, that runs one merge job at a time.
// The copy runs on the job's worker thread, which never waits for this dialog: the dialog reads the
// worker's byte count on a timer, lets the worker put the output in place when it says the output
// is complete, and finishes the job when the worker's last act arrives as an event, or at once
// after Abort or closing.

#include "merge/MergeJob.h"

#include <QDialog>
#include <QElapsedTimer>
#include <QEvent>
#include <QProgressBar>
#include <QString>
#include <QTimer>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <utility>
#include <vector>

class QCloseEvent;
class QLabel;
class QPushButton;

namespace varnholt {

// Where a worker's end stands, posted with its id to the dialog from the worker's thread.
enum class MergeEndStage {
    CommitPoint, // the output is complete; the worker waits until it is let go to put it in place
    LastAct,     // the worker's last act (MergeDone): it can be joined at once
};

// The end of a worker, posted to the dialog from the worker's thread.
class TMergeDoneEvent : public QEvent {
public:
    explicit TMergeDoneEvent(std::uint64_t workerId,
                             MergeEndStage stage = MergeEndStage::CommitPoint);
    static QEvent::Type EventType();
    std::uint64_t WorkerId() const { return m_workerId.load(std::memory_order_acquire); }
    MergeEndStage Stage() const { return m_stage.load(std::memory_order_acquire); }

private:
    // Set in the worker's thread, read in the dialog's. Qt's event queue orders the two inside
    // its uninstrumented library; the atomics keep that visible to ThreadSanitizer.
    std::atomic<MergeEndStage> m_stage;
    std::atomic<std::uint64_t> m_workerId;
};

// Hands the worker's end to the dialog's thread, as two TMergeDoneEvents: one when the output is
// complete, where the worker then waits until the dialog lets it go (or a stop is requested),
// and one at its last act, however the work ended. ReadyToCommit and MergeDone run on the worker
// thread. The progress comes from the count the worker publishes.
class TMergeProgressAdapter : public IMergeProgress {
public:
    explicit TMergeProgressAdapter(QObject& receiver) : m_receiver(receiver) {}
    void ReadyToCommit(std::uint64_t workerId, const std::stop_token& stop) override;
    void MergeDone(std::uint64_t workerId) override;
    // Lets the worker `workerId` put its output in place, now or when it gets there.
    void Release(std::uint64_t workerId);

private:
    QObject& m_receiver;
    // The worker waiting in ReadyToCommit is let go once this holds its id; under the mutex.
    std::mutex m_gateMutex;
    std::condition_variable_any m_gate;
    std::uint64_t m_releasedId = 0;
};

// The dialog's progress bar. Its range is in KiB; assistive technology reads its value as a
// percentage of the range (0 to 100), and as "N %".
class TPercentBar : public QProgressBar {
    Q_OBJECT
public:
    explicit TPercentBar(QWidget* parent = nullptr);
    // The share of the range the bar shows, 0 to 100, rounded down.
    int Percent() const;
};

// What closing the dialog during a merge does with the part joined so far.
enum class CloseChoice {
    KeepPart,    // stop; the part is tagged and put in place under the output's name
    DiscardPart, // stop as Abort does; the output keeps its old content
    GoOn,        // the merge goes on; the dialog stays
};

// The counts the dialog shows at one moment of a job.
struct MergeProgressFigures {
    std::int64_t BytesDone = 0;
    std::int64_t TotalBytes = -1; // -1 while the worker still plans the job
    std::int64_t ElapsedMs = 0;   // since the copy began (the plan made)
    std::int64_t InputIndex = -1; // the input being copied, -1 before the first
    std::int64_t InputCount = 0;
    QString FileName; // of the input being copied, as the list holds it (with its folder)
};

// The dialog's texts for those counts; empty where there is nothing to show yet.
struct MergeProgressTexts {
    QString File;     // "Reading the files…" until the first input's copy, then
                      // "File 3 of 40: name.mp3"
    QString Percent;  // "42 %", once the plan is made
    QString Rate;     // "12.3 MB/s" (MB of 1024 KB), once there is enough to estimate
    QString TimeLeft; // "about 1:05 left", the same; empty once everything is copied
};

// Rate and time left are estimated once this much of the copy has passed and a byte has been
// copied; before that they would swing wildly.
inline constexpr std::int64_t EstimateAfterMs = 1000;

MergeProgressTexts ProgressTexts(const MergeProgressFigures& figures);

// How far KiB counts are shifted right so that `totalKiB` fits into the bar's int range.
int ProgressBarShift(std::int64_t totalKiB);

class TFMPEGmerge : public QDialog {
    Q_OBJECT

public:
    explicit TFMPEGmerge(QWidget* parent = nullptr);
    // Stops a running worker and joins it (it ends after the piece it is copying); the part
    // joined so far is kept, as after closing. MergeFinished is not emitted.
    ~TFMPEGmerge() override;

    // Shows the dialog and starts a worker on `request`, which plans the job; the bar gets its
    // range (in KiB) once the plan is made, and shows that it is busy until then. Does nothing
    // while a job runs.
    void StartMerge(MergeRequestRec request);
    // Asked when the dialog is closed while a job runs (the window's close command); without
    // one, closing keeps the part. While it is asked, the end of the worker waits to be handled.
    void SetCloseQuestion(std::function<CloseChoice()> question);

    // A job has been started and its end has not yet been handled.
    bool Running() const { return m_job.Running(); }
    const TMergeJob& Job() const { return m_job; }

    // Moves the bar to bytesDone div 1024, repainting only when the shown value changes.
    void UpdateProgress(qint64 bytesDone);

public slots:
    // Abort: stops the worker, joins it and finishes the job; the output and its CUE sheet keep
    // their old content. Does nothing while no job runs. Once the worker has been let go to put
    // the output in place, it only asks the worker to stop (obeyed unless the output is already
    // on its way) and the job ends with the worker's last act.
    void Button1Click();

signals:
    // The job has ended (finished, aborted, closed or failed) and the dialog is hidden.
    void MergeFinished(const varnholt::MergeJobResult& result);

protected:
    bool event(QEvent* e) override;
    // Closing the window asks the close question (see SetCloseQuestion) and then stops the
    // worker like Abort, keeping the part joined so far (tagged and put in place under the
    // output's name) or discarding it, or lets the merge go on. While the worker puts the
    // complete output in place, closing waits for the job's end, which hides the dialog.
    void closeEvent(QCloseEvent* e) override;
    // Escape presses Abort.
    void reject() override;

private:
    // A worker's end at `stage`: at the commit point the worker is let go to put the output in
    // place, and the job is finished only at its last act, so this thread never waits for it.
    void WMMergeDone(std::uint64_t workerId, MergeEndStage stage);
    // The timer's tick: sets the bar's range once the worker has planned the job, and moves the
    // bar after the worker's count.
    void PollProgress();
    // Sets the bar's range for a job of `totalKiB`.
    void SetBarRange(std::int64_t totalKiB);
    // The labels after the worker's counts: the file line and the share whenever they change,
    // the rate and the time left at most every FiguresStepMs (and with `final`, now).
    void ShowFigures(std::int64_t bytesDone, std::int64_t inputIndex, bool final);
    void ShowTexts(const MergeProgressTexts& texts, bool withEstimate);
    // Moves the bar to bytesDone in steps of at most one piece, so that it steps through the
    // copy as the worker went through it, however long a tick took.
    void ShowBytesDone(std::int64_t bytesDone);
    // Stops the running worker (keeping the part joined so far when `keepPartial`), joins it and
    // returns how the job ended. The worker never waits on this thread, so the join lasts at
    // most the piece in flight and, when kept, the partial output's tags.
    MergeJobResult StopAndJoin(bool keepPartial);
    void Finish(const MergeJobResult& result);

    QLabel* m_fileLabel;
    TPercentBar* PB;
    QLabel* m_percentLabel;
    QLabel* m_rateLabel;
    QLabel* m_timeLeftLabel;
    QPushButton* Button1;
    std::function<CloseChoice()> m_closeQuestion;
    bool m_asking = false; // the close question is open
    // A worker's end that came while asking.
    std::optional<std::pair<std::uint64_t, MergeEndStage>> m_heldEnd;
    bool m_committing = false; // the worker has been let go to put the output in place
    TMergeProgressAdapter m_progress{*this};
    TMergeJob m_job;
    QTimer m_pollTimer;            // runs while a job runs
    bool m_barSet = false;         // the bar has the range of the running job
    int m_barShift = 0;            // KiB counts are shifted right by this for the bar
    std::int64_t m_bytesShown = 0; // the count the bar shows
    QElapsedTimer m_copyClock;     // started once the plan is made
    std::int64_t m_totalBytes = -1;
    std::int64_t m_inputShown = -1;  // the input the figures are of
    QString m_fileText;              // the file line before it is elided
    std::int64_t m_figuresStep = -1; // the step of m_copyClock the rate and time left are from
};

} // namespace varnholt

Q_DECLARE_METATYPE(varnholt::MergeJobResult)
