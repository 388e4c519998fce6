#include "search/work_pool.h"

#include "index/library_index.h"
#include "index/walk.h"
#include "platform/collate.h"
#include "search/search.h"
#include "support/temp_tree.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace dsl {
namespace {

// The error a task throws: it names the task.
struct TaskError : std::runtime_error
{
    explicit TaskError(std::size_t index)
        : std::runtime_error("Aufgabe " + std::to_string(index))
    {}
};

// Runs `count` tasks on `pool`; those listed in `throwing` throw TaskError. Returns how often
// each task ran and the message of the error run() rethrew (empty when none).
struct RunOutcome
{
    std::vector<int> runs;
    std::string error;
};

RunOutcome runTasks(WorkPool& pool, std::size_t count, const std::vector<std::size_t>& throwing)
{
    std::vector<std::atomic<int>> runs(count);  // zero, as atomics are since C++20
    RunOutcome out;
    try {
        pool.run(count, [&](std::size_t i) {
            ++runs[i];
            for (const std::size_t t : throwing) {
                if (t == i) {
                    throw TaskError(i);
                }
            }
        });
    } catch (const TaskError& e) {
        out.error = e.what();
    }
    for (std::size_t i = 0; i < count; ++i) {
        out.runs.push_back(runs[i].load());
    }
    return out;
}

TEST(WorkPool, RunsEachTaskOnceAndRethrowsTheLowestIndexsError)
{
    struct Case
    {
        const char* what;
        std::size_t tasks;
        std::vector<std::size_t> throwing;
        const char* error;  // what run() rethrows; "" for nothing
    };

    const Case cases[] = {
        {"no tasks", 0, {}, ""},
        {"one task", 1, {}, ""},
        {"one task that throws", 1, {0}, "Aufgabe 0"},
        {"a hundred tasks", 100, {}, ""},
        {"a hundred tasks, the last throws", 100, {99}, "Aufgabe 99"},
        {"a hundred tasks, two throw: the lower index wins", 100, {71, 12}, "Aufgabe 12"},
    };
    for (const unsigned workers : {0u, 1u, 3u}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::to_string(workers) + " workers, " + c.what);
            std::optional<WorkPool> pool(std::in_place, workers);
            EXPECT_EQ(pool->threads(), workers + 1);
            const RunOutcome first = runTasks(*pool, c.tasks, c.throwing);
            EXPECT_EQ(first.runs, std::vector<int>(c.tasks, 1));
            EXPECT_EQ(first.error, c.error);
            // The pool takes the next run as if nothing had happened.
            const RunOutcome again = runTasks(*pool, 100, {});
            EXPECT_EQ(again.runs, std::vector<int>(100, 1));
            EXPECT_EQ(again.error, "");
            pool.reset();  // joins the workers; a hang here fails through the test's timeout
        }
    }
}

TEST(WorkPool, ManyShortRunsInARowEachRunEveryTask)
{
    // Workers that wake late for one run must not take tasks of the next one, nor miss it.
    WorkPool pool(3);
    for (std::size_t count = 1; count <= 300; ++count) {
        const RunOutcome out = runTasks(pool, count % 7 + 1, {});
        ASSERT_EQ(out.runs, std::vector<int>(count % 7 + 1, 1)) << "run " << count;
    }
}

// From the start of thread `failAt` on (0 is the first), every start fails as it does when the
// system has no thread left; no faults again once the object goes.
class FailingThreadStarts
{
public:
    explicit FailingThreadStarts(int failAt)
    {
        testing::setThreadStartFault([this, failAt] {
            return m_starts++ >= failAt;
        });
    }

    ~FailingThreadStarts() { testing::setThreadStartFault(nullptr); }

    FailingThreadStarts(const FailingThreadStarts&) = delete;
    FailingThreadStarts& operator=(const FailingThreadStarts&) = delete;

private:
    int m_starts = 0;  // starts asked for, guarded by the seam's lock
};

TEST(WorkPool, RunsOnTheThreadsThatStartedWhenTheSystemStartsNoMore)
{
    struct Case
    {
        int failAt;
        unsigned threads;  // the caller's and the workers that started
    };

    const Case cases[] = {{0, 1}, {1, 2}, {2, 3}, {3, 4}};
    for (const Case& c : cases) {
        SCOPED_TRACE("the start of thread " + std::to_string(c.failAt) + " fails");
        std::optional<WorkPool> pool;
        {
            const FailingThreadStarts fault(c.failAt);
            pool.emplace(3);
        }
        EXPECT_EQ(pool->threads(), c.threads);
        const RunOutcome out = runTasks(*pool, 100, {40, 7});
        EXPECT_EQ(out.runs, std::vector<int>(100, 1));
        EXPECT_EQ(out.error, "Aufgabe 7");
        pool.reset();  // the threads that started are joined
    }
}

TEST(WorkPool, ASearcherWhoseThreadsDoNotStartFindsTheSameLines)
{
    const Collator collator("de_DE.UTF-8");
    LibraryIndex index;
    index.collator = &collator;
    for (int i = 0; i < 300; ++i) {
        auto e = std::make_unique<TdbEintrag>();
        e->setBauteil("LM" + std::to_string(317 + i * 7));
        e->setDescr(i % 5 == 0 ? "Spannungsregler" : "Baustein");
        e->setInifile("/lib/a_k.ini");
        index.Entries.push_back(std::move(e));
        index.FileList.push_back("/lib/teil" + std::to_string(i % 40) + "/lm" + std::to_string(i) + ".pdf");
    }
    index.FileNames.rebuildFromList();
    index.ExcludeExpr.setExpression("(_k\\.ini$)|(~$)");
    index.ExcludeExpr.compile();
    auto typing = [&](Searcher& searcher) {
        std::vector<FoundList> all;
        for (const char* text : {"l", "lm", "lm3", "lm31", "r", "re", "teil3"}) {
            FoundList found;
            searcher.run(text, found);
            all.push_back(found);
        }
        return all;
    };
    SearcherOptions one;
    one.threads = 1;
    Searcher alone(index, one);
    const std::vector<FoundList> want = typing(alone);
    for (const int failAt : {0, 1, 2}) {
        SCOPED_TRACE("the start of thread " + std::to_string(failAt) + " fails");
        SearcherOptions options;
        options.threads = 4;
        options.chunkItems = 1;  // every scan in many chunks, run on the pool
        std::optional<Searcher> searcher;
        {
            const FailingThreadStarts fault(failAt);
            searcher.emplace(index, options);
        }
        EXPECT_EQ(searcher->threads(), static_cast<unsigned>(failAt) + 1);
        const std::vector<FoundList> got = typing(*searcher);
        ASSERT_EQ(got.size(), want.size());
        for (std::size_t t = 0; t < want.size(); ++t) {
            ASSERT_EQ(got[t].size(), want[t].size()) << "text " << t;
            for (std::size_t i = 0; i < want[t].size(); ++i) {
                EXPECT_EQ(got[t][i].text, want[t][i].text) << "text " << t << ", line " << i;
                EXPECT_EQ(got[t][i].entry, want[t][i].entry) << "text " << t << ", line " << i;
            }
        }
    }
}

TEST(ScanDirThreads, WalksWithTheReadersThatStartedWhenTheSystemStartsNoMore)
{
    const test::TempTree tree;
    for (int a = 0; a < 6; ++a) {
        for (int b = 0; b < 4; ++b) {
            tree.write("m" + std::to_string(a) + "/s" + std::to_string(b) + "/f.pdf", "");
            tree.write("m" + std::to_string(a) + "/s" + std::to_string(b) + "/g_k.ini", "");
        }
        tree.write("m" + std::to_string(a) + "/x.jpg", "");
    }
    PathList want;
    scanDirWithReaders(tree.root(), "*", want, 1);
    ASSERT_EQ(want.size(), 54u);  // 6 x (4 x 2 + 1)
    for (const int failAt : {0, 1, 3}) {
        SCOPED_TRACE("the start of reader " + std::to_string(failAt + 1) + " besides the caller fails");
        const FailingThreadStarts fault(failAt);
        PathList got;
        scanDirWithReaders(tree.root(), "*", got, 5);
        ASSERT_EQ(got.size(), want.size());
        for (std::size_t i = 0; i < want.size(); ++i) {
            EXPECT_EQ(got.path(i), want.path(i)) << "line " << i;
        }
    }
}

}  // namespace
}  // namespace dsl
