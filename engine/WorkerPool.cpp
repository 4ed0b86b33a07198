#include "engine/WorkerPool.h"

#include <algorithm>

CWorkerPool::CWorkerPool(unsigned threads, Task task, std::size_t queued)
    : m_task(std::move(task)), m_queued(std::max<std::size_t>(queued, 1)) {
    if (threads > 1)
        for (unsigned i = 0; i < threads; ++i)
            m_threads.emplace_back([this] { Work(); });
}

CWorkerPool::~CWorkerPool() {
    {
        const std::lock_guard<std::mutex> hold(m_lock);
        m_stop = true;
        m_queue.clear();
    }
    m_ready.notify_all();
    for (auto& thread : m_threads)
        thread.join();
}

void CWorkerPool::Run(Job& job) {
    if (m_failed.load())
        return; // dropped: its writer removes the temporary file
    int error = 0;
    const bool ok = m_task(job.action, *job.writer, error);
    job.writer.reset(); // a failed writer removes its temporary file now
    if (ok) {
        ++m_done;
        return;
    }
    const std::lock_guard<std::mutex> hold(m_lock);
    if (!m_failure || job.action < m_failure->action)
        m_failure = Failure{job.action, error};
    m_failed = true;
}

void CWorkerPool::Submit(std::size_t action, std::unique_ptr<plat::FileWriter> writer) {
    Job job{action, std::move(writer)};
    if (m_threads.empty()) {
        Run(job);
        return;
    }
    std::unique_lock<std::mutex> hold(m_lock);
    // A full queue is let drain to half before jobs are added again, so that this thread wakes
    // once for many jobs rather than once for each.
    if (m_queue.size() >= m_queued) {
        ++m_waiting;
        m_ended.wait(hold, [&] { return m_queue.size() <= m_queued / 2; });
        --m_waiting;
    }
    if (m_failed.load())
        return;
    m_queue.push_back(std::move(job));
    // A worker that is busy takes the job when it is done: only an idle one needs waking.
    const bool wake = m_idle > 0;
    hold.unlock();
    if (wake)
        m_ready.notify_one();
}

bool CWorkerPool::WaitFor(std::chrono::milliseconds timeout) {
    std::unique_lock<std::mutex> hold(m_lock);
    ++m_waiting;
    const bool done =
        m_ended.wait_for(hold, timeout, [&] { return m_queue.empty() && m_running == 0; });
    --m_waiting;
    return done;
}

std::optional<CWorkerPool::Failure> CWorkerPool::FirstFailure() const {
    const std::lock_guard<std::mutex> hold(m_lock);
    return m_failure;
}

void CWorkerPool::Work() {
    std::unique_lock<std::mutex> hold(m_lock);
    for (;;) {
        ++m_idle;
        m_ready.wait(hold, [&] { return m_stop || !m_queue.empty(); });
        --m_idle;
        if (m_stop)
            return;
        Job job = std::move(m_queue.front());
        m_queue.pop_front();
        ++m_running;
        hold.unlock();
        Run(job);
        hold.lock();
        --m_running;
        if (m_waiting > 0 && m_queue.size() <= m_queued / 2)
            m_ended.notify_all();
    }
}
