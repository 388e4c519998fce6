// The main window's fourth source: background indexing after the window is up, the "Volltext"
// lines after the path lines, and a click that opens the PDF at the page of the hit.

#include "session/library_session.h"
#include "support/pdf_writer.h"
#include "ui/common/browser.h"
#include "ui/common/error_box.h"
#include "ui/common/qt_text.h"
#include "ui/filedir/form_filedir.h"
#include "ui/filedir/fulltext_lines.h"
#include "ui/filedir/result_delegate.h"
#include "ui/filedir/result_list.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <cstdlib>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

using namespace dsl;
using namespace dsl::ui;

namespace {

constexpr int kLine = ResultDelegate::kLineHeight;
// Generous: the first worker processes and WebEngine's start share a loaded machine.
constexpr int kIndexTimeoutMs = 30000;

std::string now()
{
    return "24.12.2026 12:00:00";
}

// Temporary directory that serves both as library and as cache folder. QTemporaryDir deletes it
// with its contents when the Folder goes, so it has to outlive each window that works on it.
class Folder
{
public:
    Folder()
    {
        if (!m_dir.isValid()) {
            qFatal("no temporary folder");
        }
    }

    QString path(const QString& relative = QString()) const
    {
        return m_dir.path() + QLatin1Char('/') + relative;
    }

    std::string bytes(const QString& relative = QString()) const { return pathFromQt(path(relative)); }

    // Makes the missing parent folders first, so "regler/lm317.pdf" can be written into an empty
    // directory; a file already there is replaced. A failed open or a short write ends the
    // program, as a missing input would otherwise only show as a wrong number of hits.
    void write(const QString& relative, const std::string& content) const
    {
        const QString file = path(relative);
        QDir().mkpath(QFileInfo(file).path());
        QFile f(file);
        const auto size = static_cast<qint64>(content.size());
        if (!f.open(QIODevice::WriteOnly) || f.write(content.data(), size) != size) {
            qFatal("cannot write %s", qPrintable(file));
        }
    }

private:
    QTemporaryDir m_dir;
};

// Point in the middle of a row's height, in viewport coordinates. It holds only while the list is
// not scrolled and its lines are kLineHeight high.
QPoint at(int row, int x)
{
    return QPoint(x, row * kLine + kLine / 2);
}

}  // namespace

class FormFiledirFulltextTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void indexesAfterShowAndListsPageHitsAfterThePathLines();
    void clickOpensThePdfAtThePage();
    void aNewerTextReplacesTheLinesOfAnOlderOne();
    void disabledInTheConfigurationIndexesNothing();
    void closingStopsTheIndexingAndTheNextStartFinishesIt();
    void refreshIndexesTheNewFiles();
    void aDamagedIndexIsToldAndTheWindowBuildsItAnew();
    void aLongMessageTakesOneLineAndIsWholeInTheToolTip();
    void theLinesOfADeletedPdfLeaveAtOnce();

private:
    std::unique_ptr<TFormFiledir> openIndexed(const Folder& lib);
    void search(TFormFiledir& form, const QString& text);

    std::unique_ptr<Folder> m_cache;
    std::unique_ptr<Folder> m_lib;
    QStringList m_errors;
};

void FormFiledirFulltextTest::initTestCase()
{
    testing::setErrorBoxSink([this](const QString& text) {
        m_errors.append(text);
    });
}

// Runs before each test with a new cache and a new library. The cache variable is set before a
// window exists, so an index built by one test cannot serve the next.
void FormFiledirFulltextTest::init()
{
    m_errors.clear();
    m_cache = std::make_unique<Folder>();
    qputenv("XDG_CACHE_HOME", m_cache->path().toUtf8());
    m_lib = std::make_unique<Folder>();
    m_lib->write(QStringLiteral("regler/lm317.pdf"),
                 test::textPdf({"LM317 adjustable regulator", "Pin table TSSOP-20", "Ordering codes"}));
    m_lib->write(QStringLiteral("regler/lm7805.pdf"), test::textPdf({"LM7805 fixed regulator"}));
    // The note holds "LM317" in its text too, yet the search for it expects a single full-text
    // line, which shows that the text file adds none.
    m_lib->write(QStringLiteral("regler/readme.txt"), "LM317 notes");
}

// A message that reached the error box during a test fails that test here, so the tests themselves
// do not look at m_errors.
void FormFiledirFulltextTest::cleanup()
{
    QCOMPARE(m_errors, QStringList());
}

// Returns as soon as the window is up, when the indexing may not have started; a test that needs
// the index therefore polls fulltextSource() for null before it asks for indexing(). The hint
// timer is stopped so that its ticks change no label meanwhile.
std::unique_ptr<TFormFiledir> FormFiledirFulltextTest::openIndexed(const Folder& lib)
{
    auto form = std::make_unique<TFormFiledir>(lib.bytes(), now);
    form->TimerHinweis->stop();
    form->show();
    if (!QTest::qWaitForWindowExposed(form.get())) {
        qWarning("window not exposed");
    }
    return form;
}

// Selects the old text so that the keys replace it. Each key changes the text and starts a search
// of its own, and the full-text lines come later than the path lines, so callers poll for them.
void FormFiledirFulltextTest::search(TFormFiledir& form, const QString& text)
{
    form.EditSuche->setFocus(Qt::TabFocusReason);
    form.EditSuche->selectAll();
    QTest::keyClicks(form.EditSuche, text);
}

void FormFiledirFulltextTest::indexesAfterShowAndListsPageHitsAfterThePathLines()
{
    auto form = openIndexed(*m_lib);
    // Started by the first show, not by the constructor.
    QTRY_VERIFY_WITH_TIMEOUT(form->fulltextStarted(), kIndexTimeoutMs);
    QTRY_VERIFY_WITH_TIMEOUT(form->fulltextRunsEnded() > 0 && !form->fulltextIndexing(), kIndexTimeoutMs);
    // The end of a run leaves the hint area empty.
    QTRY_VERIFY(form->LabelVolltext->isHidden());

    search(*form, QStringLiteral("lm317"));
    QTRY_COMPARE(form->fulltextLines().size(), std::size_t{1});
    const std::string pdf = m_lib->bytes(QStringLiteral("regler/lm317.pdf"));
    // File name and path lines of lm317.pdf and readme.txt's path, then the page hit.
    const std::size_t classic = form->FoundList.size() - 1;
    QVERIFY(classic >= 1);
    QCOMPARE(form->FoundList.back().text, pdf);
    QVERIFY(form->FoundList.back().entry == nullptr);
    QCOMPARE(form->ListBoxGefunden->count(), static_cast<int>(form->FoundList.size()));
    QCOMPARE(form->ListBoxGefunden->item(static_cast<int>(classic))->text(),
             QStringLiteral("lm317.pdf, S. 1: LM317 adjustable regulator"));

    // Its own colours: the background of its row right of the strip, left of the text.
    const int row = static_cast<int>(classic);
    const QImage list = form->ListBoxGefunden->viewport()->grab().toImage();
    const QColor expected = fulltextBackground(row);
    const QColor seen = list.pixelColor(at(row, 25));
    QVERIFY2(seen == expected, qPrintable(seen.name()));

    search(*form, QStringLiteral("regulator"));
    QTRY_COMPARE(form->fulltextLines().size(), std::size_t{2});
    // Every page hit, ranked by bm25: the shorter page first.
    QCOMPARE(form->fulltextLines()[0].path, m_lib->bytes(QStringLiteral("regler/lm7805.pdf")));
    QCOMPARE(form->fulltextLines()[1].path, m_lib->bytes(QStringLiteral("regler/lm317.pdf")));
}

void FormFiledirFulltextTest::clickOpensThePdfAtThePage()
{
    auto form = openIndexed(*m_lib);
    QTRY_VERIFY_WITH_TIMEOUT(form->fulltextRunsEnded() > 0 && !form->fulltextIndexing(), kIndexTimeoutMs);
    search(*form, QStringLiteral("tssop"));
    QTRY_COMPARE(form->fulltextLines().size(), std::size_t{1});
    const int row = form->ListBoxGefunden->count() - 1;
    QCOMPARE(form->ListBoxGefunden->item(row)->text(), QStringLiteral("lm317.pdf, S. 2: Pin table TSSOP-20"));

    QUrl atPage = QUrl::fromLocalFile(m_lib->path(QStringLiteral("regler/lm317.pdf")));
    atPage.setFragment(QStringLiteral("page=2"));
    QTest::mouseClick(form->ListBoxGefunden->viewport(), Qt::LeftButton, {}, at(row, 100));
    QTRY_COMPARE_WITH_TIMEOUT(form->WebBrowser1->url(), atPage, kIndexTimeoutMs);

    // Ctrl + click and the strip act as for a file line: the file, from its start.
    const QUrl whole = QUrl::fromLocalFile(m_lib->path(QStringLiteral("regler/lm317.pdf")));
    QTest::mouseClick(form->ListBoxGefunden->viewport(), Qt::LeftButton, Qt::ControlModifier, at(row, 100));
    QTRY_COMPARE_WITH_TIMEOUT(form->WebBrowser1->url(), whole, kIndexTimeoutMs);
    QTest::mouseClick(form->ListBoxGefunden->viewport(), Qt::LeftButton, {}, at(row, 100));
    QTRY_COMPARE_WITH_TIMEOUT(form->WebBrowser1->url(), atPage, kIndexTimeoutMs);
    QTest::mouseClick(form->ListBoxGefunden->viewport(), Qt::LeftButton, {}, at(row, 10));
    QTRY_COMPARE_WITH_TIMEOUT(form->WebBrowser1->url(), whole, kIndexTimeoutMs);
}

void FormFiledirFulltextTest::aNewerTextReplacesTheLinesOfAnOlderOne()
{
    auto form = openIndexed(*m_lib);
    QTRY_VERIFY_WITH_TIMEOUT(form->fulltextRunsEnded() > 0 && !form->fulltextIndexing(), kIndexTimeoutMs);
    // Both texts go out before either answer is taken: only the newer one's lines may show.
    form->EditSuche->setText(QStringLiteral("regulator"));
    form->EditSuche->setText(QStringLiteral("ordering"));
    QTRY_COMPARE(form->fulltextLines().size(), std::size_t{1});
    QCOMPARE(form->fulltextLines()[0].page, 3);
    // Fewer than three characters: no full-text lines, and none arrive late.
    form->EditSuche->setText(QStringLiteral("lm"));
    QTest::qWait(200);
    QCOMPARE(form->fulltextLines().size(), std::size_t{0});
    QCOMPARE(form->ListBoxGefunden->count(), static_cast<int>(form->FoundList.size()));
}

void FormFiledirFulltextTest::disabledInTheConfigurationIndexesNothing()
{
    m_lib->write(QStringLiteral("datasheet_config.ini"), "[FullText]\r\nEnabled=0\r\n");
    auto form = openIndexed(*m_lib);
    QTest::qWait(200);
    QVERIFY(!form->fulltextStarted());
    search(*form, QStringLiteral("tssop"));
    QTest::qWait(200);
    QCOMPARE(form->fulltextLines().size(), std::size_t{0});
    QCOMPARE(QDir(m_cache->path()).entryList(QDir::NoDotAndDotDot | QDir::AllEntries), QStringList());
}

void FormFiledirFulltextTest::closingStopsTheIndexingAndTheNextStartFinishesIt()
{
    for (int i = 0; i < 600; ++i) {
        m_lib->write(QStringLiteral("many/m%1.pdf").arg(i),
                     test::textPdf({"common page " + std::to_string(i), "second page"}));
    }
    {
        auto form = openIndexed(*m_lib);
        QTRY_VERIFY_WITH_TIMEOUT(form->fulltextIndexing(), kIndexTimeoutMs);
        // Progress in the hint area while it runs.
        QTRY_VERIFY(form->LabelVolltext->text().startsWith(QStringLiteral("Volltext: ")));
        QVERIFY(form->LabelVolltext->text().endsWith(QStringLiteral(" von 602 Datenblättern")));
        form->close();
        // The close waited for the workers: nothing runs on.
        QVERIFY(!form->fulltextIndexing());
    }
    auto again = openIndexed(*m_lib);
    QTRY_VERIFY_WITH_TIMEOUT(again->fulltextRunsEnded() > 0 && !again->fulltextIndexing(), kIndexTimeoutMs);
    search(*again, QStringLiteral("common"));
    QTRY_COMPARE(again->fulltextLines().size(), std::size_t{31});
}

void FormFiledirFulltextTest::refreshIndexesTheNewFiles()
{
    auto form = openIndexed(*m_lib);
    QTRY_VERIFY_WITH_TIMEOUT(form->fulltextRunsEnded() > 0 && !form->fulltextIndexing(), kIndexTimeoutMs);
    m_lib->write(QStringLiteral("neu/opa2134.pdf"), test::textPdf({"OPA2134 audio amplifier"}));
    const int ended = form->fulltextRunsEnded();
    form->ButtonRefreshClick(form->ButtonRefresh);
    QTRY_VERIFY_WITH_TIMEOUT(form->fulltextRunsEnded() > ended && !form->fulltextIndexing(), kIndexTimeoutMs);
    search(*form, QStringLiteral("audio"));
    QTRY_COMPARE(form->fulltextLines().size(), std::size_t{1});
    QCOMPARE(form->fulltextLines()[0].path, m_lib->bytes(QStringLiteral("neu/opa2134.pdf")));
}

void FormFiledirFulltextTest::aDamagedIndexIsToldAndTheWindowBuildsItAnew()
{
    // Fault seen: with a shard overwritten, the search showed no full-text line and said nothing.
    {
        auto form = openIndexed(*m_lib);
        QTRY_VERIFY_WITH_TIMEOUT(form->fulltextRunsEnded() > 0 && !form->fulltextIndexing(), kIndexTimeoutMs);
    }
    const QStringList folders =
        QDir(m_cache->path(QStringLiteral("datenblatt"))).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    QCOMPARE(folders.size(), 1);
    const QString shard =
        m_cache->path(QStringLiteral("datenblatt/") + folders.front() + QStringLiteral("/fulltext.sqlite"));
    {
        QFile f(shard);
        QVERIFY(f.open(QIODevice::ReadWrite));
        QVERIFY(f.write(QByteArray(8192, 'x')) == 8192);
    }

    // The query side tells it, for the window to show, without any indexing.
    {
        std::mutex mutex;
        std::vector<std::string> notices;
        dsl::SessionOptions options;
        options.fulltext = true;
        dsl::LibrarySession session(m_lib->bytes(), options, [&](dsl::SessionEvent event) {
            if (event.kind == dsl::SessionEventKind::FulltextNotice) {
                std::lock_guard lock(mutex);
                notices.push_back(event.text);
            }
        });
        session.queryFulltext("regulator");
        const auto count = [&] {
            std::lock_guard lock(mutex);
            return notices.size();
        };
        QTRY_COMPARE(count(), std::size_t{1});
        QCOMPARE(
            toQt(notices.front()),
            QStringLiteral("Volltext: Der Volltextindex ist beschädigt und wird beim nächsten Aufbau neu "
                           "angelegt; bis dahin findet die Suche nichts im Volltext"));
    }

    // The window's indexing sets it aside and builds it anew.
    auto form = openIndexed(*m_lib);
    QTRY_VERIFY_WITH_TIMEOUT(form->fulltextRunsEnded() > 0 && !form->fulltextIndexing(), kIndexTimeoutMs);
    QVERIFY(QFileInfo::exists(shard + QStringLiteral(".beschaedigt")));
    search(*form, QStringLiteral("tssop"));
    QTRY_COMPARE(form->fulltextLines().size(), std::size_t{1});
    QVERIFY(form->LabelVolltext->isHidden());
}

// Fault seen: long full-text errors were cut off and drawn over the buttons beside them.
void FormFiledirFulltextTest::aLongMessageTakesOneLineAndIsWholeInTheToolTip()
{
    // An exclusion pattern that does not compile stops the indexing with the engine's message.
    m_lib->write(QStringLiteral("datasheet_config.ini"),
                 "[Exclude]\r\nPattern=(regler|timer|optokoppler\r\n");
    auto form = openIndexed(*m_lib);
    const QString whole = QStringLiteral(
        "Volltext: Ung\u00fcltiger regul\u00e4rer Ausdruck \"(regler|timer|optokoppler\": '(' ohne "
        "schlie\u00dfende ')' an Position 1");
    QTRY_COMPARE(form->LabelVolltext->toolTip(), whole);
    const QString shown = form->LabelVolltext->text();
    QVERIFY(form->LabelVolltext->isVisible());
    QVERIFY(!shown.contains(QLatin1Char('\n')));
    QVERIFY2(shown.endsWith(QChar(0x2026)), qPrintable(shown));
    QVERIFY(form->LabelVolltext->fontMetrics().horizontalAdvance(shown)
            <= form->LabelVolltext->contentsRect().width());
    // The start said the pattern's error once, in its box.
    QCOMPARE(m_errors.size(), 1);
    m_errors.clear();
}

// Fault seen: a deleted PDF's "Volltext" lines stayed in the list until the next indexing (8 s
// and more) and led to ERR_FILE_NOT_FOUND: the index still held its pages.
void FormFiledirFulltextTest::theLinesOfADeletedPdfLeaveAtOnce()
{
    auto form = openIndexed(*m_lib);
    QTRY_VERIFY_WITH_TIMEOUT(form->fulltextRunsEnded() > 0 && !form->fulltextIndexing(), kIndexTimeoutMs);
    search(*form, QStringLiteral("tssop"));
    QTRY_COMPARE(form->fulltextLines().size(), std::size_t{1});
    QVERIFY(QFile::remove(m_lib->path(QStringLiteral("regler/lm317.pdf"))));
    // The watch's change searches the text again; the page the index still holds is not shown.
    QTRY_COMPARE(form->fulltextLines().size(), std::size_t{0});
    QCOMPARE(form->ListBoxGefunden->count(), static_cast<int>(form->FoundList.size()));
    for (const dsl::FoundLine& line : form->FoundList) {
        QVERIFY(line.text != m_lib->bytes(QStringLiteral("regler/lm317.pdf")));
    }
}

QTEST_MAIN(FormFiledirFulltextTest)
#include "form_filedir_fulltext_test.moc"
