// The library the command-line tool opens without asking, and the folders it must only read.

#include "index/library_choice.h"

#include "platform/error.h"
#include "support/temp_tree.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using dsl::Error;
using dsl::LibraryStart;
using dsl::test::TempTree;

// An installation as the package lays it out (bin/ beside share/datenblatt/ with the demo), a
// library of the user's and a settings folder, in one temporary tree.
struct Installed
{
    TempTree tree;
    LibraryStart start;

    Installed()
    {
        tree.write("usr/bin/datenblatt-cli", "");
        tree.write("usr/share/datenblatt/demo/datasheet_config.ini", "");
        tree.write("home/Bibliothek/regler_k.ini", "[LM317]\r\n");
        tree.mkdir("home/.config/datenblatt");
        start.executableDir = tree.path("usr/bin/");
        start.settingsDir = tree.path("home/.config/datenblatt");
        start.installDataDir = "../share/datenblatt";
    }

    void remember(const std::string& folder) const
    {
        tree.write("home/.config/datenblatt/datenblatt.conf", "Bibliothek=" + folder + "\n");
    }
};

TEST(LibraryChoice, ProtectedFoldersAreTheSystemsAndTheInstallations)
{
    const Installed in;

    struct Case
    {
        std::string folder;
        bool isProtected;
    };

    const Case cases[] = {
        {"/", true},
        {"/usr/share/datenblatt/demo/", true},
        {"/etc", true},
        {in.tree.path("usr/bin/"), true},
        {in.tree.path("usr/bin"), true},
        {in.tree.path("usr/share/datenblatt/demo"), true},
        // Through a name with ".." it is still the installation's.
        {in.tree.path("home/../usr/share/datenblatt/demo/"), true},
        {in.tree.path("home/Bibliothek/"), false},
        {in.tree.path("usr/share/anderes/"), false},
        // A folder that is not there is judged by its name.
        {"/home/anna/Bibliothek-fehlt/", false},
        {"/usr/fehlt/", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.folder);
        EXPECT_EQ(dsl::isProtectedLibraryFolder(c.folder, in.start), c.isProtected);
    }
    // Without an installation beside it, the program's own folder is the portable library.
    LibraryStart portable = in.start;
    portable.executableDir = in.tree.path("home/Bibliothek/");
    EXPECT_FALSE(dsl::isProtectedLibraryFolder(in.tree.path("home/Bibliothek/"), portable));
}

TEST(LibraryChoice, WithoutAskingTheInstallationIsNoLibraryAndTheOneUsedLastOpens)
{
    const Installed in;
    const auto message = [&] {
        try {
            (void)dsl::chooseLibraryWithoutAsking(in.start);
        } catch (const Error& e) {
            return std::string(e.what());
        }
        return std::string("(chosen)");
    };
    EXPECT_EQ(message(),
              "Keine Bibliothek gewählt: Der Ordner des Programms ist keine, und keine zuletzt benutzte ist "
              "bekannt. Den Ordner der Bibliothek mit --dir ORDNER angeben.");

    in.remember(in.tree.path("home/Bibliothek"));
    const dsl::LibraryChoice choice = dsl::chooseLibraryWithoutAsking(in.start);
    EXPECT_EQ(choice.folder, in.tree.path("home/Bibliothek/"));
    EXPECT_EQ(choice.source, dsl::LibrarySource::Remembered);

    in.remember("/usr/share");
    EXPECT_EQ(
        message(),
        "Die zuletzt benutzte Bibliothek lässt sich nicht öffnen: Der Ordner /usr/share gehört zum System "
        "und kann keine Datenblatt-Bibliothek sein. Den Ordner der Bibliothek mit --dir ORDNER angeben.");
    in.remember(in.tree.path("home/weg"));
    EXPECT_EQ(message(),
              "Die zuletzt benutzte Bibliothek lässt sich nicht öffnen: Den Ordner "
                  + in.tree.path("home/weg")
                  + " gibt es nicht. Den Ordner der Bibliothek mit --dir ORDNER angeben.");

    // A program folder that holds a library is the library, as for the window.
    LibraryStart portable = in.start;
    portable.executableDir = in.tree.path("home/Bibliothek/");
    in.tree.write("home/Bibliothek/datasheet_config.ini", "");
    EXPECT_EQ(dsl::chooseLibraryWithoutAsking(portable).source, dsl::LibrarySource::ExecutableFolder);
}

}  // namespace
