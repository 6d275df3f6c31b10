// The settings dialog's divisor, automatic change, opening, commits and cancel, on the fake
// platform. Time is the fake clock: each second of it is one tick of Timer1.
#include "settings/dialog_fixture.h"

#include <QApplication>
#include <QEventLoop>
#include <QTest>
#include <QTimer>

using namespace gp;
using namespace gp::test;

namespace {

struct Running : DialogFixture {
    QDateTime committedAt;
    std::vector<std::pair<qint64, QString>> changes; // seconds after the commit, path label

    // The user opens the dialog, clicks `clicked`, ticks the box and presses "O K".
    void commitAutoChange(const QString& clicked, int minutes = 10) {
        bmp_sel& s = sel();
        s.openForEditing();
        if (!clicked.isEmpty())
            click(clicked);
        s.HScroll2.setValue(minutes);
        s.Check1.setValue(1);
        s.Command2_Click();
        committedAt = platform.clock;
    }
    // Seconds pass on the fake clock, the timer ticking once for each.
    void run(int seconds) {
        for (int i = 0; i < seconds; ++i) {
            platform.clock = platform.clock.addSecs(1);
            const int before = sel().File1.listIndex();
            sel().Timer1.fire();
            if (sel().File1.listIndex() != before)
                changes.emplace_back(committedAt.secsTo(platform.clock), pathLabel());
        }
    }
};

} // namespace

class AutoChangeTest : public QObject {
    Q_OBJECT
private slots:
    void fourFilesInTurn_data() {
        QTest::addColumn<QString>("clicked");
        QTest::addColumn<QString>("order"); // the files shown by the first three changes
        QTest::newRow("the second clicked last") << "b.bmp" << "cda";
        QTest::newRow("no click since the load") << "" << "bcd";
    }
    void fourFilesInTurn() {
        QFETCH(QString, clicked);
        QFETCH(QString, order);
        Running f;
        bmp_sel& s = f.sel();
        f.commitAutoChange(clicked);
        QCOMPARE(s.file_count, 4); // taken by the load handler, or by the click
        QCOMPARE(s.Timer1.interval(), 1000);
        QVERIFY(!s.isVisible());
        f.run(3 * 601);
        QCOMPARE(int(f.changes.size()), 3);
        for (int i = 0; i < 3; ++i) {
            QCOMPARE(f.changes[i].first, 601 * (i + 1));
            QCOMPARE(f.changes[i].second, f.pic(order[i].unicode()));
        }
        QCOMPARE(f.shownWidth(), 10 + (order[2].unicode() - u'a'));
        QVERIFY(!s.isVisible()); // the timer's click does not bring the dialog
        QCOMPARE(f.committed(), f.pic(u'b')); // nor does it commit
        QVERIFY(f.platform.messages.empty());
    }

    void intervalFromTheLabel() {
        Running f;
        f.commitAutoChange(QStringLiteral("a.bmp"), 15);
        f.run(901);
        QCOMPARE(int(f.changes.size()), 1);
        QCOMPARE(f.changes[0].first, 901);
    }

    void damagedFileIsPassedAtTheNextInterval() {
        Running f;
        f.commitAutoChange(QStringLiteral("b.bmp"));
        f.damage(f.pic(u'c'));
        f.run(601);
        QCOMPARE(int(f.platform.messages.size()), 1);
        QVERIFY(f.platform.messages[0].text.startsWith(kNoPicture));
        QCOMPARE(f.platform.messages[0].title, QStringLiteral("警告"));
        QCOMPARE(f.platform.endCount, 0);
        QCOMPARE(f.shownWidth(), 11); // still b
        f.run(601);
        QCOMPARE(f.pathLabel(), f.pic(u'd'));
        QCOMPARE(f.shownWidth(), 13);
    }

    void indexPastAFolderChangedMeanwhileStartsAgain() {
        Running f;
        f.commitAutoChange(QStringLiteral("d.bmp"));
        QCOMPARE(f.sel().cur_index, 3);
        // The user opens a folder of two files while the change runs, without clicking.
        const QString two = f.platform.folder + QStringLiteral("/two");
        QDir().mkpath(two);
        f.picture(QStringLiteral("two/x.bmp"), 20, 6);
        f.picture(QStringLiteral("two/y.bmp"), 21, 6);
        f.sel().openForEditing();
        QVERIFY(f.sel().Dir1.setPath(two));
        f.sel().file_count = 5; // as counted before, past the new list's end
        f.sel().cur_index = 3;
        f.run(601);
        QCOMPARE(f.pathLabel(), two + QStringLiteral("/x.bmp"));
    }

    void withNoFilesTheCountWaits() {
        Running f;
        f.commitAutoChange(QStringLiteral("b.bmp"));
        f.sel().file_count = 0; // as after a cancel and a commit with the box ticked again
        f.run(700);
        QVERIFY(f.changes.empty());
        QCOMPARE(f.sel().change_count, 600);
        f.sel().openForEditing();
        f.click(QStringLiteral("a.bmp"));
        f.changes.clear();
        f.run(1);
        QCOMPARE(f.pathLabel(), f.pic(u'b'));
    }

    void check1Click_data() {
        QTest::addColumn<int>("fileCount");
        QTest::addColumn<bool>("running");
        QTest::addColumn<int>("value");
        QTest::addColumn<bool>("controlsEnabled");
        QTest::newRow("ticked with files") << 4 << false << 1 << true;
        QTest::newRow("ticked with no files: stays ticked, disabled") << 0 << false << 1 << false;
        QTest::newRow("cleared while running: stopped") << 4 << true << 0 << false;
    }
    void check1Click() {
        QFETCH(int, fileCount);
        QFETCH(bool, running);
        QFETCH(int, value);
        QFETCH(bool, controlsEnabled);
        Running f;
        bmp_sel& s = f.sel();
        if (running) {
            f.commitAutoChange(QStringLiteral("b.bmp"));
            f.run(300);
        }
        s.file_count = std::int16_t(fileCount);
        s.openForEditing();
        s.Check1.setValue(value == 1 ? 0 : 1);
        s.Check1.setValue(value);
        QCOMPARE(s.Check1.value(), value);
        for (QWidget* w : std::initializer_list<QWidget*>{&s.Label5, &s.Label6, &s.Label7,
                                                          &s.HScroll2})
            QCOMPARE(w->isEnabled(), controlsEnabled);
        if (!controlsEnabled) {
            QCOMPARE(s.Timer1.interval(), 0);
            QCOMPARE(s.change_count, 0);
        }
    }

    void activationEnablesWhatTheBoxWants() {
        Running f;
        bmp_sel& s = f.sel();
        s.file_count = 0;
        s.openForEditing();
        s.Check1.setValue(1); // with no files: disabled
        QVERIFY(!s.HScroll2.isEnabled());
        s.hideForm();
        s.showForm();
        QVERIFY(QTest::qWaitForWindowActive(&s));
        QVERIFY(s.HScroll2.isEnabled());
        QVERIFY(s.Label5.isEnabled());
        // With the box cleared, activation disables nothing.
        s.Check1.setValue(0);
        s.HScroll2.setEnabled(true);
        s.hideForm();
        s.showForm();
        QVERIFY(QTest::qWaitForWindowActive(&s));
        QVERIFY(s.HScroll2.isEnabled());
    }

    void openingReRaisesTheOption_data() {
        QTest::addColumn<int>("scale");
        QTest::addColumn<bool>("reloaded");
        QTest::newRow("buttons already match: nothing raised") << 1 << false;
        QTest::newRow("BMP_SCALE 3 behind Option1") << 3 << true;
    }
    void openingReRaisesTheOption() {
        QFETCH(int, scale);
        QFETCH(bool, reloaded);
        DialogFixture f;
        f.picture(QStringLiteral("pics/b.bmp"), 30, 6); // the file changed since the load
        f.g().BMP_SCALE = std::int16_t(scale);
        f.sel().openForEditing();
        QCOMPARE(f.sel().Option3.value(), scale == 3);
        QCOMPARE(f.shownWidth(), reloaded ? 30 : 11);
        if (reloaded)
            QCOMPARE(f.box().Picture1.width(), 10.0f * 15);
        QVERIFY(f.sel().isVisible());
    }

    void scaleOptionPreviews() {
        DialogFixture f;
        f.sel().openForEditing();
        f.sel().hideForm();
        f.sel().Option2.setValue(true);
        QCOMPARE(f.g().BMP_SCALE, 2);
        QCOMPARE(f.box().Picture1.width(), 5.0f * 15); // 11 pixels over 2
        QVERIFY(f.sel().isVisible());
        QVERIFY(f.box().isVisible());
    }

    // The two commits differ in what they do with a running count.
    void commitsAndTheRunningCount_data() {
        QTest::addColumn<bool>("fromMain");
        QTest::addColumn<int>("countAfter");
        QTest::addColumn<int>("firstChange"); // seconds after the commit
        QTest::addColumn<bool>("mainShown");
        QTest::newRow("O K: a full interval") << false << 0 << 1201 << true;
        QTest::newRow("the control window's OK: the count goes on") << true << 1500 << 1 << false;
    }
    void commitsAndTheRunningCount() {
        QFETCH(bool, fromMain);
        QFETCH(int, countAfter);
        QFETCH(int, firstChange);
        QFETCH(bool, mainShown);
        Running f;
        bmp_sel& s = f.sel();
        f.commitAutoChange(QStringLiteral("b.bmp"), 30);
        f.run(1500);
        f.main().hide();
        s.openForEditing();
        s.HScroll2.setValue(20);
        QCOMPARE(s.Label5.caption(), QStringLiteral("20"));
        QCOMPARE(s.change_min, 30); // until committed
        if (fromMain)
            s.commitFromMain();
        else
            s.Command2_Click();
        f.committedAt = f.platform.clock;
        QCOMPARE(int(s.change_count), countAfter);
        QCOMPARE(s.change_min, 20);
        QCOMPARE(s.Timer1.interval(), 1000);
        QCOMPARE(f.g().SET_MODE, 0);
        QVERIFY(!s.isVisible());
        QCOMPARE(f.main().isVisible(), mainShown);
        f.run(firstChange);
        QCOMPARE(int(f.changes.size()), 1);
        QCOMPARE(f.changes[0].first, firstChange);
    }

    void commitTakesTheEditedValues() {
        DialogFixture f;
        bmp_sel& s = f.sel();
        s.openForEditing();
        s.HScroll1.setValue(5);
        QCOMPARE(s.Label3.caption(), QStringLiteral("5"));
        QCOMPARE(f.g().ERASE_TIME, 1);
        f.click(QStringLiteral("c.bmp"));
        QCOMPARE(f.committed(), f.pic(u'b'));
        s.Command2_Click();
        QCOMPARE(f.g().ERASE_TIME, 5);
        QCOMPARE(f.g().BMP_FILE, f.pic(u'c').leftJustified(256, u' '));
        QCOMPARE(s.Timer1.interval(), 0); // the box was not ticked
    }

    void cancelBringsBackAndLeaves() {
        Running f;
        bmp_sel& s = f.sel();
        f.commitAutoChange(QStringLiteral("b.bmp"), 25);
        s.openForEditing();
        s.Option2.setValue(true);
        s.Command2_Click(); // commits the divisor 2 as well
        s.openForEditing();
        s.Option5.setValue(true); // the calendar
        s.Option3.setValue(true);
        s.HScroll1.setValue(9);
        s.HScroll2.setValue(40);
        f.click(QStringLiteral("d.bmp"));
        s.Dir1.setPath(f.platform.folder);
        s.Command1_Click();
        // Brought back:
        QCOMPARE(f.g().SET_MODE, 0);
        QCOMPARE(f.g().BMP_SCALE, 1); // the divisor at start-up, not the committed 2
        QVERIFY(s.Option1.value() && !s.Option2.value() && !s.Option3.value());
        QCOMPARE(s.Label1.caption(), f.g().BMP_FILE);
        QCOMPARE(s.Dir1.path(), f.pics);
        QCOMPARE(s.File1.listIndex(), -1);
        QCOMPARE(f.shownWidth(), 11);
        QCOMPARE(f.box().Picture1.width(), 11.0f * 15);
        QCOMPARE(s.Label3.caption(), QStringLiteral("1"));
        QCOMPARE(s.HScroll1.value(), 1);
        QCOMPARE(s.Check1.value(), 0);
        QCOMPARE(s.Timer1.interval(), 0);
        QCOMPARE(s.change_count, 0);
        QVERIFY(s.Option4.value());
        QCOMPARE(f.box().Label1.foreColor(), OleColor(0));
        QCOMPARE(s.cur_index, 0);
        QCOMPARE(s.file_count, 0);
        QVERIFY(!s.isVisible());
        QVERIFY(f.main().isVisible());
        // Left alone:
        QCOMPARE(s.HScroll2.value(), 40);
        QCOMPARE(s.Label5.caption(), QStringLiteral("40"));
        QCOMPARE(s.change_min, 25);
        QVERIFY(s.Check1.isEnabled());
        QCOMPARE(f.committed(), f.pic(u'b'));
    }

    void cancelWithNoPicture() {
        DialogFixture f(false);
        bmp_sel& s = f.sel();
        const QString where = s.Dir1.path();
        s.openForEditing();
        QVERIFY(s.Dir1.setPath(f.pics));
        f.click(QStringLiteral("a.bmp"));
        QVERIFY(f.box().isVisible());
        s.Command1_Click();
        QVERIFY(!f.box().isVisible());
        QCOMPARE(s.Dir1.path(), f.pics); // the lists stay where the user left them
        QVERIFY(P_Global::isBlank(s.Label1.caption()));
        QVERIFY(where != f.pics);
    }

    // The close box throws the edits away as "初期設定" does, and the dialog stays loaded: its
    // start-up divisor and its interval survive.
    void closeBoxCancels() {
        Running f;
        bmp_sel& s = f.sel();
        for (int round = 0; round < 2; ++round) {
            s.openForEditing();
            s.Option2.setValue(true);
            s.HScroll2.setValue(30);
            s.Command2_Click();
            QCOMPARE(f.g().BMP_SCALE, 2);
            s.openForEditing();
            f.click(QStringLiteral("d.bmp"));
            QVERIFY(s.close() == false);
            QVERIFY(s.loaded());
            QVERIFY(!s.isVisible());
            QCOMPARE(f.g().SET_MODE, 0);
            QCOMPARE(f.g().BMP_SCALE, 1);
            QCOMPARE(s.saved_scale, 1);
            QCOMPARE(s.Label1.caption(), f.g().BMP_FILE);
            QCOMPARE(f.shownWidth(), 11);
            QCOMPARE(s.HScroll2.value(), 30);
            QVERIFY(f.main().isVisible());
        }
        QVERIFY(f.platform.messages.empty());
    }

    // A message box runs a nested event loop in which the timers go on; the automatic change
    // must wait for the box, and the click that showed it decides on its own count.
    void noChangeBehindAMessageBox() {
        Running f;
        bmp_sel& s = f.sel();
        f.commitAutoChange(QStringLiteral("b.bmp"));
        f.damage(f.pic(u'a'));
        s.openForEditing();
        s.change_count = 600; // the change is due at the next tick
        // Real ticks, quicker than a second so that the test need not wait.
        int ticks = 0;
        const auto tick = s.Timer1.onTimer;
        s.Timer1.onTimer = [&] {
            ++ticks;
            tick();
        };
        QString labelInBox;
        int widthInBox = 0;
        bool dialogInBox = false;
        f.platform.whileBoxOpen = [&] {
            s.Timer1.setInterval(5);
            QEventLoop loop;
            QTimer deadline;
            deadline.start(5000);
            QObject::connect(&deadline, &QTimer::timeout, &loop, &QEventLoop::quit);
            QTimer poll;
            QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
                if (ticks >= 5)
                    loop.quit();
            });
            poll.start(1);
            s.hideForm();
            loop.exec();
            labelInBox = f.pathLabel();
            widthInBox = f.shownWidth();
            dialogInBox = s.isVisible();
        };
        f.click(QStringLiteral("a.bmp"));
        f.platform.whileBoxOpen = nullptr;
        s.Timer1.setInterval(0);
        QVERIFY(ticks >= 5);
        QCOMPARE(int(f.platform.messages.size()), 1);
        QCOMPARE(labelInBox, f.pic(u'a'));
        QCOMPARE(widthInBox, 11);
        QVERIFY(!dialogInBox);
        // The click found the count at 600: not the user's first seconds after a change.
        QVERIFY(!s.isVisible());
        // The change that fell due is made at the first tick after the box.
        s.Timer1.fire();
        QCOMPARE(f.pathLabel(), f.pic(u'b'));
        QCOMPARE(f.shownWidth(), 11);
        QCOMPARE(s.change_count, 0);
    }

    // The picture hidden by a touch does not come back over a message box either.
    void noReappearanceBehindAMessageBox() {
        DialogFixture f;
        P_Box& box = f.box();
        f.damage(f.pic(u'a'));
        f.sel().openForEditing();
        box.hide();
        f.g().HIDE_COUNT = 10; // the erase time of 1 s has passed; the pointer is away
        int ticks = 0;
        const auto tick = box.Timer1.onTimer;
        box.Timer1.onTimer = [&] {
            ++ticks;
            tick();
        };
        bool shownInBox = true;
        f.platform.whileBoxOpen = [&] {
            box.Timer1.setInterval(5);
            QEventLoop loop;
            QTimer poll;
            QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
                if (ticks >= 5 || box.isVisible())
                    loop.quit();
            });
            poll.start(1);
            QTimer::singleShot(5000, &loop, &QEventLoop::quit);
            loop.exec();
            shownInBox = box.isVisible();
        };
        f.click(QStringLiteral("a.bmp"));
        f.platform.whileBoxOpen = nullptr;
        QVERIFY(ticks >= 5);
        QVERIFY(!shownInBox);
        box.Timer1.fire();
        QVERIFY(box.isVisible());
        QCOMPARE(box.Timer1.interval(), 0);
    }

    void keyboardOrderAndArrowKeys() {
        Running f;
        bmp_sel& s = f.sel();
        s.openForEditing();
        s.Check1.setValue(1);
        QVERIFY(QTest::qWaitForWindowActive(&s));
        s.Dir1.setFocus(Qt::TabFocusReason);
        const std::vector<QWidget*> order{
            &s.Dir1,    &s.File1,    &s.Drive1,  &s.Command2, &s.Command1, &s.Option1,
            &s.Option2, &s.Option3,  &s.HScroll1, &s.Check1,  &s.HScroll2, &s.Command3,
            &s.Check3,  &s.Option4,  &s.Option5, &s.Option6,  &s.Dir1};
        for (std::size_t i = 0; i < order.size(); ++i) {
            QCOMPARE(QApplication::focusWidget(), order[i]);
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        }
        QCOMPARE(f.pathLabel(), f.pic(u'b')); // passing through the file list loaded nothing
        const struct {
            HScrollBar* bar;
            Label* label;
            int from;
        } bars[] = {{&s.HScroll1, &s.Label3, 1}, {&s.HScroll2, &s.Label5, 10}};
        for (const auto& b : bars) {
            b.bar->setFocus(Qt::TabFocusReason);
            QTest::keyClick(b.bar, Qt::Key_Right);
            QTest::keyClick(b.bar, Qt::Key_Right);
            QCOMPARE(b.bar->value(), b.from + 2);
            QTest::keyClick(b.bar, Qt::Key_Left);
            QCOMPARE(b.label->caption(), QString::number(b.from + 1));
        }
    }
};

QTEST_MAIN(AutoChangeTest)
#include "test_auto_change.moc"
