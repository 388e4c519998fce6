#include "fulltext/fulltext_lock.h"

#include "fulltext/fulltext_update.h"
#include "fulltext_fixture.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <thread>

namespace dsl {
namespace {

using test::FulltextLibrary;

TEST(FulltextLock, ASecondUpdateEndsAtOnceOrWaitsForTheFirst)
{
    // Fault seen: two updates of one index at once failed with "UNIQUE constraint failed:
    // files.path", both inserting the same new PDFs.
    FulltextLibrary lib;
    std::vector<std::string> paths;
    for (int i = 0; i < 6; ++i) {
        paths.push_back("f" + std::to_string(i) + ".pdf");
        lib.pdf(paths.back(), {"shared word, file " + std::to_string(i)});
    }
    std::mutex mutex;
    std::condition_variable cv;
    bool waiterWaits = false;
    std::vector<std::string> waiterNotices;
    FulltextCounts atOnce;
    FulltextCounts waited;
    std::thread waiter;

    FulltextOptions first = lib.options();
    bool once = false;
    first.progress = [&](std::size_t, std::size_t) {
        if (once) {
            return;
        }
        once = true;
        // While the first holds the index: one that does not wait ends at once …
        atOnce = updateFulltextIndex(lib.dbPath, lib.full(paths), lib.options());
        // … and one that waits, on another thread with a descriptor of its own, says so and waits.
        waiter = std::thread([&] {
            FulltextOptions second = lib.options();
            second.waitIfBusy = true;
            second.notice = [&](const std::string& text) {
                std::lock_guard lock(mutex);
                waiterNotices.push_back(text);
                waiterWaits = true;
                cv.notify_all();
            };
            waited = updateFulltextIndex(lib.dbPath, lib.full(paths), second);
        });
        std::unique_lock lock(mutex);
        cv.wait(lock, [&] {
            return waiterWaits;
        });
    };
    const FulltextCounts counts = updateFulltextIndex(lib.dbPath, lib.full(paths), first);
    waiter.join();

    EXPECT_EQ(counts.extracted[static_cast<std::size_t>(ExtractState::Indexed)], 6u);
    EXPECT_TRUE(atOnce.busy);
    EXPECT_EQ(atOnce.total, 6u);
    EXPECT_EQ(atOnce.unchanged + atOnce.failed(), 0u);
    EXPECT_FALSE(waited.busy);
    EXPECT_EQ(waited.unchanged, 6u);
    EXPECT_EQ(waiterNotices, std::vector<std::string>{fulltextWaitingMessage()});
    EXPECT_EQ(lib.hits("shared word").size(), 6u);
}

TEST(FulltextLock, AWaitEndsWithTheStopFlag)
{
    FulltextLibrary lib;
    FulltextLock holder(lib.dbPath);
    ASSERT_TRUE(holder.held());
    FulltextLock other(lib.dbPath);
    EXPECT_FALSE(other.held());
    std::atomic<bool> stop{true};
    EXPECT_FALSE(other.wait(&stop));

    FulltextOptions options = lib.options();
    options.waitIfBusy = true;
    options.stop = &stop;
    const FulltextCounts counts = updateFulltextIndex(lib.dbPath, {}, options);
    EXPECT_TRUE(counts.stopped);
    EXPECT_FALSE(counts.busy);
}

}  // namespace
}  // namespace dsl
