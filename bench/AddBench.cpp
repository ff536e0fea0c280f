// Times the window's add: from handing the files to the main window to the complete list,
// measured inside one process on Qt's offscreen platform, and the longest time the event loop
// took to come round meanwhile (between the events of a 10 ms timer). The paths come from a list
// file, one a line. Prints the seconds, the rows, the files and the longest gap in ms.
//
// Usage: varnholt-add-bench LISTFILE

#include "ui/FMain.h"
#include "ui/FileListModel.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QStringList>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <cstdlib>

int main(int argc, char* argv[])
{
    if (argc != 2) {
        std::fputs("usage: varnholt-add-bench LISTFILE\n", stderr);
        return 2;
    }
    QFile list(QFile::decodeName(argv[1]));
    if (!list.open(QIODevice::ReadOnly)) {
        std::fprintf(stderr, "cannot read %s\n", argv[1]);
        return 1;
    }
    QStringList files;
    for (const QByteArray& line : list.readAll().split('\n'))
        if (!line.isEmpty())
            files << QFile::decodeName(line);

    int qtArgc = 1;
    QApplication app(qtArgc, argv);
    varnholt::TMainForm form;
    form.show();
    QApplication::processEvents();

    QElapsedTimer clock;
    qint64 lastTick = 0;
    qint64 longestGap = 0;
    QTimer ticker;
    ticker.setInterval(10);
    QObject::connect(&ticker, &QTimer::timeout, [&] {
        const qint64 now = clock.elapsed();
        longestGap = std::max(longestGap, now - lastTick);
        lastTick = now;
    });
    clock.start();
    ticker.start();
    form.AddFiles(files);
    while (form.Adding())
        QApplication::processEvents(QEventLoop::WaitForMoreEvents);
    const double seconds = static_cast<double>(clock.nsecsElapsed()) / 1e9;
    longestGap = std::max(longestGap, clock.elapsed() - lastTick);
    std::printf("%.6f %d %lld %lld\n", seconds, form.FileList().rowCount(),
                static_cast<long long>(files.size()), static_cast<long long>(longestGap));
    return form.FileList().rowCount() == files.size() ? 0 : 1;
}
