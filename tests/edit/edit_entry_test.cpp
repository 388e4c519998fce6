/*
 * Runs the filling and saving of the entry dialog against real files in a temporary library
 * folder. Dialog values come from a file line (valuesForFile) or a loaded record (valuesForEntry),
 * are changed as a user would change them, and go to saveNewEntry or saveEditedEntry. The tests
 * then compare the bytes of the INI file, filelist.txt and the LibraryIndex in memory. Failures
 * come from a write hook shared by the whole process, from file permissions, from links and from a
 * full tmpfs. The tests with several writers fork child processes, each with its own index over
 * the same files.
 */
#include "edit/edit_entry.h"

#include "index/component_ini.h"
#include "index/db_eintrag.h"
#include "index/filelist.h"
#include "index/library_index.h"
#include "index/online_page.h"
#include "index/walk.h"
#include "platform/collate.h"
#include "platform/error.h"
#include "platform/fs.h"
#include "platform/ini_memory.h"
#include "platform/ini_profile.h"
#include "platform/text.h"
#include "support/ini_sections.h"
#include "support/path_lines.h"
#include "support/temp_tree.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

namespace dsl {
namespace {

using test::folderEntries;
using test::readFile;
using test::sectionNames;
using test::TempTree;

// A library folder with an index as start-up leaves it: FileList from filelist.txt, FileNames
// built, one entry per section of the INI files written by the test.
class EditEntryTest : public ::testing::Test
{
protected:
    EditEntryTest()
        : collator("de_DE.UTF-8")
    {
        index.collator = &collator;
        index.AppDir = tree.root();
        index.FilelistPath = tree.path("filelist.txt");
    }

    // The write hook is global and the tests set lambdas that capture their own locals by
    // reference. A hook left in place would be called by the next test's first write, after those
    // locals are gone, so it is cleared here even when a test returned early.
    ~EditEntryTest() override { testing::setWriteFault(nullptr); }

    // Writes the list to disk first and reads it back through loadFileList, so that disk and
    // memory start out equal. FileNames is built last because it is derived from the list just
    // loaded. A test that later compares filelist.txt byte for byte has to call this before it
    // saves.
    void setFileList(const std::string& text)
    {
        tree.write("filelist.txt", text);
        loadFileList(index.FilelistPath, index.FileList);
        index.FileNames.rebuildFromList();
    }

    // Builds a record in memory only; the INI file isn't read or written, so the caller keeps the
    // arguments in step with the text it wrote. The reference points to the object owned by the
    // unique_ptr, not into the vector, so it stays valid when Entries grows and ends when the
    // record is removed. The URL isn't a parameter and must be set separately if the test needs
    // one.
    TdbEintrag& addLoadedEntry(const std::string& ini,
                               const std::string& bauteil,
                               const std::string& descr,
                               const std::string& pdfName,
                               const std::string& pinout)
    {
        auto e = std::make_unique<TdbEintrag>();
        e->setBauteil(bauteil);
        e->setDescr(descr);
        e->setInifile(ini);
        // An entry without a datasheet is modelled as a record on which setPdfName was not called
        // at all, rather than one given an empty name.
        if (!pdfName.empty()) {
            e->setPdfName(pdfName);
        }
        e->setPinout(pinout);
        index.Entries.push_back(std::move(e));
        return *index.Entries.back();
    }

    std::string iniValue(const std::string& ini, const std::string& section, const std::string& key)
    {
        return IniMemory::load(ini, &collator).readString(section, key, "<none>");
    }

    // Declared before index on purpose: the index, and the IniProfile some tests put into it, keep
    // a pointer to the collator. Members are destroyed in reverse order, so the index goes first
    // and the collator outlives its users.
    Collator collator;
    TempTree tree;
    LibraryIndex index;
};

// Two kinds of "nothing found" must stay apart. A folder that doesn't exist gives an empty string,
// while an existing folder without a component INI gives the path datenblatt_k.ini in it, a file
// that a later save may create.
TEST_F(EditEntryTest, FindIniFilePicksTheFolderComponentIniInItsOwnCase)
{
    EXPECT_EQ(FindIniFile(tree.path("fehlt/")), "");

    const std::string empty = tree.mkdir("leer");
    EXPECT_EQ(FindIniFile(empty), empty + "datenblatt_k.ini");

    // Byte order: "B" (0x42) sorts before "a"; the loader takes "_K.INI" as a component INI too.
    tree.write("zwei/a_k.ini", "");
    tree.write("zwei/B_K.INI", "");
    tree.write("zwei/c.ini", "");
    EXPECT_EQ(FindIniFile(tree.path("zwei/")), tree.path("zwei/B_K.INI"));

    // A folder that merely has the name of one could never be written.
    tree.mkdir("ordner/a_k.ini");
    // In byte order "a_k.ini", here a folder, comes before "z_k.ini". Getting the second one shows
    // that the folder is passed over and the search goes on, instead of ending with the default
    // name.
    tree.write("ordner/z_k.ini", "");
    EXPECT_EQ(FindIniFile(tree.path("ordner/")), tree.path("ordner/z_k.ini"));
}

TEST_F(EditEntryTest, FileLineProposesNameWithoutExtensionTrimmed)
{
    struct Case
    {
        const char* file;
        const char* bauteil;
    };

    // Only the last extension is cut, so "lm358.old.pdf" keeps ".old". Trimming has to come after
    // the cut: "  ne555 \t.pdf" first becomes "  ne555 \t" and then "ne555"; the other way round
    // the blank and tab before the dot would stay. ".pdf" leaves an empty designation, which a
    // save refuses until the user types one.
    const Case cases[] = {
        {"lm317.pdf", "lm317"},
        {"lm358.old.pdf", "lm358.old"},
        {"bc547 (npn).pdf", "bc547 (npn)"},
        {"  ne555 \t.pdf", "ne555"},
        {"liesmich", "liesmich"},
        {".pdf", ""},
    };
    // The folder must exist, or valuesForFile refuses. The files themselves aren't created: the
    // values are made from the path alone, and the datasheet field keeps the file name with its
    // blanks.
    tree.mkdir("regler");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        const EntryDialogValues v = valuesForFile(index, tree.path("regler/") + c.file);
        EXPECT_EQ(v.bauteil, c.bauteil);
        EXPECT_EQ(v.datenblatt, c.file);
        EXPECT_EQ(v.inifile, tree.path("regler/datenblatt_k.ini"));
        EXPECT_EQ(v.baseDir, tree.path("regler/"));
        EXPECT_EQ(v.beschreibung, "");
        EXPECT_EQ(v.previewPicture, "");
    }
}

// The section is found without regard to case: the file name proposes "lm317", the INI holds
// "[LM317]", and the proposed spelling is kept. The pdf key is the exception among the values
// read, since the line the user picked already names the datasheet; taking "alt.pdf" from the
// section would link the entry to a different file.
TEST_F(EditEntryTest, FileLineReadsDescrPinoutAndUrlButNotPdfFromTheSection)
{
    tree.write("regler/regler_k.ini",
               "[LM317]\r\ndescr=Spannungsregler\r\npdf=alt.pdf\r\npinout=lm317.jpg\r\nurl=http://x\r\n");
    const EntryDialogValues v = valuesForFile(index, tree.path("regler/lm317.pdf"));
    EXPECT_EQ(v.inifile, tree.path("regler/regler_k.ini"));
    EXPECT_EQ(v.bauteil, "lm317");
    EXPECT_EQ(v.beschreibung, "Spannungsregler");
    EXPECT_EQ(v.datenblatt, "lm317.pdf");
    EXPECT_EQ(v.anschluss, "lm317.jpg");
    EXPECT_EQ(v.url, "http://x");
}

TEST_F(EditEntryTest, FileLineInAVanishedFolderIsRefused)
{
    try {
        valuesForFile(index, tree.path("weg/lm317.pdf"));
        // FAIL leaves the test at once, which suits a single attempt. The tests that loop over
        // cases use ADD_FAILURE in the same place, so that one wrong case doesn't hide the results
        // of those after it.
        FAIL() << "no error";
    } catch (const Error& e) {
        EXPECT_EQ(std::string(e.what()),
                  "Der Ordner " + tree.path("weg/")
                      + " existiert nicht (mehr); dort kann kein Datenbankeintrag gespeichert werden");
    }
    // The refusal must not bring the folder back as a side effect, so its absence is checked after
    // the error.
    EXPECT_FALSE(std::filesystem::exists(tree.path("weg")));
}

// Shows where each value of an entry line comes from when parts are missing. The base folder is
// that of the INI file, so it is known even without a datasheet. The pinout name is passed on as
// stored, but the preview path is filled only when that picture exists on disk.
TEST_F(EditEntryTest, EntryLineFillsFromTheRecordAndUsesTheIniFolderWithoutDatasheet)
{
    const std::string ini = tree.write("regler/datenblatt_k.ini", "");
    tree.write("regler/lm317.jpg", "x");
    const TdbEintrag& withPdf = addLoadedEntry(ini, "LM317", "Regler", "lm317.pdf", "lm317.jpg");
    EntryDialogValues v = valuesForEntry(withPdf);
    EXPECT_EQ(v.inifile, ini);
    EXPECT_EQ(v.bauteil, "LM317");
    EXPECT_EQ(v.beschreibung, "Regler");
    EXPECT_EQ(v.datenblatt, "lm317.pdf");
    EXPECT_EQ(v.anschluss, "lm317.jpg");
    EXPECT_EQ(v.baseDir, tree.path("regler/"));
    EXPECT_EQ(v.previewPicture, tree.path("regler/lm317.jpg"));

    // The picture "fehlt.jpg" was not written by this test, and the datasheet is left out as well,
    // so the folder can come only from the INI path.
    const TdbEintrag& noPdf = addLoadedEntry(ini, "LM7805", "Regler", "", "fehlt.jpg");
    v = valuesForEntry(noPdf);
    EXPECT_EQ(v.datenblatt, "");
    EXPECT_EQ(v.baseDir, tree.path("regler/"));
    EXPECT_EQ(v.previewPicture, "") << "a missing picture is no preview";
}

// Saves without passing the values the dialog was first filled with. Tests further down pass them
// as a fourth argument, and then only the keys whose values differ from them are written to an
// existing section.
TEST_F(EditEntryTest, EditingWritesTheFourKeysAndUpdatesTheRecord)
{
    const std::string ini = tree.write("regler/datenblatt_k.ini",
                                       "[LM317]\r\ndescr=alt\r\npdf=lm317.pdf\r\n[LM7805]\r\ndescr=fest\r\n");
    setFileList(ini + "\r\n");
    TdbEintrag& e = addLoadedEntry(ini, "LM317", "alt", "lm317.pdf", "");
    // The count is compared with "greater than", so the test requires that a save moves it but not
    // by how much. The failure tests require the opposite: a save whose INI write fails leaves it
    // as it was.
    const std::uint64_t before = index.changeCount;

    EntryDialogValues v = valuesForEntry(e);
    v.beschreibung = "Spannungsregler";
    v.anschluss = "lm317.jpg";
    v.url = "http://example.invalid/lm317";
    saveEditedEntry(index, e, v);

    EXPECT_EQ(iniValue(ini, "LM317", "descr"), "Spannungsregler");
    EXPECT_EQ(iniValue(ini, "LM317", "pdf"), "lm317.pdf");
    EXPECT_EQ(iniValue(ini, "LM317", "pinout"), "lm317.jpg");
    EXPECT_EQ(iniValue(ini, "LM317", "url"), "http://example.invalid/lm317");
    EXPECT_EQ(iniValue(ini, "LM7805", "descr"), "fest");

    EXPECT_EQ(e.Descr(), "Spannungsregler");
    EXPECT_EQ(e.Pinout(), "lm317.jpg");
    EXPECT_EQ(e.URL(), "http://example.invalid/lm317");
    // The dialog holds the bare name "lm317.pdf", while PDF() returns the full path. Storing the
    // dialog value must not lose the folder, or the datasheet could no longer be opened after an
    // edit of some other field.
    EXPECT_EQ(e.PDF(), tree.path("regler/lm317.pdf")) << "an unchanged datasheet still opens";
    EXPECT_EQ(e.Bauteil(), "LM317");
    EXPECT_EQ(e.Inifile(), ini);
    EXPECT_GT(index.changeCount, before);
    EXPECT_EQ(readFile(index.FilelistPath), ini + "\r\n") << "editing never touches filelist.txt";
}

// A changed designation behaves as a copy on disk: "[LM317]" keeps "alt" and a new "[LM317T]" gets
// "neu". In memory there is still one record, which takes the new description under its old
// designation, so until the next load it doesn't match either section completely.
TEST_F(EditEntryTest, ChangedDesignationWritesANewSectionAndKeepsTheOld)
{
    const std::string ini = tree.write("regler/datenblatt_k.ini", "[LM317]\r\ndescr=alt\r\n");
    TdbEintrag& e = addLoadedEntry(ini, "LM317", "alt", "lm317.pdf", "");
    EntryDialogValues v = valuesForEntry(e);
    v.bauteil = "LM317T";
    v.beschreibung = "neu";
    saveEditedEntry(index, e, v);

    const IniMemory file = IniMemory::load(ini, &collator);
    EXPECT_EQ(sectionNames(file), (std::vector<std::string>{"LM317", "LM317T"}));
    EXPECT_EQ(file.readString("LM317", "descr", ""), "alt");
    EXPECT_EQ(file.readString("LM317T", "descr", ""), "neu");
    EXPECT_EQ(e.Bauteil(), "LM317") << "the record keeps its designation until the next start";
    EXPECT_EQ(e.Descr(), "neu");
}

// Sections are matched without regard to case, so "lm317" finds "[LM317]" and no second section
// appears. The header keeps the spelling it had in the file; only the value below it changes.
TEST_F(EditEntryTest, CaseOnlyChangeOfTheDesignationWritesIntoTheOldSection)
{
    const std::string ini = tree.write("regler/datenblatt_k.ini", "[LM317]\r\ndescr=alt\r\n");
    TdbEintrag& e = addLoadedEntry(ini, "LM317", "alt", "lm317.pdf", "");
    EntryDialogValues v = valuesForEntry(e);
    v.bauteil = "lm317";
    v.beschreibung = "neu";
    saveEditedEntry(index, e, v);

    const IniMemory file = IniMemory::load(ini, &collator);
    EXPECT_EQ(sectionNames(file), (std::vector<std::string>{"LM317"}));
    EXPECT_EQ(file.readString("LM317", "descr", ""), "neu");
}

// Follows one add through all the places it touches. The INI file is created under the default
// name, the four keys are written even where they are empty, the INI path goes to the end of
// filelist.txt and of FileList, and the record is appended to Entries.
TEST_F(EditEntryTest, AddingToAFolderWithoutIniCreatesItAndListsIt)
{
    tree.write("regler/lm317.pdf", "%PDF");
    const std::string pdf = tree.path("regler/lm317.pdf");
    setFileList(pdf + "\r\n");
    const std::uint64_t before = index.changeCount;

    EntryDialogValues v = valuesForFile(index, pdf);
    v.beschreibung = "Spannungsregler";
    const TdbEintrag& e = saveNewEntry(index, v);

    const std::string ini = tree.path("regler/datenblatt_k.ini");
    EXPECT_EQ(iniValue(ini, "lm317", "descr"), "Spannungsregler");
    EXPECT_EQ(iniValue(ini, "lm317", "pdf"), "lm317.pdf");
    EXPECT_EQ(iniValue(ini, "lm317", "pinout"), "");
    EXPECT_EQ(iniValue(ini, "lm317", "url"), "");
    EXPECT_EQ(readFile(index.FilelistPath), pdf + "\r\n" + ini + "\r\n");
    ASSERT_EQ(index.FileList.size(), 2u);
    EXPECT_EQ(index.FileList.path(1), ini);
    // FileList has two paths after the save but FileNames still has one. Code that walks both must
    // not assume that they have the same length.
    EXPECT_EQ(index.FileNames.size(), 1u) << "the added INI path gets no file name";

    ASSERT_EQ(index.Entries.size(), 1u);
    // The returned reference is the record owned by the index, not a copy, so a caller may keep
    // using it for as long as that record stays in Entries.
    EXPECT_EQ(&e, index.Entries[0].get());
    EXPECT_EQ(e.Bauteil(), "lm317");
    EXPECT_EQ(e.Descr(), "Spannungsregler");
    EXPECT_EQ(e.PDF(), pdf);
    EXPECT_EQ(e.Pinout(), "");
    EXPECT_EQ(e.Inifile(), ini);
    EXPECT_GT(index.changeCount, before);
}

// The check whether an INI file is already listed ignores case. With "REGLER_K.INI" in the list
// and "regler_k.ini" on disk, an exact comparison would add a second line for the same file. The
// listed spelling is left as it is, while the data goes into the file that exists.
TEST_F(EditEntryTest, AddingTwiceListsTheIniPathOnlyOnceAlsoInAnotherCase)
{
    // The list names the INI file in upper case (written on a case-blind system); the folder
    // holds it in lower case.
    const std::string ini = tree.write("regler/regler_k.ini", "");
    const std::string listed = tree.path("regler/REGLER_K.INI");
    setFileList(listed + "\r\n");
    saveNewEntry(index, valuesForFile(index, tree.path("regler/lm317.pdf")));
    saveNewEntry(index, valuesForFile(index, tree.path("regler/lm7805.pdf")));
    EXPECT_EQ(readFile(index.FilelistPath), listed + "\r\n");
    EXPECT_EQ(index.FileList.size(), 1u);
    EXPECT_EQ(index.Entries.size(), 2u);
    EXPECT_EQ(iniValue(ini, "lm7805", "pdf"), "lm7805.pdf");

    // A folder without an INI file: the first save lists it, the second finds it listed.
    tree.mkdir("timer");
    saveNewEntry(index, valuesForFile(index, tree.path("timer/ne555.pdf")));
    saveNewEntry(index, valuesForFile(index, tree.path("timer/ne556.pdf")));
    EXPECT_EQ(readFile(index.FilelistPath), listed + "\r\n" + tree.path("timer/datenblatt_k.ini") + "\r\n");
}

// Fault seen: an emptied designation saved a section "[]" that no search listed again, while the
// statistics counted it; a pasted or scripted "]" or "=" saved a section that reads back as
// another name or as a key.
TEST_F(EditEntryTest, DesignationsThatCannotBeASectionAreRefusedAndNothingIsWritten)
{
    struct Case
    {
        const char* name;
        std::string designation;
        std::string message;  // before "; der Eintrag wird nicht nach INI gespeichert"
    };

    // The text starts with the closing quote of the character named in the message, so each case
    // below supplies its own message up to and including that character.
    const std::string character = "\", das in einer Bezeichnung nicht stehen darf";
    // The message names the first forbidden character in the text: "[NE555]=X]" holds three
    // different ones and "[" is reported. Blanks count as nothing, so "  \t " gets the same
    // message as the empty designation.
    const Case cases[] = {
        {"empty", "", "Die Bauteilbezeichnung ist leer"},
        {"blanks only", "  \t ", "Die Bauteilbezeichnung ist leer"},
        {"brackets and equals",
         "[NE555]=X]",
         "Die Bauteilbezeichnung \"[NE555]=X]\" enthält das Zeichen \"[" + character},
        {"closing bracket",
         "NE555]",
         "Die Bauteilbezeichnung \"NE555]\" enthält das Zeichen \"]" + character},
        {"equals", "R=10k", "Die Bauteilbezeichnung \"R=10k\" enthält das Zeichen \"=" + character},
        {"opening bracket inside",
         "A[B",
         "Die Bauteilbezeichnung \"A[B\" enthält das Zeichen \"[" + character},
    };
    const std::string original = "[LM317]\r\ndescr=alt\r\n";
    const std::string ini = tree.write("regler/datenblatt_k.ini", original);
    setFileList("");
    // One record serves all cases, because a refused edit must leave it unchanged. If one case did
    // alter it, the check of the description and the cases after it would show that.
    TdbEintrag& e = addLoadedEntry(ini, "LM317", "alt", "lm317.pdf", "");
    tree.mkdir("timer");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const EntryDialogValues shown = valuesForEntry(e);
        EntryDialogValues v = shown;
        v.bauteil = c.designation;
        v.beschreibung = "neu";
        try {
            saveEditedEntry(index, e, v, &shown);
            ADD_FAILURE() << "edit saved";
        } catch (const Error& err) {
            EXPECT_EQ(err.what(), c.message + "; der Eintrag wird nicht nach " + ini + " gespeichert");
        }
        EXPECT_EQ(readFile(ini), original);
        EXPECT_EQ(e.Descr(), "alt");

        // The same designation is tried as an add in a folder that has no INI file yet. The
        // refusal has to come before the file is created and listed; otherwise an empty
        // datenblatt_k.ini or a line in the list would remain. The one entry counted is the LM317
        // record from above.
        EntryDialogValues add = valuesForFile(index, tree.path("timer/ne555.pdf"));
        add.bauteil = c.designation;
        EXPECT_THROW(saveNewEntry(index, add), Error);
        EXPECT_FALSE(std::filesystem::exists(tree.path("timer/datenblatt_k.ini")));
        EXPECT_EQ(index.FileList.size(), 0u);
        EXPECT_EQ(index.Entries.size(), 1u);
    }
}

// An entry whose section name was saved before such names were refused can still be edited.
TEST_F(EditEntryTest, AnOldDesignationWithABracketStaysEditable)
{
    // "R=10k" would be refused as a new designation. Here it equals the value in "shown", so it
    // counts as unchanged and the check doesn't stop the edit; without that comparison such
    // entries could no longer be changed at all.
    const std::string ini = tree.write("regler/datenblatt_k.ini", "[R=10k]\r\ndescr=alt\r\n");
    setFileList("");
    TdbEintrag& e = addLoadedEntry(ini, "R=10k", "alt", "", "");
    const EntryDialogValues shown = valuesForEntry(e);
    EntryDialogValues v = shown;
    v.beschreibung = "Widerstand";
    saveEditedEntry(index, e, v, &shown);
    // The exact text also shows that unchanged fields are left out: the section had no pdf, pinout
    // or url line before, and the empty values don't add them now.
    EXPECT_EQ(readFile(ini), "[R=10k]\r\ndescr=Widerstand\r\n");
}

// A line break in a value would end its line in the INI file and turn the rest into lines of its
// own: the pinout "a.jpg\r\nurl=x" would be read back as two keys. So the five text fields are
// checked before a byte is written, for edits and adds alike.
TEST_F(EditEntryTest, LineBreaksAndNulAreRefusedAndNothingIsWritten)
{
    struct Case
    {
        const char* name;
        // A pointer to member, so that one loop can put the bad value into a different field per
        // case and leave the other fields valid.
        std::string EntryDialogValues::*field;
        std::string value;
        const char* label;
    };

    // The NUL case gives its length, 7, explicitly; built from the bare literal the string would
    // end after "a" and hold nothing to refuse. The first value contains brackets as well, and the
    // message expected for it is still the one about the line break.
    const Case cases[] = {
        {"LF in the designation", &EntryDialogValues::bauteil, "lm317\n[x]", "Bauteilbezeichnung"},
        {"CR in the description", &EntryDialogValues::beschreibung, "a\rb", "Beschreibung"},
        {"NUL in the datasheet name",
         &EntryDialogValues::datenblatt,
         std::string("a\0b.pdf", 7),
         "Datenblattdatei"},
        {"CR LF in the pinout name", &EntryDialogValues::anschluss, "a.jpg\r\nurl=x", "Anschlussbild"},
        {"LF in the URL", &EntryDialogValues::url, "http://x\n", "Original-URL des Datenblatts"},
    };
    const std::string original = "[LM317]\r\ndescr=alt\r\n";
    const std::string ini = tree.write("regler/datenblatt_k.ini", original);
    setFileList("");
    TdbEintrag& e = addLoadedEntry(ini, "LM317", "alt", "lm317.pdf", "");
    tree.mkdir("timer");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string expected =
            std::string("Das Feld \"") + c.label
            + "\" enthält einen Zeilenumbruch oder ein NUL-Zeichen; der Eintrag wird "
              "nicht nach "
            + ini + " gespeichert";
        // Filled anew in each round, so just one field is wrong and the label in the message can
        // be traced to it.
        EntryDialogValues v = valuesForEntry(e);
        v.*c.field = c.value;
        try {
            saveEditedEntry(index, e, v);
            ADD_FAILURE() << "edit saved";
        } catch (const Error& err) {
            EXPECT_EQ(err.what(), expected);
        }
        EXPECT_EQ(readFile(ini), original);
        EXPECT_EQ(e.Descr(), "alt");

        EntryDialogValues add = valuesForFile(index, tree.path("timer/ne555.pdf"));
        add.*c.field = c.value;
        EXPECT_THROW(saveNewEntry(index, add), Error);
        EXPECT_FALSE(std::filesystem::exists(tree.path("timer/datenblatt_k.ini")));
        EXPECT_EQ(index.FileList.size(), 0u);
        EXPECT_EQ(index.Entries.size(), 1u);
    }
}

// An edit in a Windows-1252 INI file (as the other platform writes them) wrote its section in
// UTF-8: one file with two encodings, whose other sections then read as garbage. The file's
// own encoding is kept; the dialog's text is UTF-8.
TEST_F(EditEntryTest, AWindows1252FileStaysWindows1252ByteForByteOutsideTheEditedSection)
{
    // The literals are split after some escapes because a hex escape takes in as many hex digits
    // as follow: "\xB5" directly before "A" would be read as one number, and "\xB1" before "15V"
    // too. The pieces are joined again after the escapes have been read.
    const std::string before = "; Bauteile von Windows\r\n"
                               "[OP27]\r\nDescr=Verst\xE4rker\r\nPDF=op27.pdf\r\npinout=\r\nURL=\r\n"
                               "\r\n[Z\xE4hler4020]\r\nDescr=Bin\xE4rteiler \xB5"
                               "A\r\nPDF=4020.pdf\r\n";
    const std::string ini = tree.write("win/bauteile_k.ini", before);
    setFileList(ini + "\r\n");
    // The record is given the bytes of the file, not UTF-8, as a loaded entry has them. The text
    // assigned to the dialog values below is UTF-8, so both encodings meet in one save.
    TdbEintrag& e = addLoadedEntry(ini, "OP27", "Verst\xE4rker", "op27.pdf", "");
    EntryDialogValues v = valuesForEntry(e);
    v.beschreibung = "Präzisions-Verstärker ±15V, 45°, 2 µA, 3 €";
    saveEditedEntry(index, e, v);

    // The file name carries the single byte 0xE4, which is not valid UTF-8 in this place, while
    // the designation and description are typed in UTF-8. All three must end up with 0xE4 in the
    // file: the typed ones are converted, the name is written as it was.
    EntryDialogValues add = valuesForFile(index, tree.path("win/z\xE4hler 4060.pdf"));
    add.bauteil = "Zähler4060";
    add.beschreibung = "Binärzähler";
    const TdbEintrag& added = saveNewEntry(index, add);

    // Compares the whole file, so a stray change in the comment line or in the section between the
    // edited and the added one would show. "ä" becomes 0xE4, "±" 0xB1, "°" 0xB0, "µ" 0xB5 and "€"
    // 0x80, one byte each. The edited section keeps its order of keys and the new section follows
    // directly at the end.
    EXPECT_EQ(readFile(ini),
              "; Bauteile von Windows\r\n"
              "[OP27]\r\nDescr=Pr\xE4zisions-Verst\xE4rker \xB1"
              "15V, 45\xB0, 2 \xB5"
              "A, 3 \x80\r\nPDF=op27.pdf\r\npinout=\r\nURL=\r\n"
              "\r\n[Z\xE4hler4020]\r\nDescr=Bin\xE4rteiler \xB5"
              "A\r\nPDF=4020.pdf\r\n"
              "[Z\xE4hler4060]\r\nDescr=Bin\xE4rz\xE4hler\r\nPDF=z\xE4hler 4060.pdf\r\npinout=\r\nURL=\r\n");
    // The records hold what the file holds, as the next start loads it.
    EXPECT_EQ(e.Descr(),
              "Pr\xE4zisions-Verst\xE4rker \xB1"
              "15V, 45\xB0, 2 \xB5"
              "A, 3 \x80");
    EXPECT_EQ(added.Bauteil(), "Z\xE4hler4060");
    EXPECT_EQ(added.Descr(), "Bin\xE4rz\xE4hler");
}

// A character without a place in the file's encoding stops the save. Writing a substitute would
// change the text unnoticed, and switching the file to UTF-8 would alter its other sections. The
// message names field, character and file, so the user can find the cause.
TEST_F(EditEntryTest, ACharacterWindows1252CannotHoldIsRefusedAndTheFileKept)
{
    struct Case
    {
        const char* name;
        std::string EntryDialogValues::*field;
        std::string value;
        const char* label;
        const char* character;
    };

    const Case cases[] = {
        {"arrow in the description",
         &EntryDialogValues::beschreibung,
         "Eingang → Ausgang",
         "Beschreibung",
         "→"},
        {"Greek capital omega in the designation",
         &EntryDialogValues::bauteil,
         "R 10 Ω",
         "Bauteilbezeichnung",
         "Ω"},
        {"CJK in the URL", &EntryDialogValues::url, "http://x/中", "Original-URL des Datenblatts", "中"},
    };
    const std::string original = "[OP27]\r\nDescr=Verst\xE4rker\r\n";
    const std::string ini = tree.write("win/bauteile_k.ini", original);
    setFileList(ini + "\r\n");
    TdbEintrag& e = addLoadedEntry(ini, "OP27", "Verst\xE4rker", "op27.pdf", "");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EntryDialogValues v = valuesForEntry(e);
        v.*c.field = c.value;
        try {
            saveEditedEntry(index, e, v);
            ADD_FAILURE() << "saved";
        } catch (const Error& err) {
            EXPECT_EQ(err.what(),
                      std::string("Das Feld \"") + c.label + "\" enthält das Zeichen \"" + c.character
                          + "\", das Windows-1252 nicht kennt; " + ini
                          + " ist in Windows-1252 geschrieben, darum wird der Eintrag nicht gespeichert");
        }
        EXPECT_EQ(readFile(ini), original);
        EXPECT_EQ(e.Descr(), "Verst\xE4rker");
        // The folder listing must hold the INI file alone, so a refused save has left no temporary
        // file beside it.
        EXPECT_EQ(folderEntries(tree.path("win/")), (std::vector<std::string>{"bauteile_k.ini"}));
    }
}

TEST_F(EditEntryTest, AUtf8OrNewFileIsWrittenInUtf8)
{
    struct Case
    {
        const char* name;
        const char* before;  // nullptr: no file yet
        std::string descr;
        std::string after;
    };

    // A new file is UTF-8 with CR LF. An ASCII file gives no sign of its encoding and is continued
    // in UTF-8. The line end follows the file, so sections added to the files with a bare LF get
    // LF too. In the last case the byte 0xE4 followed by "h" cannot be UTF-8; it is taken as
    // Windows-1252 and written as the two bytes of "ä".
    const Case cases[] = {
        {"new file", nullptr, "Zähler ±1", "[NEU]\r\nDescr=Zähler ±1\r\nPDF=neu.pdf\r\npinout=\r\nURL=\r\n"},
        {"ASCII file",
         "[A]\r\nDescr=x\r\n",
         "Zähler",
         "[A]\r\nDescr=x\r\n[NEU]\r\nDescr=Zähler\r\nPDF=neu.pdf\r\npinout=\r\nURL=\r\n"},
        {"UTF-8 file", "[Ä]\nDescr=ü\n", "µA", "[Ä]\nDescr=ü\n[NEU]\nDescr=µA\nPDF=neu.pdf\npinout=\nURL=\n"},
        // A value kept from a Windows-1252 file is read as such and written as its characters.
        {"Windows-1252 bytes into a UTF-8 file",
         "[Ä]\nDescr=ü\n",
         "Z\xE4hler",
         "[Ä]\nDescr=ü\n[NEU]\nDescr=Zähler\nPDF=neu.pdf\npinout=\nURL=\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string ini = tree.path("utf/datenblatt_k.ini");
        // Clears the file of the round before, so the case without a file really starts without
        // one. In the first round nothing is there yet, and remove then reports false instead of
        // throwing.
        std::filesystem::remove(ini);
        tree.mkdir("utf");
        if (c.before != nullptr) {
            tree.write("utf/datenblatt_k.ini", c.before);
        }
        EntryDialogValues v = valuesForFile(index, tree.path("utf/neu.pdf"));
        v.bauteil = "NEU";
        v.beschreibung = c.descr;
        saveNewEntry(index, v);
        EXPECT_EQ(readFile(ini), c.after);
    }
}

// Fault seen: in a copied library whose list still named the original's files, an edit was
// written into the original library's INI file. A link inside the library can lead out too.
TEST_F(EditEntryTest, AnIniFileOutsideTheLibraryIsNeverWritten)
{
    const std::string original = "[LM317]\r\nDescr=alt\r\n";
    TempTree other;  // another library beside this one
    const std::string foreign = other.write("regler/datenblatt_k.ini", original);
    tree.mkdir("regler");
    // The two links lead out of the library in different ways: this one is the INI file itself,
    // the next is a folder above it. A check of the last path component alone would miss the
    // second.
    ASSERT_EQ(::symlink(foreign.c_str(), tree.path("regler/link_k.ini").c_str()), 0);
    ASSERT_EQ(::symlink(other.path("regler").c_str(), tree.path("fremd").c_str()), 0);
    // A sibling whose name starts with the library's: inside by its bytes, not by its folders.
    std::string root = tree.root();
    // The root ends in a separator. Without it, adding "2" makes a neighbour: for "/tmp/x" that is
    // "/tmp/x2", whose path begins with the library's own. Comparing paths as plain text would
    // take it for a folder inside.
    root.pop_back();
    const std::string sibling = root + "2/datenblatt_k.ini";
    std::filesystem::create_directory(root + "2");
    std::string otherRoot = other.root();
    otherRoot.pop_back();
    // The ".." case needs the last folder name of the other tree: "regler/../../" climbs from the
    // library to its parent, and the name leads down into the other library from there. This works
    // because both trees lie in the same parent folder.
    const std::string otherName(fileNamePart(otherRoot));
    setFileList("");

    struct Case
    {
        const char* name;
        std::string inifile;
        std::string real;  // the file that would have been written
    };

    const Case cases[] = {
        {"the original library's file", foreign, foreign},
        {"a link to it inside the library", tree.path("regler/link_k.ini"), foreign},
        {"a file in a linked folder", tree.path("fremd/datenblatt_k.ini"), foreign},
        {"through \"..\"", tree.path("regler/../../") + otherName + "/regler/datenblatt_k.ini", foreign},
        {"a sibling folder", sibling, sibling},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The message quotes the path as the record holds it, not the file a link leads to,
        // because that is the path the user can recognise in the program.
        const std::string expected = "Die Datei " + c.inifile + " liegt nicht im Ordner der Bibliothek "
                                     + tree.root() + "; der Eintrag wird dort nicht gespeichert";
        TdbEintrag& e = addLoadedEntry(c.inifile, "LM317", "alt", "lm317.pdf", "");
        EntryDialogValues v = valuesForEntry(e);
        v.beschreibung = "neu";
        try {
            saveEditedEntry(index, e, v);
            ADD_FAILURE() << "saved";
        } catch (const Error& err) {
            EXPECT_EQ(err.what(), expected);
        }
        // The values are used again for an add with a new designation, so both ways of saving must
        // refuse the same file with the same words.
        v.bauteil = "NEU";
        try {
            saveNewEntry(index, v);
            ADD_FAILURE() << "added";
        } catch (const Error& err) {
            EXPECT_EQ(err.what(), expected);
        }
        EXPECT_EQ(e.Descr(), "alt");
        EXPECT_EQ(index.Entries.size(), 1u);
        // Ends the life of the record that "e" refers to, so it comes after the last use of "e".
        // The next case starts from an empty index, which keeps the expected count at 1 in each
        // round.
        index.Entries.clear();
    }
    EXPECT_EQ(readFile(foreign), original);
    EXPECT_FALSE(std::filesystem::exists(sibling));
    // This folder was made beside the temporary tree, not in it, so the test removes it by itself.
    // The call works only on an empty folder, which the check before it has made likely by finding
    // no INI file there.
    std::filesystem::remove(root + "2");
    EXPECT_TRUE(index.FileList.empty());

    // The library opened through a link of its own is the same folder.
    ASSERT_EQ(::symlink(root.c_str(), other.path("zugang").c_str()), 0);
    // The counterpart to the refusals: the library path goes through a link while the INI path is
    // the direct one. As text they have nothing in common, so both must be resolved before they
    // are compared. The INI file doesn't exist at this point, and the save still has to accept its
    // location and create it.
    index.AppDir = other.path("zugang/");
    TdbEintrag& e = addLoadedEntry(tree.path("regler/datenblatt_k.ini"), "LM317", "alt", "lm317.pdf", "");
    EntryDialogValues v = valuesForEntry(e);
    v.beschreibung = "neu";
    saveEditedEntry(index, e, v);
    EXPECT_EQ(iniValue(tree.path("regler/datenblatt_k.ini"), "LM317", "Descr"), "neu");
}

// Goes through four stages of replacing the INI file and fails one per round. The error must leave
// the save before the record, Entries, FileList or changeCount are touched, so the change in
// memory has to follow the write on disk.
TEST_F(EditEntryTest, FailedIniWriteLeavesFileAndIndexAsBefore)
{
    const std::string original = "; Regler\r\n[LM317]\r\ndescr=alt\r\npdf=lm317.pdf\r\n";
    const std::string ini = tree.write("regler/datenblatt_k.ini", original);
    setFileList("");
    TdbEintrag& e = addLoadedEntry(ini, "LM317", "alt", "lm317.pdf", "");
    const std::uint64_t before = index.changeCount;
    for (const auto stage : {testing::WriteStage::Open,
                             testing::WriteStage::Write,
                             testing::WriteStage::Sync,
                             testing::WriteStage::Rename}) {
        SCOPED_TRACE(static_cast<int>(stage));
        // Returning true makes the write fail at that stage. The path is compared too, so writes
        // to other files go through. The hook refers to the loop variable and is therefore good
        // for this round only; the next round puts a new one in its place.
        testing::setWriteFault([&](const std::string& path, testing::WriteStage s) {
            return path == ini && s == stage;
        });
        EntryDialogValues v = valuesForEntry(e);
        v.beschreibung = "neu";
        v.url = "http://x";
        try {
            saveEditedEntry(index, e, v);
            ADD_FAILURE() << "saved";
        } catch (const Error& err) {
            EXPECT_EQ(err.what(), "nach " + ini + " kann nicht geschrieben werden");
        }
        EXPECT_EQ(readFile(ini), original);
        EXPECT_EQ(e.Descr(), "alt");
        EXPECT_EQ(e.URL(), "");

        // The same values under a new designation, with the hook still set, take the add through
        // the same failure. The entry count stays at 1, the record made at the top.
        v.bauteil = "lm7805";
        EXPECT_THROW(saveNewEntry(index, v), Error);
        EXPECT_EQ(readFile(ini), original);
        EXPECT_EQ(index.Entries.size(), 1u);
        EXPECT_EQ(index.FileList.size(), 0u);
        EXPECT_EQ(index.changeCount, before);
    }
}

TEST_F(EditEntryTest, TheFourKeysGoIntoTheFileInOneReplacement)
{
    // Four separate writes would leave an entry with a new description and the old datasheet
    // behind when the second of them failed; so the file is replaced exactly once per save.
    const std::string ini = tree.write("regler/datenblatt_k.ini", "[LM317]\r\ndescr=alt\r\n");
    TdbEintrag& e = addLoadedEntry(ini, "LM317", "alt", "lm317.pdf", "");
    int replacements = 0;
    // Counts replacements at their Open stage. The first passes; from the second on the hook
    // returns true and fails the write, so a save made of several replacements would end in an
    // error here as well as in a wrong count.
    testing::setWriteFault([&](const std::string& path, testing::WriteStage s) {
        if (path == ini && s == testing::WriteStage::Open) {
            ++replacements;
        }
        return replacements > 1;
    });
    EntryDialogValues v = valuesForEntry(e);
    v.beschreibung = "neu";
    v.datenblatt = "lm317a.pdf";
    saveEditedEntry(index, e, v);
    EXPECT_EQ(replacements, 1);
    EXPECT_EQ(iniValue(ini, "LM317", "descr"), "neu");
    EXPECT_EQ(iniValue(ini, "LM317", "pdf"), "lm317a.pdf");
}

// The INI file is written before the list, so an error from the list arrives when the entry is
// already saved. Here an exception from saveNewEntry therefore doesn't mean that nothing happened:
// the record is in the index, and a caller that simply tried again would save a second time.
TEST_F(EditEntryTest, UnwritableFileListStillAddsTheSavedEntry)
{
    const std::string pdf = tree.write("regler/lm317.pdf", "%PDF");
    setFileList(pdf + "\r\n");
    // Fails only the last stage for filelist.txt, after the new text has been written elsewhere,
    // and lets the INI file through. The old list must still be complete.
    testing::setWriteFault([&](const std::string& path, testing::WriteStage s) {
        return path == index.FilelistPath && s == testing::WriteStage::Rename;
    });
    EntryDialogValues v = valuesForFile(index, pdf);
    v.beschreibung = "Regler";
    try {
        saveNewEntry(index, v);
        FAIL() << "no error";
    } catch (const Error& err) {
        EXPECT_EQ(err.what(), "Datei " + index.FilelistPath + " kann nicht erstellt werden");
    }
    const std::string ini = tree.path("regler/datenblatt_k.ini");
    EXPECT_EQ(iniValue(ini, "lm317", "descr"), "Regler");
    EXPECT_EQ(readFile(index.FilelistPath), pdf + "\r\n") << "the old list stays whole";
    // The list in memory keeps the INI path although the file on disk lacks it, so for this
    // session the index matches the saved entry.
    ASSERT_EQ(index.FileList.size(), 2u);
    EXPECT_EQ(index.FileList.path(1), ini);
    ASSERT_EQ(index.Entries.size(), 1u) << "the entry is on disk, so it is in the index too";
    EXPECT_EQ(index.Entries[0]->Descr(), "Regler");
}

// Filling the dialog succeeds because the folder is there, and the folder goes away before the
// save, as it may while a dialog is open. The check made at filling is therefore not enough; the
// save has to notice by itself, and must not create the folder again.
TEST_F(EditEntryTest, AddingIntoAFolderRemovedMeanwhileWritesNothing)
{
    const std::string folder = tree.mkdir("regler");
    setFileList("");
    const EntryDialogValues v = valuesForFile(index, folder + "lm317.pdf");
    std::filesystem::remove(folder);
    EXPECT_THROW(saveNewEntry(index, v), Error);
    EXPECT_FALSE(std::filesystem::exists(folder));
    EXPECT_EQ(index.FileList.size(), 0u);
    EXPECT_TRUE(index.Entries.empty());
    EXPECT_EQ(readFile(index.FilelistPath), "");
}

TEST_F(EditEntryTest, ReadOnlyIniIsNotReplaced)
{
    // Renaming a new file over it would succeed in a writable folder, also for root.
    const std::string original = "[LM317]\r\ndescr=alt\r\n";
    const std::string ini = tree.write("regler/datenblatt_k.ini", original);
    setFileList("");
    TdbEintrag& e = addLoadedEntry(ini, "LM317", "alt", "lm317.pdf", "");
    // Takes away the write permission of the file while its folder stays writable. The test isn't
    // skipped for root, whom permissions don't stop, so the refusal must come from looking at the
    // file's mode and not from a failed attempt to open it.
    std::filesystem::permissions(ini,
                                 std::filesystem::perms::owner_read | std::filesystem::perms::group_read);
    EntryDialogValues v = valuesForEntry(e);
    v.beschreibung = "neu";
    try {
        saveEditedEntry(index, e, v);
        FAIL() << "saved";
    } catch (const Error& err) {
        EXPECT_EQ(err.what(), "nach " + ini + " kann nicht geschrieben werden");
    }
    v.bauteil = "lm7805";
    EXPECT_THROW(saveNewEntry(index, v), Error);
    EXPECT_EQ(readFile(ini), original);
    EXPECT_EQ(e.Descr(), "alt");
    EXPECT_EQ(index.Entries.size(), 1u);
    EXPECT_EQ(index.FileList.size(), 0u);
}

// The reverse of the read-only file: the INI file may be written, its folder may not.
TEST_F(EditEntryTest, ReadOnlyFolderGivesTheWriteErrorAndKeepsTheFile)
{
    if (::geteuid() == 0) {
        GTEST_SKIP() << "root writes into read-only folders";
    }
    const std::string original = "[LM317]\r\ndescr=alt\r\n";
    const std::string ini = tree.write("regler/datenblatt_k.ini", original);
    TdbEintrag& e = addLoadedEntry(ini, "LM317", "alt", "lm317.pdf", "");
    // Read and execute let the test list the folder and open the file in it, but no new name can
    // be created there, which a temporary file would need. Root is not bound by this, hence the
    // skip above.
    std::filesystem::permissions(tree.path("regler"),
                                 std::filesystem::perms::owner_read | std::filesystem::perms::owner_exec);
    EntryDialogValues v = valuesForEntry(e);
    v.beschreibung = "neu";
    EXPECT_THROW(saveEditedEntry(index, e, v), Error);
    EXPECT_EQ(readFile(ini), original);
    EXPECT_EQ(e.Descr(), "alt");
}

// Fault seen: two users changing different fields of one entry lost one change silently; each
// save wrote all four keys from the values its dialog was filled with at start-up.
TEST_F(EditEntryTest, TwoUsersChangingDifferentFieldsOfOneEntryKeepBoth)
{
    const std::string ini = tree.write("regler/datenblatt_k.ini",
                                       "[LM317]\r\ndescr=alt\r\npdf=lm317.pdf\r\nURL=http://alt.invalid\r\n");
    setFileList(ini + "\r\n");
    TdbEintrag& mine = addLoadedEntry(ini, "LM317", "alt", "lm317.pdf", "");
    // addLoadedEntry leaves the URL empty. It must match the file here, because the save compares
    // against what was shown: with an empty value the second dialog would start from a wrong
    // baseline.
    mine.setURL("http://alt.invalid");
    // The other user's window, started at the same time.
    LibraryIndex other;
    // A second index on the same files stands for the second program. Its record is a copy, so the
    // first save changes neither it nor the values filled from it; it still says "alt" when its
    // own save runs.
    other.collator = &collator;
    other.AppDir = index.AppDir;
    other.FilelistPath = index.FilelistPath;
    auto theirs = std::make_unique<TdbEintrag>(mine);
    other.Entries.push_back(std::move(theirs));

    const EntryDialogValues shownToMe = valuesForEntry(mine);
    const EntryDialogValues shownToThem = valuesForEntry(*other.Entries[0]);
    EntryDialogValues myChange = shownToMe;
    myChange.beschreibung = "Spannungsregler";
    // The shown values are the baseline. Only the description differs, so only that key is
    // written. The other user's save then still carries the description "alt", but that equals
    // their own baseline and is left out, and the new text in the file survives.
    saveEditedEntry(index, mine, myChange, &shownToMe);
    EntryDialogValues theirChange = shownToThem;
    theirChange.url = "http://neu.invalid";
    saveEditedEntry(other, *other.Entries[0], theirChange, &shownToThem);

    EXPECT_EQ(readFile(ini),
              "[LM317]\r\ndescr=Spannungsregler\r\npdf=lm317.pdf\r\nURL=http://neu.invalid\r\n");

    // Saving with nothing changed writes nothing, and a new designation gets all four keys.
    const std::string before = readFile(ini);
    const EntryDialogValues shownNow = valuesForEntry(mine);
    saveEditedEntry(index, mine, shownNow, &shownNow);
    EXPECT_EQ(readFile(ini), before);
    EntryDialogValues renamed = shownNow;
    renamed.bauteil = "LM317T";
    // A new section has nothing to keep, so leaving out unchanged fields would give an incomplete
    // entry. All four keys are written from the dialog values, the empty pinout and the older URL
    // included.
    saveEditedEntry(index, mine, renamed, &shownNow);
    EXPECT_EQ(iniValue(ini, "LM317T", "descr"), "Spannungsregler");
    EXPECT_EQ(iniValue(ini, "LM317T", "url"), "http://alt.invalid");
    EXPECT_EQ(iniValue(ini, "LM317T", "pinout"), "");
}

// Runs `body` in `processes` child processes at once (numbered from 0) and gives how many of
// them exited with 0.
int runProcesses(int processes, const std::function<int(int)>& body)
{
    // The parent collects the process ids first and waits afterwards; waiting inside the first
    // loop would run the children one after the other, and they would not overlap.
    std::vector<pid_t> pids;
    for (int p = 0; p < processes; ++p) {
        const pid_t pid = ::fork();
        if (pid == 0) {
            int code = 3;
            try {
                code = body(p);
            } catch (...) {
                // An exception must not leave the child's branch: it would unwind into the test
                // framework, and a second process would go on running the tests. For the same
                // reason the child ends with _exit, which runs no destructors, so its copies of
                // the fixture and the temporary tree do no cleaning up under the parent.
                code = 4;
            }
            ::_exit(code);
        }
        pids.push_back(pid);
    }
    int ok = 0;
    for (const pid_t pid : pids) {
        int status = 0;
        // A failed fork is stored as -1, and waitpid with -1 would wait for some other child, so
        // it is tested first. A child ended by a signal has no exit code and isn't counted, so a
        // crash lowers the result just as an error code does.
        if (pid > 0 && ::waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0) {
            ++ok;
        }
    }
    return ok;
}

// Enough rounds for the writers to overlap many times over; small enough to stay a quick test.
constexpr int kWriters = 4;
constexpr int kRounds = 40;

// Fault seen: 4 processes x 50 adds that created new INI files left 54 of the 200 new files in
// filelist.txt; each saved the list from its own copy.
// Only the changed key is written, and in the file's own encoding; another user's change of
// another key of the same Windows-1252 section stays.
TEST_F(EditEntryTest, AChangedKeyOfAWindows1252SectionIsWrittenAloneInWindows1252)
{
    // The dialog is filled while the file says "PDF=4020.pdf"; then the file is rewritten with
    // "4020b.pdf", as another user's save would do. The dialog's older datasheet name equals its
    // baseline and must not be written back.
    const std::string ini = tree.write("win/bauteile_k.ini",
                                       "[Z\xE4hler4020]\r\nDescr=Bin\xE4rteiler\r\nPDF=4020.pdf\r\nURL=\r\n");
    setFileList(ini + "\r\n");
    TdbEintrag& e = addLoadedEntry(ini, "Z\xE4hler4020", "Bin\xE4rteiler", "4020.pdf", "");
    const EntryDialogValues shown = valuesForEntry(e);
    tree.write("win/bauteile_k.ini", "[Z\xE4hler4020]\r\nDescr=Bin\xE4rteiler\r\nPDF=4020b.pdf\r\nURL=\r\n");
    EntryDialogValues v = shown;
    v.beschreibung = "Binärzähler, 14 Stufen";
    saveEditedEntry(index, e, v, &shown);
    EXPECT_EQ(readFile(ini),
              "[Z\xE4hler4020]\r\nDescr=Bin\xE4rz\xE4hler, 14 Stufen\r\nPDF=4020b.pdf\r\nURL=\r\n");
    EXPECT_EQ(e.Descr(), "Bin\xE4rz\xE4hler, 14 Stufen");
}

TEST_F(EditEntryTest, ProcessesAddingNewIniFilesAndARefreshBesideListThemAll)
{
    // The paths are stored writer by writer, so the k-th file of writer p is at p * kRounds + k:
    // writer 2 starts at 80. Each PDF has a folder of its own, so each of the 160 saves creates a
    // new INI file and has to add a line to the list.
    std::vector<std::string> pdfs;
    for (int p = 0; p < kWriters; ++p) {
        for (int k = 0; k < kRounds; ++k) {
            pdfs.push_back(
                tree.write("p" + std::to_string(p) + "/f" + std::to_string(k) + "/teil.pdf", "%PDF"));
        }
    }
    std::string list;
    for (const std::string& pdf : pdfs) {
        list += pdf + "\r\n";
    }
    setFileList(list);

    const int ok = runProcesses(kWriters + 1, [&](int p) {
        // Built inside the child from the list on disk, as a separately started program would do.
        // From then on it grows out of date, since the other processes add lines it hasn't read; a
        // save that wrote this copy back would drop them.
        LibraryIndex mine;
        mine.collator = &collator;
        mine.AppDir = index.AppDir;
        mine.FilelistPath = index.FilelistPath;
        loadFileList(mine.FilelistPath, mine.FileList);
        mine.FileNames.rebuildFromList();
        // The process after the last writer rebuilds the list while the others add to it. The PDFs
        // exist as real files, so that a refresh can find them again.
        if (p == kWriters) {
            mine.Config = std::make_unique<IniProfile>(tree.path("datasheet_config.ini"), &collator);
            for (int r = 0; r < 5; ++r) {
                refreshFileList(mine, [] {
                    return std::string("jetzt");
                });
            }
            return 0;
        }
        for (int k = 0; k < kRounds; ++k) {
            EntryDialogValues v = valuesForFile(mine, pdfs[static_cast<std::size_t>(p * kRounds + k)]);
            v.beschreibung = "von " + std::to_string(p);
            saveNewEntry(mine, v);
        }
        return 0;
    });
    ASSERT_EQ(ok, kWriters + 1);

    // Read anew from disk: the children worked on copies of the memory, so the index of the parent
    // knows nothing of their additions.
    PathList after;
    loadFileList(index.FilelistPath, after);
    const std::vector<std::string> lines = test::pathLines(after);
    for (const std::string& pdf : pdfs) {
        // Cuts "teil.pdf" off the end and puts the INI name there, so ".../p0/f3/teil.pdf" gives
        // ".../p0/f3/datenblatt_k.ini". Only the presence of the lines is checked, because their
        // order depends on how the processes happened to run.
        const std::string ini =
            pdf.substr(0, pdf.size() - std::string("teil.pdf").size()) + "datenblatt_k.ini";
        EXPECT_NE(std::find(lines.begin(), lines.end(), ini), lines.end()) << ini;
        EXPECT_NE(std::find(lines.begin(), lines.end(), pdf), lines.end()) << pdf;
    }
}

// Adds of new entries, changes of distinct entries and changes of different fields of the same
// entries, by several processes into one INI file at once: every change is in the file.
TEST_F(EditEntryTest, ProcessesSavingIntoOneIniFileLoseNothing)
{
    // Prepares two kinds of sections: "S<k>", which all four processes change, and "D<p>_<k>",
    // which belongs to process p alone. The file starts with 40 + 160 sections, and the 160 adds
    // come on top under "n<p>_<k>".
    std::string text;
    for (int k = 0; k < kRounds; ++k) {
        text += "[S" + std::to_string(k) + "]\r\ndescr=alt\r\npdf=alt.pdf\r\npinout=alt.jpg\r\nurl=alt\r\n";
        for (int p = 0; p < kWriters; ++p) {
            text += "[D" + std::to_string(p) + "_" + std::to_string(k) + "]\r\ndescr=alt\r\n";
        }
    }
    const std::string ini = tree.write("teile/datenblatt_k.ini", text);
    std::string list;
    for (int p = 0; p < kWriters; ++p) {
        for (int k = 0; k < kRounds; ++k) {
            list +=
                tree.write("teile/n" + std::to_string(p) + "_" + std::to_string(k) + ".pdf", "%PDF") + "\r\n";
        }
    }
    setFileList(list + ini + "\r\n");

    const int ok = runProcesses(kWriters, [&](int p) {
        LibraryIndex mine;
        mine.collator = &collator;
        mine.AppDir = index.AppDir;
        mine.FilelistPath = index.FilelistPath;
        loadFileList(mine.FilelistPath, mine.FileList);
        mine.FileNames.rebuildFromList();
        // Each child loads the entries after the fork. While it works, its records fall behind the
        // file, so it is the comparison with the shown values that keeps the other processes'
        // changes.
        LoadIniFile(mine, ini);
        const std::string tag = "p" + std::to_string(p);
        for (int k = 0; k < kRounds; ++k) {
            const std::string n = std::to_string(k);
            // A new entry for a file of the folder.
            EntryDialogValues add =
                valuesForFile(mine, tree.path("teile/n" + std::to_string(p) + "_" + n + ".pdf"));
            add.beschreibung = tag;
            saveNewEntry(mine, add);
            // saveNewEntry stays outside this loop because it appends to Entries, which could move
            // the vector's storage and invalidate the iterators. The newly added records are
            // visited as well, but their names match neither pattern and they are skipped.
            for (const auto& e : mine.Entries) {
                const EntryDialogValues shown = valuesForEntry(*e);
                EntryDialogValues v = shown;
                if (e->Bauteil() == "D" + std::to_string(p) + "_" + n) {
                    v.beschreibung = tag;  // an entry no other process changes
                } else if (e->Bauteil() == "S" + n) {
                    // One field of the shared entry per process.
                    std::string* fields[] = {&v.beschreibung, &v.datenblatt, &v.anschluss, &v.url};
                    *fields[p % 4] = tag;
                } else {
                    continue;
                }
                saveEditedEntry(mine, *e, v, &shown);
            }
        }
        return 0;
    });
    ASSERT_EQ(ok, kWriters);

    const IniMemory after = IniMemory::load(ini, &collator);
    // Same order as the field array in the children, since both are indexed with p % 4. For "S7"
    // the file must hold p0, p1, p2 and p3 under these four keys, which fails as soon as one save
    // has written an old value back.
    const char* keys[] = {"descr", "pdf", "pinout", "url"};
    for (int k = 0; k < kRounds; ++k) {
        const std::string n = std::to_string(k);
        for (int p = 0; p < kWriters; ++p) {
            const std::string tag = "p" + std::to_string(p);
            EXPECT_EQ(after.readString("n" + std::to_string(p) + "_" + n, "descr", "-"), tag);
            EXPECT_EQ(after.readString("D" + std::to_string(p) + "_" + n, "descr", "-"), tag);
            EXPECT_EQ(after.readString("S" + n, keys[p % 4], "-"), tag) << "S" << n << " " << keys[p % 4];
        }
    }
}

// Every writer of the program, failed at each step of its write as a full disk, a file limit or
// a crash would fail it: the old file stays byte for byte, no side file is left, the message is
// the writer's German one, and the index is as it was.
TEST_F(EditEntryTest, EveryWriterFailedAtEveryStepLeavesTheOldFile)
{
    using testing::WriteStage;
    const std::string ini = tree.write("regler/datenblatt_k.ini", "[LM317]\r\ndescr=alt\r\n");
    const std::string config = tree.write("datasheet_config.ini", "[Form]\r\nwidth=800\r\n");
    const std::string page = tree.write("alldatasheet.html", "<html>alt</html>\r\n");
    setFileList(ini + "\r\n");
    index.Config = std::make_unique<IniProfile>(config, &collator);
    TdbEintrag& entry = addLoadedEntry(ini, "LM317", "alt", "", "");

    // Describes one way of writing a file. The path tells the write hook which file to fail, and
    // the message is a function of the stage because the online page reports a different text per
    // cause, while the other writers have one text for all.
    struct Writer
    {
        const char* name;
        std::string path;
        std::function<void()> write;
        std::function<std::string(WriteStage)> message;
    };

    // Copies the text into the returned function. The parameter is gone when fixed returns, so a
    // capture by reference would dangle by the time the message is compared.
    const auto fixed = [](std::string m) {
        return [m](WriteStage) {
            return m;
        };
    };
    const Writer writers[] = {
        {"configuration",
         config,
         [&] {
             index.Config->writeString("Form", "width", "1024");
         },
         fixed("nach " + config + " kann nicht geschrieben werden")},
        {"component INI save",
         ini,
         [&] {
             // Filled from the record in each step. Had an earlier failed step changed the record
             // to "neu", nothing would differ from the shown values and the save would end without
             // the expected error.
             EntryDialogValues v = valuesForEntry(entry);
             const EntryDialogValues shown = v;
             v.beschreibung = "neu";
             saveEditedEntry(index, entry, v, &shown);
         },
         fixed("nach " + ini + " kann nicht geschrieben werden")},
        {"filelist.txt by Refresh",
         index.FilelistPath,
         [&] {
             refreshFileList(index, [] {
                 return std::string("jetzt");
             });
         },
         fixed("Datei " + index.FilelistPath + " kann nicht erstellt werden")},
        {"online page",
         page,
         [&] {
             writeOnlineSearchPage(page, "<html>neu</html>\r\n");
         },
         [](WriteStage stage) {
             // Open and Rename share the default text about denied access. A write failed in place
             // gives the same text as one to the temporary file, because the choice depends on the
             // stage alone.
             switch (stage) {
             case WriteStage::Create:
                 return std::string("Zu viele geöffnete Dateien");
             case WriteStage::Write:
                 return std::string("Zu wenig Speicherplatz");
             case WriteStage::Sync:
                 return std::string("E/A-Fehler 5");
             default:
                 return std::string("Dateizugriff verweigert");
             }
         }},
    };

    // The last two rows reuse the stages Write and Sync with inPlace set. For them the hook fails
    // Chown as well, which is what takes the writer away from the temporary file and to writing in
    // place, where the named stage then fails too.
    const struct
    {
        const char* name;
        WriteStage stage;
        bool inPlace;
    } steps[] = {
        {"before anything", WriteStage::Open, false},
        {"making the temporary file", WriteStage::Create, false},
        {"writing the temporary file", WriteStage::Write, false},
        {"flushing it", WriteStage::Sync, false},
        {"renaming it", WriteStage::Rename, false},
        {"writing in place", WriteStage::Write, true},
        {"flushing in place", WriteStage::Sync, true},
    };

    // Taken once, after all files exist. Each failed step must give the same two listings, so a
    // temporary file left behind at any point shows up in the step that left it.
    const std::vector<std::string> files = test::folderEntries(tree.root());
    const std::vector<std::string> iniFolder = test::folderEntries(tree.path("regler/"));
    for (const Writer& w : writers) {
        for (const auto& step : steps) {
            SCOPED_TRACE(std::string(w.name) + ", " + step.name);
            const std::string before = readFile(w.path);
            const std::vector<std::string> listBefore = test::pathLines(index.FileList);
            testing::setWriteFault([&](const std::string& path, WriteStage s) {
                if (path != w.path) {
                    return false;  // the other files of the step (LastRefresh) write as usual
                }
                return s == step.stage || (s == WriteStage::Chown && step.inPlace);
            });
            try {
                w.write();
                ADD_FAILURE() << "no error";
            } catch (const Error& e) {
                EXPECT_EQ(std::string(e.what()), w.message(step.stage));
            }
            testing::setWriteFault(nullptr);
            EXPECT_EQ(readFile(w.path), before);
            EXPECT_EQ(test::folderEntries(tree.root()), files);
            EXPECT_EQ(test::folderEntries(tree.path("regler/")), iniFolder);
            EXPECT_EQ(entry.Descr(), "alt");
            // A failed refresh leaves the list in memory as it was. That differs from an add whose
            // list write fails, where the new INI path stays in memory because the entry itself
            // has been saved.
            EXPECT_EQ(test::pathLines(index.FileList), listBefore);
        }
    }
}

// FNV-1a of a file's bytes: what a file must still be after a failed write.
std::uint64_t checksum(const std::string& path)
{
    std::uint64_t h = 14695981039346656037ull;
    for (const char c : readFile(path)) {
        // The cast matters for bytes from 0x80 up: a signed char would be extended, turning 0xE4
        // into a number with all upper bits set, and the sum would depend on the platform. The
        // multiplication may overflow, which for unsigned numbers is defined as wrapping.
        h = (h ^ static_cast<unsigned char>(c)) * 1099511628211ull;
    }
    return h;
}

// Unmounts the small file system when the test ends, whatever happens.
struct Mounted
{
    std::string folder;
    // Set only after mount has succeeded. When mounting fails the test is skipped with this still
    // false, and the destructor then doesn't unmount a folder that holds no mount.
    bool ok = false;

    ~Mounted()
    {
        if (ok) {
            ::umount2(folder.c_str(), MNT_DETACH);
        }
    }
};

// A real file system filled to its last byte: every writer fails with its message and every file
// keeps its checksum, as far as the seams' faults do.
TEST_F(EditEntryTest, FullFileSystemLeavesEveryFileWhole)
{
    if (::geteuid() != 0) {
        GTEST_SKIP() << "mounting a small tmpfs needs root";
    }
    // A local of the test body, so it is destroyed before the fixture and its temporary tree. The
    // file system is thus detached from the folder before the tree goes away; MNT_DETACH does this
    // even if a file in it is still open.
    Mounted m;
    m.folder = tree.mkdir("klein");
    if (::mount("tmpfs", m.folder.c_str(), "tmpfs", 0, "size=64k") != 0) {
        GTEST_SKIP() << "no tmpfs can be mounted here: " << std::strerror(errno);
    }
    m.ok = true;
    const std::string root = m.folder;
    const std::string ini = root + "datenblatt_k.ini";
    const std::string config = root + "datasheet_config.ini";
    const std::string page = root + "alldatasheet.html";
    const std::string list = root + "filelist.txt";
    {
        // The streams are temporaries and close at the end of their statements, so the four small
        // files are complete before the space is used up.
        std::ofstream(ini) << "[LM317]\r\ndescr=alt\r\n";
        std::ofstream(config) << "[Form]\r\nwidth=800\r\n";
        std::ofstream(page) << "<html>alt</html>\r\n";
        std::ofstream(list) << ini << "\r\n";
    }
    LibraryIndex full;
    full.collator = &collator;
    full.AppDir = root;
    full.FilelistPath = list;
    loadFileList(list, full.FileList);
    full.FileNames.rebuildFromList();
    full.Config = std::make_unique<IniProfile>(config, &collator);
    LoadIniFile(full, ini);
    ASSERT_EQ(full.Entries.size(), 1u);

    // Fill it: one file grown until the file system refuses another byte.
    {
        std::FILE* filler = std::fopen((root + "fuellung").c_str(), "wb");
        ASSERT_NE(filler, nullptr);
        const std::string block(4096, 'f');
        // Flushing after each block passes it on to the file system at once. Otherwise data could
        // sit in the stream's buffer, fwrite would still report success, and the end of the space
        // would be noticed late.
        while (std::fwrite(block.data(), 1, block.size(), filler) == block.size()
               && std::fflush(filler) == 0) {
        }
        std::fclose(filler);
    }
    // The filler belongs to the checked files too. If it changed, the space might no longer be
    // used up and the attempts after it would prove nothing.
    const std::vector<std::string> files = {ini, config, page, list, root + "fuellung"};
    std::vector<std::uint64_t> sums;
    for (const std::string& f : files) {
        sums.push_back(checksum(f));
    }
    const std::vector<std::string> names = test::folderEntries(root);

    // Much longer than the present contents of the small files. A short text might fit into space
    // a file already occupies and be saved in spite of the full file system; 20000 bytes need new
    // space wherever they are written.
    const std::string big(20000, 'n');

    struct Attempt
    {
        const char* name;
        std::function<void()> write;
        std::string message;
    };

    const Attempt attempts[] = {
        {"configuration",
         [&] {
             full.Config->writeString("Form", "notiz", big);
         },
         "nach " + config + " kann nicht geschrieben werden"},
        {"component INI save",
         [&] {
             TdbEintrag& e = *full.Entries[0];
             const EntryDialogValues shown = valuesForEntry(e);
             EntryDialogValues v = shown;
             v.beschreibung = big;
             saveEditedEntry(full, e, v, &shown);
         },
         "nach " + ini + " kann nicht geschrieben werden"},
        {"filelist.txt",
         [&] {
             // Reaches the needed length through the number of lines: 500 paths of more than ten
             // characters each exceed 5000 bytes. The paths need not exist, since the list is only
             // saved here.
             PathList longer;
             for (int i = 0; i < 500; ++i) {
                 longer.push_back(root + "datei" + std::to_string(i) + ".pdf");
             }
             saveFileList(list, longer);
         },
         "Datei " + list + " kann nicht erstellt werden"},
        {"online page",
         [&] {
             writeOnlineSearchPage(page, big);
         },
         "Zu wenig Speicherplatz"},
    };
    for (const Attempt& a : attempts) {
        SCOPED_TRACE(a.name);
        try {
            a.write();
            ADD_FAILURE() << "no error";
        } catch (const Error& e) {
            EXPECT_EQ(std::string(e.what()), a.message);
        }
        // Goes through all the files after each attempt, not just the one written, so damage to a
        // neighbour is reported under the attempt that caused it.
        for (std::size_t i = 0; i < files.size(); ++i) {
            EXPECT_EQ(checksum(files[i]), sums[i]) << files[i];
        }
        EXPECT_EQ(test::folderEntries(root), names);
    }
    EXPECT_EQ(full.Entries[0]->Descr(), "alt");
}

// Readers beside a writer that rewrites a large INI file again and again: every read sees one
// whole version of the file, never a torn one, and no read fails.
TEST_F(EditEntryTest, ReadersDuringRewritesOfALargeFileSeeWholeVersions)
{
    constexpr int kSections = 5000;  // about 200 KB: each rewrite takes a while to write out
    std::string text;
    for (int k = 0; k < kSections; ++k) {
        text += "[T" + std::to_string(k) + "]\r\ndescr=v0 " + std::string(20, 'x') + "\r\n";
    }
    const std::string ini = tree.write("gross/datenblatt_k.ini", text);
    const int ok = runProcesses(3, [&](int p) {
        if (p == 0) {
            // The writer: every save changes the first and the last entry to the same version.
            for (int v = 1; v <= 30; ++v) {
                // The profile is opened again for each version and makes two separate writes, so
                // the file is rewritten 60 times in all, and in between the first entry can be one
                // version ahead of the last.
                IniProfile file(ini, &collator, IniDialect::ComponentIni);
                file.writeString("T0", "descr", "v" + std::to_string(v));
                file.writeString("T" + std::to_string(kSections - 1), "descr", "v" + std::to_string(v));
            }
            return 0;
        }
        for (int r = 0; r < 60; ++r) {
            const IniMemory read = IniMemory::load(ini, &collator);
            // A reader that met a half-written file would count fewer than 5000 sections. A code
            // other than 0 keeps this process out of the number runProcesses returns, and so does
            // an exception from the load.
            if (read.sectionCount() != static_cast<std::size_t>(kSections)) {
                return 1;
            }
            // A version of the last entry older than the first's is possible (read between the
            // two writes), a torn file is not: it would lose sections.
            if (read.readString("T" + std::to_string(kSections - 1), "descr", "").empty()) {
                return 2;
            }
        }
        return 0;
    });
    EXPECT_EQ(ok, 3);
    // Makes sure that the writer got to its last version, so the readers really ran beside a
    // writer that was changing the file.
    EXPECT_EQ(IniMemory::load(ini, &collator).readString("T0", "descr", ""), "v30");
}

}  // namespace
}  // namespace dsl
