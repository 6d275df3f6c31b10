#pragma once
// Runs a piece of work in a forked child whose address space may grow by a given number of
// bytes at most, so that a test sees what the code does when memory (or a thread's stack)
// cannot be had, without the test process itself running short.
#include <cstdio>
#include <functional>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace gp::test {

// The child's exit status: 0 when `work` returned true, 2 when false, 3 when no limit could be
// set, 5 when it threw; -1 when a signal (an abort, a crash) ended it.
inline int inLimitedChild(rlim_t room, const std::function<bool()>& work) {
    const pid_t pid = ::fork();
    if (pid == 0) {
        long pages = 0;
        if (FILE* f = std::fopen("/proc/self/statm", "r")) {
            if (std::fscanf(f, "%ld", &pages) != 1)
                pages = 0;
            std::fclose(f);
        }
        const rlim_t limit = rlim_t(pages) * rlim_t(::sysconf(_SC_PAGESIZE)) + room;
        const struct rlimit lim {limit, limit};
        if (pages == 0 || ::setrlimit(RLIMIT_AS, &lim) != 0)
            ::_exit(3);
        // Nothing may return into the test from here, not even an exception.
        try {
            ::_exit(work() ? 0 : 2);
        } catch (...) {
            ::_exit(5);
        }
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

} // namespace gp::test
