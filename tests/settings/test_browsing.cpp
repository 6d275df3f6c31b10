// The settings dialog's drive, folder and file lists, on the fake platform.
#include "settings/dialog_fixture.h"

#include <QFocusEvent>
#include <QScopeGuard>
#include <QTest>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace gp;
using namespace gp::test;

namespace {

// Drives "a" and "b" beside the pictures, each a folder of the test's own.
struct TwoDrives : DialogFixture {
    QString a, b;
    TwoDrives() {
        a = platform.folder + QStringLiteral("/drive-a");
        b = platform.folder + QStringLiteral("/drive-b");
        QDir().mkpath(a);
        QDir().mkpath(b);
        platform.driveList << a << b;
    }
};

} // namespace

class BrowsingTest : public QObject {
    Q_OBJECT
private slots:
    void driveChange_data() {
        QTest::addColumn<QStringList>("picks");    // "a" or "b", one after the other
        QTest::addColumn<QStringList>("notReady"); // the drives that fail after the first pick
        QTest::addColumn<QString>("endsOn");       // the drive the lists end on: "a", "b" or "/"
        QTest::addColumn<int>("messages");
        QTest::newRow("reached") << QStringList{"a"} << QStringList{} << "a" << 0;
        QTest::newRow("not ready: back to the saved drive")
            << QStringList{"a", "b"} << QStringList{"b"} << "a" << 1;
        QTest::newRow("the saved drive failing too: the root")
            << QStringList{"a", "b"} << QStringList{"a", "b"} << "/" << 1;
        QTest::newRow("the saved drive picked again after it failed")
            << QStringList{"a", "a"} << QStringList{"a"} << "/" << 1;
    }
    void driveChange() {
        QFETCH(QStringList, picks);
        QFETCH(QStringList, notReady);
        QFETCH(QString, endsOn);
        QFETCH(int, messages);
        TwoDrives f;
        bmp_sel& s = f.sel();
        const auto drive = [&](const QString& n) { return n == u"a" ? f.a : n == u"b" ? f.b : n; };
        s.openForEditing();
        QVERIFY(s.Drive1.setDrive(drive(picks.first())));
        for (const QString& n : notReady)
            f.platform.notReady << drive(n);
        for (const QString& n : picks.mid(1))
            QVERIFY(s.Drive1.setDrive(drive(n)));
        QCOMPARE(int(f.platform.messages.size()), messages);
        for (const ShownMessage& m : f.platform.messages) {
            QCOMPARE(m.text, kDeviceNotReady);
            QCOMPARE(m.title, QString());
            QCOMPARE(m.icon, MsgIcon::Stop);
        }
        QCOMPARE(s.Drive1.drive(), drive(endsOn));
        QCOMPARE(s.Drive1.currentText(), drive(endsOn));
        QCOMPARE(s.Dir1.path(), drive(endsOn));
        QCOMPARE(s.File1.path(), drive(endsOn));
        QCOMPARE(s.saved_drive, drive(endsOn)); // only ever a drive that was reached
    }

    void badDriveAtStartUp() {
        AppFixture f;
        const QString stick = f.platform.folder + QStringLiteral("/stick");
        QDir().mkpath(stick);
        const QString pic = f.picture(QStringLiteral("stick/p.bmp"), 8, 8);
        f.platform.driveList << stick;
        f.platform.notReady << stick;
        f.writeIni("[BMP]\nFILE=" + pic.toUtf8() + "\n");
        QVERIFY(f.start());
        bmp_sel& s = f.sel();
        QCOMPARE(s.saved_drive, QStringLiteral("/"));
        QCOMPARE(s.Dir1.path(), QStringLiteral("/"));
        QCOMPARE(f.platform.messages.front().text, kDeviceNotReady);
        QCOMPARE(f.platform.endCount, 0);
    }

    void drivesMountedLaterAreOffered() {
        TwoDrives f;
        bmp_sel& s = f.sel();
        s.openForEditing();
        QVERIFY(s.Drive1.setDrive(f.a));
        s.Command1_Click();
        const QString later = f.platform.folder + QStringLiteral("/plugged-in");
        QDir().mkpath(later);
        f.platform.driveList << later;
        QCOMPARE(s.Drive1.findText(later), -1);
        s.openForEditing();
        QVERIFY(s.Drive1.findText(later) >= 0);
        QCOMPARE(s.Drive1.currentText(), s.Drive1.drive());
        // A drive taken away disappears the same way, while the list drops down.
        f.platform.driveList.removeAll(f.b);
        s.Drive1.showPopup();
        s.Drive1.hidePopup();
        QCOMPARE(s.Drive1.findText(f.b), -1);
        QCOMPARE(s.Drive1.currentText(), s.Drive1.drive());
    }

    void fileGo_data() {
        QTest::addColumn<QString>("committed"); // relative to the test's folder unless absolute
        QTest::addColumn<QString>("folder");    // where the lists end, the same way
        QTest::newRow("nested folder") << "pics/sub/x.bmp" << "pics/sub";
        QTest::newRow("file in the root") << "/x.bmp" << "/";
        QTest::newRow("path without a separator") << "x.bmp" << "pics";
        QTest::newRow("removed folder: the drive's root") << "gone/x.bmp" << "/";
    }
    void fileGo() {
        QFETCH(QString, committed);
        QFETCH(QString, folder);
        DialogFixture f;
        QDir().mkpath(f.pics + QStringLiteral("/sub"));
        f.picture(QStringLiteral("pics/sub/x.bmp"), 8, 8);
        const auto full = [&](const QString& p) {
            return p.startsWith(u'/') ? p : f.platform.folder + u'/' + p;
        };
        f.g().setBmpFile(committed.contains(u'/') ? full(committed) : committed);
        f.sel().openForEditing();
        QCOMPARE(f.sel().Dir1.path(), full(folder));
        QCOMPARE(f.sel().File1.path(), full(folder));
        QCOMPARE(f.sel().File1.listIndex(), -1);
        QVERIFY(f.platform.messages.empty());
    }

    // The lists show the committed folder as it is now, with nothing selected, however they
    // were left: a click on any entry is a click again.
    void listsAreFreshAfterCancelAndReopening_data() {
        QTest::addColumn<bool>("cancel");
        QTest::newRow("after 初期設定") << true;
        QTest::newRow("after O K") << false;
    }
    void listsAreFreshAfterCancelAndReopening() {
        QFETCH(bool, cancel);
        DialogFixture f;
        bmp_sel& s = f.sel();
        s.openForEditing();
        f.click(QStringLiteral("b.bmp"));
        if (cancel)
            s.Command1_Click();
        else
            s.Command2_Click();
        f.picture(QStringLiteral("pics/0.bmp"), 20, 6);
        s.openForEditing();
        QCOMPARE(s.File1.listCount(), 5);
        QCOMPARE(s.File1.listIndex(), -1);
        QCOMPARE(s.File1.selectedItems().size(), 0);
        f.click(QStringLiteral("b.bmp"));
        QCOMPARE(f.pathLabel(), f.pic(u'b'));
        QCOMPARE(s.file_count, 5);
        QCOMPARE(s.cur_index, 2);
        f.click(QStringLiteral("0.bmp"));
        QCOMPARE(f.shownWidth(), 20);
    }

    void fileClick_data() {
        QTest::addColumn<int>("files");
        QTest::addColumn<bool>("checkEnabledBefore");
        QTest::addColumn<int>("changeCount");
        QTest::addColumn<bool>("checkEnabled");
        QTest::addColumn<bool>("dialogShown");
        QTest::newRow("four files, by the user") << 4 << false << 0 << true << true;
        QTest::newRow("one file leaves Check1 disabled") << 1 << false << 0 << false << true;
        QTest::newRow("one file leaves Check1 enabled") << 1 << true << 0 << true << true;
        QTest::newRow("count at change_min: the dialog stays") << 4 << false << 10 << true << false;
        QTest::newRow("count one below: brought forward") << 4 << false << 9 << true << true;
    }
    void fileClick() {
        QFETCH(int, files);
        QFETCH(bool, checkEnabledBefore);
        QFETCH(int, changeCount);
        QFETCH(bool, checkEnabled);
        QFETCH(bool, dialogShown);
        DialogFixture f;
        bmp_sel& s = f.sel();
        // Taken away after the start; the opening lists the folder as it is now.
        for (int i = files; i < 4; ++i)
            QVERIFY(QFile::remove(f.pic(char16_t(u'a' + i))));
        s.openForEditing();
        s.Check1.setEnabled(checkEnabledBefore);
        s.hideForm();
        s.change_count = std::int16_t(changeCount);
        const QString last = QStringLiteral("%1.bmp").arg(QChar(u'a' + files - 1));
        f.click(last);
        QCOMPARE(f.pathLabel(), f.pics + u'/' + last);
        QCOMPARE(int(s.file_count), files);
        QCOMPARE(int(s.cur_index), files - 1);
        QCOMPARE(s.Check1.isEnabled(), checkEnabled);
        QCOMPARE(f.shownWidth(), 10 + files - 1);
        QVERIFY(f.box().isVisible());
        QCOMPARE(s.isVisible(), dialogShown);
    }

    void fileClickInTheRootFolder() {
        // The one folder whose path ends in the separator itself.
        const QString name =
            QStringLiteral("gp-root-%1.bmp").arg(QCoreApplication::applicationPid());
        if (!writeBmp(u'/' + name, gradient(9, 9)))
            QSKIP("the root folder is not writable here");
        const auto removeIt = qScopeGuard([&] { QFile::remove(u'/' + name); });
        DialogFixture f;
        bmp_sel& s = f.sel();
        s.openForEditing();
        QVERIFY(s.Drive1.setDrive(QStringLiteral("/")));
        f.click(name);
        QCOMPARE(f.pathLabel(), u'/' + name);
        QCOMPARE(f.shownWidth(), 9);
    }

    void focusAloneSelectsNothing() {
        DialogFixture f;
        bmp_sel& s = f.sel();
        s.openForEditing();
        QFocusEvent in(QEvent::FocusIn, Qt::TabFocusReason);
        QCoreApplication::sendEvent(&s.File1, &in);
        QCOMPARE(s.File1.listIndex(), -1);
        QCOMPARE(f.pathLabel(), f.pic(u'b'));
        QCOMPARE(f.shownWidth(), 11);
        // The first arrow key selects the first entry, as a click does.
        QTest::keyClick(&s.File1, Qt::Key_Down);
        QCOMPARE(s.File1.listIndex(), 0);
        QCOMPARE(f.pathLabel(), f.pic(u'a'));
        QCOMPARE(f.shownWidth(), 10);
    }

    void damagedFileWarnsAndGoesOn() {
        DialogFixture f;
        bmp_sel& s = f.sel();
        f.damage(f.pic(u'c'));
        s.openForEditing();
        f.click(QStringLiteral("c.bmp"));
        QCOMPARE(int(f.platform.messages.size()), 1);
        QVERIFY(f.platform.messages[0].text.startsWith(kNoPicture));
        QCOMPARE(f.platform.messages[0].title, QStringLiteral("警告"));
        QCOMPARE(f.platform.messages[0].icon, MsgIcon::Stop);
        QCOMPARE(f.platform.endCount, 0);
        QCOMPARE(f.shownWidth(), 11); // the previous picture
        f.click(QStringLiteral("d.bmp"));
        QCOMPARE(f.shownWidth(), 13);
    }

    // A name that the settings file cannot hold on its one line is refused by both commits,
    // which keep the picture committed before.
    void nameWithALineBreak_data() {
        QTest::addColumn<bool>("fromMain");
        QTest::newRow("O K") << false;
        QTest::newRow("the control window's OK") << true;
    }
    void nameWithALineBreak() {
        QFETCH(bool, fromMain);
        DialogFixture f;
        bmp_sel& s = f.sel();
        f.picture(QStringLiteral("pics/two\nlines.bmp"), 16, 6);
        s.openForEditing();
        f.click(QStringLiteral("two\nlines.bmp"));
        QCOMPARE(f.shownWidth(), 16);
        if (fromMain)
            f.main().Command1_Click();
        else
            s.Command2_Click();
        QCOMPARE(int(f.platform.messages.size()), 1);
        QCOMPARE(f.platform.messages[0].title, QStringLiteral("注意"));
        QCOMPARE(f.platform.messages[0].icon, MsgIcon::Warning);
        QVERIFY(f.platform.messages[0].text.contains(QStringLiteral("設定ファイル")));
        QCOMPARE(f.committed(), f.pic(u'b'));
        QCOMPARE(f.shownWidth(), 11);
        QCOMPARE(f.g().SET_MODE, 0);
        f.main().P_Unload();
        QVERIFY(f.readIni().contains("FILE=" + f.pic(u'b').toUtf8()));
    }

    void namesNotInTheSystemEncoding() {
        DialogFixture f;
        const QByteArray dir = QFile::encodeName(f.pics);
        const int fd = ::open((dir + "/bad-\xff.bmp").constData(), O_CREAT | O_WRONLY, 0644);
        QVERIFY(fd >= 0);
        ::close(fd);
        QCOMPARE(::mkdir((dir + "/folder-\xfe").constData(), 0755), 0);
        f.picture(QStringLiteral("pics/写真.bmp"), 15, 6);
        bmp_sel& s = f.sel();
        s.openForEditing();
        QCOMPARE(s.File1.listCount(), 5);
        QVERIFY(f.indexOf(QStringLiteral("写真.bmp")) >= 0);
        for (int i = 0; i < s.Dir1.count(); ++i)
            QVERIFY(!s.Dir1.item(i)->text().contains(QChar::ReplacementCharacter));
        f.click(QStringLiteral("写真.bmp"));
        QCOMPARE(f.shownWidth(), 15);
        s.Command2_Click();
        QVERIFY(f.platform.messages.empty());
        f.main().P_Unload();
        QVERIFY(f.readIni().contains(QStringLiteral("FILE=%1/写真.bmp").arg(f.pics).toUtf8()));
    }
};

QTEST_MAIN(BrowsingTest)
#include "test_browsing.moc"
