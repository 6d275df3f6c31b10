#include "platform/controls/controls.h"
#include "platform/real_platform.h"
#include "support/fake_platform.h"

#include <QAccessible>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFontInfo>
#include <QFontMetrics>
#include <QPainter>
#include <QScopeGuard>
#include <QTextLayout>
#include <QTest>

using namespace gp;

// Values set by the program raise the control's handler nested, in exactly these cases.
class ControlsTest : public QObject {
    Q_OBJECT
private slots:
    void optionButtonsRaiseOnlyWhenNewlySelected() {
        QWidget parent;
        OptionGroup group;
        OptionButton a, b, c;
        QStringList log;
        for (auto [btn, name] : {std::pair{&a, "a"}, {&b, "b"}, {&c, "c"}}) {
            btn->init(&parent, {}, 0, 0, 10, 10, QString(), group);
            btn->onClick = [&log, btn, name] { log << QString::fromLatin1(name) + (btn->value() ? "+" : "-"); };
        }
        a.setValue(true);
        a.setValue(true); // already selected: nothing
        b.setValue(true); // deselects a silently
        b.setValue(false);
        c.setValue(false);
        QCOMPARE(log, QStringList({"a+", "b+"}));
        QVERIFY(!a.value() && !b.value() && !c.value());
        // A user's click goes through the same setter.
        c.click();
        QCOMPARE(log.last(), QStringLiteral("c+"));
        c.click();
        QCOMPARE(log.size(), 3);
        QVERIFY(c.value());
    }

    void checkBoxAndScrollBarRaiseOnChange() {
        QWidget parent;
        CheckBox box;
        HScrollBar bar;
        box.init(&parent, {}, 0, 0, 10, 10, QString());
        bar.init(&parent, {}, 0, 0, 10, 10, 1, 60, 1);
        int clicks = 0, changes = 0;
        box.onClick = [&] { ++clicks; };
        bar.onChange = [&] { ++changes; };
        box.setValue(0);
        box.setValue(1);
        box.setValue(1);
        box.click(); // the user clears it
        QCOMPARE(clicks, 2);
        QCOMPARE(box.value(), 0);
        bar.setValue(1);
        bar.setValue(5);
        bar.setValue(500); // kept within the range
        QCOMPARE(bar.value(), 60);
        QCOMPARE(changes, 2);
        bar.triggerAction(QAbstractSlider::SliderSingleStepSub);
        QCOMPARE(bar.value(), 59);
        QCOMPARE(changes, 3);
    }

    void fileListRefillsSilentlyAndRaisesOnSelection() {
        QTemporaryDir dir;
        for (const char* name : {"b.BMP", "a.bmp", "c.png", ".hidden.bmp"}) {
            QFile f(dir.filePath(QString::fromLatin1(name)));
            QVERIFY(f.open(QIODevice::WriteOnly));
        }
        QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("d.bmp")));
        QWidget parent;
        FileListBox list;
        list.init(&parent, {}, 0, 0, 100, 100, QStringLiteral("*.bmp"));
        int clicks = 0;
        list.onClick = [&] { ++clicks; };
        QVERIFY(list.setPath(dir.path()));
        QCOMPARE(list.listCount(), 2);
        QCOMPARE(list.entry(0), QStringLiteral("a.bmp"));
        QCOMPARE(list.entry(1), QStringLiteral("b.BMP"));
        QCOMPARE(list.listIndex(), -1);
        QVERIFY(list.setListIndex(1));
        QCOMPARE(clicks, 1);
        QCOMPARE(list.fileName(), QStringLiteral("b.BMP"));
        QVERIFY(!list.setListIndex(2));
        QVERIFY(list.setPath(dir.path()));
        QCOMPARE(list.listIndex(), -1);
        QCOMPARE(clicks, 1);
        QVERIFY(!list.setPath(dir.filePath(QStringLiteral("missing"))));
    }

    // Links count as what they lead to; the order ignores case and is fixed for names that
    // differ only in case.
    void fileListFollowsLinksAndOrdersRegardlessOfCase() {
        QTemporaryDir dir;
        for (const char* name : {"B.bmp", "b.bmp", "a.BMP", "c.bmp.txt"}) {
            QFile f(dir.filePath(QString::fromLatin1(name)));
            QVERIFY(f.open(QIODevice::WriteOnly));
        }
        QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("folder")));
        const auto link = [&](const char* to, const char* name) {
            return QFile::link(dir.filePath(QString::fromLatin1(to)),
                               dir.filePath(QString::fromLatin1(name)));
        };
        QVERIFY(link("a.BMP", "link.bmp"));
        QVERIFY(link("folder", "dir.bmp"));
        QVERIFY(link("gone", "dangling.bmp"));
        QWidget parent;
        FileListBox list;
        list.init(&parent, {}, 0, 0, 100, 100, QStringLiteral("*.bmp"));
        QVERIFY(list.setPath(dir.path()));
        QStringList names;
        for (int i = 0; i < list.listCount(); ++i)
            names << list.entry(i);
        QCOMPARE(names, (QStringList{"a.BMP", "B.bmp", "b.bmp", "link.bmp"}));
    }

    void folderAndDriveListsRaiseChangeAndRefuseWhatCannotOpen() {
        QTemporaryDir dir;
        QVERIFY(QDir(dir.path()).mkpath(QStringLiteral("sub/deeper")));
        test::FakePlatform pf;
        pf.driveList = {QStringLiteral("/"), dir.path()};
        QWidget parent;
        DirListBox folders;
        DriveListBox drives;
        folders.init(&parent, {}, 0, 0, 100, 100, pf);
        drives.init(&parent, {}, 0, 0, 100, 20, pf);
        int changes = 0;
        folders.onChange = [&] { ++changes; };
        QVERIFY(folders.setPath(dir.filePath(QStringLiteral("sub"))));
        // The same folder again is read afresh and raises again.
        QVERIFY(QDir(dir.path()).mkpath(QStringLiteral("sub/added")));
        QVERIFY(folders.setPath(dir.filePath(QStringLiteral("sub"))));
        QCOMPARE(changes, 2);
        QVERIFY(!folders.findItems(QStringLiteral("added"), Qt::MatchEndsWith).isEmpty());
        QVERIFY(!folders.setPath(dir.filePath(QStringLiteral("nope"))));
        QCOMPARE(folders.path(), dir.filePath(QStringLiteral("sub")));
        pf.notReady << dir.path();
        QVERIFY(!folders.setPath(dir.filePath(QStringLiteral("sub/deeper"))));
        QVERIFY(folders.setPath(QString())); // a bare root
        QCOMPARE(folders.path(), QStringLiteral("/"));

        int driveChanges = 0;
        drives.onChange = [&] { ++driveChanges; };
        QVERIFY(drives.setDrive(dir.path()));
        QVERIFY(!drives.setDrive(QStringLiteral("/nowhere")));
        QCOMPARE(drives.drive(), dir.path());
        QCOMPARE(driveChanges, 1);
        QVERIFY(drives.setDrive(dir.path())); // the program setting the current drive
        QCOMPARE(driveChanges, 2);
        QCOMPARE(DriveListBox::driveOf(pf.driveList, dir.filePath(QStringLiteral("sub/a.bmp"))),
                 dir.path());
        QCOMPARE(DriveListBox::driveOf(pf.driveList, dir.path() + QStringLiteral("x/a.bmp")),
                 QStringLiteral("/"));
    }

    // The folder rows are indented to show the tree; typing still finds a folder by its name.
    void typingMovesToAFolderByName() {
        QTemporaryDir dir;
        for (const char* sub : {"alpha", "Beta", "bin", "zoo"})
            QVERIFY(QDir(dir.path()).mkpath(QString::fromLatin1(sub)));
        test::FakePlatform pf;
        pf.driveList = {QStringLiteral("/")};
        QWidget parent;
        DirListBox folders;
        folders.init(&parent, {}, 0, 0, 100, 100, pf);
        QVERIFY(folders.setPath(dir.path()));
        int changes = 0;
        folders.onChange = [&] { ++changes; };
        const auto current = [&] { return folders.currentItem()->text().trimmed(); };
        QTest::keyClicks(&folders, QStringLiteral("bi"));
        QCOMPARE(current(), QStringLiteral("bin"));
        folders.keyboardSearch(QString()); // nothing typed: stays
        QCOMPARE(current(), QStringLiteral("bin"));
        QTest::qWait(QApplication::keyboardInputInterval() + 50);
        QTest::keyClicks(&folders, QStringLiteral("b")); // the same letter steps on, round
        QCOMPARE(current(), QStringLiteral("Beta"));
        QTest::keyClicks(&folders, QStringLiteral("b"));
        QCOMPARE(current(), QStringLiteral("bin"));
        QTest::qWait(QApplication::keyboardInputInterval() + 50);
        QTest::keyClicks(&folders, QStringLiteral("Z"));
        QCOMPARE(current(), QStringLiteral("zoo"));
        QCOMPARE(changes, 0); // moving is not opening
        QTest::keyClick(&folders, Qt::Key_Return);
        QCOMPARE(folders.path(), dir.filePath(QStringLiteral("zoo")));
    }

    void mountsGiveTheDrives() {
        const QByteArray mounts = "/dev/vda1 / ext4 rw 0 0\nproc /proc proc rw 0 0\n"
                                  "/dev/sdb1 /media/me/MY\\040STICK vfat rw 0 0\n"
                                  "/dev/sdc1 /mnt/disk ext4 rw 0 0\n";
        QCOMPARE(RealPlatform::drivesFromMounts(mounts),
                 QStringList({"/", "/media/me/MY STICK", "/mnt/disk"}));
    }

    // Positions are kept as set; sizes read back what the screen took in whole pixels.
    void geometryInTwips() {
        QWidget parent;
        Label l;
        l.init(&parent, {15, 15}, 100, 52.5, 487, 367);
        QCOMPARE(l.left(), 100.0f);
        QCOMPARE(l.top(), 52.5f);
        QCOMPARE(l.geometry(), QRect(7, 4, 32, 24));
        QCOMPARE(l.width(), 480.0f);
        QCOMPARE(l.height(), 360.0f);
    }

    // A frame's title, which it takes only once polished, is there and fitted between the
    // frame's corners when its window's captions are fitted.
    void frameTitleFittedWithTheCaptions() {
        QWidget window;
        Frame frame;
        frame.init(&window, {1, 1}, 10, 10, 75, 60, QStringLiteral("表示倍率"));
        frame.setFont(designFont(12, true));
        fitCaptions(&window);
        QCOMPARE(frame.title(), QStringLiteral("表示倍率"));
        QVERIFY(captionsFit(frame.font(), {frame.title()},
                            QSize(frame.QWidget::width() - 16, linePitch(frame.font()))));
    }

    // A label keeps its caption laid out between paints; whatever changed since, it draws as a
    // label made in the new state does.
    void labelDrawsWhatItNowHolds_data() {
        QTest::addColumn<QString>("change");
        for (const char* c : {"caption", "alignment", "font size", "width", "border", "direction"})
            QTest::newRow(c) << QString::fromLatin1(c);
    }
    void labelDrawsWhatItNowHolds() {
        QFETCH(QString, change);
        const auto build = [&](Label& l, QWidget& parent, bool changed) {
            l.init(&parent, {1, 1}, 0, 0, changed && change == u"width" ? 60 : 90, 40,
                   changed && change == u"caption" ? QStringLiteral("12:34:57")
                                                    : QStringLiteral("12:34:56"));
            l.setDesignFont(changed && change == u"font size" ? 12 : 9, true);
            // Set right, where the room a caption is laid out in decides where it stands.
            l.setAlignment(change != u"alignment" || changed ? Align::Right : Align::Left);
            l.setBorder(changed && change == u"border");
            if (changed && change == u"direction")
                l.setLayoutDirection(Qt::RightToLeft);
        };
        QWidget oldParent, newParent;
        Label changed, fresh;
        build(changed, oldParent, false);
        const QImage before = changed.grab().toImage();
        if (change == u"caption")
            changed.setCaption(QStringLiteral("12:34:57"));
        else if (change == u"alignment")
            changed.setAlignment(Align::Right);
        else if (change == u"font size")
            changed.setFontSize(12);
        else if (change == u"width")
            changed.setWidth(60);
        else if (change == u"border")
            changed.setBorder(true);
        else
            changed.setLayoutDirection(Qt::RightToLeft);
        build(fresh, newParent, true);
        const QImage expected = fresh.grab().toImage();
        QVERIFY2(expected != before, "the change shows in the label");
        QCOMPARE(changed.grab().toImage(), expected);
    }

    // A caption drawn from characters shaped one by one has exactly the pixels of the caption
    // laid out and shaped whole, whatever its alignment, and a caption whose neighbouring
    // characters shape together (kerning, a ligature) is drawn whole.
    void labelDrawsCaptionAsOneLayout_data() {
        QTest::addColumn<QString>("caption");
        QTest::addColumn<int>("align");
        QTest::addColumn<double>("points");
        const char* const captions[] = {"12:34:56", "00:00:00", "23:59:59", "19:41:07",
                                        "12-31-2026", "Label1", "AVAWAY", "office", "Tt, ff"};
        for (const char* c : captions)
            for (int a : {0, 1, 2})
                for (double pt : {9.0, 18.0})
                    QTest::addRow("%s align %d %g pt", c, a, pt)
                        << QString::fromLatin1(c) << a << pt;
    }
    void labelDrawsCaptionAsOneLayout() {
        QFETCH(QString, caption);
        QFETCH(int, align);
        QFETCH(double, points);
        QWidget parent;
        Label l;
        l.init(&parent, {1, 1}, 0, 0, 157, 25, caption);
        l.setDesignFont(points, true);
        l.setAlignment(Align(align));
        l.setBackColor(color::White);
        QImage drawn(l.size(), QImage::Format_ARGB32_Premultiplied);
        l.render(&drawn);
        QImage whole(l.size(), QImage::Format_ARGB32_Premultiplied);
        whole.fill(Qt::white);
        {
            const Qt::Alignment a = align == 1 ? Qt::AlignRight
                                    : align == 2 ? Qt::AlignHCenter
                                                 : Qt::AlignLeft;
            QTextLayout layout(caption, l.font());
            const QRect r = l.contentsRect().adjusted(0, 0, align == 1 ? -1 : 0, 0);
            layoutCaption(layout, r.width(), a);
            QPainter p(&whole);
            p.setPen(l.palette().color(QPalette::WindowText));
            layout.draw(&p, r.topLeft());
        }
        QCOMPARE(drawn, whole);
    }

    // A screen reader that starts finds each label named by its caption of the moment, and
    // hears of every caption set while it runs.
    void labelNamedByItsCaptionForAScreenReader() {
        QWidget parent;
        Label l;
        l.init(&parent, {1, 1}, 0, 0, 90, 20, QStringLiteral("12:34:56"));
        l.setCaption(QStringLiteral("12:34:57"));
        QAccessible::setActive(true);
        const auto inactive = qScopeGuard([] { QAccessible::setActive(false); });
        QCOMPARE(l.accessibleName(), QStringLiteral("12:34:57"));
        l.setCaption(QStringLiteral("12:34:58"));
        QCOMPARE(l.accessibleName(), QStringLiteral("12:34:58"));
    }

    void japaneseCaptionsHaveGlyphs() {
        const QFont f = designFont(9, true);
        const QStringList faces = japaneseUiFaces();
        if (faces.isEmpty())
            QFAIL("no font that can write Japanese is installed");
        QVERIFY(faces.contains(QFontInfo(f).family()));
        const QFontMetrics m(f);
        for (char16_t ch : u"設定変更終了")
            if (ch)
                QVERIFY(m.inFont(QChar(ch)));
    }
};

QTEST_MAIN(ControlsTest)
#include "test_controls.moc"
