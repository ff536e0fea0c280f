// The split dialog from the main window: each way to cut chosen and run, the pieces written
// beside the file and the end in the status line; the list menu's entry; the overwrite question
// answered both ways; a value that is none, which keeps the dialog open; a refusal.

#include "tests/ui/support/WindowTestSupport.h"
#include "ui/FMain.h"
#include "ui/FileListModel.h"
#include "ui/FileListView.h"
#include "ui/SplitDialog.h"

#include <QApplication>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QTest>

using namespace varnholt;
using namespace varnholt::uitest;

namespace {

// 100 frames of 417 bytes: 2.61 s.
constexpr std::size_t SourceFrames = 100;

// Chooses `way` and `value` in the next split dialog that opens and starts it, or, with
// `startTwice`, first starts it with a value that is none and notes the dialog's line.
void RunNextSplit(int way, const QString& value, QString* refusal = nullptr)
{
    OnNextModal([=](QWidget* modal) {
        auto* dialog = qobject_cast<TFSplit*>(modal);
        if (dialog == nullptr)
            return false;
        dialog->findChild<QComboBox*>("CBSplitWay")->setCurrentIndex(way);
        auto* edit = dialog->findChild<QLineEdit*>("edSplitValue");
        auto* start = dialog->findChild<QPushButton*>("BtnSplitStart");
        if (refusal != nullptr) {
            edit->setText(QStringLiteral("no time"));
            start->click();
            *refusal = dialog->findChild<QLabel*>("lblSplitStatus")->text();
            if (dialog->Running() || !dialog->isVisible())
                *refusal += QStringLiteral(" (but it runs)");
        }
        edit->setText(value);
        start->click();
        return true;
    });
}

} // namespace

class TestSplitDialog : public TWindowTestCase {
    Q_OBJECT
private slots:
    void splitEachWay_data();
    void splitEachWay();
    void fromTheListMenu();
    void overwriteQuestion();
    void refusalInStatusLine();

private:
    // The source in the list, selected.
    QString OpenWithSource();
    QStringList Pieces() const;
};

QString TestSplitDialog::OpenWithSource()
{
    const QString source = Path("src.mp3");
    WriteMpegFile(source, Mp3Frame(), SourceFrames);
    m_form = OpenWindow({source});
    Find<TFileListView>("ListView1")->SelectRows({0});
    return source;
}

QStringList TestSplitDialog::Pieces() const
{
    return QDir(m_dir->path()).entryList({"src *.mp3"}, QDir::Files, QDir::Name);
}

void TestSplitDialog::splitEachWay_data()
{
    QTest::addColumn<int>("way");
    QTest::addColumn<QString>("value");
    QTest::addColumn<int>("pieces");
    QTest::newRow("at") << int(TFSplit::WayAt) << "0.5, 0:01.5" << 3;
    QTest::newRow("every") << int(TFSplit::WayEvery) << "1" << 3;
    // A 4 KiB tag and a header frame of 417 bytes leave room for 38 frames in 20 KiB.
    QTest::newRow("max size") << int(TFSplit::WayMaxSize) << "20k" << 3;
}

void TestSplitDialog::splitEachWay()
{
    QFETCH(int, way);
    QFETCH(QString, value);
    QFETCH(int, pieces);
    OpenWithSource();
    auto* button = Find<QPushButton>("BtnSplitFile");
    QVERIFY(button->isEnabled());
    QString refusal;
    RunNextSplit(way, value, &refusal);
    button->click(); // returns once the dialog has closed
    QVERIFY2(refusal.startsWith("\"no time\" is no"), qPrintable(refusal));
    QCOMPARE(StatusText(), QString("Split into %1 files").arg(pieces));
    QStringList expected;
    for (int n = 1; n <= pieces; ++n)
        expected << QString("src %1.mp3").arg(n, 2, 10, QLatin1Char('0'));
    QCOMPARE(Pieces(), expected);
    if (way == TFSplit::WayMaxSize)
        for (const QString& piece : expected)
            QVERIFY(QFileInfo(Path(piece)).size() <= 20 * 1024);
}

void TestSplitDialog::fromTheListMenu()
{
    OpenWithSource();
    auto* view = Find<TFileListView>("ListView1");
    RunNextSplit(TFSplit::WayAt, "1");
    auto* timer = new QTimer; // deletes itself once the menu is seen
    timer->setInterval(10);
    QObject::connect(timer, &QTimer::timeout, timer, [timer] {
        auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        if (menu == nullptr)
            return;
        for (QAction* action : menu->actions())
            if (action->text() == "Spl&it...")
                menu->setActiveAction(action);
        timer->stop();
        timer->deleteLater();
        QTest::keyClick(menu, Qt::Key_Return);
    });
    timer->start();
    const QPoint point = view->visualRect(m_form->FileList().index(0, 0)).center();
    QContextMenuEvent menu(QContextMenuEvent::Mouse, point, view->viewport()->mapToGlobal(point));
    QApplication::sendEvent(view->viewport(), &menu);
    QTRY_COMPARE_WITH_TIMEOUT(StatusText(), QString("Split into 2 files"), WaitMs);
    QCOMPARE(Pieces(), QStringList({"src 01.mp3", "src 02.mp3"}));
}

void TestSplitDialog::overwriteQuestion()
{
    OpenWithSource();
    WriteTextFile(Path("src 02.mp3"), "old");
    {
        TMessageBoxAnswerer answerer({QMessageBox::No});
        RunNextSplit(TFSplit::WayAt, "1");
        Find<QPushButton>("BtnSplitFile")->click();
        QCOMPARE(answerer.Texts(),
                 QStringList({"Overwrite " + QDir::toNativeSeparators(Path("src 02.mp3")) + "?"}));
    }
    QCOMPARE(StatusText(), "Split not done: " + QDir::toNativeSeparators(Path("src 02.mp3")) +
                               " not overwritten");
    QCOMPARE(ReadFile(Path("src 02.mp3")), QByteArray("old"));
    QCOMPARE(Pieces(), QStringList({"src 02.mp3"}));

    TMessageBoxAnswerer answerer({QMessageBox::Yes});
    RunNextSplit(TFSplit::WayAt, "1");
    Find<QPushButton>("BtnSplitFile")->click();
    QCOMPARE(StatusText(), QString("Split into 2 files"));
    QVERIFY(ReadFile(Path("src 02.mp3")).startsWith("ID3"));
}

void TestSplitDialog::refusalInStatusLine()
{
    const QString source = OpenWithSource();
    RunNextSplit(TFSplit::WayChapters, {});
    Find<QPushButton>("BtnSplitFile")->click();
    QCOMPARE(StatusText(), "Split failed: " + QDir::toNativeSeparators(source) +
                               ": has no chapters in its ID3v2 tag");
    QVERIFY(Pieces().isEmpty());
    // The status line goes back to the list's once the list changes.
    Find<QPushButton>("BtnRemoveAll")->click();
    QVERIFY(!StatusText().startsWith("Split"));
    QVERIFY(!Find<QPushButton>("BtnSplitFile")->isEnabled());
}

QTEST_MAIN(TestSplitDialog)
#include "tst_SplitDialog.moc"
