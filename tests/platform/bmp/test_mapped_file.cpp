// The loader reads large pictures through a mapping of the file: the same picture as decoding
// the file's bytes, and a file cut short while mapped neither crashes nor passes for whole.
#include "bmp_builder.h"
#include "platform/bmp/bmp_decoder.h"
#include "platform/bmp/mapped_file.h"
#include "platform/bmp/picture_file.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <fcntl.h>
#include <unistd.h>

class MappedFileTest : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;

    QString write(const QString& name, const QByteArray& bytes) {
        const QString path = m_dir.filePath(name);
        QFile f(path);
        if (!f.open(QIODevice::WriteOnly) || f.write(bytes) != bytes.size())
            return {};
        return path;
    }

  private slots:
    void cutWhileMappedReadsZerosAndIsNoticed_data() {
        QTest::addColumn<qint64>("keep");
        QTest::newRow("whole") << qint64(-1);
        QTest::newRow("cut to one page") << qint64(4096);
        QTest::newRow("cut to nothing") << qint64(0);
    }
    void cutWhileMappedReadsZerosAndIsNoticed() {
        QFETCH(qint64, keep);
        QByteArray bytes(1 << 20, '\0');
        for (qsizetype i = 0; i < bytes.size(); ++i)
            bytes[i] = char(1 + i % 251);
        const QString path = write("cut.bin", bytes);
        QVERIFY(!path.isEmpty());
        const int fd = ::open(QFile::encodeName(path).constData(), O_RDWR);
        QVERIFY(fd >= 0);
        {
            const gp::bmp::MappedFile mapped(fd, std::size_t(bytes.size()));
            QVERIFY(mapped.ok());
            if (keep >= 0)
                QCOMPARE(::ftruncate(fd, off_t(keep)), 0);
            const auto span = mapped.span();
            qint64 zeros = 0;
            for (std::size_t i = 0; i < span.size(); i += 1000) {
                if (qint64(i) < keep || keep < 0)
                    QCOMPARE(char(span[i]), bytes[qsizetype(i)]);
                else
                    zeros += span[i] == 0;
            }
            QCOMPARE(mapped.cut(), keep >= 0);
            QCOMPARE(zeros > 0, keep >= 0);
        }
        ::close(fd);
    }

    // Large enough to be mapped and decoded in bands that let the file's pages go behind them.
    void mappedLoadIsTheDecodedFile() {
        gp::bmptest::BmpSpec s;
        s.width = 1531;
        s.height = 1023;
        const int stride = (s.width * 3 + 3) & ~3;
        s.pixels.resize(qsizetype(stride) * s.height);
        for (qsizetype i = 0; i < s.pixels.size(); ++i)
            s.pixels[i] = char(i * 7 % 253);
        const QByteArray file = gp::bmptest::buildBmp(s);
        const QString path = write("big.bmp", file);
        const gp::PictureLoadResult loaded = gp::loadPictureFile(path);
        QVERIFY2(loaded.ok(), qPrintable(loaded.error));
        const gp::bmp::DecodeResult decoded = gp::bmp::decode(
            {reinterpret_cast<const unsigned char*>(file.constData()), std::size_t(file.size())});
        QVERIFY(decoded.ok());
        QCOMPARE(loaded.image, decoded.image);
    }
};

QTEST_GUILESS_MAIN(MappedFileTest)
#include "test_mapped_file.moc"
