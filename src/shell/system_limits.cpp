#include "shell/system_limits.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <exception>
#include <system_error>
#include <thread>
#include <vector>
#include <sys/resource.h>

namespace gp {

namespace {

// The toolkit keeps about a dozen open; pictures, folder lists and shared-memory segments add a
// few at a time.
constexpr rlim_t kSpareDescriptors = 32;
// The toolkit's X event reader and its message bus run on threads of their own.
constexpr int kToolkitThreads = 2;

rlim_t openDescriptors() {
    rlim_t count = 0;
    if (DIR* d = ::opendir("/proc/self/fd")) {
        while (const dirent* e = ::readdir(d))
            count += e->d_name[0] != '.';
        ::closedir(d);
        return count > 0 ? count - 1 : 0; // less the one that reads the folder
    }
    return 3;
}

bool enoughDescriptors() {
    struct rlimit lim {};
    if (::getrlimit(RLIMIT_NOFILE, &lim) != 0)
        return true;
    const rlim_t open = openDescriptors(), needed = open + kSpareDescriptors;
    if (lim.rlim_cur != RLIM_INFINITY && lim.rlim_cur < needed &&
        (lim.rlim_max == RLIM_INFINITY || lim.rlim_max >= needed)) {
        lim.rlim_cur = needed;
        ::setrlimit(RLIMIT_NOFILE, &lim);
        ::getrlimit(RLIMIT_NOFILE, &lim);
    }
    if (lim.rlim_cur == RLIM_INFINITY || lim.rlim_cur >= needed)
        return true;
    std::fprintf(stderr,
                 "glimmerpad2: 開けるファイル記述子が足りないため起動できません"
                 "（上限 %llu、使用中 %llu、必要 %llu）。ulimit -n で上限を上げてください。\n",
                 static_cast<unsigned long long>(lim.rlim_cur),
                 static_cast<unsigned long long>(open),
                 static_cast<unsigned long long>(needed));
    return false;
}

// 0 when `count` threads can be had at once, else the reason.
int threadsAtOnce(int count) {
    std::vector<std::thread> held;
    int error = 0;
    try {
        held.reserve(std::size_t(count));
        for (int i = 0; i < count; ++i)
            held.emplace_back([] {});
    } catch (const std::system_error& e) {
        error = e.code().value();
    } catch (const std::exception&) {
        error = ENOMEM;
    }
    for (std::thread& t : held)
        t.join();
    return error;
}

bool enoughThreads() {
    // Both at once, as the toolkit holds them.
    const int error = threadsAtOnce(kToolkitThreads);
    if (error == 0)
        return true;
    std::fprintf(stderr,
                 "glimmerpad2: スレッドを作成できないため起動できません（%s）。"
                 "ulimit -u または ulimit -v の上限を上げてください。\n",
                 std::strerror(error));
    return false;
}

} // namespace

bool enoughSystemResources() { return enoughDescriptors() && enoughThreads(); }

bool threadsToSpare(int extra) {
    // Each thread takes address space of its own (its stack, an allocator's arena); under a
    // limit on it the toolkit's font code, which does not survive a failed allocation, would
    // meet the limit sooner.
    for (const int resource : {RLIMIT_AS, RLIMIT_DATA}) {
        rlimit lim{};
        if (::getrlimit(resource, &lim) != 0 || lim.rlim_cur != RLIM_INFINITY)
            return false;
    }
    return threadsAtOnce(kToolkitThreads + extra) == 0;
}

} // namespace gp
