#include "edit/edit_entry.h"

#include "index/component_ini.h"
#include "index/db_eintrag.h"
#include "index/filelist.h"
#include "index/library_index.h"
#include "platform/collate.h"
#include "platform/error.h"
#include "platform/fs.h"
#include "platform/ini_profile.h"
#include "platform/text.h"

#include <algorithm>
#include <array>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include <dirent.h>

namespace dsl {

namespace {

// Names of the folder's entries, sorted bytewise; empty when it cannot be read.
std::vector<std::string> folderNames(const std::string& folder)
{
    std::vector<std::string> names;
    DIR* dir = ::opendir(folder.c_str());
    if (dir == nullptr) {
        return names;
    }
    while (const dirent* e = ::readdir(dir)) {
        const std::string_view name(e->d_name);
        if (name != "." && name != "..") {
            names.emplace_back(name);
        }
    }
    ::closedir(dir);
    std::sort(names.begin(), names.end());
    return names;
}

// The labels of the dialog's fields, so that a refusal names the field the user can see.
struct NamedValue
{
    const char* label;
    const std::string* value;
};

// A line break would end the section or key line and start lines of its own in the INI file
// (a new section, a key of another entry); a NUL would cut the file off for every reader. Such
// a value is never written.
void refuseLineBreaks(const EntryDialogValues& v)
{
    const std::array<NamedValue, 5> fields{{
        {"Bauteilbezeichnung", &v.bauteil},
        {"Beschreibung", &v.beschreibung},
        {"Datenblattdatei", &v.datenblatt},
        {"Anschlussbild", &v.anschluss},
        {"Original-URL des Datenblatts", &v.url},
    }};
    for (const NamedValue& f : fields) {
        if (hasLineBreakOrNul(*f.value)) {
            throw Error(std::string("Das Feld \"") + f.label
                        + "\" enthält einen Zeilenumbruch oder ein NUL-Zeichen; der Eintrag wird nicht nach "
                        + v.inifile + " gespeichert");
        }
    }
}

std::string missingFolderMessage(std::string_view folder)
{
    return "Der Ordner " + std::string(folder)
           + " existiert nicht (mehr); dort kann kein Datenbankeintrag gespeichert werden";
}

// Steps shared by editing and adding: refuse what would corrupt the file, then the four keys in
// one replacement of the file, so that a failure leaves no half-written entry behind. With
// `shown` (what the dialog was filled with) and the same section, only the keys the user changed
// are written: the file is re-read under its lock, so another user's change of another key of
// the same entry stays.
void writeEntryKeys(const LibraryIndex& index, const EntryDialogValues& v, const EntryDialogValues* shown)
{
    refuseLineBreaks(v);
    if (v.inifile.empty()) {
        throw Error(msgCannotWrite(v.inifile));
    }
    const bool sameSection = shown != nullptr && index.collator->equal(v.bauteil, shown->bauteil);
    std::vector<std::pair<std::string, std::string>> keys;
    const auto add = [&](const char* key, const std::string& value, const std::string* before) {
        if (!sameSection || value != *before) {
            keys.emplace_back(key, value);
        }
    };
    add(component_ini::kWriteDescr, v.beschreibung, shown != nullptr ? &shown->beschreibung : nullptr);
    add(component_ini::kWritePdf, v.datenblatt, shown != nullptr ? &shown->datenblatt : nullptr);
    add(component_ini::kWritePinout, v.anschluss, shown != nullptr ? &shown->anschluss : nullptr);
    add(component_ini::kWriteUrl, v.url, shown != nullptr ? &shown->url : nullptr);
    IniProfile ini(v.inifile, index.collator, IniDialect::ComponentIni);
    ini.writeStrings(v.bauteil, keys);
}

bool fileListNames(const LibraryIndex& index, std::string_view path)
{
    std::string line;
    for (std::size_t i = 0; i < index.FileList.size(); ++i) {
        line.clear();
        index.FileList.appendPath(i, line);
        if (index.collator->equal(line, path)) {
            return true;
        }
    }
    return false;
}

}  // namespace

std::string FindIniFile(const std::string& folder)
{
    if (!isDirectory(folder)) {
        return {};
    }
    for (const std::string& name : folderNames(folder)) {
        // A name with a line break could not stand on its own line of filelist.txt.
        if (isComponentIniPath(name) && !hasLineBreakOrNul(name) && !isDirectory(folder + name)) {
            return folder + name;
        }
    }
    return folder + component_ini::kDefaultFileName;
}

EntryDialogValues valuesForEntry(const TdbEintrag& entry)
{
    EntryDialogValues v;
    v.inifile = entry.Inifile();
    v.bauteil = entry.Bauteil();
    v.beschreibung = entry.Descr();
    const std::string pdf = entry.PDF();
    v.datenblatt = std::string(fileNamePart(pdf));
    v.anschluss = entry.Pinout();
    v.url = entry.URL();
    // Without a datasheet the PDF's folder would be empty and every look-up would go to the
    // process's current folder; the entry's files belong beside its INI file.
    v.baseDir = std::string(pdf.empty() ? folderPart(entry.Inifile()) : folderPart(pdf));
    if (!v.baseDir.empty() && isFile(v.baseDir + entry.Pinout())) {
        v.previewPicture = v.baseDir + entry.Pinout();
    }
    return v;
}

EntryDialogValues valuesForFile(const LibraryIndex& index, const std::string& path)
{
    const std::string_view folder = folderPart(path);
    EntryDialogValues v;
    v.inifile = FindIniFile(std::string(folder));
    if (v.inifile.empty()) {
        throw Error(missingFolderMessage(folder));
    }
    const std::string_view fileName = fileNamePart(path);
    const std::size_t dot = fileName.rfind('.');
    v.bauteil = trim(dot == std::string_view::npos ? fileName : fileName.substr(0, dot));
    v.baseDir = std::string(folder);
    const IniProfile ini(v.inifile, index.collator, IniDialect::ComponentIni);
    v.beschreibung = ini.readString(v.bauteil, component_ini::kWriteDescr, "");
    v.datenblatt = std::string(fileName);
    v.anschluss = ini.readString(v.bauteil, component_ini::kWritePinout, "");
    v.url = ini.readString(v.bauteil, component_ini::kWriteUrl, "");
    return v;
}

void saveEditedEntry(LibraryIndex& index,
                     TdbEintrag& entry,
                     const EntryDialogValues& values,
                     const EntryDialogValues* shown)
{
    writeEntryKeys(index, values, shown);
    entry.setDescr(values.beschreibung);
    entry.setPinout(values.anschluss);
    entry.setURL(values.url);
    entry.setPdfName(values.datenblatt);
    index.touch();
}

EntryDialogValues valuesForLine(const LibraryIndex& index, const TdbEintrag* entry, const std::string& path)
{
    return entry != nullptr ? valuesForEntry(*entry) : valuesForFile(index, path);
}

void saveForLine(LibraryIndex& index,
                 TdbEintrag* entry,
                 const EntryDialogValues& values,
                 const EntryDialogValues* shown)
{
    if (entry != nullptr) {
        saveEditedEntry(index, *entry, values, shown);
    } else {
        saveNewEntry(index, values);
    }
}

TdbEintrag& saveNewEntry(LibraryIndex& index, const EntryDialogValues& values)
{
    // The file's folder may have gone while the dialog was open; say so instead of a bare
    // write error, and write nothing.
    const std::string_view folder = folderPart(values.inifile);
    if (!values.inifile.empty() && !isDirectory(std::string(folder))) {
        throw Error(missingFolderMessage(folder));
    }
    writeEntryKeys(index, values, nullptr);

    // From here the entry is on disk: the index must show it whatever happens to filelist.txt.
    std::optional<Error> fileListError;
    if (!fileListNames(index, values.inifile)) {
        // Against the list on disk, which another process may have added to since this one read it.
        try {
            addToFileList(index.FilelistPath,
                          values.inifile,
                          index.FileList,
                          [&index](std::string_view line, std::string_view path) {
                              return index.collator->equal(line, path);
                          });
        } catch (const Error& e) {
            fileListError = e;
        }
        index.FileList.push_back(values.inifile);
    }

    auto entry = std::make_unique<TdbEintrag>();
    entry->setBauteil(values.bauteil);
    entry->setDescr(values.beschreibung);
    entry->setPinout(values.anschluss);
    entry->setURL(values.url);
    entry->setInifile(values.inifile);
    entry->setPdfName(values.datenblatt);
    index.Entries.push_back(std::move(entry));
    index.touch();
    if (fileListError) {
        throw *fileListError;
    }
    return *index.Entries.back();
}

}  // namespace dsl
