#pragma once

// The one guard at the GUI boundary: every prescribed handler runs inside runGuarded, so no
// exception ever crosses Qt's event loop. A caught error is shown in the error box.

#include <QWidget>

#include <functional>
#include <string>

namespace dsl::ui {

// Caption of every error box.
inline constexpr const char* kApplicationTitle = "kavon Diruzizazovadorir";

// Shows `message` (full-stop rule applied) in a modal box: application title as caption, the
// error icon, one OK button.
void showErrorBox(QWidget* parent, const std::string& message);

// Asks `question` (German, complete) in a modal box with Ja and Nein; true for Ja.
bool askYesNo(QWidget* parent, const std::string& question);

// Runs `handler`; a dsl::Error or std::exception leaving it is shown by showErrorBox, in the
// German words of userMessage, and ends only that handler. Returns false when an error was shown.
bool runGuarded(QWidget* parent, const std::function<void()>& handler);

namespace testing {
// Replaces the modal box: `sink` receives the box's text (full stop applied) instead, so tests
// never block. Pass nullptr to restore the box.
void setErrorBoxSink(std::function<void(const QString& text)> sink);
// Replaces the question's box the same way: `sink` gets its text and gives the answer.
void setQuestionSink(std::function<bool(const QString& text)> sink);
}  // namespace testing

}  // namespace dsl::ui
