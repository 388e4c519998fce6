// datenblatt-cli: the library's index, search and editing from the shell, over the same core
// as the window.

#include "cli/commands.h"
#include "index/library_choice.h"
#include "platform/error.h"
#include "platform/text.h"

#include <array>
#include <climits>
#include <filesystem>
#include <iostream>

#include <unistd.h>

#ifndef DSL_VERSION
#error "DSL_VERSION comes from the project's version in CMake"
#endif
#ifndef DSL_INSTALL_DATA_FROM_BIN
#error "DSL_INSTALL_DATA_FROM_BIN comes from the installation folders in CMake"
#endif

namespace dsl::cli {

// Returns the status so that callers can report and leave in one statement.
int reportError(const std::string& message)
{
    std::cerr << errorBoxText(message) << '\n';
    return 1;
}

// Returns nothing, because the command goes on. The text is printed as given, without the
// errorBoxText step of reportError.
void reportWarning(const std::string& message)
{
    std::cerr << "Warnung: " << message << '\n';
}

// Status 2 lets a script tell a wrong call from a command that failed with 1.
int usageError(const std::string& message)
{
    std::cerr << "datenblatt-cli: " << message << "\n(datenblatt-cli --help zeigt die Befehle)\n";
    return 2;
}

}  // namespace dsl::cli

namespace {

// A raw string: line breaks and indentation are printed exactly as they stand here. The option
// parsing lives in the run functions, so a change to an option there needs its text changed here
// too.
constexpr const char* kHelp = R"(Aufruf: datenblatt-cli [--dir ORDNER] BEFEHL [ARGUMENTE]

Die Bibliothek ist ORDNER. Ohne --dir ist es der Ordner des Programms, wenn er eine
Bibliothek ist, sonst die zuletzt im Fenster benutzte. Ordner des Systems und der
Installation (auch die mitgelieferte Demo) werden nur gelesen: Suchen geht, Refresh
und edit werden abgelehnt, die Statistik wird nicht geschrieben.

Befehle:
  stats                      Startet wie das Fenster (schreibt dieselben Dateien) und gibt
                             die Statistik als key=value-Zeilen aus.
  refresh                    Start, dann den Dateibaum neu durchsuchen und filelist.txt
                             neu schreiben; gibt die Zahl der Dateien aus.
  search [--typing] [--ranking part-number|classic] TEXT
                             Start, dann eine Suche wie im Suchfeld; eine Zeile je Treffer,
                             Felder durch Tabulatoren getrennt:
                               E  Zeile  Inifile  PDF  Pinout   (Bauteileintrag)
                               N  Pfad                          (Dateiname)
                               P  Pfad                          (Pfad)
                               V  Pfad  Seite  Textausschnitt   (Volltext, wenn
                                                                 ein Index besteht)
                             --typing sucht jedes Präfix von TEXT der Reihe nach.
                             --ranking wählt die Reihenfolge für diesen Lauf statt
                             [Search] Ranking der Konfiguration (part-number:
                             Teilenummern zuerst).
  bench [--repeat N] [--typing] [--ranking part-number|classic] TEXT...
                             Misst die Suche je Tastendruck: TEXT<TAB>median_us<TAB>max_us.
  edit --search TEXT --line N [--set KEY=WERT]...
                             Sucht TEXT, dann bearbeitet Zeile N (ab 1) der Treffer wie der
                             Dialog "Datenbankeintrag" und speichert. KEY ist Bauteil,
                             Descr, PDF, pinout oder URL.
  fulltext [--jobs N]        Start, dann den Volltextindex der PDF-Dateien auf den neuen
                             Stand bringen (N Hilfsprozesse, sonst einer je Prozessor);
                             Fortschritt auf stderr, am Ende die Zahlen als key=value.
  --help                     Diese Hilfe.
  --version                  Die Version.
)";

// Asks the kernel for the path of the running program, so the result does not depend on the
// working directory or on how the program was called.
std::string executableFolder()
{
    std::array<char, PATH_MAX> buf{};
    // readlink adds no terminating zero, so the string below is built from the returned length. A
    // path longer than the buffer would be cut off without an error.
    const ssize_t n = ::readlink("/proc/self/exe", buf.data(), buf.size() - 1);
    // Where the link cannot be read, the current directory stands in for the program's folder.
    if (n <= 0) {
        return "./";
    }
    const std::string exe(buf.data(), static_cast<std::size_t>(n));
    return std::string(dsl::folderPart(exe));
}

}  // namespace

// Settles the library folder and its protection first, then hands the remaining arguments to one
// command, whose return value becomes the exit status.
int main(int argc, char** argv)
{
    std::vector<std::string> args(argv + 1, argv + argc);
    dsl::cli::Context ctx;
    std::size_t i = 0;
    // Answered before a folder is chosen, so help and version work where there is no library.
    if (i < args.size() && (args[i] == "--help" || args[i] == "-h")) {
        std::cout << kHelp;
        return 0;
    }
    if (i < args.size() && args[i] == "--version") {
        std::cout << "datenblatt-cli " DSL_VERSION "\n";
        return 0;
    }
    // Recognised only in front of the command. In "stats --dir X" it reaches runStats as an
    // argument and is refused there.
    if (i < args.size() && args[i] == "--dir") {
        if (i + 1 >= args.size()) {
            return dsl::cli::usageError("--dir braucht einen Ordner");
        }
        ctx.dir = args[i + 1];
        // Steps over the option and its value: with "--dir X stats", i is now 2 and args[2] is the
        // command.
        i += 2;
    }
    // Filled even when --dir is given, since the protection test below needs these folders too.
    dsl::LibraryStart start;
    start.executableDir = executableFolder();
    start.settingsDir = dsl::defaultSettingsDir();
    start.installDataDir = DSL_INSTALL_DATA_FROM_BIN;
    // An empty value, as in --dir "", ends up here as well and is treated like no --dir.
    if (ctx.dir.empty()) {
        // As the window chooses, without asking: the program's folder when it is a library,
        // else the one used last.
        try {
            ctx.dir = dsl::chooseLibraryWithoutAsking(start).folder;
        } catch (const std::exception& e) {
            return dsl::cli::reportError(dsl::userMessage(e));
        }
    } else if (ctx.dir.front() != dsl::kPathSeparator) {
        // The paths of filelist.txt must name the files from wherever the library is opened
        // next, as the window's do.
        std::error_code ec;
        // Run from /srv, "a/../lib" becomes "/srv/lib". The ".." is removed by text alone, without
        // following symbolic links. If the current directory cannot be determined, ec is set and
        // the folder stays as typed.
        const std::filesystem::path absolute = std::filesystem::absolute(ctx.dir, ec).lexically_normal();
        if (!ec) {
            ctx.dir = absolute.string();
        }
    }
    // Gives the form that Context promises: "/srv/lib" becomes "/srv/lib/", and a folder that
    // already ends in a separator is left alone.
    if (ctx.dir.back() != dsl::kPathSeparator) {
        ctx.dir += dsl::kPathSeparator;
    }
    // Asked only once the folder has its final form, and before any command runs, because
    // refuseWriteToProtected relies on this flag.
    ctx.readOnly = dsl::isProtectedLibraryFolder(ctx.dir, start);
    if (i >= args.size()) {
        return dsl::cli::usageError("kein Befehl angegeben");
    }
    const std::string command = args[i];
    // Everything after the command name, unchanged; each command checks its own arguments.
    const std::vector<std::string> rest(args.begin() + static_cast<std::ptrdiff_t>(i) + 1, args.end());
    try {
        // Needed a second time for calls such as "--dir X --help", which pass the early test
        // because --dir comes first.
        if (command == "--help" || command == "-h") {
            std::cout << kHelp;
            return 0;
        }
        if (command == "--version") {
            std::cout << "datenblatt-cli " DSL_VERSION "\n";
            return 0;
        }
        if (command == "stats") {
            return dsl::cli::runStats(ctx, rest);
        }
        if (command == "refresh") {
            return dsl::cli::runRefresh(ctx, rest);
        }
        if (command == "search") {
            return dsl::cli::runSearch(ctx, rest);
        }
        if (command == "bench") {
            return dsl::cli::runBench(ctx, rest);
        }
        if (command == "fulltext") {
            return dsl::cli::runFulltext(ctx, rest);
        }
        if (command == "edit") {
            return dsl::cli::runEdit(ctx, rest);
        }
    } catch (const std::exception& e) {
        // Catches what the commands let through. runEdit, for one, has no handler of its own, so
        // an exception from its search becomes an error message and status 1 here.
        return dsl::cli::reportError(dsl::userMessage(e));
    }
    // Reached only when no name matched, as each branch above returns.
    return dsl::cli::usageError("unbekannter Befehl: " + command);
}
