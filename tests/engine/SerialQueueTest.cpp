/*
 * Exercises SerialQueue with real threads: the worker's name, task order, mutual exclusion, calls
 * made from inside a task, and destruction with work still pending. Tasks capture the test's
 * locals by reference, so each test waits through sync, drain or the queue's destructor before it
 * reads the results. Most locals are declared after the queue and so die before it, which makes
 * that wait necessary for their lifetime as well.
 */
#include <pthread.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <future>
#include <thread>
#include <vector>

#include "SerialQueue.h"

using namespace zanifa;

namespace {

// Runs `what` on its own thread; a wait longer than the bound ends the test run instead of hanging it.
void withinSeconds(int seconds, std::function<void()> what) {
    std::promise<void> done;
    auto finished = done.get_future();
    std::thread([&what, &done] {
        what();
        done.set_value();
    }).detach();
    if (finished.wait_for(std::chrono::seconds(seconds)) != std::future_status::ready) {
        ADD_FAILURE() << "still waiting after " << seconds << " s";
        std::_Exit(1);
    }
}

// Threads show by their role in top -H: the engine's is "zanifa.flow".
TEST(SerialQueue, TheWorkerIsNamedAfterTheQueue) {
    for (const auto& [label, shown] : {std::pair{"zanifa.flow", "zanifa.flow"}, std::pair{"zanifa.a-very-long-name", "zanifa.a-very-l"}}) {
        SerialQueue q(label);
        char name[32] = {};
        // The name is read inside a task because pthread_self must be the worker. Linux keeps 15
        // characters and a terminator, so the long label is cut to "zanifa.a-very-l".
        q.sync([&] { pthread_getname_np(pthread_self(), name, sizeof name); });
        EXPECT_STREQ(name, shown);
    }
}

TEST(SerialQueue, RunsTasksInOrderOnOneOtherThread) {
    SerialQueue q("test.queue");
    EXPECT_EQ(q.label(), "test.queue");
    std::vector<int> order;
    std::vector<std::thread::id> threads;
    for (int i = 0; i < 200; ++i) {
        q.async([&, i] {
            // Tasks 0, 50, 100 and 150 pause briefly, which lets the caller get ahead and a
            // backlog build up behind them.
            if (i % 50 == 0) std::this_thread::sleep_for(std::chrono::milliseconds(2));
            order.push_back(i);
            threads.push_back(std::this_thread::get_id());
        });
    }
    bool ran = false;
    // The vectors have no lock: only the worker touches them until this call returns, and the test
    // thread reads them afterwards.
    q.sync([&] { ran = order.size() == 200; });
    EXPECT_TRUE(ran) << "sync runs after everything queued before it";
    // Must be an ASSERT, since the loop below indexes 200 elements and front() needs a non-empty
    // vector.
    ASSERT_EQ(order.size(), 200u);
    for (int i = 0; i < 200; ++i) EXPECT_EQ(order[i], i);
    for (auto id : threads) EXPECT_EQ(id, threads.front());
    EXPECT_NE(threads.front(), std::this_thread::get_id());
}

TEST(SerialQueue, NeverRunsTwoTasksAtOnce) {
    SerialQueue q("test.queue");
    std::atomic<int> inside{0}, overlaps{0};
    std::vector<std::thread> producers;
    for (int p = 0; p < 4; ++p) {
        producers.emplace_back([&] {
            for (int i = 0; i < 50; ++i) {
                q.async([&] {
                    // fetch_add returns the earlier value, so anything but 0 means another task is
                    // still between the two counters. The yield widens that window.
                    if (inside.fetch_add(1) != 0) overlaps++;
                    std::this_thread::yield();
                    inside.fetch_sub(1);
                });
            }
        });
    }
    // Joining comes first: a drain started earlier could finish before the producers had queued
    // all their 200 tasks.
    for (auto& t : producers) t.join();
    q.drain();
    EXPECT_EQ(overlaps.load(), 0);
}

TEST(SerialQueue, SyncFromItsOwnWorkerRunsInPlace) {
    SerialQueue q("test.queue");
    std::vector<int> order;
    q.async([&] {
        order.push_back(1);
        // If sync queued this and waited, the worker would wait for itself forever; it has to run
        // in place, between 1 and 3. The nested drain faces the same trap.
        q.sync([&] { order.push_back(2); });
        q.drain();
        order.push_back(3);
    });
    withinSeconds(5, [&] { q.drain(); });
    EXPECT_EQ(order, (std::vector<int>{1, 2, 3}));
}

TEST(SerialQueue, DestructorFinishesQueuedTasks) {
    std::atomic<int> done{0};
    {
        // The inner scope destroys the queue while many of the 1 ms tasks are probably still
        // waiting. The counter lives outside it, so it outlasts the worker and can be read
        // afterwards.
        SerialQueue q("test.queue");
        for (int i = 0; i < 20; ++i) {
            q.async([&] {
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
                done++;
            });
        }
    }
    EXPECT_EQ(done.load(), 20);
}

}  // namespace
