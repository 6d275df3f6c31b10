#pragma once
// Work split into bands that run on a few threads at once.
#include <algorithm>
#include <atomic>
#include <cstdint>
#include <exception>
#include <sched.h>
#include <thread>
#include <vector>

namespace gp {

// The cores this process may run on, up to eight: a process held to a few cores by its
// affinity gains nothing from more threads than those.
inline int workerThreads() {
    cpu_set_t set;
    CPU_ZERO(&set);
    int cores = sched_getaffinity(0, sizeof set, &set) == 0 ? CPU_COUNT(&set) : 0;
    if (cores <= 0)
        cores = int(std::thread::hardware_concurrency());
    return std::clamp(cores, 1, 8);
}

// How many bands a job of `units` (pixels, say) is worth: one per core up to eight, but none
// smaller than `perBand`, since starting a thread costs more than a small band saves.
inline int bandsFor(std::int64_t units, std::int64_t perBand, std::int64_t most) {
    return int(std::max<std::int64_t>(
        1, std::min({std::int64_t(workerThreads()), units / perBand, most})));
}

// Runs band(0) .. band(count - 1), band 0 on the caller's thread. When no thread can be had the
// bands not handed out run here, so the work is always done.
template <typename BandFn> void runBands(int count, const BandFn& band) {
    std::vector<std::thread> helpers;
    if (count > 1) {
        try {
            helpers.reserve(std::size_t(count - 1));
            for (int b = 1; b < count; ++b)
                helpers.emplace_back(band, b);
        } catch (const std::exception&) {
            // No thread to be had (none left, or no memory for its stack).
        }
    }
    for (int b = int(helpers.size()) + 1; b < count; ++b)
        band(b);
    if (count > 0)
        band(0);
    for (std::thread& t : helpers)
        t.join();
}

// Runs chunk(0) .. chunk(count - 1) on `threads` threads, the caller's among them, each taking
// the next chunk nobody has taken yet: a thread the system preempts holds up only the chunk it
// is in, while the others take the rest. chunk(i, worker) also learns which thread runs it, so
// that each thread can keep buffers of its own.
template <typename ChunkFn> void runChunks(int count, int threads, const ChunkFn& chunk) {
    std::atomic<int> next{0};
    runBands(std::clamp(threads, 1, std::max(1, count)), [&](int worker) {
        for (int i = next.fetch_add(1, std::memory_order_relaxed); i < count;
             i = next.fetch_add(1, std::memory_order_relaxed))
            chunk(i, worker);
    });
}

} // namespace gp
