/*
 * Runs jobs one at a time from two queues under one mutex: m_ready in posting order, and m_timed
 * sorted by due time, whose due entries move to the back of m_ready. loop() takes jobs from there
 * on the worker thread, while a second thread, clockLoop(), only raises the yield flag when a
 * timed job falls due during a running one. Without a worker thread, drainInline() does the same
 * work on the posting thread. stop() sets m_quit, after which posts are dropped and waiters are
 * released.
 */
#include "session/serial_worker.h"

#include "index/walk.h"

#include <algorithm>
#include <utility>

namespace dsl {

SerialWorker::SerialWorker()
{
    try {
        m_thread = detail::startThread([this] {
            loop();
        });
    } catch (const std::exception&) {
        // No thread to be had: every job runs on the thread that posts it, as it is posted.
        m_inline = true;
        return;
    }
    try {
        m_clock = detail::startThread([this] {
            clockLoop();
        });
    } catch (const std::exception&) {
        // The long jobs are not asked to yield for timed ones; they still run in turn.
    }
}

void SerialWorker::drainInline()
{
    std::unique_lock lock(m_mutex);
    // m_running doubles as the re-entry guard: if job A posts B, the nested call returns here and
    // the outer loop runs B after A.
    if (m_running) {
        return;  // posted from a job: it runs when that one has ended
    }
    for (;;) {
        const Clock::time_point now = Clock::now();
        while (!m_timed.empty() && m_timed.begin()->first <= now) {
            m_ready.push_back(std::move(m_timed.begin()->second.job));
            m_timed.erase(m_timed.begin());
        }
        if (m_ready.empty() || m_quit) {
            return;
        }
        Job job = std::move(m_ready.front());
        m_ready.pop_front();
        m_running = true;
        lock.unlock();
        job();
        job = nullptr;
        lock.lock();
        m_running = false;
    }
}

SerialWorker::~SerialWorker()
{
    stop();
}

void SerialWorker::stop()
{
    {
        std::lock_guard lock(m_mutex);
        m_quit = true;
        m_ready.clear();
        m_timed.clear();
    }
    // Set after m_quit: from then on loop() starts no further job, so it cannot reset the flag
    // under the running one.
    m_yield = true;
    m_wake.notify_all();
    m_clockWake.notify_all();
    // A thread cannot join itself, so a stop() from within a job only marks the end, and loop()
    // returns once that job has.
    if (m_thread.joinable() && !onWorkerThread()) {
        m_thread.join();
    }
    if (m_clock.joinable() && !onWorkerThread()) {
        m_clock.join();
    }
    m_idle.notify_all();
}

void SerialWorker::post(Job job)
{
    {
        std::lock_guard lock(m_mutex);
        if (m_quit) {
            return;
        }
        m_ready.push_back(std::move(job));
        // With no job running there is nothing to interrupt; loop() sets the flag itself when it
        // starts the next one.
        if (m_running && !m_inline) {
            m_yield = true;
        }
    }
    if (m_inline) {
        drainInline();
        return;
    }
    m_wake.notify_all();
}

void SerialWorker::postAt(Clock::time_point at, Job job, const std::string& key)
{
    {
        std::lock_guard lock(m_mutex);
        if (m_quit) {
            return;
        }
        if (!key.empty()) {
            for (auto it = m_timed.begin(); it != m_timed.end(); ++it) {
                if (it->second.key == key) {
                    m_timed.erase(it);
                    break;
                }
            }
        }
        // Entries with equal times keep their insertion order in a multimap.
        m_timed.emplace(at, Timed{std::move(job), key});
    }
    if (m_inline) {
        drainInline();
        return;
    }
    // Both threads may be asleep until a later due time: if they wait for one 10 s away and this
    // job is due in 2 s, they must look again.
    m_wake.notify_all();
    m_clockWake.notify_all();
}

// Reaches only jobs still in m_timed; one that has come due was moved to m_ready without its key
// and will run.
void SerialWorker::cancel(const std::string& key)
{
    std::lock_guard lock(m_mutex);
    for (auto it = m_timed.begin(); it != m_timed.end(); ++it) {
        if (it->second.key == key) {
            m_timed.erase(it);
            return;
        }
    }
}

void SerialWorker::waitIdle()
{
    if (m_inline) {
        drainInline();
        return;
    }
    std::unique_lock lock(m_mutex);
    m_idle.wait(lock, [this] {
        return m_quit
               || (!m_running && m_ready.empty()
                   && (m_timed.empty() || m_timed.begin()->first > Clock::now()));
    });
}

void SerialWorker::clockLoop()
{
    std::unique_lock lock(m_mutex);
    while (!m_quit) {
        if (m_running && !m_timed.empty() && m_timed.begin()->first <= Clock::now()) {
            m_yield = true;
            // Until the running job has ended and the loop took the due one.
            m_clockWake.wait(lock);
        } else if (m_timed.empty()) {
            m_clockWake.wait(lock);
        } else {
            const Clock::time_point due = m_timed.begin()->first;  // a copy: the node may go meanwhile
            m_clockWake.wait_until(lock, due);
        }
    }
}

void SerialWorker::flush()
{
    if (m_inline) {
        drainInline();
        return;
    }
    std::uint64_t token = 0;
    {
        std::lock_guard lock(m_mutex);
        token = ++m_flushAsked;
    }
    // The marker job runs behind everything queued before it. What a yielding job posts again
    // lands behind the marker and is not waited for. Calling flush() from a job would block, as
    // the marker cannot start until that job ends.
    post([this, token] {
        std::lock_guard lock(m_mutex);
        m_flushDone = std::max(m_flushDone, token);
        m_idle.notify_all();
    });
    std::unique_lock lock(m_mutex);
    m_idle.wait(lock, [this, token] {
        return m_quit || m_flushDone >= token;
    });
}

void SerialWorker::loop()
{
    std::unique_lock lock(m_mutex);
    for (;;) {
        // Timed jobs whose time has come join the ready ones, in the order of their times.
        const Clock::time_point now = Clock::now();
        while (!m_timed.empty() && m_timed.begin()->first <= now) {
            m_ready.push_back(std::move(m_timed.begin()->second.job));
            m_timed.erase(m_timed.begin());
        }
        if (m_quit) {
            return;
        }
        if (m_ready.empty()) {
            m_idle.notify_all();
            if (m_timed.empty()) {
                m_wake.wait(lock);
            } else {
                const Clock::time_point due = m_timed.begin()->first;  // a copy: the node may go meanwhile
                m_wake.wait_until(lock, due);
            }
            continue;
        }
        Job job = std::move(m_ready.front());
        m_ready.pop_front();
        m_running = true;
        // Jobs already waiting count as well: with three queued, the first two start with the flag
        // set and the third with it clear.
        m_yield = !m_ready.empty();
        m_clockWake.notify_all();
        lock.unlock();
        job();
        // Destroys the job's captures while the mutex is free, so a destructor among them may post
        // without deadlocking.
        job = nullptr;
        lock.lock();
        m_running = false;
        m_clockWake.notify_all();
    }
}

}  // namespace dsl
