#include "system/runtime.h"

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

#include "base/callback_guard.h"

namespace orva::system {
namespace {

// Workers are never joined: they live until the process ends, like the
// runtime of the application they serve.
class WorkerPool {
public:
    explicit WorkerPool(unsigned count) {
        for (unsigned i = 0; i < count; ++i) {
            std::thread([this] { work(); }).detach();
        }
    }

    void push(std::function<void()> task) {
        {
            std::lock_guard lock(m_mutex);
            m_tasks.push_back(std::move(task));
        }
        m_ready.notify_one();
    }

private:
    void work() {
        for (;;) {
            std::function<void()> task;
            {
                std::unique_lock lock(m_mutex);
                m_ready.wait(lock, [this] { return !m_tasks.empty(); });
                task = std::move(m_tasks.front());
                m_tasks.pop_front();
            }
            // A worker's loop has no caller to hand an exception to: a task
            // that throws is dropped and the worker goes on with the next.
            guard_callback("runtime task", task);
        }
    }

    std::mutex m_mutex;
    std::condition_variable m_ready;
    std::deque<std::function<void()>> m_tasks;
};

// Tasks block on the network (probes wait up to ten seconds), so the pool is
// sized for waiting, not for computing.
constexpr unsigned k_min_workers = 4;

WorkerPool& pool() {
    // Leaked on purpose: detached workers may still touch it during exit.
    static auto* instance = new WorkerPool(std::max(k_min_workers, std::thread::hardware_concurrency()));
    return *instance;
}

} // namespace

void spawn(std::function<void()> task) {
    pool().push(std::move(task));
}

} // namespace orva::system
