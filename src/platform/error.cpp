#include "platform/error.h"

#include <cerrno>
#include <new>
#include <string>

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
    return msgCannotOpen(path) + ": sie ist größer als " + std::to_string(limitBytes >> 20) + " MB";
}

std::string userMessage(const std::exception& e)
{
    if (dynamic_cast<const Error*>(&e) != nullptr) {
        return e.what();
    }
    // std::length_error comes from a string or vector asked to outgrow what memory can hold.
    if (dynamic_cast<const std::bad_alloc*>(&e) != nullptr
        || dynamic_cast<const std::length_error*>(&e) != nullptr) {
        return "Zu wenig Arbeitsspeicher; der Vorgang wurde abgebrochen";
    }
    return e.what();
}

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
        return "E/A-Fehler " + std::to_string(err);
    }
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
