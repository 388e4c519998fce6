#pragma once

// Which library folder the window and the command-line tool open. The program was made to sit in
// its library folder (the portable use); installed from a package it sits in a system folder,
// where it must never write, and opens the user's library instead: the folder given on the
// command line, the one used last, or, on the very first start of the window, one the user picks.

#include <functional>
#include <optional>
#include <string>

namespace dsl {

// The name of the file, in the settings folder, that remembers the library used last.
inline constexpr const char* kSettingsFileName = "datenblatt.conf";
// Its one key; the value is the folder's path as bytes, up to the end of the line.
inline constexpr const char* kLibraryKey = "Bibliothek=";

// Everything the choice depends on besides the folders themselves.
struct LibraryStart
{
    // The running program's folder, absolute.
    std::string executableDir;
    // The FOLDER argument as given (relative to the current folder or absolute); none without one.
    std::optional<std::string> argument;
    // The folder that holds kSettingsFileName ($XDG_CONFIG_HOME/datenblatt); empty when there is
    // no home to keep it in, and nothing is then remembered.
    std::string settingsDir;
    // Relative to executableDir: the folder that a package installs next to the program
    // (share/datenblatt); when it exists, the executable's folder is an installation, not a library.
    std::string installDataDir;
};

enum class LibrarySource { Argument, ExecutableFolder, Remembered, Chosen };

struct LibraryChoice
{
    // Absolute, canonical (no symbolic links), with trailing "/".
    std::string folder;
    LibrarySource source;
};

struct LibraryChoiceHooks
{
    // Asks the user for a folder, starting in `startFolder`; std::nullopt when they cancel.
    std::function<std::optional<std::string>(const std::string& startFolder)> chooseFolder;
    // Shows a message (German, complete) and returns once the user has read it.
    std::function<void(const std::string& message)> tell;
};

// True for "/" and folders of the operating system and its packages (/usr, /etc, /var, /run
// except removable media under /run/media, ...). `folder` is absolute and canonical; a trailing
// "/" is optional.
bool isSystemFolder(const std::string& folder);

// Decides which library opens, asking through `hooks` where needed, and remembers a folder given
// as the argument or chosen by the user in settingsDir. In order:
//   1. the argument, when given: it must be an existing folder that is not a system folder;
//   2. the executable's folder, when it is a library: it holds datasheet_config.ini or
//      filelist.txt, or it is writable by this user and neither a system folder nor an
//      installation; never a system folder;
//   3. the remembered library, when it is still a folder and not a system folder (otherwise the
//      user is told and asked);
//   4. the chooser, asked again after a system folder.
// Returns std::nullopt when the user cancels the chooser. Throws dsl::Error for an argument that
// is missing, not a folder or a system folder. A library that cannot be remembered (settings
// folder not writable) is still opened; the user is told why it will not be remembered.
std::optional<LibraryChoice> chooseLibrary(const LibraryStart& start, const LibraryChoiceHooks& hooks);

// The library that the command-line tool opens without --dir, by the window's rules 2 and 3 of
// chooseLibrary: the executable's folder when it is a library, else the remembered library when
// it is still a folder and not a system folder. It asks nothing and remembers nothing. Throws
// dsl::Error with a message naming --dir when neither is there:
//   "Keine Bibliothek gewählt: Der Ordner des Programms ist keine, und keine zuletzt benutzte ist
//    bekannt. Den Ordner der Bibliothek mit --dir ORDNER angeben."
LibraryChoice chooseLibraryWithoutAsking(const LibraryStart& start);

// True when the library `folder` (absolute; need not exist) must be opened read-only although
// this user may write it: a system folder, or a folder of the installation the program runs from
// (its own folder and the package's data folder, which holds the installed demo), so that nothing
// is ever written into what the package manager owns.
bool isProtectedLibraryFolder(const std::string& folder, const LibraryStart& start);

// The library remembered in `settingsDir`, as written there; std::nullopt when none is.
std::optional<std::string> rememberedLibrary(const std::string& settingsDir);

// $XDG_CONFIG_HOME/datenblatt when that variable holds an absolute path, else
// $HOME/.config/datenblatt; empty when neither is set.
std::string defaultSettingsDir();

// $XDG_CACHE_HOME/datenblatt when that variable holds an absolute path, else
// $HOME/.cache/datenblatt; empty when neither is set. Files made afresh each time go there when
// the library may not hold them (the online search page of a read-only library).
std::string defaultCacheDir();

// Creates `folder` and the folders above it that are missing, each private to this user (0700,
// as the XDG base directories ask). Throws Error(msgCannotCreate(fileInIt)) when one cannot be
// made, naming the file that was to go there.
void makePrivateFolders(const std::string& folder, const std::string& fileInIt);

}  // namespace dsl
