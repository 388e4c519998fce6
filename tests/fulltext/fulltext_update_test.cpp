#include "fulltext/fulltext_update.h"

#include "fulltext/fulltext_db.h"
#include "fulltext/fulltext_query.h"
#include "fulltext/sqlite_db.h"
#include "fulltext_fixture.h"
#include "index/library_index.h"
#include "platform/fs.h"
#include "support/pdf_writer.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <mutex>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace dsl {
namespace {

using test::countedTotals;
using test::FulltextLibrary;
using test::recordedTotals;

// extracted is an array indexed by the numeric value of the state.
std::size_t count(const FulltextCounts& c, ExtractState s)
{
    return c.extracted[static_cast<std::size_t>(s)];
}

TEST(FulltextCandidates, PdfsOfTheListThatThePatternKeeps)
{
    LibraryIndex index;
    for (const char* p : {"/lib/a.pdf",
                          "/lib/B.PDF",
                          "/lib/c.txt",
                          "/lib/x_k.ini",
                          "/lib/backup/d.pdf",
                          "/lib/e.pdf~",
                          "/lib/f.pdfx"}) {
        index.FileList.push_back(p);
    }
    index.ExcludeExpr = Regex("(_k\\.ini$)|(~$)|(backup/)", /*ignoreCase=*/true);
    EXPECT_EQ(fulltextCandidates(index), (std::vector<std::string>{"/lib/a.pdf", "/lib/B.PDF"}));
    // A copy of the list and a pattern of its own, as another thread works it out; a stop ends
    // it at once.
    const Regex own("(_k\\.ini$)|(~$)|(backup/)", /*ignoreCase=*/true);
    std::atomic<bool> stop{false};
    EXPECT_EQ(fulltextCandidates(index.FileList, own, &stop), fulltextCandidates(index));
    stop = true;
    EXPECT_EQ(fulltextCandidates(index.FileList, own, &stop), std::vector<std::string>{});
}

// Fault seen: a list saved before links out of the library were left out named PDFs through such
// a link, and the full text read them.
TEST(FulltextCandidates, PdfsOutsideTheLibraryAreLeftOut)
{
    test::TempTree outside;
    outside.write("fremd/geheim.pdf", "%PDF");
    test::TempTree lib;
    lib.write("regler/lm317.pdf", "%PDF");
    ASSERT_EQ(::symlink(outside.path("fremd").c_str(), lib.path("regler/fremd").c_str()), 0);
    ASSERT_EQ(::symlink(outside.path("fremd/geheim.pdf").c_str(), lib.path("regler/verweis.pdf").c_str()), 0);
    ASSERT_EQ(::symlink("lm317.pdf", lib.path("regler/innen.pdf").c_str()), 0);
    std::vector<std::string> pdfs = {lib.path("regler/lm317.pdf"),
                                     lib.path("regler/fremd/geheim.pdf"),
                                     lib.path("regler/verweis.pdf"),
                                     lib.path("regler/innen.pdf"),
                                     lib.path("regler/weg.pdf")};
    keepInsideLibrary(pdfs, lib.root());
    EXPECT_EQ(pdfs,
              (std::vector<std::string>{
                  lib.path("regler/lm317.pdf"), lib.path("regler/innen.pdf"), lib.path("regler/weg.pdf")}));
}

TEST(FulltextUpdate, FirstRunExtractsSecondRunKeepsEverything)
{
    FulltextLibrary lib;
    lib.pdf("a.pdf", {"LM317 regulator", "pin table TSSOP-20"});
    lib.pdf("sub/b.pdf", {"LM7805 regulator"});
    lib.tree.write("library/cut.pdf", test::brokenPdf());
    lib.tree.write("library/html.pdf", test::htmlAsPdf());

    const std::vector<std::string> all{"a.pdf", "sub/b.pdf", "cut.pdf", "html.pdf"};
    const FulltextCounts first = lib.update(all);
    EXPECT_EQ(first.total, 4u);
    EXPECT_EQ(count(first, ExtractState::Indexed), 2u);
    EXPECT_EQ(count(first, ExtractState::Broken), 1u);
    EXPECT_EQ(count(first, ExtractState::NotPdf), 1u);
    EXPECT_EQ(first.failed(), 2u);
    EXPECT_EQ(first.unchanged, 0u);
    EXPECT_EQ(lib.hits("regulator"), (std::vector<std::string>{"a.pdf\t1", "sub/b.pdf\t1"}));
    EXPECT_EQ(lib.hits("tssop"), (std::vector<std::string>{"a.pdf\t2"}));

    const FulltextCounts second = lib.update(all);
    EXPECT_EQ(second.unchanged, 4u);
    EXPECT_EQ(count(second, ExtractState::Indexed) + second.failed(), 0u);
    EXPECT_EQ(second.removed, 0u);
}

TEST(FulltextUpdate, ChangedRemovedRenamedAndExcludedFiles)
{
    FulltextLibrary lib;
    lib.pdf("changed.pdf", {"old text alpha"});
    lib.pdf("removed.pdf", {"gone text beta"});
    lib.pdf("old-name.pdf", {"moved text gamma"});
    lib.pdf("excluded.pdf", {"hidden text delta"});
    lib.update({"changed.pdf", "removed.pdf", "old-name.pdf", "excluded.pdf"});

    lib.pdf("changed.pdf", {"new text epsilon, longer than before"});
    std::remove((lib.lib + "removed.pdf").c_str());
    std::filesystem::rename(lib.lib + "old-name.pdf", lib.lib + "new-name.pdf");
    // The list without excluded.pdf: the exclusion pattern now keeps it out.
    const FulltextCounts c = lib.update({"changed.pdf", "new-name.pdf"});
    EXPECT_EQ(count(c, ExtractState::Indexed), 2u);  // changed.pdf and new-name.pdf
    EXPECT_EQ(c.removed, 3u);                        // removed.pdf, old-name.pdf, excluded.pdf
    EXPECT_EQ(c.unchanged, 0u);

    EXPECT_EQ(lib.hits("alpha"), std::vector<std::string>{});
    EXPECT_EQ(lib.hits("epsilon"), (std::vector<std::string>{"changed.pdf\t1"}));
    EXPECT_EQ(lib.hits("beta"), std::vector<std::string>{});
    EXPECT_EQ(lib.hits("gamma"), (std::vector<std::string>{"new-name.pdf\t1"}));
    EXPECT_EQ(lib.hits("delta"), std::vector<std::string>{});
    // bm25 puts the shorter page first.
    EXPECT_EQ(lib.hits("text"), (std::vector<std::string>{"new-name.pdf\t1", "changed.pdf\t1"}));
}

TEST(FulltextUpdate, SameSizeButNewTimeIsExtractedAgain)
{
    FulltextLibrary lib;
    const std::string path = lib.pdf("a.pdf", {"first words"});
    lib.update({"a.pdf"});
    lib.pdf("a.pdf", {"other words"});  // same length, so the same size

    struct stat st
    {};

    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    const timespec times[2] = {st.st_atim, {st.st_mtim.tv_sec + 10, st.st_mtim.tv_nsec}};
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
    const FulltextCounts c = lib.update({"a.pdf"});
    EXPECT_EQ(count(c, ExtractState::Indexed), 1u);
    EXPECT_EQ(lib.hits("other"), (std::vector<std::string>{"a.pdf\t1"}));
    EXPECT_EQ(lib.hits("first"), std::vector<std::string>{});
}

TEST(FulltextRetry, CrashAndTimeOutAreTriedThreeTimesWithGrowingPauses)
{
    FulltextLibrary lib;
    lib.pdf("crash.pdf", {"never read"});
    lib.pdf("hang.pdf", {"never read"});
    lib.pdf("ok.pdf", {"readable"});
    const std::vector<std::string> all{"crash.pdf", "hang.pdf", "ok.pdf"};
    const auto run = [&] {
        return lib.update(all, test::hostileWorker(), 3);
    };
    const FulltextCounts first = run();
    EXPECT_EQ(count(first, ExtractState::Crashed), 1u);
    EXPECT_EQ(count(first, ExtractState::TimedOut), 1u);
    EXPECT_EQ(count(first, ExtractState::Indexed), 1u);
    EXPECT_EQ(first.retry, 2u);
    ASSERT_TRUE(first.nextRetry.has_value());
    EXPECT_EQ(*first.nextRetry - lib.now, std::chrono::seconds(10));

    // Within the pause nothing is tried: the hang alone would show as a second time-out.
    lib.now += std::chrono::seconds(9);
    const FulltextCounts waiting = run();
    EXPECT_EQ(waiting.failed(), 0u);
    EXPECT_EQ(waiting.unchanged, 1u);
    EXPECT_EQ(waiting.retry, 2u);

    // The second attempt, then the third after a pause of 60 s; after it the rows are final.
    lib.now += std::chrono::seconds(1);
    const FulltextCounts second = run();
    EXPECT_EQ(second.failed(), 2u);
    EXPECT_EQ(second.retry, 2u);
    EXPECT_EQ(*second.nextRetry - lib.now, std::chrono::seconds(60));
    lib.now += std::chrono::seconds(59);
    EXPECT_EQ(run().failed(), 0u);
    lib.now += std::chrono::seconds(1);
    const FulltextCounts third = run();
    EXPECT_EQ(third.failed(), 2u);
    EXPECT_EQ(third.retry, 0u);
    EXPECT_FALSE(third.nextRetry.has_value());
    lib.now += std::chrono::hours(24);
    const FulltextCounts after = run();
    EXPECT_EQ(after.unchanged, 3u);
    EXPECT_EQ(after.failed(), 0u);
    EXPECT_EQ(after.retry, 0u);

    // A change starts the count again.
    lib.pdf("crash.pdf", {"changed, still crashing the worker"});
    const FulltextCounts changed = run();
    EXPECT_EQ(count(changed, ExtractState::Crashed), 1u);
    EXPECT_EQ(changed.unchanged, 2u);
    EXPECT_EQ(changed.retry, 1u);
}

TEST(FulltextRetry, KilledWorkerIsTriedAgainAtTheNextRunAndThenIndexed)
{
    // Fault seen: a worker killed from outside left its PDF "crashed" until the file changed,
    // because every crash was taken for the PDF's.
    FulltextLibrary lib;
    lib.pdf("killed.pdf", {"LM317 regulator"});
    const FulltextCounts first = lib.update({"killed.pdf"}, test::hostileWorker(), 1);
    EXPECT_EQ(count(first, ExtractState::Crashed), 1u);
    EXPECT_EQ(first.retry, 1u);
    EXPECT_EQ(lib.hits("regulator"), std::vector<std::string>{});

    lib.now += std::chrono::minutes(1);
    const FulltextCounts second = lib.update({"killed.pdf"}, test::hostileWorker(), 1);
    EXPECT_EQ(count(second, ExtractState::Indexed), 1u);
    EXPECT_EQ(second.retry, 0u);
    EXPECT_EQ(lib.hits("regulator"), (std::vector<std::string>{"killed.pdf\t1"}));
}

// The header of a PDF and a few bytes more: what a copy that has only just begun leaves.
constexpr std::size_t kCopied = 16;

struct UnsettledCase
{
    const char* name;
    // Writes `file` half-copied into the library; the rest of its copy comes later.
    std::function<void(FulltextLibrary& lib, const std::string& file, const std::string& whole)> start;
    // Ends the copy, if the worker did not, while the file waits for its next try.
    std::function<void(FulltextLibrary& lib, const std::string& file, const std::string& whole)> finish;
};

class FulltextUnsettled : public ::testing::TestWithParam<UnsettledCase>
{};

TEST_P(FulltextUnsettled, FileStillBeingCopiedIsReadAgainOnceItHasSettled)
{
    // Fault seen: a PDF indexed while its copy was still running stayed "broken" until it
    // changed again, though the copy had ended a moment later.
    const UnsettledCase& c = GetParam();
    FulltextLibrary lib;
    const std::string whole = test::textPdf({"OPA2134 audio amplifier"});
    c.start(lib, "growing.pdf", whole);
    const FulltextCounts first = lib.update({"growing.pdf"}, test::hostileWorker(), 1);
    EXPECT_EQ(count(first, ExtractState::Broken), 1u);
    EXPECT_EQ(first.retry, 1u);

    c.finish(lib, "growing.pdf", whole);
    // Changed since, but still within its pause: not read yet, as a copy may still go on.
    lib.now += std::chrono::seconds(5);
    const FulltextCounts waiting = lib.update({"growing.pdf"}, test::hostileWorker(), 1);
    EXPECT_EQ(count(waiting, ExtractState::Broken) + count(waiting, ExtractState::Indexed), 0u);
    EXPECT_EQ(waiting.retry, 1u);

    lib.now += std::chrono::hours(1);
    const FulltextCounts second = lib.update({"growing.pdf"}, test::hostileWorker(), 1);
    EXPECT_EQ(count(second, ExtractState::Indexed), 1u);
    EXPECT_EQ(second.retry, 0u);
    EXPECT_EQ(lib.hits("audio"), (std::vector<std::string>{"growing.pdf\t1"}));
    lib.now += std::chrono::hours(1);
    EXPECT_EQ(lib.update({"growing.pdf"}, test::hostileWorker(), 1).unchanged, 1u);
}

// Sets the modification time of `path` to `t`.
void touchAt(const std::string& path, std::chrono::system_clock::time_point t)
{
    const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(t.time_since_epoch()).count();
    const timespec times[2] = {{0, UTIME_OMIT}, {ns / 1000000000, ns % 1000000000}};
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Copies,
    FulltextUnsettled,
    ::testing::Values(
        // Written a second before the run and unchanged while it is read: the copy is still on.
        UnsettledCase{"YoungerThanAFewSeconds",
                      [](FulltextLibrary& lib, const std::string& file, const std::string& whole) {
                          const std::string path =
                              lib.tree.write("library/" + file, whole.substr(0, kCopied));
                          touchAt(path, lib.now - std::chrono::seconds(1));
                      },
                      [](FulltextLibrary& lib, const std::string& file, const std::string& whole) {
                          const std::string path = lib.tree.write("library/" + file, whole);
                          touchAt(path, lib.now - std::chrono::seconds(1));
                      }},
        // Old when listed, but the copy goes on while the worker reads it.
        UnsettledCase{"ChangedWhileItWasRead",
                      [](FulltextLibrary& lib, const std::string& file, const std::string& whole) {
                          lib.tree.write("library/" + file, whole.substr(0, kCopied));
                          lib.tree.write("library/" + file + ".rest", whole.substr(kCopied));
                      },
                      [](FulltextLibrary&, const std::string&, const std::string&) {}}),
    [](const ::testing::TestParamInfo<UnsettledCase>& row) {
        return row.param.name;
    });

TEST(FulltextUpdate, MissingFileIsCountedAndItsRowDropped)
{
    FulltextLibrary lib;
    lib.pdf("a.pdf", {"alpha words"});
    lib.update({"a.pdf"});
    std::remove((lib.lib + "a.pdf").c_str());
    // Still in the list (filelist.txt is older than the deletion).
    const FulltextCounts c = lib.update({"a.pdf"});
    EXPECT_EQ(c.missing, 1u);
    EXPECT_EQ(c.removed, 1u);
    EXPECT_EQ(lib.hits("alpha"), std::vector<std::string>{});
}

TEST(FulltextUpdate, StopEndsTheRunAndTheNextRunFinishesIt)
{
    FulltextLibrary lib;
    std::vector<std::string> paths;
    for (int i = 0; i < 12; ++i) {
        const std::string name = "f" + std::to_string(i) + ".pdf";
        lib.pdf(name, {"common word " + std::to_string(i)});
        paths.push_back(name);
    }
    std::vector<std::string> full;
    for (const std::string& p : paths) {
        full.push_back(lib.lib + p);
    }
    std::atomic<bool> stop{false};
    FulltextOptions options = lib.options(test::realWorker(), 1);
    options.stop = &stop;
    std::size_t calls = 0;
    options.progress = [&](std::size_t done, std::size_t total) {
        EXPECT_EQ(total, 12u);
        if (++calls == 3) {
            stop = true;  // after two files
        }
        (void)done;
    };
    const FulltextCounts first = updateFulltextIndex(lib.dbPath, full, options);
    EXPECT_TRUE(first.stopped);
    const std::size_t done = count(first, ExtractState::Indexed);
    EXPECT_LT(done, 12u);

    const FulltextCounts second = lib.update(paths);
    EXPECT_FALSE(second.stopped);
    EXPECT_EQ(second.unchanged, done);
    EXPECT_EQ(count(second, ExtractState::Indexed), 12u - done);
    EXPECT_EQ(lib.hits("common").size(), 12u);
}

// A library of twelve indexed files, then changed: f0 rewritten, f1 deleted, f2 left out of the
// list, n0 and n1 new. A whole run over it removes two rows and extracts three files.
struct ChangedLibrary
{
    FulltextLibrary lib;
    std::vector<std::string> list;

    ChangedLibrary()
    {
        std::vector<std::string> first;
        for (int i = 0; i < 12; ++i) {
            first.push_back("f" + std::to_string(i) + ".pdf");
            lib.pdf(first.back(), {"common word " + std::to_string(i)});
        }
        lib.update(first);
        lib.pdf("f0.pdf", {"common word, rewritten"});
        std::remove((lib.lib + "f1.pdf").c_str());
        lib.pdf("n0.pdf", {"common word, new"});
        lib.pdf("n1.pdf", {"common word, new"});
        list = {"f0.pdf"};
        for (int i = 3; i < 12; ++i) {
            list.push_back("f" + std::to_string(i) + ".pdf");
        }
        list.push_back("n0.pdf");
        list.push_back("n1.pdf");
    }
};

// The lines of "common" once the changes are in, in bm25 order (shorter pages first, then by path).
const std::vector<std::string> kChangedLines{"f3.pdf\t1",
                                             "f4.pdf\t1",
                                             "f5.pdf\t1",
                                             "f6.pdf\t1",
                                             "f7.pdf\t1",
                                             "f8.pdf\t1",
                                             "f9.pdf\t1",
                                             "f10.pdf\t1",
                                             "f11.pdf\t1",
                                             "n0.pdf\t1",
                                             "n1.pdf\t1",
                                             "f0.pdf\t1"};

struct StopCase
{
    const char* name;
    // The stop is set when the run looks at it for the `call`-th time (from 1) in `phase`.
    FulltextPhase phase;
    int call;
    bool olderProgram;           // the index is as a program from before shard_totals left it
    std::size_t removed;         // rows the stopped run removed
    std::size_t mostExtracted;   // files it extracted, at most
    std::size_t leastExtracted;  // and at least
};

class FulltextStop : public ::testing::TestWithParam<StopCase>
{};

TEST_P(FulltextStop, StoppedRunLeavesASoundIndexThatTheNextRunFinishes)
{
    // Fault seen: a stop took 140-290 ms at 100 000 unchanged PDFs, because the comparison with
    // the recorded rows and the final merge of the shards never looked at it.
    const StopCase& c = GetParam();
    ChangedLibrary changed;
    FulltextLibrary& lib = changed.lib;
    if (c.olderProgram) {
        for (const std::string& file : lib.shardFiles()) {
            detail::SqliteDb db(file, /*readOnly=*/false);
            db.exec("DROP TABLE shard_totals; DELETE FROM meta WHERE key = 'generation'");
        }
    }
    std::atomic<bool> stop{false};
    std::mutex mutex;
    int calls = 0;
    FulltextOptions options = lib.options();
    options.stop = &stop;
    options.stopCheck = [&](FulltextPhase phase) {
        std::lock_guard lock(mutex);
        if (phase == c.phase && ++calls == c.call) {
            stop = true;
        }
    };
    const FulltextCounts stopped = updateFulltextIndex(lib.dbPath, lib.full(changed.list), options);
    EXPECT_TRUE(stopped.stopped);
    EXPECT_GE(calls, c.call);
    EXPECT_EQ(stopped.removed, c.removed);
    EXPECT_LE(count(stopped, ExtractState::Indexed), c.mostExtracted);
    EXPECT_GE(count(stopped, ExtractState::Indexed), c.leastExtracted);
    EXPECT_EQ(lib.faults(), std::vector<std::string>{});

    const FulltextCounts next = lib.update(changed.list);
    EXPECT_FALSE(next.stopped);
    EXPECT_EQ(next.removed, 2 - c.removed);
    EXPECT_EQ(count(next, ExtractState::Indexed) + count(stopped, ExtractState::Indexed), 3u);
    EXPECT_EQ(lib.hits("common"), kChangedLines);
    EXPECT_EQ(lib.hits("rewritten"), (std::vector<std::string>{"f0.pdf\t1"}));
    EXPECT_EQ(lib.faults(), std::vector<std::string>{});
    for (const std::string& file : lib.shardFiles()) {
        EXPECT_EQ(recordedTotals(file), countedTotals(file)) << file;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Phases,
    FulltextStop,
    ::testing::Values(StopCase{"WhileTheOlderIndexIsCounted", FulltextPhase::Migrate, 1, true, 0, 0, 0},
                      StopCase{"WhileTheRecordedRowsAreRead", FulltextPhase::Compare, 3, false, 0, 0, 0},
                      StopCase{"WhileTheCandidatesAreCompared", FulltextPhase::Compare, 17, false, 0, 0, 0},
                      StopCase{"WhileRowsAreRemoved", FulltextPhase::Remove, 2, false, 1, 0, 0},
                      StopCase{"WhileFilesAreExtracted", FulltextPhase::Extract, 1, false, 2, 3, 0},
                      StopCase{"InTheMerge", FulltextPhase::Merge, 1, false, 2, 3, 3}),
    [](const ::testing::TestParamInfo<StopCase>& row) {
        return row.param.name;
    });

TEST(FulltextStopAfterTheLastFile, EndsTheRunBeforeTheMerge)
{
    // Fault seen: a stop that came after the last file waited for the whole merge of the shards,
    // and the run said it had not been stopped.
    ChangedLibrary changed;
    std::atomic<bool> stop{false};
    FulltextOptions options = changed.lib.options();
    options.stop = &stop;
    options.progress = [&](std::size_t done, std::size_t total) {
        if (done == total) {
            stop = true;
        }
    };
    const FulltextCounts c = updateFulltextIndex(changed.lib.dbPath, changed.lib.full(changed.list), options);
    EXPECT_TRUE(c.stopped);
    EXPECT_EQ(count(c, ExtractState::Indexed), 3u);
    EXPECT_EQ(changed.lib.hits("common"), kChangedLines);
    EXPECT_EQ(changed.lib.faults(), std::vector<std::string>{});
}

TEST(FulltextStopBeforeTheRun, ChangesNothing)
{
    // Fault seen: a run started with the stop already set still removed the rows of files that
    // were gone and merged every shard before it ended.
    ChangedLibrary changed;
    std::atomic<bool> stop{true};
    FulltextOptions options = changed.lib.options();
    options.stop = &stop;
    const FulltextCounts c = updateFulltextIndex(changed.lib.dbPath, changed.lib.full(changed.list), options);
    EXPECT_TRUE(c.stopped);
    EXPECT_EQ(c.removed, 0u);
    EXPECT_EQ(c.unchanged, 0u);
    EXPECT_EQ(changed.lib.hits("common").size(), 12u);  // f0 to f11 as they were indexed
}

TEST(FulltextCandidates, StopEndsTheLookAtLinksWithTheFilesLookedAt)
{
    // Fault seen: the pass that leaves out links out of the library went on through every file
    // after the window had asked the indexing to stop.
    test::TempTree lib;
    const std::vector<std::string> all = {lib.write("a/x.pdf", "%PDF"), lib.write("b/y.pdf", "%PDF")};
    std::vector<std::string> pdfs = all;
    std::atomic<bool> stop{true};
    keepInsideLibrary(pdfs, lib.root(), &stop);
    EXPECT_EQ(pdfs, std::vector<std::string>{});
    stop = false;
    pdfs = all;
    keepInsideLibrary(pdfs, lib.root(), &stop);
    EXPECT_EQ(pdfs, all);
}

TEST(FulltextCandidates, PdfAtTheTopOfTheLibraryIsKept)
{
    // Fault seen: a PDF directly in the library folder was never indexed: its folder, the
    // library folder itself, was not taken to lie inside the library.
    test::TempTree lib;
    std::vector<std::string> pdfs = {lib.write("oben.pdf", "%PDF"), lib.write("unten/x.pdf", "%PDF")};
    const std::vector<std::string> all = pdfs;
    keepInsideLibrary(pdfs, lib.root());
    EXPECT_EQ(pdfs, all);
    keepInsideLibrary(pdfs, lib.root().substr(0, lib.root().size() - 1));  // without its '/'
    EXPECT_EQ(pdfs, all);
}

struct TotalsStep
{
    const char* name;
    const char* newTextOfB;  // written into b.pdf before the run, unless null
    std::vector<std::string> list;
    // "pages tokens" of the one shard after the run, worked out from the texts below: poppler
    // ends a page's text with two line breaks and a form feed (stored as a blank), so a page of
    // n characters is stored with n + 3 and has n + 1 trigrams.
    const char* totals;
};

TEST(FulltextShardTotals, FollowThePagesThroughUpdatesAndRemovals)
{
    // Fault seen: the ranking read its page and token totals out of FTS5's private averages
    // record, a format that FTS5 does not promise to keep.
    FulltextLibrary lib;
    lib.pdf("a.pdf", {"abcdef", "xyz"});  // 7 + 4 tokens
    lib.pdf("b.pdf", {"0123456789"});     // 11 tokens
    const TotalsStep steps[] = {
        {"BothIndexed", nullptr, {"a.pdf", "b.pdf"}, "3 22"},
        {"UnchangedRunKeepsThem", nullptr, {"a.pdf", "b.pdf"}, "3 22"},
        {"RemovedFileGoes", nullptr, {"b.pdf"}, "1 11"},
        {"ChangedFileCountsAnew", "wxyz", {"b.pdf"}, "1 5"},
        {"AllRemoved", nullptr, {}, "0 0"},
        {"AddedAgain", nullptr, {"a.pdf"}, "2 11"},
    };
    for (const TotalsStep& step : steps) {
        SCOPED_TRACE(step.name);
        if (step.newTextOfB != nullptr) {
            lib.pdf("b.pdf", {step.newTextOfB});
        }
        lib.update(step.list, test::realWorker(), 1, 1);
        EXPECT_EQ(recordedTotals(lib.dbPath), step.totals);
        EXPECT_EQ(lib.faults(), std::vector<std::string>{});
    }
}

TEST(FulltextShardTotals, IndexOfAnOlderProgramIsCountedFromItsPages)
{
    // Fault seen: an index made before shard_totals would have ranked with no totals at all.
    FulltextLibrary lib;
    std::vector<std::string> paths;
    for (int i = 0; i < 6; ++i) {
        paths.push_back("d" + std::to_string(i) + ".pdf");
        lib.pdf(paths.back(), {std::string(static_cast<std::size_t>(3 + i), 'x') + " regulator"});
    }
    lib.update(paths);
    const std::vector<std::string> ranked = lib.hits("regulator");
    ASSERT_EQ(ranked.size(), 6u);
    std::vector<std::string> totals;
    for (const std::string& file : lib.shardFiles()) {
        totals.push_back(recordedTotals(file));
        detail::SqliteDb db(file, /*readOnly=*/false);
        db.exec("DROP TABLE shard_totals; DELETE FROM meta WHERE key = 'generation'");
    }
    // A reader counts for itself meanwhile, and ranks as before.
    EXPECT_EQ(lib.hits("regulator"), ranked);

    const FulltextCounts c = lib.update(paths);
    EXPECT_EQ(c.unchanged, paths.size());
    std::vector<std::string> migrated;
    for (const std::string& file : lib.shardFiles()) {
        migrated.push_back(recordedTotals(file));
    }
    EXPECT_EQ(migrated, totals);
    EXPECT_EQ(lib.hits("regulator"), ranked);
    EXPECT_EQ(lib.faults(), std::vector<std::string>{});
    detail::SqliteDb first(lib.dbPath, /*readOnly=*/true);
    EXPECT_EQ(fulltextMarks(first).generation.size(), 16u);
}

TEST(FulltextDatabase, LivesInTheCacheFolderNamedAfterTheRealPath)
{
    // The folder is the library's name with the blank replaced by an underscore, followed by 16
    // hex digits. A trailing slash on either argument makes no difference, and the library need
    // not exist.
    EXPECT_EQ(fulltextDatabasePath("/nonexistent/My Lib/", "/c"),
              "/c/datenblatt/My_Lib-e4f839610f995c37/fulltext.sqlite");
    EXPECT_EQ(fulltextDatabasePath("/nonexistent/My Lib", "/c/"),
              "/c/datenblatt/My_Lib-e4f839610f995c37/fulltext.sqlite");

    test::TempTree tree;
    const std::string real = tree.mkdir("real");
    std::filesystem::create_directory_symlink(real, tree.path("link"));
    // The symlink is resolved first, so a library reached by either path uses the same index.
    EXPECT_EQ(fulltextDatabasePath(tree.path("link/"), "/c"), fulltextDatabasePath(real, "/c"));
    EXPECT_NE(fulltextDatabasePath(real, "/c"), fulltextDatabasePath(tree.mkdir("other"), "/c"));
}

TEST(FulltextDatabase, ShardCountIsKeptAndAnIndexOfAnotherLayoutStartsAgain)
{
    FulltextLibrary lib;
    std::vector<std::string> paths;
    for (int i = 0; i < 9; ++i) {
        paths.push_back("f" + std::to_string(i) + ".pdf");
        lib.pdf(paths.back(), {"shared word, file " + std::to_string(i)});
    }
    const auto shardFiles = [&lib] {
        std::size_t n = 0;
        while (n <= kMaxFulltextShards && isFile(fulltextShardPath(lib.dbPath, n))) {
            ++n;
        }
        return n;
    };
    lib.update(paths, test::realWorker(), 2, 3);
    EXPECT_EQ(shardFiles(), 3u);
    EXPECT_EQ(fulltextShardPath(lib.dbPath, 2).substr(lib.dbPath.size() - 15), "fulltext-2.sqlite");

    // Asked for five, the index keeps its three shards and everything in them.
    const FulltextCounts kept = lib.update(paths, test::realWorker(), 2, 5);
    EXPECT_EQ(kept.unchanged, paths.size());
    EXPECT_EQ(shardFiles(), 3u);
    EXPECT_EQ(lib.hits("shared word").size(), paths.size());

    // An index of an earlier layout is made anew, with the shards asked for now.
    {
        detail::SqliteDb db(lib.dbPath, /*readOnly=*/false);
        db.exec("UPDATE meta SET value = '1' WHERE key = 'schema'");
    }
    const FulltextCounts rebuilt = lib.update(paths, test::realWorker(), 2, 2);
    EXPECT_EQ(count(rebuilt, ExtractState::Indexed), paths.size());
    EXPECT_EQ(shardFiles(), 2u);
    EXPECT_EQ(lib.hits("shared word").size(), paths.size());
}

TEST(FulltextDatabase, IndexWithoutTheRetryColumnsKeepsItsTextAndTriesItsCrashesAgain)
{
    FulltextLibrary lib;
    lib.pdf("a.pdf", {"alpha words"});
    lib.pdf("b.pdf", {"beta words"});
    lib.update({"a.pdf", "b.pdf"}, test::realWorker(), 1, 1);
    {
        // The files table as the program before the retries made it, b.pdf crashed there.
        detail::SqliteDb db(lib.dbPath, /*readOnly=*/false);
        db.exec("ALTER TABLE files DROP COLUMN attempts; ALTER TABLE files DROP COLUMN tried");
        db.exec("UPDATE files SET state = 'crashed' WHERE CAST(path AS TEXT) LIKE '%b.pdf'");
    }
    EXPECT_EQ(lib.hits("alpha"), (std::vector<std::string>{"a.pdf\t1"}));
    const FulltextCounts c = lib.update({"a.pdf", "b.pdf"}, test::realWorker(), 1, 1);
    EXPECT_EQ(c.unchanged, 1u);
    EXPECT_EQ(count(c, ExtractState::Indexed), 1u);
    // bm25 puts the shorter page first.
    EXPECT_EQ(lib.hits("words"), (std::vector<std::string>{"b.pdf\t1", "a.pdf\t1"}));
}

struct DamageCase
{
    const char* name;
    std::size_t shard;
    std::function<void(const std::string& file)> damage;
};

class FulltextDamage : public ::testing::TestWithParam<DamageCase>
{};

std::string fileBytes(const std::string& path)
{
    std::string bytes;
    if (std::FILE* f = std::fopen(path.c_str(), "rb")) {
        char chunk[4096];
        std::size_t got = 0;
        while ((got = std::fread(chunk, 1, sizeof chunk, f)) > 0) {
            bytes.append(chunk, got);
        }
        std::fclose(f);
    }
    return bytes;
}

TEST_P(FulltextDamage, SearchSaysSoAndTheNextUpdateBuildsItAnew)
{
    // Fault seen: after a shard was cut short or overwritten the search listed nothing without a
    // word, and every update failed with "database disk image is malformed".
    const DamageCase& c = GetParam();
    FulltextLibrary lib;
    std::vector<std::string> paths;
    for (int i = 0; i < 12; ++i) {
        paths.push_back("f" + std::to_string(i) + ".pdf");
        lib.pdf(paths.back(), {"shared word, file " + std::to_string(i)});
    }
    lib.update(paths);
    const std::string shard = fulltextShardPath(lib.dbPath, c.shard);
    c.damage(shard);

    FulltextQuery query(lib.dbPath);
    EXPECT_EQ(query.search("shared word", kFulltextLines).value().size(), 0u);
    EXPECT_EQ(query.state(), FulltextIndexState::Damaged);

    FulltextOptions options = lib.options();
    std::vector<std::string> notices;
    options.notice = [&](const std::string& text) {
        notices.push_back(text);
    };
    // While it runs, the index says it is being made anew.
    std::vector<FulltextIndexState> seen;
    options.progress = [&](std::size_t, std::size_t) {
        FulltextQuery during(lib.dbPath);
        during.search("shared word", kFulltextLines);
        seen.push_back(during.state());
    };
    const FulltextCounts rebuilt = updateFulltextIndex(lib.dbPath, lib.full(paths), options);
    EXPECT_TRUE(rebuilt.rebuilt);
    EXPECT_EQ(notices,
              std::vector<std::string>{"Der Volltextindex war beschädigt und wird neu aufgebaut; die "
                                       "beschädigte Datei ist aufgehoben als "
                                       + shard + ".beschaedigt"});
    EXPECT_TRUE(isFile(shard + ".beschaedigt"));
    ASSERT_FALSE(seen.empty());
    EXPECT_EQ(seen.front(), FulltextIndexState::Rebuilding);
    EXPECT_EQ(lib.hits("shared word").size(), paths.size());
    // The reader that saw the damage opens the new shard by itself.
    EXPECT_EQ(query.search("shared word", kFulltextLines).value().size(), paths.size());
    EXPECT_EQ(query.state(), FulltextIndexState::Ready);

    const FulltextCounts next = lib.update(paths);
    EXPECT_FALSE(next.rebuilt);
    EXPECT_EQ(next.unchanged, paths.size());
}

INSTANTIATE_TEST_SUITE_P(Shards,
                         FulltextDamage,
                         ::testing::Values(DamageCase{"FirstShardCutInHalf",
                                                      0,
                                                      [](const std::string& file) {
                                                          std::filesystem::resize_file(
                                                              file, std::filesystem::file_size(file) / 2);
                                                      }},
                                           DamageCase{"SecondShardOverwritten",
                                                      1,
                                                      [](const std::string& file) {
                                                          const std::string bytes = fileBytes(file);
                                                          std::FILE* f = std::fopen(file.c_str(), "wb");
                                                          ASSERT_NE(f, nullptr);
                                                          const std::string junk(bytes.size(), 'x');
                                                          std::fwrite(junk.data(), 1, junk.size(), f);
                                                          std::fclose(f);
                                                      }}),
                         [](const ::testing::TestParamInfo<DamageCase>& row) {
                             return row.param.name;
                         });

TEST(FulltextDatabase, NothingIsWrittenIntoTheLibrary)
{
    FulltextLibrary lib;
    lib.pdf("a.pdf", {"alpha"});
    lib.update({"a.pdf"});
    // The PDF must be the only entry, so neither the database nor a helper file of SQLite may
    // appear beside it.
    EXPECT_EQ(test::folderEntries(lib.lib), std::vector<std::string>{"a.pdf"});
    // rfind with position 0 tests for a prefix. The digits after it vary with the temporary
    // folder, so they are not compared.
    EXPECT_EQ(lib.dbPath.rfind(lib.tree.path("cache/datenblatt/library-"), 0), 0u);
}

}  // namespace
}  // namespace dsl

namespace dsl {
namespace {

// The noun follows the total and not the number done: a total of 1 gives Datenblatt, the larger
// ones Datenblättern. Digits are grouped in threes from the right, so 999 stays whole and 1234567
// gets two gaps.
TEST(FulltextProgress, NumbersGroupedByThousands)
{
    const struct
    {
        std::size_t done, total;
        const char* text;
    } cases[] = {
        {0, 1, "Volltext: 0 von 1 Datenblatt"},
        {999, 1000, "Volltext: 999 von 1 000 Datenblättern"},
        {1234, 8669, "Volltext: 1 234 von 8 669 Datenblättern"},
        {1000000, 1234567, "Volltext: 1 000 000 von 1 234 567 Datenblättern"},
    };

    for (const auto& c : cases) {
        EXPECT_EQ(fulltextProgressText(c.done, c.total), c.text);
    }
}

}  // namespace
}  // namespace dsl
