#pragma once

// Component INI files (*_k.ini): one section per component.

#include <string>
#include <string_view>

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

// True when `path` names a component INI file: kPathPattern compiled case-insensitive matches
// it, which is the same as "its last six bytes are _k.ini in any ASCII case". The start-up tests
// a million lines with it, so it does not run the pattern.
bool isComponentIniPath(std::string_view path);

// Reads one component INI file and appends an entry per section to index.Entries, updating
// PinoutCount and PdfCount. A missing file (or a folder) adds nothing; one that exists but cannot
// be read throws Error("Datei %s kann nicht geöffnet werden") and adds nothing. Every section of
// a name repeated (in any case) is read with the values of its first section. Inifile is `path`
// as passed; PDF is the folder part of `path` + the pdf value, only when that is not empty.
// Throws Error("Integerüberlauf") should a counter pass the 32-bit range.
void LoadIniFile(LibraryIndex& index, std::string path);

}  // namespace dsl
