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
// [FullText] Jobs: worker processes at once; 0 or missing means half the processors.
inline constexpr const char* kJobs = "Jobs";

// [Refresh] Auto=0 keeps the window from following the library's changes by itself; Interval is
// the seconds between the quiet walks where inotify sees nothing (shares, the watch limit).
inline constexpr const char* kRefresh = "Refresh";
inline constexpr const char* kAuto = "Auto";
inline constexpr const char* kInterval = "Interval";
inline constexpr int kDefaultInterval = 300;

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

inline constexpr const char* kSearch = "Search";
inline constexpr const char* kRanking = "Ranking";
// The values of Search/Ranking that are written; only the first one is read (no key and any
// other value mean the classic ranking).
inline constexpr const char* kRankingPartNumber = "PartNumber";
inline constexpr const char* kRankingClassic = "Classic";

}  // namespace dsl::config
