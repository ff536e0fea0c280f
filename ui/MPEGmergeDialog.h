#pragma once
// The merge progress dialog: a small window with a progress bar and an Abort button that runs
// one merge job at a time. The copy runs on the job's worker thread; this dialog moves the bar
// when the worker asks it to and finishes the job when the worker's end arrives as an event.

#include "merge/MPEGmerge.h"

#include <QDialog>
#include <QEvent>

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

class QCloseEvent;
class QEventLoop;
class QProgressBar;
class QPushButton;

namespace varnholt {

class TFMPEGmerge;

// The completion of a worker, posted to the dialog from the worker's thread.
class TMergeDoneEvent : public QEvent {
public:
    explicit TMergeDoneEvent(std::uint64_t workerId);
    static QEvent::Type EventType();
    std::uint64_t WorkerId() const { return m_workerId.load(std::memory_order_acquire); }

private:
    // Set in the worker's thread, read in the dialog's. Qt's event queue orders the two inside
    // its uninstrumented library; the atomic keeps that visible to ThreadSanitizer.
    std::atomic<std::uint64_t> m_workerId;
};

// Hands the worker's reports to the dialog's thread: progress as a blocking call, the end as a
// posted event. UpdateProgress and MergeDone run on the worker thread.
class TMergeProgressAdapter : public IMergeProgress {
public:
    explicit TMergeProgressAdapter(TFMPEGmerge& dialog) : m_dialog(dialog) {}
    void UpdateProgress(std::int64_t bytesDone) override;
    void MergeDone(std::uint64_t workerId) override;
    // The count of the progress call being served; read in the dialog's thread.
    std::int64_t BytesDone() const { return m_bytesDone.load(std::memory_order_acquire); }

private:
    TFMPEGmerge& m_dialog;
    // Written by the worker before each blocking call, read by the dialog during it. Qt orders
    // the two, but inside its uninstrumented library; an atomic keeps the hand-over visible to
    // ThreadSanitizer in both directions, which an argument on the worker's stack is not.
    std::atomic<std::int64_t> m_bytesDone{0};
};

// How far KiB counts are shifted right so that `totalKiB` fits into the bar's int range.
int ProgressBarShift(std::int64_t totalKiB);

class TFMPEGmerge : public QDialog {
    Q_OBJECT

public:
    explicit TFMPEGmerge(QWidget* parent = nullptr);
    // Stops a running worker and waits for it (events keep flowing); the part joined so far is
    // kept, as after closing.
    ~TFMPEGmerge() override;

    // Plans the job, sets the bar (in KiB), shows the dialog and starts the worker. Does nothing
    // while a job runs. The tags are copied; TagFlags says which of them go to the output.
    // The ranges are joined as they are.
    void StartMerge(const std::vector<std::string>& inputNames, const std::string& outputName,
                    TagFlags tagFlags, const TID3v1& id3v1Tag, const TID3v2& id3v2Tag);
    // The same with the output's header frame and chapters as `options` ask.
    void StartMerge(const std::vector<std::string>& inputNames, const std::string& outputName,
                    TagFlags tagFlags, const TID3v1& id3v1Tag, const TID3v2& id3v2Tag,
                    const OutputOptionsRec& options);
    // A job has been started and its end has not yet been handled.
    bool Running() const { return m_job.Running(); }
    const TMergeJob& Job() const { return m_job; }

    // Moves the bar to bytesDone div 1024, repainting only when the shown value changes.
    void UpdateProgress(qint64 bytesDone);
    // The worker's progress call: UpdateProgress with the adapter's count.
    Q_INVOKABLE void ServeProgress();

public slots:
    // Abort: stops the worker and waits for its end while events keep flowing; the output and
    // its CUE sheet keep their old content. Does nothing while no job runs.
    void Button1Click();

signals:
    // The job has ended (finished, aborted, closed or failed) and the dialog is hidden.
    void MergeFinished(const varnholt::MergeJobResult& result);

protected:
    bool event(QEvent* e) override;
    // Closing the window stops the worker like Abort, but the part joined so far is tagged and
    // put in place under the output's name.
    void closeEvent(QCloseEvent* e) override;
    // Escape presses Abort.
    void reject() override;

private:
    void WMMergeDone(std::uint64_t workerId);
    // Terminates the worker (keeping the partial output while closing) and runs events until
    // its end has been handled.
    void StopAndWait();
    void Finish(const MergeJobResult& result);

    QProgressBar* PB;
    QPushButton* Button1;
    TMergeProgressAdapter m_progress{*this};
    TMergeJob m_job;
    int m_barShift = 0;               // KiB counts are shifted right by this for the bar
    QEventLoop* m_waitLoop = nullptr; // the loop of StopAndWait while it runs
    bool m_aborting = false;          // Abort is waiting; it finishes the job itself
    bool m_closing = false;           // closing the window is waiting for the worker
    bool m_destroying = false;
    MergeJobResult m_abortResult; // the end handled during Abort's wait
};

} // namespace varnholt

Q_DECLARE_METATYPE(varnholt::MergeJobResult)
