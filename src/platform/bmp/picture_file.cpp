#include "platform/bmp/picture_file.h"

#include "platform/bmp/bmp_decoder.h"
#include "platform/bmp/bmp_internal.h"
#include "platform/bmp/qt_reader.h"

#include <QByteArray>
#include <QFile>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace gp {
namespace {

// The largest picture we accept needs about 1 GiB of pixel data at 32 bits and 2 GiB at 64 bits;
// anything larger than that plus room for headers and palettes cannot be a picture we would show.
constexpr qint64 kMaxFileBytes = (qint64(2) << 30) + (qint64(16) << 20);

struct FileBytes {
    QByteArray bytes;
    QString error;
};

// Reads the whole file with O_NONBLOCK so that a FIFO or device that slipped past the stat check
// cannot stall the program, and re-checks the opened descriptor to close the race with stat.
FileBytes readRegularFile(const QString& path) {
    const QByteArray native = QFile::encodeName(path);
    struct stat st {};
    if (::stat(native.constData(), &st) != 0)
        return {{},
                QStringLiteral("cannot open file: %1")
                    .arg(QString::fromLocal8Bit(std::strerror(errno)))};
    if (S_ISDIR(st.st_mode))
        return {{}, QStringLiteral("is a directory")};
    if (!S_ISREG(st.st_mode))
        return {{}, QStringLiteral("not a regular file")};

    const int fd = ::open(native.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return {{},
                QStringLiteral("cannot open file: %1")
                    .arg(QString::fromLocal8Bit(std::strerror(errno)))};
    FileBytes result;
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        result.error = QStringLiteral("not a regular file");
    } else if (st.st_size == 0) {
        result.error = QStringLiteral("empty file");
    } else if (st.st_size > kMaxFileBytes) {
        result.error = QStringLiteral("file too large");
    } else {
        result.bytes.resize(qsizetype(st.st_size));
        bmp::detail::adviseHugePages(result.bytes.data(), std::size_t(result.bytes.size()));
        qsizetype done = 0;
        while (done < result.bytes.size()) {
            const ssize_t n =
                ::read(fd, result.bytes.data() + done, size_t(result.bytes.size() - done));
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0) {
                result.error = QStringLiteral("read error: %1")
                                   .arg(QString::fromLocal8Bit(std::strerror(errno)));
                break;
            }
            if (n == 0)
                break;
            done += n;
        }
        // The file may have shrunk since fstat; keep what was there.
        result.bytes.truncate(done);
        if (result.error.isEmpty() && done == 0)
            result.error = QStringLiteral("empty file");
    }
    ::close(fd);
    if (!result.error.isEmpty())
        result.bytes.clear();
    return result;
}

} // namespace

PictureLoadResult loadPictureFile(const QString& path) {
    FileBytes file = readRegularFile(path);
    if (!file.error.isEmpty())
        return {{}, file.error};
    const std::span<const unsigned char> bytes(
        reinterpret_cast<const unsigned char*>(file.bytes.constData()),
        std::size_t(file.bytes.size()));
    if (bmp::isBmp(bytes)) {
        bmp::DecodeResult decoded = bmp::decode(bytes);
        return {decoded.image, decoded.error};
    }
    bmp::QtReadResult read = bmp::readWithQt(file.bytes);
    return {read.image, read.error};
}

} // namespace gp
