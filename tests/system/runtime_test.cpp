#include "system/runtime.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <memory>
#include <stdexcept>
#include <thread>

namespace orva::system {
namespace {

// An exception that left a worker's task would end the process. Every
// worker gets such a task, several times over; the pool still runs the
// next one.
TEST(spawn, a_task_that_throws_is_dropped_and_the_workers_go_on) {
    unsigned const throwing = 4 * std::max(4u, std::thread::hardware_concurrency());
    // Shared with the tasks, which may outlive a failing test.
    struct Shared {
        std::atomic<unsigned> thrown{0};
        std::promise<void> ran;
    };
    auto shared = std::make_shared<Shared>();
    for (unsigned i = 0; i < throwing; ++i) {
        spawn([shared] {
            ++shared->thrown;
            throw std::runtime_error("the task failed");
        });
    }
    auto after = shared->ran.get_future();
    spawn([shared, throwing] {
        while (shared->thrown.load() < throwing) {
            std::this_thread::yield();
        }
        shared->ran.set_value();
    });
    EXPECT_EQ(after.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    EXPECT_EQ(shared->thrown.load(), throwing);
}

} // namespace
} // namespace orva::system
