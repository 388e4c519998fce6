#pragma once

// A small pool of threads that runs the chunks of one search side by side. The calling thread
// takes part, so a pool of zero workers runs everything on the caller.

#include <condition_variable>
#include <cstddef>
#include <exception>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace dsl {

class WorkPool
{
public:
    // Starts `workers` threads besides the caller's; fewer when the system starts no more, down
    // to none (threads() says how many run).
    explicit WorkPool(unsigned workers);
    ~WorkPool();
    WorkPool(const WorkPool&) = delete;
    WorkPool& operator=(const WorkPool&) = delete;

    // Threads that run tasks, the caller included.
    unsigned threads() const { return static_cast<unsigned>(m_workers.size()) + 1; }

    // Runs task(0) .. task(count - 1), in any order and on any of the threads, and returns
    // when all have ended. If tasks throw, the exception of the lowest task index is rethrown
    // here after all tasks have ended. Not reentrant: one run at a time.
    void run(std::size_t count, const std::function<void(std::size_t)>& task);

private:
    void workerLoop();
    void drain(std::unique_lock<std::mutex>& lock);

    std::vector<std::thread> m_workers;
    std::mutex m_mutex;
    std::condition_variable m_wake;  // a new run started, or the pool is closing
    std::condition_variable m_idle;  // a worker left the current run
    // Valid while a run is going on; guarded by m_mutex.
    const std::function<void(std::size_t)>* m_task = nullptr;
    std::size_t m_count = 0;
    std::size_t m_next = 0;  // next task index to hand out
    std::size_t m_busy = 0;  // workers inside the current run
    std::size_t m_generation = 0;
    std::vector<std::exception_ptr> m_errors;  // one slot per task of the current run
    bool m_closing = false;
};

// The number of CPUs this process may run on (its affinity mask), at least 1.
unsigned usableCpuCount();

}  // namespace dsl
