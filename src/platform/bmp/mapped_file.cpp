#include "platform/bmp/mapped_file.h"

#include <atomic>
#include <csignal>
#include <cstdint>
#include <mutex>
#include <sys/mman.h>
#include <unistd.h>

namespace gp::bmp {
namespace {

// One file is mapped at a time: the loader runs on the GUI thread, its helpers read the mapping.
std::mutex g_mapping;
std::atomic<std::uintptr_t> g_begin{0};
std::atomic<std::uintptr_t> g_end{0};
std::atomic<bool> g_cut{false};
struct sigaction g_previous {};

void onBusError(int signal, siginfo_t* info, void* context) {
    const auto at = reinterpret_cast<std::uintptr_t>(info->si_addr);
    if (at >= g_begin.load() && at < g_end.load()) {
        const auto page = std::uintptr_t(::sysconf(_SC_PAGESIZE));
        void* fixed = reinterpret_cast<void*>(at & ~(page - 1));
        if (::mmap(fixed, page, PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED, -1, 0) !=
            MAP_FAILED) {
            g_cut.store(true);
            return; // the read is tried again and finds zeros
        }
    }
    // Not ours: what would have happened without us.
    if (g_previous.sa_flags & SA_SIGINFO) {
        g_previous.sa_sigaction(signal, info, context);
    } else if (g_previous.sa_handler != SIG_DFL && g_previous.sa_handler != SIG_IGN) {
        g_previous.sa_handler(signal);
    } else {
        ::signal(signal, SIG_DFL);
        ::raise(signal);
    }
}

void guardOnce() {
    static std::once_flag once;
    std::call_once(once, [] {
        struct sigaction a {};
        a.sa_sigaction = onBusError;
        a.sa_flags = SA_SIGINFO | SA_NODEFER;
        sigemptyset(&a.sa_mask);
        ::sigaction(SIGBUS, &a, &g_previous);
    });
}

} // namespace

MappedFile::MappedFile(int fd, std::size_t bytes) {
    if (bytes == 0)
        return;
    guardOnce();
    g_mapping.lock();
    void* p = ::mmap(nullptr, bytes, PROT_READ, MAP_PRIVATE, fd, 0);
    if (p == MAP_FAILED) {
        g_mapping.unlock();
        return;
    }
    m_data = static_cast<const unsigned char*>(p);
    m_size = bytes;
    g_cut.store(false);
    g_begin.store(reinterpret_cast<std::uintptr_t>(p));
    g_end.store(reinterpret_cast<std::uintptr_t>(p) + bytes);
}

MappedFile::~MappedFile() {
    if (!m_data)
        return;
    g_begin.store(0);
    g_end.store(0);
    ::munmap(const_cast<unsigned char*>(m_data), m_size);
    g_mapping.unlock();
}

bool MappedFile::cut() const { return m_data && g_cut.load(); }

void MappedFile::release(std::size_t offset, std::size_t length) const {
    const std::size_t page = std::size_t(::sysconf(_SC_PAGESIZE));
    const std::size_t from = (offset + page - 1) / page * page;
    const std::size_t to = std::min(offset + length, m_size) / page * page;
    if (m_data && from < to)
        ::madvise(const_cast<unsigned char*>(m_data) + from, to - from, MADV_DONTNEED);
}

} // namespace gp::bmp
