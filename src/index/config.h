#pragma once

// Sections, keys and defaults of datasheet_config.ini.

namespace dsl::config {

inline constexpr const char* kFileName = "datasheet_config.ini";

inline constexpr const char* kExclude = "Exclude";
inline constexpr const char* kPattern = "Pattern";
// Read when Exclude/Pattern is missing: component INI files only.
inline constexpr const char* kDefaultPattern = "_k\\.ini$";
// Written into an Exclude section without keys: component INI files and backup names ending in "~".
inline constexpr const char* kWrittenPattern = "(_k\\.ini$)|(~$)";

inline constexpr const char* kStatistic = "Statistic";
inline constexpr const char* kLastStart = "LastStart";
inline constexpr const char* kLastRefresh = "LastRefresh";
inline constexpr const char* kFilesInFileList = "FilesInFileList";
inline constexpr const char* kIniFiles = "Ini_Files";
inline constexpr const char* kEntriesInIniFiles = "EntriesInIniFiles";
inline constexpr const char* kPdfInIniFiles = "PdfInIniFiles";
inline constexpr const char* kPinoutInIniFiles = "PinoutInIniFiles";

// [FullText] Enabled=0 keeps the window from indexing the PDFs' text in the background.
inline constexpr const char* kFullText = "FullText";
inline constexpr const char* kEnabled = "Enabled";

inline constexpr const char* kForm = "Form";
inline constexpr const char* kSplitterpos = "Splitterpos";
inline constexpr const char* kWidth = "width";
inline constexpr const char* kHeight = "height";
inline constexpr const char* kTop = "top";
inline constexpr const char* kLeft = "left";
inline constexpr int kDefaultSplitterpos = 400;
inline constexpr int kDefaultWidth = 888;
inline constexpr int kDefaultHeight = 700;
inline constexpr int kDefaultTop = 10;
inline constexpr int kDefaultLeft = 10;

}  // namespace dsl::config
