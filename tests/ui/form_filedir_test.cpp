// The main window under Xvfb, on small libraries built in temporary folders: the list and its
// drawing, the click actions, the browser, the pinout view, the hint labels, the geometry, the
// online search page, Refresh and the file-manager call (against a fake file manager on a
// private session bus that main() starts).

#include "ui/filedir/form_filedir.h"

#include "index/config.h"
#include "index/library_watch.h"
#include "index/walk.h"
#include "platform/ini_profile.h"
#include "platform/text.h"
#include "support/path_lines.h"
#include "support/reachable_copy.h"
#include "ui/DatenbankEintrag/form_datenbankeintrag.h"
#include "ui/common/browser.h"
#include "ui/common/error_box.h"
#include "ui/common/picture.h"
#include "ui/common/qt_text.h"
#include "ui/filedir/online_search_page.h"
#include "ui/filedir/panel.h"
#include "ui/filedir/pinout_view.h"
#include "ui/filedir/program_start.h"
#include "ui/filedir/result_delegate.h"
#include "ui/filedir/result_list.h"
#include "ui/filedir/splitter.h"
#include "ui/http_listener.h"

#include <QAction>
#include <QApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDir>
#include <QFile>
#include <QFontMetrics>
#include <QHelpEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPaintEngine>
#include <QPainter>
#include <QProcess>
#include <QPushButton>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTextDocument>
#include <QTimer>
#include <QToolTip>
#include <QWebEnginePage>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

#include <grp.h>
#include <signal.h>
#include <unistd.h>

using namespace dsl;
using namespace dsl::ui;

namespace {

// Generous: WebEngine starts its processes on the first navigation.
constexpr int kLoadTimeoutMs = 30000;
constexpr int kLine = ResultDelegate::kLineHeight;

// Fixed clock handed to the window, so that the dates it writes are known in advance; the
// background Refresh test compares the stored LastRefresh with this very value.
std::string now()
{
    return "01.02.2024 10:00:00";
}

// Puts the file together piece by piece and notes where each object starts, because the table at
// the end lists these byte offsets. Three objects make four table entries, the free entry 0 and
// objects 1 to 3; another object would need "0 4" and "/Size 4" raised as well.
QByteArray tinyPdf()
{
    // A one-page PDF with a correct cross-reference table, so the viewer accepts it.
    const QList<QByteArray> objects = {
        "<< /Type /Catalog /Pages 2 0 R >>",
        "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] >>",
    };
    QByteArray pdf = "%PDF-1.4\n";
    QList<int> offsets;
    for (int i = 0; i < objects.size(); ++i) {
        // Must be taken before the object is appended. The first offset is 9, the length of
        // "%PDF-1.4" with its line feed.
        offsets.append(int(pdf.size()));
        pdf += QByteArray::number(i + 1) + " 0 obj " + objects[i] + " endobj\n";
    }
    const int xref = int(pdf.size());
    pdf += "xref\n0 4\n0000000000 65535 f \n";
    for (const int offset : offsets) {
        // A table entry is exactly 20 bytes long, as readers reach entry n by multiplying. The
        // offset is therefore padded to ten digits, so 9 becomes "0000000009", and the blank
        // before the line feed belongs to the entry.
        pdf += QByteArray::number(offset).rightJustified(10, '0') + " 00000 n \n";
    }
    pdf += "trailer << /Size 4 /Root 1 0 R >>\nstartxref\n" + QByteArray::number(xref) + "\n%%EOF\n";
    return pdf;
}

// A library folder in a temporary directory.
class Library
{
public:
    // An unusable folder ends the whole run at once instead of letting each later check fail for a
    // reason that has nothing to do with the window.
    Library()
    {
        if (!m_dir.isValid()) {
            qFatal("no temporary folder");
        }
    }

    // Absolute path inside the library. Without an argument the result is the folder with a slash
    // at its end, and open() hands the folder to the window in this form; the xdg-open check in
    // the file-manager test expects that slash again.
    QString path(const QString& relative = QString()) const
    {
        return m_dir.path() + QLatin1Char('/') + relative;
    }

    std::string bytes(const QString& relative = QString()) const { return pathFromQt(path(relative)); }

    // Creates the parent folders on the way and replaces a file that is already there. Tests also
    // use it while a window is open, to change the library under a running watch, so one call can
    // bring both a new folder and a new file.
    void write(const QString& relative, const QByteArray& content) const
    {
        const QString file = path(relative);
        QDir().mkpath(QFileInfo(file).path());
        QFile f(file);
        if (!f.open(QIODevice::WriteOnly) || f.write(content) != content.size()) {
            qFatal("cannot write %s", qPrintable(file));
        }
    }

    // Gives an empty array for a file that cannot be opened as well as for an empty one. A check
    // that some text is absent therefore says little by itself and is best paired with one for a
    // text that must be there.
    QByteArray read(const QString& relative) const
    {
        QFile f(path(relative));
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }

private:
    QTemporaryDir m_dir;
};

// Colour of the pinout picture, a plain field so JPEG keeps it close.
const QColor kPictureColour(20, 140, 20);

// The parts library. The search text "#" hits the five descriptions (shown first, in the order
// of their lines: BAD, GONE, LM317, NE555, UMLAUT), then the odd file name, then its path.
std::unique_ptr<Library> partsLibrary()
{
    auto lib = std::make_unique<Library>();
    // Each entry stands for one case of the pinout view: LM317 has a real picture, NE555 a name of
    // only three characters, BAD a file that holds no picture, GONE a name without a file, and
    // UMLAUT no pinout at all. The descriptions begin with "#" so that one short search finds all
    // five.
    lib->write(QStringLiteral("parts/parts_k.ini"),
               "[LM317]\r\ndescr=#1 adjustable regulator\r\npdf=lm317.pdf\r\npinout=lm317.jpg\r\n"
               "[NE555]\r\ndescr=#2 timer\r\npdf=ne555.pdf\r\npinout=a.b\r\n"
               "[BAD]\r\ndescr=#3 broken picture\r\npdf=bad.pdf\r\npinout=broken.jpg\r\n"
               "[GONE]\r\ndescr=#4 missing picture\r\npdf=gone.pdf\r\npinout=missing.jpg\r\n"
               // Written on Windows: Windows-1252, not UTF-8.
               "[UMLAUT]\r\ndescr=#5 Spannungsw\xE4"
               "chter\r\npdf=umlaut.pdf\r\n");
    for (const char* pdf : {"lm317.pdf", "ne555.pdf", "bad.pdf", "gone.pdf", "umlaut.pdf"}) {
        lib->write(QStringLiteral("parts/") + QLatin1String(pdf), tinyPdf());
    }
    // The size matters to the pinout test: a centred picture of 40 by 30 reaches 20 pixels to each
    // side and 15 up and down, and the probes there sit just inside and just outside these edges.
    QImage picture(40, 30, QImage::Format_RGB32);
    picture.fill(kPictureColour);
    if (!picture.save(lib->path(QStringLiteral("parts/lm317.jpg")), "JPEG")) {
        qFatal("JPEG writer missing");
    }
    lib->write(QStringLiteral("parts/broken.jpg"), "this is no picture");
    // A name that would be an address, a fragment and an escape if it were taken as a URL.
    lib->write(QStringLiteral("docs/http:odd#1%41?.pdf"), tinyPdf());
    return lib;
}

// Row numbers for the search text "#" on partsLibrary() and for nothing else. Rows 0 to 4 are the
// entries; rows 5 and 6 are one and the same file, found first by its name and then by its path,
// so both show the same text.
enum Row { RowBad, RowGone, RowLm317, RowNe555, RowUmlaut, RowOddName, RowOddPath };

// Point in the middle of a row's height, in viewport coordinates; x picks the part of the line,
// for instance 10 for the strip and 100 for the text area. Valid while the list is not scrolled. A
// row past the last line gives a point in the empty area below, which some tests want.
QPoint at(int row, int x)
{
    return QPoint(x, row * kLine + kLine / 2);
}

QColor pixel(const QImage& image, QPoint p)
{
    return image.pixelColor(p);
}

// Compares channel by channel, since JPEG may shift a plain colour by a few steps. With a
// tolerance of 12 a red of 28 still counts as the 20 of kPictureColour, while a red of 33 does
// not.
bool near(const QColor& a, const QColor& b, int tolerance)
{
    return std::abs(a.red() - b.red()) <= tolerance && std::abs(a.green() - b.green()) <= tolerance
           && std::abs(a.blue() - b.blue()) <= tolerance;
}

// A paint device that keeps the text drawn on it, each piece with the left end of its baseline.
class TextRecorder : public QPaintDevice
{
public:
    struct Piece
    {
        QPointF at;
        QString text;
    };

    // The engine only stores the pointer to the device here and uses it when text is drawn, so it
    // does no harm that the recorder is still being constructed.
    explicit TextRecorder(QSize size)
        : m_size(size)
        , m_engine(this)
    {}

    ~TextRecorder() override = default;

    // QPaintDevice declares this method const but wants a pointer through which the painter may
    // change the engine; m_engine is mutable for that reason.
    QPaintEngine* paintEngine() const override { return &m_engine; }

    // The pieces joined, and the left end of the first.
    QString text() const
    {
        QString all;
        for (const Piece& p : pieces) {
            all += p.text;
        }
        return all;
    }

    // Returns -1 when no text was drawn. No text that starts inside the line can give this value,
    // so a missing text cannot pass for one at the left edge.
    qreal left() const { return pieces.isEmpty() ? -1 : pieces.first().at.x(); }

    QList<Piece> pieces;

protected:
    // QPainter and the font code ask the device for its size and resolution. With a fixed 96 dots
    // per inch the text comes out as wide as on a screen of that resolution. The sizes in
    // millimetres follow from it: 960 pixels are 10 inches, or 254 mm.
    int metric(PaintDeviceMetric metric) const override
    {
        switch (metric) {
        case PdmWidth:
            return m_size.width();
        case PdmHeight:
            return m_size.height();
        case PdmWidthMM:
            return m_size.width() * 254 / 960;
        case PdmHeightMM:
            return m_size.height() * 254 / 960;
        case PdmDpiX:
        case PdmDpiY:
        case PdmPhysicalDpiX:
        case PdmPhysicalDpiY:
            return 96;
        case PdmDepth:
            return 32;
        case PdmNumColors:
            return INT_MAX;
        case PdmDevicePixelRatio:
            return 1;
        case PdmDevicePixelRatioScaled:
            return int(devicePixelRatioFScale());
        }
        return 0;
    }

private:
    // Claims every feature, so that QPainter does not replace a drawing step by others of its own.
    // Shapes, rectangles and pictures are dropped; text is the one thing that reaches the device's
    // list.
    class Engine : public QPaintEngine
    {
    public:
        explicit Engine(TextRecorder* device)
            : QPaintEngine(AllFeatures)
            , m_device(device)
        {}

        bool begin(QPaintDevice*) override { return true; }

        bool end() override { return true; }

        void updateState(const QPaintEngineState&) override {}

        void drawPixmap(const QRectF&, const QPixmap&, const QRectF&) override {}

        void drawRects(const QRectF*, int) override {}

        void drawPath(const QPainterPath&) override {}

        void drawPolygon(const QPointF*, int, PolygonDrawMode) override {}

        // One line may arrive in several items, for example when a character such as the ellipsis
        // comes from another font. Each is kept in the order of drawing, and text() joins them
        // again; the first piece gives the left end.
        void drawTextItem(const QPointF& p, const QTextItem& item) override
        {
            m_device->pieces.append({p, item.text()});
        }

        Type type() const override { return User; }

    private:
        // The engine is a member of the recorder it points to, so the pointer stays valid for as
        // long as the engine lives.
        TextRecorder* m_device;
    };

    QSize m_size;
    mutable Engine m_engine;
};

// What line `row` of the window's list draws at the list's width, as it would be painted now:
// its text and the left end of that text.
struct DrawnLine
{
    QString text;
    qreal left = -1;
};

// Runs the window's own draw handler on a recorder instead of the screen, so the result is the
// text after it was cut to the list's present width. The rectangle starts at y = 0 for each row
// because only x matters here, and the empty state means neither selected nor focused.
DrawnLine drawnLine(TFormFiledir& form, int row)
{
    const int width = form.ListBoxGefunden->viewport()->width();
    TextRecorder recorder(QSize(width, kLine));
    QPainter painter(&recorder);
    // A painter on a foreign device starts with a default font. Without the list's own font the
    // widths, and with them the place where a line is cut, would not be those on screen.
    painter.setFont(form.ListBoxGefunden->font());
    form.ListBoxGefundenDrawItem(form.ListBoxGefunden, painter, row, QRect(0, 0, width, kLine), {});
    // The painter has to let go of the recorder before its result is read and before the recorder
    // goes out of scope.
    painter.end();
    return {recorder.text(), recorder.left()};
}

// Lines too long for a narrow list. The search text "lm317" finds the three entries (closest
// designation first), then the file name, then its path.
std::unique_ptr<Library> longLinesLibrary()
{
    auto lib = std::make_unique<Library>();
    // The three designations all begin with LM317, and the two long descriptions start with the
    // same words. Cut too early, the long lines would look alike, which is the case the test is
    // after. LM317 with "kurz" is the line that needs no cut.
    lib->write(
        QStringLiteral("regler/regler_k.ini"),
        "[LM317]\r\ndescr=kurz\r\n"
        "[LM317_SOT-223]\r\ndescr=Einstellbarer Spannungsregler 1,5 A im SOT-223-Geh\xC3\xA4use mit "
        "thermischer Abschaltung und Strombegrenzung\r\npdf=lm317_sot223.pdf\r\n"
        "[LM317L_SO8]\r\ndescr=Einstellbarer Spannungsregler 100 mA im SO8-Geh\xC3\xA4use mit thermischer "
        "Abschaltung und Strombegrenzung\r\n");
    // The folders make the path far wider than the narrow list, while the file name at its end is
    // short enough to fit. A line cut at its end would lose exactly the part that names the file.
    lib->write(QStringLiteral("Hersteller/Texas Instruments/Spannungsregler/Linearregler/einstellbar/"
                              "lm317_sot223.pdf"),
               tinyPdf());
    return lib;
}

// Row numbers for the search text "lm317" on longLinesLibrary(): three entries, then the one PDF
// twice, by name and by path. The INI file adds no line, as its name and path do not hold the
// text.
enum LongRow { LongShort, LongSot223, LongSo8, LongFileName, LongPath };

// Records what org.freedesktop.FileManager1 is asked.
class FakeFileManager : public QObject
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.FileManager1")

public:
    QList<QStringList> calls;

public slots:

    // Called by the D-Bus binding, since the test registers the object with all its slots
    // exported. Name and parameter types are part of the interface: a list of addresses and a
    // string. With another signature the window's call would not find the method.
    void ShowItems(const QStringList& uris, const QString& startupId)
    {
        Q_UNUSED(startupId);
        calls.append(uris);
    }
};

}  // namespace

class FormFiledirTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void typingFillsTheListInFoundListOrder();
    void pastedTextIsCutToTheLongestSearchText();
    void namesWithLineBreaksAreLeftOutAndReported();
    void linesAreDrawnWithStripAndBlueField();
    void overlongLinesKeepWhatTellsThemApart();
    void toolTipShowsTheWholeLine();
    void aLineCutInsideACharacterShowsInItsEncoding();
    void clickActions_data();
    void clickActions();
    void altClickShowsTheEntryDialog();
    void middleClickRepeatsTheActionForTheSelectedLine();
    void arrowKeysRunNoAction();
    void keysOnALine_data();
    void keysOnALine();
    void menuKeysOpenTheContextMenu_data();
    void menuKeysOpenTheContextMenu();
    void downAndUpMoveBetweenFieldAndList();
    void typingInTheListGoesOnInTheSearchField();
    void ctrlFAndCtrlLSelectTheSearchText_data();
    void ctrlFAndCtrlLSelectTheSearchText();
    void escapeLeavesThePinoutView();
    void rightClickOpensTheMenuFirstAndRunsThePickedCommandLast();
    void rightClickBelowTheLastLineOpensNoMenu();
    void partNumberItemReranksAndKeepsTheChoice();
    void pdfAndOddFileNamesOpenAsLocalFiles();
    void entriesOpenNothingOutsideTheLibrary();
    void pinoutViewAndItsFailures();
    void hintLabels();
    void geometryRoundTrip();
    void unwritableConfigurationAtClose();
    void startupErrorKeepsStandardDrawing();
    void onlineSearchTerm_data();
    void onlineSearchTerm();
    void onlinePageIsWrittenByteForByteAndShown();
    void onlinePageWriteError();
    void onlineFormOpensItsResultInANewWindow();
    void fileErrorMessages();
    void fileManagerIsAskedOverTheSessionBus();
    void refreshRewritesTheFileListAndRecoversFromAFailedSave();
    void demoLibraryStarts();
    void movedLibraryIsWalkedAnewAndSaysSo_data();
    void movedLibraryIsWalkedAnewAndSaysSo();
    void missingLibraryFolderSaysSoOnceAndWritesNothing();
    void readOnlyLibrary();
    void readOnlyLibraryChild();
    void backgroundStartTakesKeysBeforeTheIndex();
    void backgroundStartShowsItsErrorInTheWindowThatIsUp();
    void backgroundStartIndexesTheFullTextOnlyOnceTheIndexIsThere();
    void partNumberPickedWhileTheIndexLoadsRanksOnceItIsThere();
    void backgroundStartMakesTheBrowserAfterThePaint();
    void backgroundStartOpensAClickBeforeTheBrowser();
    void backgroundStartMakesTheEntryDialogLaterOrAtTheFirstEdit();
    void closingWhileTheIndexLoadsKeepsTheGeometry();
    void backgroundRefreshKeepsTheOldListSearchableUntilItIsSaved();
    void backgroundRefreshReportsAFailedSaveAndKeepsTheList();
    void closingDuringABackgroundRefreshLeavesTheFileListWhole();
    void withoutThreadsTheBackgroundStartLoadsAndRefreshesAtOnce();
    void createdAndRemovedFilesComeAndGoWithoutRefresh();
    void aLibraryRenamedWhileOpenIsSaidAndOfferedAtItsNewPlace();
    void aChangedIniFileChangesItsEntries();
    void autoRefreshOffLeavesTheListAsItWas();
    void aShareIsWalkedPeriodically();
    void theWatchLimitSaysSoAndTheWalkTakesOver();

private:
    std::unique_ptr<TFormFiledir> open(const Library& lib, bool show = true);
    std::unique_ptr<TFormFiledir> openAt(const std::string& folder, bool show = true);
    void checkReadOnlyLibrary(const QString& root, const QString& cache);
    void search(TFormFiledir& form, const QString& text);
    void resetBrowser(TFormFiledir& form);

    // Builds the address from a path and not from a string, so that "#", "%" and "?" in a file
    // name are encoded as part of the name. The odd file in docs could not be compared otherwise.
    QUrl fileUrl(const Library& lib, const QString& relative) const
    {
        return QUrl::fromLocalFile(lib.path(relative));
    }

    QStringList m_errors;
    std::unique_ptr<Library> m_parts;
};

void FormFiledirTest::initTestCase()
{
    // The sink stays in place for the whole run and records the texts in the order in which they
    // were reported. Tests can thus compare the complete list, which also shows a message that
    // came twice.
    dsl::ui::testing::setErrorBoxSink([this](const QString& text) {
        m_errors.append(text);
    });
    m_parts = partsLibrary();
}

void FormFiledirTest::init()
{
    m_errors.clear();
}

// Closes windows only and does not look at m_errors. A test that expects no message has to say so
// itself.
void FormFiledirTest::cleanup()
{
    // Browser windows opened by pages.
    for (QWidget* w : QApplication::topLevelWidgets()) {
        if (qobject_cast<BrowserWindow*>(w) != nullptr) {
            w->close();
        }
    }
}

std::unique_ptr<TFormFiledir> FormFiledirTest::open(const Library& lib, bool show)
{
    return openAt(lib.bytes(), show);
}

// Uses the constructor that loads the index before it returns, so a test can search at once. Tests
// of the start in the background make the window themselves, because they have to look at it
// before the index is there.
std::unique_ptr<TFormFiledir> FormFiledirTest::openAt(const std::string& folder, bool show)
{
    auto form = std::make_unique<TFormFiledir>(folder, now);
    // Hint ticks are driven by the tests alone.
    form->TimerHinweis->stop();
    if (show) {
        form->show();
        if (!QTest::qWaitForWindowExposed(form.get())) {
            qWarning("window not exposed");
        }
        // Xvfb has no window manager; focus events need an active window.
        form->activateWindow();
        // A window that does not become active gives a warning instead of a failure here; tests
        // that need the focus then fail at their own check, with the warning above it in the log.
        if (!QTest::qWaitForWindowActive(form.get(), 2000)) {
            qWarning("window not active");
        }
    }
    return form;
}

// Replaces the whole text by typing, as a user would. Each key is one change and so one search:
// "lm317" runs five, and the list holds the result of the last when the call returns.
void FormFiledirTest::search(TFormFiledir& form, const QString& text)
{
    form.EditSuche->setFocus(Qt::TabFocusReason);
    form.EditSuche->selectAll();
    QTest::keyClicks(form.EditSuche, text);
}

// Gives the browser a known address, so that a test can tell "nothing was opened" from "the same
// file was opened again". The wait matters: an address that changes late could cover the one a
// click has just asked for. A failed check in here leaves only this helper, not the calling test.
void FormFiledirTest::resetBrowser(TFormFiledir& form)
{
    const QUrl blank(QStringLiteral("about:blank"));
    form.WebBrowser1->setUrl(blank);
    QTRY_COMPARE(form.WebBrowser1->url(), blank);
}

void FormFiledirTest::typingFillsTheListInFoundListOrder()
{
    auto form = open(*m_parts);
    QVERIFY2(m_errors.isEmpty(), qPrintable(m_errors.join(QLatin1Char('\n'))));
    QCOMPARE(form->windowTitle(), QStringLiteral("Kavon Zedazuriri Datenbank"));
    QCOMPARE(QFontInfo(form->ListBoxGefunden->font()).pixelSize(), 11);
    // The family can only be checked where that font file is installed; elsewhere Qt picks a
    // substitute, and the pixel size above is all that is tested.
    if (QFile::exists(QStringLiteral("/usr/share/wine/fonts/tahoma.ttf"))) {
        QCOMPARE(QFontInfo(form->ListBoxGefunden->font()).family(), QStringLiteral("Tahoma"));
    }
    // Shown: the focus in the search field with its initial text selected, so typing replaces it.
    QTRY_VERIFY(form->EditSuche->hasFocus());
    QCOMPARE(form->EditSuche->selectedText(), QStringLiteral("Bezeichnung"));

    search(*form, QStringLiteral("#"));
    QCOMPARE(form->EditSuche->text(), QStringLiteral("#"));  // the selected initial text was replaced
    const QStringList expected = {
        QStringLiteral("BAD : #3 broken picture"),
        QStringLiteral("GONE : #4 missing picture"),
        QStringLiteral("LM317 : #1 adjustable regulator"),
        QStringLiteral("NE555 : #2 timer"),
        QStringLiteral("UMLAUT : #5 Spannungswächter"),  // Windows-1252 bytes shown as text
        m_parts->path(QStringLiteral("docs/http:odd#1%41?.pdf")),
        m_parts->path(QStringLiteral("docs/http:odd#1%41?.pdf")),
    };
    // The list control and FoundList are compared line by line because clicks and drawing go from
    // a row number to the FoundList element with the same index. A difference in order would open
    // the wrong file.
    QStringList shown;
    for (int i = 0; i < form->ListBoxGefunden->count(); ++i) {
        shown.append(form->ListBoxGefunden->item(i)->text());
    }
    QCOMPARE(shown, expected);
    QCOMPARE(form->FoundList.size(), std::size_t(expected.size()));
    for (int i = 0; i < expected.size(); ++i) {
        QCOMPARE(toQt(form->FoundList[std::size_t(i)].text), shown[i]);
    }
    // An entry line carries a pointer to its database entry, a file line a null pointer. Code that
    // handles a found line has to test this before it uses the entry.
    QVERIFY(form->FoundList[RowLm317].entry != nullptr);
    QCOMPARE(form->FoundList[RowLm317].entry->Bauteil(), std::string("LM317"));
    QVERIFY(form->FoundList[RowOddName].entry == nullptr);

    // Every change searches again; an empty text empties the list.
    form->EditSuche->clear();
    QCOMPARE(form->ListBoxGefunden->count(), 0);
    QVERIFY(form->FoundList.empty());
}

// Fault seen: a pasted text of 9 000 "^" froze the window for 20 s per keystroke; the field
// takes at most the 1 000 characters that no text costs more than an ordinary one at.
void FormFiledirTest::pastedTextIsCutToTheLongestSearchText()
{
    auto form = open(*m_parts);
    // The limit is a property of the field itself, so it holds for typing, pasting and setting the
    // text alike. In this test insert() stands in for the paste: of 9000 characters the first 1000
    // stay, and they replace the selected text.
    QCOMPARE(form->EditSuche->maxLength(), 1000);
    form->EditSuche->setFocus(Qt::TabFocusReason);
    form->EditSuche->selectAll();
    form->EditSuche->insert(QString(9000, QLatin1Char('^')));
    QCOMPARE(form->EditSuche->text(), QString(1000, QLatin1Char('^')));
    QVERIFY2(m_errors.isEmpty(), qPrintable(m_errors.join(QLatin1Char('\n'))));
}

// Fault seen: a file name holding a line break went raw into filelist.txt and came back as two
// lines; the walk leaves such names out, and the start-up and Refresh say how many.
void FormFiledirTest::namesWithLineBreaksAreLeftOutAndReported()
{
    Library lib;
    lib.write(QStringLiteral("teile/lm317.pdf"), "%PDF");
    lib.write(QStringLiteral("teile/zwei\nzeilen.pdf"), "%PDF");
    const QString message = QStringLiteral("Ein Datei- oder Ordnername enthält einen Zeilenumbruch und fehlt "
                                           "in der Dateiliste; bitte umbenennen.");
    auto form = open(lib);
    QCOMPARE(m_errors, QStringList{message});
    // Written raw, the name would have left a line starting with "zeilen.pdf", so the word must
    // not occur anywhere in the file. The last check of the test makes sure that the list was
    // written and still holds the ordinary file.
    QVERIFY(!lib.read(QStringLiteral("filelist.txt")).contains("zeilen"));
    // Emptied so that the next comparison sees only what Refresh reports. The file still has its
    // bad name, and the same message must come again.
    m_errors.clear();
    QTest::mouseClick(form->ButtonRefresh, Qt::LeftButton);
    QCOMPARE(m_errors, QStringList{message});
    QVERIFY(!lib.read(QStringLiteral("filelist.txt")).contains("zeilen"));
    QVERIFY(lib.read(QStringLiteral("filelist.txt")).contains("lm317.pdf"));
}

// Looks at single pixels of the painted list. The rows are chosen so that each kind of line is
// there: with a usable pinout name, with one that is too short, with none, a file line, and a
// selected line.
void FormFiledirTest::linesAreDrawnWithStripAndBlueField()
{
    auto form = open(*m_parts);
    search(*form, QStringLiteral("#"));
    QCOMPARE(form->ListBoxGefunden->count(), 7);
    form->ListBoxGefunden->selectLine(RowLm317);
    form->EditSuche->setFocus();  // no focus rectangle in the list
    const QImage list = form->ListBoxGefunden->viewport()->grab().toImage();

    const QColor white(255, 255, 255), green(224, 255, 224), red(255, 0, 0), grey(224, 224, 224),
        blue(96, 96, 255);

    struct Probe
    {
        const char* what;
        QPoint where;
        QColor colour;
    };

    // The probes fix the layout to the pixel. The strip takes x 0 to 18 and the background starts
    // at 19; the blue field takes x 2 to 16 and y 2 to 10 within its row. Rows 0, 2 and 4 have a
    // white ground and rows 1 and 3 a green one, unless the row is selected.
    const Probe probes[] = {
        {"line 0 is white", at(RowBad, 100), white},
        {"line 1 is light green", at(RowGone, 100), green},
        {"the selected line is red", at(RowLm317, 100), red},
        {"line 3 is light green", at(RowNe555, 100), green},
        {"strip left of the blue field", QPoint(1, RowBad * kLine + 6), grey},
        {"strip right of the blue field", QPoint(17, RowBad * kLine + 6), grey},
        {"strip above the blue field", QPoint(9, RowBad * kLine + 1), grey},
        {"strip below the blue field", QPoint(9, RowBad * kLine + 11), grey},
        {"blue field, top left pixel", QPoint(2, RowBad * kLine + 2), blue},
        {"blue field, bottom right pixel", QPoint(16, RowBad * kLine + 10), blue},
        {"blue field of a missing picture", QPoint(9, RowGone * kLine + 6), blue},
        {"blue field on the selected line", QPoint(9, RowLm317 * kLine + 6), blue},
        {"strip on the selected line", QPoint(18, RowLm317 * kLine + 6), grey},
        {"no field for a 3-character Pinout", QPoint(9, RowNe555 * kLine + 6), grey},
        {"no field without a Pinout", QPoint(9, RowUmlaut * kLine + 6), grey},
        {"no field on a file line", QPoint(9, RowOddName * kLine + 6), grey},
        {"the column right of the strip is background", QPoint(19, RowBad * kLine + 6), white},
    };
    for (const Probe& p : probes) {
        QVERIFY2(
            pixel(list, p.where) == p.colour,
            qPrintable(QStringLiteral("%1: %2").arg(QLatin1String(p.what), pixel(list, p.where).name())));
    }

    // Right-aligned with a 4-pixel margin: the last 4 columns are background, text ink left of them.
    const int w = list.width();
    // Checks each pixel of the margin, x from w - 4 to w - 1, since a letter that reached into it
    // by one column would be missed by a single probe.
    for (int x = w - 4; x < w; ++x) {
        for (int y = 0; y < kLine; ++y) {
            QCOMPARE(pixel(list, QPoint(x, RowBad * kLine + y)), white);
        }
    }
    // The margin alone would also be white if nothing had been drawn. So at least one pixel in the
    // eight columns before it, w - 12 to w - 5, has to differ from the background.
    bool ink = false;
    for (int x = w - 12; x < w - 4 && !ink; ++x) {
        for (int y = 0; y < kLine && !ink; ++y) {
            ink = pixel(list, QPoint(x, RowBad * kLine + y)) != white;
        }
    }
    QVERIFY2(ink, "no text at the right edge");
}

// Draws each line into the recorder and compares the cut text with the whole one. An entry is cut
// at its end, because the designation comes first; a file line is cut at its start, because the
// name comes last.
void FormFiledirTest::overlongLinesKeepWhatTellsThemApart()
{
    const auto lib = longLinesLibrary();
    auto form = open(*lib);
    form->setListWidth(250);
    search(*form, QStringLiteral("lm317"));
    QCOMPARE(form->ListBoxGefunden->count(), 5);
    const QString path = lib->path(QStringLiteral(
        "Hersteller/Texas Instruments/Spannungsregler/Linearregler/einstellbar/lm317_sot223.pdf"));
    const QString ellipsis(QChar(0x2026));

    const QFontMetrics metrics(form->ListBoxGefunden->font());
    // Whether a text would fit is a question of its exact width, not the rounded one.
    const QFontMetricsF exact(form->ListBoxGefunden->font());
    // Taken after setListWidth and after the search, as the viewport is what the draw handler
    // gets; it may be narrower than the list itself.
    const int width = form->ListBoxGefunden->viewport()->width();
    // Right of the 19-pixel strip, left of the 4-pixel margin.
    const int room = width - 19 - 4;

    enum class Shape { Whole, CutAtItsEnd, CutAtItsStart };

    // Each case names the full text, the side on which it may be cut, and what must still be seen
    // at both ends. The item keeps the full text in all cases; only the drawing is shortened.
    const struct
    {
        const char* what;
        int row;
        QString whole;
        Shape shape;
        QString drawnStart;  // what the drawn text starts with
        QString drawnEnd;    // and ends with
    } cases[] = {
        {"a line that fits is drawn whole",
         LongShort,
         QStringLiteral("LM317 : kurz"),
         Shape::Whole,
         QStringLiteral("LM317 : kurz"),
         QStringLiteral("LM317 : kurz")},
        {"an entry keeps its designation and cuts its description",
         LongSot223,
         QStringLiteral(
             "LM317_SOT-223 : Einstellbarer Spannungsregler 1,5 A im SOT-223-Gehäuse mit thermischer "
             "Abschaltung und Strombegrenzung"),
         Shape::CutAtItsEnd,
         QStringLiteral("LM317_SOT-223 : Einstellbarer"),
         ellipsis},
        {"a similar entry is told apart by its designation",
         LongSo8,
         QStringLiteral("LM317L_SO8 : Einstellbarer Spannungsregler 100 mA im SO8-Gehäuse mit thermischer "
                        "Abschaltung und Strombegrenzung"),
         Shape::CutAtItsEnd,
         QStringLiteral("LM317L_SO8 : Einstellbarer"),
         ellipsis},
        {"a file name line keeps the file name",
         LongFileName,
         path,
         Shape::CutAtItsStart,
         ellipsis,
         QStringLiteral("/einstellbar/lm317_sot223.pdf")},
        {"a path line keeps the file name",
         LongPath,
         path,
         Shape::CutAtItsStart,
         ellipsis,
         QStringLiteral("/lm317_sot223.pdf")},
    };

    // First the item's text, then the drawn one. The message holds the drawn text, so that a
    // failure shows at once where the line was cut.
    for (const auto& c : cases) {
        QCOMPARE(form->ListBoxGefunden->item(c.row)->text(), c.whole);
        const DrawnLine line = drawnLine(*form, c.row);
        const QString drawn = line.text;
        const QString why = QStringLiteral("%1: \"%2\"").arg(QLatin1String(c.what), drawn);
        QVERIFY2(drawn.startsWith(c.drawnStart) && drawn.endsWith(c.drawnEnd), qPrintable(why));
        // Right-aligned with the 4-pixel margin, as every line is, and clear of the strip.
        const int drawnWidth = metrics.horizontalAdvance(drawn);
        // The left end follows from the right one: in a viewport 250 pixels wide a text of 200
        // pixels has to start at 250 - 200 - 4 = 46. The rounded width is used because the text is
        // placed on whole pixels.
        QVERIFY2(qFuzzyCompare(line.left, qreal(width - drawnWidth - 4)), qPrintable(why));
        QVERIFY2(drawnWidth <= room, qPrintable(why));
        switch (c.shape) {
        case Shape::Whole:
            QVERIFY2(drawn == c.whole, qPrintable(why));
            break;
        case Shape::CutAtItsEnd: {
            // As much of the description as fits: one more character would not.
            const QString kept = drawn.chopped(1);
            QVERIFY2(c.whole.startsWith(kept), qPrintable(why));
            // Proves that the cut is not too generous. If n characters were kept, the first n + 1
            // with the ellipsis must be wider than the room; otherwise one more would have fitted.
            QVERIFY2(exact.horizontalAdvance(c.whole.left(kept.size() + 1) + ellipsis) > room,
                     qPrintable(why));
            break;
        }
        // The mirror image: the ellipsis is the first character drawn, the rest has to be the end
        // of the full path, and one more character in front of it would no longer fit.
        case Shape::CutAtItsStart: {
            const QString kept = drawn.mid(1);
            QVERIFY2(c.whole.endsWith(kept), qPrintable(why));
            QVERIFY2(exact.horizontalAdvance(ellipsis + c.whole.right(kept.size() + 1)) > room,
                     qPrintable(why));
            break;
        }
        }
    }

    // So narrow that not even the designation fits: the line is cut at its end.
    form->setListWidth(80);
    const QString narrow = drawnLine(*form, LongSot223).text;
    QVERIFY2(narrow.startsWith(QStringLiteral("LM3")) && narrow.endsWith(ellipsis), qPrintable(narrow));
    // The kept part must lie within the designation and its separator. That shows the description
    // went first and that the cut then moved on into the designation instead of drawing over the
    // strip.
    QVERIFY2(QStringLiteral("LM317_SOT-223 : ").startsWith(narrow.chopped(1)), qPrintable(narrow));
}

// Fault seen: an entry line cut at its 299-byte limit inside a UTF-8 character was drawn as
// Windows-1252 ("MÃ¼ller").
void FormFiledirTest::aLineCutInsideACharacterShowsInItsEncoding()
{
    Library lib;
    // "R1 : " and 292 letters put the cut right after the first byte of the "ü"; the
    // Windows-1252 file's line is cut after its "ä", a byte of its own.
    const QByteArray letters(292, 'a');
    lib.write(QStringLiteral("utf8/utf8_k.ini"), "[R1]\r\ndescr=" + letters + "M\xc3\xbcller\r\n");
    lib.write(QStringLiteral("ansi/ansi_k.ini"), "[R2]\r\ndescr=" + letters + "\xe4\xe4\xe4\r\n");
    auto form = open(lib);
    QVERIFY2(m_errors.isEmpty(), qPrintable(m_errors.join(QLatin1Char('\n'))));
    search(*form, QStringLiteral("r"));
    QStringList shown;
    for (int i = 0; i < form->ListBoxGefunden->count(); ++i) {
        shown.append(form->ListBoxGefunden->item(i)->text());
    }
    const QString a = QString::fromLatin1(letters);
    QVERIFY2(shown.contains(QStringLiteral("R1 : ") + a + QStringLiteral("M")),
             qPrintable(shown.join(u'\n')));
    QVERIFY2(shown.contains(QStringLiteral("R2 : ") + a + QStringLiteral("\u00e4\u00e4")),
             qPrintable(shown.join(u'\n')));
}

void FormFiledirTest::toolTipShowsTheWholeLine()
{
    const auto lib = longLinesLibrary();
    // A name that reads as markup must show as it is.
    lib->write(QStringLiteral("lm317 <b>fett.pdf"), tinyPdf());
    // The extra file adds two lines to the five, one for its name and one for its path, so the
    // list must hold seven.
    auto form = open(*lib);
    form->setListWidth(250);
    search(*form, QStringLiteral("lm317"));
    QCOMPARE(form->ListBoxGefunden->count(), 7);
    QWidget* viewport = form->ListBoxGefunden->viewport();

    // Sends the help event straight to the viewport, as Qt does when the pointer rests, and reads
    // the text back. If the tip counts as rich text it is rendered first: a name escaped as
    // "&lt;b&gt;" then comes back as "<b>", while one passed on raw would lose the tag and fail.
    const auto tipAt = [&](QPoint at) -> QString {
        QHelpEvent help(QEvent::ToolTip, at, viewport->mapToGlobal(at));
        QApplication::sendEvent(viewport, &help);
        QTextDocument shown;
        shown.setHtml(QToolTip::text());
        return Qt::mightBeRichText(QToolTip::text()) ? shown.toPlainText() : QToolTip::text();
    };
    QCOMPARE(tipAt(at(LongSot223, 100)), form->ListBoxGefunden->item(LongSot223)->text());
    QCOMPARE(tipAt(at(LongSot223, 5)), form->ListBoxGefunden->item(LongSot223)->text());  // the strip too
    QCOMPARE(tipAt(at(LongShort, 100)), QStringLiteral("LM317 : kurz"));
    // Searched by text, since its place among the file lines is not what this test is about. The
    // name line and the path line show the same path, so either of them serves.
    int oddRow = -1;
    for (int i = 0; i < form->ListBoxGefunden->count(); ++i) {
        if (form->ListBoxGefunden->item(i)->text() == lib->path(QStringLiteral("lm317 <b>fett.pdf"))) {
            oddRow = i;
        }
    }
    QVERIFY(oddRow >= 0);
    QCOMPARE(tipAt(at(oddRow, 100)), lib->path(QStringLiteral("lm317 <b>fett.pdf")));
    // Below the last line: the list's own hint.
    QCOMPARE(tipAt(at(10, 100)), QStringLiteral("Blaues Feld für Pinout, Rechtsklick für Menü"));
    QToolTip::hideText();
}

// The rules in a table: Alt comes before all else and edits; then Ctrl or an x up to 19 shows the
// pinout, provided the entry has a name longer than three characters; everything else opens the
// file. The rows at x 19 and x 20 fix the border between strip and text.
void FormFiledirTest::clickActions_data()
{
    QTest::addColumn<int>("row");
    QTest::addColumn<int>("x");
    QTest::addColumn<Qt::KeyboardModifiers>("modifiers");
    QTest::addColumn<QString>("expected");  // "pinout", "edit" or the file shown

    const Qt::KeyboardModifiers none;
    QTest::newRow("x 25 opens the datasheet")
        << int(RowLm317) << 25 << none << QStringLiteral("parts/lm317.pdf");
    QTest::newRow("x 10 is in the strip: pinout") << int(RowLm317) << 10 << none << QStringLiteral("pinout");
    QTest::newRow("x 19 still counts as the strip")
        << int(RowLm317) << 19 << none << QStringLiteral("pinout");
    QTest::newRow("x 20 opens the datasheet")
        << int(RowLm317) << 20 << none << QStringLiteral("parts/lm317.pdf");
    QTest::newRow("Ctrl at x 100: pinout")
        << int(RowLm317) << 100 << Qt::KeyboardModifiers(Qt::ControlModifier) << QStringLiteral("pinout");
    QTest::newRow("strip with a 3-character Pinout opens the datasheet")
        << int(RowNe555) << 10 << none << QStringLiteral("parts/ne555.pdf");
    QTest::newRow("Ctrl with a 3-character Pinout opens the datasheet")
        << int(RowNe555) << 100 << Qt::KeyboardModifiers(Qt::ControlModifier)
        << QStringLiteral("parts/ne555.pdf");
    QTest::newRow("Ctrl on a file line shows the file")
        << int(RowOddName) << 100 << Qt::KeyboardModifiers(Qt::ControlModifier)
        << QStringLiteral("docs/http:odd#1%41?.pdf");
    QTest::newRow("Alt edits") << int(RowLm317) << 100 << Qt::KeyboardModifiers(Qt::AltModifier)
                               << QStringLiteral("edit");
    QTest::newRow("Alt goes before the strip")
        << int(RowLm317) << 10 << Qt::KeyboardModifiers(Qt::AltModifier) << QStringLiteral("edit");
    QTest::newRow("Ctrl + Alt edits")
        << int(RowLm317) << 100 << Qt::KeyboardModifiers(Qt::ControlModifier | Qt::AltModifier)
        << QStringLiteral("edit");
    QTest::newRow("Alt on a file line edits (a new entry)")
        << int(RowOddName) << 100 << Qt::KeyboardModifiers(Qt::AltModifier) << QStringLiteral("edit");
}

// Makes one click per table row and then checks all three outcomes, the one expected and that the
// other two did not happen. The edit hook takes the place of the dialog, so the click returns
// without a modal window.
void FormFiledirTest::clickActions()
{
    QFETCH(int, row);
    QFETCH(int, x);
    QFETCH(Qt::KeyboardModifiers, modifiers);
    QFETCH(QString, expected);

    auto form = open(*m_parts);
    // Holds a copy of the line, so it can still be compared after the handler has returned. Left
    // empty it means that the editor was not called.
    std::optional<FoundLine> edited;
    form->setEditEntryForTesting([&](const FoundLine& line) {
        edited = line;
    });
    search(*form, QStringLiteral("#"));
    resetBrowser(*form);

    QTest::mouseClick(form->ListBoxGefunden->viewport(), Qt::LeftButton, modifiers, at(row, x));
    QCOMPARE(form->ListBoxGefunden->selectedLine(), row);

    if (expected == QLatin1String("pinout")) {
        QVERIFY(!form->PanelBrowse->isVisible());
        QVERIFY(form->ImagePinout->isVisible());
        QCOMPARE(form->ImagePinout->image().size(), QSize(40, 30));
        QVERIFY(!edited);
    } else if (expected == QLatin1String("edit")) {
        QVERIFY(edited.has_value());
        QCOMPARE(edited->text, form->FoundList[std::size_t(row)].text);
        QCOMPARE(edited->entry, form->FoundList[std::size_t(row)].entry);
        QVERIFY(form->PanelBrowse->isVisible());
    } else {
        QTRY_COMPARE(form->WebBrowser1->url(), fileUrl(*m_parts, expected));
        QVERIFY(form->PanelBrowse->isVisible());
        QVERIFY(!edited);
        // Leaves early because the check below is for the actions that must not touch the browser.
        return;
    }
    // Neither the pinout action nor the editor navigates.
    QTest::qWait(200);
    // The address changes some time after the request, so an unwanted load would not be seen
    // without the wait before this line.
    QCOMPARE(form->WebBrowser1->url(), QUrl(QStringLiteral("about:blank")));
}

void FormFiledirTest::altClickShowsTheEntryDialog()
{
    auto form = open(*m_parts);
    // The window is the dialog's parent and deletes it, so the raw pointer is good until the form
    // goes at the end of the test.
    auto* dialog = new TFormDatenbankeintrag(form.get());
    form->setEntryDialog(dialog);
    search(*form, QStringLiteral("#"));
    QString shownDesignation;
    // Started before the click, because the dialog is modal and the click returns only after it
    // has closed. The timer fires inside the dialog's event loop, reads the designation and
    // cancels. If another window or none is modal it does nothing, and the comparison below fails
    // on the empty text.
    QTimer::singleShot(300, this, [&] {
        if (QApplication::activeModalWidget() == dialog) {
            shownDesignation = dialog->EditBauteil->text();
            dialog->reject();
        }
    });
    QTest::mouseClick(form->ListBoxGefunden->viewport(), Qt::LeftButton, Qt::AltModifier, at(RowLm317, 100));
    QCOMPARE(shownDesignation, QStringLiteral("LM317"));
    QVERIFY(!dialog->isVisible());
    QVERIFY(m_errors.isEmpty());
}

void FormFiledirTest::middleClickRepeatsTheActionForTheSelectedLine()
{
    auto form = open(*m_parts);
    search(*form, QStringLiteral("#"));
    QTest::mouseClick(form->ListBoxGefunden->viewport(), Qt::LeftButton, {}, at(RowNe555, 100));
    QTRY_COMPARE(form->WebBrowser1->url(), fileUrl(*m_parts, QStringLiteral("parts/ne555.pdf")));
    resetBrowser(*form);

    // The middle button selects nothing: the action is that of the selected line, by the
    // pointer's x.
    QTest::mouseClick(form->ListBoxGefunden->viewport(), Qt::MiddleButton, {}, at(RowLm317, 100));
    QCOMPARE(form->ListBoxGefunden->selectedLine(), int(RowNe555));
    QTRY_COMPARE(form->WebBrowser1->url(), fileUrl(*m_parts, QStringLiteral("parts/ne555.pdf")));

    form->ListBoxGefunden->selectLine(RowLm317);
    // The pointer is over BAD at x 5, so the place says "pinout" while the selection says LM317.
    // BAD has no loadable picture; a visible one proves that the row came from the selection and
    // only the column from the pointer.
    QTest::mouseClick(form->ListBoxGefunden->viewport(), Qt::MiddleButton, {}, at(RowBad, 5));
    QCOMPARE(form->ListBoxGefunden->selectedLine(), int(RowLm317));
    QVERIFY(form->ImagePinout->isVisible());
    QVERIFY(!form->PanelBrowse->isVisible());
}

// Starts with a click, so that a line is selected, and then empties the browser. Two steps down
// from GONE pass LM317 and end on NE555; both have a datasheet, so an action run by mistake on
// either would change the address.
void FormFiledirTest::arrowKeysRunNoAction()
{
    auto form = open(*m_parts);
    search(*form, QStringLiteral("#"));
    QTest::mouseClick(form->ListBoxGefunden->viewport(), Qt::LeftButton, {}, at(RowGone, 100));
    QTRY_COMPARE(form->WebBrowser1->url(), fileUrl(*m_parts, QStringLiteral("parts/gone.pdf")));
    resetBrowser(*form);

    QTest::keyClick(form->ListBoxGefunden, Qt::Key_Down);
    QTest::keyClick(form->ListBoxGefunden, Qt::Key_Down);
    QCOMPARE(form->ListBoxGefunden->selectedLine(), int(RowNe555));
    QTest::qWait(200);
    QCOMPARE(form->WebBrowser1->url(), QUrl(QStringLiteral("about:blank")));
    QVERIFY(form->PanelBrowse->isVisible());
}

// Fault seen: the list could only be worked with the mouse; Alt + click, the one way to the
// editor, is taken by many window managers for moving windows.
void FormFiledirTest::keysOnALine_data()
{
    // Uses the same three words for the outcome as the mouse table. Keys have no x position, so
    // the strip plays no part: Ctrl asks for the pinout, and F2 does the same as Alt with Enter.
    QTest::addColumn<int>("row");
    QTest::addColumn<int>("key");
    QTest::addColumn<Qt::KeyboardModifiers>("modifiers");
    QTest::addColumn<QString>("expected");  // "pinout", "edit" or the file shown

    const Qt::KeyboardModifiers none;
    QTest::newRow("Enter opens the datasheet, as a click does")
        << int(RowLm317) << int(Qt::Key_Return) << none << QStringLiteral("parts/lm317.pdf");
    // The keypad's Enter always comes with the keypad modifier. It must be ignored, or a plain
    // Enter there would not count as one without modifiers.
    QTest::newRow("Enter of the keypad too")
        << int(RowLm317) << int(Qt::Key_Enter) << Qt::KeyboardModifiers(Qt::KeypadModifier)
        << QStringLiteral("parts/lm317.pdf");
    QTest::newRow("Enter on a file line shows the file")
        << int(RowOddName) << int(Qt::Key_Return) << none << QStringLiteral("docs/http:odd#1%41?.pdf");
    QTest::newRow("Ctrl+Enter shows the pinout")
        << int(RowLm317) << int(Qt::Key_Return) << Qt::KeyboardModifiers(Qt::ControlModifier)
        << QStringLiteral("pinout");
    QTest::newRow("Ctrl+Enter with a 3-character Pinout opens the datasheet")
        << int(RowNe555) << int(Qt::Key_Return) << Qt::KeyboardModifiers(Qt::ControlModifier)
        << QStringLiteral("parts/ne555.pdf");
    QTest::newRow("Alt+Enter edits") << int(RowLm317) << int(Qt::Key_Return)
                                     << Qt::KeyboardModifiers(Qt::AltModifier) << QStringLiteral("edit");
    QTest::newRow("F2 edits") << int(RowLm317) << int(Qt::Key_F2) << none << QStringLiteral("edit");
    QTest::newRow("F2 on a file line edits (a new entry)")
        << int(RowOddName) << int(Qt::Key_F2) << none << QStringLiteral("edit");
}

void FormFiledirTest::keysOnALine()
{
    QFETCH(int, row);
    QFETCH(int, key);
    QFETCH(Qt::KeyboardModifiers, modifiers);
    QFETCH(QString, expected);

    auto form = open(*m_parts);
    std::optional<FoundLine> edited;
    form->setEditEntryForTesting([&](const FoundLine& line) {
        edited = line;
    });
    search(*form, QStringLiteral("#"));
    resetBrowser(*form);
    // The line is selected by the test, not by a click, as a click would already run the action
    // that the key is meant to run.
    form->ListBoxGefunden->setFocus(Qt::TabFocusReason);
    form->ListBoxGefunden->selectLine(row);

    // The keys must leave the selection where it is. For the file case the test then polls for the
    // address; for the others it waits a moment and expects the browser to be still blank.
    QTest::keyClick(form->ListBoxGefunden, Qt::Key(key), modifiers);
    QCOMPARE(form->ListBoxGefunden->selectedLine(), row);
    if (expected == QLatin1String("pinout")) {
        QVERIFY(form->ImagePinout->isVisible());
        QVERIFY(!form->PanelBrowse->isVisible());
        QVERIFY(!edited);
    } else if (expected == QLatin1String("edit")) {
        QVERIFY(edited.has_value());
        QCOMPARE(edited->text, form->FoundList[std::size_t(row)].text);
        QCOMPARE(edited->entry, form->FoundList[std::size_t(row)].entry);
    } else {
        QTRY_COMPARE(form->WebBrowser1->url(), fileUrl(*m_parts, expected));
        QVERIFY(!edited);
        return;
    }
    QTest::qWait(200);
    QCOMPARE(form->WebBrowser1->url(), QUrl(QStringLiteral("about:blank")));
}

void FormFiledirTest::menuKeysOpenTheContextMenu_data()
{
    QTest::addColumn<int>("key");
    QTest::addColumn<Qt::KeyboardModifiers>("modifiers");
    QTest::newRow("the menu key") << int(Qt::Key_Menu) << Qt::KeyboardModifiers();
    QTest::newRow("Shift+F10") << int(Qt::Key_F10) << Qt::KeyboardModifiers(Qt::ShiftModifier);
}

void FormFiledirTest::menuKeysOpenTheContextMenu()
{
    QFETCH(int, key);
    QFETCH(Qt::KeyboardModifiers, modifiers);

    auto form = open(*m_parts);
    std::optional<FoundLine> edited;
    form->setEditEntryForTesting([&](const FoundLine& line) {
        edited = line;
    });
    search(*form, QStringLiteral("#"));
    form->ListBoxGefunden->setFocus(Qt::TabFocusReason);
    form->ListBoxGefunden->selectLine(RowNe555);

    int menus = 0;
    // Armed before the key, so that it fires whether the menu blocks the call or not. It picks the
    // item as a user would, by making it active and pressing Enter, and counts the menu; without a
    // menu it leaves, and the poll for the edited line fails.
    QTimer::singleShot(300, this, [&] {
        auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        if (menu == nullptr) {
            return;
        }
        ++menus;
        menu->setActiveAction(form->Datenbankeintrageditieren1);
        QTest::keyClick(menu, Qt::Key_Return);
    });
    QTest::keyClick(form->ListBoxGefunden, Qt::Key(key), modifiers);
    QTRY_VERIFY(edited.has_value());
    QCOMPARE(edited->entry, form->FoundList[RowNe555].entry);
    QCOMPARE(menus, 1);

    // Where the platform also sends its own keyboard menu event behind the key, one menu opens.
    edited.reset();
    // Two looks at different times. The first, after 300 ms, closes the menu that has to be there;
    // the second, after 900 ms, would find one that opened behind it.
    QTimer::singleShot(300, this, [&] {
        if (QWidget* popup = QApplication::activePopupWidget()) {
            ++menus;
            popup->close();
        }
    });
    QTimer::singleShot(900, this, [&] {
        if (QWidget* popup = QApplication::activePopupWidget()) {
            ++menus;
            popup->close();
        }
    });
    QTest::keyClick(form->ListBoxGefunden, Qt::Key(key), modifiers);
    // Stands in for the event that some platforms send after the key. Sent right behind the key
    // press it must not open another menu.
    QContextMenuEvent platformMenu(
        QContextMenuEvent::Keyboard, QPoint(5, 5), form->ListBoxGefunden->mapToGlobal(QPoint(5, 5)));
    QApplication::sendEvent(form->ListBoxGefunden, &platformMenu);
    QTest::qWait(1200);
    // One menu from the first half and one from the second. A count of 3 would mean that key and
    // event had each opened one. The empty optional shows that closing a menu runs no command.
    QCOMPARE(menus, 2);
    QVERIFY(!edited);
}

void FormFiledirTest::downAndUpMoveBetweenFieldAndList()
{
    auto form = open(*m_parts);
    search(*form, QStringLiteral("#"));
    resetBrowser(*form);
    QVERIFY(form->EditSuche->hasFocus());

    // Down goes into the list at its first line; moving there runs no action.
    QTest::keyClick(form->EditSuche, Qt::Key_Down);
    QVERIFY(form->ListBoxGefunden->hasFocus());
    // Nothing was selected before, so Down selects the first line. Had it only moved the focus,
    // the next Down would end on a different line than row 1.
    QCOMPARE(form->ListBoxGefunden->selectedLine(), 0);
    QTest::keyClick(form->ListBoxGefunden, Qt::Key_Down);
    QCOMPARE(form->ListBoxGefunden->selectedLine(), 1);

    // Up on a later line moves up; on the first line it goes back to the field, text selected.
    QTest::keyClick(form->ListBoxGefunden, Qt::Key_Up);
    QCOMPARE(form->ListBoxGefunden->selectedLine(), 0);
    QVERIFY(form->ListBoxGefunden->hasFocus());
    QTest::keyClick(form->ListBoxGefunden, Qt::Key_Up);
    QVERIFY(form->EditSuche->hasFocus());
    QCOMPARE(form->EditSuche->selectedText(), QStringLiteral("#"));

    // Down again keeps the line that is selected.
    form->ListBoxGefunden->selectLine(RowNe555);
    QTest::keyClick(form->EditSuche, Qt::Key_Down);
    QVERIFY(form->ListBoxGefunden->hasFocus());
    QCOMPARE(form->ListBoxGefunden->selectedLine(), int(RowNe555));
    QTest::qWait(200);
    QCOMPARE(form->WebBrowser1->url(), QUrl(QStringLiteral("about:blank")));

    // With an empty list Down stays in the field.
    form->EditSuche->setFocus(Qt::TabFocusReason);
    form->EditSuche->clear();
    QTest::keyClick(form->EditSuche, Qt::Key_Down);
    QVERIFY(form->EditSuche->hasFocus());
}

// Checks that a key typed in the list is passed on to the search field. Each part goes back into
// the list with Down first, since the passed key takes the focus along to the field.
void FormFiledirTest::typingInTheListGoesOnInTheSearchField()
{
    auto form = open(*m_parts);
    search(*form, QStringLiteral("lm"));
    QTest::keyClick(form->EditSuche, Qt::Key_Down);
    QVERIFY(form->ListBoxGefunden->hasFocus());

    // The text is not replaced, although the field selects it when it gets the focus.
    QTest::keyClicks(form->ListBoxGefunden, QStringLiteral("3"));
    QVERIFY(form->EditSuche->hasFocus());
    QCOMPARE(form->EditSuche->text(), QStringLiteral("lm3"));
    // No selection may be left, or the next key would replace "lm3" instead of adding to it. This
    // matters because a field that gets the focus by key usually selects its text.
    QCOMPARE(form->EditSuche->selectedText(), QString());
    QCOMPARE(form->ListBoxGefunden->item(0)->text(), QStringLiteral("LM317 : #1 adjustable regulator"));

    // An umlaut and Backspace too; a Ctrl combination is no typing.
    QTest::keyClick(form->EditSuche, Qt::Key_Down);
    // The text is given along with the key code, because the code names the key alone and does not
    // tell the small letter from the capital one.
    QTest::sendKeyEvent(QTest::Click, form->ListBoxGefunden, Qt::Key_Adiaeresis, QStringLiteral("ä"), {});
    QCOMPARE(form->EditSuche->text(), QStringLiteral("lm3ä"));
    QTest::keyClick(form->EditSuche, Qt::Key_Down);
    QTest::keyClick(form->ListBoxGefunden, Qt::Key_Backspace);
    QCOMPARE(form->EditSuche->text(), QStringLiteral("lm3"));
    QTest::keyClick(form->EditSuche, Qt::Key_Down);
    // A shortcut has to stay with the list: focus and text are the same afterwards. Passed on,
    // Ctrl+C would copy from the field instead of acting on the list.
    QTest::keyClick(form->ListBoxGefunden, Qt::Key_C, Qt::ControlModifier);
    QVERIFY(form->ListBoxGefunden->hasFocus());
    QCOMPARE(form->EditSuche->text(), QStringLiteral("lm3"));
}

// The second column is the object name of the widget that has the focus when the key is pressed.
// The shortcut must work from all of these, the search field included.
void FormFiledirTest::ctrlFAndCtrlLSelectTheSearchText_data()
{
    QTest::addColumn<int>("key");
    QTest::addColumn<QString>("from");
    QTest::newRow("Ctrl+F in the list") << int(Qt::Key_F) << QStringLiteral("ListBoxGefunden");
    QTest::newRow("Ctrl+L in the list") << int(Qt::Key_L) << QStringLiteral("ListBoxGefunden");
    QTest::newRow("Ctrl+F on a button") << int(Qt::Key_F) << QStringLiteral("ButtonRefresh");
    QTest::newRow("Ctrl+L in the search field itself") << int(Qt::Key_L) << QStringLiteral("EditSuche");
}

void FormFiledirTest::ctrlFAndCtrlLSelectTheSearchText()
{
    QFETCH(int, key);
    QFETCH(QString, from);

    auto form = open(*m_parts);
    search(*form, QStringLiteral("lm317"));
    // Removes the selection left from typing, so that a selected text at the end can only come
    // from the shortcut.
    form->EditSuche->deselect();
    auto* start = form->findChild<QWidget*>(from);
    QVERIFY(start != nullptr);
    // Given as a mouse focus, since a line edit selects its whole text when the focus arrives by
    // the Tab key. In the case that starts in the search field this would hide a shortcut that
    // does nothing.
    start->setFocus(Qt::MouseFocusReason);
    QTRY_VERIFY(start->hasFocus());

    QTest::keyClick(start, Qt::Key(key), Qt::ControlModifier);
    QVERIFY(form->EditSuche->hasFocus());
    QCOMPARE(form->EditSuche->selectedText(), QStringLiteral("lm317"));
}

// Escape has to lead back to where the user came from: to the list when the picture was opened
// there, and to the search field when the focus has moved to it in the meantime. The selected line
// must survive the round trip.
void FormFiledirTest::escapeLeavesThePinoutView()
{
    auto form = open(*m_parts);
    search(*form, QStringLiteral("#"));
    QTest::keyClick(form->EditSuche, Qt::Key_Down);
    form->ListBoxGefunden->selectLine(RowLm317);
    QTest::keyClick(form->ListBoxGefunden, Qt::Key_Return, Qt::ControlModifier);
    QVERIFY(form->ImagePinout->isVisible());
    // The view says how to go back, below the picture; the keys work where the list was.
    auto* hint = form->ImagePinout->findChild<QLabel*>(QStringLiteral("LabelZurueck"));
    // The label is found by its object name, as a child of the picture view. It belongs to the
    // view, so it comes and goes with the picture.
    QVERIFY(hint != nullptr);
    QVERIFY(hint->isVisible());
    QCOMPARE(hint->text(), QStringLiteral("Zurück zur Liste: Esc oder Klick auf das Bild"));
    QVERIFY(hint->geometry().bottom() < form->ImagePinout->height());
    QVERIFY(hint->geometry().top() > form->ImagePinout->height() / 2 + 15);  // below the picture
    QVERIFY(form->ImagePinout->hasFocus());

    QTest::keyClick(form->ImagePinout, Qt::Key_Escape);
    QVERIFY(form->PanelBrowse->isVisible());
    QVERIFY(!form->ImagePinout->isVisible());
    QVERIFY(form->ListBoxGefunden->hasFocus());
    QCOMPARE(form->ListBoxGefunden->selectedLine(), int(RowLm317));

    // Also from the search field, which stays usable while the picture is shown; and where
    // no picture is shown, Escape changes nothing.
    QTest::keyClick(form->ListBoxGefunden, Qt::Key_Return, Qt::ControlModifier);
    QVERIFY(form->ImagePinout->isVisible());
    form->EditSuche->setFocus(Qt::MouseFocusReason);
    QTest::keyClick(form->EditSuche, Qt::Key_Escape);
    QVERIFY(form->PanelBrowse->isVisible());
    QVERIFY(form->EditSuche->hasFocus());
    // Pressed once more with no picture shown. A handler that only switched between the two views
    // would bring the picture back here.
    QTest::keyClick(form->EditSuche, Qt::Key_Escape);
    QVERIFY(form->PanelBrowse->isVisible());
    QVERIFY(!form->ImagePinout->isVisible());
}

void FormFiledirTest::rightClickOpensTheMenuFirstAndRunsThePickedCommandLast()
{
    auto form = open(*m_parts);
    search(*form, QStringLiteral("#"));
    resetBrowser(*form);

    // Collects one text per step, so the sequence can be compared at the end: the menu first,
    // while the browser is still blank, then the click's own action, and last the command that was
    // picked.
    QStringList order;
    form->setEditEntryForTesting([&](const FoundLine& line) {
        // The click action ran before the command: the browser was sent to the datasheet.
        order.append(QStringLiteral("edit %1 after %2")
                         .arg(toQt(line.entry->Bauteil()), form->WebBrowser1->url().fileName()));
    });
    // Runs while the menu is open. It waits a little more before it reads the address, so that a
    // click action started too early would have had time to show. A comparison that fails in here
    // leaves only the timer's function.
    QTimer::singleShot(300, this, [&] {
        auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        if (menu == nullptr) {
            order.append(QStringLiteral("no menu"));
            return;
        }
        // While the menu is open the click action has not run yet.
        QTest::qWait(100);
        order.append(QStringLiteral("menu over %1").arg(form->WebBrowser1->url().toString()));
        QCOMPARE(menu->actions().size(), 3);
        QCOMPARE(menu->actions()[0]->text(), QStringLiteral("Verzeichnis öffnen"));
        QCOMPARE(menu->actions()[1]->text(), QStringLiteral("Datenbankeintrag editieren"));
        QCOMPARE(menu->actions()[2]->text(), QStringLiteral("Teilenummern zuerst"));
        QVERIFY(!menu->actions()[0]->icon().isNull());
        menu->setActiveAction(form->Datenbankeintrageditieren1);
        QTest::keyClick(menu, Qt::Key_Return);
    });
    QTest::mouseClick(form->ListBoxGefunden->viewport(), Qt::RightButton, {}, at(RowLm317, 100));
    // Exactly two entries are expected. The "no menu" text would take the place of the first and
    // make the reason plain in the message.
    QTRY_COMPARE(order.size(), 2);
    QCOMPARE(order[0], QStringLiteral("menu over about:blank"));
    QCOMPARE(order[1], QStringLiteral("edit LM317 after lm317.pdf"));
    QCOMPARE(form->ListBoxGefunden->selectedLine(), int(RowLm317));
    QVERIFY(form->popupAutoOpen());
}

namespace {

// For "lm317" the classic ranking puts the description hit first; part numbers first puts
// the exact designation first and the fuzzy one last.
std::unique_ptr<Library> rankingLibrary()
{
    auto lib = std::make_unique<Library>();
    // TL431 names LM317 in its description, LM317 is the exact designation, and ALM3170 holds the
    // text in the middle. Each ranking puts another one first, so the two orders cannot be
    // mistaken for each other.
    lib->write(QStringLiteral("regler/regler_k.ini"),
               "[ALM3170]\r\ndescr=Regler\r\npdf=alm3170.pdf\r\n"
               "[LM317]\r\ndescr=Spannungsregler\r\npdf=lm317.pdf\r\n"
               "[TL431]\r\ndescr=wie LM317 einstellbar\r\npdf=tl431.pdf\r\n");
    for (const char* pdf : {"alm3170.pdf", "lm317.pdf", "tl431.pdf"}) {
        lib->write(QStringLiteral("regler/") + QLatin1String(pdf), tinyPdf());
    }
    return lib;
}

// Takes the entry lines alone. File lines hold the path of the temporary folder, which differs
// from run to run, and would only get in the way when two rankings are compared.
QStringList entryLines(const TFormFiledir& form)
{
    QStringList lines;
    for (const FoundLine& line : form.FoundList) {
        if (line.entry != nullptr) {
            lines.append(toQt(line.text));
        }
    }
    return lines;
}

}  // namespace

void FormFiledirTest::partNumberItemReranksAndKeepsTheChoice()
{
    auto lib = rankingLibrary();
    const QString config = QString::fromLatin1(config::kFileName);
    // Both orders hold the same three lines. Switching must not add or lose a result; it only
    // moves LM317 from the last place to the first.
    const QStringList classic = {QStringLiteral("TL431 : wie LM317 einstellbar"),
                                 QStringLiteral("ALM3170 : Regler"),
                                 QStringLiteral("LM317 : Spannungsregler")};
    const QStringList partNumber = {QStringLiteral("LM317 : Spannungsregler"),
                                    QStringLiteral("TL431 : wie LM317 einstellbar"),
                                    QStringLiteral("ALM3170 : Regler")};
    {
        // Each window has a scope of its own, so the first is gone before the second starts. The
        // second can then know the choice only from the configuration file.
        auto form = open(*lib);
        QVERIFY(!form->Teilenummernzuerst1->isChecked());
        QVERIFY(!lib->read(config).contains("Ranking"));  // nothing written until the user picks
        search(*form, QStringLiteral("lm317"));
        QCOMPARE(entryLines(*form), classic);

        // Picked from the menu: checked, the same text searched again, the key written.
        QTimer::singleShot(300, this, [&] {
            auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
            if (menu != nullptr) {
                menu->setActiveAction(form->Teilenummernzuerst1);
                QTest::keyClick(menu, Qt::Key_Return);
            }
        });
        QTest::mouseClick(form->ListBoxGefunden->viewport(), Qt::RightButton, {}, at(0, 100));
        QTRY_VERIFY(form->Teilenummernzuerst1->isChecked());
        QCOMPARE(entryLines(*form), partNumber);
        QCOMPARE(form->ListBoxGefunden->item(0)->text(), partNumber[0]);
        QCOMPARE(form->ListBoxGefunden->count(), int(form->FoundList.size()));
        // Read from the file by a new profile and not asked of the window, as the point is that
        // the choice is already on disk while the window is still open.
        IniProfile ini(lib->bytes(config));
        QCOMPARE(ini.readString(config::kSearch, config::kRanking, "none"), std::string("PartNumber"));
        QVERIFY2(m_errors.isEmpty(), qPrintable(m_errors.join(QLatin1Char('\n'))));
    }
    {
        // The next start reads the choice; unchecking goes back and writes that too.
        auto form = open(*lib, false);
        QVERIFY(form->Teilenummernzuerst1->isChecked());
        form->EditSuche->setText(QStringLiteral("lm317"));
        QCOMPARE(entryLines(*form), partNumber);
        // setChecked changes the mark but does not emit the signal of a user's choice, so the
        // handler is called by hand. The mark has to be changed first, because the menu does so
        // too before its command runs.
        form->Teilenummernzuerst1->setChecked(false);
        form->Teilenummernzuerst1Click(form->Teilenummernzuerst1);
        QCOMPARE(entryLines(*form), classic);
        IniProfile ini(lib->bytes(config));
        QCOMPARE(ini.readString(config::kSearch, config::kRanking, "none"), std::string("Classic"));
    }
}

// A right-click in the empty area must not offer commands for a line that was not hit. It also
// closes the way by keyboard, which popupAutoOpen() reports, until a right-click hits a line
// again.
void FormFiledirTest::rightClickBelowTheLastLineOpensNoMenu()
{
    auto form = open(*m_parts);
    search(*form, QStringLiteral("#"));
    QTest::mouseClick(form->ListBoxGefunden->viewport(), Qt::LeftButton, {}, at(RowNe555, 100));
    resetBrowser(*form);

    bool menuSeen = false;
    // Looks for a popup 300 ms after it was called, notes it and closes it, so that an unexpected
    // menu cannot block the rest of the test. It must be called before each step that it is to
    // watch.
    const auto watchForMenu = [&] {
        QTimer::singleShot(300, this, [&] {
            if (QWidget* popup = QApplication::activePopupWidget()) {
                menuSeen = true;
                popup->close();
            }
        });
    };
    watchForMenu();
    // The list has seven lines, so row 20 is empty space. The selection stays on NE555, where the
    // click at the start put it.
    QTest::mouseClick(form->ListBoxGefunden->viewport(), Qt::RightButton, {}, at(20, 100));
    QVERIFY(!form->popupAutoOpen());
    // The click action still runs, for the line selected before.
    QCOMPARE(form->ListBoxGefunden->selectedLine(), int(RowNe555));
    QTRY_COMPARE(form->WebBrowser1->url(), fileUrl(*m_parts, QStringLiteral("parts/ne555.pdf")));
    QTest::qWait(400);
    QVERIFY(!menuSeen);

    // The menu key opens nothing either, until a right-click hits a line again.
    const auto menuKey = [&] {
        // Sends the keyboard's menu event without a key press, as a platform does. This reaches
        // the menu by another way than the key handling does, and it too has to respect the state.
        QContextMenuEvent key(
            QContextMenuEvent::Keyboard, QPoint(5, 5), form->ListBoxGefunden->mapToGlobal(QPoint(5, 5)));
        QApplication::sendEvent(form->ListBoxGefunden, &key);
    };
    watchForMenu();
    menuKey();
    QTest::qWait(400);
    QVERIFY(!menuSeen);

    QTimer::singleShot(300, this, [] {
        if (QWidget* popup = QApplication::activePopupWidget()) {
            popup->close();
        }
    });
    // A hit on a line allows the menu again. The timer above closes the one that this click opens,
    // so the last check sees only the menu asked for by keyboard.
    QTest::mouseClick(form->ListBoxGefunden->viewport(), Qt::RightButton, {}, at(RowBad, 100));
    QVERIFY(form->popupAutoOpen());
    watchForMenu();
    menuKey();
    QTRY_VERIFY(menuSeen);
}

void FormFiledirTest::pdfAndOddFileNamesOpenAsLocalFiles()
{
    auto form = open(*m_parts);
    search(*form, QStringLiteral("#"));

    // One ordinary name and one that would fall apart as an address: "http:" would be the scheme,
    // "#1" would begin a fragment, and "%41" would be read as the letter A.
    const struct
    {
        int row;
        QString file;
    } cases[] = {
        {RowLm317, QStringLiteral("parts/lm317.pdf")},
        {RowOddPath, QStringLiteral("docs/http:odd#1%41?.pdf")},
    };

    for (const auto& c : cases) {
        // Made anew for each case and before the click, so that it cannot miss a quick load and
        // holds no result of the case before.
        QSignalSpy loaded(form->WebBrowser1, &QWebEngineView::loadFinished);
        QTest::mouseClick(form->ListBoxGefunden->viewport(), Qt::LeftButton, {}, at(c.row, 100));
        QTRY_VERIFY_WITH_TIMEOUT(!loaded.isEmpty(), kLoadTimeoutMs);
        // The signal carries whether the load succeeded. The address alone would not do, as it
        // changes for a file that cannot be found as well.
        QVERIFY2(loaded.last().first().toBool(), qPrintable(c.file));
        QCOMPARE(form->WebBrowser1->url(), fileUrl(*m_parts, c.file));
        // Turned back into a path, the address must give the very name on disk. This fails when a
        // character was encoded twice or not at all.
        QCOMPARE(form->WebBrowser1->url().toLocalFile(), m_parts->path(c.file));
    }
}

void FormFiledirTest::pinoutViewAndItsFailures()
{
    auto form = open(*m_parts);
    search(*form, QStringLiteral("#"));
    QTest::mouseClick(form->ListBoxGefunden->viewport(), Qt::LeftButton, {}, at(RowUmlaut, 100));
    const QUrl shown = fileUrl(*m_parts, QStringLiteral("parts/umlaut.pdf"));
    QTRY_COMPARE(form->WebBrowser1->url(), shown);

    // Shown: centred, unscaled, on the light blue window colour.
    QTest::mouseClick(form->ListBoxGefunden->viewport(), Qt::LeftButton, {}, at(RowLm317, 10));
    QVERIFY(form->ImagePinout->isVisible());
    QVERIFY(!form->PanelBrowse->isVisible());
    // The whole window is grabbed, not the view alone, so that the colour around the picture is
    // the one really seen. The probes therefore add the view's own position.
    const QImage window = form->grab().toImage();
    const QRect area = form->ImagePinout->geometry();
    const QPoint centre = area.topLeft() + QPoint(area.width() / 2, area.height() / 2);
    QVERIFY2(near(pixel(window, centre), kPictureColour, 12), qPrintable(pixel(window, centre).name()));
    // With 40 by 30 pixels around the centre the picture covers about 20 to each side and 15 up
    // and down. An offset of (18, 13) is inside and 22 to the right is outside; a scaled or
    // shifted picture would fail one of them.
    QVERIFY(near(pixel(window, centre + QPoint(18, 13)), kPictureColour, 12));
    QVERIFY(near(pixel(window, centre - QPoint(19, 14)), kPictureColour, 12));
    QCOMPARE(pixel(window, centre + QPoint(22, 0)), QColor(208, 224, 255));
    QCOMPARE(pixel(window, area.topLeft() + QPoint(2, 2)), QColor(208, 224, 255));
    // The top panel keeps its own colour.
    QCOMPARE(pixel(window, QPoint(300, 3)), QApplication::palette().color(QPalette::Window));

    // A click on the picture goes back to list and browser, the browser as it was.
    QTest::mouseClick(form->ImagePinout, Qt::LeftButton, {}, centre - area.topLeft());
    QVERIFY(form->PanelBrowse->isVisible());
    QVERIFY(!form->ImagePinout->isVisible());
    QCOMPARE(form->WebBrowser1->url(), shown);

    // A missing file keeps the old picture; nothing visible changes.
    QTest::mouseClick(form->ListBoxGefunden->viewport(), Qt::LeftButton, {}, at(RowGone, 10));
    QVERIFY(form->PanelBrowse->isVisible());
    // The size is still that of the picture shown before, so the view kept it. The next case is
    // told from this one by the null image.
    QCOMPARE(form->ImagePinout->image().size(), QSize(40, 30));
    // Content that is no picture empties the view, and again list and browser stay.
    QTest::mouseClick(form->ListBoxGefunden->viewport(), Qt::LeftButton, {}, at(RowBad, 10));
    QVERIFY(form->PanelBrowse->isVisible());
    QVERIFY(form->ImagePinout->image().isNull());
    QTest::qWait(200);
    QCOMPARE(form->WebBrowser1->url(), shown);
    QVERIFY(m_errors.isEmpty());
}

void FormFiledirTest::hintLabels()
{
    auto form = open(*m_parts);
    QCOMPARE(form->HinweisTicks, 100);
    // Calls the timer's handler directly. The real timer was stopped when the window was opened,
    // so the count moves only here and the limits can be checked to the tick.
    const auto tick = [&](int times) {
        for (int i = 0; i < times; ++i) {
            form->TimerHinweisTimer(form->TimerHinweis);
        }
    };
    // Both labels are set on every tick; "shown" only when both are.
    const auto shown = [&] {
        return form->Label1->isVisible() && form->Label2->isVisible();
    };
    const auto hidden = [&] {
        return !form->Label1->isVisible() && !form->Label2->isVisible();
    };
    tick(40);
    QVERIFY(hidden());  // no hint before the pointer has moved over the list

    QTest::mouseMove(form->ListBoxGefunden->viewport(), QPoint(50, 50));
    // A move over the list sets the counter back to 0. From there the labels are hidden for three
    // ticks, shown from tick 4 to tick 34 and hidden again from tick 35. The value 100 lies beyond
    // this range and means that no hint is running.
    QTRY_COMPARE(form->HinweisTicks, 0);
    tick(3);
    QVERIFY(hidden());
    tick(1);
    QVERIFY(shown());
    QCOMPARE(form->Label1->text(), QStringLiteral("Strg + Mauslinks für Anschlussbild"));
    QCOMPARE(form->Label2->text(), QStringLiteral("Alt + Mauslinks zum bearbeiten"));
    tick(30);
    QVERIFY(shown());  // tick 34
    tick(1);
    QVERIFY(hidden());  // tick 35

    // The top panel itself (not its controls) ends the hint at the next tick.
    QTest::mouseMove(form->ListBoxGefunden->viewport(), QPoint(60, 50));
    QTRY_COMPARE(form->HinweisTicks, 0);
    tick(5);
    QVERIFY(shown());
    QTest::mouseMove(form->Panel1, QPoint(300, 5));
    QTRY_COMPARE(form->HinweisTicks, 100);
    tick(1);
    QVERIFY(hidden());

    // The list losing the focus to another control ends it too.
    form->HinweisTicks = 0;
    // The counter is set to a running hint by hand, so that the jump to 100 can only come from the
    // change of focus.
    form->ListBoxGefunden->setFocus(Qt::MouseFocusReason);
    QTRY_VERIFY(form->ListBoxGefunden->hasFocus());
    form->ButtonRefresh->setFocus(Qt::TabFocusReason);
    QCOMPARE(form->HinweisTicks, 100);
    // So does the browser taking the focus.
    form->HinweisTicks = 0;
    form->WebBrowser1->setFocus(Qt::TabFocusReason);
    QTRY_COMPARE(form->HinweisTicks, 100);
}

void FormFiledirTest::geometryRoundTrip()
{
    Library lib;
    // Opens the file anew on each call, so it gives what is on disk now. The default -999 is no
    // value that the test expects, so a missing key shows as a plain difference.
    const auto stored = [&](const char* key) {
        return IniProfile(lib.bytes(QLatin1String(config::kFileName))).readInteger(config::kForm, key, -999);
    };
    {
        // An empty configuration gives the defaults.
        auto form = open(lib);
        // Starts the timer whose handler puts the stored geometry in place. It runs once: the test
        // polls until the frame has the default values and then expects the timer to be stopped.
        form->Timer1->start();
        QTRY_COMPARE(form->frameGeometry(), QRect(10, 10, 888, 700));
        QCOMPARE(form->listWidth(), 400);
        QCOMPARE(form->ListBoxGefunden->width(), 400);
        QVERIFY(!form->Timer1->isActive());

        // Drag the splitter 150 pixels left: the list is 250 pixels wide after the release.
        QSignalSpy moved(form->Splitter1, &Splitter::moved);
        QTest::mousePress(form->Splitter1, Qt::LeftButton, {}, QPoint(4, 100));
        QTest::mouseMove(form->Splitter1, QPoint(4 - 150, 100));
        // The pointer goes 150 pixels to the left of where it was pressed, so 400 - 150 = 250 is
        // due, but only at the release. One move gives one signal, however the drag went.
        QCOMPARE(form->listWidth(), 400);  // only a line follows while dragging
        QTest::mouseRelease(form->Splitter1, Qt::LeftButton, {}, QPoint(4 - 150, 100));
        QCOMPARE(form->listWidth(), 250);
        QCOMPARE(form->ListBoxGefunden->width(), 250);
        // The splitter has to follow the list without a gap or an overlap, right behind its last
        // column.
        QCOMPARE(form->Splitter1->x(), form->ListBoxGefunden->geometry().right() + 1);
        QCOMPARE(moved.size(), 1);
        form->close();
    }
    // Read after the window's scope has ended. The splitter has the dragged value and the other
    // four the defaults, which shows that closing writes all of them.
    QCOMPARE(stored(config::kSplitterpos), 250);
    QCOMPARE(stored(config::kWidth), 888);
    QCOMPARE(stored(config::kHeight), 700);
    QCOMPARE(stored(config::kTop), 10);
    QCOMPARE(stored(config::kLeft), 10);
    {
        auto form = open(lib);
        form->Timer1->start();
        QTRY_COMPARE(form->listWidth(), 250);
        // Dragged to a width of 20 the list collapses.
        QTest::mousePress(form->Splitter1, Qt::LeftButton, {}, QPoint(4, 100));
        QTest::mouseMove(form->Splitter1, QPoint(4 - 230, 100));
        // 250 - 230 leaves 20, which is not above the limit of 30, so the list snaps shut. The
        // stored 0 must count as a real value at the next start and not as a missing one.
        QTest::mouseRelease(form->Splitter1, Qt::LeftButton, {}, QPoint(4 - 230, 100));
        QCOMPARE(form->listWidth(), 0);
        form->close();
    }
    QCOMPARE(stored(config::kSplitterpos), 0);
    {
        auto form = open(lib);
        form->Timer1->start();
        QTRY_VERIFY(!form->Timer1->isActive());
        QCOMPARE(form->listWidth(), 0);  // still collapsed at the next start
        // It can be dragged open again, at most to the panel's inner width less 39.
        QTest::mousePress(form->Splitter1, Qt::LeftButton, {}, QPoint(4, 100));
        QTest::mouseMove(form->Splitter1, QPoint(4 + 5000, 100));
        // The pull of 5000 is far more than there is room for, so the result is the upper limit
        // alone, whatever the size of the window.
        QTest::mouseRelease(form->Splitter1, Qt::LeftButton, {}, QPoint(4 + 5000, 100));
        QCOMPARE(form->listWidth(), form->PanelBrowse->contentsRect().width() - 39);
    }
    // The splitter's rule by itself: at most inner width - 39, 30 or less snaps to 0.
    QCOMPARE(Splitter::snappedWidth(31, 500), 31);
    QCOMPARE(Splitter::snappedWidth(30, 500), 0);
    QCOMPARE(Splitter::snappedWidth(-7, 500), 0);
    QCOMPARE(Splitter::snappedWidth(462, 500), 461);
}

void FormFiledirTest::unwritableConfigurationAtClose()
{
    Library lib;
    auto form = open(lib);
    QVERIFY(m_errors.isEmpty());
    // A folder where the configuration file was: no write can replace it.
    const QString cfg = lib.path(QLatin1String(config::kFileName));
    // The file is there only because the start wrote it; its removal has to succeed or the folder
    // could not take its name.
    QVERIFY(QFile::remove(cfg));
    QVERIFY(QDir().mkdir(cfg));
    form->close();
    QCOMPARE(m_errors, QStringList{QStringLiteral("nach %1 kann nicht geschrieben werden.").arg(cfg)});
    // The message is given once, and the window closes all the same. A failed save must not lock
    // the user in.
    QVERIFY(!form->isVisible());
}

void FormFiledirTest::startupErrorKeepsStandardDrawing()
{
    // An exclusion pattern that does not compile: the start-up reports it after loading the
    // entries; the set-up is skipped.
    Library lib;
    lib.write(QStringLiteral("parts_k.ini"),
              "[LM317]\ndescr=regulator\npdf=lm317.pdf\n[LM7805]\ndescr=regulator\n");
    lib.write(QStringLiteral("lm317.pdf"), tinyPdf());
    lib.write(QLatin1String(config::kFileName), "[Exclude]\nPattern=(\n");
    auto form = open(lib);
    QCOMPARE(m_errors.size(), 1);
    // A start without error leaves this at 100, as the test of the hint labels shows. The 0 tells
    // that this part of the set-up was not reached, and the missing delegate tells the same of the
    // drawing.
    QCOMPARE(form->HinweisTicks, 0);
    QVERIFY(dynamic_cast<ResultDelegate*>(form->ListBoxGefunden->itemDelegate()) == nullptr);

    // The hints count from the start.
    for (int i = 0; i < 4; ++i) {
        form->TimerHinweisTimer(form->TimerHinweis);
    }
    QVERIFY(form->Label1->isVisible());

    // Each search that reaches the exclusion pattern reports it again, and the list shows
    // exactly what FoundList holds: the entry lines found before the error.
    m_errors.clear();
    form->EditSuche->setText(QStringLiteral("lm317"));
    // The text "lm317" would normally also find the PDF by name and by path. The search stops at
    // the faulty pattern before it gets to the files, so one line is left, and a message comes
    // with it.
    QCOMPARE(m_errors.size(), 1);
    QCOMPARE(form->FoundList.size(), std::size_t(1));
    QCOMPARE(form->ListBoxGefunden->count(), 1);
    QCOMPARE(form->ListBoxGefunden->item(0)->text(), QStringLiteral("LM317 : regulator"));

    // Standard drawing: no alternating colours, no strip.
    form->EditSuche->setText(QStringLiteral("regul"));
    QCOMPARE(form->ListBoxGefunden->count(), 2);
    const QImage list = form->ListBoxGefunden->viewport()->grab().toImage();
    // Standard lines do not have the height of the own drawing, so the point is taken from the
    // item's real rectangle and not from at().
    QVERIFY(
        pixel(list,
              QPoint(150, form->ListBoxGefunden->visualItemRect(form->ListBoxGefunden->item(1)).center().y()))
        != QColor(224, 255, 224));
    QVERIFY(pixel(list, QPoint(9, 6)) != QColor(224, 224, 224));
}

// Raising the letters has to come before the escaping: the other way round "&quot;" would become
// "&QUOT;". The bytes of an umlaut pass unchanged, because only a to z are raised.
void FormFiledirTest::onlineSearchTerm_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QByteArray>("term");
    QTest::newRow("blanks trimmed, letters raised") << QByteArray(" lm317 ") << QByteArray("LM317");
    QTest::newRow("the initial text") << QByteArray("Bezeichnung") << QByteArray("BEZEICHNUNG");
    QTest::newRow("letters outside a-z keep their case")
        << QByteArray("bc547\xC3\xA4") << QByteArray("BC547\xC3\xA4");
    QTest::newRow("blanks only give an empty term") << QByteArray(" \t ") << QByteArray("");
    QTest::newRow("markup cannot leave the attribute")
        << QByteArray("\"><script>x&y</script>")
        << QByteArray("&quot;&gt;&lt;SCRIPT&gt;X&amp;Y&lt;/SCRIPT&gt;");
    QTest::newRow("quotes of the script are left alone") << QByteArray("a'b") << QByteArray("A'B");
}

void FormFiledirTest::onlineSearchTerm()
{
    QFETCH(QByteArray, text);
    QFETCH(QByteArray, term);
    QCOMPARE(QByteArray::fromStdString(dsl::ui::onlineSearchTerm(text.toStdString())), term);
}

namespace {

// The complete page as it must be on disk, with the term in both fields. The first two raw strings
// end right after the opening quote of a value, so the term lands inside the attribute. Any change
// to the page's wording, blanks included, has to be made here too.
QByteArray expectedPage(const QByteArray& term)
{
    return R"(<html><body><form onsubmit="this.action='https://www.datasheetcatalog.com/key/'+this.suchwort.value;" method="get" target="_blank">  <h2>Suche auf datasheetcatalog.com:</h2><input type="text" size="11" name="suchwort" value=")"
           + term
           + R"(" ><input type="submit" value="Suchen"></form><br><br><form onsubmit="this.action='https://www.alldatasheet.com/view.jsp?sSearchword='+this.sSearchword.value;" method="post" target="_blank">  <h2>Suche auf alldatasheet.com:</h2><input type="text" size="11" name="sSearchword" value=")"
           + term
           + R"(" ><input type="submit" value="Suchen"><input type="hidden" name="sChk"></form></form></body></html>)"
           + "\r\n";
}

}  // namespace

void FormFiledirTest::onlinePageIsWrittenByteForByteAndShown()
{
    Library lib;
    auto form = open(lib);
    const QString page = lib.path(QStringLiteral("alldatasheet.html"));

    form->EditSuche->setText(QStringLiteral(" lm317 "));
    // Set up before the button is pressed, so that the end of the load is caught however quick it
    // is.
    QSignalSpy loaded(form->WebBrowser1, &QWebEngineView::loadFinished);
    QTest::mouseClick(form->ButtonAlldatasheet, Qt::LeftButton);
    QVERIFY2(m_errors.isEmpty(), qPrintable(m_errors.join(QLatin1Char('\n'))));
    QCOMPARE(lib.read(QStringLiteral("alldatasheet.html")), expectedPage("LM317"));
    QTRY_VERIFY_WITH_TIMEOUT(!loaded.isEmpty(), kLoadTimeoutMs);
    QVERIFY(loaded.last().first().toBool());
    QCOMPARE(form->WebBrowser1->url(), QUrl::fromLocalFile(page));

    // A second press overwrites; an empty text gives empty fields. The page's fields show
    // the text itself, umlauts included.
    form->EditSuche->setText(QStringLiteral("bc547ä"));
    // The first load is still recorded in the spy. Without clearing it the wait below would pass
    // at once, and the script would run on the old page.
    loaded.clear();
    QTest::mouseClick(form->ButtonAlldatasheet, Qt::LeftButton);
    QCOMPARE(lib.read(QStringLiteral("alldatasheet.html")), expectedPage("BC547\xC3\xA4"));
    QTRY_VERIFY_WITH_TIMEOUT(!loaded.isEmpty(), kLoadTimeoutMs);
    QVariant value;
    // The answer comes later, through the callback, so the test polls until the value is valid.
    // The page's own reading of the field shows whether the browser took the file's bytes for the
    // right encoding, which the byte comparison cannot tell.
    form->WebBrowser1->page()->runJavaScript(QStringLiteral("document.forms[1].sSearchword.value"),
                                             [&](const QVariant& v) {
                                                 value = v;
                                             });
    QTRY_VERIFY(value.isValid());
    QCOMPARE(value.toString(), QStringLiteral("BC547ä"));

    form->EditSuche->setText(QStringLiteral("   "));
    QTest::mouseClick(form->ButtonAlldatasheet, Qt::LeftButton);
    // The file is compared right after the click, without waiting for the browser: it is written
    // before the click returns.
    QCOMPARE(lib.read(QStringLiteral("alldatasheet.html")), expectedPage(""));

    // The settings are read, never written.
    QVERIFY(!lib.read(QLatin1String(config::kFileName)).contains("[Online]"));
}

void FormFiledirTest::onlinePageWriteError()
{
    Library lib;
    auto form = open(lib);
    resetBrowser(*form);
    // A folder with the page's name makes the write fail for every user, root included. Permission
    // bits would not do that.
    QVERIFY(QDir().mkdir(lib.path(QStringLiteral("alldatasheet.html"))));
    QTest::mouseClick(form->ButtonAlldatasheet, Qt::LeftButton);
    QCOMPARE(m_errors, QStringList{QStringLiteral("Dateizugriff verweigert.")});
    QTest::qWait(200);
    // After a failed write there is nothing to show. The wait gives a wrong load the time to
    // appear.
    QCOMPARE(form->WebBrowser1->url(), QUrl(QStringLiteral("about:blank")));
}

void FormFiledirTest::onlineFormOpensItsResultInANewWindow()
{
    Library lib;
    // The first service is a listener of this test, so the form's result loads without a network.
    dsl::test::Listener listener;
    QVERIFY(listener.listenOnLoopback());
    const QString service = QStringLiteral("http://") + listener.base();
    lib.write(QLatin1String(config::kFileName),
              "[Online]\nUrl1=" + service.toUtf8() + "\nName1=Testdienst\nName2=Zweiter Dienst\n");
    auto form = open(lib);
    form->EditSuche->setText(QStringLiteral("lm317"));
    QSignalSpy loaded(form->WebBrowser1, &QWebEngineView::loadFinished);
    QTest::mouseClick(form->ButtonAlldatasheet, Qt::LeftButton);
    const QByteArray page = lib.read(QStringLiteral("alldatasheet.html"));
    QVERIFY(page.contains("this.action='" + service.toUtf8() + "/key/'+this.suchwort.value;"));
    QVERIFY(page.contains("<h2>Suche auf Testdienst:</h2>"));
    QVERIFY(page.contains("this.action='https://www.alldatasheet.com/view.jsp?sSearchword='"));
    QVERIFY(page.contains("<h2>Suche auf Zweiter Dienst:</h2>"));
    QTRY_VERIFY_WITH_TIMEOUT(!loaded.isEmpty(), kLoadTimeoutMs);

    form->WebBrowser1->page()->runJavaScript(QStringLiteral("document.forms[0].requestSubmit()"));
    BrowserWindow* window = nullptr;
    QTRY_VERIFY_WITH_TIMEOUT((window =
                                  [] {
                                      for (QWidget* w : QApplication::topLevelWidgets()) {
                                          if (auto* b = qobject_cast<BrowserWindow*>(w);
                                              b != nullptr && b->isVisible()) {
                                              return b;
                                          }
                                      }
                                      return static_cast<BrowserWindow*>(nullptr);
                                  }())
                                 != nullptr,
                             kLoadTimeoutMs);
    QTRY_COMPARE_WITH_TIMEOUT(window->view()->url().path(), QStringLiteral("/key/LM317"), kLoadTimeoutMs);
    QCOMPARE(window->view()->url().query(), QStringLiteral("suchwort=LM317"));
    // The form's request first; the browser may ask the service for more afterwards (its icon),
    // at a moment that depends on the machine's speed.
    QTRY_VERIFY_WITH_TIMEOUT(!listener.requests.isEmpty(), kLoadTimeoutMs);
    QCOMPARE(listener.requests.front(), QStringLiteral("GET /key/LM317?suchwort=LM317 HTTP/1.1"));
    // The main window's browser still shows the page.
    QCOMPARE(form->WebBrowser1->url(), QUrl::fromLocalFile(lib.path(QStringLiteral("alldatasheet.html"))));
}

// Fault seen: "PDF=../../.ssh/id_rsa", a pinout "../" and a PDF naming an outside HTML page (which
// then ran) all opened: a shared library's entries reached the user's other files.
void FormFiledirTest::entriesOpenNothingOutsideTheLibrary()
{
    QTemporaryDir outside;
    QVERIFY(outside.isValid());
    const QString secret = outside.path() + QStringLiteral("/geheim.html");
    {
        QFile f(secret);
        QVERIFY(f.open(QIODevice::WriteOnly) && f.write("<html>geheim</html>") > 0);
    }
    Library lib;
    const QString up = QStringLiteral("../../..") + outside.path();
    lib.write(QStringLiteral("regler/regler_k.ini"),
              "[AUSSEN]\r\ndescr=Ausflug\r\npdf=" + up.toUtf8() + "/geheim.html\r\npinout=" + up.toUtf8()
                  + "/bild.jpg\r\n[LM317]\r\ndescr=Regler\r\npdf=lm317.pdf\r\n[VERWEIS]\r\ndescr=Verweis\r\n"
                    "pdf=verweis.html\r\n");
    lib.write(QStringLiteral("regler/lm317.pdf"), tinyPdf());
    // A link inside the library to a file outside it.
    QVERIFY(QFile::link(secret, lib.path(QStringLiteral("regler/verweis.html"))));
    auto form = open(lib);
    // The walk leaves the link out and says so.
    QCOMPARE(m_errors.size(), 1);
    QVERIFY(m_errors.first().contains(QStringLiteral("regler/verweis.html")));
    m_errors.clear();
    resetBrowser(*form);
    const QString refused =
        QStringLiteral("Die Datei %1 liegt nicht im Ordner der Bibliothek %2/; sie wird nicht "
                       "ge\u00f6ffnet.");

    search(*form, QStringLiteral("aussen"));
    QCOMPARE(form->ListBoxGefunden->item(0)->text(), QStringLiteral("AUSSEN : Ausflug"));
    QTest::mouseClick(form->ListBoxGefunden->viewport(), Qt::LeftButton, {}, at(0, 100));
    QCOMPARE(
        m_errors,
        QStringList{refused.arg(lib.path(QStringLiteral("regler/")) + up + QStringLiteral("/geheim.html"),
                                QDir(lib.path()).canonicalPath())});
    QTest::mouseClick(form->ListBoxGefunden->viewport(), Qt::LeftButton, Qt::ControlModifier, at(0, 100));
    QCOMPARE(m_errors.size(), 2);
    QCOMPARE(m_errors.last(),
             refused.arg(lib.path(QStringLiteral("regler/")) + up + QStringLiteral("/bild.jpg"),
                         QDir(lib.path()).canonicalPath()));
    QVERIFY(form->PanelBrowse->isVisible());

    // An entry naming the link, inside by its name.
    search(*form, QStringLiteral("verweis"));
    QCOMPARE(form->ListBoxGefunden->item(0)->text(), QStringLiteral("VERWEIS : Verweis"));
    QTest::mouseClick(form->ListBoxGefunden->viewport(), Qt::LeftButton, {}, at(0, 100));
    QCOMPARE(m_errors.size(), 3);
    QCOMPARE(m_errors.last(),
             refused.arg(lib.path(QStringLiteral("regler/verweis.html")), QDir(lib.path()).canonicalPath()));
    QTest::qWait(200);
    QCOMPARE(form->WebBrowser1->url(), QUrl(QStringLiteral("about:blank")));

    // What lies inside opens as ever.
    search(*form, QStringLiteral("lm317"));
    QTest::mouseClick(form->ListBoxGefunden->viewport(), Qt::LeftButton, {}, at(0, 100));
    QTRY_COMPARE(form->WebBrowser1->url(), fileUrl(lib, QStringLiteral("regler/lm317.pdf")));
    QCOMPARE(m_errors.size(), 3);
}

// Several errors share one text, as a user cannot act on the difference: no rights, a read-only
// system and a folder in the way all read as refused access. EIO has no text of its own and is
// shown by its number, 5.
void FormFiledirTest::fileErrorMessages()
{
    const struct
    {
        int err;
        const char* message;
    } cases[] = {
        {ENOENT, "Datei nicht gefunden"},
        {ENAMETOOLONG, "Ungültiger Dateiname"},
        {ENOTDIR, "Ungültiger Dateiname"},
        {EMFILE, "Zu viele geöffnete Dateien"},
        {EACCES, "Dateizugriff verweigert"},
        {EROFS, "Dateizugriff verweigert"},
        {EISDIR, "Dateizugriff verweigert"},
        {ENOSPC, "Zu wenig Speicherplatz"},
        {EIO, "E/A-Fehler 5"},
    };

    for (const auto& c : cases) {
        QCOMPARE(fileErrorMessage(c.err), std::string(c.message));
    }
}

void FormFiledirTest::fileManagerIsAskedOverTheSessionBus()
{
    QDBusConnection bus =
        QDBusConnection::connectToBus(QDBusConnection::SessionBus, QStringLiteral("fake-file-manager"));
    if (!bus.isConnected() || qEnvironmentVariableIsEmpty("DSL_TEST_PRIVATE_BUS")) {
        QSKIP("no private session bus (dbus-daemon missing)");
    }
    FakeFileManager fake;
    QVERIFY(bus.registerObject(
        QStringLiteral("/org/freedesktop/FileManager1"), &fake, QDBusConnection::ExportAllSlots));
    QVERIFY(bus.registerService(QStringLiteral("org.freedesktop.FileManager1")));

    // A fake xdg-open that records its arguments, for the fallback.
    QTemporaryDir bin;
    const QString record = bin.path() + QStringLiteral("/xdg-open.args");
    {
        QFile script(bin.path() + QStringLiteral("/xdg-open"));
        QVERIFY(script.open(QIODevice::WriteOnly));
        script.write("#!/bin/sh\nprintf '%s\\n' \"$@\" > '" + record.toUtf8() + "'\n");
        script.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    }
    const QByteArray oldPath = qgetenv("PATH");
    qputenv("PATH", bin.path().toUtf8() + ':' + oldPath);

    Library lib;
    lib.write(QStringLiteral("parts_k.ini"), "[LM317]\ndescr=regulator\npdf=lm317 #1.pdf\n");
    lib.write(QStringLiteral("lm317 #1.pdf"), tinyPdf());
    // A file line whose folder has gone since the list was made (not followed, so the line
    // stays until a Refresh).
    lib.write(QStringLiteral("datasheet_config.ini"), "[Refresh]\r\nAuto=0\r\n");
    lib.write(QStringLiteral("filelist.txt"),
              (lib.path(QStringLiteral("parts_k.ini")) + QStringLiteral("\r\n")
               + lib.path(QStringLiteral("lm317 #1.pdf")) + QStringLiteral("\r\n")
               + lib.path(QStringLiteral("gone/lm317.txt")) + QStringLiteral("\r\n"))
                  .toUtf8());
    auto form = open(lib);
    QVERIFY(m_errors.isEmpty());
    form->EditSuche->setText(QStringLiteral("lm317"));
    // LM317 : regulator, then the file names "lm317 #1.pdf" and "lm317.txt", then their paths.
    QCOMPARE(form->ListBoxGefunden->item(0)->text(), QStringLiteral("LM317 : regulator"));

    const auto pick = [&](int row, QAction* action) {
        QTimer::singleShot(300, this, [action] {
            if (auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget())) {
                menu->setActiveAction(action);
                QTest::keyClick(menu, Qt::Key_Return);
            }
        });
        QTest::mouseClick(form->ListBoxGefunden->viewport(), Qt::RightButton, {}, at(row, 100));
    };
    const QString uri =
        QUrl::fromLocalFile(lib.path(QStringLiteral("lm317 #1.pdf"))).toString(QUrl::FullyEncoded);
    pick(0, form->Verzeichnisffnen1);
    QTRY_COMPARE(fake.calls, QList<QStringList>{QStringList{uri}});
    QVERIFY(uri.contains(QLatin1String("%23")));

    int goneRow = -1;
    for (int i = 0; i < form->ListBoxGefunden->count(); ++i) {
        if (form->ListBoxGefunden->item(i)->text().endsWith(QLatin1String("gone/lm317.txt"))) {
            goneRow = i;
        }
    }
    QVERIFY(goneRow > 0);
    pick(goneRow, form->Verzeichnisffnen1);
    QTest::qWait(300);
    QCOMPARE(fake.calls.size(), 1);  // a file line in a missing folder starts nothing

    // No file manager on the bus: the folder is opened with xdg-open.
    QVERIFY(bus.unregisterService(QStringLiteral("org.freedesktop.FileManager1")));
    pick(0, form->Verzeichnisffnen1);
    const auto recorded = [&] {
        QFile args(record);
        return args.open(QIODevice::ReadOnly) ? QString::fromUtf8(args.readAll()) : QString();
    };
    QTRY_COMPARE_WITH_TIMEOUT(recorded(), lib.path() + QLatin1Char('\n'), 10000);
    QCOMPARE(fake.calls.size(), 1);

    bus.unregisterObject(QStringLiteral("/org/freedesktop/FileManager1"));
    qputenv("PATH", oldPath);
}

// Fault seen: a library copied to another folder, or from the other system with C:\ paths, showed
// the original folder's files (or nothing), and an edit went into the original's INI files.
void FormFiledirTest::movedLibraryIsWalkedAnewAndSaysSo_data()
{
    // Both lists name files in a folder that is not the library's, once with "/" and once with a
    // drive letter and backslashes. The window has to see from the paths alone that the list is of
    // no use here.
    QTest::addColumn<QByteArray>("list");
    QTest::newRow("moved on this system")
        << QByteArray("/srv/alt/Bibliothek/regler/regler_k.ini\r\n/srv/alt/Bibliothek/regler/lm317.pdf\r\n");
    QTest::newRow("copied from the other system") << QByteArray(
        "C:\\Daten\\Bibliothek\\regler\\regler_k.ini\r\nC:\\Daten\\Bibliothek\\regler\\lm317.pdf\r\n");
}

void FormFiledirTest::movedLibraryIsWalkedAnewAndSaysSo()
{
    QFETCH(QByteArray, list);
    Library lib;
    lib.write(QStringLiteral("regler/regler_k.ini"), "[LM317]\r\ndescr=einstellbar\r\npdf=lm317.pdf\r\n");
    lib.write(QStringLiteral("regler/lm317.pdf"), tinyPdf());
    lib.write(QStringLiteral("filelist.txt"), list);
    auto form = open(lib);
    QVERIFY2(m_errors.isEmpty(), qPrintable(m_errors.join(QLatin1Char('\n'))));
    QCOMPARE(form->LabelBibliothek->text(), QStringLiteral("Bibliothek verschoben: Dateiliste neu angelegt"));
    QVERIFY(form->LabelBibliothek->isVisible());
    QCOMPARE(form->LabelBibliothek->parentWidget(), form->Panel1);
    // The list has been written again, with this folder's path and the line end CR LF. Checking
    // the file and not only the window matters, as the next start reads it.
    QVERIFY(lib.read(QStringLiteral("filelist.txt"))
                .contains(lib.path(QStringLiteral("regler/regler_k.ini")).toUtf8() + "\r\n"));
    search(*form, QStringLiteral("lm317"));
    QVERIFY(!form->FoundList.empty());
    QVERIFY(form->FoundList.front().entry != nullptr);
    // The entry must belong to the INI file in the new folder, since an edit is written to the
    // file that is named here.
    QCOMPARE(toQt(form->FoundList.front().entry->Inifile()), lib.path(QStringLiteral("regler/regler_k.ini")));

    // It shares its place with the hint labels: hidden while they show.
    form->HinweisTicks = 0;
    for (int i = 0; i < 4; ++i) {
        form->TimerHinweisTimer(form->TimerHinweis);
    }
    QVERIFY(form->Label1->isVisible());
    QVERIFY(!form->LabelBibliothek->isVisible());
    // Four ticks have passed, so 31 more make 35, the first tick at which the hint is over. The
    // label has to come back by itself then.
    for (int i = 0; i < 31; ++i) {
        form->TimerHinweisTimer(form->TimerHinweis);
    }
    QVERIFY(!form->Label1->isVisible());
    QVERIFY(form->LabelBibliothek->isVisible());

    // Once walked by Refresh the list is the folder's own; nothing more to say.
    QTest::mouseClick(form->ButtonRefresh, Qt::LeftButton);
    QVERIFY(m_errors.isEmpty());
    QCOMPARE(form->LabelBibliothek->text(), QString());
    QVERIFY(!form->LabelBibliothek->isVisible());
}

// Fault seen: a library folder that had gone gave a chain of unrelated write errors at the
// start, at every Refresh and at closing.
void FormFiledirTest::missingLibraryFolderSaysSoOnceAndWritesNothing()
{
    // Only the parent is created. The library's own folder is never there, and the cache goes into
    // the same parent so that all of it is removed at the end.
    QTemporaryDir parent;
    const QString gone = parent.path() + QStringLiteral("/Bibliothek");
    // qgetenv gives a null array for a variable that is not set and an empty one for a variable
    // that is set to nothing. The end of the test uses this to put back the exact state.
    const QByteArray oldCache = qgetenv("XDG_CACHE_HOME");
    qputenv("XDG_CACHE_HOME", (parent.path() + QStringLiteral("/cache")).toUtf8());
    {
        auto form = openAt(pathFromQt(gone));
        QCOMPARE(m_errors, QStringList{QStringLiteral("Der Ordner %1 existiert nicht.").arg(gone)});
        QVERIFY(form->LabelBibliothek->isVisible());
        QVERIFY(form->LabelBibliothek->text().startsWith(QStringLiteral("Der Ordner existiert nicht:\n")));
        QVERIFY(form->LabelBibliothek->text().endsWith(QStringLiteral("Bibliothek")));
        QCOMPARE(form->LabelBibliothek->toolTip(),
                 QStringLiteral("Der Ordner %1 existiert nicht.").arg(gone));
        // Refresh is switched off, as there is nothing to walk and its attempt to write a list
        // could only fail.
        QVERIFY(!form->ButtonRefresh->isEnabled());

        search(*form, QStringLiteral("lm317"));
        QCOMPARE(form->ListBoxGefunden->count(), 0);
        // The online page goes to the user's cache folder.
        QTest::mouseClick(form->ButtonAlldatasheet, Qt::LeftButton);
        const QString page = parent.path() + QStringLiteral("/cache/datenblatt/alldatasheet.html");
        QTRY_COMPARE(form->WebBrowser1->url(), QUrl::fromLocalFile(page));
        QVERIFY(QFile(page).size() > 0);
        form->close();
        // Checked after the close and once more after the window is gone: neither saving the
        // geometry nor clearing up may add a message to the one from the start.
        QCOMPARE(m_errors.size(), 1);
    }
    QCOMPARE(m_errors.size(), 1);
    // Nothing in the window's life may have made the folder. Creating missing parents on a write
    // would do so unnoticed and leave an empty library behind.
    QVERIFY(!QFileInfo::exists(gone));
    if (oldCache.isNull()) {
        qunsetenv("XDG_CACHE_HOME");
    } else {
        qputenv("XDG_CACHE_HOME", oldCache);
    }
}

// Fault seen: on a share or medium the user may not write, the first write at the start failed
// and every search stayed empty. As root no permission bit stops a write, so the case then runs
// again in a child process of this test as the unprivileged user "nobody".
void FormFiledirTest::readOnlyLibrary()
{
    QTemporaryDir scratch;
    const QString root = scratch.path() + QStringLiteral("/Bibliothek");
    const QString home = scratch.path() + QStringLiteral("/home");
    QVERIFY(QDir().mkpath(root + QStringLiteral("/regler")) && QDir().mkpath(home));
    const auto write = [&](const QString& relative, const QByteArray& content) {
        QFile f(root + QLatin1Char('/') + relative);
        QVERIFY(f.open(QIODevice::WriteOnly) && f.write(content) == content.size());
    };
    write(QStringLiteral("regler/regler_k.ini"),
          "[LM317]\r\ndescr=einstellbar\r\npdf=lm317.pdf\r\n[LM7805]\r\ndescr=fest\r\n");
    write(QStringLiteral("regler/lm317.pdf"), tinyPdf());
    const QFileDevice::Permissions readOnly = QFileDevice::ReadOwner | QFileDevice::ExeOwner
                                              | QFileDevice::ReadGroup | QFileDevice::ExeGroup
                                              | QFileDevice::ReadOther | QFileDevice::ExeOther;
    const QFileDevice::Permissions readable = readOnly | QFileDevice::WriteOwner;
    const auto restore = qScopeGuard([&] {
        QFile::setPermissions(root + QStringLiteral("/regler"), readable);
        QFile::setPermissions(root, readable);
    });
    QVERIFY(QFile::setPermissions(scratch.path(), readable));
    QVERIFY(QFile::setPermissions(root + QStringLiteral("/regler"), readOnly));
    QVERIFY(QFile::setPermissions(root, readOnly));

    if (::geteuid() != 0) {
        checkReadOnlyLibrary(root, home + QStringLiteral("/.cache"));
        return;
    }
    constexpr uid_t kNobody = 65534;
    if (::chown(home.toLocal8Bit().constData(), kNobody, kNobody) != 0) {
        QSKIP("root here cannot give a folder to the user nobody");
    }
    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("DSL_TEST_READONLY_LIBRARY"), root);
    env.insert(QStringLiteral("HOME"), home);
    env.remove(QStringLiteral("XDG_CACHE_HOME"));
    env.remove(QStringLiteral("XDG_RUNTIME_DIR"));
    child.setProcessEnvironment(env);
    child.setProcessChannelMode(QProcess::MergedChannels);
    child.setChildProcessModifier([] {
        // Never go on as root: exit with a code of its own instead.
        if (::setgroups(0, nullptr) != 0 || ::setgid(kNobody) != 0 || ::setuid(kNobody) != 0) {
            ::_exit(77);
        }
    });
    // The build folder may be closed to nobody (a clone in /root): the child runs a copy of this
    // test and of the full-text worker beside it.
    const QString self = QCoreApplication::applicationFilePath();
    const dsl::test::ReachableCopy copy(
        {self.toStdString(),
         (QCoreApplication::applicationDirPath() + QStringLiteral("/datenblatt-extract")).toStdString()});
    child.start(QString::fromStdString(copy.path(QFileInfo(self).fileName().toStdString())),
                {QStringLiteral("readOnlyLibraryChild")});
    QVERIFY2(child.waitForFinished(120000), "the child test did not end");
    const QByteArray output = child.readAll();
    if (child.exitCode() == 77) {
        QSKIP("cannot drop the rights of root here");
    }
    // The child's verdict, without the browser engine's chatter.
    QByteArrayList verdict;
    for (const QByteArray& line : output.split('\n')) {
        if (line.startsWith("FAIL") || line.startsWith("   ") || line.startsWith("PASS")
            || line.startsWith("SKIP") || line.startsWith("QFATAL")) {
            verdict << line;
        }
    }
    QVERIFY2(child.exitStatus() == QProcess::NormalExit && child.exitCode() == 0
                 && output.contains("PASS   : FormFiledirTest::readOnlyLibraryChild()"),
             verdict.join('\n').constData());
}

// In an ordinary run the variable is missing and the test is skipped. In the child it does the
// work, with the cache folder derived from the HOME that the parent has set.
void FormFiledirTest::readOnlyLibraryChild()
{
    const QString root = qEnvironmentVariable("DSL_TEST_READONLY_LIBRARY");
    if (root.isEmpty()) {
        QSKIP("runs only in the child process that readOnlyLibrary starts as another user");
    }
    checkReadOnlyLibrary(root, qEnvironmentVariable("HOME") + QStringLiteral("/.cache"));
}

void FormFiledirTest::checkReadOnlyLibrary(const QString& root, const QString& cache)
{
    // Hidden names are included, so that a temporary file left by a failed save would be noticed
    // in the comparison at the end.
    const QStringList before = QDir(root).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden);
    const QByteArray oldCache = qgetenv("XDG_CACHE_HOME");
    qputenv("XDG_CACHE_HOME", cache.toUtf8());
    // Puts the variable back on each way out, as checks can leave this function early. The window
    // is made later and so is destroyed first, while the variable still points to the test's
    // cache.
    const auto restore = qScopeGuard([&] {
        if (oldCache.isNull()) {
            qunsetenv("XDG_CACHE_HOME");
        } else {
            qputenv("XDG_CACHE_HOME", oldCache);
        }
    });
    auto form = openAt(pathFromQt(root));
    // The dialog is set by hand, because later on the test needs to look at it and press its
    // buttons.
    auto* dialog = new TFormDatenbankeintrag(form.get());
    form->setEntryDialog(dialog);

    // One message, and the window says it where the hints show.
    QCOMPARE(
        m_errors,
        QStringList{QStringLiteral("Der Ordner %1 ist schreibgeschützt. Die Bibliothek wird nur gelesen: "
                                   "Bearbeiten und Refresh sind nicht möglich.")
                        .arg(root)});
    QCOMPARE(form->LabelBibliothek->text(), QStringLiteral("Schreibgeschützt: nur lesen"));
    QVERIFY(form->LabelBibliothek->isVisible());

    // Searching and showing work.
    search(*form, QStringLiteral("lm"));
    QCOMPARE(form->ListBoxGefunden->count(), 4);  // the two entries, the datasheet's name and path
    QCOMPARE(form->ListBoxGefunden->item(0)->text(), QStringLiteral("LM317 : einstellbar"));
    QCOMPARE(form->ListBoxGefunden->item(1)->text(), QStringLiteral("LM7805 : fest"));
    QTest::mouseClick(form->ListBoxGefunden->viewport(), Qt::LeftButton, {}, at(0, 100));
    QTRY_COMPARE(form->WebBrowser1->url(), QUrl::fromLocalFile(root + QStringLiteral("/regler/lm317.pdf")));

    // The online page goes to the user's cache folder.
    QTest::mouseClick(form->ButtonAlldatasheet, Qt::LeftButton);
    const QString page = cache + QStringLiteral("/datenblatt/alldatasheet.html");
    QTRY_COMPARE(form->WebBrowser1->url(), QUrl::fromLocalFile(page));
    QVERIFY(QFile(page).size() > 0);
    QCOMPARE(m_errors.size(), 1);

    // Refresh and editing say what they cannot write when they are tried.
    QTest::mouseClick(form->ButtonRefresh, Qt::LeftButton);
    // The messages are counted on through the test: one from the start, the second from Refresh,
    // the third from the attempt to save an entry. Each count also shows that the steps in between
    // reported nothing.
    QCOMPARE(m_errors.size(), 2);
    QCOMPARE(m_errors.last(), QStringLiteral("Datei %1/filelist.txt kann nicht erstellt werden.").arg(root));
    QVERIFY(form->ButtonRefresh->isEnabled());

    // Becomes true only if the dialog is still open after the failed save, so that the user's text
    // is not lost. It stays false as well if the dialog never came up.
    bool openAfterSave = false;
    QTimer::singleShot(300, this, [&] {
        if (QApplication::activeModalWidget() != dialog) {
            return;
        }
        dialog->EditBeschreibung->setText(QStringLiteral("Spannungsregler"));
        QTest::mouseClick(dialog->ButtonSpeichern, Qt::LeftButton);
        openAfterSave = dialog->isVisible();
        // Cancels the dialog. F2 below does not return before it has closed, so without this click
        // the test would hang.
        QTest::mouseClick(dialog->ButtonAbbruch, Qt::LeftButton);
    });
    form->ListBoxGefunden->setFocus(Qt::TabFocusReason);
    QTest::keyClick(form->ListBoxGefunden, Qt::Key_F2);
    QVERIFY(openAfterSave);
    QCOMPARE(m_errors.size(), 3);
    QCOMPARE(m_errors.last(),
             QStringLiteral("nach %1/regler/regler_k.ini kann nicht geschrieben werden.").arg(root));

    // Closing writes nothing and reports nothing.
    form->close();
    QCOMPARE(m_errors.size(), 3);
    // The same names as before the start: no file list, no configuration and no online page were
    // left in the library.
    QCOMPARE(QDir(root).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden), before);
}

void FormFiledirTest::refreshRewritesTheFileListAndRecoversFromAFailedSave()
{
    Library lib;
    lib.write(QStringLiteral("a.pdf"), tinyPdf());
    auto form = open(lib);
    QVERIFY(m_errors.isEmpty());
    lib.write(QStringLiteral("b.pdf"), tinyPdf());
    // The window was made by the start that waits, and its Refresh runs within the click. All
    // checks can therefore follow at once, without polling.
    QTest::mouseClick(form->ButtonRefresh, Qt::LeftButton);
    QVERIFY(m_errors.isEmpty());
    QCOMPARE(form->ButtonRefresh->text(), QStringLiteral("Refresh"));
    QVERIFY(form->ButtonRefresh->isEnabled());
    QVERIFY(form->EditSuche->hasFocus());
    QVERIFY(lib.read(QStringLiteral("filelist.txt"))
                .contains(lib.path(QStringLiteral("b.pdf")).toUtf8() + "\r\n"));
    form->EditSuche->setText(QStringLiteral("b.pdf"));
    QVERIFY(form->ListBoxGefunden->count() > 0);

    // The save fails: reported, and the button is usable again.
    QVERIFY(QFile::remove(lib.path(QStringLiteral("filelist.txt"))));
    QVERIFY(QDir().mkdir(lib.path(QStringLiteral("filelist.txt"))));
    QTest::mouseClick(form->ButtonRefresh, Qt::LeftButton);
    QCOMPARE(m_errors,
             QStringList{QStringLiteral("Datei %1 kann nicht erstellt werden.")
                             .arg(lib.path(QStringLiteral("filelist.txt")))});
    QCOMPARE(form->ButtonRefresh->text(), QStringLiteral("Refresh"));
    // After the failure the button has its caption back and can be pressed again; left disabled,
    // it would force a restart once the cause is removed.
    QVERIFY(form->ButtonRefresh->isEnabled());
}

void FormFiledirTest::demoLibraryStarts()
{
    const QString source = qEnvironmentVariable("DSL_SOURCE_DIR") + QStringLiteral("/demo");
    if (!QFileInfo(source).isDir()) {
        QSKIP("demo library not found");
    }
    Library lib;
    const auto copy = [&](const QString& from, const QString& to, const auto& self) -> void {
        for (const QFileInfo& info :
             QDir(from).entryInfoList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden)) {
            const QString target = to + QLatin1Char('/') + info.fileName();
            if (info.isDir()) {
                QDir().mkpath(target);
                self(info.filePath(), target, self);
            } else {
                QFile::copy(info.filePath(), target);
            }
        }
    };
    copy(source, lib.path(), copy);
    auto form = open(lib);
    QVERIFY2(m_errors.isEmpty(), qPrintable(m_errors.join(QLatin1Char('\n'))));
    QCOMPARE(form->index().Entries.size(), std::size_t(202));
    const auto shownLines = [&] {
        QStringList shown;
        for (int i = 0; i < form->ListBoxGefunden->count(); ++i) {
            shown.append(form->ListBoxGefunden->item(i)->text());
        }
        // The control and FoundList hold the same lines; a count that differs shows as a line.
        if (std::size_t(shown.size()) != form->FoundList.size()) {
            shown.append(QStringLiteral("FoundList: %1 lines").arg(form->FoundList.size()));
        }
        return shown;
    };

    // The two entries whose designations hold "lm317" (equal scores, so by their text), then the
    // three file names holding it in order, then the same three files by their paths.
    search(*form, QStringLiteral("lm317"));
    const QString regler = QStringLiteral("Spannungsregler/");
    QCOMPARE(shownLines(),
             (QStringList{QStringLiteral("LM317 : Einstellbarer Spannungsregler 1,5 A"),
                          QStringLiteral("LM317L : Einstellbarer Spannungsregler 100 mA"),
                          lib.path(regler + QStringLiteral("lm317_pinout.jpg")),
                          lib.path(regler + QStringLiteral("lm317.pdf")),
                          lib.path(regler + QStringLiteral("lm317l.pdf")),
                          lib.path(regler + QStringLiteral("lm317_pinout.jpg")),
                          lib.path(regler + QStringLiteral("lm317.pdf")),
                          lib.path(regler + QStringLiteral("lm317l.pdf"))}));
    const TdbEintrag* entry = form->FoundList[0].entry;
    QVERIFY(entry != nullptr);
    QCOMPARE(entry->PDF(), lib.bytes(regler + QStringLiteral("lm317.pdf")));
    QCOMPARE(entry->Pinout(), std::string("lm317_pinout.jpg"));
    QVERIFY(form->FoundList[1].entry != nullptr);
    QVERIFY(form->FoundList[1].entry->Pinout().empty());
    for (std::size_t i = 2; i < form->FoundList.size(); ++i) {
        QVERIFY(form->FoundList[i].entry == nullptr);
    }

    // The sensors' INI file is Windows-1252: its umlaut shows as one.
    search(*form, QStringLiteral("ds18b20"));
    QCOMPARE(shownLines(),
             (QStringList{QString::fromUtf8("DS18B20 : Digitaler Temperaturf\xc3\xbchler, 1-Draht-Bus"),
                          lib.path(QStringLiteral("Sensoren/ds18b20.pdf")),
                          lib.path(QStringLiteral("Sensoren/ds18b20.pdf"))}));

    // A file without an entry is found by name and path; its backup ending in "~" is not.
    search(*form, QStringLiteral("notizen"));
    QCOMPARE(shownLines(),
             (QStringList{lib.path(QStringLiteral("Mikrocontroller/notizen.txt")),
                          lib.path(QStringLiteral("Mikrocontroller/notizen.txt"))}));

    // Every pinout picture the demo names loads as the pinout view loads it (the generator's
    // JPEGs and 16-colour BMPs).
    std::size_t pictures = 0;
    for (const auto& e : form->index().Entries) {
        if (e->Pinout().empty()) {
            continue;
        }
        const std::string path = std::string(dsl::folderPart(e->Inifile())) + e->Pinout();
        QImage image;
        QVERIFY2(loadPicture(path, image) == PictureLoad::Ok, path.c_str());
        QVERIFY(!image.isNull());
        ++pictures;
    }
    QCOMPARE(pictures, std::size_t(65));
}

// A helper process started for the whole run through a fixed shell command: it prints its
// address and its pid (as "pid:N") on stdout, and is ended by that pid.
// A system that starts no more threads (ulimit -u) still gets a working window: the loading and
// the Refresh run inside the constructor and the click, as in the start that waits.
void FormFiledirTest::withoutThreadsTheBackgroundStartLoadsAndRefreshesAtOnce()
{
    Library lib;
    lib.write(QStringLiteral("a.pdf"), tinyPdf());
    // Makes each start of a thread fail from here on. The hook is global, so it has to be set
    // before the window is made.
    dsl::testing::setThreadStartFault([] {
        return true;
    });
    // Made before the window and so run after it is gone: the fault stays in force for the
    // window's whole life, its destructor included.
    const auto restore = qScopeGuard([] {
        dsl::testing::setThreadStartFault(nullptr);
    });
    auto form = std::make_unique<TFormFiledir>(lib.bytes(), IndexLoad::InBackground, now);
    form->TimerHinweis->stop();
    // Asked directly, without polling. Although the window was told to load in the background, the
    // index must be there when the constructor returns.
    QVERIFY(form->indexReady());
    QVERIFY(form->ButtonRefresh->isEnabled());
    form->EditSuche->setText(QStringLiteral("a.pdf"));
    QVERIFY(form->ListBoxGefunden->count() > 0);

    lib.write(QStringLiteral("b.pdf"), tinyPdf());
    form->ButtonRefresh->click();
    // Again no poll: the click has done the whole walk and the save before it returned, and the
    // button never stays in its waiting state.
    QVERIFY(!form->refreshRunning());
    QCOMPARE(form->ButtonRefresh->text(), QStringLiteral("Refresh"));
    QVERIFY(lib.read(QStringLiteral("filelist.txt"))
                .contains(lib.path(QStringLiteral("b.pdf")).toUtf8() + "\r\n"));
    QVERIFY2(m_errors.isEmpty(), qPrintable(m_errors.join(QLatin1Char('\n'))));
}

// Takes the output line by line: a line with "pid:" gives the process to end later, any other
// non-empty line the address. The two may come in either order, which matters for Xvfb, since the
// shell prints the pid while the server is still starting.
class HelperProcess
{
public:
    explicit HelperProcess(const char* command)
    {
        // If the shell cannot be started, both members keep their initial values. The empty
        // address then tells main() to go on with the environment as it is.
        FILE* out = ::popen(command, "r");
        if (out == nullptr) {
            return;
        }
        char line[512];
        // Reads to the end of the output, so the constructor returns only after all writers have
        // closed the pipe. By then the helper has printed its address and can be used.
        while (std::fgets(line, sizeof line, out) != nullptr) {
            const QByteArray text = QByteArray(line).trimmed();
            if (text.startsWith("pid:")) {
                m_pid = text.mid(4).toInt();
            } else if (!text.isEmpty()) {
                m_address = text;
            }
        }
        ::pclose(out);
    }

    ~HelperProcess()
    {
        // The test for a positive number is needed: kill with 0 would send the signal to the whole
        // process group, this test included.
        if (m_pid > 0) {
            ::kill(m_pid, SIGTERM);
        }
    }

    const QByteArray& address() const { return m_address; }

private:
    int m_pid = 0;
    QByteArray m_address;
};

namespace {

// Holds a background start at its first date (the LastStart write, before the file list is
// read) until opened; opens itself when it goes, so that no form waits for it for ever.
class StartGate
{
public:
    StartGate() = default;
    // A copy could not share the promise, and two owners would both want to open the gate, so
    // copying is ruled out.
    StartGate(const StartGate&) = delete;
    StartGate& operator=(const StartGate&) = delete;

    ~StartGate() { open(); }

    // The returned clock holds its own copy of the shared future, so it remains usable apart from
    // the gate. The thread that asks for the date sleeps in wait() until open(); after that every
    // call returns at once.
    NowText now()
    {
        return [opened = m_opened] {
            opened.wait();
            return std::string("01.02.2024 10:00:00");
        };
    }

    void open()
    {
        // A promise may be set only once and throws the second time, but the destructor always
        // calls open() as well. A plain flag is enough as long as two calls cannot overlap; the
        // test that opens from a thread joins it before the gate goes.
        if (!m_isOpen) {
            m_isOpen = true;
            m_promise.set_value();
        }
    }

private:
    std::promise<void> m_promise;
    // Initialised from m_promise, which must therefore be declared before it.
    std::shared_future<void> m_opened = m_promise.get_future().share();
    bool m_isOpen = false;
};

// The texts of the whole result, file lines included, in the order of the list. Tests use it to
// compare two windows on one library or to look for a path.
QStringList listTexts(const TFormFiledir& form)
{
    QStringList texts;
    for (const FoundLine& line : form.FoundList) {
        texts.append(toQt(line.text));
    }
    return texts;
}

}  // namespace

// The window is there and takes keys while the index loads; what was typed is searched once,
// as it stands when the index is ready, and the stored geometry is in place meanwhile.
void FormFiledirTest::backgroundStartTakesKeysBeforeTheIndex()
{
    const std::unique_ptr<Library> lib = partsLibrary();
    lib->write(QStringLiteral("datasheet_config.ini"),
               "[Form]\r\nwidth=700\r\nheight=500\r\ntop=20\r\nleft=30\r\nSplitterpos=250\r\n");
    QStringList expected;
    {
        auto reference = open(*lib, false);
        reference->EditSuche->setText(QStringLiteral("lm317"));
        expected = listTexts(*reference);
    }
    QVERIFY(!expected.isEmpty());

    std::unique_ptr<TFormFiledir> form;
    StartGate gate;
    form = std::make_unique<TFormFiledir>(lib->bytes(), IndexLoad::InBackground, gate.now());
    form->TimerHinweis->stop();
    form->show();
    QVERIFY(QTest::qWaitForWindowExposed(form.get()));
    form->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(form.get(), 2000));
    QCOMPARE(QApplication::focusWidget(), form->EditSuche);
    QVERIFY(!form->indexReady());
    QVERIFY(!form->ButtonRefresh->isEnabled());
    form->Timer1->start();
    QTRY_COMPARE(form->listWidth(), 250);
    QTRY_VERIFY(form->LabelBibliothek->isVisible());
    QCOMPARE(form->LabelBibliothek->text(), QStringLiteral("Lade Bibliothek …"));

    // The field's selected text is replaced, as at any start.
    QTest::keyClicks(form->EditSuche, QStringLiteral("lm3"));
    QTest::keyClicks(form->EditSuche, QStringLiteral("x"));
    QTest::keyClick(form->EditSuche, Qt::Key_Backspace);
    QTest::keyClicks(form->EditSuche, QStringLiteral("17"));
    QCOMPARE(form->EditSuche->text(), QStringLiteral("lm317"));
    QCOMPARE(form->ListBoxGefunden->count(), 0);
    QVERIFY(form->FoundList.empty());

    QSignalSpy filled(form->ListBoxGefunden->model(), &QAbstractItemModel::rowsInserted);
    QSignalSpy loaded(form.get(), &TFormFiledir::indexLoaded);
    // Filled once by the load; a full-text run that ends later fills it again, on purpose.
    int filledAtLoad = -1;
    connect(form.get(), &TFormFiledir::indexLoaded, this, [&] {
        filledAtLoad = static_cast<int>(filled.count());
    });
    gate.open();
    QTRY_VERIFY(form->indexReady());
    QCOMPARE(loaded.count(), 1);
    QCOMPARE(filledAtLoad, 1);
    QCOMPARE(listTexts(*form), expected);
    QCOMPARE(form->ListBoxGefunden->count(), expected.size());
    QVERIFY(!form->LabelBibliothek->isVisible());
    QVERIFY(form->ButtonRefresh->isEnabled());
    QVERIFY(form->ButtonAlldatasheet->isEnabled());
    QVERIFY2(m_errors.isEmpty(), qPrintable(m_errors.join(QLatin1Char('\n'))));

    // Later keys search at once, as before.
    const auto before = filled.count();
    QTest::keyClick(form->EditSuche, Qt::Key_Backspace);
    QCOMPARE(filled.count(), before + 1);
}

// A start-up error reaches the error box as in a start that waits, but only when the loading
// has ended, in a window that is on screen by then.
void FormFiledirTest::backgroundStartShowsItsErrorInTheWindowThatIsUp()
{
    Library lib;
    lib.write(QStringLiteral("datasheet_config.ini"), "[Exclude]\r\nPattern=(\r\n");
    lib.write(QStringLiteral("a/lm317.pdf"), tinyPdf());
    QStringList expected;
    {
        auto reference = open(lib, false);
        expected = m_errors;
        m_errors.clear();
    }
    QCOMPARE(expected.size(), 1);

    std::unique_ptr<TFormFiledir> form;
    StartGate gate;
    form = std::make_unique<TFormFiledir>(lib.bytes(), IndexLoad::InBackground, gate.now());
    form->TimerHinweis->stop();
    form->show();
    QVERIFY(QTest::qWaitForWindowExposed(form.get()));
    QTest::qWait(100);
    QVERIFY(m_errors.isEmpty());
    gate.open();
    QTRY_VERIFY(form->caughtUp());
    QCOMPARE(m_errors, expected);
    QVERIFY(form->isVisible());
    // As after a failed start that waited: the hints count from the start.
    QCOMPARE(form->HinweisTicks, 0);
}

// Fault seen (ThreadSanitizer): "Teilenummern zuerst" picked while the index loaded behind the
// window wrote the searcher's ranking on this thread while the loading thread read it, and both
// threads wrote datasheet_config.ini.
void FormFiledirTest::partNumberPickedWhileTheIndexLoadsRanksOnceItIsThere()
{
    auto lib = rankingLibrary();
    StartGate gate;
    auto form = std::make_unique<TFormFiledir>(lib->bytes(), IndexLoad::InBackground, gate.now());
    form->TimerHinweis->stop();
    form->show();
    QVERIFY(QTest::qWaitForWindowExposed(form.get()));
    QVERIFY(!form->indexReady());
    form->Teilenummernzuerst1->setChecked(true);
    form->Teilenummernzuerst1Click(form->Teilenummernzuerst1);
    form->EditSuche->setText(QStringLiteral("lm317"));
    gate.open();
    QTRY_VERIFY(form->caughtUp());
    QTRY_COMPARE(entryLines(*form),
                 (QStringList{QStringLiteral("LM317 : Spannungsregler"),
                              QStringLiteral("TL431 : wie LM317 einstellbar"),
                              QStringLiteral("ALM3170 : Regler")}));
    const IniProfile ini(lib->bytes(QString::fromLatin1(config::kFileName)));
    QCOMPARE(ini.readString(config::kSearch, config::kRanking, "none"), std::string("PartNumber"));
    QVERIFY2(m_errors.isEmpty(), qPrintable(m_errors.join(QLatin1Char('\n'))));
}

// The full-text indexing reads the file list: it waits for the list loaded behind the window.
void FormFiledirTest::backgroundStartIndexesTheFullTextOnlyOnceTheIndexIsThere()
{
    Library lib;
    lib.write(QStringLiteral("a/lm317.pdf"), tinyPdf());
    std::unique_ptr<TFormFiledir> form;
    StartGate gate;
    form = std::make_unique<TFormFiledir>(lib.bytes(), IndexLoad::InBackground, gate.now());
    form->TimerHinweis->stop();
    form->show();
    QVERIFY(QTest::qWaitForWindowExposed(form.get()));
    QTest::qWait(100);
    QVERIFY(!form->fulltextStarted());
    gate.open();
    QTRY_VERIFY(form->caughtUp());
    QVERIFY(form->fulltextStarted());
    QVERIFY2(m_errors.isEmpty(), qPrintable(m_errors.join(QLatin1Char('\n'))));
}

// Without a click the browser is made once the window has been drawn, and only once.
void FormFiledirTest::backgroundStartMakesTheBrowserAfterThePaint()
{
    auto form = std::make_unique<TFormFiledir>(m_parts->bytes(), IndexLoad::InBackground, now);
    form->TimerHinweis->stop();
    QVERIFY(form->WebBrowser1 == nullptr);
    QSignalSpy created(form.get(), &TFormFiledir::browserCreated);
    form->show();
    QVERIFY(QTest::qWaitForWindowExposed(form.get()));
    form->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(form.get(), 2000));
    QTRY_VERIFY(form->WebBrowser1 != nullptr);
    QTRY_VERIFY(form->caughtUp());
    form->update();
    QTest::qWait(300);
    // Fault seen: the browser's arrival made Qt create the window anew, which lost its
    // activation and the field's focus in the middle of typing.
    QVERIFY(form->isActiveWindow());
    QCOMPARE(QApplication::focusWidget(), form->EditSuche);
    QCOMPARE(created.count(), 1);
    QVERIFY(form->WebBrowser1->isVisible());
    QCOMPARE(form->WebBrowser1->geometry().left(),
             form->PanelBrowse->contentsRect().left() + form->listWidth() + Splitter::kWidth);
    QVERIFY(form->WebBrowser1->width() > 0);
}

// A result opened before the browser exists makes it and is shown in it.
void FormFiledirTest::backgroundStartOpensAClickBeforeTheBrowser()
{
    // Never shown, so never painted: no browser until the click.
    auto form = std::make_unique<TFormFiledir>(m_parts->bytes(), IndexLoad::InBackground, now);
    form->TimerHinweis->stop();
    QTRY_VERIFY(form->caughtUp());
    QVERIFY2(m_errors.isEmpty(), qPrintable(m_errors.join(QLatin1Char('\n'))));
    form->EditSuche->setText(QStringLiteral("#"));
    QCOMPARE(form->ListBoxGefunden->count(), 7);
    QVERIFY(form->WebBrowser1 == nullptr);
    form->ListBoxGefunden->selectLine(RowNe555);
    form->ListBoxGefundenMouseUp(form->ListBoxGefunden, Qt::LeftButton, Qt::NoModifier, 100, 0);
    QVERIFY(form->WebBrowser1 != nullptr);
    QTRY_COMPARE(form->WebBrowser1->url(), fileUrl(*m_parts, QStringLiteral("parts/ne555.pdf")));
}

// The entry dialog is no part of the window's first frame: it comes with the browser, or when
// an entry is edited before that, and the edit opens it.
void FormFiledirTest::backgroundStartMakesTheEntryDialogLaterOrAtTheFirstEdit()
{
    {
        auto form = std::make_unique<TFormFiledir>(m_parts->bytes(), IndexLoad::InBackground, now);
        form->TimerHinweis->stop();
        setUpMainWindow(*form);
        QVERIFY(form->entryDialog() == nullptr);
        form->show();
        QVERIFY(QTest::qWaitForWindowExposed(form.get()));
        QTRY_VERIFY(form->entryDialog() != nullptr);
        QCOMPARE(form->entryDialog()->parent(), form.get());
        QVERIFY(!form->entryDialog()->isVisible());
    }
    // Never shown: only the edit makes it.
    auto form = std::make_unique<TFormFiledir>(m_parts->bytes(), IndexLoad::InBackground, now);
    form->TimerHinweis->stop();
    setUpMainWindow(*form);
    QTRY_VERIFY(form->caughtUp());
    form->EditSuche->setText(QStringLiteral("#"));
    form->ListBoxGefunden->selectLine(RowNe555);
    QVERIFY(form->entryDialog() == nullptr);
    QString shownFor;
    QTimer::singleShot(0, [&] {
        if (TFormDatenbankeintrag* dialog = form->entryDialog(); dialog != nullptr && dialog->isVisible()) {
            shownFor = dialog->EditBauteil->text();
            QTest::mouseClick(dialog->ButtonAbbruch, Qt::LeftButton);
        }
    });
    form->ListBoxGefundenMouseUp(form->ListBoxGefunden, Qt::LeftButton, Qt::AltModifier, 100, 0);
    QCOMPARE(shownFor, QStringLiteral("NE555"));
    QVERIFY(!form->entryDialog()->isVisible());
}

// Closing before the index is there waits for it and still writes the geometry.
void FormFiledirTest::closingWhileTheIndexLoadsKeepsTheGeometry()
{
    Library lib;
    lib.write(QStringLiteral("a/lm317.pdf"), tinyPdf());
    std::unique_ptr<TFormFiledir> form;
    StartGate gate;
    form = std::make_unique<TFormFiledir>(lib.bytes(), IndexLoad::InBackground, gate.now());
    form->TimerHinweis->stop();
    form->show();
    QVERIFY(QTest::qWaitForWindowExposed(form.get()));
    // The timer has put the default geometry in place by now. Setting the width earlier would be
    // useless, as the timer would overwrite the 222.
    QTRY_VERIFY(!form->Timer1->isActive());
    form->setListWidth(222);
    // The close waits for the loading on this thread, so the gate opens from another.
    std::thread opener([&gate] {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        gate.open();
    });
    form->close();
    // The thread uses the gate by reference, so it has to end before the gate does. Joined here,
    // it also cannot overlap with the gate's own destructor.
    opener.join();
    QVERIFY(form->indexReady());
    QVERIFY2(m_errors.isEmpty(), qPrintable(m_errors.join(QLatin1Char('\n'))));
    const IniProfile cfg(lib.bytes() + "datasheet_config.ini");
    QCOMPARE(cfg.readInteger("Form", "Splitterpos", -1), 222);
    // The close waited for the loading to finish and did not break it off, so the new list is
    // complete on disk.
    QVERIFY(lib.read(QStringLiteral("filelist.txt")).contains("lm317.pdf"));
}

namespace {

// Holds a background Refresh before its walk until opened (from any thread).
class WalkGate
{
public:
    WalkGate() = default;
    WalkGate(const WalkGate&) = delete;
    WalkGate& operator=(const WalkGate&) = delete;

    ~WalkGate() { open(); }

    // The returned function has its own copy of the shared future and blocks the thread that
    // walks, not the window. The window must therefore set it before Refresh is pressed.
    std::function<void()> hook()
    {
        return [opened = m_opened] {
            opened.wait();
        };
    }

    void open()
    {
        // Safe to call from several threads and more than once; the promise is set by the first
        // call alone. The destructor counts on that, as it opens a gate that the test has usually
        // opened already.
        std::call_once(m_once, [this] {
            m_promise.set_value();
        });
    }

private:
    std::promise<void> m_promise;
    std::shared_future<void> m_opened = m_promise.get_future().share();
    std::once_flag m_once;
};

}  // namespace

// While Refresh walks, the window searches the old list and filelist.txt stays as it was; the
// new list comes in one step, saved, with the caption back and the focus in the search field.
void FormFiledirTest::backgroundRefreshKeepsTheOldListSearchableUntilItIsSaved()
{
    Library lib;
    lib.write(QStringLiteral("a.pdf"), tinyPdf());
    std::unique_ptr<TFormFiledir> form;
    WalkGate gate;
    form = std::make_unique<TFormFiledir>(lib.bytes(), IndexLoad::InBackground, now);
    form->TimerHinweis->stop();
    form->setBeforeRefreshWalkForTesting(gate.hook());
    form->show();
    QVERIFY(QTest::qWaitForWindowExposed(form.get()));
    form->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(form.get(), 2000));
    QTRY_VERIFY(form->caughtUp());
    const QByteArray before = lib.read(QStringLiteral("filelist.txt"));
    QVERIFY(!before.isEmpty());
    lib.write(QStringLiteral("b.pdf"), tinyPdf());

    QSignalSpy finished(form.get(), &TFormFiledir::refreshFinished);
    QTest::mouseClick(form->ButtonRefresh, Qt::LeftButton);
    QVERIFY(form->refreshRunning());
    QCOMPARE(form->ButtonRefresh->text(), QStringLiteral("Geduld..."));
    QVERIFY(!form->ButtonRefresh->isEnabled());
    QTest::qWait(300);
    // The progress is measured by the old list; the walk is held before it counts anything.
    QCOMPARE(form->ButtonRefresh->text(), QStringLiteral("Geduld... 0 %"));
    form->EditSuche->setText(QStringLiteral("a.pdf"));
    QVERIFY(form->ListBoxGefunden->count() > 0);
    form->EditSuche->setText(QStringLiteral("b.pdf"));
    QCOMPARE(form->ListBoxGefunden->count(), 0);
    QCOMPARE(lib.read(QStringLiteral("filelist.txt")), before);

    gate.open();
    QTRY_COMPARE(finished.count(), 1);
    QVERIFY(!form->refreshRunning());
    QVERIFY2(m_errors.isEmpty(), qPrintable(m_errors.join(QLatin1Char('\n'))));
    QCOMPARE(form->ButtonRefresh->text(), QStringLiteral("Refresh"));
    QVERIFY(form->ButtonRefresh->isEnabled());
    QVERIFY(form->EditSuche->hasFocus());
    QVERIFY(lib.read(QStringLiteral("filelist.txt"))
                .contains(lib.path(QStringLiteral("b.pdf")).toUtf8() + "\r\n"));
    QCOMPARE(int(form->index().FileList.size()), int(form->index().FileNames.size()));
    const IniProfile cfg(lib.bytes() + "datasheet_config.ini");
    QCOMPARE(cfg.readString("Statistic", "LastRefresh", ""), now());
    // The text is searched again on the new list: the new file is there without a keystroke.
    QVERIFY(listTexts(*form).contains(lib.path(QStringLiteral("b.pdf"))));
}

void FormFiledirTest::backgroundRefreshReportsAFailedSaveAndKeepsTheList()
{
    Library lib;
    lib.write(QStringLiteral("a.pdf"), tinyPdf());
    auto form = std::make_unique<TFormFiledir>(lib.bytes(), IndexLoad::InBackground, now);
    form->TimerHinweis->stop();
    QTRY_VERIFY(form->caughtUp());
    const std::vector<std::string> lines = dsl::test::pathLines(form->index().FileList);
    lib.write(QStringLiteral("b.pdf"), tinyPdf());
    QVERIFY(QFile::remove(lib.path(QStringLiteral("filelist.txt"))));
    QVERIFY(QDir().mkdir(lib.path(QStringLiteral("filelist.txt"))));

    QSignalSpy finished(form.get(), &TFormFiledir::refreshFinished);
    form->ButtonRefresh->click();
    QTRY_COMPARE(finished.count(), 1);
    QCOMPARE(m_errors,
             QStringList{QStringLiteral("Datei %1 kann nicht erstellt werden.")
                             .arg(lib.path(QStringLiteral("filelist.txt")))});
    QCOMPARE(dsl::test::pathLines(form->index().FileList), lines);
    QCOMPARE(form->ButtonRefresh->text(), QStringLiteral("Refresh"));
    QVERIFY(form->ButtonRefresh->isEnabled());
}

// Closing stops the walk: nothing is saved, so filelist.txt is the old one, whole.
void FormFiledirTest::closingDuringABackgroundRefreshLeavesTheFileListWhole()
{
    Library lib;
    lib.write(QStringLiteral("a.pdf"), tinyPdf());
    // Not followed: only the walk could bring b.pdf into the list (the watch would save it).
    lib.write(QStringLiteral("datasheet_config.ini"), "[Refresh]\r\nAuto=0\r\n");
    std::unique_ptr<TFormFiledir> form;
    WalkGate gate;
    form = std::make_unique<TFormFiledir>(lib.bytes(), IndexLoad::InBackground, now);
    form->TimerHinweis->stop();
    form->setBeforeRefreshWalkForTesting(gate.hook());
    form->show();
    QVERIFY(QTest::qWaitForWindowExposed(form.get()));
    QTRY_VERIFY(form->caughtUp());
    const QByteArray before = lib.read(QStringLiteral("filelist.txt"));
    lib.write(QStringLiteral("b.pdf"), tinyPdf());
    QTest::mouseClick(form->ButtonRefresh, Qt::LeftButton);
    QVERIFY(form->refreshRunning());

    // The close waits for the worker on this thread, so the gate opens from another.
    std::thread opener([&gate] {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        gate.open();
    });
    form->close();
    opener.join();
    QVERIFY(!form->refreshRunning());
    QCoreApplication::processEvents();
    QVERIFY2(m_errors.isEmpty(), qPrintable(m_errors.join(QLatin1Char('\n'))));
    QCOMPARE(lib.read(QStringLiteral("filelist.txt")), before);
    const IniProfile cfg(lib.bytes() + "datasheet_config.ini");
    QVERIFY(cfg.readInteger("Form", "width", -1) > 0);
}

namespace {

// Takes back both hooks when a test ends, also after a failed check. It has to be the first object
// of the test, so that it goes last and the window is destroyed under the same conditions under
// which it ran. Taking back a hook that was not set does nothing.
struct FileSystemTypeGuard
{
    FileSystemTypeGuard() = default;
    FileSystemTypeGuard(const FileSystemTypeGuard&) = delete;
    FileSystemTypeGuard& operator=(const FileSystemTypeGuard&) = delete;

    ~FileSystemTypeGuard()
    {
        dsl::testing::setFileSystemTypeOverride(nullptr);
        dsl::testing::setWatchAddFault(nullptr);
    }
};

}  // namespace

// Within two seconds, without Refresh, in both ways of loading; filelist.txt follows.
// Fault seen: renaming the library folder while the window was open gave no message, and every
// click then failed.
void FormFiledirTest::aLibraryRenamedWhileOpenIsSaidAndOfferedAtItsNewPlace()
{
    QTemporaryDir parent;
    QVERIFY(parent.isValid());
    const QString old = parent.filePath(QStringLiteral("Bibliothek"));
    const QString renamed = parent.filePath(QStringLiteral("Datenblätter"));
    QStringList questions;
    bool answer = true;
    dsl::ui::testing::setQuestionSink([&](const QString& text) {
        questions << text;
        return answer;
    });
    const auto noQuestions = qScopeGuard([] {
        dsl::ui::testing::setQuestionSink(nullptr);
    });
    const auto write = [](const QString& path) {
        QFile f(path);
        return f.open(QIODevice::WriteOnly) && f.write("%PDF") > 0;
    };

    for (const bool yes : {true, false}) {
        answer = yes;
        questions.clear();
        m_errors.clear();
        QVERIFY(QDir().mkpath(old + QStringLiteral("/Regler"))
                && write(old + QStringLiteral("/Regler/lm317.pdf")));
        auto form = openAt(pathFromQt(old));
        QTRY_VERIFY(form->caughtUp());
        QVERIFY(form->watchesWithInotify());
        QSignalSpy elsewhere(form.get(), &TFormFiledir::openLibraryElsewhere);
        QVERIFY(QDir().rename(old, renamed));
        const QString question =
            QStringLiteral("Der Ordner der Bibliothek %1 hei\u00dft jetzt %2. Die Bibliothek "
                           "dort \u00f6ffnen?")
                .arg(old, renamed);
        QTRY_COMPARE_WITH_TIMEOUT(questions, QStringList{question}, 2000);
        if (yes) {
            QCOMPARE(elsewhere.size(), 1);
            QCOMPARE(elsewhere.first().first().toString(), renamed + QLatin1Char('/'));
            QVERIFY(m_errors.isEmpty());
        } else {
            QCOMPARE(elsewhere.size(), 0);
            QCOMPARE(m_errors,
                     QStringList{
                         QStringLiteral("Der Ordner der Bibliothek %1 hei\u00dft jetzt %2. \u00d6ffnen, "
                                        "Bearbeiten und Refresh gehen erst wieder, wenn die Bibliothek neu "
                                        "ge\u00f6ffnet wird.")
                             .arg(old, renamed)});
        }
        // Closing writes nothing into the renamed folder.
        const QStringList before = QDir(renamed).entryList(QDir::AllEntries | QDir::NoDotAndDotDot);
        form->close();
        QCOMPARE(QDir(renamed).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), before);
        QVERIFY(QDir(renamed).removeRecursively());
    }

    // Removed: said, with nothing to offer.
    questions.clear();
    m_errors.clear();
    QVERIFY(QDir().mkpath(old) && write(old + QStringLiteral("/lm317.pdf")));
    auto form = openAt(pathFromQt(old));
    QTRY_VERIFY(form->caughtUp());
    QVERIFY(QDir(old).removeRecursively());
    QTRY_COMPARE_WITH_TIMEOUT(
        m_errors,
        QStringList{
            QStringLiteral("Der Ordner der Bibliothek %1 ist nicht mehr da (umbenannt, verschoben oder "
                           "gel\u00f6scht). \u00d6ffnen, Bearbeiten und Refresh gehen erst wieder, wenn die "
                           "Bibliothek neu ge\u00f6ffnet wird.")
                .arg(old)},
        2000);
    QVERIFY(questions.isEmpty());
}

void FormFiledirTest::createdAndRemovedFilesComeAndGoWithoutRefresh()
{
    for (const IndexLoad load : {IndexLoad::AtOnce, IndexLoad::InBackground}) {
        Library lib;
        lib.write(QStringLiteral("a/old_bc547.pdf"), tinyPdf());
        auto form = std::make_unique<TFormFiledir>(lib.bytes(), load, now);
        form->TimerHinweis->stop();
        form->show();
        QVERIFY(QTest::qWaitForWindowExposed(form.get()));
        QTRY_VERIFY(form->caughtUp());
        QVERIFY(form->watchingLibrary());
        QVERIFY(form->watchesWithInotify());
        const auto shows = [&form, &lib](const char* relative) {
            return listTexts(*form).contains(lib.path(QLatin1String(relative)));
        };
        search(*form, QStringLiteral("bc547"));
        QVERIFY(shows("a/old_bc547.pdf"));

        lib.write(QStringLiteral("a/b/new_bc547.pdf"), tinyPdf());
        QTRY_VERIFY_WITH_TIMEOUT(shows("a/b/new_bc547.pdf"), 2000);
        QTRY_VERIFY(lib.read(QStringLiteral("filelist.txt")).contains("new_bc547.pdf\r\n"));

        QVERIFY(QFile::remove(lib.path(QStringLiteral("a/old_bc547.pdf"))));
        QTRY_VERIFY_WITH_TIMEOUT(!shows("a/old_bc547.pdf"), 2000);
        QVERIFY(QFile::rename(lib.path(QStringLiteral("a/b")), lib.path(QStringLiteral("c"))));
        QTRY_VERIFY_WITH_TIMEOUT(shows("c/new_bc547.pdf"), 2000);
        QVERIFY(!shows("a/b/new_bc547.pdf"));
        QCOMPARE(int(form->index().FileNames.size()), int(form->index().FileList.size()));
        QVERIFY2(m_errors.isEmpty(), qPrintable(m_errors.join(QLatin1Char('\n'))));

        // The last change is saved at the close, even within the ten seconds.
        form->close();
        const QByteArray saved = lib.read(QStringLiteral("filelist.txt"));
        QVERIFY(saved.contains(lib.path(QStringLiteral("c/new_bc547.pdf")).toUtf8() + "\r\n"));
        QVERIFY(!saved.contains("old_bc547.pdf"));
    }
}

void FormFiledirTest::aChangedIniFileChangesItsEntries()
{
    Library lib;
    lib.write(QStringLiteral("parts/parts_k.ini"), "[LM317]\ndescr=regler alt\n");
    auto form = open(lib);
    QVERIFY(form->watchingLibrary());
    search(*form, QStringLiteral("regler"));
    // One line only: neither the file's name nor its path holds the word, so the count is the
    // number of matching entries.
    QCOMPARE(form->ListBoxGefunden->count(), 1);
    QVERIFY(form->ListBoxGefunden->item(0)->text().contains(QStringLiteral("regler alt")));

    lib.write(QStringLiteral("parts/parts_k.ini"),
              "[LM317]\ndescr=regler neu\n[LM337]\ndescr=regler negativ\n");
    // The file now has two entries that match, and the changed description takes the place of the
    // old one. If the new entries were merely added, there would be three lines and "regler alt"
    // among them.
    QTRY_COMPARE_WITH_TIMEOUT(form->ListBoxGefunden->count(), 2, 2000);
    const QString shown = listTexts(*form).join(QLatin1Char('\n'));
    QVERIFY2(shown.contains(QStringLiteral("regler neu")) && !shown.contains(QStringLiteral("regler alt")),
             qPrintable(shown));

    // A new INI file's entries come too; a removed one's go.
    lib.write(QStringLiteral("more/more_k.ini"), "[LM350]\ndescr=regler stark\n");
    // Two entries from the first file and one from the new file make three. When the first file is
    // removed its two go, and the one of the new file is left.
    QTRY_COMPARE_WITH_TIMEOUT(form->ListBoxGefunden->count(), 3, 2000);
    QVERIFY(QFile::remove(lib.path(QStringLiteral("parts/parts_k.ini"))));
    QTRY_COMPARE_WITH_TIMEOUT(form->ListBoxGefunden->count(), 1, 2000);
    QVERIFY(form->ListBoxGefunden->item(0)->text().contains(QStringLiteral("regler stark")));
    QVERIFY2(m_errors.isEmpty(), qPrintable(m_errors.join(QLatin1Char('\n'))));
}

void FormFiledirTest::autoRefreshOffLeavesTheListAsItWas()
{
    Library lib;
    lib.write(QStringLiteral("a_bc547.pdf"), tinyPdf());
    lib.write(QLatin1String(config::kFileName), "[Refresh]\nAuto=0\n");
    auto form = open(lib);
    // The key is read at the start, so it must be in the file before the window is opened.
    QVERIFY(!form->watchingLibrary());
    const QByteArray before = lib.read(QStringLiteral("filelist.txt"));
    lib.write(QStringLiteral("b_bc547.pdf"), tinyPdf());
    // A wait for something that must not happen. With the watch on, the new file would have been
    // expected in the list within two seconds, and both the window and the saved list are checked.
    QTest::qWait(1000);
    search(*form, QStringLiteral("bc547"));
    QVERIFY(listTexts(*form).contains(lib.path(QStringLiteral("a_bc547.pdf"))));
    QVERIFY(!listTexts(*form).contains(lib.path(QStringLiteral("b_bc547.pdf"))));
    QCOMPARE(lib.read(QStringLiteral("filelist.txt")), before);

    // The Refresh button still works.
    form->ButtonRefresh->click();
    // This window loads at the start and refreshes within the click, so the next search already
    // runs on the new list.
    search(*form, QStringLiteral("bc547"));
    QVERIFY(listTexts(*form).contains(lib.path(QStringLiteral("b_bc547.pdf"))));
}

// A share (here told by the file-system seam) gets the quiet walk instead of inotify.
void FormFiledirTest::aShareIsWalkedPeriodically()
{
    const FileSystemTypeGuard guard;
    // Answers the question for the type of the file system for all paths, so that an ordinary
    // folder passes for a share. It has to be set before the window opens, because that is when
    // the kind of watch is chosen.
    dsl::testing::setFileSystemTypeOverride([](const std::string&) {
        return 0x6969L;  // NFS
    });
    Library lib;
    lib.write(QStringLiteral("a_bc547.pdf"), tinyPdf());
    lib.write(QStringLiteral("parts_k.ini"), "[BC547]\ndescr=npn alt\n");
    auto form = open(lib);
    QVERIFY(form->watchingLibrary());
    QVERIFY(!form->watchesWithInotify());
    QVERIFY2(m_errors.isEmpty(), qPrintable(m_errors.join(QLatin1Char('\n'))));
    search(*form, QStringLiteral("bc547"));
    QVERIFY(listTexts(*form).join(QLatin1Char('\n')).contains(QStringLiteral("npn alt")));

    lib.write(QStringLiteral("b_bc547.pdf"), tinyPdf());
    QTest::qWait(20);
    // The new text is as long as the old one, "neu" for "alt", so the size of the file does not
    // show the change. The short wait before it puts some time between the two versions.
    lib.write(QStringLiteral("parts_k.ini"), "[BC547]\ndescr=npn neu\n");
    QSignalSpy walked(form.get(), &TFormFiledir::quietWalkFinished);
    // Starts the walk by hand instead of waiting for its interval. It works in the background, so
    // the spy was set up before and the test polls for its signal.
    form->runPeriodicWalkForTesting();
    QTRY_COMPARE(walked.count(), 1);
    const QString shown = listTexts(*form).join(QLatin1Char('\n'));
    // The walk has to do more than compare names: the INI file was in the list before and after,
    // and still its entries had to be read again and the search repeated.
    QVERIFY2(shown.contains(QStringLiteral("npn neu")) && !shown.contains(QStringLiteral("npn alt")),
             qPrintable(shown));
    QVERIFY(listTexts(*form).contains(lib.path(QStringLiteral("b_bc547.pdf"))));
}

void FormFiledirTest::theWatchLimitSaysSoAndTheWalkTakesOver()
{
    const FileSystemTypeGuard guard;
    // Lets each attempt to add a watch fail with the error that inotify gives when the user's
    // limit is reached. The real limit belongs to the system and cannot be used up in a test.
    dsl::testing::setWatchAddFault([](const std::string&) {
        return ENOSPC;
    });
    Library lib;
    lib.write(QStringLiteral("a_bc547.pdf"), tinyPdf());
    // Keeps the interval at one second, so that the test is short. The same number has to come
    // back in the message, which tells the user how often the library is walked.
    lib.write(QLatin1String(config::kFileName), "[Refresh]\nInterval=1\n");
    auto form = open(lib);
    QVERIFY(form->watchingLibrary());
    QVERIFY(!form->watchesWithInotify());
    // The message has to name the system setting that can be raised and the interval of the walk
    // that takes over. It may come after the window has opened, hence the poll.
    QTRY_COMPARE(m_errors.size(), 1);
    QVERIFY2(m_errors.front().contains(QStringLiteral("max_user_watches"))
                 && m_errors.front().contains(QStringLiteral("jede Sekunde")),
             qPrintable(m_errors.front()));
    // From here on no message may come. The walk repeats each second, and the last check shows
    // that it does not repeat the message as well.
    m_errors.clear();
    search(*form, QStringLiteral("bc547"));
    lib.write(QStringLiteral("b_bc547.pdf"), tinyPdf());
    // [Refresh] Interval=1: the walk comes within a second or so.
    QTRY_VERIFY_WITH_TIMEOUT(listTexts(*form).contains(lib.path(QStringLiteral("b_bc547.pdf"))), 3000);
    QVERIFY(m_errors.isEmpty());
}

// Sets up the surroundings before the application object is made, because Qt connects to the
// display in that constructor. The helpers are declared first and are thus destroyed last: the
// application goes while its display and its bus are still there.
int main(int argc, char* argv[])
{
    // A display of its own, so that the focus and pointer this test moves never meet the GUI
    // tests that run beside it; -terminate ends it with the last client, even after a crash.
    HelperProcess display(
        "exec 2>/dev/null; Xvfb -displayfd 1 -screen 0 1280x1024x24 -nolisten tcp -terminate & echo pid:$!");
    // An empty address means that Xvfb could not be started. The test then runs on the display it
    // was given, and fails or works as that one allows.
    if (!display.address().isEmpty()) {
        qputenv("DISPLAY", ":" + display.address());
    }
    // A session bus of its own, for the fake file manager; every D-Bus user of the process,
    // the window's file-manager call included, sees only this one.
    HelperProcess bus("exec 2>/dev/null; dbus-daemon --session --fork --print-address=1 --print-pid=1 | "
                      "{ read -r address; read -r pid; echo \"$address\"; echo \"pid:$pid\"; }");
    // The second variable tells the file-manager test that the bus is a private one. If
    // dbus-daemon is missing, neither is set and that test skips itself, while all the others run.
    if (!bus.address().isEmpty()) {
        qputenv("DBUS_SESSION_BUS_ADDRESS", bus.address());
        qputenv("DSL_TEST_PRIVATE_BUS", "1");
    }
    QApplication app(argc, argv);
    FormFiledirTest test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "form_filedir_test.moc"
