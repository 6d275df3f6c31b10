#pragma once
// Work split into bands that run on a few threads at once.
#include <algorithm>
#include <cstdint>
#include <exception>
#include <thread>
#include <vector>

namespace gp {

// How many bands a job of `units` (pixels, say) is worth: one per core up to eight, but none
// smaller than `perBand`, since starting a thread costs more than a small band saves.
inline int bandsFor(std::int64_t units, std::int64_t perBand, std::int64_t most) {
    const std::int64_t cores = std::max(1u, std::thread::hardware_concurrency());
    return int(std::max<std::int64_t>(1, std::min({cores, std::int64_t(8), units / perBand, most})));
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

} // namespace gp
