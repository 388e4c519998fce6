// datenblatt-cli edit: the entry dialog without a window. A search picks the line, the fields
// start as the dialog would show them, --set changes some, and the same core path saves them.

#include "cli/cli_startup.h"
#include "cli/commands.h"
#include "edit/edit_entry.h"
#include "index/db_eintrag.h"
#include "index/library_index.h"
#include "platform/error.h"
#include "platform/text.h"
#include "search/search.h"

#include <charconv>
#include <iostream>
#include <optional>

namespace dsl::cli {

namespace {

// The field a --set key names: the INI keys the dialog writes, and Bauteil for the section.
std::string* fieldFor(EntryDialogValues& v, const std::string& key)
{
    // Keys match whatever their ASCII case, so PDF, Pdf and pdf name the same field. The literals
    // below must stay lower case for that.
    const std::string k = toLowerAscii(key);
    if (k == "bauteil") {
        return &v.bauteil;
    }
    if (k == "descr") {
        return &v.beschreibung;
    }
    if (k == "pdf") {
        return &v.datenblatt;
    }
    if (k == "pinout") {
        return &v.anschluss;
    }
    if (k == "url") {
        return &v.url;
    }
    // Null marks an unknown key. runEdit tests for it while it parses, which is why its later loop
    // can dereference the result without asking again.
    return nullptr;
}

// Prints the values that were sent to the session, not a re-read of the file.
void printSaved(bool added, const EntryDialogValues& v)
{
    std::cout << (added ? "Eintrag angelegt\n" : "Eintrag bearbeitet\n") << "Inifile=" << v.inifile << '\n'
              << "Bauteil=" << v.bauteil << '\n'
              << "Descr=" << v.beschreibung << '\n'
              << "PDF=" << v.datenblatt << '\n'
              << "pinout=" << v.anschluss << '\n'
              << "URL=" << v.url << '\n';
}

}  // namespace

// Parses all arguments first, so a usage error returns 2 before the library is loaded. After that
// it loads, searches, overlays the --set values and saves; a failure on that way returns 1.
int runEdit(const Context& ctx, const std::vector<std::string>& args)
{
    std::optional<std::string> searchText;
    std::optional<std::size_t> lineNo;
    std::vector<std::pair<std::string, std::string>> sets;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        // One test for all three options: past it, each ++i below stays in range. An unknown last
        // argument still gets its own message further down.
        if (i + 1 >= args.size() && (a == "--search" || a == "--line" || a == "--set")) {
            return usageError(a + " braucht einen Wert");
        }
        if (a == "--search") {
            searchText = args[++i];
        } else if (a == "--line") {
            const std::string& n = args[++i];
            std::size_t value = 0;
            const auto [end, ec] = std::from_chars(n.data(), n.data() + n.size(), value);
            // The whole text must be a number: "3x" stops before the end, and a number too large
            // sets ec. Zero is refused because the line is used as lineNo - 1.
            if (ec != std::errc() || end != n.data() + n.size() || value == 0) {
                return usageError("--line braucht eine Zeilennummer ab 1, nicht " + n);
            }
            lineNo = value;
        } else if (a == "--set") {
            const std::string& kv = args[++i];
            // Only the first '=' splits: "Descr=a=b" sets Descr to "a=b", and "PDF=" sets PDF to
            // empty.
            const std::size_t eq = kv.find('=');
            // A throwaway target, used only to ask whether the key exists; the real values are
            // known after the search.
            EntryDialogValues probe;
            if (eq == std::string::npos || fieldFor(probe, kv.substr(0, eq)) == nullptr) {
                return usageError(
                    "--set braucht KEY=WERT mit KEY Bauteil, Descr, PDF, pinout oder URL, nicht " + kv);
            }
            // Kept in the order given, so when a key is repeated the last value wins.
            sets.emplace_back(kv.substr(0, eq), kv.substr(eq + 1));
        } else {
            return usageError("edit: unbekanntes Argument " + a);
        }
    }
    if (!searchText || !lineNo) {
        return usageError("edit braucht --search TEXT und --line N");
    }
    if (searchTextLength(*searchText) > kMaxSearchTextLength) {
        return usageError(searchTextTooLongMessage());
    }
    if (refuseWriteToProtected(ctx)) {
        return 1;
    }

    CliLibrary library(ctx);
    if (!library.start()) {
        return 1;
    }
    // Held until the function returns, because index is a reference into it.
    const std::shared_ptr<const LibrarySnapshot> snapshot = library.snapshot();
    const LibraryIndex& index = snapshot->index();
    FoundList found;
    snapshot->searcher().run(*searchText, found);
    // Lines count from 1: with 3 hits, 3 passes and reads found[2], while 4 is refused. An empty
    // result refuses every number.
    if (*lineNo > found.size()) {
        return reportError("Die Suche nach \"" + *searchText + "\" ergab " + std::to_string(found.size())
                           + " Zeilen, Zeile " + std::to_string(*lineNo) + " gibt es nicht");
    }
    const FoundLine& line = found[*lineNo - 1];
    // Stays unchanged beside values, since the save request carries both the fields as first shown
    // and the fields as wanted.
    const EntryDialogValues shown = valuesForLine(index, line.entry, line.text);
    EntryDialogValues values = shown;
    for (const auto& [key, value] : sets) {
        *fieldFor(values, key) = value;
    }

    // A hit without an entry has nothing to edit yet, so saving it counts as adding one.
    const bool adding = line.entry == nullptr;
    EntrySave request;
    request.entry = line.entry;
    request.path = line.text;
    request.values = values;
    request.shown = shown;
    library.session().saveEntry(std::move(request));
    // saveEntry returns no result; the outcome arrives as an event, and this waits for it.
    const SessionEvent saved = library.waitFor(SessionEventKind::EntrySaved);
    if (!saved.error.empty()) {
        // An added entry whose INI file was written but whose filelist.txt was not is saved all
        // the same; say what is on disk before the error.
        if (saved.savedAnyway) {
            printSaved(adding, values);
        }
        return reportError(saved.error);
    }
    printSaved(adding, values);
    return 0;
}

}  // namespace dsl::cli
