#pragma once

#include <cstddef>
#include <exception>
#include <stdexcept>
#include <string>

namespace dsl {

// The one error type of the core. Its message is the complete text the user sees (German, with
// the path filled in); the GUI shows it in the error box, the CLI prints it to stderr.
class Error : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

// "Datei %s kann nicht geöffnet werden": an existing file could not be read.
std::string msgCannotOpen(const std::string& path);
// "Datei %s kann nicht erstellt werden": a file could not be created or replaced.
std::string msgCannotCreate(const std::string& path);
// "nach %s kann nicht geschrieben werden": a profile-INI write could not be performed.
std::string msgCannotWrite(const std::string& path);

// The framework's German message of a file error for the system's error number `err`:
// "Datei nicht gefunden", "Ungültiger Dateiname", "Zu viele geöffnete Dateien",
// "Dateizugriff verweigert", "Zu wenig Speicherplatz", otherwise "E/A-Fehler <err>".
std::string fileErrorMessage(int err);

// "Zu wenig Arbeitsspeicher, um die Datei %s zu lesen": reading a file ran out of memory.
std::string msgOutOfMemoryReading(const std::string& path);
// "Datei %s kann nicht geöffnet werden: sie ist größer als %d MB": a file beyond what is read.
std::string msgFileTooLarge(const std::string& path, std::size_t limitBytes);

// The German text of the system's error number `err` (what strerror says, in German), e.g.
// EAGAIN "Die Ressource ist zur Zeit nicht verfügbar"; an unknown number gives
// "Systemfehler <err>".
std::string systemErrorText(int err);

// The German message the user sees for `e`, whatever its type: a dsl::Error's own message;
// "Zu wenig Arbeitsspeicher" for std::bad_alloc; "Systemfehler: " and systemErrorText for a
// std::system_error of the system's numbers (a thread that cannot start, a failed call);
// "Interner Fehler: " and the library's English text for any other exception, which only a
// fault of the program can raise.
std::string userMessage(const std::exception& e);

// The error box's text: a full stop is appended when the message is not empty and the code of
// its last byte is greater than that of "." (so ".", "!", ")", "," or a blank get none).
std::string errorBoxText(const std::string& message);

}  // namespace dsl
