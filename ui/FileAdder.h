#pragma once
// Adding files to the input list without holding up the window: the analysis of the given files
// and folders runs on worker threads (TInputAnalysis), and the rows are handed to the
// user-interface thread in the order the files were given, a batch at a time, as the analyses
// finish. Progress is a count read by a timer; the end of the last analysis is one queued event.

#include "merge/FileInfo.h"
#include "merge/InputAnalysis.h"

#include <QObject>
#include <QStringList>
#include <QTimer>

#include <memory>
#include <vector>

namespace varnholt {

class TFileAdder : public QObject {
    Q_OBJECT
public:
    explicit TFileAdder(QObject* parent = nullptr);
    // Stops the workers and waits for them; rows not yet handed over are dropped.
    ~TFileAdder() override;

    // Queues the files behind those of the add still running (or starts a new add). A folder
    // stands for the MP3 and MP2 files in it and its subfolders, in natural order of the
    // names within each folder (by the default locale's collation at the time of the call);
    // a folder that cannot be listed adds nothing. `tolerateErrors` is the choice at the time
    // of the call.
    void Add(const QStringList& fileNames, bool tolerateErrors);
    // Ends the add at once: no further row is handed over and Finished(true) is emitted; files
    // being analysed at that moment are finished by their workers in the background.
    void Cancel();

    bool Running() const { return m_job != nullptr; }
    // Files of the running add handed over (added or refused), and all its files (a folder
    // not yet expanded counts as one).
    int Done() const { return m_done; }
    int Total() const;

    // The number of workers an add uses at most.
    static int MaxWorkers();

    // The files the last add left out so far, in the order given; emptied by the call and when
    // a new add starts.
    std::vector<InputRefusalInfo> TakeRefusals();

signals:
    // Rows of accepted files, in the order given; `done` files of `total` are handed over.
    void RowsReady(const std::vector<TFileInfo>& rows, int done, int total);
    // The add is over: every file handed over, or cancelled.
    void Finished(bool cancelled);

protected:
    void customEvent(QEvent* event) override;

private:
    void Deliver();
    void Reap();

    std::unique_ptr<TInputAnalysis> m_job;               // the running add; null when idle
    std::vector<std::unique_ptr<TInputAnalysis>> m_gone; // cancelled adds still finishing a file
    int m_done = 0;                                      // files of m_job handed over
    int m_batch = 0;                                     // files handed over at most at once
    std::vector<InputRefusalInfo> m_refusals;            // see TakeRefusals
    QTimer m_timer; // hands over finished rows while an add runs
};

} // namespace varnholt
