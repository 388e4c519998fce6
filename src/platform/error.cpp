#include "platform/error.h"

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

std::string errorBoxText(const std::string& message)
{
    // Bytes are compared unsigned, so a message ending in a UTF-8 umlaut gets its full stop.
    if (!message.empty() && static_cast<unsigned char>(message.back()) > static_cast<unsigned char>('.')) {
        return message + ".";
    }
    return message;
}

}  // namespace dsl
