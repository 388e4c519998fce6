#pragma once

// "Open the folder with this file selected" in the desktop's file manager.

#include <string>

class QObject;

namespace dsl::ui {

// Asks the file manager over the session bus (org.freedesktop.FileManager1.ShowItems with the
// file's URI) to show `path` selected; when no file manager answers, opens the folder part of
// `path` with xdg-open. Never waits for the answer and reports nothing: a failed start shows
// no error. `context` owns the pending call. Programs get argument lists, never a shell.
void showInFileManager(const std::string& path, QObject* context);

}  // namespace dsl::ui
