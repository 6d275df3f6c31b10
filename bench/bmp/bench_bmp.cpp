// Loads generated BMP files with our loader, with Qt's reader and with a plain read of the file,
// all in the same run, and reports median times and the peak memory of each in its own process.
#include "platform/bmp/bmp_decoder.h"
#include "platform/bmp/picture_file.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QFile>
#include <QImageReader>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <functional>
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
QByteArray rle8(int width, int height) {
    std::vector<unsigned> palette(256);
    for (unsigned i = 0; i < 256; ++i)
        palette[i] = (i * 0x010203u) & 0xffffff;
    std::vector<unsigned char> file = headers(width, height, 8, 1, palette);
    const std::size_t start = file.size();
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width;) {
            const int left = width - x;
            if ((next() & 7) == 0 && left >= 8) {
                const int n = 8;
                file.push_back(0);
                file.push_back(n);
                for (int k = 0; k < n; ++k)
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

// The floor any loader pays: the file's bytes into memory with one read(). Into malloc'd memory
// the allocator hands the same pages back on every run (warm); a first load gets fresh pages
// from the kernel, which must be faulted in and cleared (cold), as a picture's pixels always do.
std::size_t readInto(const QString& path, bool fresh) {
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY);
    if (fd < 0)
        std::abort();
    const std::size_t size = std::size_t(::lseek(fd, 0, SEEK_END));
    void* buffer =
        fresh ? ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0)
              : std::malloc(size);
    if (buffer == MAP_FAILED || buffer == nullptr)
        std::abort();
    const ssize_t n = ::pread(fd, buffer, size, 0);
    ::close(fd);
    // Use the result so the read cannot be optimised away.
    const std::size_t check =
        n > 0 ? std::size_t(static_cast<unsigned char*>(buffer)[n - 1]) + std::size_t(n) : 0;
    if (fresh)
        ::munmap(buffer, size);
    else
        std::free(buffer);
    return check;
}
std::size_t warmRead(const QString& path) {
    return readInto(path, false);
}
std::size_t coldRead(const QString& path) {
    return readInto(path, true);
}

std::size_t ours(const QString& path) {
    const gp::PictureLoadResult r = gp::loadPictureFile(path);
    if (!r.ok()) {
        std::fprintf(stderr, "our loader refused %s: %s\n", qPrintable(path), qPrintable(r.error));
        std::exit(2);
    }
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
const Method kMethods[] = {{"read", warmRead}, {"cold", coldRead}, {"ours", ours}, {"qt", qt}};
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
// measured after loading a tiny file the same way, so that code and libraries are in already.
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
        ::execl(self, self, "--child", m.c_str(), p.constData(), w.constData(),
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
        volatile std::size_t sink = m.run(c.path);
        (void)sink;
        ms.push_back(double(t.nsecsElapsed()) / 1e6);
    }
    std::sort(ms.begin(), ms.end());
    return ms[ms.size() / 2];
}

} // namespace

int main(int argc, char** argv) {
    if (argc == 5 && std::strcmp(argv[1], "--child") == 0) {
        const Method& m = kMethods[std::atoi(argv[2])];
        const QString path = QFile::decodeName(argv[3]);
        m.run(QFile::decodeName(argv[4]));
        const long before = statusKiB("VmRSS:");
        m.run(path);
        std::printf("%ld\n", statusKiB("VmHWM:") - before);
        return 0;
    }

    QTemporaryDir dir;
    if (!dir.isValid())
        return 1;
    std::vector<Case> cases = {
        {"24-bit 8000x6000", dir.filePath("big24.bmp"), 0, 8000LL * 6000 * 4, 7},
        {"24-bit 1920x1080", dir.filePath("hd24.bmp"), 0, 1920LL * 1080 * 4, 31},
        {"8-bit RLE 4000x3000", dir.filePath("rle8.bmp"), 0, 4000LL * 3000 * 4, 11},
        {"16-bit 565 4000x3000", dir.filePath("rgb565.bmp"), 0, 4000LL * 3000 * 4, 11},
    };
    const QByteArray contents[] = {uncompressed(8000, 6000, 24), uncompressed(1920, 1080, 24),
                                   rle8(4000, 3000), uncompressed(4000, 3000, 16)};
    for (std::size_t i = 0; i < cases.size(); ++i) {
        QFile f(cases[i].path);
        if (!f.open(QIODevice::WriteOnly) || f.write(contents[i]) != contents[i].size())
            return 1;
        cases[i].fileBytes = contents[i].size();
    }
    const QString warmUp = dir.filePath("tiny.bmp");
    {
        QFile f(warmUp);
        const QByteArray tiny = uncompressed(4, 4, 24);
        if (!f.open(QIODevice::WriteOnly) || f.write(tiny) != tiny.size())
            return 1;
    }

    std::printf("BMP loading, file in the page cache. Median of N runs in this process; peak is "
                "the memory\n"
                "high-water mark above the start, in a fresh process. read/cold: one read() of the "
                "file into\n"
                "reused or fresh memory. Budget: the decoded picture plus the file.\n\n");
    std::printf("%-22s %4s %-5s %10s %8s %8s %10s %10s\n", "case", "N", "how", "median ms", "/read",
                "/cold", "peak MiB", "over budget");
    for (const Case& c : cases) {
        double ms[kMethodCount];
        long peak[kMethodCount];
        for (int m = 0; m < kMethodCount; ++m) {
            medianMs(kMethods[m], c); // one unmeasured pass settles caches and the allocator
            ms[m] = medianMs(kMethods[m], c);
            peak[m] = peakKiB(argv[0], m, c.path, warmUp);
        }
        const double budget = double(c.decodedBytes + c.fileBytes) / (1 << 20);
        for (int m = 0; m < kMethodCount; ++m)
            std::printf("%-22s %4d %-5s %10.2f %7.2fx %7.2fx %10.1f %+10.2f\n",
                        m == 0 ? c.name : "", c.runs, kMethods[m].name, ms[m], ms[m] / ms[0],
                        ms[m] / ms[1], double(peak[m]) / 1024, double(peak[m]) / 1024 - budget);
        std::printf("%-22s ours/qt %.2fx, ours/read %.2fx, ours/cold %.2fx, budget %.1f MiB\n\n",
                    "", ms[2] / ms[3], ms[2] / ms[0], ms[2] / ms[1], budget);
    }
    std::printf("Targets for 24-bit: ours <= 0.70x qt and <= 2x the read floor; peak <= budget.\n");
    return 0;
}
