#pragma once

// The steps of the program's start around the main window, shared by datenblatt and the
// window benchmark so that both start it alike.

namespace dsl::ui {

class TFormFiledir;

// Before the QApplication exists: what Qt WebEngine needs first (Chromium's sandbox refuses to
// run as root, anyone else keeps it; the OpenGL contexts shared).
void prepareProcess();

// Right after: the application's name, the title of the task-bar entry and of every error box
// (not the display name, which X11 would append to every window caption), and the scene graph's
// backend.
void prepareApplication();

// The main window's companions: the entry dialog (hidden), Timer1, and the window centred at its
// designed size on the primary screen; Timer1 then puts the stored geometry in place. The window
// is left to be shown.
void setUpMainWindow(TFormFiledir& form);

}  // namespace dsl::ui
