// What assistive technology reads of the main window and the progress dialog, through Qt's
// accessibility interface: every control, the list, the groups and the progress bar have a name
// that says what they are and a description, and the names a screen reader once read wrongly
// are right.

#include "tests/ui/support/WindowTestSupport.h"
#include "ui/FMain.h"
#include "ui/MPEGmergeDialog.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAbstractSpinBox>
#include <QAccessible>
#include <QComboBox>
#include <QGroupBox>
#include <QHeaderView>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QRegularExpression>
#include <QTabBar>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

using namespace varnholt;
using namespace varnholt::uitest;

namespace {

// The controls and groups of a window the user reaches or reads: buttons, edits, boxes, lists,
// tab bars, progress bars and groups, without the inner parts of composite controls (a spin
// box's edit, a combo box's popup list, a list's header, a tab bar's scroll arrows).
QList<QWidget*> Controls(QWidget* window)
{
    QList<QWidget*> controls;
    for (QWidget* widget : window->findChildren<QWidget*>()) {
        const bool kind = qobject_cast<QAbstractButton*>(widget) != nullptr ||
                          qobject_cast<QLineEdit*>(widget) != nullptr ||
                          qobject_cast<QComboBox*>(widget) != nullptr ||
                          qobject_cast<QAbstractSpinBox*>(widget) != nullptr ||
                          qobject_cast<QPlainTextEdit*>(widget) != nullptr ||
                          qobject_cast<QAbstractItemView*>(widget) != nullptr ||
                          qobject_cast<QTabBar*>(widget) != nullptr ||
                          qobject_cast<QProgressBar*>(widget) != nullptr ||
                          qobject_cast<QGroupBox*>(widget) != nullptr;
        const bool inner = qobject_cast<QHeaderView*>(widget) != nullptr ||
                           qobject_cast<QAbstractSpinBox*>(widget->parentWidget()) != nullptr ||
                           qobject_cast<QComboBox*>(widget->parentWidget()) != nullptr ||
                           qobject_cast<QTabBar*>(widget->parentWidget()) != nullptr ||
                           widget->objectName().startsWith("qt_scrollarea") ||
                           (widget->window() != window);
        // A combo box's popup list lives in a container of its own.
        const bool popup = widget->parentWidget() != nullptr &&
                           widget->parentWidget()->inherits("QComboBoxPrivateContainer");
        if (kind && !inner && !popup)
            controls << widget;
    }
    return controls;
}

QString Name(QWidget* widget)
{
    QAccessibleInterface* access = QAccessible::queryAccessibleInterface(widget);
    return access != nullptr ? access->text(QAccessible::Name) : QString();
}

QString Description(QWidget* widget)
{
    QAccessibleInterface* access = QAccessible::queryAccessibleInterface(widget);
    return access != nullptr ? access->text(QAccessible::Description) : QString();
}

// Every control has a name made of words (not "..." or an accelerator's "&") and a description.
void CheckAllNamed(QWidget* window, int atLeast)
{
    static const QRegularExpression word("[A-Za-z]{2,}");
    const QList<QWidget*> controls = Controls(window);
    QVERIFY2(controls.size() >= atLeast, qPrintable(QString::number(controls.size())));
    const auto check = [](const QString& id, const QString& name, const QString& description) {
        QVERIFY2(word.match(name).hasMatch(), qPrintable(id + ": name \"" + name + "\""));
        QVERIFY2(!name.contains('&'), qPrintable(id + ": name \"" + name + "\""));
        QVERIFY2(word.match(description).hasMatch(), qPrintable(id + ": no description"));
    };
    for (QWidget* control : controls) {
        const QString id =
            QString("%1 (%2)").arg(control->objectName(), control->metaObject()->className());
        // A tab bar is read as its page tabs.
        if (const auto* tabBar = qobject_cast<QTabBar*>(control)) {
            QAccessibleInterface* bar = QAccessible::queryAccessibleInterface(control);
            QVERIFY(tabBar->count() >= 2);
            for (int tab = 0; tab < tabBar->count(); ++tab)
                check(id + QString(" tab %1").arg(tab), bar->child(tab)->text(QAccessible::Name),
                      bar->child(tab)->text(QAccessible::Description));
            continue;
        }
        check(id, Name(control), Description(control));
    }
}

} // namespace

class TestAccessibility : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void mainWindow();
    void namesOnceReadWrongly_data();
    void namesOnceReadWrongly();
    void progressDialog();

private:
    QWidget* Child(const char* name) const
    {
        auto* child = m_form->findChild<QWidget*>(QString::fromLatin1(name));
        if (child == nullptr)
            qFatal("no child %s", name);
        return child;
    }

    QTemporaryDir m_dir;
    std::unique_ptr<TMainForm> m_form;
};

void TestAccessibility::initTestCase()
{
    QVERIFY(m_dir.isValid());
    UseSettings(m_dir.filePath("config"));
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    const QString file = m_dir.filePath("a.mp3");
    WriteMpegFile(file, Mp3Frame(), 40);
    m_form = std::make_unique<TMainForm>(QStringList{file, file});
    m_form->SetMergeDialog(new TFMPEGmerge(m_form.get()));
    m_form->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_form.get(), WaitMs));
    QVERIFY(WaitForAdd(*m_form));
}

void TestAccessibility::mainWindow()
{
    // Both pages, the hidden controls too (the Cancel of an add, the page not shown).
    CheckAllNamed(m_form.get(), 44);
}

void TestAccessibility::namesOnceReadWrongly_data()
{
    QTest::addColumn<QString>("control");
    QTest::addColumn<QString>("name");
    QTest::newRow("the list") << "ListView1"
                              << "Files to merge";
    QTest::newRow("the \"...\" button") << "Button1"
                                        << "Choose the output file";
    QTest::newRow("the tag group") << "GroupBox1"
                                   << "MP3 Info";
    QTest::newRow("the Show/Edit group") << "ShowEditID12"
                                         << "Show/Edit";
    QTest::newRow("the ID3v1 choice") << "RBShowID3v1"
                                      << "ID3v1";
    QTest::newRow("a field, by its label") << "edArtist"
                                           << "Artist";
    QTest::newRow("the track, by its label") << "edTrack"
                                             << "Track";
    QTest::newRow("the genre, by its label") << "edGenre"
                                             << "Genre";
    QTest::newRow("the comment, by its label") << "edComment"
                                               << "Comment";
    QTest::newRow("the output name") << "Edit1"
                                     << "Output filename";
    QTest::newRow("an arrow button") << "BtnMoveUp"
                                     << "Move up";
    QTest::newRow("a button, by its caption") << "BtnRemoveAll"
                                              << "Remove all";
}

void TestAccessibility::namesOnceReadWrongly()
{
    QFETCH(QString, control);
    QFETCH(QString, name);
    QCOMPARE(Name(Child(control.toLatin1().constData())), name);
    // The page tabs by their captions, without the accelerators' "&".
    QAccessibleInterface* tabs =
        QAccessible::queryAccessibleInterface(Child("qt_tabwidget_tabbar"));
    QCOMPARE(tabs->child(0)->text(QAccessible::Name), QString("Merge"));
    QCOMPARE(tabs->child(1)->text(QAccessible::Name), QString("Settings"));
}

void TestAccessibility::progressDialog()
{
    auto* dialog = m_form->findChild<TFMPEGmerge*>("FMPEGmerge");
    QVERIFY(dialog != nullptr);
    CheckAllNamed(dialog, 2);
    auto* bar = dialog->findChild<QProgressBar*>("PB");
    QCOMPARE(Name(bar), QString("Merge progress"));
    QCOMPARE(Name(dialog->findChild<QWidget*>("Button1")), QString("Abort"));
    // The value is a share in per cent, not the KiB the bar counts in.
    bar->setRange(1, 40001);
    bar->setValue(20001);
    QAccessibleInterface* access = QAccessible::queryAccessibleInterface(bar);
    QCOMPARE(access->text(QAccessible::Value), QString("50 %"));
    QCOMPARE(access->valueInterface()->currentValue().toInt(), 50);
}

QTEST_MAIN(TestAccessibility)
#include "tst_Accessibility.moc"
