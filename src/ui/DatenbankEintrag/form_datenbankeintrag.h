#pragma once

// The entry dialog: designation, description, datasheet, pinout picture and source address of
// one component entry, with a preview of the picture. It writes no file; EditEntry fills it,
// shows it modally and saves what it returns.

#include "edit/edit_entry.h"

#include <QDialog>

#include <functional>
#include <optional>
#include <string>

class QFileDialog;
class QKeyEvent;
class QLabel;
class QLineEdit;
class QPushButton;
class QTimer;

namespace dsl::ui {

class TFormDatenbankeintrag : public QDialog
{
    Q_OBJECT

public:
    explicit TFormDatenbankeintrag(QWidget* parent = nullptr);
    ~TFormDatenbankeintrag() override;

    QLabel* Label6;
    QLabel* LabelInifile;  // the INI file the entry is saved to
    QLabel* LabelHinweis;  // red warning after a refused character; hidden by Timer1
    QLabel* Label1;
    QLineEdit* EditBauteil;  // typing filtered by EditBauteilKeyPress
    QLabel* Label2;
    QLineEdit* EditBeschreibung;
    QLabel* Label3;
    QLineEdit* EditDatenblatt;
    QLabel* Label5;
    QLineEdit* EditURL;
    QLabel* Label4;
    QLineEdit* EditAnschluss;
    QPushButton* ButtonPinoutFileselect;
    QLabel* Image1;  // pinout preview, the picture stretched to the view's size
    QLabel* Label7;
    QPushButton* ButtonAbbruch;
    QPushButton* ButtonSpeichern;
    QFileDialog* OpenDialog1;
    QTimer* Timer1;  // 4000 ms; running from creation

    // Folder of the entry's files, with trailing separator; set before every show. The picture
    // chooser starts there.
    std::string BaseDir;

    // The key filter: sets `key` to 0 when the designation may not hold it (anything but blank,
    // "-", ".", "0"-"9", "A"-"Z", "_", "a"-"z"), shows LabelHinweis and switches Timer1 on
    // (a running timer is left running, so the warning goes 4 s after the first refusal).
    void EditBauteilKeyPress(QObject* sender, char16_t& key);
    // Hides the warning and stops Timer1.
    void Timer1Timer();
    // Lets the user pick a picture in BaseDir; shows it and puts its bare name into
    // EditAnschluss. A file that is no readable picture empties Image1 and keeps EditAnschluss;
    // one that cannot be opened throws Error("Datei %s kann nicht geöffnet werden") and changes
    // nothing.
    void ButtonPinoutFileselectClick();

    // Puts `values` into the fields, LabelInifile and BaseDir as they stand (never filtered).
    void setValues(const EntryDialogValues& values);
    // The fields as the core's bytes. A field the user left unchanged gives back exactly the
    // bytes it was filled with, so names that are not UTF-8 survive the round trip through Qt.
    EntryDialogValues values() const;

    // Loads `path` into Image1 and shows it. Throws Error("Datei %s kann nicht geöffnet werden")
    // for a file that cannot be opened and Error(msgNoPicture) for one that is no readable
    // picture; Image1 is then left as it was.
    void showPreview(const std::string& path);

    // What "Speichern" does before the dialog closes: `save` gets the fields' values and throws
    // Error when they cannot be saved; the dialog then shows the error and stays open with
    // everything typed. Without one (nullptr), "Speichern" only closes the dialog with OK.
    void setSave(std::function<void(const EntryDialogValues& values)> save);

    // Showing puts the cursor at the end of the designation, unselected: the dialog's own focus
    // on showing selects it, and a first key would then replace the designation.
    void setVisible(bool visible) override;

    // Test seam: replaces running OpenDialog1 modally. `chooser` gets the configured dialog
    // (start folder, filter) and returns the picked path, or an empty string for none. Pass
    // nullptr to use the real dialog again.
    void setFileChooser(std::function<QString(QFileDialog& dialog)> chooser);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    // Every opening starts in the first field, not on the button used last (Enter would press it).
    void showEvent(QShowEvent* event) override;

private:
    // The bytes a field was filled with and the text it showed for them.
    struct Filled
    {
        std::string bytes;
        QString shown;
    };

    void fill(QLineEdit* edit, Filled& filled, const std::string& bytes);
    static std::string fieldValue(const QLineEdit* edit, const Filled& filled);

    Filled m_bauteil;
    Filled m_beschreibung;
    Filled m_datenblatt;
    Filled m_anschluss;
    Filled m_url;
    std::string m_inifile;
    std::function<QString(QFileDialog&)> m_chooser;
    std::function<void(const EntryDialogValues&)> m_save;
};

// The message for a preview file that is no readable picture.
std::string msgNoPicture(const std::string& path);

// The character a key press types, as the key filter sees it, or nothing for keys that type
// none (Delete, arrows, Tab, which moves the focus, bare modifiers). Backspace, Enter and
// Escape type their control characters, and Ctrl + letter types codes 1 to 26 also where the
// platform reports the plain letter.
std::optional<char16_t> typedCharacter(const QKeyEvent& event);

}  // namespace dsl::ui
