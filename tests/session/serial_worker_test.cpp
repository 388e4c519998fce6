#include "session/serial_worker.h"

#include "index/walk.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

using dsl::SerialWorker;
using namespace std::chrono_literals;

class Trace
{
public:
    void add(const std::string& step)
    {
        std::lock_guard lock(m_mutex);
        m_steps.push_back(step);
    }

    std::vector<std::string> steps()
    {
        std::lock_guard lock(m_mutex);
        return m_steps;
    }

private:
    std::mutex m_mutex;
    std::vector<std::string> m_steps;
};

TEST(SerialWorker, RunsJobsInTheirOrderAndTimedOnesOnceDueOneByKey)
{
    Trace trace;
    SerialWorker worker;
    // The worker is held until everything is posted, so that the order is the posts' alone.
    std::promise<void> release;
    worker.post([held = release.get_future().share()] {
        held.wait();
    });
    const auto soon = SerialWorker::Clock::now() + 30ms;
    // A burst under one key leaves its last job; a cancelled key leaves none.
    worker.postAt(
        soon,
        [&] {
            trace.add("apply 1");
        },
        "apply");
    worker.postAt(
        soon,
        [&] {
            trace.add("apply 2");
        },
        "apply");
    worker.postAt(
        soon,
        [&] {
            trace.add("save");
        },
        "save");
    worker.cancel("save");
    worker.post([&] {
        trace.add("a");
        // Posted by a job: after the ones posted before it.
        worker.post([&] {
            trace.add("c");
        });
    });
    worker.post([&] {
        trace.add("b");
    });
    release.set_value();
    worker.flush();
    EXPECT_GE(trace.steps().size(), 2U);
    std::this_thread::sleep_for(60ms);
    worker.waitIdle();
    EXPECT_EQ(trace.steps(), (std::vector<std::string>{"a", "b", "c", "apply 2"}));
}

TEST(SerialWorker, ALongJobIsAskedToYieldWhenAnotherComesDue)
{
    SerialWorker worker;
    for (const bool timed : {false, true}) {
        SCOPED_TRACE(timed ? "a timed job comes due" : "a job is posted");
        std::atomic<bool> started{false};
        std::atomic<bool> yielded{false};
        worker.post([&] {
            started = true;
            while (!worker.yieldRequested()) {
                std::this_thread::sleep_for(1ms);
            }
            yielded = true;
        });
        while (!started) {
            std::this_thread::sleep_for(1ms);
        }
        if (timed) {
            worker.postAt(SerialWorker::Clock::now() + 20ms, [] {});
        } else {
            worker.post([] {});
        }
        worker.flush();
        EXPECT_TRUE(yielded);
        std::this_thread::sleep_for(40ms);
        worker.waitIdle();
        EXPECT_FALSE(worker.yieldRequested());
    }
}

TEST(SerialWorker, WithoutAThreadJobsRunWhereTheyArePosted)
{
    dsl::testing::setThreadStartFault([] {
        return true;
    });
    Trace trace;
    {
        SerialWorker worker;
        dsl::testing::setThreadStartFault(nullptr);
        const auto caller = std::this_thread::get_id();
        worker.post([&] {
            trace.add(std::this_thread::get_id() == caller ? "here" : "elsewhere");
            worker.post([&] {
                trace.add("after");
            });
            trace.add("before");
        });
        EXPECT_EQ(trace.steps(), (std::vector<std::string>{"here", "before", "after"}));
        worker.postAt(SerialWorker::Clock::now(), [&] {
            trace.add("due");
        });
        EXPECT_EQ(trace.steps().back(), "due");
        worker.flush();
        worker.waitIdle();
    }
    dsl::testing::setThreadStartFault(nullptr);
}

}  // namespace
