#include "search/work_pool.h"

#include "index/walk.h"

#include <new>
#include <system_error>

#include <sched.h>

namespace dsl {

WorkPool::WorkPool(unsigned workers)
{
    m_workers.reserve(workers);
    for (unsigned i = 0; i < workers; ++i) {
        try {
            m_workers.push_back(detail::startThread([this] {
                workerLoop();
            }));
        } catch (const std::system_error&) {
            // The system starts no more threads (a process limit, little memory): the tasks
            // run on those that started, the caller's at least.
            break;
        } catch (const std::bad_alloc&) {
            break;
        }
    }
}

WorkPool::~WorkPool()
{
    {
        const std::lock_guard lock(m_mutex);
        m_closing = true;
    }
    m_wake.notify_all();
    for (std::thread& t : m_workers) {
        t.join();
    }
}

// Takes task indices until none are left. `lock` holds m_mutex on entry and on return; each
// task runs unlocked.
void WorkPool::drain(std::unique_lock<std::mutex>& lock)
{
    while (m_next < m_count) {
        const std::size_t index = m_next++;
        const auto* task = m_task;
        lock.unlock();
        try {
            (*task)(index);
        } catch (...) {
            m_errors[index] = std::current_exception();
        }
        lock.lock();
    }
}

void WorkPool::workerLoop()
{
    std::size_t seen = 0;
    std::unique_lock lock(m_mutex);
    for (;;) {
        m_wake.wait(lock, [&] {
            return m_closing || m_generation != seen;
        });
        if (m_closing) {
            return;
        }
        seen = m_generation;
        ++m_busy;
        drain(lock);
        --m_busy;
        m_idle.notify_all();
    }
}

void WorkPool::run(std::size_t count, const std::function<void(std::size_t)>& task)
{
    if (count == 0) {
        return;
    }
    std::unique_lock lock(m_mutex);
    m_task = &task;
    m_count = count;
    m_next = 0;
    m_errors.assign(count, nullptr);
    ++m_generation;
    if (count > 1 && !m_workers.empty()) {
        m_wake.notify_all();
    }
    drain(lock);
    // Workers that joined late find nothing left; wait for those still running a task.
    m_idle.wait(lock, [&] {
        return m_busy == 0;
    });
    m_task = nullptr;
    m_count = 0;
    std::vector<std::exception_ptr> errors;
    errors.swap(m_errors);
    lock.unlock();
    for (const std::exception_ptr& e : errors) {
        if (e) {
            std::rethrow_exception(e);
        }
    }
}

unsigned usableCpuCount()
{
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) == 0) {
        const int n = CPU_COUNT(&set);
        if (n > 0) {
            return static_cast<unsigned>(n);
        }
    }
    const unsigned hw = std::thread::hardware_concurrency();
    return hw > 0 ? hw : 1;
}

}  // namespace dsl
