#include "platform/ini_file.h"
#include "platform/vbconv.h"
#include "shell/settings_values.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

using namespace gp;

class SettingsFileTest : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;
    QString path() const { return m_dir.filePath(QStringLiteral("GLIMMER.INI")); }
    void write(const QByteArray& content) {
        QFile f(path());
        QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(content);
    }
    QByteArray read() const {
        QFile f(path());
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }

private slots:
    void init() { QFile::remove(path()); }

    // The numeric keys as start-up reads them: trimmed, cut to five bytes, leading number.
    void numberRead_data() {
        QTest::addColumn<QByteArray>("line");
        QTest::addColumn<double>("value");
        QTest::newRow("scale with blank") << QByteArray("SCALE= 2") << 2.0;
        QTest::newRow("no blank") << QByteArray("SCALE=2") << 2.0;
        QTest::newRow("fraction") << QByteArray("SCALE=2.5") << 2.5;
        QTest::newRow("letters") << QByteArray("SCALE=abc") << 0.0;
        QTest::newRow("negative") << QByteArray("SCALE=-300") << -300.0;
        QTest::newRow("six digits keep five") << QByteArray("SCALE=123456") << 12345.0;
        QTest::newRow("minus and five digits keep four") << QByteArray("SCALE=-12345") << -1234.0;
        QTest::newRow("blank then five digits kept whole") << QByteArray("SCALE= 12345") << 12345.0;
        QTest::newRow("blanks at both ends") << QByteArray("SCALE=   7   ") << 7.0;
        QTest::newRow("tab inside number") << QByteArray("SCALE=1\t2") << 12.0;
        QTest::newRow("empty value") << QByteArray("SCALE=") << 0.0;
    }
    void numberRead() {
        QFETCH(QByteArray, line);
        QFETCH(double, value);
        write("[BMP]\n" + line + "\n");
        QCOMPARE(readNumber(path(), "SCALE", "1"), value);
    }

    // Divisor and erase time are whole numbers, halves to the even neighbour, and are brought
    // into the ranges the program can use.
    void wholeNumbers_data() {
        QTest::addColumn<QByteArray>("value");
        QTest::addColumn<int>("scale");
        QTest::addColumn<int>("time");
        QTest::newRow("2") << QByteArray(" 2") << 2 << 2;
        QTest::newRow("2.5 to even") << QByteArray("2.5") << 2 << 2;
        QTest::newRow("3.5 to even") << QByteArray("3.5") << 4 << 4;
        QTest::newRow("letters give 0") << QByteArray("xyz") << 1 << 1;
        QTest::newRow("negative") << QByteArray("-3") << 1 << 1;
        QTest::newRow("beyond 16 bits") << QByteArray("99999") << 32767 << 60;
        QTest::newRow("huge exponent") << QByteArray("9e99") << 32767 << 60;
        QTest::newRow("four stays four") << QByteArray("4") << 4 << 4;
    }
    void wholeNumbers() {
        QFETCH(QByteArray, value);
        QFETCH(int, scale);
        QFETCH(int, time);
        write("[BMP]\nSCALE=" + value + "\nTIME=" + value + "\n");
        QCOMPARE(int(readScale(path())), scale);
        QCOMPARE(int(readEraseTime(path())), time);
    }

    void positionsAreBounded() {
        write("[BMP]\nTOP=9e+39\nLEFT=-9e99\n");
        QCOMPARE(readPosition(path(), "TOP", 15.0), float(32767 * 15.0));
        QCOMPARE(readPosition(path(), "LEFT", 15.0), float(-32768 * 15.0));
    }

    void defaultsWithoutFileSectionOrKey_data() {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<bool>("exists");
        QTest::newRow("no file") << QByteArray() << false;
        QTest::newRow("no section") << QByteArray("[OTHER]\nSCALE=3\n") << true;
        QTest::newRow("no key") << QByteArray("[BMP]\nFOO=3\n") << true;
        QTest::newRow("binary junk") << QByteArray("\x00\xff\xfe[\x01=\x02\n\n=\n[", 12) << true;
        QTest::newRow("key before any section") << QByteArray("SCALE=3\n[BMP]\n") << true;
    }
    void defaultsWithoutFileSectionOrKey() {
        QFETCH(QByteArray, content);
        QFETCH(bool, exists);
        if (exists)
            write(content);
        QCOMPARE(int(readScale(path())), 1);
        QCOMPARE(int(readEraseTime(path())), 1);
        QCOMPARE(readPosition(path(), "TOP", 15.0), 0.0f);
        QCOMPARE(pathOfField(readFileKey(path(), QString(256, u' '))), QString());
    }

    void lookupMatchesLikeTheProfileFunctions() {
        const QByteArray c = "; comment\r\n[other]\nSCALE=9\n[ bmp ]\r\nscale = 3 \r\nSCALE=4\n"
                             "[BMP]\nTIME=8\n";
        QCOMPARE(ini::lookup(c, "BMP", "SCALE"), std::optional<QByteArray>("3"));
        // Only the first section of a name counts.
        QCOMPARE(ini::lookup(c, "BMP", "TIME"), std::optional<QByteArray>());
        QCOMPARE(ini::lookup(c, "other", "scale"), std::optional<QByteArray>("9"));
    }

    void fileValueCutTo255Bytes() {
        const QByteArray longPath = "/" + QByteArray(299, 'a');
        write("[BMP]\nFILE=" + longPath + "\n");
        QByteArray buffer(256, ' ');
        QCOMPARE(ini::getPrivateProfileString("BMP", "FILE", "", buffer, 256, path()), 255);
        QCOMPARE(buffer.left(255), longPath.left(255));
        QCOMPARE(buffer[255], '\0');
    }

    // The receiving buffer keeps what it held after the value's NUL; the cut never splits a
    // UTF-8 character.
    void cutKeepsTheRestAndWholeCharacters() {
        write(QByteArray("[BMP]\nFILE=ab") + "\xe7\x94\xbb" + "\n"); // "ab画"
        QByteArray buffer("123456", 6);
        QCOMPARE(ini::getPrivateProfileString("BMP", "FILE", "", buffer, 5, path()), 2);
        QCOMPARE(buffer, QByteArray("ab\0" "456", 6));
    }

    void writeKeepsOtherLinesByteForByte() {
        const QByteArray before = "# mine\r\n[BMP]\r\nFILE=x\r\nCOLOR = red \r\n\r\n[Z]\r\nK=v";
        write(before);
        QVERIFY(ini::writePrivateProfileString("BMP", "FILE", "/p/a.bmp", path()));
        QVERIFY(ini::writePrivateProfileString("BMP", "TIME", " 5", path()));
        QVERIFY(ini::writePrivateProfileString("Z", "NEW", "1", path()));
        QCOMPARE(read(), QByteArray("# mine\r\n[BMP]\r\nFILE=/p/a.bmp\r\nCOLOR = red \r\nTIME= 5\r\n"
                                    "\r\n[Z]\r\nK=v\r\nNEW=1"));
    }

    // A file that ends in a lone CR: that CR ends the last line, and keys added after it do
    // not change its value.
    void finalLoneCarriageReturn() {
        write("[S]\nK=x\t\r");
        QCOMPARE(ini::lookup(read(), "S", "K"), std::optional<QByteArray>("x"));
        QVERIFY(ini::writePrivateProfileString("S", "NEW", "1", path()));
        QVERIFY(ini::writePrivateProfileString("T", "A", "2", path()));
        QCOMPARE(read(), QByteArray("[S]\nK=x\t\r\nNEW=1\n[T]\nA=2\n"));
        QCOMPARE(ini::lookup(read(), "S", "K"), std::optional<QByteArray>("x"));
    }

    void lineBreakInValueIsRefused() {
        write("[BMP]\nFILE=a\n");
        QVERIFY(!ini::writePrivateProfileString("BMP", "FILE", "x\n[EVIL]\nk=v", path()));
        QCOMPARE(read(), QByteArray("[BMP]\nFILE=a\n"));
    }

    // The first shut-down creates the file with the keys in the write order; positions of five
    // digits are written after a blank and come back whole.
    void shutdownWritesInOrderAndReadsBack() {
        writeSettings(path(), QStringLiteral("/pic/a.bmp").leftJustified(256, u' '), 14605,
                      -300, 2, 5);
        const QByteArray expected = "[BMP]\nFILE=/pic/a.bmp" + QByteArray(246, ' ') +
                                    "\nTOP= 14605\nLEFT=-300\nSCALE= 2\nTIME= 5\n";
        QCOMPARE(read(), expected);
        QCOMPARE(readPosition(path(), "TOP", 15.0), 14605.0f);
        QCOMPARE(readPosition(path(), "LEFT", 15.0), -300.0f);
    }

    void pathWithLineBreakIsWrittenBlank() {
        writeSettings(path(), QStringLiteral("/a\nTOP=1").leftJustified(256, u' '), 0, 0, 1, 1);
        QVERIFY(read().startsWith("[BMP]\nFILE=" + QByteArray(256, ' ') + "\nTOP= 0\n"));
    }

    void writeIntoMissingFolderFailsQuietly() {
        const QString missing = m_dir.filePath(QStringLiteral("gone/GLIMMER.INI"));
        QVERIFY(!ini::writePrivateProfileString("BMP", "FILE", "b", missing));
        QVERIFY(!QFileInfo::exists(missing));
    }

    void failedWriteLeavesTheFileAlone() {
        write("[BMP]\nFILE=a\n");
        QFile::setPermissions(m_dir.path(), QFile::ReadOwner | QFile::ExeOwner);
        const bool wrote = ini::writePrivateProfileString("BMP", "FILE", "b", path());
        QFile::setPermissions(m_dir.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        if (wrote)
            QSKIP("running with rights that ignore folder permissions");
        QCOMPARE(read(), QByteArray("[BMP]\nFILE=a\n"));
        QCOMPARE(QDir(m_dir.path()).entryList(QDir::Files).size(), 1); // no temporary left
    }

private:
    static QString pathOfField(const QString& raw) {
        const qsizetype nul = raw.indexOf(QChar(u'\0'));
        return (nul >= 0 ? raw.left(nul) : raw).trimmed();
    }
};

QTEST_GUILESS_MAIN(SettingsFileTest)
#include "test_settings_file.moc"
