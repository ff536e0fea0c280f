// The German translation: no text of either page, of the progress dialog or of a merge's
// messages stays English; and without a translation the window words the core's data exactly as
// the command line does.

#include "formats/ID3v2Pictures.h"
#include "formats/MPEGaudio.h"
#include "merge/FileInfo.h"
#include "merge/MergeCommand.h"
#include "merge/MergeFailure.h"
#include "merge/OutputNames.h"
#include "merge/OutputTags.h"
#include "tests/support/ID3v2Builder.h"
#include "tests/support/PictureBuilders.h"
#include "tests/ui/support/WindowTestSupport.h"
#include "ui/CoreTexts.h"
#include "ui/FMain.h"
#include "ui/FileListModel.h"
#include "ui/MPEGmergeDialog.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAction>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QGroupBox>
#include <QHash>
#include <QHeaderView>
#include <QLabel>
#include <QLibraryInfo>
#include <QLineEdit>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTabWidget>
#include <QTest>
#include <QTimer>
#include <QTranslator>

#include <cerrno>
#include <memory>
#include <system_error>

using namespace varnholt;
using namespace varnholt::uitest;

namespace {

// The German translations, the window's and Qt's own, installed while it lives.
class TGerman {
public:
    TGerman()
    {
        m_ownLoaded = m_own.load(QStringLiteral(":/i18n/varnholt_de.qm"));
        m_qtLoaded = m_qt.load(QStringLiteral("qtbase_de"),
                               QLibraryInfo::path(QLibraryInfo::TranslationsPath));
        QApplication::installTranslator(&m_own);
        QApplication::installTranslator(&m_qt);
    }
    ~TGerman()
    {
        QApplication::removeTranslator(&m_qt);
        QApplication::removeTranslator(&m_own);
    }
    TGerman(const TGerman&) = delete;
    TGerman& operator=(const TGerman&) = delete;

    bool OwnLoaded() const { return m_ownLoaded; }
    bool QtLoaded() const { return m_qtLoaded; }

private:
    QTranslator m_own;
    QTranslator m_qt;
    bool m_ownLoaded = false;
    bool m_qtLoaded = false;
};

using TextMap = QMap<QString, QString>; // where a text is shown -> the text

void Put(TextMap& texts, const QString& key, const QString& text)
{
    if (!text.trimmed().isEmpty())
        texts.insert(key, text);
}

// Every text of `widget` and its children that a user sees or hears (captions, titles, tab
// texts, headers, tooltips, accessible names and descriptions, the actions' texts), keyed by the
// widget's place in the tree. The user's own data (line edits, list cells) is left out.
void CollectTexts(QWidget* widget, const QString& path, TextMap& texts)
{
    if (widget->isWindow())
        Put(texts, path + ":windowTitle", widget->windowTitle());
    Put(texts, path + ":toolTip", widget->toolTip());
    Put(texts, path + ":accessibleName", widget->accessibleName());
    Put(texts, path + ":accessibleDescription", widget->accessibleDescription());
    if (auto* label = qobject_cast<QLabel*>(widget))
        Put(texts, path + ":text", label->text());
    if (auto* button = qobject_cast<QAbstractButton*>(widget))
        Put(texts, path + ":text", button->text());
    if (auto* group = qobject_cast<QGroupBox*>(widget))
        Put(texts, path + ":title", group->title());
    if (auto* edit = qobject_cast<QLineEdit*>(widget))
        Put(texts, path + ":placeholder", edit->placeholderText());
    if (auto* bar = qobject_cast<QProgressBar*>(widget))
        Put(texts, path + ":text", bar->text());
    if (auto* box = qobject_cast<QMessageBox*>(widget)) {
        Put(texts, path + ":text", box->text());
        Put(texts, path + ":informativeText", box->informativeText());
    }
    if (auto* tabs = qobject_cast<QTabWidget*>(widget)) {
        for (int i = 0; i < tabs->count(); ++i) {
            Put(texts, path + QStringLiteral(":tab%1").arg(i), tabs->tabText(i));
            Put(texts, path + QStringLiteral(":tabToolTip%1").arg(i), tabs->tabToolTip(i));
        }
    }
    if (auto* view = qobject_cast<QAbstractItemView*>(widget); view && view->model()) {
        for (int c = 0; c < view->model()->columnCount(); ++c)
            Put(texts, path + QStringLiteral(":header%1").arg(c),
                view->model()->headerData(c, Qt::Horizontal).toString());
    }
    const QList<QAction*> actions = widget->actions();
    for (int i = 0; i < actions.size(); ++i) {
        Put(texts, path + QStringLiteral(":action%1").arg(i), actions[i]->text());
        Put(texts, path + QStringLiteral(":actionToolTip%1").arg(i),
            actions[i]->toolTip() == QString(actions[i]->text()).remove('&')
                ? QString()
                : actions[i]->toolTip());
    }
    // A child is known by its name and its place among the siblings of that name: Qt makes some
    // children only when first needed (a scroll bar's container), in an order that follows the
    // layout, which the texts' lengths change.
    QHash<QString, int> seen;
    for (QObject* child : widget->children()) {
        auto* sub = qobject_cast<QWidget*>(child);
        if (sub == nullptr || sub->isWindow())
            continue;
        const QString name = sub->objectName().isEmpty()
                                 ? QString::fromLatin1(sub->metaObject()->className())
                                 : sub->objectName();
        CollectTexts(sub, path + '/' + name + '#' + QString::number(seen[name]++), texts);
    }
}

TextMap TextsOf(QWidget* root, const QString& prefix)
{
    TextMap texts;
    CollectTexts(root, prefix, texts);
    return texts;
}

// Texts that are the same in German: names, numbers, paths, technical terms.
bool SameInGerman(const QString& text)
{
    static const QStringList same{"OK",   "Status", "Varnholt", "ID3v1", "ID3v2", "Bitrate",
                                  "Info", "...",    "Album",    "Genre", "CUE",   "Track"};
    const QString plain = QString(text).remove('&');
    static const QRegularExpression figures(QStringLiteral(R"(^[\d\s%.,:/×-]*$)"));
    static const QRegularExpression version(QStringLiteral(R"(^Version [\d.]+$)"));
    return same.contains(plain) || figures.match(plain).hasMatch() ||
           version.match(plain).hasMatch() || plain.startsWith('/');
}

// The places whose German text is the English one (and not one of the texts that are the same in
// German), and those that German lacks or adds. A tooltip may be in one language only: a label
// whose text is cut short shows all of it in its tooltip.
QStringList Untranslated(const TextMap& english, const TextMap& german)
{
    const auto mayLack = [](const QString& key) { return key.endsWith(":toolTip"); };
    QStringList found;
    for (auto it = english.begin(); it != english.end(); ++it) {
        if (!german.contains(it.key())) {
            if (!mayLack(it.key()))
                found << "missing in German: " + it.key();
        } else if (german[it.key()] == it.value() && !SameInGerman(it.value()))
            found << it.key() + " = " + it.value();
    }
    for (auto it = german.begin(); it != german.end(); ++it) {
        if (!english.contains(it.key()) && !mayLack(it.key()))
            found << "only in German: " + it.key();
    }
    return found;
}

// Answers every message box that opens while it lives with the given buttons in turn (the last
// repeated) and records all its texts, keyed by the box's number.
class TBoxRecorder {
public:
    explicit TBoxRecorder(QList<QMessageBox::StandardButton> answers)
        : m_answers(std::move(answers))
    {
        m_timer.setInterval(10);
        QObject::connect(&m_timer, &QTimer::timeout, [this] { Poll(); });
        m_timer.start();
    }
    int Boxes() const { return m_boxes; }
    const TextMap& Texts() const { return m_texts; }

private:
    void Poll()
    {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (box == nullptr || !box->isVisible())
            return;
        const QMessageBox::StandardButton answer = m_answers.value(m_boxes, m_answers.last());
        m_texts.insert(TextsOf(box, QStringLiteral("box%1").arg(m_boxes++)));
        QAbstractButton* button = box->button(answer);
        if (button == nullptr)
            button = box->escapeButton();
        if (button != nullptr)
            button->click();
        else
            box->done(0);
    }

    QList<QMessageBox::StandardButton> m_answers;
    TextMap m_texts;
    int m_boxes = 0;
    QTimer m_timer;
};

} // namespace

class TestTranslation : public TWindowTestCase {
    Q_OBJECT
private slots:
    void germanLoads();
    void englishAsTheCommandLine();
    void pagesTranslated();
    void mergeMessagesTranslated();

private:
    TextMap PageTexts();
    TextMap MergeTexts();
    // Clicks "Merge files" with the output `output`, recording the boxes; waits for the window.
    TextMap MergeRecorded(const QString& scenario, const QString& output,
                          QList<QMessageBox::StandardButton> answers);
};

void TestTranslation::germanLoads()
{
    TGerman german;
    QVERIFY(german.OwnLoaded());
    QVERIFY2(german.QtLoaded(), "Qt's own German translation is missing: install "
                                "qt6-translations-l10n");
    QCOMPARE(TFileListModel::ColumnHeader(0), QString("Dateiname"));
}

// Without a translation the window's words for the core's data are the command line's.
void TestTranslation::englishAsTheCommandLine()
{
    for (int c = 0; c < TFileListModel::ColumnCount; ++c)
        QCOMPARE(TFileListModel::ColumnHeader(c),
                 QString::fromUtf8(ColumnHeaders[static_cast<std::size_t>(c)].data()));

    const std::vector<TFileInfo> rows{ListRow("a.mp3"), ListRow("b.mp3", 64)};
    QCOMPARE(TCoreTexts::StatusLine(ListTotals(rows)), QString::fromStdString(StatusLine(rows)));
    QCOMPARE(TCoreTexts::StatusLine(ListTotals({rows[0]})),
             QString::fromStdString(StatusLine({rows[0]})));
    QCOMPARE(TCoreTexts::StatusLine(ListTotals({})), QString::fromStdString(StatusLine({})));

    // The details of files with and without tags, CRC and the like, and of no valid file.
    const QString tagged =
        Mp3("tagged.mp3", ID3v2Tag("t", "a", "1", "Jazz"), ID3v1Tag("t", "a", 1, 8));
    const QString bare = Mp3("bare.mp3");
    for (const QString& path : {tagged, bare, Path("missing.mp3")}) {
        TMPEGaudio analyser;
        analyser.LoadFromFile(path.toStdString());
        for (const std::string separator : {".", ","}) {
            DetailsInfo details = MakeDetailsInfo(analyser);
            QStringList expected;
            for (const std::string& line : DetailsLines(details, separator))
                expected << QString::fromStdString(line);
            QCOMPARE(TCoreTexts::DetailsLines(details, QString::fromStdString(separator)),
                     expected);
            if (!details.Valid)
                continue;
            // The flags line's other words.
            details.CRC = details.Copyrighted = true;
            details.Original = false;
            details.ID3v1Number.clear();
            details.VBR = true;
            expected.clear();
            for (const std::string& line : DetailsLines(details, separator))
                expected << QString::fromStdString(line);
            QCOMPARE(TCoreTexts::DetailsLines(details, QString::fromStdString(separator)),
                     expected);
        }
    }

    // Every figure's line, harm text and values; the cut of many files and of many values.
    const std::vector<std::string> names{"a.mp3", "b.mp3", "c.mp3", "d.mp3", "e.mp3", "f.mp3"};
    for (const FormatField field :
         {FormatField::SampleRate, FormatField::Channels, FormatField::Version, FormatField::Layer,
          FormatField::BitRate, FormatField::ChannelMode, FormatField::Emphasis, FormatField::CRC,
          FormatField::Copyright, FormatField::Original}) {
        QCOMPARE(TCoreTexts::FormatFieldLine(field),
                 QString::fromStdString(FormatFieldLine(field)));
        QCOMPARE(TCoreTexts::FormatHarmText(field), QString::fromStdString(FormatHarmText(field)));
        for (const char* value : {"1", "2", "?", "44100", "CRC", "No CRC", "Copyright",
                                  "No Copyright", "Original", "No Original", "Stereo"})
            QCOMPARE(TCoreTexts::FormatValueText(field, value),
                     QString::fromStdString(FormatValueText(field, value)));
        for (const std::size_t values : {2, 7, 8}) {
            FormatDifferenceRec difference{field, FormatFieldHarmful(field), {}};
            for (std::size_t v = 0; v < values; ++v)
                difference.Values.push_back({std::to_string(v), {v % 6}});
            difference.Values[0].Rows = {0, 1, 2, 3, 4};
            if (values == 8)
                difference.Values[7].Rows = {1, 2};
            QStringList expected;
            for (const std::string& line : FormatDifferenceLines(difference, names))
                expected << QString::fromStdString(line);
            QCOMPARE(TCoreTexts::FormatDifferenceLines(difference, names), expected);
        }
    }
    for (const OutputProblem problem :
         {OutputProblem::IsFolder, OutputProblem::NotRegularFile, OutputProblem::IsInput,
          OutputProblem::IsCueSheet, OutputProblem::CannotCheck}) {
        const OutputRefusalRec refusal{"out.mp3", problem, "in.mp3",
                                       std::error_code(EACCES, std::generic_category())};
        QCOMPARE(TCoreTexts::OutputRefusal(refusal),
                 QString::fromStdString(OutputRefusalText(refusal)));
    }

    for (int code = 0; code <= static_cast<int>(MergeFailure::OutOfMemory); ++code) {
        for (const bool cueSheet : {false, true}) {
            MergeFailureRec failure = MakeFailure(static_cast<MergeFailure>(code), "Disk full");
            failure.CueSheet = cueSheet;
            failure.NoCueSheetWritten = !cueSheet;
            if (failure.Code == MergeFailure::OutputRefused)
                failure.Refusal = OutputRefusalRec{"out.mp3", OutputProblem::IsInput, {}, {}};
            QCOMPARE(TCoreTexts::Failure(failure), QString::fromStdString(FailureText(failure)));
        }
    }

    const std::vector<LeftOutPictureNote> pictures{
        {"/m/a.mp3", {2, PictureTypeBackCover, "image/png", 20000000, LeftOutReason::DataTooLarge}},
        {"/m/b.mp3", {1, 17, "", 17000000, LeftOutReason::DataTooLarge}},
        {"/m/c.mp3", {3, PictureTypeFrontCover, "", 70000, LeftOutReason::HeadTooLarge}},
        {"/m/d.mp3", {1, PictureTypeOther, "image/jpeg", 17000000, LeftOutReason::DataTooLarge}}};
    for (const LeftOutPictureNote& note : pictures)
        QCOMPARE(TCoreTexts::LeftOutPicture(note),
                 QString::fromStdString(LeftOutPictureWarning(note.FileName, note.Picture)));
}

TextMap TestTranslation::PageTexts()
{
    m_form = OpenWindow({Mp3("a.mp3", ID3v2Tag("t", "a", "1", "Jazz")), Mp3("b.mp3")});
    if (!WaitForDetails(*m_form))
        qWarning("the details did not come");
    TextMap texts = TextsOf(m_form.get(), QStringLiteral("window"));
    texts.insert(TextsOf(Find<TFMPEGmerge>("FMPEGmerge"), QStringLiteral("progress")));
    m_form.reset();
    return texts;
}

void TestTranslation::pagesTranslated()
{
    const TextMap english = PageTexts();
    TGerman german;
    const TextMap translated = PageTexts();
    QVERIFY(english.size() > 100); // every control's caption, tooltip and accessible texts
    const QStringList untranslated = Untranslated(english, translated);
    QVERIFY2(untranslated.isEmpty(), qPrintable(untranslated.join('\n')));
}

TextMap TestTranslation::MergeRecorded(const QString& scenario, const QString& output,
                                       QList<QMessageBox::StandardButton> answers)
{
    Find<QLineEdit>("Edit1")->setText(output);
    TBoxRecorder recorder(std::move(answers));
    Find<QPushButton>("BtnMergeFiles")->click();
    auto* dialog = Find<TFMPEGmerge>("FMPEGmerge");
    if (!QTest::qWaitFor([&] { return m_form->isVisible() && !dialog->Running(); }, WaitMs))
        qWarning("the window did not come back");
    TextMap texts;
    for (auto it = recorder.Texts().begin(); it != recorder.Texts().end(); ++it)
        texts.insert(scenario + ':' + it.key(), it.value());
    texts.insert(scenario + ":status", StatusText());
    return texts;
}

// Each message of a merge: the missing output name, a refusal, the overwrite question, the
// format warning, a failure, the end with a picture left out, the stop that keeps the part
// joined so far (with the progress dialog as it runs); and the status line after each.
TextMap TestTranslation::MergeTexts()
{
    // The same names in every run: the outputs of a run before are removed.
    const QDir folder(m_dir->path());
    for (const QString& name : folder.entryList(QDir::Files))
        QFile::remove(folder.filePath(name));
    UseSettings(ConfigHome());
    TextMap texts;
    const QString a = Mp3("a.mp3");
    const QString b = Mp3("b.mp3");
    const QString slow = Path("slow.mp3");
    m_form = OpenWindow({a, b});
    texts.insert(MergeRecorded("empty", "", {QMessageBox::Ok}));
    texts.insert(MergeRecorded("refusal", a, {QMessageBox::Ok}));
    texts.insert(MergeRecorded("folder", m_dir->path(), {QMessageBox::Ok}));
    WriteTextFile(Path("old.mp3"), "the old output");
    texts.insert(MergeRecorded("overwrite", Path("old.mp3"), {QMessageBox::No}));
    WriteTextFile(Path("blocker"), "not a folder");
    texts.insert(MergeRecorded("failure", Path("blocker/out.mp3"), {QMessageBox::Ok}));
    texts.insert(MergeRecorded("done", Path("done.mp3"), {QMessageBox::Ok}));
    m_form.reset();

    m_form = OpenWindow({a, Mp3("mono.mp3", {}, {}, 5, true)});
    texts.insert(MergeRecorded("format", Path("format.mp3"), {QMessageBox::No}));
    m_form.reset();

    // A first file whose front cover is too large to carry.
    test::LargePictureSpec spec;
    spec.DataBytes = MaxCarriedPictureBytes + 1;
    const QString large = Path("large.mp3");
    test::WriteHoledFile(large.toStdString(), test::LargePictureTag(spec),
                         test::MakeFrames(Mp3Frame(), 40));
    UseSettings(ConfigHome(), "[Merge]\nAdd ID3v2 Tag=1\nAdd First ID3v2 Tag=1\n");
    m_form = OpenWindow({large, b});
    texts.insert(MergeRecorded("picture", Path("picture.mp3"), {QMessageBox::Ok}));
    m_form.reset();

    // A first input far longer to copy than the window takes to stop the job: closing the
    // dialog asks what becomes of the part joined so far; keeping it brings one more box.
    UseSettings(ConfigHome());
    WriteMpegFile(slow, Mp3Frame(), 250000);
    m_form = OpenWindow({slow, b});
    Find<QLineEdit>("Edit1")->setText(Path("kept.mp3"));
    auto* dialog = Find<TFMPEGmerge>("FMPEGmerge");
    QSignalSpy finished(dialog, &TFMPEGmerge::MergeFinished);
    {
        TBoxRecorder recorder({QMessageBox::Save, QMessageBox::Ok});
        Find<QPushButton>("BtnMergeFiles")->click();
        if (!dialog->Running())
            qWarning("the merge did not start");
        texts.insert(TextsOf(dialog, QStringLiteral("running")));
        dialog->close();
        if (!QTest::qWaitFor([&] { return finished.count() == 1 && m_form->isVisible(); }, WaitMs))
            qWarning("the merge did not end");
        QTest::qWait(50); // the last box
        for (auto it = recorder.Texts().begin(); it != recorder.Texts().end(); ++it)
            texts.insert("kept:" + it.key(), it.value());
    }
    texts.insert("kept:status", StatusText());
    m_form.reset();
    return texts;
}

void TestTranslation::mergeMessagesTranslated()
{
    const TextMap english = MergeTexts();
    // The messages the scenarios are to bring, in English.
    for (const char* key :
         {"empty:box0", "refusal:box0", "folder:box0", "overwrite:box0", "failure:box0",
          "format:box0", "picture:box0", "kept:box0", "kept:box1"})
        QVERIFY2(english.contains(QString::fromLatin1(key) + ":text"), key);
    QVERIFY2(english["kept:box1:text"].contains("holds the part joined so far"),
             qPrintable(english["kept:box1:text"]));
    QVERIFY(english["done:status"].startsWith("Wrote "));

    TGerman german;
    const TextMap translated = MergeTexts();
    const QStringList untranslated = Untranslated(english, translated);
    if (qEnvironmentVariableIsSet("VARNHOLT_SHOW_TEXTS"))
        for (auto it = translated.begin(); it != translated.end(); ++it)
            qInfo("%s | %s", qPrintable(it.key().section('/', -1)), qPrintable(it.value()));
    QVERIFY2(untranslated.isEmpty(), qPrintable(untranslated.join('\n')));
}

QTEST_MAIN(TestTranslation)
#include "tst_Translation.moc"
