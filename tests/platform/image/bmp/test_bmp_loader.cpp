// The file loader: what it refuses before reading, and what it hands to Qt instead of our decoder.
#include "bmp_builder.h"
#include "platform/image/bmp/bmp_internal.h"
#include "platform/image/bmp/picture_file.h"
#include "support/limited_child.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <pthread.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// The first number after `key` in one of the kernel's accounts of this process.
qint64 kernelCount(const char* account, const QByteArray& key) {
    QFile f(QString::fromLatin1(account));
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : f.readAll().split('\n'))
        if (line.startsWith(key))
            return line.mid(key.size()).trimmed().split(' ').first().toLongLong();
    return -1;
}

// Address space in use now.
qint64 addressSpaceBytes() {
    return kernelCount("/proc/self/status", "VmSize:") * 1024;
}

// Bytes this process has read from files so far.
qint64 bytesRead() {
    return kernelCount("/proc/self/io", "rchar:");
}

// What a load did in a child held to `spare` bytes of address space beyond what it already uses:
// 0 when the picture was refused for `reason` and a small picture still loaded afterwards, 1
// when the picture loaded, 2 for another refusal, 4 when an exception escaped, 5 when it read
// more than the header before refusing, or a signal number above 100 when it died.
int loadUnderLimit(const QString& path, qint64 spare, const QString& reason, const QString& small) {
    const pid_t child = ::fork();
    if (child < 0)
        return -1;
    if (child == 0) {
        // The test framework's crash handler would try to start a debugger, which the limit
        // does not allow: a crash here ends the child plainly.
        for (int sig : {SIGABRT, SIGSEGV, SIGBUS})
            ::signal(sig, SIG_DFL);
        const rlimit limit{rlim_t(addressSpaceBytes() + spare),
                           rlim_t(addressSpaceBytes() + spare)};
        if (::setrlimit(RLIMIT_AS, &limit) != 0)
            ::_exit(3);
        // The test framework would catch what escapes and run on in the child: end it here.
        try {
            const qint64 before = bytesRead();
            const gp::PictureLoadResult r = gp::loadPictureFile(path);
            if (r.ok())
                ::_exit(1);
            // A picture refused for want of memory is refused before its pixels are read.
            if (reason.contains("memory for") && bytesRead() - before > (qint64(1) << 20))
                ::_exit(5);
            if (!r.error.contains(reason) || !gp::loadPictureFile(small).ok())
                ::_exit(2);
        } catch (...) {
            ::_exit(4);
        }
        ::_exit(0);
    }
    int status = 0;
    if (::waitpid(child, &status, 0) != child)
        return -1;
    return WIFSIGNALED(status) ? 100 + WTERMSIG(status) : WEXITSTATUS(status);
}

// A file of `size` bytes that starts with `head` and holds nothing on disk beyond it.
bool sparseFile(const QString& path, const QByteArray& head, qint64 size) {
    const int fd = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (fd < 0)
        return false;
    const bool ok = ::write(fd, head.constData(), size_t(head.size())) == head.size() &&
                    ::ftruncate(fd, off_t(size)) == 0;
    ::close(fd);
    return ok;
}

} // namespace

class BmpLoaderTest : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;

    QString write(const QString& name, const QByteArray& content) {
        QFile f(m_dir.filePath(name));
        if (!f.open(QIODevice::WriteOnly) || f.write(content) != content.size())
            qFatal("cannot write %s", qPrintable(f.fileName()));
        return f.fileName();
    }

  private slots:
    void initTestCase() {
        QVERIFY(m_dir.isValid());
        QVERIFY(QDir(m_dir.path()).mkdir("folder.bmp"));
        QCOMPARE(::mkfifo(QFile::encodeName(m_dir.filePath("fifo.bmp")).constData(), 0600), 0);
        QVERIFY(QFile::link(m_dir.filePath("fifo.bmp"), m_dir.filePath("link-to-fifo.bmp")));
        write("empty.bmp", {});
    }

    // A FIFO without a writer would block a plain open() forever; the test would hang.
    void refusesWhatIsNotAPicture_data() {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("reason");
        QTest::newRow("directory") << m_dir.filePath("folder.bmp") << "directory";
        QTest::newRow("FIFO") << m_dir.filePath("fifo.bmp") << "not a regular file";
        QTest::newRow("link to a FIFO")
            << m_dir.filePath("link-to-fifo.bmp") << "not a regular file";
        QTest::newRow("device") << "/dev/null"
                                << "not a regular file";
        QTest::newRow("empty file") << m_dir.filePath("empty.bmp") << "empty file";
        QTest::newRow("missing file") << m_dir.filePath("missing.bmp") << "cannot open";
    }

    void refusesWhatIsNotAPicture() {
        QFETCH(QString, path);
        QFETCH(QString, reason);
        const gp::PictureLoadResult r = gp::loadPictureFile(path);
        QVERIFY(!r.ok());
        QVERIFY2(r.error.contains(reason), qPrintable(r.error));
    }

    // The name never decides: content that is not a BMP goes to Qt, and BMP content to us.
    void followsContentNotName_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QByteArray>("format");
        QTest::newRow("PNG named .bmp") << "photo.bmp" << QByteArray("png");
        QTest::newRow("JPEG named .bmp") << "photo2.bmp" << QByteArray("jpeg");
        QTest::newRow("BMP named .png") << "picture.png" << QByteArray("bmp");
    }

    void followsContentNotName() {
        QFETCH(QString, name);
        QFETCH(QByteArray, format);
        QImage original(7, 3, QImage::Format_RGB32);
        for (int y = 0; y < original.height(); ++y)
            for (int x = 0; x < original.width(); ++x)
                original.setPixel(x, y, qRgb(x * 36, y * 120, 200));
        QByteArray content;
        if (format == "bmp") {
            gp::bmptest::BmpSpec s;
            s.width = 7;
            s.height = -3;
            QList<QList<std::uint64_t>> rows;
            for (int y = 0; y < 3; ++y) {
                QList<std::uint64_t> row;
                for (int x = 0; x < 7; ++x)
                    row.append(original.pixel(x, y) & 0xffffff);
                rows.append(row);
            }
            s.pixels = gp::bmptest::packRows(24, rows);
            content = gp::bmptest::buildBmp(s);
        } else {
            QBuffer buffer(&content);
            buffer.open(QIODevice::WriteOnly);
            QVERIFY(original.save(&buffer, format.constData(), 100));
        }
        const gp::PictureLoadResult r = gp::loadPictureFile(write(name, content));
        QVERIFY2(r.ok(), qPrintable(r.error));
        QCOMPARE(r.image.format(), QImage::Format_RGB32);
        if (format == "jpeg") {
            QCOMPARE(r.image.size(), original.size());
            return; // lossy: the size shows it went through Qt's JPEG reader
        }
        QCOMPARE(r.image, original);
    }

    // Short memory: every allocation of the load refuses the picture instead of ending the
    // program, whether the file's bytes or the decoded picture cannot be had. The picture's memory
    // is taken before its pixels are read, so a picture too large is refused at once. The header
    // decides how much is read, so a huge file behind a small picture's header, or junk that no
    // reader knows, costs no memory at all. A large picture's load holds little beyond the picture.
    void shortMemoryRefusesSoundly_data() {
        QTest::addColumn<QString>("file");
        QTest::addColumn<qint64>("spareMiB");
        QTest::addColumn<QString>("reason");
        QTest::addColumn<int>("outcome");
        QTest::newRow("no memory for 1 GiB, little left")
            << "huge.bmp" << qint64(128) << "memory for a 16384 x 16384" << 0;
        QTest::newRow("no memory to decode 1 GiB")
            << "huge.bmp" << qint64(600) << "memory for a 16384 x 16384" << 0;
        QTest::newRow("no memory for 1 GiB of run-length picture")
            << "huge-rle.bmp" << qint64(600) << "memory for a 16384 x 16384" << 0;
        // The 64 MiB picture fits beside the reserve, its 64 MiB of runs then do not.
        QTest::newRow("no memory to read 64 MiB of runs")
            << "rle.bmp" << qint64(64 + 48 + 32) << "memory to read" << 0;
        // 183 MiB decoded from 137 MiB of file: the picture, the 48 MiB that a picture leaves to
        // the libraries, and 16 MiB (and the threads' stacks).
        QTest::newRow("8000 x 6000 within the picture, the reserve and 16 MiB")
            << "big24.bmp" << qint64(184 + 48 + 16) << QString() << 1;
        // Room for the picture itself, but fontconfig and libX11 would then end the program.
        QTest::newRow("8000 x 6000 that would eat the libraries' reserve")
            << "big24.bmp" << qint64(184 + 16) << "memory for a 8000 x 6000" << 0;
        QTest::newRow("small header before 1.5 GiB of junk")
            << "tail.bmp" << qint64(128) << QString() << 1;
        QTest::newRow("1.5 GiB of junk") << "junk.bmp" << qint64(128) << "unknown format" << 0;
    }

    void shortMemoryRefusesSoundly() {
#if defined(__SANITIZE_ADDRESS__)
        QSKIP("the address sanitizer reserves more address space than any limit leaves");
#endif
        QFETCH(QString, file);
        QFETCH(qint64, spareMiB);
        QFETCH(QString, reason);
        QFETCH(int, outcome);
        // 16384 x 16384 at 8 bits a pixel: the largest picture we take, 1 GiB decoded.
        gp::bmptest::BmpSpec huge;
        huge.width = huge.height = 16384;
        huge.bitsPerPixel = 8;
        huge.palette = {qRgb(10, 20, 30)};
        QByteArray hugeHead = gp::bmptest::buildBmp(huge);
        gp::bmptest::BmpSpec small;
        small.pixels = QByteArray(4 * 12, '\x55');
        const QByteArray smallFile = gp::bmptest::buildBmp(small);
        gp::bmptest::BmpSpec hugeRle = huge;
        hugeRle.compression = 1;
        gp::bmptest::BmpSpec rle = hugeRle;
        rle.width = rle.height = 4096;
        gp::bmptest::BmpSpec big24;
        big24.width = 8000;
        big24.height = 6000;
        const QByteArray big24Head = gp::bmptest::buildBmp(big24);
        const qint64 big = qint64(3) << 29;
        QVERIFY(
            sparseFile(m_dir.filePath("huge.bmp"), hugeHead, hugeHead.size() + (qint64(1) << 28)));
        QVERIFY(sparseFile(m_dir.filePath("huge-rle.bmp"), gp::bmptest::buildBmp(hugeRle),
                           qint64(300) << 20));
        QVERIFY(
            sparseFile(m_dir.filePath("rle.bmp"), gp::bmptest::buildBmp(rle), qint64(64) << 20));
        QVERIFY(sparseFile(m_dir.filePath("big24.bmp"), big24Head,
                           big24Head.size() + qint64(8000 * 3) * 6000));
        QVERIFY(sparseFile(m_dir.filePath("tail.bmp"), smallFile, big));
        QVERIFY(sparseFile(m_dir.filePath("junk.bmp"), "\x01junk", big));
        const QString smallPath = write("small.bmp", smallFile);
        // A picture that loads may start up to eight threads, whose stacks take address space
        // whether they are used or not.
        qint64 stacks = 0;
        pthread_attr_t attr;
        std::size_t stack = 0;
        if (outcome == 1 && pthread_getattr_default_np(&attr) == 0) {
            pthread_attr_getstacksize(&attr, &stack);
            pthread_attr_destroy(&attr);
            stacks = 8 * (qint64(stack) + (qint64(64) << 10));
        }
        QCOMPARE(loadUnderLimit(m_dir.filePath(file), (spareMiB << 20) + stacks, reason, smallPath),
                 outcome);
    }

    // A large picture's memory starts on a huge page where the address space has room for the
    // placing, and goes where the kernel puts it where it has not; either way every row can be
    // written, no more memory is held than the rows take, and it goes back whole with the picture.
    void pictureMemoryFitsAndGoesBack_data() {
        QTest::addColumn<qint64>("spareKiB");
        QTest::newRow("room to spare") << qint64(64 << 10);
        QTest::newRow("room for the picture alone") << qint64(512);
    }

    void pictureMemoryFitsAndGoesBack() {
#if defined(__SANITIZE_ADDRESS__)
        QSKIP("the address sanitizer reserves more address space than any limit leaves");
#endif
        QFETCH(qint64, spareKiB);
        // 22.9 MiB, not a whole number of huge pages.
        const int width = 3001, height = 2000;
        const qint64 bytes = qint64(width) * height * 4;
        const int status = gp::test::inLimitedChild(rlim_t(bytes + spareKiB * 1024), [&] {
            const auto take = [&] {
                return gp::bmp::detail::pictureImage(width, height, QImage::Format_RGB32);
            };
            take(); // the allocator's own first pieces
            const qint64 before = addressSpaceBytes();
            const qint64 residentBefore = kernelCount("/proc/self/status", "VmRSS:") * 1024;
            {
                QImage image = take();
                if (image.isNull() || image.bytesPerLine() != width * 4)
                    return false;
                for (int y = 0; y < height; ++y) {
                    uchar* row = image.scanLine(y);
                    row[0] = row[width * 4 - 1] = uchar(y);
                }
                const qint64 resident = kernelCount("/proc/self/status", "VmRSS:") * 1024;
                if (resident - residentBefore > bytes + (qint64(256) << 10))
                    return false;
            }
            return std::abs(addressSpaceBytes() - before) < (qint64(256) << 10);
        });
        QCOMPARE(status, 0);
    }

    // Text or garbage that is neither a BMP nor anything Qt reads is refused with Qt's reason.
    void refusesUnknownContent() {
        const gp::PictureLoadResult r = gp::loadPictureFile(write("notes.bmp", "just some text\n"));
        QVERIFY(!r.ok());
        QVERIFY(!r.error.isEmpty());
    }
};

QTEST_GUILESS_MAIN(BmpLoaderTest)
#include "test_bmp_loader.moc"
