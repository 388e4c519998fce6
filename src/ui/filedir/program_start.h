#pragma once

// The steps of the program's start around the main window, shared by datenblatt and the
// window benchmark so that both start it alike.

#include <optional>
#include <string>
#include <vector>

class QWidget;

namespace dsl::ui {

class TFormFiledir;

// The desktop file's name without ".desktop": Wayland compositors and task bars find the
// program's icon and menu entry by it.
inline constexpr const char* kDesktopFileName = "datenblatt";

// The title of the first start's folder chooser.
inline constexpr const char* kChooserTitle = "Ordner der Datenblatt-Bibliothek wählen";

// Before the QApplication exists: what Qt WebEngine needs first (Chromium's sandbox refuses to
// run as root, anyone else keeps it; the OpenGL contexts shared).
void prepareProcess();

// Right after: the application's name, the title of the task-bar entry and of every error box
// (not the display name, which X11 would append to every window caption), the desktop file's
// name, Qt's own German texts (dialog buttons, context menus) and the scene graph's backend.
void prepareApplication();

// Qt's own texts in German whatever the user's locale: the file chooser's buttons and labels,
// the text fields' context menus, the browser's messages (Qt's catalogues qt_de, which brings
// qtbase_de, and qtwebengine_de from the translations folder). A missing catalogue leaves
// those texts English; the program runs all the same.
void installGermanQtTexts();

// The main window's companions: the entry dialog (hidden; for a window that loads in the
// background, made once it has its index and browser, or at the first edit), Timer1, and the
// window centred at its designed size on the primary screen; Timer1 then puts the stored
// geometry in place. The window is left to be shown.
void setUpMainWindow(TFormFiledir& form);

// SIGTERM and SIGINT (a logout, a `kill`, Ctrl+C in the terminal) close `window` as the user
// would, so that what it has not saved yet (the file list the watch changed) is written before
// the program ends. Call once, with the main window.
void closeOnTerminationSignals(QWidget& window);

// What the command line of `datenblatt` asks for.
struct StartArguments
{
    enum class Action { Run, Help, Version, Usage };
    Action action = Action::Run;
    // The FOLDER argument (Run only), as given.
    std::optional<std::string> folder;
    // Why the command line is wrong (Usage only), German.
    std::string problem;
};

// Reads the arguments after the program's name: "-h"/"--help", "--version", at most one FOLDER,
// "--" before a FOLDER that starts with "-". Qt's own options must have been taken out (the
// QApplication does that); "--help" and "--version" are also recognised before, so that they
// work without a display.
StartArguments parseStartArguments(const std::vector<std::string>& args);

// The text of `datenblatt --help`, German, ending in a line end.
std::string helpText();

// The first start's folder chooser: a folder dialog titled "Ordner der Datenblatt-Bibliothek
// wählen", opened in `startFolder`. Returns the chosen folder, std::nullopt when cancelled.
std::optional<std::string> chooseFolderWithDialog(const std::string& startFolder);

}  // namespace dsl::ui
