#pragma once

// The only place where the core's byte strings become Qt strings and back.

#include <QString>
#include <QUrl>

#include <string>
#include <string_view>

namespace dsl::ui {

// Display text of core bytes by the core's one rule: valid UTF-8 as UTF-8, anything else as
// Windows-1252, so libraries written on Windows show their umlauts.
QString toQt(std::string_view bytes);

// The display text of a result line (FoundLine::text): as toQt, except that a line whose cut at
// its byte limit split its last character is UTF-8 without that piece (lineTextToUtf8).
QString lineToQt(std::string_view line);

// Text typed by the user, as the core's bytes (UTF-8).
std::string fromQt(const QString& text);

// The text of a core message for the error box. A message may join German text (UTF-8) with a
// path written on Windows (Windows-1252), so it is read piece by piece: valid UTF-8 sequences as
// UTF-8, every other byte as Windows-1252.
QString messageToQt(std::string_view bytes);

// The file: address of a local path, built from the path's bytes, so a "#", "%" or "?" in a name
// stays part of the name and a name that is not UTF-8 still names its file.
QUrl localFileUrl(std::string_view path);

// A file-system path for Qt's file functions, and back. Paths are the file system's bytes; a
// path that is not valid UTF-8 does not survive the way through QString, so code that must reach
// such files reads them through the core (see picture.cpp) or addresses them by localFileUrl.
QString pathToQt(std::string_view path);
std::string pathFromQt(const QString& path);

}  // namespace dsl::ui
