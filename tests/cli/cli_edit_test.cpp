// datenblatt-cli edit on a small library in a temporary folder: the same saving as the dialog.

#include "cli/cli_run.h"
#include "support/temp_tree.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using dsl::test::CliRun;
using dsl::test::readFile;
using dsl::test::runCli;
using dsl::test::TempTree;

// The library holds both kinds of search result the edit command handles: LM317 has an INI entry
// and a PDF, while ne555 is only a file without an entry. Each test gets a fresh fixture and so
// starts from these same three files.
class CliEditTest : public ::testing::Test
{
protected:
    CliEditTest()
    {
        // The file spells its keys in lower case and has no pinout or URL line, so the tests can
        // tell which spelling is kept and which keys get added. The returned path is the one
        // expected in the program's messages.
        ini = tree.write("regler/datenblatt_k.ini",
                         "; Regler\r\n[LM317]\r\ndescr=einstellbar\r\npdf=lm317.pdf\r\n");
        tree.write("regler/lm317.pdf", "%PDF");
        tree.write("timer/ne555.pdf", "%PDF");
    }

    CliRun cli(const std::vector<std::string>& args) { return runCli(tree.root(), args); }

    TempTree tree;
    std::string ini;
};

TEST_F(CliEditTest, EditsTheEntryOfTheFoundLine)
{
    const CliRun r = cli({"edit",
                          "--search",
                          "lm317",
                          "--line",
                          "1",
                          "--set",
                          "Descr=Spannungsregler",
                          "--set",
                          "URL=http://example.invalid/lm317"});
    ASSERT_EQ(r.status, 0) << r.err;
    // The printout uses the program's own key spelling and lists all the fields, while the file
    // below keeps its lower-case "descr" and "pdf".
    EXPECT_EQ(r.out,
              "Eintrag bearbeitet\nInifile=" + ini
                  + "\nBauteil=LM317\nDescr=Spannungsregler\nPDF=lm317.pdf\npinout=\nURL=http://"
                    "example.invalid/lm317\n");
    // Only the two keys changed are written; the unchanged empty pinout gets no line.
    EXPECT_EQ(readFile(ini),
              "; Regler\r\n[LM317]\r\ndescr=Spannungsregler\r\npdf=lm317.pdf\r\n"
              "URL=http://example.invalid/lm317\r\n");

    // The next start loads what was saved: a search finds the new description.
    const CliRun again = cli({"edit", "--search", "spannungs", "--line", "1"});
    ASSERT_EQ(again.status, 0) << again.err;
    EXPECT_NE(again.out.find("Descr=Spannungsregler\n"), std::string::npos) << again.out;
}

TEST_F(CliEditTest, AddsAnEntryForAFileLine)
{
    const CliRun r = cli({"edit", "--search", "ne555", "--line", "1", "--set", "Descr=Zeitgeber"});
    ASSERT_EQ(r.status, 0) << r.err;
    const std::string newIni = tree.path("timer/datenblatt_k.ini");
    EXPECT_EQ(r.out,
              "Eintrag angelegt\nInifile=" + newIni
                  + "\nBauteil=ne555\nDescr=Zeitgeber\nPDF=ne555.pdf\npinout=\nURL=\n");
    // Unlike an edited entry, a new one gets all its keys written, the empty pinout and URL
    // included.
    EXPECT_EQ(readFile(newIni), "[ne555]\r\nDescr=Zeitgeber\r\nPDF=ne555.pdf\r\npinout=\r\nURL=\r\n");
    // Later starts read filelist.txt instead of walking the folders, so an INI file missing from
    // the list would not be loaded.
    const std::string list = readFile(tree.path("filelist.txt"));
    EXPECT_NE(list.find(newIni + "\r\n"), std::string::npos) << list;
}

// Fault seen: "edit ... --set Bauteil=LM337" wrote LM317's values over the keys of LM337 in the same
// file without a word.
TEST_F(CliEditTest, RenamingOntoAnExistingDesignationIsRefused)
{
    // This replaces the fixture's file under the same path, so `ini` still names it.
    tree.write("regler/datenblatt_k.ini",
               "[LM317]\r\ndescr=einstellbar\r\npdf=lm317.pdf\r\n[LM337]\r\ndescr=negativ\r\n");
    const std::string before = readFile(ini);
    // The second spelling shows that designations are compared without regard to case: "lm337"
    // clashes with [LM337] too.
    for (const char* name : {"LM337", "lm337"}) {
        SCOPED_TRACE(name);
        const CliRun r =
            cli({"edit", "--search", "lm317", "--line", "1", "--set", std::string("Bauteil=") + name});
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(
            r.err,
            "Die Bauteilbezeichnung \"" + std::string(name) + "\" gibt es in " + ini
                + " schon; der Eintrag wird nicht gespeichert, damit jener Eintrag bleibt, wie er ist.\n");
        // Comparing the whole file also catches a partial write, such as a changed LM317 entry
        // beside an untouched LM337.
        EXPECT_EQ(readFile(ini), before);
    }
    // A designation the file does not hold yet is saved, and so is the entry's own in another case.
    EXPECT_EQ(cli({"edit", "--search", "lm317", "--line", "1", "--set", "Bauteil=LM350"}).status, 0);
    EXPECT_NE(readFile(ini).find("[LM350]\r\n"), std::string::npos);
    EXPECT_EQ(cli({"edit", "--search", "lm317", "--line", "1", "--set", "Bauteil=lm317", "--set", "Descr=x"})
                  .status,
              0);
}

TEST_F(CliEditTest, RefusesWhatTheDialogWouldNotSave)
{
    struct Case
    {
        const char* name;
        std::vector<std::string> args;
        // 2 stands for a command line that is not accepted, 1 for a valid command whose edit is
        // refused.
        int status;
        // The expected start of stderr; when empty, the text is not checked, only the status.
        std::string err;
    };

    // The table is built inside the test because several messages contain the fixture's `ini`
    // path. In the bracket case the argument is split at its first "=" only: "Bauteil=[NE555]=X]"
    // gives the designation "[NE555]=X]", as the message shows. A designation of one blank counts
    // as empty.
    const std::vector<Case> cases = {
        {"no line",
         {"edit", "--search", "lm317"},
         2,
         "datenblatt-cli: edit braucht --search TEXT und --line N\n"},
        {"line zero", {"edit", "--search", "lm317", "--line", "0"}, 2, ""},
        {"unknown key", {"edit", "--search", "lm317", "--line", "1", "--set", "Inifile=x"}, 2, ""},
        {"line past the results (entry, file name and path: three lines)",
         {"edit", "--search", "lm317", "--line", "99"},
         1,
         "Die Suche nach \"lm317\" ergab 3 Zeilen, Zeile 99 gibt es nicht.\n"},
        {"empty designation",
         {"edit", "--search", "lm317", "--line", "1", "--set", "Bauteil= "},
         1,
         "Die Bauteilbezeichnung ist leer; der Eintrag wird nicht nach " + ini + " gespeichert.\n"},
        {"bracket in the designation",
         {"edit", "--search", "lm317", "--line", "1", "--set", "Bauteil=[NE555]=X]"},
         1,
         "Die Bauteilbezeichnung \"[NE555]=X]\" enthält das Zeichen \"[\", das in einer Bezeichnung nicht "
         "stehen darf; der Eintrag wird nicht nach "
             + ini + " gespeichert.\n"},
        {"line break in a value",
         {"edit", "--search", "lm317", "--line", "1", "--set", "Descr=a\nb"},
         1,
         "Das Feld \"Beschreibung\" enthält einen Zeilenumbruch oder ein NUL-Zeichen; der Eintrag wird nicht "
         "nach "
             + ini + " gespeichert.\n"},
    };
    const std::string before = readFile(ini);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const CliRun r = cli(c.args);
        EXPECT_EQ(r.status, c.status);
        EXPECT_EQ(r.out, "");
        if (!c.err.empty()) {
            // Only the beginning is compared, so a usage error may go on with further text. If
            // stderr is shorter than expected, the comparison still fails.
            EXPECT_EQ(r.err.substr(0, c.err.size()), c.err);
        }
        // The cases share one library, so each refusal has to leave the INI file as it was for the
        // next case to start from the same state.
        EXPECT_EQ(readFile(ini), before);
    }
}

}  // namespace
