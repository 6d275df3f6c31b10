// Loads generated BMP files with our loader, with Qt's reader and with a plain read of the file,
// all in the same run, and reports median times and the peak memory of each in its own process.
#include "platform/image/bands.h"
#include "platform/image/bmp/bmp_decoder.h"
#include "platform/image/bmp/bmp_internal.h"
#include "platform/image/bmp/picture_file.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QFile>
#include <QImageReader>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <functional>
#include <map>
#include <sched.h>
#include <string>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

struct Case {
    const char* name;
    QString path;
    qint64 fileBytes = 0;
    qint64 decodedBytes = 0;
    int runs = 0;
};

void put16(std::vector<unsigned char>& b, std::size_t at, unsigned v) {
    b[at] = v & 0xff;
    b[at + 1] = v >> 8 & 0xff;
}
void put32(std::vector<unsigned char>& b, std::size_t at, unsigned v) {
    put16(b, at, v & 0xffff);
    put16(b, at + 2, v >> 16);
}

// The headers of a bottom-up BMP with a 40-byte info header, masks and palette following.
std::vector<unsigned char> headers(int width, int height, int bpp, unsigned compression,
                                   const std::vector<unsigned>& extra) {
    std::vector<unsigned char> h(54 + 4 * extra.size());
    h[0] = 'B';
    h[1] = 'M';
    put32(h, 10, unsigned(h.size()));
    put32(h, 14, 40);
    put32(h, 18, unsigned(width));
    put32(h, 22, unsigned(height));
    put16(h, 26, 1);
    put16(h, 28, unsigned(bpp));
    put32(h, 30, compression);
    if (bpp <= 8)
        put32(h, 46, unsigned(extra.size()));
    for (std::size_t i = 0; i < extra.size(); ++i)
        put32(h, 54 + 4 * i, extra[i]);
    return h;
}

std::uint32_t g_seed = 12345;
unsigned next() {
    return (g_seed = g_seed * 1664525u + 1013904223u) >> 8;
}

// A smooth picture with noise, so that neither reader meets an unrealistically simple one.
QByteArray uncompressed(int width, int height, int bpp) {
    std::vector<unsigned> masks;
    if (bpp == 16)
        masks = {0xf800, 0x07e0, 0x001f};
    std::vector<unsigned char> file = headers(width, height, bpp, bpp == 16 ? 3 : 0, masks);
    const std::size_t stride = std::size_t(width * bpp + 31) / 32 * 4;
    const std::size_t start = file.size();
    file.resize(start + stride * std::size_t(height));
    for (int y = 0; y < height; ++y) {
        unsigned char* row = file.data() + start + stride * std::size_t(y);
        for (int x = 0; x < width; ++x) {
            const unsigned n = next() & 15;
            const unsigned r = (x * 255 / width + n) & 0xff, g = (y * 255 / height + n) & 0xff,
                           b = (x + y) & 0xff;
            if (bpp == 24) {
                row[3 * x] = b;
                row[3 * x + 1] = g;
                row[3 * x + 2] = r;
            } else {
                const unsigned p = (r >> 3) << 11 | (g >> 2) << 5 | b >> 3;
                row[2 * x] = p & 0xff;
                row[2 * x + 1] = p >> 8;
            }
        }
    }
    put32(file, 2, unsigned(file.size()));
    put32(file, 34, unsigned(file.size() - start));
    return QByteArray(reinterpret_cast<const char*>(file.data()), qsizetype(file.size()));
}

// Runs of 1 to 64 pixels with a literal now and then, as a screenshot or drawing would have.
QByteArray rle(int width, int height, int bpp) {
    std::vector<unsigned> palette(bpp == 8 ? 256 : 16);
    for (unsigned i = 0; i < palette.size(); ++i)
        palette[i] = (i * 0x010203u * (bpp == 8 ? 1 : 16)) & 0xffffff;
    std::vector<unsigned char> file = headers(width, height, bpp, bpp == 8 ? 1 : 2, palette);
    const std::size_t start = file.size();
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width;) {
            const int left = width - x;
            if ((next() & 7) == 0 && left >= 8) {
                const int n = 8;
                file.push_back(0);
                file.push_back(n);
                for (int k = 0; k < n * bpp / 8; ++k)
                    file.push_back(next() & 0xff);
                x += n;
            } else {
                const int n = std::min(left, int(next() % 64) + 1);
                file.push_back(n);
                file.push_back(next() & 0xff);
                x += n;
            }
        }
        file.push_back(0);
        file.push_back(0);
    }
    file.push_back(0);
    file.push_back(1);
    put32(file, 2, unsigned(file.size()));
    put32(file, 34, unsigned(file.size() - start));
    return QByteArray(reinterpret_cast<const char*>(file.data()), qsizetype(file.size()));
}

// Floors measured in the same run, each what some part of a load cannot go below.
// cat: another program copying the file out of the page cache, process start included. It is
// started by a small helper forked before any picture was made, as a shell would start it: a
// fork of this process, which holds the pictures, would cost more than the copy itself.
struct Launcher {
    pid_t pid = -1;
    int ask = -1;
    int answer = -1;
};
Launcher g_launcher;

// Runs cat on the path, returns its wall time in ns, or -1 when it failed.
long long runCat(const char* path) {
    timespec t0{}, t1{};
    ::clock_gettime(CLOCK_MONOTONIC, &t0);
    const pid_t pid = ::fork();
    if (pid == 0) {
        const int null = ::open("/dev/null", O_WRONLY);
        ::dup2(null, STDOUT_FILENO);
        ::execlp("cat", "cat", path, static_cast<char*>(nullptr));
        ::_exit(127);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    ::clock_gettime(CLOCK_MONOTONIC, &t1);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return -1;
    return (t1.tv_sec - t0.tv_sec) * 1000000000LL + (t1.tv_nsec - t0.tv_nsec);
}

bool readAll(int fd, void* to, std::size_t n) {
    auto* p = static_cast<char*>(to);
    while (n > 0) {
        const ssize_t got = ::read(fd, p, n);
        if (got <= 0)
            return false;
        p += got;
        n -= std::size_t(got);
    }
    return true;
}

// The helper reads a path's length and bytes, runs cat on it and answers with its time.
void startLauncher() {
    int ask[2], answer[2];
    if (::pipe(ask) != 0 || ::pipe(answer) != 0)
        std::abort();
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::close(ask[1]);
        ::close(answer[0]);
        std::uint32_t n = 0;
        while (readAll(ask[0], &n, sizeof n)) {
            std::string path(n, '\0');
            if (!readAll(ask[0], path.data(), n))
                break;
            const long long ns = runCat(path.c_str());
            if (::write(answer[1], &ns, sizeof ns) != ssize_t(sizeof ns))
                break;
        }
        ::_exit(0);
    }
    ::close(ask[0]);
    ::close(answer[1]);
    g_launcher = {pid, ask[1], answer[0]};
}

void stopLauncher() {
    if (g_launcher.pid < 0)
        return;
    ::close(g_launcher.ask);
    ::close(g_launcher.answer);
    ::waitpid(g_launcher.pid, nullptr, 0);
    g_launcher = {};
}

// Set by a floor that times itself (in another process): the median takes it in place of the
// time of the call.
double g_selfTimedMs = -1;

std::size_t cat(const QString& path) {
    const QByteArray p = QFile::encodeName(path);
    long long ns = -1;
    if (g_launcher.pid < 0) {
        ns = runCat(p.constData()); // a peak child: small, started fresh
    } else {
        const std::uint32_t n = std::uint32_t(p.size());
        if (::write(g_launcher.ask, &n, sizeof n) != ssize_t(sizeof n) ||
            ::write(g_launcher.ask, p.constData(), n) != ssize_t(n) ||
            !readAll(g_launcher.answer, &ns, sizeof ns))
            std::abort();
    }
    if (ns < 0)
        std::abort();
    g_selfTimedMs = double(ns) / 1e6;
    return 1;
}

// A buffer touched once and then reused, so that a floor pays no page faults of its own.
unsigned char* faultedBuffer(std::size_t size) {
    static std::vector<unsigned char> buffer;
    if (buffer.size() < size)
        buffer.assign(size, 1);
    return buffer.data();
}

int openFile(const QString& path, std::size_t& size) {
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY);
    if (fd < 0)
        std::abort();
    size = std::size_t(::lseek(fd, 0, SEEK_END));
    return fd;
}

// One read() of the file into memory whose pages are there already.
std::size_t readFaulted(const QString& path) {
    std::size_t size = 0;
    const int fd = openFile(path, size);
    unsigned char* buffer = faultedBuffer(size);
    const ssize_t n = ::pread(fd, buffer, size, 0);
    ::close(fd);
    return n > 0 ? std::size_t(buffer[n - 1]) + std::size_t(n) : 0;
}

// One read() into fresh pages from the kernel, as a first load gets them.
std::size_t readCold(const QString& path) {
    std::size_t size = 0;
    const int fd = openFile(path, size);
    void* buffer =
        ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (buffer == MAP_FAILED)
        std::abort();
    const ssize_t n = ::pread(fd, buffer, size, 0);
    ::close(fd);
    const std::size_t check =
        n > 0 ? std::size_t(static_cast<unsigned char*>(buffer)[n - 1]) + std::size_t(n) : 0;
    ::munmap(buffer, size);
    return check;
}

// The file mapped and one byte of each page read.
std::size_t mmapTouch(const QString& path) {
    std::size_t size = 0;
    const int fd = openFile(path, size);
    void* map = ::mmap(nullptr, size, PROT_READ, MAP_PRIVATE | MAP_POPULATE, fd, 0);
    ::close(fd);
    if (map == MAP_FAILED)
        std::abort();
    const auto* bytes = static_cast<const volatile unsigned char*>(map);
    std::size_t sum = 0;
    for (std::size_t i = 0; i < size; i += 4096)
        sum += bytes[i];
    ::munmap(map, size);
    return sum;
}

// Writing the decoded picture's bytes once, into memory whose pages are there already.
std::size_t decodedBytes = 0;
std::size_t memsetDecoded(const QString&) {
    unsigned char* buffer = faultedBuffer(decodedBytes);
    std::memset(buffer, 0x5a, decodedBytes);
    return buffer[decodedBytes - 1];
}

// The decoded size in fresh pages, taken as the loader takes a picture's and faulted in on as
// many threads as it decodes on, band by band, each thread whole huge pages at a time: the part
// of a load that only the kernel does.
std::size_t freshPicture(const QString&) {
    const int width = 1024, height = int(decodedBytes / (std::size_t(width) * 4));
    QImage image = gp::bmp::detail::pictureImage(width, height, QImage::Format_RGB32);
    if (image.isNull())
        std::abort();
    uchar* bits = image.bits();
    const std::size_t bytes = std::size_t(image.sizeInBytes()), band = std::size_t(128) << 10;
    const int group = gp::bmp::detail::bandsPerHugePage(band);
    const int groups = int((bytes + band * std::size_t(group) - 1) / (band * std::size_t(group)));
    const int threads =
        gp::bandsFor(std::int64_t(width) * height, gp::bmp::detail::kPixelsPerBand, groups);
    gp::runChunks(groups, threads, [&](int i, int) {
        const std::size_t end = std::min(bytes, std::size_t(i + 1) * band * std::size_t(group));
        for (std::size_t at = std::size_t(i) * band * std::size_t(group); at < end; at += 4096)
            bits[at] = 1;
    });
    return bits[bytes - 1];
}

std::size_t ours(const QString& path) {
    const gp::PictureLoadResult r = gp::loadPictureFile(path);
    if (!r.ok()) {
        std::fprintf(stderr, "our loader refused %s: %s\n", qPrintable(path), qPrintable(r.error));
        std::exit(2);
    }
    return std::size_t(r.image.width());
}

// The file mapped and decoded in place, as the loader once did (there, with the pages let go
// behind the decoder): no copy of the file, but its pages count while they are mapped.
std::size_t mapped(const QString& path) {
    std::size_t size = 0;
    const int fd = openFile(path, size);
    void* map = ::mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd, 0);
    ::close(fd);
    if (map == MAP_FAILED)
        std::abort();
    const gp::bmp::DecodeResult r = gp::bmp::decode({static_cast<const unsigned char*>(map), size});
    ::munmap(map, size);
    if (!r.ok())
        std::exit(2);
    return std::size_t(r.image.width());
}

std::size_t qt(const QString& path) {
    QImageReader::setAllocationLimit(int(gp::bmp::kMaxDecodedBytes >> 20));
    QImageReader reader(path);
    const QImage image = reader.read();
    if (image.isNull()) {
        std::fprintf(stderr, "Qt refused %s: %s\n", qPrintable(path),
                     qPrintable(reader.errorString()));
        std::exit(2);
    }
    return std::size_t(image.width());
}

struct Method {
    const char* name;
    std::function<std::size_t(const QString&)> run;
};
const Method kMethods[] = {
    {"cat", cat},           {"read", readFaulted}, {"mmap", mmapTouch}, {"memset", memsetDecoded},
    {"cold", readCold},     {"ours", ours},        {"qt", qt},          {"mapped", mapped},
    {"fresh", freshPicture}};
constexpr int kCat = 0;
constexpr int kOurs = 5;
constexpr int kQt = 6;
constexpr int kFresh = 8;
constexpr int kMethodCount = int(std::size(kMethods));

long statusKiB(const char* field) {
    QFile f("/proc/self/status");
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : f.readAll().split('\n'))
        if (line.startsWith(field))
            return line.mid(qsizetype(std::strlen(field))).trimmed().split(' ').value(0).toLong();
    return -1;
}

// In a fresh process: the memory high-water mark above what the process held before the load,
// measured after loading a small file the same way, so that code, libraries and the threads'
// stacks and memory pools are in already.
long peakKiB(const char* self, int method, const QString& path, const QString& warmUp) {
    int fds[2];
    if (::pipe(fds) != 0)
        return -1;
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::dup2(fds[1], STDOUT_FILENO);
        const std::string m = std::to_string(method);
        const QByteArray p = QFile::encodeName(path);
        const QByteArray w = QFile::encodeName(warmUp);
        const std::string d = std::to_string(decodedBytes);
        ::execl(self, self, "--child", m.c_str(), p.constData(), w.constData(), d.c_str(),
                static_cast<char*>(nullptr));
        ::_exit(127);
    }
    ::close(fds[1]);
    char text[64] = {};
    const ssize_t n = ::read(fds[0], text, sizeof text - 1);
    ::close(fds[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    return n > 0 && WIFEXITED(status) && WEXITSTATUS(status) == 0 ? std::atol(text) : -1;
}

double medianMs(const Method& m, const Case& c) {
    std::vector<double> ms;
    for (int i = 0; i < c.runs; ++i) {
        QElapsedTimer t;
        t.start();
        g_selfTimedMs = -1;
        volatile std::size_t sink = m.run(c.path);
        (void)sink;
        const double elapsed = double(t.nsecsElapsed()) / 1e6;
        ms.push_back(g_selfTimedMs >= 0 ? g_selfTimedMs : elapsed);
    }
    std::sort(ms.begin(), ms.end());
    return ms[ms.size() / 2];
}

// Our load, cat and the picture's fresh memory taken in turn, so that all see the same machine:
// the medians of each.
struct InTurn {
    double ours, cat, fresh;
};
InTurn oursAndCat(const QString& path, int runs) {
    std::vector<double> ms[3];
    const Case c{"", path, 0, 0, 1};
    const int methods[3] = {kOurs, kCat, kFresh};
    for (int m : methods)
        medianMs(kMethods[m], c);
    for (int i = 0; i < runs; ++i)
        for (int m = 0; m < 3; ++m)
            ms[m].push_back(medianMs(kMethods[methods[m]], c));
    double median[3];
    for (int m = 0; m < 3; ++m) {
        std::sort(ms[m].begin(), ms[m].end());
        median[m] = ms[m][ms[m].size() / 2];
    }
    return {median[0], median[1], median[2]};
}

// The same in a fresh process held to two cores, as on a small machine.
InTurn oursAndCatOnTwoCores(const char* self, const QString& path, int runs) {
    int fds[2];
    if (::pipe(fds) != 0)
        std::abort();
    const pid_t pid = ::fork();
    if (pid == 0) {
        cpu_set_t all, two;
        CPU_ZERO(&two);
        if (::sched_getaffinity(0, sizeof all, &all) == 0)
            for (int cpu = 0, n = 0; cpu < CPU_SETSIZE && n < 2; ++cpu)
                if (CPU_ISSET(cpu, &all)) {
                    CPU_SET(cpu, &two);
                    ++n;
                }
        ::sched_setaffinity(0, sizeof two, &two);
        ::dup2(fds[1], STDOUT_FILENO);
        const QByteArray p = QFile::encodeName(path);
        const std::string r = std::to_string(runs), d = std::to_string(decodedBytes);
        ::execl(self, self, "--two-cores", p.constData(), r.c_str(), d.c_str(),
                static_cast<char*>(nullptr));
        ::_exit(127);
    }
    ::close(fds[1]);
    char text[128] = {};
    std::size_t got = 0;
    for (ssize_t n;
         got < sizeof text - 1 && (n = ::read(fds[0], text + got, sizeof text - 1 - got)) > 0;)
        got += std::size_t(n);
    ::close(fds[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    InTurn t{-1, -1, -1};
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0 ||
        std::sscanf(text, "%lf %lf %lf", &t.ours, &t.cat, &t.fresh) != 3)
        std::abort();
    return t;
}

bool g_allMet = true;

// Prints a limit and whether it is met; a missed one fails the benchmark.
void limit(const char* what, double ratio, double most) {
    const bool met = ratio <= most;
    g_allMet &= met;
    std::printf("  %-46s %6.2fx  limit %.2fx  %s\n", what, ratio, most, met ? "met" : "MISSED");
}

} // namespace

int main(int argc, char** argv) {
    if (argc == 6 && std::strcmp(argv[1], "--child") == 0) {
        const Method& m = kMethods[std::atoi(argv[2])];
        decodedBytes = std::size_t(std::atoll(argv[5]));
        const QString path = QFile::decodeName(argv[3]);
        m.run(QFile::decodeName(argv[4]));
        const long before = statusKiB("VmRSS:");
        m.run(path);
        std::printf("%ld\n", statusKiB("VmHWM:") - before);
        return 0;
    }
    if (argc == 5 && std::strcmp(argv[1], "--two-cores") == 0) {
        startLauncher();
        decodedBytes = std::size_t(std::atoll(argv[4]));
        const InTurn t = oursAndCat(QFile::decodeName(argv[2]), std::atoi(argv[3]));
        stopLauncher();
        std::printf("%f %f %f\n", t.ours, t.cat, t.fresh);
        return 0;
    }
    // Before any picture is made, so that the helper stays small.
    startLauncher();

    QTemporaryDir dir;
    if (!dir.isValid())
        return 1;
    std::vector<Case> cases = {
        {"24-bit 8000x6000", dir.filePath("big24.bmp"), 0, 8000LL * 6000 * 4, 7},
        {"24-bit 1920x1080", dir.filePath("hd24.bmp"), 0, 1920LL * 1080 * 4, 31},
        {"8-bit RLE 4000x3000", dir.filePath("rle8.bmp"), 0, 4000LL * 3000 * 4, 11},
        {"4-bit RLE 4000x3000", dir.filePath("rle4.bmp"), 0, 4000LL * 3000 * 4, 11},
        {"16-bit 565 4000x3000", dir.filePath("rgb565.bmp"), 0, 4000LL * 3000 * 4, 11},
    };
    const QByteArray contents[] = {uncompressed(8000, 6000, 24), uncompressed(1920, 1080, 24),
                                   rle(4000, 3000, 8), rle(4000, 3000, 4),
                                   uncompressed(4000, 3000, 16)};
    for (std::size_t i = 0; i < cases.size(); ++i) {
        QFile f(cases[i].path);
        if (!f.open(QIODevice::WriteOnly) || f.write(contents[i]) != contents[i].size())
            return 1;
        cases[i].fileBytes = contents[i].size();
    }
    const QString warmUp = dir.filePath("warm-up.bmp");
    {
        QFile f(warmUp);
        const QByteArray tiny = uncompressed(1600, 1200, 24);
        if (!f.open(QIODevice::WriteOnly) || f.write(tiny) != tiny.size())
            return 1;
    }

    std::printf(
        "BMP loading, file in the page cache. Median of N runs in this process; peak is the\n"
        "memory high-water mark above the start, in a fresh process. Floors: cat of the file to\n"
        "/dev/null, started by a small helper; one read() into touched memory; mmap and a read\n"
        "of each page; memset of the decoded size into touched memory; one read() into fresh\n"
        "pages (cold); the decoded size in fresh pages, faulted in on the loader's threads\n"
        "(fresh). mapped: the file mapped and decoded in place, the loader's other way.\n"
        "Budget: the decoded picture plus 16 MiB.\n\n");
    std::map<std::string, double> rleRatio, peakOverBudget;
    std::printf("%-22s %4s %-6s %10s %8s %10s %10s\n", "case", "N", "how", "median ms", "ours/it",
                "peak MiB", "over budget");
    for (const Case& c : cases) {
        decodedBytes = std::size_t(c.decodedBytes);
        double ms[kMethodCount];
        long peak[kMethodCount];
        for (int m = 0; m < kMethodCount; ++m) {
            medianMs(kMethods[m], c); // one unmeasured pass settles caches and the allocator
            ms[m] = medianMs(kMethods[m], c);
            peak[m] = peakKiB(argv[0], m, c.path, warmUp);
        }
        const double budget = double(c.decodedBytes) / (1 << 20) + 16;
        rleRatio[c.name] = ms[kOurs] / ms[kQt];
        peakOverBudget[c.name] = double(peak[kOurs]) / 1024 / budget;
        for (int m = 0; m < kMethodCount; ++m)
            std::printf("%-22s %4d %-6s %10.2f %7.2fx %10.1f %+10.2f\n", m == 0 ? c.name : "",
                        c.runs, kMethods[m].name, ms[m], ms[kOurs] / ms[m], double(peak[m]) / 1024,
                        double(peak[m]) / 1024 - budget);
        std::printf("\n");
    }
    std::printf("Limits (ratios of medians; ours and cat taken in turn for the first two):\n");
    const int pairs = 9;
    decodedBytes = std::size_t(cases[0].decodedBytes);
    const InTurn all = oursAndCat(cases[0].path, pairs);
    limit("24-bit 8000x6000 ours / cat, all cores", all.ours / all.cat, 1.3);
    const InTurn two = oursAndCatOnTwoCores(argv[0], cases[0].path, pairs);
    limit("24-bit 8000x6000 ours / cat, two cores", two.ours / two.cat, 1.5);
    std::printf("  (ours %.2f ms, cat %.2f ms; on two cores ours %.2f ms, cat %.2f ms)\n", all.ours,
                all.cat, two.ours, two.cat);
    // What no loader can do without: the picture's memory, which the kernel clears page by page.
    std::printf("  (the picture's fresh memory alone: %.2f ms, %.2fx cat; on two cores %.2f ms, "
                "%.2fx cat)\n",
                all.fresh, all.fresh / all.cat, two.fresh, two.fresh / two.cat);
    for (const char* name : {"8-bit RLE 4000x3000", "4-bit RLE 4000x3000"})
        limit((std::string(name) + " ours / qt").c_str(), rleRatio[name], 0.5);
    for (const Case& c : cases)
        limit((std::string(c.name) + " peak / budget").c_str(), peakOverBudget[c.name], 1.0);
    stopLauncher();
    return g_allMet ? 0 : 1;
}
