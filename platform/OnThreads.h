// Spreading calls that wait on the disk over threads, shared by the platform implementations.
#pragma once

#include <cstddef>
#include <functional>
#include <thread>
#include <vector>

namespace plat {

// Runs `work` on `threads` threads, the calling one among them, but on no more threads than
// there are `jobs`; returns when all have ended.
inline void OnThreads(unsigned threads, std::size_t jobs, const std::function<void()>& work) {
    std::vector<std::thread> others;
    for (unsigned t = 1; t < threads && t < jobs; ++t)
        others.emplace_back(work);
    work();
    for (auto& other : others)
        other.join();
}

} // namespace plat
