// Times the window's add: from handing the files to the main window to the complete list,
// measured inside one process on Qt's offscreen platform. The paths come from a list file, one a
// line. Prints the seconds, the rows and the files.
//
// Usage: varnholt-add-bench LISTFILE

#include "ui/FMain.h"
#include "ui/FileListModel.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QStringList>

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
    clock.start();
    form.AddFiles(files);
    while (form.Adding())
        QApplication::processEvents(QEventLoop::WaitForMoreEvents);
    const double seconds = static_cast<double>(clock.nsecsElapsed()) / 1e9;
    std::printf("%.6f %d %lld\n", seconds, form.FileList().rowCount(),
                static_cast<long long>(files.size()));
    return form.FileList().rowCount() == files.size() ? 0 : 1;
}
