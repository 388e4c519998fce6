#include "ui/DatenbankEintrag/form_datenbankeintrag.h"

#include "edit/edit_entry.h"
#include "index/db_eintrag.h"
#include "index/library_index.h"
#include "index/startup_load.h"
#include "platform/collate.h"
#include "platform/error.h"
#include "platform/fs.h"
#include "search/search.h"
#include "support/temp_tree.h"
#include "ui/DatenbankEintrag/edit_entry_flow.h"
#include "ui/common/error_box.h"
#include "ui/common/qt_text.h"
#include "ui/filedir/form_filedir.h"
#include "ui/filedir/program_start.h"
#include "ui/filedir/result_list.h"

#include <QApplication>
#include <QClipboard>
#include <QDialogButtonBox>
#include <QDir>
#include <QFileDialog>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QProperty>
#include <QPushButton>
#include <QRegularExpression>
#include <QTest>
#include <QTimer>

#include <functional>
#include <memory>
#include <new>
#include <system_error>

using dsl::ui::TFormDatenbankeintrag;

namespace {

QString qs(const char* utf8)
{
    return QString::fromUtf8(utf8);
}

// Runs `body` once the dialog's modal loop is running; the body must close the dialog.
void whenModal(const std::function<void()>& body)
{
    // A zero timer fires on the next pass of an event loop, so this has to be called before
    // exec(). The function is copied, but what it captures by reference must still exist when it
    // runs.
    QTimer::singleShot(0, body);
}

// A BMP whose left half is red and right half blue, so a stretched preview shows red at its
// left edge and blue at its right edge.
void writeTwoColourBmp(const std::string& path)
{
    QImage image(40, 30, QImage::Format_RGB32);
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            image.setPixel(x, y, x < 20 ? qRgb(255, 0, 0) : qRgb(0, 0, 255));
        }
    }
    QVERIFY(image.save(dsl::ui::pathToQt(path), "BMP"));
}

}  // namespace

class FormDatenbankeintragTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void layoutAsDesigned_data();
    void layoutAsDesigned();
    void captionsAndTabOrder();
    void keyFilter_data();
    void keyFilter();
    void programTextIsNeverFiltered();
    void warningLastsFromTheFirstRefusal();
    void timerTickHidesTheWarning();
    void escapeNeverCloses();
    void enterPressesOnlyTheFocusedButton();
    void closingTheWindowCancels();
    void chooserOffersPicturesInBaseDir();
    void chooserShowsAPictureStretched();
    void chooserKeepsTheNameForANonPicture();
    void chooserReportsAFileThatCannotBeOpened();
    void unchangedFieldsKeepTheirBytes();
    void editEntrySavesAndTheNextSearchFindsIt();
    void editEntryAddsAnEntryForAFileLine();
    void editEntryWithABrokenPreviewShowsNoDialog();
    void altClickEditsAndTheNextSearchFindsTheNewDescription();
    void everyOpeningStartsInTheFirstField();
    void aFailedSaveKeepsTheDialogAndTheInput();
    void aDesignationThatCannotBeASectionIsRefused_data();
    void aDesignationThatCannotBeASectionIsRefused();
    void aNewEntrySavedWithoutItsFileListClosesOnce();
    void altClickOnAFileLineShowsTheNewEntryAtOnce();
    void qtsOwnTextsAreGerman();
    void systemErrorsAreShownInGerman();

private:
    // Built anew by init() for each test and each row, so that typed text, focus and the state of
    // the timer do not carry over.
    std::unique_ptr<TFormDatenbankeintrag> m_form;
    // The texts the error box would have shown since init(), in order. A test that provokes two
    // errors sees both, so later checks count from the earlier ones.
    QStringList m_errors;
};

// Runs once, before the first init(), so the German texts are installed when m_form is created.
void FormDatenbankeintragTest::initTestCase()
{
    // As the program does at its start, whatever the locale of the test's environment.
    dsl::ui::installGermanQtTexts();
}

void FormDatenbankeintragTest::init()
{
    m_form = std::make_unique<TFormDatenbankeintrag>();
    m_errors.clear();
    // The lambda holds `this` and adds to m_errors, so cleanup() takes it out again after each
    // test.
    dsl::ui::testing::setErrorBoxSink([this](const QString& text) {
        m_errors << text;
    });
}

void FormDatenbankeintragTest::cleanup()
{
    dsl::ui::testing::setErrorBoxSink(nullptr);
    m_form.reset();
}

void FormDatenbankeintragTest::layoutAsDesigned_data()
{
    // The column names are the keys for QFETCH: name and type must match there, or the row cannot
    // be read.
    QTest::addColumn<QString>("name");
    QTest::addColumn<QRect>("geometry");
    QTest::newRow("the warning above the designation") << qs("LabelHinweis") << QRect(200, 40, 497, 17);
    QTest::newRow("designation") << qs("EditBauteil") << QRect(200, 56, 497, 21);
    QTest::newRow("description") << qs("EditBeschreibung") << QRect(200, 104, 497, 21);
    QTest::newRow("datasheet") << qs("EditDatenblatt") << QRect(200, 152, 497, 21);
    QTest::newRow("source address") << qs("EditURL") << QRect(200, 184, 497, 21);
    QTest::newRow("pinout name") << qs("EditAnschluss") << QRect(200, 232, 497, 21);
    QTest::newRow("picture chooser button") << qs("ButtonPinoutFileselect") << QRect(704, 232, 33, 25);
    QTest::newRow("preview") << qs("Image1") << QRect(200, 264, 313, 289);
    QTest::newRow("cancel button") << qs("ButtonAbbruch") << QRect(528, 280, 75, 81);
    QTest::newRow("save button") << qs("ButtonSpeichern") << QRect(624, 280, 75, 81);
}

void FormDatenbankeintragTest::layoutAsDesigned()
{
    QFETCH(QString, name);
    QFETCH(QRect, geometry);
    // Looks the widget up by object name, so the names are checked together with the positions. An
    // unknown name gives nullptr, and the row ends before geometry() is called on it. The geometry
    // is relative to the widget's parent.
    auto* w = m_form->findChild<QWidget*>(name);
    QVERIFY(w != nullptr);
    QCOMPARE(w->geometry(), geometry);
}

void FormDatenbankeintragTest::captionsAndTabOrder()
{
    QCOMPARE(m_form->windowTitle(), qs("Datenbankeintrag"));
    QCOMPARE(m_form->font().pixelSize(), 11);
    QCOMPARE(
        m_form->LabelHinweis->text(),
        qs("Nur Die Zeichen  A-Z, 0-9, sowie Punkt, Minus, Leerzeichen und Unterstrich sind hier erlaubt!"));
    // isHidden() and not !isVisible(): the form has not been shown, so none of its children is
    // visible. isHidden() is true only for a widget that was itself hidden.
    QVERIFY(m_form->LabelHinweis->isHidden());
    QCOMPARE(m_form->LabelHinweis->palette().color(QPalette::Window), QColor(255, 0, 0));
    QCOMPARE(m_form->LabelHinweis->palette().color(QPalette::WindowText), QColor(255, 255, 255));
    QCOMPARE(m_form->LabelInifile->text(), qs("-?-"));
    QCOMPARE(m_form->LabelInifile->pos(), QPoint(72, 8));
    QCOMPARE(m_form->Label1->text(), qs("Bauteilbezeichnung"));
    QCOMPARE(m_form->Label5->text(), qs("Original-URL des Datenblatts"));
    QVERIFY(m_form->Label7->wordWrap());
    QCOMPARE(m_form->Label7->text(),
             qs("Hinweis: Anschlussbild und PDF müssen im gleichen Verzeichnis wie das INI-File sein."));
    // The field starts with its own name as text. The tests that type into it have to select this
    // first.
    QCOMPARE(m_form->EditBauteil->text(), qs("EditBauteil"));
    QCOMPARE(m_form->ButtonPinoutFileselect->text(), qs("..."));
    QVERIFY(m_form->Image1->hasScaledContents());
    // A QPushButton inside a QDialog is autoDefault unless told otherwise, and Enter in a text
    // field would then press it. enterPressesOnlyTheFocusedButton depends on both properties being
    // off.
    QVERIFY(!m_form->ButtonSpeichern->isDefault() && !m_form->ButtonSpeichern->autoDefault());
    QVERIFY(!m_form->ButtonAbbruch->isDefault() && !m_form->ButtonAbbruch->autoDefault());
    QVERIFY(m_form->findChild<QFileDialog*>(qs("OpenDialog1")) != nullptr);
    QCOMPARE(m_form->Timer1->interval(), 4000);
    // The timer already runs on a new form although the warning is hidden. Tests that look at its
    // state therefore call Timer1Timer() first, which stops it.
    QVERIFY(m_form->Timer1->isActive());

    // This is not the order from top to bottom: EditURL stands at y = 184 and EditAnschluss at y =
    // 232, yet Tab reaches EditAnschluss first.
    const QStringList expected{qs("EditBauteil"),
                               qs("EditBeschreibung"),
                               qs("EditDatenblatt"),
                               qs("EditAnschluss"),
                               qs("EditURL"),
                               qs("ButtonSpeichern"),
                               qs("ButtonAbbruch"),
                               qs("ButtonPinoutFileselect")};
    QStringList order;
    QWidget* w = m_form->EditBauteil;
    // The focus chain is a ring that also holds labels and other widgets Tab skips, hence the test
    // of the focus policy. The loop checks its end after the step because it starts on the widget
    // that ends it.
    do {
        if (w->focusPolicy() & Qt::TabFocus) {
            order << w->objectName();
        }
        w = w->nextInFocusChain();
    } while (w != m_form->EditBauteil);
    QCOMPARE(order, expected);
}

void FormDatenbankeintragTest::keyFilter_data()
{
    QTest::addColumn<int>("key");
    QTest::addColumn<int>("modifiers");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("after");  // the field's text after the key, starting from "ab|"
    QTest::addColumn<bool>("warned");
    const int none = Qt::NoModifier;
    const int ctrl = Qt::ControlModifier;
    QTest::newRow("lower-case letter") << int(Qt::Key_X) << none << qs("x") << qs("abx") << false;
    QTest::newRow("capital letter") << int(Qt::Key_M) << int(Qt::ShiftModifier) << qs("M") << qs("abM")
                                    << false;
    QTest::newRow("digit") << int(Qt::Key_7) << none << qs("7") << qs("ab7") << false;
    QTest::newRow("blank") << int(Qt::Key_Space) << none << qs(" ") << qs("ab ") << false;
    QTest::newRow("minus") << int(Qt::Key_Minus) << none << qs("-") << qs("ab-") << false;
    QTest::newRow("full stop") << int(Qt::Key_Period) << none << qs(".") << qs("ab.") << false;
    QTest::newRow("underscore") << int(Qt::Key_Underscore) << int(Qt::ShiftModifier) << qs("_") << qs("ab_")
                                << false;
    QTest::newRow("umlaut refused") << int(Qt::Key_Adiaeresis) << none << qs("ä") << qs("ab") << true;
    QTest::newRow("slash refused") << int(Qt::Key_Slash) << int(Qt::ShiftModifier) << qs("/") << qs("ab")
                                   << true;
    QTest::newRow("parenthesis refused")
        << int(Qt::Key_ParenLeft) << int(Qt::ShiftModifier) << qs("(") << qs("ab") << true;
    // Backspace arrives as character 8, which is not among the allowed ones, so it is refused like
    // any other and the text stays "ab".
    QTest::newRow("backspace deletes nothing")
        << int(Qt::Key_Backspace) << none << qs("\b") << qs("ab") << true;
    // The event carries no text here, so the form cannot judge by the text alone: the key with
    // Ctrl has to count as a refused character too.
    QTest::newRow("ctrl+backspace types 127")
        << int(Qt::Key_Backspace) << ctrl << QString() << qs("ab") << true;
    QTest::newRow("enter refused") << int(Qt::Key_Return) << none << qs("\r") << qs("ab") << true;
    QTest::newRow("escape refused") << int(Qt::Key_Escape) << none << qs("\x1b") << qs("ab") << true;
    // With Ctrl the text of a letter key can be its place in the alphabet, x being 24 or 0x18 and
    // v 22 or 0x16, or the plain letter. Both forms must be refused, although "x" without Ctrl is
    // accepted in the first row.
    QTest::newRow("ctrl+x as control character") << int(Qt::Key_X) << ctrl << qs("\x18") << qs("ab") << true;
    QTest::newRow("ctrl+x reported as letter") << int(Qt::Key_X) << ctrl << qs("x") << qs("ab") << true;
    QTest::newRow("ctrl+v pastes nothing") << int(Qt::Key_V) << ctrl << qs("\x16") << qs("ab") << true;
    QTest::newRow("ctrl+z undoes nothing") << int(Qt::Key_Z) << ctrl << qs("z") << qs("ab") << true;
    // This row and the next carry the same text, 0x7f. Only the key code tells the refused
    // character from the Delete key, which has to work.
    QTest::newRow("DEL character refused") << int(Qt::Key_unknown) << none << qs("\x7f") << qs("ab") << true;
    QTest::newRow("delete key deletes") << int(Qt::Key_Delete) << none << qs("\x7f") << qs("a") << false;
    // Keys that move the cursor or the focus must pass without a warning, even Tab, whose event
    // carries a character.
    QTest::newRow("left arrow moves") << int(Qt::Key_Left) << none << QString() << qs("ab") << false;
    QTest::newRow("tab types nothing") << int(Qt::Key_Tab) << none << qs("\t") << qs("ab") << false;
}

void FormDatenbankeintragTest::keyFilter()
{
    QFETCH(int, key);
    QFETCH(int, modifiers);
    QFETCH(QString, text);
    QFETCH(QString, after);
    QFETCH(bool, warned);
    QLineEdit* edit = m_form->EditBauteil;
    m_form->show();
    edit->setFocus();
    // A known clipboard content makes a cut or copy visible: either would replace "CLIP", which is
    // compared at the end.
    QApplication::clipboard()->setText(qs("CLIP"));
    // Ctrl+Z would undo to the design-time text if it reached the field; "ab" was typed over it.
    edit->selectAll();
    QTest::keyClicks(edit, qs("ab"));
    // Stops the timer that has been running since the form was made. After this, an active timer
    // can only come from the key under test.
    m_form->Timer1Timer();
    QVERIFY(m_form->LabelHinweis->isHidden());
    if (key == Qt::Key_Delete) {
        // Puts the cursor between "a" and "b", so that Delete has a character to remove and leaves
        // "a". At the end of the text it would do nothing, and the row could not tell a working
        // key from a blocked one.
        edit->setCursorPosition(1);
    }
    if (modifiers & Qt::ControlModifier) {
        edit->selectAll();  // so that a cut or paste reaching the field would show
    }

    // Key code and text are passed separately, which allows pairs such as Ctrl+X with "x" or an
    // unknown key with 0x7f.
    QTest::sendKeyEvent(QTest::Click, edit, Qt::Key(key), text, Qt::KeyboardModifiers(modifiers));

    QCOMPARE(edit->text(), after);
    QCOMPARE(!m_form->LabelHinweis->isHidden(), warned);
    // Warning and timer go together: a refused key starts both, an accepted one starts neither.
    QCOMPARE(m_form->Timer1->isActive(), warned);
    // Meant for the Enter and Escape rows: a key refused in the field must not reach the dialog
    // and close it.
    QVERIFY(m_form->isVisible());
    QCOMPARE(QApplication::clipboard()->text(), qs("CLIP"));
}

void FormDatenbankeintragTest::programTextIsNeverFiltered()
{
    dsl::EntryDialogValues v;
    // Typed by hand, the parentheses, the slash and the umlaut would each be refused. The filter
    // works on key presses only, so text set by the program passes through it whole and comes back
    // unchanged.
    v.bauteil = "bc547 (npn)/ä";
    m_form->setValues(v);
    QCOMPARE(m_form->EditBauteil->text(), qs("bc547 (npn)/ä"));
    QVERIFY(m_form->LabelHinweis->isHidden());
    QCOMPARE(m_form->values().bauteil, std::string("bc547 (npn)/ä"));
}

void FormDatenbankeintragTest::warningLastsFromTheFirstRefusal()
{
    // Restarting a running timer shows up as its "active" property flipping off and on.
    int restarts = 0;
    // The notifier must stay in a variable, because its destruction ends the notification. The
    // lambda counts every change of "active": a start from rest adds one, and a stop adds one as
    // well.
    auto notifier = m_form->Timer1->bindableActive().addNotifier([&] {
        ++restarts;
    });
    m_form->Timer1Timer();  // the tick 4 s after creation, seen by no one
    // The tick above switched the timer off and was counted, so the count begins again here.
    restarts = 0;

    char16_t refused = u'/';
    // The handler takes the character by reference and sets it to 0 to swallow the key. The times
    // in these remarks are only a picture: the handlers are called directly and no time passes.
    m_form->EditBauteilKeyPress(m_form->EditBauteil, refused);  // at 0 s
    QCOMPARE(refused, char16_t{0});
    QVERIFY(!m_form->LabelHinweis->isHidden());
    QVERIFY(m_form->Timer1->isActive());
    QCOMPARE(restarts, 1);

    char16_t again = u'ä';
    m_form->EditBauteilKeyPress(m_form->EditBauteil, again);  // at 3 s: does not lengthen it
    QCOMPARE(again, char16_t{0});
    // Still 1: the second refusal found the warning on and left the running timer alone. A restart
    // on every refusal would keep the warning up for as long as someone goes on typing wrong keys.
    QCOMPARE(restarts, 1);

    char16_t accepted = u'Q';
    m_form->EditBauteilKeyPress(m_form->EditBauteil, accepted);
    QCOMPARE(accepted, char16_t{u'Q'});
    // An accepted character stays as it is and does not touch the timer either; stopping it would
    // have raised the count.
    QCOMPARE(restarts, 1);

    m_form->Timer1Timer();  // at 4 s
    QVERIFY(m_form->LabelHinweis->isHidden());
    QVERIFY(!m_form->Timer1->isActive());

    // After the tick the next refusal starts from rest again. Backspace serves as the refused
    // character.
    char16_t later = u'\b';
    m_form->EditBauteilKeyPress(m_form->EditBauteil, later);  // a new 4 s
    QVERIFY(!m_form->LabelHinweis->isHidden());
    QVERIFY(m_form->Timer1->isActive());
}

void FormDatenbankeintragTest::timerTickHidesTheWarning()
{
    m_form->show();
    QTest::sendKeyEvent(QTest::Click, m_form->EditBauteil, Qt::Key_Slash, qs("/"), Qt::NoModifier);
    QVERIFY(!m_form->LabelHinweis->isHidden());
    m_form->Timer1->setInterval(1);  // the real connection, without waiting four seconds
    // Runs the event loop until the condition holds or the time limit is over. Timer1Timer() is
    // not called here, so the label can only vanish through the timer's signal.
    QTRY_VERIFY(m_form->LabelHinweis->isHidden());
    QVERIFY(!m_form->Timer1->isActive());
}

void FormDatenbankeintragTest::escapeNeverCloses()
{
    bool stillOpen = false;
    whenModal([&] {
        // A text field without the filter, a button and the filtered field: Escape takes a
        // different way through each, and none may end in reject(). The casts give the list one
        // element type.
        for (QWidget* w : {static_cast<QWidget*>(m_form->EditBeschreibung),
                           static_cast<QWidget*>(m_form->ButtonSpeichern),
                           static_cast<QWidget*>(m_form->EditBauteil)}) {
            w->setFocus();
            QTest::keyClick(w, Qt::Key_Escape);
        }
        // Kept for later and not checked here, since a failing QVERIFY would leave the lambda with
        // the dialog open and exec() would never return. The result of exec() alone proves
        // nothing, as Escape and Abbruch both give Rejected.
        stillOpen = m_form->isVisible();
        m_form->ButtonAbbruch->click();
    });
    QCOMPARE(m_form->exec(), int(QDialog::Rejected));
    QVERIFY(stillOpen);
}

void FormDatenbankeintragTest::enterPressesOnlyTheFocusedButton()
{
    bool openAfterEnterInFields = false;
    whenModal([&] {
        for (QLineEdit* e : {m_form->EditBeschreibung, m_form->EditURL, m_form->EditBauteil}) {
            e->setFocus();
            QTest::keyClick(e, Qt::Key_Return);
        }
        // Read before the button is used, because afterwards the dialog is closed in either case.
        openAfterEnterInFields = m_form->isVisible();
        m_form->ButtonSpeichern->setFocus();
        QTest::keyClick(m_form->ButtonSpeichern, Qt::Key_Return);
    });
    QCOMPARE(m_form->exec(), int(QDialog::Accepted));
    QVERIFY(openAfterEnterInFields);

    whenModal([&] {
        m_form->ButtonAbbruch->setFocus();
        // Key_Enter is the key on the number pad, Key_Return above the one on the main keyboard;
        // both must press the focused button. It also shows that the same form can be run a second
        // time.
        QTest::keyClick(m_form->ButtonAbbruch, Qt::Key_Enter);
    });
    QCOMPARE(m_form->exec(), int(QDialog::Rejected));
}

void FormDatenbankeintragTest::closingTheWindowCancels()
{
    // QDialog turns closing the window into reject(), so the caller cannot tell it from Abbruch.
    whenModal([&] {
        m_form->close();
    });
    QCOMPARE(m_form->exec(), int(QDialog::Rejected));
}

void FormDatenbankeintragTest::chooserOffersPicturesInBaseDir()
{
    dsl::test::TempTree tree;
    m_form->BaseDir = tree.root();
    QString dir;
    QStringList filters;
    bool hidesPatterns = false;
    // The function takes the place of running the dialog: it receives the prepared QFileDialog and
    // returns the chosen path. An empty string means that nothing was chosen.
    m_form->setFileChooser([&](QFileDialog& d) {
        // absolutePath() comes without a trailing "/" while root() has one, so it is added before
        // the two are compared.
        dir = d.directory().absolutePath() + qs("/");
        filters = d.nameFilters();
        hidesPatterns = d.testOption(QFileDialog::HideNameFilterDetails);
        return QString();
    });
    m_form->EditAnschluss->setText(qs("alt.jpg"));
    m_form->ButtonPinoutFileselect->click();
    QCOMPARE(dir, dsl::ui::pathToQt(tree.root()));
    QCOMPARE(filters.size(), 1);
    QVERIFY(filters.at(0).startsWith(qs("Bilder (*.jpg und *.bmp) (")));
    QVERIFY(hidesPatterns);
    QCOMPARE(m_form->EditAnschluss->text(), qs("alt.jpg"));  // nothing picked, nothing changed

    // The patterns, read as the file system's case-sensitive wildcards, take both cases.
    const QString patterns = filters.at(0).section(QLatin1Char('('), 2).chopped(1);
    // Cut at each "(", the filter gives "Bilder ", then "*.jpg und *.bmp) ", then the patterns
    // that count with a ")" behind them. Hence section 2 without its last character.
    auto matches = [&](const QString& name) {
        for (const QString& p : patterns.split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
            const auto re = QRegularExpression::fromWildcard(p, Qt::CaseSensitive);
            if (re.match(name).hasMatch()) {
                return true;
            }
        }
        return false;
    };
    for (const char* name : {"a.jpg", "a.JPG", "a.Jpg", "b.bmp", "b.BMP"}) {
        QVERIFY2(matches(qs(name)), name);
    }
    // "und" would match if the list were taken from the first pair of parentheses, which is only
    // text for the user. "a.jpg.txt" shows that a pattern has to cover the whole name.
    for (const char* name : {"a.png", "a.jpeg", "und", "a.jpg.txt"}) {
        QVERIFY2(!matches(qs(name)), name);
    }
}

void FormDatenbankeintragTest::chooserShowsAPictureStretched()
{
    dsl::test::TempTree tree;
    // A blank in the name and a capital extension, as both have to survive the way into the field.
    const std::string bmp = tree.path("zwei farben.BMP");
    writeTwoColourBmp(bmp);
    m_form->show();
    // Hidden beforehand, so that the check below proves that the chooser shows the preview again.
    m_form->Image1->hide();
    m_form->setFileChooser([&](QFileDialog&) {
        return dsl::ui::pathToQt(bmp);
    });
    m_form->ButtonPinoutFileselect->click();

    QVERIFY(m_errors.isEmpty());
    QVERIFY(!m_form->Image1->isHidden());
    // Only the file name goes into the field, without the folder.
    QCOMPARE(m_form->EditAnschluss->text(), qs("zwei farben.BMP"));
    QCOMPARE(m_form->values().anschluss, std::string("zwei farben.BMP"));
    const QImage shown = m_form->Image1->grab().toImage();
    QCOMPARE(shown.size(), QSize(313, 289));
    QCOMPARE(QColor(shown.pixel(2, 2)), QColor(255, 0, 0));
    // The colours meet at x = 20 of 40, which in a preview 313 wide is 20 / 40 * 313 = 156.5. The
    // samples at 150 and 162 lie on either side with room for a smoothed edge, and y = 286 of 289
    // shows that the height is filled as well.
    QCOMPARE(QColor(shown.pixel(150, 286)), QColor(255, 0, 0));
    QCOMPARE(QColor(shown.pixel(162, 2)), QColor(0, 0, 255));
    QCOMPARE(QColor(shown.pixel(310, 286)), QColor(0, 0, 255));
}

void FormDatenbankeintragTest::chooserKeepsTheNameForANonPicture()
{
    dsl::test::TempTree tree;
    const std::string bmp = tree.path("gut.bmp");
    writeTwoColourBmp(bmp);
    const std::string fake = tree.write("kaputt.jpg", "kein Bild");
    QString pick = dsl::ui::pathToQt(bmp);
    // `pick` is captured by reference, so the second click returns whatever it holds by then.
    m_form->setFileChooser([&](QFileDialog&) {
        return pick;
    });
    m_form->ButtonPinoutFileselect->click();
    QVERIFY(!m_form->Image1->pixmap().isNull());

    pick = dsl::ui::pathToQt(fake);
    m_form->ButtonPinoutFileselect->click();
    QVERIFY(m_errors.isEmpty());
    // The file opens but is no picture: the old preview is cleared, the label stays in place and
    // no error is reported. The name of the last good picture remains in the field.
    QVERIFY(m_form->Image1->pixmap().isNull());
    QVERIFY(!m_form->Image1->isHidden());
    QCOMPARE(m_form->EditAnschluss->text(), qs("gut.bmp"));
}

void FormDatenbankeintragTest::chooserReportsAFileThatCannotBeOpened()
{
    dsl::test::TempTree tree;
    const std::string bmp = tree.path("gut.bmp");
    writeTwoColourBmp(bmp);
    const std::string missing = tree.path("fehlt.jpg");
    QString pick = dsl::ui::pathToQt(bmp);
    m_form->setFileChooser([&](QFileDialog&) {
        return pick;
    });
    m_form->ButtonPinoutFileselect->click();

    pick = dsl::ui::pathToQt(missing);
    m_form->ButtonPinoutFileselect->click();
    QCOMPARE(m_errors,
             QStringList{qs("Datei ") + dsl::ui::pathToQt(missing) + qs(" kann nicht geöffnet werden.")});
    // Here the file cannot even be opened. Unlike with a file that is no picture, the earlier
    // preview stays along with the name.
    QVERIFY(!m_form->Image1->pixmap().isNull());
    QCOMPARE(m_form->EditAnschluss->text(), qs("gut.bmp"));
}

void FormDatenbankeintragTest::unchangedFieldsKeepTheirBytes()
{
    // A Windows-1252 file name is shown as "ä" but must be saved as the byte the file has.
    dsl::EntryDialogValues v;
    // A lone 0xE4 is not valid UTF-8, so it can only be shown as "ä" when read as Windows-1252.
    v.inifile = "/lib/\xe4_k.ini";
    v.bauteil = "LM317";
    v.beschreibung = "f\xfcr 1,5 A";
    v.datenblatt = "\xe4.pdf";
    m_form->setValues(v);
    QCOMPARE(m_form->EditDatenblatt->text(), qs("ä.pdf"));
    QCOMPARE(m_form->LabelInifile->text(), qs("/lib/ä_k.ini"));
    dsl::EntryDialogValues back = m_form->values();
    // The field holds "ä" as Unicode, from which the original byte cannot be told. values()
    // therefore has to return the bytes it was given for as long as the text is unchanged;
    // re-encoded as UTF-8, the name would no longer match the file.
    QCOMPARE(back.datenblatt, std::string("\xe4.pdf"));
    QCOMPARE(back.beschreibung, std::string("f\xfcr 1,5 A"));
    QCOMPARE(back.inifile, v.inifile);

    m_form->EditBeschreibung->setText(qs("für 1,5 A, neu"));
    back = m_form->values();
    // An edited field is written as UTF-8 as a whole: the ü that was the byte FC becomes C3 BC,
    // although only the end of the text changed. The decision is made per field, so the datasheet
    // name keeps its single byte.
    QCOMPARE(back.beschreibung, std::string("f\xc3\xbcr 1,5 A, neu"));
    QCOMPARE(back.datenblatt, std::string("\xe4.pdf"));
}

namespace {

// A library as the window has it after start-up.
struct Library
{
    Library()
        : collator("de_DE.UTF-8")
    {
        // The index only points to the collator, which must outlive it.
        index.collator = &collator;
    }

    // Reads the tree, so a test has to write its files before this call. The fixed time text keeps
    // the result independent of the clock.
    void start()
    {
        dsl::loadIndexAtStartup(index, tree.root(), [] {
            return std::string("01.01.2024 12:00:00");
        });
    }

    // The lines found point to entries that the index owns, so they are valid only while this
    // Library and those entries exist.
    dsl::FoundList search(const std::string& text)
    {
        dsl::FoundList found;
        dsl::Searcher(index).run(text, found);
        return found;
    }

    // Members are destroyed in reverse order: declared first, the collator goes last, after the
    // index that points to it.
    dsl::Collator collator;
    dsl::test::TempTree tree;
    dsl::LibraryIndex index;
};

}  // namespace

void FormDatenbankeintragTest::editEntrySavesAndTheNextSearchFindsIt()
{
    Library lib;
    lib.tree.write("regler/datenblatt_k.ini", "[LM317]\r\ndescr=einstellbar\r\npdf=lm317.pdf\r\n");
    lib.tree.write("regler/lm317.pdf", "%PDF");
    lib.start();
    const dsl::FoundList before = lib.search("lm317");
    QVERIFY(!before.empty());
    // A line with an entry comes from the database and is edited; a line without one stands for a
    // bare file, and EditEntry makes a new entry for it.
    QVERIFY(before.front().entry != nullptr);

    QString shownDescr;
    whenModal([&] {
        shownDescr = m_form->EditBeschreibung->text();
        m_form->EditBeschreibung->selectAll();
        // Typing replaces the selected text. Without selectAll() above, the letters would be added
        // to "einstellbar".
        QTest::keyClicks(m_form->EditBeschreibung, qs("Spannungsregler"));
        m_form->ButtonSpeichern->click();
    });
    // Returns only when the dialog is closed, so everything the queued body recorded is complete
    // on the next line.
    dsl::ui::EditEntry(*m_form, lib.index, before.front());
    QCOMPARE(shownDescr, qs("einstellbar"));
    QVERIFY(m_errors.isEmpty());
    // The INI section names no pinout picture, so there is nothing to preview.
    QVERIFY(m_form->Image1->isHidden());

    const dsl::FoundList after = lib.search("spannungs");
    QVERIFY(!after.empty());
    // The same object as before: saving changes the entry in place, and pointers held in earlier
    // results stay valid.
    QCOMPARE(after.front().entry, before.front().entry);
    QCOMPARE(after.front().entry->PDF(), lib.tree.path("regler/lm317.pdf"));

    // What was saved is there after a restart.
    dsl::LibraryIndex restarted;
    // The second index shares nothing with the first but the collator, so the new description can
    // only come from the disk. A single entry also shows that the section was rewritten and not
    // added a second time.
    restarted.collator = &lib.collator;
    dsl::loadIndexAtStartup(restarted, lib.tree.root(), [] {
        return std::string("01.01.2024 12:00:00");
    });
    QCOMPARE(restarted.Entries.size(), std::size_t(1));
    QCOMPARE(restarted.Entries[0]->Descr(), std::string("Spannungsregler"));
}

void FormDatenbankeintragTest::editEntryAddsAnEntryForAFileLine()
{
    Library lib;
    lib.tree.write("timer/ne555.pdf", "%PDF");
    lib.start();
    const std::string pdf = lib.tree.path("timer/ne555.pdf");
    QString shownName;
    QString shownIni;
    whenModal([&] {
        shownName = m_form->EditBauteil->text();
        shownIni = m_form->LabelInifile->text();
        // The designation is filled in from the file name and not selected, so the keys are added
        // at its end: "ne555" becomes "ne555-T".
        QTest::keyClicks(m_form->EditBauteil, qs("-T"));
        m_form->EditBeschreibung->setText(qs("Zeitgeber"));
        m_form->ButtonSpeichern->click();
    });
    dsl::ui::EditEntry(*m_form, lib.index, dsl::FoundLine{pdf, nullptr});
    QCOMPARE(shownName, qs("ne555"));
    // No INI file exists yet. Its path is made from the folder of the PDF and the fixed name
    // datenblatt_k.ini.
    QCOMPARE(shownIni, dsl::ui::pathToQt(lib.tree.path("timer/datenblatt_k.ini")));
    QVERIFY(m_errors.isEmpty());
    QCOMPARE(lib.index.Entries.size(), std::size_t(1));
    QCOMPARE(lib.index.Entries[0]->Bauteil(), std::string("ne555-T"));
    QCOMPARE(lib.index.Entries[0]->PDF(), pdf);

    const dsl::FoundList found = lib.search("zeitgeber");
    QVERIFY(!found.empty());
    QCOMPARE(found.front().entry, lib.index.Entries[0].get());

    // Cancel changes nothing.
    whenModal([&] {
        m_form->ButtonAbbruch->click();
    });
    // Another file line without an entry: had Abbruch saved anything, the count would now be 2.
    dsl::ui::EditEntry(*m_form, lib.index, dsl::FoundLine{lib.tree.path("timer/ne556.pdf"), nullptr});
    QCOMPARE(lib.index.Entries.size(), std::size_t(1));
}

void FormDatenbankeintragTest::editEntryWithABrokenPreviewShowsNoDialog()
{
    dsl::test::TempTree tree;
    const std::string ini = tree.write("regler/datenblatt_k.ini", "");
    tree.write("regler/lm317.jpg", "kein Bild");
    dsl::LibraryIndex index;
    // The entry is put together by hand instead of being loaded from an INI file; the index gets
    // it as a ready object.
    auto e = std::make_unique<dsl::TdbEintrag>();
    e->setBauteil("LM317");
    e->setInifile(ini);
    e->setPdfName("lm317.pdf");
    e->setPinout("lm317.jpg");
    // Taken before the move, which leaves `e` empty. The index owns the entry from then on.
    dsl::TdbEintrag* entry = e.get();
    index.Entries.push_back(std::move(e));
    bool shown = false;
    whenModal([&] {
        shown = m_form->isVisible();
        // Runs while a dialog is open only if the test is about to fail; it then closes the
        // dialog, so that the program does not hang.
        m_form->reject();
    });
    QVERIFY_THROWS_EXCEPTION(dsl::Error, dsl::ui::EditEntry(*m_form, index, dsl::FoundLine{"LM317", entry}));
    // EditEntry throws before any event loop runs, so the queued body is still waiting. It is run
    // here, while `shown` exists, and finds the form not visible. Left in the queue, it would run
    // in a later test with a dangling reference.
    QCoreApplication::processEvents();
    QVERIFY(!shown);
}

void FormDatenbankeintragTest::altClickEditsAndTheNextSearchFindsTheNewDescription()
{
    dsl::test::TempTree tree;
    tree.write("regler/datenblatt_k.ini", "[LM317]\r\ndescr=einstellbar\r\npdf=lm317.pdf\r\n");
    tree.write("regler/lm317.pdf", "%PDF");
    dsl::ui::TFormFiledir form(tree.root(), [] {
        return std::string("01.01.2024 12:00:00");
    });
    form.TimerHinweis->stop();
    auto* dialog = new TFormDatenbankeintrag(&form);
    form.setEntryDialog(dialog);
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));

    form.EditSuche->setFocus();
    QTest::keyClicks(form.EditSuche, qs("lm317"));
    QVERIFY(!form.FoundList.empty());
    dsl::TdbEintrag* entry = form.FoundList.front().entry;
    QVERIFY(entry != nullptr);
    // The record belongs to the list shown now, which a save replaces.
    const std::string bauteil = entry->Bauteil();
    const QRect line = form.ListBoxGefunden->visualItemRect(form.ListBoxGefunden->item(0));

    bool dialogShown = false;
    whenModal([&] {
        dialogShown = dialog->isVisible();
        dialog->EditBeschreibung->setFocus();
        dialog->EditBeschreibung->selectAll();
        QTest::keyClicks(dialog->EditBeschreibung, qs("Spannungsregler"));
        QTest::mouseClick(dialog->ButtonSpeichern, Qt::LeftButton);
    });
    QTest::mouseClick(
        form.ListBoxGefunden->viewport(), Qt::LeftButton, Qt::AltModifier, QPoint(100, line.center().y()));
    QVERIFY(dialogShown);
    QVERIFY(!dialog->isVisible());
    QVERIFY2(m_errors.isEmpty(), qPrintable(m_errors.join(qs("; "))));
    // Fault seen: the list kept the old description until the next keystroke. It is searched
    // again once the entry is saved.
    QTRY_COMPARE(form.ListBoxGefunden->item(0)->text(), qs("LM317 : Spannungsregler"));

    form.EditSuche->selectAll();
    QTest::keyClicks(form.EditSuche, qs("spannungs"));
    QVERIFY(!form.FoundList.empty());
    // The saved entry, in the library as it is now; the record shown before stays as it was,
    // with the list that showed it.
    QCOMPARE(form.FoundList.front().entry->Bauteil(), bauteil);
    QCOMPARE(form.FoundList.front().entry->Descr(), std::string("Spannungsregler"));
}

// Fault seen: the focus stayed on the button used last, so Enter at the next opening saved at once.
void FormDatenbankeintragTest::everyOpeningStartsInTheFirstField()
{
    Library lib;
    lib.tree.write("regler/datenblatt_k.ini", "[LM317]\r\ndescr=einstellbar\r\n");
    lib.start();
    const dsl::FoundList found = lib.search("lm317");
    QVERIFY(!found.empty());

    QStringList focused;
    const auto recordFocusThen = [&](QPushButton* close) {
        // `close` is captured by value: it is a parameter of the outer lambda, which has returned
        // by the time the timer fires. The rest lives in the test function and may be captured by
        // reference.
        whenModal([&, close] {
            QTRY_VERIFY(m_form->isVisible());
            focused << (m_form->focusWidget() != nullptr ? m_form->focusWidget()->objectName() : qs("-"));
            // Unselected, the cursor at the end: a first key adds to the designation.
            QCOMPARE(m_form->EditBauteil->selectedText(), QString());
            // The designation is "LM317", so 5 is the position behind its last character.
            QCOMPARE(m_form->EditBauteil->cursorPosition(), 5);
            // Leave by the keyboard: the button takes the focus, Enter presses it.
            close->setFocus(Qt::TabFocusReason);
            QTest::keyClick(close, Qt::Key_Return);
        });
    };
    // Three openings: the second comes after leaving by Abbruch, the third after Speichern. Each
    // button has thus had the focus last before one of the openings.
    recordFocusThen(m_form->ButtonAbbruch);
    dsl::ui::EditEntry(*m_form, lib.index, found.front());
    recordFocusThen(m_form->ButtonSpeichern);
    dsl::ui::EditEntry(*m_form, lib.index, found.front());
    recordFocusThen(m_form->ButtonAbbruch);
    dsl::ui::EditEntry(*m_form, lib.index, found.front());
    QCOMPARE(focused, (QStringList{qs("EditBauteil"), qs("EditBauteil"), qs("EditBauteil")}));
    QVERIFY(m_errors.isEmpty());
}

// Fault seen: a save that failed (a read-only share, a full disk) closed the dialog, and all
// that had been typed was gone.
// Fault seen: the designation emptied saved a section "[]" that no search showed again, and a
// paste through the context menu put "]" and "=" into a section name. The key filter cannot stop
// either, so the save does.
void FormDatenbankeintragTest::aDesignationThatCannotBeASectionIsRefused_data()
{
    QTest::addColumn<bool>("paste");
    QTest::addColumn<QString>("designation");
    QTest::addColumn<QString>("message");
    const QString notSaved = qs("; der Eintrag wird nicht nach %1 gespeichert.");
    const QString character = qs("Die Bauteilbezeichnung \"%1\" enthält das Zeichen \"%2\", das in einer "
                                 "Bezeichnung nicht stehen darf");
    QTest::newRow("emptied by typing")
        << false << QString() << qs("Die Bauteilbezeichnung ist leer") + notSaved;
    QTest::newRow("blanks typed") << false << qs("   ") << qs("Die Bauteilbezeichnung ist leer") + notSaved;
    QTest::newRow("pasted brackets and equals")
        << true << qs("[NE555]=X]") << character.arg(qs("[NE555]=X]"), qs("[")) + notSaved;
    QTest::newRow("pasted closing bracket")
        << true << qs("NE555]") << character.arg(qs("NE555]"), qs("]")) + notSaved;
    QTest::newRow("pasted equals") << true << qs("R=10k") << character.arg(qs("R=10k"), qs("=")) + notSaved;
    QTest::newRow("pasted blanks") << true << qs(" \t ") << qs("Die Bauteilbezeichnung ist leer") + notSaved;
    QTest::newRow("pasted plain name saves") << true << qs("NE556") << QString();
}

void FormDatenbankeintragTest::aDesignationThatCannotBeASectionIsRefused()
{
    QFETCH(bool, paste);
    QFETCH(QString, designation);
    QFETCH(QString, message);
    Library lib;
    const std::string ini = lib.tree.path("timer/datenblatt_k.ini");
    const std::string before = "[NE555]\r\ndescr=Zeitgeber\r\n";
    lib.tree.write("timer/datenblatt_k.ini", before);
    lib.start();
    const dsl::FoundList found = lib.search("ne555");
    QVERIFY(!found.empty() && found.front().entry != nullptr);

    bool openAfterSave = false;
    whenModal([&] {
        m_form->EditBauteil->setFocus();
        m_form->EditBauteil->selectAll();
        QTest::keyClick(m_form->EditBauteil, Qt::Key_Delete);
        if (paste) {
            QApplication::clipboard()->setText(designation);
            // What the context menu's "Einfügen" does.
            m_form->EditBauteil->paste();
        } else {
            QTest::keyClicks(m_form->EditBauteil, designation);
        }
        QCOMPARE(m_form->EditBauteil->text(), designation);
        QTest::mouseClick(m_form->ButtonSpeichern, Qt::LeftButton);
        openAfterSave = m_form->isVisible();
        if (openAfterSave) {
            QTest::mouseClick(m_form->ButtonAbbruch, Qt::LeftButton);
        }
    });
    dsl::ui::EditEntry(*m_form, lib.index, found.front());

    if (message.isEmpty()) {
        QVERIFY(m_errors.isEmpty());
        QVERIFY(!openAfterSave);
        QVERIFY(dsl::test::readFile(ini).find("[NE556]\r\n") != std::string::npos);
        return;
    }
    QVERIFY(openAfterSave);
    QCOMPARE(m_errors, QStringList{message.arg(dsl::ui::pathToQt(ini))});
    QCOMPARE(dsl::test::readFile(ini), before);
    QCOMPARE(found.front().entry->Bauteil(), std::string("NE555"));
    QCOMPARE(lib.index.Entries.size(), std::size_t(1));
}

// Fault seen: a save that failed (a read-only share, a full disk) closed the dialog, and all
// that had been typed was gone.
void FormDatenbankeintragTest::aFailedSaveKeepsTheDialogAndTheInput()
{
    Library lib;
    const std::string ini = lib.tree.path("regler/datenblatt_k.ini");
    const std::string before = "[LM317]\r\ndescr=einstellbar\r\n";
    lib.tree.write("regler/datenblatt_k.ini", before);
    lib.start();
    const dsl::FoundList found = lib.search("lm317");
    QVERIFY(!found.empty());

    bool failing = true;
    // Returning true makes that stage fail. Only the opening of this one INI file is affected, and
    // `failing` is read at each call, so the body can switch the fault off between its two saves.
    dsl::testing::setWriteFault([&](const std::string& path, dsl::testing::WriteStage stage) {
        return failing && path == ini && stage == dsl::testing::WriteStage::Open;
    });
    bool openAfterFailure = false;
    QString keptDescr;
    QString keptUrl;
    QStringList errorsWhileOpen;
    whenModal([&] {
        m_form->EditBeschreibung->selectAll();
        QTest::keyClicks(m_form->EditBeschreibung, qs("Spannungsregler"));
        QTest::keyClicks(m_form->EditURL, qs("https://example.org/lm317"));
        QTest::mouseClick(m_form->ButtonSpeichern, Qt::LeftButton);
        openAfterFailure = m_form->isVisible();
        keptDescr = m_form->EditBeschreibung->text();
        keptUrl = m_form->EditURL->text();
        // A copy of the errors at this moment, to show that the message came while the dialog was
        // still open.
        errorsWhileOpen = m_errors;
        // The cause mended, the same input saves.
        failing = false;
        QTest::mouseClick(m_form->ButtonSpeichern, Qt::LeftButton);
    });
    dsl::ui::EditEntry(*m_form, lib.index, found.front());
    // Taken out before the first check: a failing QVERIFY leaves the function, and the hook would
    // then refer to locals that are gone.
    dsl::testing::setWriteFault(nullptr);

    QVERIFY(openAfterFailure);
    QCOMPARE(keptDescr, qs("Spannungsregler"));
    QCOMPARE(keptUrl, qs("https://example.org/lm317"));
    QCOMPARE(errorsWhileOpen,
             QStringList{qs("nach %1 kann nicht geschrieben werden.").arg(dsl::ui::pathToQt(ini))});
    // One error in all, so the second Speichern went through without a message.
    QCOMPARE(m_errors.size(), 1);
    QVERIFY(!m_form->isVisible());
    QCOMPARE(found.front().entry->Descr(), std::string("Spannungsregler"));
    QCOMPARE(found.front().entry->URL(), std::string("https://example.org/lm317"));

    // Cancelled after a failure: nothing is saved, on disk or in the index.
    failing = true;
    dsl::testing::setWriteFault([&](const std::string& path, dsl::testing::WriteStage stage) {
        // This time a different stage, Rename, fails. The dialog must behave in the same way
        // wherever the writing breaks off.
        return failing && path == ini && stage == dsl::testing::WriteStage::Rename;
    });
    whenModal([&] {
        m_form->EditBeschreibung->setText(qs("verworfen"));
        QTest::mouseClick(m_form->ButtonSpeichern, Qt::LeftButton);
        openAfterFailure = m_form->isVisible();
        QTest::mouseClick(m_form->ButtonAbbruch, Qt::LeftButton);
    });
    dsl::ui::EditEntry(*m_form, lib.index, found.front());
    dsl::testing::setWriteFault(nullptr);
    QVERIFY(openAfterFailure);
    // The error of the first half is still in the list, so the second failure makes two.
    QCOMPARE(m_errors.size(), 2);
    // The entry may take the new values only once the file is written; "verworfen" must not show
    // up in it.
    QCOMPARE(found.front().entry->Descr(), std::string("Spannungsregler"));
}

// A new entry whose INI file was written but whose filelist.txt was not is saved: the error is
// shown and the dialog closes, so that a second Speichern cannot add the entry twice.
// Fault seen: after Speichern of a new entry the list left it out until the next keystroke.
void FormDatenbankeintragTest::altClickOnAFileLineShowsTheNewEntryAtOnce()
{
    dsl::test::TempTree tree;
    tree.write("timer/ne556.pdf", "%PDF");
    dsl::ui::TFormFiledir form(tree.root(), [] {
        return std::string("01.01.2024 12:00:00");
    });
    form.TimerHinweis->stop();
    auto* dialog = new TFormDatenbankeintrag(&form);
    form.setEntryDialog(dialog);
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    form.EditSuche->setFocus();
    QTest::keyClicks(form.EditSuche, qs("ne556"));
    QVERIFY(!form.FoundList.empty());
    QVERIFY(form.FoundList.front().entry == nullptr);
    const QRect line = form.ListBoxGefunden->visualItemRect(form.ListBoxGefunden->item(0));
    whenModal([&] {
        dialog->EditBeschreibung->setFocus();
        QTest::keyClicks(dialog->EditBeschreibung, qs("Doppelter Zeitgeber"));
        QTest::mouseClick(dialog->ButtonSpeichern, Qt::LeftButton);
    });
    QTest::mouseClick(
        form.ListBoxGefunden->viewport(), Qt::LeftButton, Qt::AltModifier, QPoint(100, line.center().y()));
    QVERIFY2(m_errors.isEmpty(), qPrintable(m_errors.join(qs("; "))));
    QTRY_COMPARE(form.ListBoxGefunden->item(0)->text(), qs("ne556 : Doppelter Zeitgeber"));
    QVERIFY(form.FoundList.front().entry != nullptr);
}

// A new entry whose INI file was written but whose filelist.txt was not is saved: the error is
// shown and the dialog closes, so that a second Speichern cannot add the entry twice.
void FormDatenbankeintragTest::aNewEntrySavedWithoutItsFileListClosesOnce()
{
    Library lib;
    lib.tree.write("timer/ne555.pdf", "%PDF");
    lib.start();
    const std::string list = lib.tree.path("filelist.txt");
    // Only filelist.txt in the root fails. The INI file of the new entry lies in timer/ and is
    // written as usual.
    dsl::testing::setWriteFault([&](const std::string& path, dsl::testing::WriteStage stage) {
        return path == list && stage == dsl::testing::WriteStage::Open;
    });
    bool openAfterSave = true;
    whenModal([&] {
        m_form->EditBeschreibung->setText(qs("Zeitgeber"));
        QTest::mouseClick(m_form->ButtonSpeichern, Qt::LeftButton);
        openAfterSave = m_form->isVisible();
        // Lets a failing test end: with the dialog still open, EditEntry would not return.
        if (openAfterSave) {
            m_form->reject();
        }
    });
    dsl::ui::EditEntry(*m_form, lib.index, dsl::FoundLine{lib.tree.path("timer/ne555.pdf"), nullptr});
    dsl::testing::setWriteFault(nullptr);
    QVERIFY(!openAfterSave);
    QCOMPARE(m_errors.size(), 1);
    QVERIFY2(m_errors[0].startsWith(qs("Datei ")) && m_errors[0].contains(qs("filelist.txt")),
             qPrintable(m_errors[0]));
    // Exactly one entry, in spite of the error: from the index's side the save is complete.
    QCOMPARE(lib.index.Entries.size(), std::size_t(1));
    QCOMPARE(lib.index.Entries[0]->Descr(), std::string("Zeitgeber"));
}

// Fault seen: Qt's own dialogs and menus spoke English ("Open", "Cancel", "File name") in a
// German program, on every locale but a German one.
void FormDatenbankeintragTest::qtsOwnTextsAreGerman()
{
    // Qt marks the shortcut letter with "&" inside the text. Which letter it is does not matter
    // here, so the sign is removed.
    const auto withoutMnemonics = [](QString text) {
        return text.remove(QLatin1Char('&'));
    };
    // Only Qt's own dialog has buttons and labels that can be looked up as child widgets; a native
    // one would also take its texts from the system.
    QVERIFY(m_form->OpenDialog1->testOption(QFileDialog::DontUseNativeDialog));
    QStringList buttons;
    QStringList labels;
    whenModal([&] {
        // No file chooser function is set in this test, so the click handler runs the real dialog
        // in its own modal loop, and this body has to close it.
        QFileDialog* chooser = m_form->OpenDialog1;
        QTRY_VERIFY(chooser->isVisible());
        for (const QAbstractButton* b : chooser->findChild<QDialogButtonBox*>()->buttons()) {
            buttons << withoutMnemonics(b->text());
        }
        for (const QLabel* l : chooser->findChildren<QLabel*>()) {
            // Hidden and empty labels are left out, as they show no text to the user.
            if (l->isVisible() && !l->text().isEmpty()) {
                labels << withoutMnemonics(l->text());
            }
        }
        chooser->reject();
    });
    m_form->BaseDir = dsl::ui::pathFromQt(QDir::tempPath()) + "/";
    m_form->ButtonPinoutFileselectClick();
    // The order of the buttons depends on the style in use, so both lists are sorted. QString
    // compares by code unit, which puts "Ö" behind "A".
    buttons.sort();
    QCOMPARE(buttons, (QStringList{qs("Abbrechen"), qs("Öffnen")}));
    labels.sort();
    QCOMPARE(labels, (QStringList{qs("Dateien des Typs:"), qs("Dateiname:"), qs("Suchen in:")}));

    // The context menu of a text field.
    const std::unique_ptr<QMenu> menu(m_form->EditBeschreibung->createStandardContextMenu());
    QStringList items;
    for (const QAction* a : menu->actions()) {
        if (!a->isSeparator()) {
            // The text of an action may carry its key after a tab, such as "Kopieren\tStrg+C";
            // section 0 keeps the part before it.
            items << withoutMnemonics(a->text()).section(QLatin1Char('\t'), 0, 0);
        }
    }
    QCOMPARE(items,
             (QStringList{qs("Rückgängig"),
                          qs("Wiederherstellen"),
                          qs("Ausschneiden"),
                          qs("Kopieren"),
                          qs("Einfügen"),
                          qs("Löschen"),
                          qs("Alles auswählen")}));
}

// Fault seen: "std::bad_alloc" and "Resource temporarily unavailable" in the error box.
void FormDatenbankeintragTest::systemErrorsAreShownInGerman()
{
    // runGuarded catches what the function throws and reports it as an error text, so the
    // exception does not reach the test and the second call still runs.
    dsl::ui::runGuarded(m_form.get(), [] {
        throw std::bad_alloc();
    });
    dsl::ui::runGuarded(m_form.get(), [] {
        throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
    });
    // Running out of memory has a text of its own. Other system errors get the prefix
    // "Systemfehler: " in front of the German message for their code.
    QCOMPARE(m_errors,
             (QStringList{qs("Zu wenig Arbeitsspeicher."),
                          qs("Systemfehler: Die Ressource ist zur Zeit nicht verfügbar.")}));
}

// Supplies main() with a QApplication, which the widgets, the clipboard and the timers need.
QTEST_MAIN(FormDatenbankeintragTest)
#include "form_datenbankeintrag_test.moc"
