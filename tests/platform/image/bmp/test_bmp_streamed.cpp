// Large pictures are read a band of rows at a time while they are decoded: the same picture as
// decoding the file's bytes held whole, each row told to a sink once and only when final, and a
// file cut short while it is read refused without a crash.
#include "bmp_builder.h"
#include "platform/image/bmp/bmp_decoder.h"
#include "platform/image/bmp/picture_file.h"

#include <QColorSpace>
#include <QFile>
#include <QMutex>
#include <QTemporaryDir>
#include <QTest>

#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <unistd.h>

using gp::bmptest::BmpSpec;
using gp::bmptest::bytesOf;
using Bytes = gp::bmptest::BytesSource;
using gp::bmptest::picture;

namespace {

// Keeps a copy of each row as it is told of it, to show that it was final by then.
class Recorder final : public gp::bmp::RowSink {
  public:
    explicit Recorder(int alignment) : m_alignment(alignment) {}
    bool begin(QSize size) override {
        m_seen = QImage(size, QImage::Format_RGB32);
        m_seen.fill(Qt::transparent);
        m_times.assign(std::size_t(size.height()), 0);
        return true;
    }
    int rowAlignment() const override { return m_alignment; }
    void rows(const QImage& picture, int from, int to) override {
        const QMutexLocker lock(&m_lock);
        m_misaligned += from % m_alignment != 0;
        for (int y = from; y < to; ++y) {
            ++m_times[std::size_t(y)];
            std::memcpy(m_seen.scanLine(y), picture.constScanLine(y),
                        std::size_t(m_seen.bytesPerLine()));
        }
    }
    QImage m_seen;
    std::vector<int> m_times;
    int m_misaligned = 0;

  private:
    int m_alignment;
    QMutex m_lock;
};

} // namespace

class BmpStreamedTest : public QObject {
    Q_OBJECT

  private slots:
    // Sizes that take several threads and many bands, rows in both orders, and a file that
    // ends early (its missing rows are shown undefined).
    void streamedIsTheWholeDecode_data() {
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<int>("alignment");
        QTest::addColumn<bool>("told");
        QTest::newRow("24-bit bottom-up, /3") << picture(2501, 1701, 24) << 3 << true;
        QTest::newRow("24-bit top-down, /2") << picture(2501, -1701, 24) << 2 << true;
        QTest::newRow("8-bit palette") << picture(3001, 1399, 8) << 1 << true;
        QTest::newRow("16-bit fields") << picture(2047, 2049, 16) << 3 << true;
        QTest::newRow("colour profile")
            << gp::bmptest::withProfile(picture(2501, 1701, 24),
                                        QColorSpace(QColorSpace::DisplayP3).iccProfile())
            << 3 << true;
        QTest::newRow("ends two thirds in")
            << picture(2501, 1701, 24, 54 + 7504 * 1134 + 100) << 2 << true;
        // Read whole, and alpha is settled after the last row: no row is told of before.
        QTest::newRow("small, read whole") << picture(33, 17, 24) << 3 << false;
        QTest::newRow("32-bit alpha") << picture(1201, 1001, 32) << 1 << false;
    }
    void streamedIsTheWholeDecode() {
        QFETCH(QByteArray, file);
        QFETCH(int, alignment);
        QFETCH(bool, told);
        const gp::bmp::DecodeResult whole = gp::bmp::decode(bytesOf(file));
        QVERIFY2(whole.ok(), qPrintable(whole.error));
        const Bytes source(file);
        Recorder sink(alignment);
        const gp::bmp::DecodeResult streamed = gp::bmp::decode(
            bytesOf(file).first(std::min<std::size_t>(gp::bmp::kHeadBytes, file.size())),
            std::uint64_t(file.size()), source, &sink);
        QVERIFY2(streamed.ok(), qPrintable(streamed.error));
        QCOMPARE(streamed.image, whole.image);
        if (!told) {
            QVERIFY(std::count(sink.m_times.begin(), sink.m_times.end(), 0) ==
                    qsizetype(sink.m_times.size()));
            return;
        }
        QCOMPARE(sink.m_misaligned, 0);
        QVERIFY(
            std::all_of(sink.m_times.begin(), sink.m_times.end(), [](int t) { return t == 1; }));
        // The rows' pixels: the picture alone is marked with the space they were converted to.
        QImage pixels = whole.image.convertToFormat(QImage::Format_RGB32);
        pixels.setColorSpace(sink.m_seen.colorSpace());
        QCOMPARE(sink.m_seen, pixels);
    }

    // The file is cut while it is read, after the header or halfway through the pixels.
    void cutWhileReadIsRefused_data() {
        QTest::addColumn<qint64>("keep");
        QTest::newRow("to its header") << qint64(54);
        QTest::newRow("halfway") << qint64(54 + 7504 * 850);
    }
    void cutWhileReadIsRefused() {
        QFETCH(qint64, keep);
        QTemporaryDir dir;
        const QString path = dir.filePath("cut.bmp");
        const QByteArray file = picture(2501, 1701, 24);
        {
            QFile f(path);
            QVERIFY(f.open(QIODevice::WriteOnly) && f.write(file) == file.size());
        }
        const int fd = ::open(QFile::encodeName(path).constData(), O_RDWR);
        QVERIFY(fd >= 0);
        // Reads the real file, cut short by the time the first read arrives.
        class Cut final : public gp::bmp::Source {
          public:
            Cut(int fd, qint64 keep) : m_fd(fd), m_keep(keep) {}
            std::int64_t read(std::uint64_t offset, unsigned char* to,
                              std::size_t n) const override {
                std::call_once(m_once, [&] { (void)::ftruncate(m_fd, off_t(m_keep)); });
                return ::pread(m_fd, to, n, off_t(offset));
            }

          private:
            int m_fd;
            qint64 m_keep;
            mutable std::once_flag m_once;
        } source(fd, keep);
        const gp::bmp::DecodeResult r = gp::bmp::decode(bytesOf(file).first(gp::bmp::kHeadBytes),
                                                        std::uint64_t(file.size()), source);
        ::close(fd);
        QVERIFY(!r.ok());
        QCOMPARE(r.error, QString::fromLatin1(gp::bmp::kFileChanged));
        // The file as it is now is a picture cut short, which still shows what it holds.
        QCOMPARE(gp::loadPictureFile(path).ok(), keep > 54 + 7504 * 1701 / 8);
    }
};

QTEST_GUILESS_MAIN(BmpStreamedTest)
#include "test_bmp_streamed.moc"
