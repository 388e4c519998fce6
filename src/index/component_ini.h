#pragma once

// Component INI files (*_k.ini): one section per component.

#include <string>

namespace dsl {

struct LibraryIndex;

namespace component_ini {
// A path names a component INI file when this matches it, case ignored.
inline constexpr const char* kPathPattern = "_k\\.ini$";
// The file a folder without one gets on its first saved entry.
inline constexpr const char* kDefaultFileName = "datenblatt_k.ini";
inline constexpr const char* kDescr = "descr";
inline constexpr const char* kPdf = "pdf";
inline constexpr const char* kPinout = "pinout";
inline constexpr const char* kUrl = "url";
// Descr of a section without a descr key.
inline constexpr const char* kNoDescr = "-?-";
// How the entry dialog writes the keys.
inline constexpr const char* kWriteDescr = "Descr";
inline constexpr const char* kWritePdf = "PDF";
inline constexpr const char* kWritePinout = "pinout";
inline constexpr const char* kWriteUrl = "URL";
}  // namespace component_ini

// Reads one component INI file and appends an entry per section to index.Entries, updating
// PinoutCount and PdfCount. A missing file adds nothing; one that exists but cannot be read
// throws Error("Datei %s kann nicht geöffnet werden").
void LoadIniFile(LibraryIndex& index, const std::string& path);

}  // namespace dsl
