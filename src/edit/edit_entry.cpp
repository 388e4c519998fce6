#include "edit/edit_entry.h"

#include "index/component_ini.h"
#include "index/db_eintrag.h"
#include "index/filelist.h"
#include "index/library_index.h"
#include "platform/collate.h"
#include "platform/error.h"
#include "platform/fs.h"
#include "platform/ini_profile.h"
#include "platform/real_path.h"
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

// The fields in the order they are written: the section name, then Descr, PDF, pinout and URL.
constexpr std::array<const char*, 5> kFieldLabels = {
    "Bauteilbezeichnung",
    "Beschreibung",
    "Datenblattdatei",
    "Anschlussbild",
    "Original-URL des Datenblatts",
};

std::string* fieldOf(EntryDialogValues& v, std::size_t field)
{
    const std::array<std::string*, 5> fields = {
        &v.bauteil, &v.beschreibung, &v.datenblatt, &v.anschluss, &v.url};
    return fields.at(field);
}

const std::string* fieldOf(const EntryDialogValues& v, std::size_t field)
{
    const std::array<const std::string*, 5> fields = {
        &v.bauteil, &v.beschreibung, &v.datenblatt, &v.anschluss, &v.url};
    return fields.at(field);
}

// What writeEntryKeys wrote: the values in the file's encoding, and per dialog field (0 the
// designation, then Descr, PDF, pinout, URL) whether its key was written.
struct WrittenKeys
{
    EntryDialogValues values;
    std::array<bool, 5> written;
};

// A line break would end the section or key line and start lines of its own in the INI file
// (a new section, a key of another entry); a NUL would cut the file off for every reader. Such
// a value is never written.
void refuseLineBreaks(const EntryDialogValues& v)
{
    const std::array<NamedValue, 5> fields{{
        {kFieldLabels[0], &v.bauteil},
        {kFieldLabels[1], &v.beschreibung},
        {kFieldLabels[2], &v.datenblatt},
        {kFieldLabels[3], &v.anschluss},
        {kFieldLabels[4], &v.url},
    }};
    for (const NamedValue& f : fields) {
        if (hasLineBreakOrNul(*f.value)) {
            throw Error(std::string("Das Feld \"") + f.label
                        + "\" enthält einen Zeilenumbruch oder ein NUL-Zeichen; der Eintrag wird nicht nach "
                        + v.inifile + " gespeichert");
        }
    }
}

// The designation is the section's name. An empty one (blanks only, too) gives a section "[]"
// that no search ever lists again; '[' and ']' end the section line early or make it read as
// another name, and '=' makes it read as a key. Typing cannot put them there, a paste or the
// command line can. A designation saved before is left as it is, so an old entry of such a name
// can still be edited.
void refuseBadDesignation(const EntryDialogValues& v, bool sameSection)
{
    if (trimView(v.bauteil).empty()) {
        throw Error("Die Bauteilbezeichnung ist leer; der Eintrag wird nicht nach " + v.inifile
                    + " gespeichert");
    }
    const std::size_t bad = v.bauteil.find_first_of("[]=");
    if (bad != std::string::npos && !sameSection) {
        throw Error("Die Bauteilbezeichnung \"" + v.bauteil + "\" enthält das Zeichen \"" + v.bauteil[bad]
                    + "\", das in einer Bezeichnung nicht stehen darf; der Eintrag wird nicht nach "
                    + v.inifile + " gespeichert");
    }
}

std::string outsideLibraryMessage(const std::string& inifile, const std::string& appDir)
{
    return "Die Datei " + inifile + " liegt nicht im Ordner der Bibliothek " + appDir
           + "; der Eintrag wird dort nicht gespeichert";
}

std::string missingFolderMessage(std::string_view folder)
{
    return "Der Ordner " + std::string(folder)
           + " existiert nicht (mehr); dort kann kein Datenbankeintrag gespeichert werden";
}

std::string
unheldCharacterMessage(const char* label, const std::string& character, const std::string& inifile)
{
    return std::string("Das Feld \"") + label + "\" enthält das Zeichen \"" + character
           + "\", das Windows-1252 nicht kennt; " + inifile
           + " ist in Windows-1252 geschrieben, darum wird der Eintrag nicht gespeichert";
}

// A field's text (read by the one rule: the dialog gives UTF-8, a value kept from the file may
// be Windows-1252) in the encoding of the INI file it goes into. One file keeps one encoding:
// a section in another would read as Windows-1252 garbage, or turn the whole file into it.
std::string
inFileEncoding(const std::string& text, std::size_t field, TextEncoding file, const std::string& inifile)
{
    if (file == TextEncoding::Utf8) {
        return textToUtf8(text);
    }
    Windows1252Text w = textToWindows1252(text);
    if (!w.unheld.empty()) {
        throw Error(unheldCharacterMessage(kFieldLabels.at(field), w.unheld.front().second, inifile));
    }
    return std::move(w.bytes);
}

// Steps shared by editing and adding: refuse what would corrupt the file, then the four keys in
// one replacement of the file, so that a failure leaves no half-written entry behind. With
// `shown` (what the dialog was filled with) and the same section, only the keys the user changed
// are written: the file is re-read under its lock, so another user's change of another key of
// the same entry stays. Returns the values as written, in the file's encoding, and which keys
// were written.
WrittenKeys
writeEntryKeys(const LibraryIndex& index, const EntryDialogValues& v, const EntryDialogValues* shown)
{
    refuseLineBreaks(v);
    if (v.inifile.empty()) {
        throw Error(msgCannotWrite(v.inifile));
    }
    // A list of another folder (a library copied or moved) or a link could name a file of
    // another library: an edit there would change that library behind the user's back.
    if (!liesInsideFolder(v.inifile, index.AppDir)) {
        throw Error(outsideLibraryMessage(v.inifile, index.AppDir));
    }
    const bool sameSection = shown != nullptr && index.collator->equal(v.bauteil, shown->bauteil);
    refuseBadDesignation(v, sameSection);
    WrittenKeys out{v, {}};
    std::vector<std::pair<std::string, std::string>> keys;
    std::vector<std::size_t> fieldOfPair = {0};  // the dialog field of the section name, then of each pair
    const auto add = [&](const char* key, std::size_t field) {
        const std::string& value = *fieldOf(out.values, field);
        if (!sameSection || value != *fieldOf(*shown, field)) {
            keys.emplace_back(key, value);
            fieldOfPair.push_back(field);
            out.written.at(field) = true;
        }
    };
    add(component_ini::kWriteDescr, 1);
    add(component_ini::kWritePdf, 2);
    add(component_ini::kWritePinout, 3);
    add(component_ini::kWriteUrl, 4);
    IniProfile ini(v.inifile, index.collator, IniDialect::ComponentIni);
    ini.writeStrings(v.bauteil, keys, [&](std::size_t i, const std::string& text, TextEncoding file) {
        const std::size_t field = fieldOfPair.at(i);
        std::string bytes = inFileEncoding(text, field, file, v.inifile);
        *fieldOf(out.values, field) = bytes;
        return bytes;
    });
    return out;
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
    // A new designation goes into a section of its own; one that the file holds already belongs
    // to another entry, whose keys the save would overwrite without a word.
    if (!values.inifile.empty() && !trimView(values.bauteil).empty()
        && !index.collator->equal(values.bauteil, entry.Bauteil())
        && (shown == nullptr || !index.collator->equal(values.bauteil, shown->bauteil))
        && isFile(values.inifile)
        && IniProfile(values.inifile, index.collator, IniDialect::ComponentIni)
               .sectionHasKeys(values.bauteil)) {
        throw Error("Die Bauteilbezeichnung \"" + values.bauteil + "\" gibt es in " + values.inifile
                    + " schon; der Eintrag wird nicht gespeichert, damit jener Eintrag bleibt, wie er ist");
    }
    // The record holds what the file holds, as the next start will load it; a key left alone
    // keeps the record's value.
    const WrittenKeys out = writeEntryKeys(index, values, shown);
    if (out.written[1]) {
        entry.setDescr(out.values.beschreibung);
    }
    if (out.written[2]) {
        entry.setPdfName(out.values.datenblatt);
    }
    if (out.written[3]) {
        entry.setPinout(out.values.anschluss);
    }
    if (out.written[4]) {
        entry.setURL(out.values.url);
    }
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
    const EntryDialogValues written = writeEntryKeys(index, values, nullptr).values;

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
    entry->setBauteil(written.bauteil);
    entry->setDescr(written.beschreibung);
    entry->setPinout(written.anschluss);
    entry->setURL(written.url);
    entry->setInifile(values.inifile);
    entry->setPdfName(written.datenblatt);
    index.Entries.push_back(std::move(entry));
    index.touch();
    if (fileListError) {
        throw *fileListError;
    }
    return *index.Entries.back();
}

}  // namespace dsl
