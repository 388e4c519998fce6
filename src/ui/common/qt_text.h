#pragma once

// The only place where the core's byte strings become Qt strings and back.

#include <QString>

#include <string>
#include <string_view>

namespace dsl::ui {

// Display text of core bytes by the core's one rule: valid UTF-8 as UTF-8, anything else as
// Windows-1252, so libraries written on Windows show their umlauts.
QString toQt(std::string_view bytes);

// Text typed by the user, as the core's bytes (UTF-8).
std::string fromQt(const QString& text);

// A file-system path for Qt's file functions, and back. Paths are the file system's bytes.
QString pathToQt(std::string_view path);
std::string pathFromQt(const QString& path);

}  // namespace dsl::ui
