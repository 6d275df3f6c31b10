// The file loader: what it refuses before reading, and what it hands to Qt instead of our decoder.
#include "bmp_builder.h"
#include "platform/bmp/picture_file.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <sys/stat.h>
#include <unistd.h>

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

    // Text or garbage that is neither a BMP nor anything Qt reads is refused with Qt's reason.
    void refusesUnknownContent() {
        const gp::PictureLoadResult r = gp::loadPictureFile(write("notes.bmp", "just some text\n"));
        QVERIFY(!r.ok());
        QVERIFY(!r.error.isEmpty());
    }
};

QTEST_GUILESS_MAIN(BmpLoaderTest)
#include "test_bmp_loader.moc"
