#include "platform/ini_file.h"
#include "platform/vbconv.h"
#include "shell/settings_values.h"
#include "support/limited_child.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>
#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace gp;

class SettingsFileTest : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;
    QString path() const { return m_dir.filePath(QStringLiteral("GLIMMER.INI")); }
    // The files in a folder, hidden ones too, but for the lock files that writers leave.
    static QStringList filesIn(const QString& folder) {
        QStringList files = QDir(folder).entryList(QDir::Files | QDir::Hidden);
        files.removeIf([](const QString& f) { return f.startsWith(u'.') && f.endsWith(u".lock"); });
        return files;
    }
    QString lockPath() const {
        return m_dir.filePath(ini::lockFileName(QStringLiteral("GLIMMER.INI")));
    }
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
    void init() {
        QFile::remove(path());
        QFile::remove(path() + QStringLiteral(".b"));
        QDir().rmdir(path());
    }

    // The numeric keys as start-up reads them: trimmed, whole, leading number.
    void numberRead_data() {
        QTest::addColumn<QByteArray>("line");
        QTest::addColumn<double>("value");
        QTest::newRow("scale with blank") << QByteArray("SCALE= 2") << 2.0;
        QTest::newRow("no blank") << QByteArray("SCALE=2") << 2.0;
        QTest::newRow("fraction") << QByteArray("SCALE=2.5") << 2.5;
        QTest::newRow("letters") << QByteArray("SCALE=abc") << 0.0;
        QTest::newRow("negative") << QByteArray("SCALE=-300") << -300.0;
        QTest::newRow("six digits whole") << QByteArray("SCALE=123456") << 123456.0;
        QTest::newRow("minus and five digits whole") << QByteArray("SCALE=-12345") << -12345.0;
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

    // A lone CR inside a line of an LF file ends the line for the key before it, as it does
    // in an old Mac file: the text after it stays when the key is rewritten.
    void loneCarriageReturnInsideALine() {
        write("[BMP]\nLEFT= 3870\rnote by hand\nTIME= 1\n");
        QCOMPARE(ini::lookup(read(), "BMP", "LEFT"), std::optional<QByteArray>("3870"));
        QVERIFY(ini::writePrivateProfileString("BMP", "LEFT", " 4000", path()));
        QCOMPARE(read(), QByteArray("[BMP]\nLEFT= 4000\rnote by hand\nTIME= 1\n"));
    }

    // A file far larger than any the program writes (its keys at the start, then 256 MiB) is
    // read only as far as its keys need, also where memory is short, and is never replaced.
    void hugeFileReadInPartAndNeverReplaced() {
        const QByteArray head = "[BMP]\nTOP= 105000\nTIME= 7\n";
        write(head);
        QCOMPARE(::truncate(QFile::encodeName(path()).constData(), off_t(256) << 20), 0);
        const int status = test::inLimitedChild(rlim_t(64) << 20, [&] {
            return readPosition(path(), "TOP", 15.0) == 105000.0f && readEraseTime(path()) == 7;
        });
        QCOMPARE(status, 0);
        int error = 0;
        QVERIFY(!ini::writePrivateProfileStrings("BMP", {{"TIME", " 8"}}, path(), ini::kLockPatienceMs,
                                                 &error));
        QCOMPARE(error, EFBIG);
        QCOMPARE(QFileInfo(path()).size(), qint64(256) << 20);
        QFile f(path());
        QVERIFY(f.open(QIODevice::ReadOnly));
        QCOMPARE(f.read(head.size()), head);
    }

    // A failed write says why, as the system's error number.
    void failedWriteSaysWhy_data() {
        QTest::addColumn<QString>("cause");
        QTest::addColumn<int>("error");
        QTest::newRow("no such folder") << QStringLiteral("missing") << ENOENT;
        QTest::newRow("read-only file") << QStringLiteral("read-only") << EACCES;
        QTest::newRow("a loop of links") << QStringLiteral("loop") << ELOOP;
        QTest::newRow("a folder in its place") << QStringLiteral("folder") << EISDIR;
        QTest::newRow("a line break in the value") << QStringLiteral("break") << EINVAL;
    }
    void failedWriteSaysWhy() {
        QFETCH(QString, cause);
        QFETCH(int, error);
        QString file = path();
        QByteArray value = " 8";
        if (cause == u"missing") {
            file = m_dir.filePath(QStringLiteral("gone/GLIMMER.INI"));
        } else if (cause == u"read-only") {
            write("[BMP]\nTIME= 3\n");
            QCOMPARE(::chmod(QFile::encodeName(path()).constData(), 0444), 0);
        } else if (cause == u"loop") {
            QVERIFY(QFile::link(path() + QStringLiteral(".b"), path()));
            QVERIFY(QFile::link(path(), path() + QStringLiteral(".b")));
        } else if (cause == u"folder") {
            QVERIFY(QDir().mkdir(path()));
        } else {
            value = "1\nX=2";
        }
        int seen = 0;
        QVERIFY(!ini::writePrivateProfileStrings("BMP", {{"TIME", value}}, file,
                                                 ini::kLockPatienceMs, &seen));
        QCOMPARE(seen, error);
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
        QCOMPARE(filesIn(m_dir.path()).size(), 1); // no temporary left
    }

    // Files that other editors write: a UTF-8 byte-order mark, old Mac CR-only line ends. Both
    // read, and both stay as they were when the keys are written.
    void foreignEncodingsReadAndKept_data() {
        QTest::addColumn<QByteArray>("before");
        QTest::addColumn<QByteArray>("after");
        const QByteArray bom = "\xEF\xBB\xBF";
        QTest::newRow("byte-order mark") << bom + "[BMP]\nSCALE=3\nTIME= 7\n"
                                         << bom + "[BMP]\nSCALE= 2\nTIME= 7\nFILE=/a.bmp\n";
        QTest::newRow("CR only")
            << QByteArray("; mine\r[BMP]\rSCALE=3\rTIME= 7\r[Z]\rK=v\r")
            << QByteArray("; mine\r[BMP]\rSCALE= 2\rTIME= 7\rFILE=/a.bmp\r[Z]\rK=v\r");
        QTest::newRow("mark and CR only, no final break")
            << bom + "[BMP]\rSCALE=3\rTIME= 7" << bom + "[BMP]\rSCALE= 2\rTIME= 7\rFILE=/a.bmp";
        QTest::newRow("mark and CRLF") << bom + "[BMP]\r\nSCALE=3\r\nTIME= 7\r\n"
                                       << bom + "[BMP]\r\nSCALE= 2\r\nTIME= 7\r\nFILE=/a.bmp\r\n";
    }
    void foreignEncodingsReadAndKept() {
        QFETCH(QByteArray, before);
        QFETCH(QByteArray, after);
        write(before);
        QCOMPARE(int(readScale(path())), 3);
        QCOMPARE(int(readEraseTime(path())), 7);
        QVERIFY(ini::writePrivateProfileString("BMP", "SCALE", " 2", path()));
        QVERIFY(ini::writePrivateProfileString("BMP", "FILE", "/a.bmp", path()));
        QCOMPARE(read(), after);
        // Only the mark is set apart: a section further down keeps its own name.
        write("\xEF\xBB\xBF[A]\nK=1\n[BMP]\nSCALE=3\n");
        QCOMPARE(ini::lookup(read(), "A", "K"), std::optional<QByteArray>("1"));
        QCOMPARE(int(readScale(path())), 3);
    }

    // The five keys go in one replacement of the file: the same bytes that five writes in order
    // leave, yet the file is renamed into place once, so no end can leave a mix of old and new.
    void fiveKeysInOneReplacement_data() {
        QTest::addColumn<QByteArray>("before");
        QTest::newRow("no file") << QByteArray();
        QTest::newRow("keys in another order, CRLF")
            << QByteArray("[BMP]\r\nTIME= 9\r\nX=1\r\nFILE=/old.bmp\r\n\r\n[Z]\r\nK=v");
        QTest::newRow("other section only, no final break") << QByteArray("[Z]\nK=v");
        QTest::newRow("lone CR at the end") << QByteArray("[BMP]\nTOP= 1\r");
        QTest::newRow("mark and CR only") << QByteArray("\xEF\xBB\xBF[BMP]\rSCALE= 3\r");
    }
    void fiveKeysInOneReplacement() {
        QFETCH(QByteArray, before);
        const QString field = QStringLiteral("/pic/a.bmp").leftJustified(256, u' ');
        QByteArray expected;
        if (!before.isNull())
            write(before);
        for (const auto& [key, value] : std::initializer_list<std::pair<const char*, QByteArray>>{
                 {"FILE", field.toUtf8()},
                 {"TOP", profileNumberText(4605)},
                 {"LEFT", profileNumberText(-300)},
                 {"SCALE", profileNumberText(2)},
                 {"TIME", profileNumberText(5)}})
            QVERIFY(ini::writePrivateProfileString("BMP", key, value, path()));
        expected = read();
        QFile::remove(path());
        if (!before.isNull())
            write(before);

        const int watch = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
        QVERIFY(watch >= 0);
        QVERIFY(::inotify_add_watch(watch, QFile::encodeName(m_dir.path()).constData(),
                                    IN_MOVED_TO) >= 0);
        writeSettings(path(), field, 4605, -300, 2, 5);
        int renames = 0;
        alignas(inotify_event) char events[8192];
        for (ssize_t n; (n = ::read(watch, events, sizeof events)) > 0;)
            for (char* p = events; p < events + n;) {
                const auto* e = reinterpret_cast<const inotify_event*>(p);
                if (e->len && QByteArray(e->name) == "GLIMMER.INI")
                    ++renames;
                p += sizeof(inotify_event) + e->len;
            }
        ::close(watch);
        QCOMPARE(read(), expected);
        QCOMPARE(renames, 1);
    }

    // Only the writer's own temporaries are removed: its hidden name, the user's, owner-only and
    // with no other name, and only those that no running write holds. The user's own copies
    // beside the file stay, whatever they are called.
    void staleTemporariesRemoved() {
        const QString tag = QStringLiteral(".GLIMMER.INI.glimmerpad2-");
        const QStringList stale{tag + "a1B2c3", tag + "XXXXXX"};
        const QStringList kept{
            "GLIMMER.INI.backup", "GLIMMER.INI.BACKUP", "GLIMMER.INI.old001",
            "GLIMMER.INI.2024Q1", "GLIMMER.INI.a1B2c3", tag + "abc12",
            tag + "abc1234",      tag + "ab-123",       ".OTHER.INI.glimmerpad2-abc123",
            tag + "held00",       tag + "shown0",       tag + "group0",
            tag + "twice0",       "GLIMMER.INI"};
        const QStringList all = stale + kept;
        for (const QString& name : all) {
            QFile f(m_dir.filePath(name));
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write("x");
            f.close();
            mode_t mode = name.startsWith(tag) ? 0600 : 0644;
            if (name.endsWith(u"shown0"))
                mode = 0644;
            else if (name.endsWith(u"group0"))
                mode = 0640;
            QCOMPARE(::chmod(QFile::encodeName(f.fileName()).constData(), mode), 0);
        }
        QVERIFY(QFile::link(m_dir.filePath("GLIMMER.INI"), m_dir.filePath(tag + "link00")));
        QCOMPARE(::link(QFile::encodeName(m_dir.filePath(tag + "twice0")).constData(),
                        QFile::encodeName(m_dir.filePath("twice.ini")).constData()),
                 0);
        QVERIFY(QDir(m_dir.path()).mkdir(tag + "dir000"));
        const int held = ::open(QFile::encodeName(m_dir.filePath(tag + "held00")).constData(),
                                O_RDONLY | O_CLOEXEC);
        QVERIFY(held >= 0);
        QCOMPARE(::flock(held, LOCK_EX), 0);
        QCOMPARE(ini::removeStaleTemporaries(path()), 2);
        ::close(held);
        for (const QString& name : stale)
            QVERIFY2(!QFileInfo::exists(m_dir.filePath(name)), qPrintable(name));
        for (const QString& name : kept + QStringList{tag + "link00", tag + "dir000", "twice.ini"})
            QVERIFY2(QFileInfo(m_dir.filePath(name)).exists(), qPrintable(name));
        QVERIFY(QDir(m_dir.path()).rmdir(tag + "dir000"));
        for (const QString& name : all + QStringList{tag + "link00", "twice.ini"})
            QFile::remove(m_dir.filePath(name));
    }

    // A write killed half-way leaves its temporary with the writer's mark, and the sweep takes
    // exactly that one.
    void aKilledWriteLeavesWhatTheSweepRemoves() {
        write("[BMP]\nTIME= 3\n");
        const int watch = ::inotify_init1(IN_CLOEXEC);
        QVERIFY(watch >= 0);
        QVERIFY(::inotify_add_watch(watch, QFile::encodeName(m_dir.path()).constData(),
                                    IN_CREATE) >= 0);
        // Long enough to be caught while it is written.
        const QByteArray value(64 << 20, 'v');
        const pid_t child = ::fork();
        if (child == 0) {
            ini::writePrivateProfileString("BMP", "BIG", value, path());
            ::_exit(0);
        }
        QVERIFY(child > 0);
        QString temporary;
        alignas(inotify_event) char events[4096];
        while (temporary.isEmpty()) {
            const ssize_t n = ::read(watch, events, sizeof events);
            QVERIFY(n > 0);
            for (char* p = events; p < events + n;
                 p += sizeof(inotify_event) + reinterpret_cast<inotify_event*>(p)->len) {
                const auto* e = reinterpret_cast<const inotify_event*>(p);
                const QString name = QFile::decodeName(e->name);
                if (e->len && name != u"GLIMMER.INI" && name != lockPath().section(u'/', -1)) {
                    ::kill(child, SIGKILL);
                    temporary = name;
                }
            }
        }
        ::close(watch);
        int status = 0;
        QCOMPARE(::waitpid(child, &status, 0), child);
        QVERIFY(WIFSIGNALED(status));
        QVERIFY2(temporary.startsWith(u".GLIMMER.INI.glimmerpad2-"), qPrintable(temporary));
        const QFileInfo left(m_dir.filePath(temporary));
        QVERIFY(left.exists());
        QCOMPARE(int(left.permissions() & 0x0077), 0);
        QCOMPARE(ini::removeStaleTemporaries(path()), 1);
        QCOMPARE(filesIn(m_dir.path()), QStringList{"GLIMMER.INI"});
        QCOMPARE(read(), QByteArray("[BMP]\nTIME= 3\n"));
    }

    // Two writers of one file, each reading, changing and replacing it under its lock file: the
    // program twice, and a script that takes the lock with flock(1) and replaces the file with
    // mv. No edit of either is lost.
    void concurrentWritersLoseNothing_data() {
        QTest::addColumn<bool>("script");
        QTest::newRow("two saves of the program") << false;
        QTest::newRow("a script under flock(1)") << true;
    }
    void concurrentWritersLoseNothing() {
        QFETCH(bool, script);
        if (script && QStandardPaths::findExecutable(QStringLiteral("flock")).isEmpty())
            QSKIP("flock(1) is not installed");
        write("[BMP]\nTIME= 3\n[OTHER]\n");
        const int rounds = script ? 30 : 50;
        int go[2];
        QCOMPARE(::pipe(go), 0);
        const pid_t child = ::fork();
        if (child == 0) {
            char c;
            if (::read(go[0], &c, 1) != 1)
                ::_exit(2);
            if (script) {
                const QByteArray f = QFile::encodeName(path());
                const QByteArray lock = QFile::encodeName(lockPath());
                const QByteArray loop =
                    "for i in $(seq " + QByteArray::number(rounds) +
                    "); do flock \"$1\" sh -c 'cp \"$0\" \"$0.new\" && echo \"S$1=x\" >> "
                    "\"$0.new\" && mv \"$0.new\" \"$0\"' \"$0\" $i || exit 1; done";
                ::execlp("sh", "sh", "-c", loop.constData(), f.constData(), lock.constData(),
                         nullptr);
                ::_exit(3);
            }
            for (int i = 0; i < rounds; ++i)
                if (!ini::writePrivateProfileString("OTHER", "A" + QByteArray::number(i), "x",
                                                    path()))
                    ::_exit(1);
            ::_exit(0);
        }
        QVERIFY(child > 0);
        QCOMPARE(::write(go[1], "g", 1), 1);
        for (int i = 0; i < rounds; ++i)
            QVERIFY(
                ini::writePrivateProfileString("BMP", "B" + QByteArray::number(i), "y", path()));
        int status = 0;
        QCOMPARE(::waitpid(child, &status, 0), child);
        ::close(go[0]);
        ::close(go[1]);
        QVERIFY(WIFEXITED(status) && WEXITSTATUS(status) == 0);
        const QByteArray content = read();
        int lost = 0;
        for (int i = 0; i < rounds; ++i) {
            const QByteArray n = QByteArray::number(i);
            lost += !content.contains("\nB" + n + "=y\n");
            lost += !content.contains(script ? "\nS" + QByteArray::number(i + 1) + "=x\n"
                                             : "\nA" + n + "=x\n");
        }
        QCOMPARE(lost, 0);
        QVERIFY(content.startsWith("[BMP]\nTIME= 3\n"));
    }

    // A program of the user's that hangs holding the lock: the save waits for it a while, then
    // goes on.
    void aLockHeldForeverDelaysTheSaveOnly() {
        write("[BMP]\nTIME= 3\n");
        const int other =
            ::open(QFile::encodeName(lockPath()).constData(), O_RDONLY | O_CREAT | O_CLOEXEC, 0600);
        QVERIFY(other >= 0);
        QCOMPARE(::flock(other, LOCK_EX), 0);
        QVERIFY(ini::writePrivateProfileStrings("BMP", {{"TIME", " 8"}}, path(), 50));
        ::close(other);
        QCOMPARE(int(readEraseTime(path())), 8);
    }

    // Through a chain of links the final file is replaced and every link stays a link; a loop
    // is a failed write that creates nothing.
    void chainOfLinksReplacesTheFinalFile() {
        QVERIFY(QDir(m_dir.path()).mkpath("a/b"));
        const QString real = m_dir.filePath("a/b/real.ini");
        QFile f(real);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("[BMP]\nTIME= 3\n");
        f.close();
        QCOMPARE(::symlink("b/real.ini", QFile::encodeName(m_dir.filePath("a/middle")).constData()),
                 0);
        QCOMPARE(::symlink("a/middle", QFile::encodeName(path()).constData()), 0);
        writeSettings(path(), QString(256, u' '), 15, 30, 1, 7);
        QVERIFY(QFileInfo(path()).isSymLink());
        QVERIFY(QFileInfo(m_dir.filePath("a/middle")).isSymLink());
        QCOMPARE(int(readEraseTime(real)), 7);
        QCOMPARE(int(readEraseTime(path())), 7);
        QCOMPARE(filesIn(m_dir.filePath("a/b")).size(), 1);
        writeSettings(path(), QString(256, u' '), 15, 30, 1, 9);
        QCOMPARE(int(readEraseTime(real)), 9);

        QFile::remove(path());
        QCOMPARE(::symlink("loop2", QFile::encodeName(path()).constData()), 0);
        QCOMPARE(::symlink("GLIMMER.INI", QFile::encodeName(m_dir.filePath("loop2")).constData()),
                 0);
        QVERIFY(!ini::writePrivateProfileString("BMP", "TIME", " 1", path()));
        QFile::remove(m_dir.filePath("loop2"));
        QFile::remove(path());
        QVERIFY(QDir(m_dir.filePath("a")).removeRecursively());
    }

    // A replaced file keeps its mode; a file nobody may write is not replaced at all; a new
    // file takes the user's umask.
    void modesKept_data() {
        QTest::addColumn<int>("existing"); // -1: no file yet
        QTest::addColumn<int>("umask");
        QTest::addColumn<bool>("written");
        QTest::addColumn<int>("mode");
        QTest::newRow("0640 kept") << 0640 << 022 << true << 0640;
        QTest::newRow("0604 kept") << 0604 << 077 << true << 0604;
        QTest::newRow("0444 not replaced") << 0444 << 022 << false << 0444;
        QTest::newRow("new under umask 022") << -1 << 022 << true << 0644;
        QTest::newRow("new under umask 077") << -1 << 077 << true << 0600;
        QTest::newRow("new under umask 027") << -1 << 027 << true << 0640;
    }
    void modesKept() {
        QFETCH(int, existing);
        QFETCH(int, umask);
        QFETCH(bool, written);
        QFETCH(int, mode);
        const QByteArray before = "[BMP]\nTIME= 3\n";
        if (existing >= 0) {
            write(before);
            QCOMPARE(::chmod(QFile::encodeName(path()).constData(), mode_t(existing)), 0);
        }
        const mode_t old = ::umask(mode_t(umask));
        const bool wrote = ini::writePrivateProfileString("BMP", "TIME", " 8", path());
        ::umask(old);
        QCOMPARE(wrote, written);
        struct stat st {};
        QCOMPARE(::stat(QFile::encodeName(path()).constData(), &st), 0);
        QCOMPARE(int(st.st_mode & 07777), mode);
        QCOMPARE(int(readEraseTime(path())), written ? 8 : 3);
        QCOMPARE(filesIn(m_dir.path()).size(), 1); // no temporary left
        ::chmod(QFile::encodeName(path()).constData(), 0600);
    }

    // A save run as root leaves the file with its owner and group.
    void ownerKept() {
        if (::geteuid() != 0)
            QSKIP("only root can hand a file to another user");
        write("[BMP]\nTIME= 3\n");
        QCOMPARE(::chown(QFile::encodeName(path()).constData(), 65534, 65534), 0);
        QVERIFY(ini::writePrivateProfileString("BMP", "TIME", " 8", path()));
        struct stat st {};
        QCOMPARE(::stat(QFile::encodeName(path()).constData(), &st), 0);
        QCOMPARE(int(st.st_uid), 65534);
        QCOMPARE(int(st.st_gid), 65534);
        QCOMPARE(int(readEraseTime(path())), 8);
    }

private:
    static QString pathOfField(const QString& raw) {
        const qsizetype nul = raw.indexOf(QChar(u'\0'));
        return (nul >= 0 ? raw.left(nul) : raw).trimmed();
    }
};

QTEST_GUILESS_MAIN(SettingsFileTest)
#include "test_settings_file.moc"
