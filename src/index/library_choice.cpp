/*
 * Picks the folder that opens as the library and keeps the last pick in a small settings file.
 * Folders named by the argument, the settings file or the chooser pass through checkFolder, which
 * resolves links, refuses system folders and returns either a path or a German problem text. The
 * callers differ in what they do with that text: throw it, or show it and go on to the chooser.
 * remember and rememberedLibrary share the settings file, so the line format written by one must
 * stay readable by the other.
 */
#include "index/library_choice.h"

#include "index/config.h"
#include "index/filelist.h"
#include "platform/error.h"
#include "platform/fs.h"
#include "platform/text.h"

#include <array>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <string_view>

#include <sys/stat.h>
#include <unistd.h>

namespace dsl {

namespace {

// The canonical absolute form of an existing path, without trailing "/" except for "/" itself;
// std::nullopt when it does not exist.
std::optional<std::string> canonical(const std::string& path)
{
    char* resolved = ::realpath(path.c_str(), nullptr);
    // Every failure of realpath ends up here, so a path below a folder this user may not search
    // also counts as not existing.
    if (resolved == nullptr) {
        return std::nullopt;
    }
    std::string result(resolved);
    std::free(resolved);  // NOLINT(cppcoreguidelines-no-malloc): realpath allocates with malloc
    return result;
}

// Puts the current folder in front of a relative path: with /home/u current, "lib" becomes
// "/home/u/lib". Links and ".." are left in for canonical to resolve, and the path comes back
// unchanged when the current folder cannot be read.
std::string absolute(const std::string& path)
{
    if (!path.empty() && path.front() == '/') {
        return path;
    }
    std::array<char, PATH_MAX> cwd{};
    if (::getcwd(cwd.data(), cwd.size()) == nullptr) {
        return path;
    }
    return withTrailingSeparator(cwd.data()) + path;
}

// Matches whole path components: "/usr/lib" starts with "/usr", "/usrlocal" does not. `folder`
// must have no trailing "/", because the byte after the prefix has to be the separator. The size
// comparison comes first so that this byte exists.
bool startsWithFolder(std::string_view path, std::string_view folder)
{
    return path == folder
           || (path.size() > folder.size() && path.substr(0, folder.size()) == folder
               && path[folder.size()] == '/');
}

// Start folder for the chooser; an unset or relative HOME gives "/".
std::string homeFolder()
{
    const char* home = std::getenv("HOME");
    return home != nullptr && home[0] == '/' ? withTrailingSeparator(home) : std::string("/");
}

// The executable's folder is a library of its own (the portable use) only when the user keeps
// one there or could: files of a library, or a folder they may write that nobody installed.
bool executableFolderIsLibrary(const LibraryStart& start)
{
    const std::optional<std::string> folder = canonical(start.executableDir);
    if (!folder || isSystemFolder(*folder)) {
        return false;
    }
    const std::string dir = withTrailingSeparator(*folder);
    // Either file settles the question before the two tests below, so a library that is read-only
    // or has the data folder beside it is still recognised.
    if (isFile(dir + config::kFileName) || isFile(dir + kFilelistName)) {
        return true;
    }
    if (!start.installDataDir.empty() && isDirectory(dir + start.installDataDir)) {
        return false;
    }
    // access tests with the real user ID, and a folder on a read-only file system fails it too.
    return ::access(dir.c_str(), W_OK) == 0;
}

// Rule 2 of chooseLibrary: the executable's folder, when it is a library.
std::optional<LibraryChoice> executableFolderChoice(const LibraryStart& start)
{
    if (!executableFolderIsLibrary(start)) {
        return std::nullopt;
    }
    return LibraryChoice{withTrailingSeparator(*canonical(start.executableDir)),
                         LibrarySource::ExecutableFolder};
}

// Checks a folder the user named; returns its canonical form with trailing "/", or the reason
// it cannot be a library.
struct Checked
{
    // Empty when `problem` is set, and the other way round; callers test `problem` to tell the
    // cases apart.
    std::string folder;
    std::string problem;
};

// The problem texts carry no final full stop, because callers append their own punctuation and
// further sentences.
Checked checkFolder(const std::string& given)
{
    const std::string path = absolute(given);
    const std::optional<std::string> folder = canonical(path);
    if (!folder) {
        return {{}, "Den Ordner " + path + " gibt es nicht"};
    }
    if (!isDirectory(*folder)) {
        return {{}, path + " ist kein Ordner"};
    }
    // Tested on the resolved path, so a link in the home folder that points to /usr/share is
    // refused as well.
    if (isSystemFolder(*folder)) {
        return {{}, "Der Ordner " + *folder + " gehört zum System und kann keine Datenblatt-Bibliothek sein"};
    }
    return {withTrailingSeparator(*folder), {}};
}

// Lines of the settings file other than the library's, kept when it is rewritten.
std::string otherSettingLines(const std::optional<std::string>& text)
{
    std::string kept;
    if (!text) {
        return kept;
    }
    std::string_view rest(*text);
    while (!rest.empty()) {
        const std::size_t end = rest.find('\n');
        const std::string_view line = rest.substr(0, end);
        // substr stops at the end of the line, so a line shorter than the key just compares
        // unequal and is kept.
        if (line.substr(0, std::string_view(kLibraryKey).size()) != kLibraryKey) {
            // The line end is added even if the last line had none, so that the library line
            // appended by remember starts on a line of its own.
            kept.append(line).append("\n");
        }
        // Without the npos case, end + 1 would wrap to 0 and the loop would read the same last
        // line forever.
        rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
    }
    return kept;
}

void remember(const std::string& settingsDir, const std::string& folder, const LibraryChoiceHooks& hooks)
{
    if (settingsDir.empty()) {
        return;
    }
    // rememberedLibrary reads the value up to the next "\n", so such a name would come back cut
    // short.
    if (folder.find_first_of("\r\n") != std::string::npos) {
        hooks.tell(
            "Der Ordnername " + folder
            + " enthält einen Zeilenumbruch; die Bibliothek wird beim nächsten Start nicht wieder geöffnet");
        return;
    }
    const std::string path = withTrailingSeparator(settingsDir) + kSettingsFileName;
    try {
        const std::optional<std::string> old = tryReadWholeFile(path);
        // Nothing is written when the file already names this folder; a missing entry compares
        // unequal to any folder.
        if (rememberedLibrary(settingsDir) == folder) {
            return;
        }
        // The settings folder holds no more than this user's choice.
        makePrivateFolders(settingsDir, path);
        // Old library lines are all dropped and the new one goes last, so exactly one remains:
        // "Bibliothek=/a/" and "X=1" become "X=1" and "Bibliothek=/b/".
        writeFileAtomic(path, otherSettingLines(old) + kLibraryKey + folder + "\n", msgCannotCreate(path));
    } catch (const Error& e) {
        hooks.tell(std::string(e.what()) + "; die Bibliothek wird beim nächsten Start nicht wieder geöffnet");
    }
}

// Asks until the user picks a folder that can be a library, or cancels.
std::optional<std::string> askForFolder(const LibraryChoiceHooks& hooks)
{
    for (;;) {
        const std::optional<std::string> picked = hooks.chooseFolder(homeFolder());
        if (!picked) {
            return std::nullopt;
        }
        Checked checked = checkFolder(*picked);
        if (checked.problem.empty()) {
            return std::move(checked.folder);
        }
        // The loop ends only by a usable folder or a cancel; each new round starts in the home
        // folder again.
        hooks.tell(checked.problem);
    }
}

}  // namespace

// Works on the text alone and never looks at the disk, so a link into /usr is recognised only if
// the caller has resolved it.
bool isSystemFolder(const std::string& folder)
{
    std::string_view path(folder);
    while (path.size() > 1 && path.back() == '/') {
        path.remove_suffix(1);
    }
    if (path == "/" || path.empty()) {
        return true;
    }
    // Removable media are mounted under /run/media on some systems; a library on a stick is the
    // program's first use.
    if (startsWithFolder(path, "/run/media") && path != "/run/media") {
        // Must come before the list, where "/run" would match: /run/media/u/stick is allowed,
        // while /run/media itself falls through and is refused.
        return false;
    }
    static constexpr std::array<std::string_view, 14> kSystem = {"/bin",
                                                                 "/boot",
                                                                 "/dev",
                                                                 "/etc",
                                                                 "/lib",
                                                                 "/lib32",
                                                                 "/lib64",
                                                                 "/libx32",
                                                                 "/proc",
                                                                 "/run",
                                                                 "/sbin",
                                                                 "/sys",
                                                                 "/usr",
                                                                 "/var"};
    for (const std::string_view system : kSystem) {
        if (startsWithFolder(path, system)) {
            return true;
        }
    }
    return false;
}

std::optional<std::string> rememberedLibrary(const std::string& settingsDir)
{
    if (settingsDir.empty()) {
        return std::nullopt;
    }
    const std::optional<std::string> text =
        tryReadWholeFile(withTrailingSeparator(settingsDir) + kSettingsFileName);
    if (!text) {
        return std::nullopt;
    }
    const std::string_view key(kLibraryKey);
    std::string_view rest(*text);
    while (!rest.empty()) {
        const std::size_t end = rest.find('\n');
        const std::string_view line = rest.substr(0, end);
        // The strict ">" skips a key with nothing after it; the first line with a value wins.
        if (line.size() > key.size() && line.substr(0, key.size()) == key) {
            // Returned byte for byte and unchecked. The folder may have gone since, so callers
            // that open it run checkFolder first.
            return std::string(line.substr(key.size()));
        }
        rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
    }
    return std::nullopt;
}

std::string defaultSettingsDir()
{
    // Relative values are to be ignored (XDG base directory rules).
    const char* config = std::getenv("XDG_CONFIG_HOME");
    // An empty variable fails this test too and counts as unset.
    if (config != nullptr && config[0] == '/') {
        return withTrailingSeparator(config) + "datenblatt";
    }
    const char* home = std::getenv("HOME");
    if (home != nullptr && home[0] == '/') {
        return withTrailingSeparator(home) + ".config/datenblatt";
    }
    return {};
}

// Only builds the name; no folder is created here.
std::string defaultCacheDir()
{
    const char* cache = std::getenv("XDG_CACHE_HOME");
    if (cache != nullptr && cache[0] == '/') {
        return withTrailingSeparator(cache) + "datenblatt";
    }
    const char* home = std::getenv("HOME");
    if (home != nullptr && home[0] == '/') {
        return withTrailingSeparator(home) + ".cache/datenblatt";
    }
    return {};
}

// Works from the top down, since mkdir makes one level at a time: "/a/b" gives "/a", then "/a/b"
// once find returns npos. Folders already there keep their mode.
void makePrivateFolders(const std::string& folder, const std::string& fileInIt)
{
    for (std::size_t slash = 1; slash != std::string::npos;) {
        slash = folder.find('/', slash + 1);
        const std::string made = folder.substr(0, slash);
        // EEXIST is accepted because another process may create the folder between the test and
        // mkdir.
        if (!made.empty() && !isDirectory(made) && ::mkdir(made.c_str(), 0700) != 0 && errno != EEXIST) {
            throw Error(msgCannotCreate(fileInIt));
        }
    }
}

LibraryChoice chooseLibraryWithoutAsking(const LibraryStart& start)
{
    static constexpr const char* kNameIt = " Den Ordner der Bibliothek mit --dir ORDNER angeben.";
    if (std::optional<LibraryChoice> own = executableFolderChoice(start)) {
        return std::move(*own);
    }
    // An Error from reading the settings leaves this function, whereas chooseLibrary shows it and
    // goes on to the chooser.
    const std::optional<std::string> remembered = rememberedLibrary(start.settingsDir);
    if (!remembered) {
        throw Error(std::string("Keine Bibliothek gewählt: Der Ordner des Programms ist keine, und keine "
                                "zuletzt benutzte ist bekannt.")
                    + kNameIt);
    }
    const Checked checked = checkFolder(*remembered);
    if (!checked.problem.empty()) {
        throw Error("Die zuletzt benutzte Bibliothek lässt sich nicht öffnen: " + checked.problem + "."
                    + kNameIt);
    }
    return LibraryChoice{checked.folder, LibrarySource::Remembered};
}

bool isProtectedLibraryFolder(const std::string& folder, const LibraryStart& start)
{
    // A folder that does not exist yet is judged by its name; the start-up then says it is missing.
    std::string real = canonical(absolute(folder)).value_or(absolute(folder));
    while (real.size() > 1 && real.back() == '/') {
        real.pop_back();
    }
    if (isSystemFolder(real)) {
        return true;
    }
    const std::optional<std::string> exe = canonical(start.executableDir);
    if (!exe || start.installDataDir.empty()) {
        return false;
    }
    const std::optional<std::string> data = canonical(withTrailingSeparator(*exe) + start.installDataDir);
    // Without the data folder the program is not an installation, and its own folder stays
    // writable for the portable use.
    if (!data || !isDirectory(*data)) {
        return false;
    }
    // Both are tested because the data folder may resolve to a place outside the program's folder,
    // through ".." or a link. Subfolders of either are protected too.
    return startsWithFolder(real, *exe) || startsWithFolder(real, *data);
}

std::optional<LibraryChoice> chooseLibrary(const LibraryStart& start, const LibraryChoiceHooks& hooks)
{
    if (start.argument) {
        const Checked checked = checkFolder(*start.argument);
        // A bad argument ends the choice here; the later rules are not tried in its place.
        if (!checked.problem.empty()) {
            throw Error(checked.problem);
        }
        remember(start.settingsDir, checked.folder, hooks);
        return LibraryChoice{checked.folder, LibrarySource::Argument};
    }

    if (std::optional<LibraryChoice> own = executableFolderChoice(start)) {
        // Not remembered, so the settings file keeps the library used before.
        return own;
    }

    std::optional<std::string> remembered;
    try {
        remembered = rememberedLibrary(start.settingsDir);
    } catch (const Error& e) {
        // `remembered` stays empty after this, so the chooser follows.
        hooks.tell(e.what());
    }
    if (remembered) {
        const Checked checked = checkFolder(*remembered);
        if (checked.problem.empty()) {
            return LibraryChoice{checked.folder, LibrarySource::Remembered};
        }
        hooks.tell("Die zuletzt benutzte Bibliothek lässt sich nicht öffnen: " + checked.problem
                   + ". Bitte den Ordner der Bibliothek wählen");
    }

    std::optional<std::string> chosen = askForFolder(hooks);
    if (!chosen) {
        return std::nullopt;
    }
    // Has to run before the return, which moves the string out of `chosen`.
    remember(start.settingsDir, *chosen, hooks);
    return LibraryChoice{std::move(*chosen), LibrarySource::Chosen};
}

}  // namespace dsl
