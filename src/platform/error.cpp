/*
 * Builds the German texts shown to the user when something fails, from a path, a system error
 * number or a caught exception. Two separate tables translate error numbers: a coarse one for file
 * errors, which folds related numbers into one text, and a finer one with a text for each number
 * it knows. userMessage sorts a caught exception by its type and uses the finer table for system
 * errors. The texts carry no full stop of their own, so that they can be joined to others;
 * errorBoxText adds it last. Nothing here reads errno or keeps state.
 */
#include "platform/error.h"

#include <cerrno>
#include <new>
#include <string>
#include <system_error>

namespace dsl {

std::string msgCannotOpen(const std::string& path)
{
    return "Datei " + path + " kann nicht geöffnet werden";
}

std::string msgCannotCreate(const std::string& path)
{
    return "Datei " + path + " kann nicht erstellt werden";
}

std::string msgCannotWrite(const std::string& path)
{
    return "nach " + path + " kann nicht geschrieben werden";
}

std::string msgOutOfMemoryReading(const std::string& path)
{
    return "Zu wenig Arbeitsspeicher, um die Datei " + path + " zu lesen";
}

std::string msgFileTooLarge(const std::string& path, std::size_t limitBytes)
{
    // The shift divides by 1048576 and rounds down: a limit of 268435456 bytes reads as 256 MB,
    // one below a megabyte as 0 MB.
    return msgCannotOpen(path) + ": sie ist größer als " + std::to_string(limitBytes >> 20) + " MB";
}

// The number comes as an argument because cleanup such as close or unlink may overwrite errno:
// callers save it before cleaning up.
std::string fileErrorMessage(int err)
{
    switch (err) {
    case ENOENT:
        return "Datei nicht gefunden";
    case ENAMETOOLONG:
    case ENOTDIR:
    case EINVAL:
    case ELOOP:
        return "Ungültiger Dateiname";
    case EMFILE:
    case ENFILE:
        return "Zu viele geöffnete Dateien";
    case EACCES:
    case EPERM:
    case EROFS:
    case EISDIR:
    case ETXTBSY:
        return "Dateizugriff verweigert";
    case ENOSPC:
    case EDQUOT:
        return "Zu wenig Speicherplatz";
    default:
        // The bare number is kept so that a report can still be traced: on Linux, EIO gives
        // "E/A-Fehler 5".
        return "E/A-Fehler " + std::to_string(err);
    }
}

std::string systemErrorText(int err)
{
    // The numbers a file, memory or thread operation of this program can meet; the wording
    // follows the C library's German messages.
    switch (err) {
    case EPERM:
        return "Die Operation ist nicht erlaubt";
    case ENOENT:
        return "Datei oder Verzeichnis nicht gefunden";
    case EINTR:
        return "Unterbrechung während des Betriebssystemaufrufs";
    case EIO:
        return "Eingabe-/Ausgabefehler";
    case EBADF:
        return "Ungültiger Dateideskriptor";
    // EWOULDBLOCK has the same value on Linux, so a case of its own would not compile there.
    case EAGAIN:
        return "Die Ressource ist zur Zeit nicht verfügbar";
    case ENOMEM:
        return "Nicht genügend Hauptspeicher verfügbar";
    case EACCES:
        return "Keine Berechtigung";
    case EBUSY:
        return "Das Gerät oder die Ressource ist belegt";
    case EEXIST:
        return "Die Datei existiert bereits";
    case EXDEV:
        return "Ungültiger Link über Gerätegrenzen hinweg";
    case ENOTDIR:
        return "Ist kein Verzeichnis";
    case EISDIR:
        return "Ist ein Verzeichnis";
    case EINVAL:
        return "Das Argument ist ungültig";
    case ENFILE:
        return "Zu viele offene Dateien im System";
    case EMFILE:
        return "Zu viele offene Dateien";
    case ETXTBSY:
        return "Die Datei wird gerade benutzt";
    case EFBIG:
        return "Die Datei ist zu groß";
    case ENOSPC:
        return "Auf dem Gerät ist kein Speicherplatz mehr verfügbar";
    case EROFS:
        return "Das Dateisystem ist nur lesbar";
    case EMLINK:
        return "Zu viele Links";
    case EPIPE:
        return "Die Datenübergabe ist unterbrochen";
    case EDEADLK:
        return "Eine Verklemmung wurde vermieden";
    case ENAMETOOLONG:
        return "Der Dateiname ist zu lang";
    case ENOSYS:
        return "Die Funktion ist nicht implementiert";
    case ENOTEMPTY:
        return "Das Verzeichnis ist nicht leer";
    case ELOOP:
        return "Zu viele Ebenen aus symbolischen Links";
    case EOVERFLOW:
        return "Der Wert ist zu groß für den Datentyp";
    case ETIMEDOUT:
        return "Die Wartezeit ist abgelaufen";
    case ESTALE:
        return "Veralteter Dateizugriff auf einem Netzlaufwerk";
    case EDQUOT:
        return "Das Speicherkontingent ist überschritten";
    default:
        return "Systemfehler " + std::to_string(err);
    }
}

std::string userMessage(const std::exception& e)
{
    // Tested first, so that a message already complete for the user passes through without a
    // prefix.
    if (dynamic_cast<const Error*>(&e) != nullptr) {
        return e.what();
    }
    // std::length_error comes from a string or vector asked to outgrow what memory can hold.
    if (dynamic_cast<const std::bad_alloc*>(&e) != nullptr
        || dynamic_cast<const std::length_error*>(&e) != nullptr) {
        return "Zu wenig Arbeitsspeicher";
    }
    if (const auto* system = dynamic_cast<const std::system_error*>(&e)) {
        const std::error_category& category = system->code().category();
        // Only in these two categories is the value a system error number. A stream failure is a
        // std::system_error too, but its code counts in the iostream category and would pick an
        // unrelated text, so it falls through to the last line.
        if (category == std::generic_category() || category == std::system_category()) {
            return "Systemfehler: " + systemErrorText(system->code().value());
        }
    }
    return std::string("Interner Fehler: ") + e.what();
}

std::string errorBoxText(const std::string& message)
{
    // Bytes are compared unsigned, so a message ending in a UTF-8 umlaut gets its full stop.
    if (!message.empty() && static_cast<unsigned char>(message.back()) > static_cast<unsigned char>('.')) {
        return message + ".";
    }
    return message;
}

}  // namespace dsl
