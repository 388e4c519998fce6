#include "search/work_pool.h"

#include <gtest/gtest.h>

#include <atomic>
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

}  // namespace
}  // namespace dsl
