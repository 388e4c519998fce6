#pragma once

// One thread that runs jobs one after another, in the order they were posted, and jobs posted
// for a later time once that time has come. What the jobs change belongs to that thread alone,
// so no two changes of a library ever overlap and none needs a lock of its own.
//
// A job may be long (a walk, the full-text update). Such a job looks at yieldRequested(): it is
// set as soon as another job is due, so that the long one can end early and be posted again.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>

namespace dsl {

class SerialWorker
{
public:
    using Job = std::function<void()>;
    using Clock = std::chrono::steady_clock;

    // Starts the thread. When none can be had, every job runs on the thread that posts it (a job
    // posted by a job after that one), and timed ones once they are due at a later post.
    SerialWorker();
    // Runs no more jobs once the running one has ended; the queued ones are dropped.
    ~SerialWorker();
    SerialWorker(const SerialWorker&) = delete;
    SerialWorker& operator=(const SerialWorker&) = delete;

    // Runs `job` after the jobs posted before it.
    void post(Job job);

    // Runs `job` at `at` (after the jobs due before it). A job posted under a `key` replaces the
    // one of that key still waiting, so a burst of events leads to one job.
    void postAt(Clock::time_point at, Job job, const std::string& key = {});

    // Drops the waiting job of `key`, if any.
    void cancel(const std::string& key);

    // True while another job is due than the one running: the running one should end soon.
    bool yieldRequested() const { return m_yield.load(std::memory_order_relaxed); }

    // The flag behind yieldRequested(), for code that takes a stop flag.
    const std::atomic<bool>& yieldFlag() const { return m_yield; }

    // Waits until no job runs and none is due; jobs waiting for a later time do not count.
    void waitIdle();

    // Waits until the jobs posted so far have run (a long one asked to yield).
    void flush();

    // True when the jobs run where they are posted (no thread could be had).
    bool runsInline() const { return m_inline; }

    // True on the worker's own thread.
    bool onWorkerThread() const { return !m_inline && std::this_thread::get_id() == m_thread.get_id(); }

    // Ends the thread now: the running job is asked to yield and waited for, the others dropped.
    void stop();

private:
    struct Timed
    {
        Job job;
        std::string key;
    };

    void loop();
    void drainInline();
    // Sets the yield flag when a timed job comes due while a job runs.
    void clockLoop();

    mutable std::mutex m_mutex;
    std::condition_variable m_wake;
    std::condition_variable m_idle;
    std::deque<Job> m_ready;                          // under m_mutex
    std::multimap<Clock::time_point, Timed> m_timed;  // under m_mutex
    bool m_running = false;                           // under m_mutex: a job runs
    bool m_quit = false;                              // under m_mutex
    std::uint64_t m_flushAsked = 0;                   // under m_mutex
    std::uint64_t m_flushDone = 0;                    // under m_mutex
    std::atomic<bool> m_yield{false};
    bool m_inline = false;  // no thread: jobs run where they are posted
    std::condition_variable m_clockWake;
    std::thread m_thread;
    std::thread m_clock;
};

}  // namespace dsl
