#pragma once

// Saving an edited or new component entry: the logic behind the entry dialog, without widgets.
// The dialog (and datenblatt-cli edit) only show and change EntryDialogValues; filling them and
// writing them back into the INI file and the index happen here.

#include <string>

namespace dsl {

struct LibraryIndex;
class TdbEintrag;

// The component INI file to use for `folder` (trailing separator): empty when the folder does
// not exist; else the first file named "*_k.ini" (case ignored, as the loader recognises them)
// in byte order of the names, in the case in which the folder holds it; else folder +
// "datenblatt_k.ini". Folders named like an INI file are passed over: saving into one could
// never succeed.
std::string FindIniFile(const std::string& folder);

// What the entry dialog shows and returns, as the core's bytes.
struct EntryDialogValues
{
    std::string inifile;       // LabelInifile: the INI file the entry is saved to
    std::string bauteil;       // EditBauteil: the designation, i.e. the INI section written
    std::string beschreibung;  // EditBeschreibung
    std::string datenblatt;    // EditDatenblatt: datasheet file name, relative to the INI's folder
    std::string anschluss;     // EditAnschluss: pinout picture file name, same folder
    std::string url;           // EditURL
    std::string baseDir;       // the dialog's BaseDir: where the picture chooser starts
    // The picture to preview when the dialog opens (BaseDir + pinout name, when that file
    // exists); empty for none.
    std::string previewPicture;
};

// The dialog's initial values for editing `entry`. BaseDir is the folder of the datasheet, and
// for an entry without one the folder of its INI file (where its files belong).
EntryDialogValues valuesForEntry(const TdbEintrag& entry);

// The initial values for adding an entry for the file `path`: the folder's INI file, the file
// name without its extension (from the last ".") trimmed as the designation, and Descr, pinout
// and URL of that section of the INI file if it has them. Throws Error when the file's folder
// does not exist (there is nowhere to save), or Error("Datei %s kann nicht geöffnet werden")
// when the INI file exists but cannot be read.
EntryDialogValues valuesForFile(const LibraryIndex& index, const std::string& path);

// Saves the dialog's values for `entry` (a record of index.Entries): the keys Descr, PDF,
// pinout and URL in section `values.bauteil` of `values.inifile`, in one atomic replacement of
// the file as it is on disk under its lock; then the record's Descr, Pinout, URL and PDF follow
// the values as written (its Bauteil and Inifile stay). With `shown`, the values the dialog was
// filled with, and a designation equal to the shown one (case ignored), only the keys whose values
// differ from the shown ones are written, so that another user's change of another key of the
// entry is kept; nothing is written when none differs. The values (read by the one rule, so UTF-8
// from the dialog) go into the file in its encoding: Windows-1252 for a file that is not valid
// UTF-8, else UTF-8 (also for a new file). Throws Error and changes nothing, on disk or in memory,
// when a value holds a line break or NUL, when a character has no Windows-1252 byte for such a
// file (the message names the field and the character), when the INI file does not really lie in
// the library folder index.AppDir, links resolved ("Die Datei %s liegt nicht im Ordner der
// Bibliothek %s; ..."), when the designation was changed to one whose section the file holds
// already ("Die Bauteilbezeichnung \"%s\" gibt es in %s schon; ..."), or when the write fails
// ("nach %s kann nicht geschrieben werden").
void saveEditedEntry(LibraryIndex& index,
                     TdbEintrag& entry,
                     const EntryDialogValues& values,
                     const EntryDialogValues* shown = nullptr);

// Saves the dialog's values as a new entry: the four keys as saveEditedEntry writes them; when no
// line of FileList names the INI path (case ignored), the path is appended to FileList and to
// filelist.txt as it is on disk, under the library's lock (addToFileList), so the lines other
// processes added meanwhile stay; a new record appended to Entries, which is returned. FileNames is not
// extended. Refusals and write failures as for saveEditedEntry. When filelist.txt cannot be
// written after the INI file was, the record is appended all the same (it is on disk) and then
// Error("Datei %s kann nicht erstellt werden") is thrown.
TdbEintrag& saveNewEntry(LibraryIndex& index, const EntryDialogValues& values);

// A result line as the dialog and the command line edit it: the line's entry (valuesForEntry,
// saveEditedEntry), or for a file line without one a new entry for the file `path`
// (valuesForFile, saveNewEntry).
EntryDialogValues valuesForLine(const LibraryIndex& index, const TdbEintrag* entry, const std::string& path);
void saveForLine(LibraryIndex& index,
                 TdbEintrag* entry,
                 const EntryDialogValues& values,
                 const EntryDialogValues* shown = nullptr);

}  // namespace dsl
