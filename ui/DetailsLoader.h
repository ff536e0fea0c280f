#pragma once
// The details panel's figures without holding up the window: the file is analysed and its
// cover read on the loader's thread (TFileDetailsLoader), and the result of the latest request
// is handed to the user-interface thread by one queued event.

#include "merge/FileDetails.h"

#include <QObject>
#include <QString>

namespace varnholt {

class TDetailsLoader : public QObject {
    Q_OBJECT
public:
    explicit TDetailsLoader(QObject* parent = nullptr);
    // Stops the loader's thread and waits for it (a single file at most); nothing more is
    // emitted.
    ~TDetailsLoader() override;

    // Starts loading the file's details, in place of any request not yet answered: only the
    // latest request's result is emitted. Returns at once.
    void Load(const QString& fileName);
    // Drops the request not yet answered: nothing is emitted for it.
    void Cancel();
    // Whether a request waits for its result.
    bool Loading() const { return m_loading; }

signals:
    // The details of the latest request's file.
    void Loaded(const FileDetailsRec& details);

protected:
    void customEvent(QEvent* event) override;

private:
    bool m_loading = false;
    TFileDetailsLoader m_loader; // last: its thread posts to this object until it is joined
};

} // namespace varnholt
