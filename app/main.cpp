// The desktop program: the main window, the hidden merge progress dialog, and every
// command-line argument as an input file.

#include "ui/FMain.h"
#include "ui/MPEGmergeDialog.h"

#include <QApplication>
#include <QFile>
#include <QIcon>
#include <QLibraryInfo>
#include <QLocale>
#include <QStringList>
#include <QTranslator>

#include <cstdio>
#include <cstdlib>

namespace {

// Without a display Qt aborts on start; say what to use instead.
bool DisplayAvailable()
{
    auto set = [](const char* name) {
        const char* value = std::getenv(name);
        return value != nullptr && *value != '\0';
    };
    return set("QT_QPA_PLATFORM") || set("DISPLAY") || set("WAYLAND_DISPLAY");
}

// The window's translation for the user's languages (built in) and Qt's own (its dialogs' and
// buttons' texts, from Qt's translations folder); English where none fits.
void LoadTranslations(QApplication& app)
{
    const QLocale locale = QLocale::system();
    auto* own = new QTranslator(&app);
    if (own->load(locale, QStringLiteral("varnholt"), QStringLiteral("_"),
                  QStringLiteral(":/i18n")))
        QApplication::installTranslator(own);
    auto* qt = new QTranslator(&app);
    if (qt->load(locale, QStringLiteral("qtbase"), QStringLiteral("_"),
                 QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
        QApplication::installTranslator(qt);
}

} // namespace

int main(int argc, char* argv[])
{
    if (!DisplayAvailable()) {
        std::fputs("varnholt: no display here; use the command line instead, e.g. "
                   "varnholt-cli merge -o out.mp3 a.mp3 b.mp3 (see varnholt-cli --help).\n",
                   stderr);
        return EXIT_FAILURE;
    }
    // Every argument is an input file: none is left to Qt to read as one of its own options.
    QStringList fileNames;
    for (int i = 1; i < argc; ++i)
        fileNames << QFile::decodeName(argv[i]);
    int qtArgc = 1;
    QApplication app(qtArgc, argv);
    QApplication::setApplicationName(QStringLiteral("Varnholt"));
    // The desktop entry's name ties the window to the menu entry and its icon.
    QApplication::setDesktopFileName(QStringLiteral("org.varnholt.Varnholt"));
    QIcon icon;
    icon.addFile(QStringLiteral(":/icons/org.varnholt.Varnholt-48.png"));
    icon.addFile(QStringLiteral(":/icons/org.varnholt.Varnholt-256.png"));
    QApplication::setWindowIcon(icon);
    LoadTranslations(app);

    varnholt::TMainForm MainForm(fileNames);
    varnholt::TFMPEGmerge FMPEGmerge(&MainForm);
    MainForm.SetMergeDialog(&FMPEGmerge);
    MainForm.show();
    return QApplication::exec();
}
