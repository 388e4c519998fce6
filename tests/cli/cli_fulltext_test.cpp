// datenblatt-cli fulltext and the V lines of search, on small PDFs written by the test.

#include "cli/cli_run.h"
#include "support/pdf_writer.h"
#include "support/temp_tree.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>

namespace {

using dsl::test::CliRun;
using dsl::test::runCli;
using dsl::test::TempTree;

// Splits at line feeds. The line feed at the end of the output adds no empty element, an empty
// text gives an empty vector, and a blank line in between is kept as "". Tests that index the
// result rely on this.
std::vector<std::string> lines(const std::string& text)
{
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        out.push_back(line);
    }
    return out;
}

// Seven PDFs are written, of which the exclude pattern hides the one in backup/. Of the six left,
// two have text and four fail for a different reason each, so a count in the wrong category shows
// up. The library and the cache are sibling folders, which lets the tests check that neither gets
// files meant for the other.
class CliFulltextTest : public ::testing::Test
{
protected:
    CliFulltextTest()
    {
        // The index goes to a cache folder of this test, never into the library.
        cache = tree.mkdir("cache");
        ::setenv("XDG_CACHE_HOME", cache.c_str(), 1);
        lib = tree.mkdir("lib");
        // Written before the first start, so the program finds an [Exclude] section and uses this
        // pattern.
        tree.write("lib/datasheet_config.ini", "[Exclude]\r\nPattern=(_k\\.ini$)|(backup/)\r\n");
        // "TSSOP" stands only on page 2 of this file, which makes it the probe for a search that
        // must give exactly one V line with the right page number.
        writeOld("lib/regler/lm317.pdf",
                 dsl::test::textPdf({"LM317T adjustable regulator", "Pin table TSSOP-20 of the LM317"}));
        // The upper-case extension checks that .PDF is counted like .pdf.
        writeOld("lib/regler/LM7805.PDF", dsl::test::textPdf({"LM7805 fixed regulator"}));
        writeOld("lib/regler/locked.pdf", dsl::test::encryptedPdf());
        writeOld("lib/regler/cut.pdf", dsl::test::brokenPdf());
        writeOld("lib/regler/page.pdf", dsl::test::htmlAsPdf());
        writeOld("lib/regler/scan.pdf", dsl::test::textPdf({""}));
        writeOld("lib/backup/old-lm317.pdf", dsl::test::textPdf({"LM317 regulator, old"}));
    }

    // A file copied into the library an hour ago: a file of a few seconds may still be being
    // copied, and would wait for a second try.
    void writeOld(const std::string& relative, const std::string& content)
    {
        const std::string path = tree.write(relative, content);

        struct stat st
        {};

        // A failed ASSERT leaves only this helper, not the constructor that called it, but the
        // test is still marked as failed.
        ASSERT_EQ(::stat(path.c_str(), &st), 0);
        // The first element is the access time, which UTIME_OMIT leaves alone; the second sets the
        // modification time back by 3600 seconds.
        const timespec times[2] = {{0, UTIME_OMIT}, {st.st_mtim.tv_sec - 3600, 0}};
        ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
    }

    // The first shard of the library's index (there is only one library in the cache).
    std::string firstShard() const
    {
        // Call this only after a fulltext run: the iterator throws when the cache has no
        // datenblatt folder yet.
        for (const auto& entry : std::filesystem::directory_iterator(cache + "datenblatt")) {
            return entry.path().string() + "/fulltext.sqlite";
        }
        return {};
    }

    // The variable belongs to the whole test process, so it would otherwise still point later
    // tests at this test's cache folder.
    ~CliFulltextTest() override { ::unsetenv("XDG_CACHE_HOME"); }

    // Uses `lib`, not the root of the tree, so the cache folder lies outside the library that is
    // searched. The child sees the cache variable because runCli hands on this process's
    // environment.
    CliRun cli(const std::vector<std::string>& args) { return runCli(lib, args); }

    TempTree tree;
    std::string cache;
    std::string lib;
};

TEST_F(CliFulltextTest, CountsByReasonAndProgressOnStderr)
{
    const CliRun r = cli({"fulltext", "--jobs", "3"});
    ASSERT_EQ(r.status, 0) << r.err;
    // The whole list is compared, order included, because other tests pick counters by position:
    // [1] is indexed, [2] unchanged and [5] failed. The numbers add up as 2 indexed + 4 failed = 6
    // PDFs.
    EXPECT_EQ(lines(r.out),
              (std::vector<std::string>{"pdfs=6",
                                        "indexed=2",
                                        "unchanged=0",
                                        "removed=0",
                                        "missing=0",
                                        "failed=4",
                                        "failed.empty=1",
                                        "failed.encrypted=1",
                                        "failed.notpdf=1",
                                        "failed.broken=1",
                                        "failed.crashed=0",
                                        "failed.timeout=0",
                                        "retry=0"}));
    // Not a terminal: progress lines, the last one with every file.
    ASSERT_FALSE(lines(r.err).empty());
    EXPECT_EQ(lines(r.err).back(), "Volltext: 6 von 6 Datenblättern");

    // PDFs that failed are remembered as well: the second run counts 2 + 4 = 6 as unchanged and
    // reports no failure again.
    const CliRun again = cli({"fulltext"});
    ASSERT_EQ(again.status, 0) << again.err;
    EXPECT_EQ(lines(again.out)[1], "indexed=0");
    EXPECT_EQ(lines(again.out)[2], "unchanged=6");
    EXPECT_EQ(lines(again.out)[5], "failed=0");
    // Only filelist.txt has been added, by the start-up; the index left nothing in the library.
    EXPECT_EQ(dsl::test::folderEntries(lib),
              (std::vector<std::string>{"backup", "datasheet_config.ini", "filelist.txt", "regler"}));
}

TEST_F(CliFulltextTest, SearchPrintsVLinesAfterThePathLines)
{
    ASSERT_EQ(cli({"fulltext"}).status, 0);
    const CliRun r = cli({"search", "lm317"});
    ASSERT_EQ(r.status, 0) << r.err;
    const std::vector<std::string> out = lines(r.out);
    // Guards the `out.end() - 2` below, which would be out of range with fewer lines.
    ASSERT_GE(out.size(), 2u);
    // The excluded backup copy has no V line; bm25 ranks the shorter page first.
    EXPECT_EQ(
        std::vector<std::string>(out.end() - 2, out.end()),
        (std::vector<std::string>{"V\t" + lib + "regler/lm317.pdf\t1\tLM317T adjustable regulator",
                                  "V\t" + lib + "regler/lm317.pdf\t2\tPin table TSSOP-20 of the LM317"}));
    EXPECT_EQ(out[out.size() - 3].substr(0, 2), "P\t");

    // Every word has to occur, in any case: page 1 of lm317.pdf has "regulator" but not "fixed"
    // and is not listed, while "REG" is satisfied by a part of "regulator".
    const CliRun words = cli({"search", "fixed REG"});
    EXPECT_EQ(lines(words.out),
              (std::vector<std::string>{"V\t" + lib + "regler/LM7805.PDF\t1\tLM7805 fixed regulator"}));
    // FTS5 syntax in the text is no error, only characters that are nowhere.
    const CliRun syntax = cli({"search", "\"LM317\" OR"});
    EXPECT_EQ(syntax.status, 0) << syntax.err;
    EXPECT_EQ(syntax.err, "");
}

TEST_F(CliFulltextTest, NoIndexNoVLinesAndNothingCreated)
{
    const CliRun r = cli({"search", "lm317"});
    ASSERT_EQ(r.status, 0) << r.err;
    for (const std::string& line : lines(r.out)) {
        EXPECT_NE(line.substr(0, 2), "V\t");
    }
    // A search without an index must not create an empty one, not even its folder.
    EXPECT_EQ(dsl::test::folderEntries(cache), std::vector<std::string>{});
}

TEST_F(CliFulltextTest, ThreeRunsAtOnceAllEndWellAndIndexEveryPdfOnce)
{
    // Fault seen: runs side by side failed with "UNIQUE constraint failed: files.path", each
    // inserting the PDFs the others had not committed yet when it looked.
    std::vector<CliRun> runs(3);
    std::vector<std::thread> threads;
    for (CliRun& r : runs) {
        // Each thread writes only its own element of `runs`, which has its full size before the
        // first thread starts, so the references stay valid and no lock is needed.
        threads.emplace_back([&r, this] {
            r = runCli(lib, {"fulltext", "--jobs", "2"});
        });
    }
    for (std::thread& t : threads) {
        t.join();
    }
    for (const CliRun& r : runs) {
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.err.find("UNIQUE"), std::string::npos) << r.err;
        // Either it did the work or it left it to the one that did, and said so.
        const bool left = r.err.find("Der Volltextindex wird schon von einem anderen Programm aufgebaut")
                          != std::string::npos;
        // Counters on stdout and the notice on stderr exclude each other: a run prints exactly one
        // of them.
        EXPECT_EQ(left, r.out.empty()) << r.out << r.err;
    }
    const CliRun again = cli({"fulltext"});
    ASSERT_EQ(again.status, 0) << again.err;
    EXPECT_EQ(lines(again.out)[1], "indexed=0");
    EXPECT_EQ(lines(again.out)[2], "unchanged=6");
    // A PDF indexed twice would give this V line twice.
    const CliRun r = cli({"search", "TSSOP"});
    EXPECT_EQ(
        lines(r.out),
        (std::vector<std::string>{"V\t" + lib + "regler/lm317.pdf\t2\tPin table TSSOP-20 of the LM317"}));
}

struct Damage
{
    const char* name;
    // A plain function pointer, so the lambdas below must not capture anything; they get the
    // shard's path as their argument.
    void (*apply)(const std::string& file);
};

class CliFulltextDamage
    : public CliFulltextTest
    , public ::testing::WithParamInterface<Damage>
{};

// Goes through the whole repair: build, damage, a search that only warns, a rebuild that sets the
// damaged file aside, and a search that finds the page again.
TEST_P(CliFulltextDamage, SearchWarnsAndFulltextBuildsTheIndexAnew)
{
    // Fault seen: with its first shard cut short or overwritten, search listed no V line without
    // a word and fulltext failed every time with "database disk image is malformed".
    ASSERT_EQ(cli({"fulltext"}).status, 0);
    // Taken after the first build, since the index folder does not exist earlier.
    const std::string shard = firstShard();
    GetParam().apply(shard);

    const CliRun before = cli({"search", "TSSOP"});
    EXPECT_EQ(before.status, 0) << before.err;
    EXPECT_EQ(
        before.err,
        "Warnung: Der Volltextindex ist beschädigt und wird beim nächsten Aufbau neu angelegt; bis dahin "
        "findet die Suche nichts im Volltext\n");
    // "TSSOP" occurs in no file name or path, so without the index there is no other kind of
    // result line either.
    EXPECT_EQ(before.out, "");

    const CliRun rebuild = cli({"fulltext"});
    ASSERT_EQ(rebuild.status, 0) << rebuild.err;
    EXPECT_EQ(
        lines(rebuild.err).front(),
        "Der Volltextindex war beschädigt und wird neu aufgebaut; die beschädigte Datei ist aufgehoben als "
            + shard + ".beschaedigt");
    // Both readable PDFs are indexed again; had anything been taken over from the damaged index,
    // they could count as unchanged.
    EXPECT_EQ(lines(rebuild.out)[1], "indexed=2");
    EXPECT_TRUE(std::filesystem::is_regular_file(shard + ".beschaedigt"));

    const CliRun after = cli({"search", "TSSOP"});
    EXPECT_EQ(after.err, "");
    EXPECT_EQ(
        lines(after.out),
        (std::vector<std::string>{"V\t" + lib + "regler/lm317.pdf\t2\tPin table TSSOP-20 of the LM317"}));
}

INSTANTIATE_TEST_SUITE_P(Shards,
                         CliFulltextDamage,
                         ::testing::Values(Damage{"CutShort",
                                                  [](const std::string& file) {
                                                      // Keeps the first half, so the file still begins
                                                      // like a database but its later pages are gone.
                                                      std::filesystem::resize_file(
                                                          file, std::filesystem::file_size(file) / 2);
                                                  }},
                                           Damage{"Overwritten",
                                                  [](const std::string& file) {
                                                      // "r+b" overwrites in place and keeps the file's
                                                      // length; "wb" would empty the file first and test
                                                      // another kind of damage.
                                                      std::FILE* f = std::fopen(file.c_str(), "r+b");
                                                      ASSERT_NE(f, nullptr);
                                                      // 8192 bytes cover the SQLite header, which takes up
                                                      // the first 100 bytes of a database file.
                                                      const std::string junk(8192, '\xA5');
                                                      std::fwrite(junk.data(), 1, junk.size(), f);
                                                      std::fclose(f);
                                                  }}),
                         [](const ::testing::TestParamInfo<Damage>& row) {
                             // Becomes part of the test's name, so each name in the table must be
                             // unique and made of letters and digits.
                             return row.param.name;
                         });

TEST_F(CliFulltextTest, BadJobsIsAUsageError)
{
    // In order: the value is missing, is zero, is no number, and an argument that fulltext does
    // not take.
    for (const std::vector<std::string>& args :
         std::vector<std::vector<std::string>>{{"fulltext", "--jobs"},
                                               {"fulltext", "--jobs", "0"},
                                               {"fulltext", "--jobs", "x"},
                                               {"fulltext", "extra"}}) {
        const CliRun r = cli(args);
        EXPECT_EQ(r.status, 2);
        EXPECT_NE(r.err.find("(datenblatt-cli --help zeigt die Befehle)"), std::string::npos) << r.err;
    }
}

}  // namespace
