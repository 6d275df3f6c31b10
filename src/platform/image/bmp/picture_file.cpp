#include "platform/image/bmp/picture_file.h"

#include "platform/image/bmp/bmp_decoder.h"
#include "platform/image/bmp/bmp_internal.h"
#include "platform/image/bmp/qt_reader.h"

#include <QBuffer>
#include <QByteArray>
#include <QFile>
#include <QImageReader>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

namespace gp {
namespace {

// The largest picture we accept needs about 1 GiB of pixel data at 32 bits and 2 GiB at 64 bits;
// anything larger than that plus room for headers and palettes cannot be a picture we would show.
constexpr qint64 kMaxFileBytes = (qint64(2) << 30) + (qint64(16) << 20);

QString systemError(const char* what) {
    return QStringLiteral("%1: %2").arg(QLatin1String(what),
                                        QString::fromLocal8Bit(std::strerror(errno)));
}

// The first bytes of a file, held in memory of their own.
class FileBytes {
  public:
    const unsigned char* data() const { return m_data.get(); }
    std::size_t size() const { return m_size; }
    std::span<const unsigned char> span() const { return {data(), m_size}; }
    // A view for Qt's readers; valid as long as this object lives.
    QByteArray rawView() const {
        return QByteArray::fromRawData(reinterpret_cast<const char*>(data()), qsizetype(m_size));
    }

  private:
    friend QString readFileBytes(int fd, std::size_t count, FileBytes& out);
    struct Free {
        void operator()(unsigned char* p) const { std::free(p); }
    };
    std::unique_ptr<unsigned char, Free> m_data;
    std::size_t m_size = 0;
};

// Every byte of a picture is read here: the first `count` bytes of the open file (fewer when it
// has shrunk since it was measured). Memory that cannot be had is a refusal, never an exception.
QString readFileBytes(int fd, std::size_t count, FileBytes& out) {
    out.m_data.reset(static_cast<unsigned char*>(std::malloc(std::max<std::size_t>(count, 1))));
    out.m_size = 0;
    if (!out.m_data)
        return QStringLiteral("not enough memory to read the file");
    bmp::detail::adviseHugePages(out.m_data.get(), count);
    std::size_t done = 0;
    while (done < count) {
        const ssize_t n = ::pread(fd, out.m_data.get() + done, count - done, off_t(done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            out.m_data.reset();
            return systemError("read error");
        }
        if (n == 0)
            break;
        done += std::size_t(n);
    }
    out.m_size = done;
    return done == 0 ? QStringLiteral("empty file") : QString();
}

// A regular file opened without blocking, so that a FIFO or device that slipped past the stat
// check cannot stall the program; the opened descriptor is checked again to close the race.
struct OpenFile {
    int fd = -1;
    qint64 size = 0;
    QString error;
    OpenFile() = default;
    OpenFile(const OpenFile&) = delete;
    OpenFile& operator=(const OpenFile&) = delete;
    ~OpenFile() {
        if (fd >= 0)
            ::close(fd);
    }
};

void openRegularFile(const QString& path, OpenFile& f) {
    const QByteArray native = QFile::encodeName(path);
    struct stat st {};
    if (::stat(native.constData(), &st) != 0) {
        f.error = systemError("cannot open file");
        return;
    }
    if (S_ISDIR(st.st_mode)) {
        f.error = QStringLiteral("is a directory");
        return;
    }
    if (!S_ISREG(st.st_mode)) {
        f.error = QStringLiteral("not a regular file");
        return;
    }
    f.fd = ::open(native.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (f.fd < 0) {
        f.error = systemError("cannot open file");
        return;
    }
    if (::fstat(f.fd, &st) != 0 || !S_ISREG(st.st_mode))
        f.error = QStringLiteral("not a regular file");
    else if (st.st_size == 0)
        f.error = QStringLiteral("empty file");
    else if (st.st_size > kMaxFileBytes)
        f.error = QStringLiteral("file too large");
    f.size = st.st_size;
}

// The rest of a BMP file, read where the decoder asks.
class FileSource final : public bmp::Source {
  public:
    explicit FileSource(int fd) : m_fd(fd) {}
    std::int64_t read(std::uint64_t offset, unsigned char* to, std::size_t n) const override {
        return ::pread(m_fd, to, n, off_t(offset));
    }

  private:
    int m_fd;
};

// Content that is not a BMP goes to Qt, but only when its first bytes already name a format Qt
// reads: junk is refused before it is read.
bool qtKnowsFormat(const FileBytes& head) {
    QByteArray view = head.rawView();
    QBuffer buffer(&view);
    buffer.open(QIODevice::ReadOnly);
    return !QImageReader::imageFormat(&buffer).isEmpty();
}

} // namespace

PictureLoadResult loadPictureFile(const QString& path, bmp::RowSink* sink) {
    OpenFile file;
    openRegularFile(path, file);
    if (!file.error.isEmpty())
        return {{}, file.error};
    // The header first: it says how much of the file the picture needs, and refuses the rest.
    FileBytes head;
    if (QString e = readFileBytes(
            file.fd, std::min<std::size_t>(std::size_t(file.size), bmp::kHeadBytes), head);
        !e.isEmpty())
        return {{}, e};
    if (bmp::isBmp(head.span())) {
        const FileSource source(file.fd);
        const bmp::DecodeResult decoded =
            bmp::decode(head.span(), std::uint64_t(file.size), source, sink);
        return {decoded.image, decoded.error, decoded.sizeOnly};
    }
    if (!qtKnowsFormat(head))
        return {{}, QStringLiteral("cannot decode picture: unknown format")};
    FileBytes bytes;
    if (std::size_t(file.size) <= head.size()) {
        bytes = std::move(head);
    } else if (QString e = readFileBytes(file.fd, std::size_t(file.size), bytes); !e.isEmpty()) {
        return {{}, e};
    }
    bmp::QtReadResult read = bmp::readWithQt(bytes.rawView());
    return {read.image, read.error};
}

} // namespace gp
