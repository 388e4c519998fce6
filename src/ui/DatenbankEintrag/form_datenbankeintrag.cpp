/*
 * Builds the entry dialog's widgets by hand, checks what is typed into the designation, and
 * carries each field between the core's bytes and Qt's text. Values enter through setValues, where
 * fill notes the bytes and the text shown for them; values() reads them back through fieldValue,
 * which compares the current text with that note. setValues also sets BaseDir, so it has to run
 * before the picture chooser is used. "Speichern" hands values() to the stored save function and
 * closes the dialog only when that function did not fail. Work started by the buttons and the
 * timer runs inside runGuarded, apart from "Abbruch", which just rejects.
 */
#include "ui/DatenbankEintrag/form_datenbankeintrag.h"

#include "platform/error.h"
#include "platform/text.h"
#include "ui/common/error_box.h"
#include "ui/common/picture.h"
#include "ui/common/qt_text.h"
#include "ui/common/window_font.h"

#include <QFileDialog>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPixmap>
#include <QPushButton>
#include <QTimer>

#include <algorithm>

namespace dsl::ui {

namespace {

// How long the warning stays after the character that switched the timer on.
constexpr int kHinweisMs = 4000;

// Shown as "Bilder (*.jpg und *.bmp)": the file dialog hides the last parenthesised group, the
// patterns, which take either case because the file system here does not.
constexpr const char* kPictureFilter = "Bilder (*.jpg und *.bmp) (*.[jJ][pP][gG] *.[bB][mM][pP])";

// For the literals of this file, which hold UTF-8 such as the "ü" in Label7's note.
QString qs(const char* utf8)
{
    return QString::fromUtf8(utf8);
}

// Compares plain ASCII ranges and not QChar::isLetter, so "ä" and "ß" are refused. A character
// outside the 16-bit range arrives as two surrogates, and both are refused.
bool designationMayHold(char16_t c)
{
    return c == u' ' || c == u'-' || c == u'.' || (c >= u'0' && c <= u'9') || (c >= u'A' && c <= u'Z')
           || c == u'_' || (c >= u'a' && c <= u'z');
}

QLabel* makeLabel(QWidget* parent, const char* name, int x, int y, const char* text)
{
    auto* label = new QLabel(qs(text), parent);
    label->setObjectName(qs(name));
    label->move(x, y);
    label->adjustSize();
    return label;
}

// The field first shows its own object name; setValues replaces that text before the dialog is
// used.
QLineEdit* makeEdit(QWidget* parent, const char* name, int x, int y)
{
    auto* edit = new QLineEdit(qs(name), parent);
    edit->setObjectName(qs(name));
    edit->setGeometry(x, y, 497, 21);
    return edit;
}

QPushButton* makeButton(QWidget* parent, const char* name, int x, int y, int w, int h, const char* text)
{
    auto* button = new QPushButton(qs(text), parent);
    button->setObjectName(qs(name));
    button->setGeometry(x, y, w, h);
    // Neither button is a default button: Enter presses only the focused one (keyPressEvent).
    button->setAutoDefault(false);
    button->setDefault(false);
    return button;
}

}  // namespace

std::string msgNoPicture(const std::string& path)
{
    return "Datei " + path + " ist kein lesbares Bild";
}

// The key code is looked at before the text, because keys such as Delete and Tab can carry a
// control character as text and would otherwise count as typed.
std::optional<char16_t> typedCharacter(const QKeyEvent& event)
{
    const bool ctrl = event.modifiers().testFlag(Qt::ControlModifier);
    const bool alt = event.modifiers().testFlag(Qt::AltModifier);
    switch (event.key()) {
    case Qt::Key_Delete:
    case Qt::Key_Tab:
    case Qt::Key_Backtab:
        return std::nullopt;
    case Qt::Key_Backspace:
        return ctrl ? char16_t{127} : char16_t{8};
    case Qt::Key_Return:
    case Qt::Key_Enter:
        return ctrl ? char16_t{10} : char16_t{13};
    case Qt::Key_Escape:
        return char16_t{27};
    default:
        break;
    }
    // Ctrl + letter types its control character (AltGr, reported as Ctrl + Alt, types what the
    // layout puts there); some platforms and QTest report the plain letter instead.
    if (ctrl && !alt && event.key() >= Qt::Key_A && event.key() <= Qt::Key_Z) {
        // Qt's letter key codes are consecutive, so Ctrl + C gives 67 - 65 + 1 = 3 and Ctrl + Z
        // gives 26.
        return static_cast<char16_t>(event.key() - Qt::Key_A + 1);
    }
    const QString text = event.text();
    if (text.isEmpty()) {
        return std::nullopt;
    }
    return text.at(0).unicode();
}

// Every widget, the file dialog and the timer get this dialog as parent, so Qt deletes them with
// it and the plain pointers own nothing.
TFormDatenbankeintrag::TFormDatenbankeintrag(QWidget* parent)
    : QDialog(parent)
{
    setObjectName(qs("FormDatenbankeintrag"));
    setWindowTitle(qs("Datenbankeintrag"));
    // Set before any label exists: children inherit this font, and makeLabel's adjustSize measures
    // the text with it.
    setFont(dialogFont());
    setGeometry(285, 181, 888, 655);

    Label6 = makeLabel(this, "Label6", 32, 8, "Inifile:");
    LabelInifile = makeLabel(this, "LabelInifile", 72, 8, "-?-");

    LabelHinweis =
        makeLabel(this,
                  "LabelHinweis",
                  200,
                  40,
                  "Nur Die Zeichen  A-Z, 0-9, sowie Punkt, Minus, Leerzeichen und Unterstrich sind hier "
                  "erlaubt!");
    // Replaces the size adjustSize chose, so that the warning spans the same 497 pixels as the
    // fields below it.
    LabelHinweis->setGeometry(200, 40, 497, 17);
    LabelHinweis->setAlignment(Qt::AlignCenter);
    // A label does not paint its own background by default; without this the red of the palette
    // would not show.
    LabelHinweis->setAutoFillBackground(true);
    QPalette warn = LabelHinweis->palette();
    warn.setColor(QPalette::Window, QColor(255, 0, 0));
    warn.setColor(QPalette::WindowText, QColor(255, 255, 255));
    LabelHinweis->setPalette(warn);
    // A child hidden explicitly stays hidden when the dialog is shown, so the warning appears only
    // through EditBauteilKeyPress.
    LabelHinweis->hide();

    Label1 = makeLabel(this, "Label1", 32, 64, "Bauteilbezeichnung");
    EditBauteil = makeEdit(this, "EditBauteil", 200, 56);
    Label2 = makeLabel(this, "Label2", 32, 112, "Beschreibung");
    EditBeschreibung = makeEdit(this, "EditBeschreibung", 200, 104);
    Label3 = makeLabel(this, "Label3", 32, 160, "Datenblattdatei");
    EditDatenblatt = makeEdit(this, "EditDatenblatt", 200, 152);
    Label5 = makeLabel(this, "Label5", 32, 192, "Original-URL des Datenblatts");
    EditURL = makeEdit(this, "EditURL", 200, 184);
    Label4 = makeLabel(this, "Label4", 32, 240, "Anschlussbild");
    EditAnschluss = makeEdit(this, "EditAnschluss", 200, 232);
    ButtonPinoutFileselect = makeButton(this, "ButtonPinoutFileselect", 704, 232, 33, 25, "...");

    Image1 = new QLabel(this);
    Image1->setObjectName(qs("Image1"));
    Image1->setGeometry(200, 264, 313, 289);
    Image1->setScaledContents(true);  // stretched, proportions not kept

    Label7 =
        makeLabel(this,
                  "Label7",
                  536,
                  440,
                  "Hinweis: Anschlussbild und PDF müssen im gleichen Verzeichnis wie das INI-File sein.");
    // Wrapping comes before the height is measured, since an unwrapped text would measure as a
    // single line. The larger of 26 and the measured height is taken: 40 stays 40, 16 becomes 26.
    Label7->setWordWrap(true);
    // Word-wrapped labels grow downwards to show the whole note.
    Label7->setGeometry(536, 440, 207, std::max(26, Label7->heightForWidth(207)));

    ButtonAbbruch = makeButton(this, "ButtonAbbruch", 528, 280, 75, 81, "Abbruch");
    ButtonSpeichern = makeButton(this, "ButtonSpeichern", 624, 280, 75, 81, "Speichern");

    OpenDialog1 = new QFileDialog(this);
    OpenDialog1->setObjectName(qs("OpenDialog1"));
    OpenDialog1->setAcceptMode(QFileDialog::AcceptOpen);
    // A typed name of a file that does not exist is accepted; the load then reports it.
    OpenDialog1->setFileMode(QFileDialog::AnyFile);
    OpenDialog1->setOption(QFileDialog::HideNameFilterDetails);
    // Qt's own chooser, in German with the program; the desktop's would follow the user's locale.
    OpenDialog1->setOption(QFileDialog::DontUseNativeDialog);
    OpenDialog1->setNameFilter(qs(kPictureFilter));

    Timer1 = new QTimer(this);
    Timer1->setObjectName(qs("Timer1"));
    Timer1->setInterval(kHinweisMs);
    // With no character refused before it, the first tick hides a label that is already hidden and
    // stops the timer.
    Timer1->start();

    // The order differs from the layout: Tab goes from the datasheet to the pinout picture and
    // then back up to the URL, which stands above it.
    setTabOrder(EditBauteil, EditBeschreibung);
    setTabOrder(EditBeschreibung, EditDatenblatt);
    setTabOrder(EditDatenblatt, EditAnschluss);
    setTabOrder(EditAnschluss, EditURL);
    setTabOrder(EditURL, ButtonSpeichern);
    setTabOrder(ButtonSpeichern, ButtonAbbruch);
    setTabOrder(ButtonAbbruch, ButtonPinoutFileselect);

    // The filter sees the events of this field before the field does. The other fields have none
    // and take any text.
    EditBauteil->installEventFilter(this);
    // Qt does not support exceptions leaving a slot, so the slots that can throw do their work
    // inside runGuarded.
    connect(Timer1, &QTimer::timeout, this, [this] {
        runGuarded(this, [this] {
            Timer1Timer();
        });
    });
    connect(ButtonPinoutFileselect, &QPushButton::clicked, this, [this] {
        runGuarded(this, [this] {
            ButtonPinoutFileselectClick();
        });
    });
    connect(ButtonAbbruch, &QPushButton::clicked, this, &QDialog::reject);
    connect(ButtonSpeichern, &QPushButton::clicked, this, [this] {
        // Without a save function the left side already decides, and the dialog closes without
        // reading the fields. Otherwise a false from runGuarded keeps it open. EditEntry's
        // function returns normally for a new entry that reached the index despite an error, so
        // that case closes the dialog too.
        if (!m_save || runGuarded(this, [this] {
                m_save(values());
            })) {
            accept();
        }
    });
}

TFormDatenbankeintrag::~TFormDatenbankeintrag() = default;

// The answer travels back in `key`: "A" stays 65 and the caller lets it through, while "ß" becomes
// 0 and the caller drops it.
void TFormDatenbankeintrag::EditBauteilKeyPress(QObject* /*sender*/, char16_t& key)
{
    if (designationMayHold(key)) {
        return;
    }
    key = 0;
    LabelHinweis->show();
    // Switching a running timer on again would restart it and lengthen the warning.
    if (!Timer1->isActive()) {
        Timer1->start();
    }
}

// Stopping makes the repeating timer act once per warning, and lets the next refusal find it
// inactive and start a full interval.
void TFormDatenbankeintrag::Timer1Timer()
{
    LabelHinweis->hide();
    Timer1->stop();
}

void TFormDatenbankeintrag::ButtonPinoutFileselectClick()
{
    // Set on each click, because the file dialog object is reused and may still stand in the
    // folder visited last, or in that of another entry.
    OpenDialog1->setDirectory(pathToQt(BaseDir));
    QString picked;
    if (m_chooser) {
        picked = m_chooser(*OpenDialog1);
    } else if (OpenDialog1->exec() == QDialog::Accepted && !OpenDialog1->selectedFiles().isEmpty()) {
        picked = OpenDialog1->selectedFiles().constFirst();
    }
    // Cancelling ends here too, with preview and name untouched.
    if (picked.isEmpty()) {
        return;
    }
    const std::string path = pathFromQt(picked);
    // Decoded into a local image first, so a file that cannot be opened throws before any widget
    // has changed.
    QImage image;
    switch (loadPicture(path, image)) {
    case PictureLoad::Ok:
        Image1->setPixmap(QPixmap::fromImage(image));
        Image1->show();
        // Through fill and not setText, so that values() gives back the exact bytes of the picked
        // name. Only the last part is kept: "/lib/ttl/7400.bmp" becomes "7400.bmp".
        fill(EditAnschluss, m_anschluss, std::string(fileNamePart(path)));
        return;
    case PictureLoad::PictureError:
        // Not a picture: the preview goes blank and the old name stays, as the user sees it.
        Image1->clear();
        return;
    case PictureLoad::OpenError:
        throw Error(msgCannotOpen(path));
    }
}

// setText produces no key or input method events, so the designation's filter never sees these
// values.
void TFormDatenbankeintrag::setValues(const EntryDialogValues& values)
{
    m_inifile = values.inifile;
    LabelInifile->setText(toQt(values.inifile));
    // The label was sized for "-?-" and would cut off a longer path.
    LabelInifile->adjustSize();
    fill(EditBauteil, m_bauteil, values.bauteil);
    fill(EditBeschreibung, m_beschreibung, values.beschreibung);
    fill(EditDatenblatt, m_datenblatt, values.datenblatt);
    fill(EditAnschluss, m_anschluss, values.anschluss);
    fill(EditURL, m_url, values.url);
    BaseDir = values.baseDir;
}

// The INI path and the folder come from the members and not from widgets, since the user cannot
// edit them here.
EntryDialogValues TFormDatenbankeintrag::values() const
{
    EntryDialogValues v;
    v.inifile = m_inifile;
    v.bauteil = fieldValue(EditBauteil, m_bauteil);
    v.beschreibung = fieldValue(EditBeschreibung, m_beschreibung);
    v.datenblatt = fieldValue(EditDatenblatt, m_datenblatt);
    v.anschluss = fieldValue(EditAnschluss, m_anschluss);
    v.url = fieldValue(EditURL, m_url);
    v.baseDir = BaseDir;
    return v;
}

void TFormDatenbankeintrag::showPreview(const std::string& path)
{
    QImage image;
    switch (loadPicture(path, image)) {
    case PictureLoad::Ok:
        break;
    case PictureLoad::PictureError:
        throw Error(msgNoPicture(path));
    case PictureLoad::OpenError:
        throw Error(msgCannotOpen(path));
    }
    Image1->setPixmap(QPixmap::fromImage(image));
    // EditEntry hides the view for an entry without a picture, so it has to be made visible again
    // for the next one that has one.
    Image1->show();
}

// The function may refer to locals of its caller, as EditEntry's does, so it must be cleared
// before those go out of scope.
void TFormDatenbankeintrag::setSave(std::function<void(const EntryDialogValues& values)> save)
{
    m_save = std::move(save);
}

void TFormDatenbankeintrag::showEvent(QShowEvent* event)
{
    // A line edit selects all its text when focus comes by Tab, but not for this reason code.
    EditBauteil->setFocus(Qt::OtherFocusReason);
    QDialog::showEvent(event);
}

void TFormDatenbankeintrag::setVisible(bool visible)
{
    QDialog::setVisible(visible);
    if (visible) {
        // Must follow the base call, which settles the focus while showing. The false moves the
        // cursor without marking text.
        EditBauteil->deselect();
        EditBauteil->end(false);
    }
}

void TFormDatenbankeintrag::setFileChooser(std::function<QString(QFileDialog& dialog)> chooser)
{
    m_chooser = std::move(chooser);
}

// Returning true consumes the event; false passes it on to the field, possibly with its commit
// text changed.
bool TFormDatenbankeintrag::eventFilter(QObject* watched, QEvent* event)
{
    if (watched != EditBauteil) {
        return QDialog::eventFilter(watched, event);
    }
    if (event->type() == QEvent::KeyPress) {
        const std::optional<char16_t> typed = typedCharacter(*static_cast<QKeyEvent*>(event));
        // Keys that type nothing, such as the arrows, reach the field without being judged.
        if (!typed) {
            return false;
        }
        char16_t key = *typed;
        bool swallowed = false;
        runGuarded(this, [&] {
            EditBauteilKeyPress(EditBauteil, key);
            swallowed = key == 0;
        });
        return swallowed;
    }
    if (event->type() == QEvent::InputMethod) {
        // Text composed by an input method is typed too: each refused character is dropped.
        auto* im = static_cast<QInputMethodEvent*>(event);
        // Only committed text is checked; the text still being composed is left alone. Committing
        // "é1" keeps "1" and shows the warning.
        const QString commit = im->commitString();
        QString kept;
        runGuarded(this, [&] {
            for (const QChar c : commit) {
                char16_t key = c.unicode();
                EditBauteilKeyPress(EditBauteil, key);
                if (key != 0) {
                    kept.append(QChar(key));
                }
            }
        });
        if (kept != commit) {
            // The replacement range is handed over again because setCommitString would otherwise
            // reset it to zero, and the text the input method meant to replace would stay.
            im->setCommitString(kept, im->replacementStart(), im->replacementLength());
        }
    }
    return false;
}

// Return and Escape are kept from QDialog, whose own handling would look for a default button or
// reject the dialog.
void TFormDatenbankeintrag::keyPressEvent(QKeyEvent* event)
{
    switch (event->key()) {
    case Qt::Key_Escape:
        // Escape never closes the dialog; only Abbruch and the window's close button cancel.
        event->accept();
        return;
    case Qt::Key_Return:
    case Qt::Key_Enter:
        // With a text field focused the cast gives null, and Enter is accepted without doing
        // anything.
        if (auto* button = qobject_cast<QPushButton*>(focusWidget())) {
            button->click();
        }
        event->accept();
        return;
    default:
        QDialog::keyPressEvent(event);
    }
}

void TFormDatenbankeintrag::fill(QLineEdit* edit, Filled& filled, const std::string& bytes)
{
    edit->setText(toQt(bytes));
    filled.bytes = bytes;
    // Read back from the field and not taken from toQt, because a line edit may alter or shorten
    // what it is given; an untouched field must compare equal later.
    filled.shown = edit->text();
}

// The texts are compared, not a modified flag: a description "NPN" changed to "NPNx" and back
// yields the original bytes, while "NPNx" itself is converted by fromQt.
std::string TFormDatenbankeintrag::fieldValue(const QLineEdit* edit, const Filled& filled)
{
    const QString text = edit->text();
    return text == filled.shown ? filled.bytes : fromQt(text);
}

}  // namespace dsl::ui
