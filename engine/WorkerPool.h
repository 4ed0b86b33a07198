// Threads that carry out one kind of job handed out in order by one thread: an install's files
// created from the package. Jobs run in any order; the first failure in handing-out order is kept.
#pragma once

#include "platform/Files.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

class CWorkerPool {
public:
    // Makes the file of action `action` through its writer; false with `error` (an errno value,
    // 0 for bad package data) when it fails.
    using Task = std::function<bool(std::size_t action, plat::FileWriter& writer, int& error)>;

    struct Failure {
        std::size_t action = 0;
        int error = 0;
    };

    // `threads` 0 or 1 runs every job on the calling thread, as it is handed out. At most
    // `queued` jobs wait at once: each holds an open temporary file.
    CWorkerPool(unsigned threads, Task task, std::size_t queued);
    // Waits for the jobs that are running; those not started are dropped (their temporary files
    // go with their writers).
    ~CWorkerPool();
    CWorkerPool(const CWorkerPool&) = delete;
    CWorkerPool& operator=(const CWorkerPool&) = delete;

    // Hands out a job; waits while the queue is full. Jobs handed out after a failure are
    // dropped.
    void Submit(std::size_t action, std::unique_ptr<plat::FileWriter> writer);
    // Waits up to `timeout` for every job handed out to end; true when they have.
    bool WaitFor(std::chrono::milliseconds timeout);
    bool Failed() const { return m_failed.load(); }
    // The failed job that was handed out first.
    std::optional<Failure> FirstFailure() const;
    // Jobs that ended well.
    std::uint64_t Done() const { return m_done.load(); }

private:
    struct Job {
        std::size_t action;
        std::unique_ptr<plat::FileWriter> writer;
    };
    void Run(Job& job);
    void Work();

    Task m_task;
    std::size_t m_queued;
    mutable std::mutex m_lock;
    std::condition_variable m_ready; // a job waits, or the pool stops
    std::condition_variable m_ended; // a job ended: room in the queue, or all may be done
    std::deque<Job> m_queue;
    std::size_t m_running = 0;
    bool m_stop = false;
    std::optional<Failure> m_failure;
    std::atomic<bool> m_failed{false};
    std::atomic<std::uint64_t> m_done{0};
    // Last: the threads start once everything they use is ready.
    std::vector<std::thread> m_threads;
};
