// What the overlay puts on the picture: glyphs in the label's colour and nothing else, clipped
// to the picture, in the design face, and repainted only where a caption changed.
#include "overlay/overlay_fixture.h"

#include <QFontDatabase>
#include <QFontInfo>
#include <QPaintEvent>
#include <QPainter>
#include <QScopeGuard>
#include <QScreen>

#include <map>
#include <vector>

using namespace gp;
using namespace gp::test;

namespace {

// A flat picture in a colour that no label and no label background has.
const QRgb kPicture = qRgb(0x30, 0x70, 0xB0);

// Starts the program showing a flat picture of w x h pixels.
bool startOnFlatPicture(OverlayFixture& f, int w, int h) {
    QImage img(w, h, QImage::Format_RGB32);
    img.fill(kPicture);
    const QString path = f.platform.folder + QStringLiteral("/flat.bmp");
    if (!writeBmp(path, img))
        return false;
    f.writeIni("[BMP]\nFILE=" + path.toUtf8() + "\n");
    return f.startAt(kFriday) && f.box().isVisible();
}

void flushPaints() {
    for (int i = 0; i < 3; ++i) {
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
    }
}

// Starts the program showing a picture of varied pixels, so that a glyph sent over the wrong
// part of it shows.
bool startOnPatternedPicture(OverlayFixture& f, int w, int h) {
    QImage img(w, h, QImage::Format_RGB32);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            img.setPixel(x, y, qRgb(x * 7 % 256, y * 13 % 256, (x * y) % 256));
    const QString path = f.platform.folder + QStringLiteral("/pattern.bmp");
    if (!writeBmp(path, img))
        return false;
    f.writeIni("[BMP]\nFILE=" + path.toUtf8() + "\n");
    return f.startAt(kFriday) && f.box().isVisible();
}

// A screen that keeps what labels send straight to it, one image a window.
std::map<const QWidget*, QImage>& screens() {
    static std::map<const QWidget*, QImage> s;
    return s;
}

std::optional<QRect> screenPartOf(QWidget* w) {
    if (!w->isVisible())
        return std::nullopt;
    const QPoint at = w->mapTo(w->window(), QPoint());
    return (QRect(at, w->size()) & w->window()->rect()).translated(-at);
}

bool putOnScreens(QWidget* w, const QImage& pixels, const QRect& rect) {
    QImage& screen = screens()[w->window()];
    if (screen.isNull())
        return true;
    QPainter p(&screen);
    p.setCompositionMode(QPainter::CompositionMode_Source);
    p.drawImage(w->mapTo(w->window(), rect.topLeft()), pixels, rect);
    return true;
}

// What the window system shows of the picture window: the backing store that the partial
// repaints went into.
QImage onScreen(P_Box& box) {
    return box.screen()->grabWindow(box.winId()).toImage().convertToFormat(QImage::Format_RGB32);
}

bool between(int v, int a, int b) { return v >= std::min(a, b) - 2 && v <= std::max(a, b) + 2; }

// Each channel between the picture's and the text's: a glyph's edge blended over the picture.
bool blendOf(QRgb p, QRgb text) {
    return between(qRed(p), qRed(kPicture), qRed(text)) &&
           between(qGreen(p), qGreen(kPicture), qGreen(text)) &&
           between(qBlue(p), qBlue(kPicture), qBlue(text));
}

std::vector<const Label*> shownLabels(const P_Box& box) {
    std::vector<const Label*> out;
    for (const Label* l : {&box.Label1, &box.Label2})
        if (l->isVisible())
            out.push_back(l);
    for (const Label& l : box.Label3)
        if (l.isVisible())
            out.push_back(&l);
    for (const Label& l : box.Label4)
        if (l.isVisible())
            out.push_back(&l);
    return out;
}

// Records the paint events of a widget and its children.
struct PaintLog : QObject {
    std::vector<std::pair<const QWidget*, QRect>> paints;
    bool eventFilter(QObject* o, QEvent* e) override {
        if (e->type() == QEvent::Paint)
            paints.emplace_back(static_cast<QWidget*>(o), static_cast<QPaintEvent*>(e)->rect());
        return false;
    }
    void watch(QWidget* w) {
        w->installEventFilter(this);
        for (QWidget* c : w->findChildren<QWidget*>())
            c->installEventFilter(this);
    }
};

} // namespace

class RenderTest : public QObject {
    Q_OBJECT
private slots:
    // Inside each shown label only the picture and blends toward the label's colour, with
    // some pixels of exactly that colour; outside every label the picture untouched.
    void glyphsOverThePicture_data() {
        QTest::addColumn<QString>("script");
        QTest::newRow("time display, silver") << "c";
        QTest::newRow("time display, red") << "cccc";
        QTest::newRow("time display, large font, magenta") << "fccc";
        QTest::newRow("calendar, black") << "5";
        QTest::newRow("calendar, white") << "5c";
    }
    void glyphsOverThePicture() {
        QFETCH(QString, script);
        OverlayFixture f;
        QVERIFY(startOnFlatPicture(f, 200, 140));
        P_Box& box = f.box();
        box.Timer2_Timer();
        play(f.sel(), script);
        const QImage shot = box.Picture1.grab().toImage().convertToFormat(QImage::Format_RGB32);
        QCOMPARE(shot.size(), QSize(200, 140));
        const std::vector<const Label*> labels = shownLabels(box);
        QVERIFY(!labels.empty());

        for (const Label* l : labels) {
            if (l->caption().isEmpty())
                continue;
            const QRgb text = toQColor(l->foreColor()).rgb();
            const QRect r = l->geometry();
            int exact = 0;
            for (int y = r.top(); y <= r.bottom(); ++y)
                for (int x = r.left(); x <= r.right(); ++x) {
                    // Where a label of another colour overlaps this one, either may show.
                    bool shared = false;
                    for (const Label* o : labels)
                        shared |= o != l && o->foreColor() != l->foreColor() &&
                                  o->geometry().contains(x, y);
                    if (shared)
                        continue;
                    const QRgb p = shot.pixel(x, y);
                    exact += p == text;
                    QVERIFY2(blendOf(p, text),
                             qPrintable(QStringLiteral("%1 at %2,%3: %4")
                                            .arg(l->caption()).arg(x).arg(y)
                                            .arg(p & 0xFFFFFF, 6, 16, QChar(u'0'))));
                }
            QVERIFY2(exact > 0, qPrintable(l->caption()));
        }
        for (int y = 0; y < shot.height(); ++y)
            for (int x = 0; x < shot.width(); ++x) {
                bool inLabel = false;
                for (const Label* l : labels)
                    inLabel |= l->geometry().contains(x, y);
                if (!inLabel)
                    QCOMPARE(shot.pixel(x, y), kPicture);
            }
    }

    // A label painted once and then changed must paint as one that was never painted before:
    // nothing of an earlier caption, font, size or alignment may stay behind.
    void repaintFollowsChanges_data() {
        QTest::addColumn<QString>("script");
        QTest::addColumn<int>("seconds"); // until the tick after the script
        QTest::addColumn<bool>("changed"); // whether the picture differs from the one before
        QTest::newRow("a new time") << "" << 61 << true;
        QTest::newRow("a new colour") << "c" << 0 << true;
        QTest::newRow("the large font") << "f" << 0 << true;
        QTest::newRow("the large font and back") << "ff" << 0 << false;
        QTest::newRow("centred in the calendar") << "5" << 0 << true;
    }
    void repaintFollowsChanges() {
        QFETCH(QString, script);
        QFETCH(int, seconds);
        QFETCH(bool, changed);
        const QDateTime later = kFriday.addSecs(seconds);
        OverlayFixture painted, fresh;
        QVERIFY(startOnFlatPicture(painted, 200, 140));
        QVERIFY(startOnFlatPicture(fresh, 200, 140));
        painted.tickAt(kFriday);
        fresh.tickAt(kFriday);
        const QImage before = painted.box().Picture1.grab().toImage();
        play(painted.sel(), script);
        play(fresh.sel(), script);
        painted.tickAt(later);
        fresh.tickAt(later);
        const QImage after = painted.box().Picture1.grab().toImage();
        QCOMPARE(after != before, changed);
        QCOMPARE(after, fresh.box().Picture1.grab().toImage());
    }

    // What the screen holds after a tick's partial repaints equals a full paint of the same
    // state: nothing that a label should draw is left out where a neighbour's change reaches
    // under it, also after the label's font or alignment changed since such a repaint.
    void partialRepaintsMatchAFullPaint_data() {
        QTest::addColumn<QString>("script");
        QTest::addColumn<QDateTime>("later");
        QTest::newRow("a new second") << "" << kFriday.addSecs(2);
        QTest::newRow("a new second in the large font") << "f" << kFriday.addSecs(2);
        QTest::newRow("a new day in the calendar") << "5" << kFriday.addDays(1);
        QTest::newRow("a new month in the white calendar") << "5c" << kFriday.addDays(15);
    }
    void partialRepaintsMatchAFullPaint() {
        QFETCH(QString, script);
        QFETCH(QDateTime, later);
        OverlayFixture f;
        QVERIFY(startOnFlatPicture(f, 200, 140));
        P_Box& box = f.box();
        f.tickAt(kFriday);
        flushPaints();
        f.tickAt(kFriday.addSecs(1));
        flushPaints();
        play(f.sel(), script);
        flushPaints();
        const QImage first = onScreen(box);
        f.tickAt(later);
        flushPaints();
        const QImage screen = onScreen(box);
        QVERIFY(screen != first);
        QCOMPARE(screen, box.Picture1.grab().toImage().convertToFormat(QImage::Format_RGB32));
    }

    // Captions sent straight to the screen, a changed character at a time over what lies under
    // the label, leave the screen as a full paint of the window would: at each second, across
    // the date label that the time label partly covers, at midnight, in the large font, and
    // after a new colour.
    void directPutsMatchAFullPaint_data() {
        QTest::addColumn<QString>("script");
        QTest::addColumn<QDateTime>("from");
        QTest::addColumn<int>("seconds");
        const QDateTime midnight(QDate(2024, 5, 17), QTime(23, 59, 50));
        QTest::newRow("seconds and minutes") << "" << QDateTime(kFriday.date(), QTime(9, 58, 55)) << 75;
        QTest::newRow("midnight") << "" << midnight << 20;
        QTest::newRow("midnight in the large font") << "f" << midnight << 20;
        QTest::newRow("a new colour") << "c" << kFriday << 12;
    }
    void directPutsMatchAFullPaint() {
        QFETCH(QString, script);
        QFETCH(QDateTime, from);
        QFETCH(int, seconds);
        const Label::Screen real = Label::screen();
        Label::screen() = {screenPartOf, putOnScreens};
        const auto restore = qScopeGuard([&] {
            Label::screen() = real;
            screens().clear();
        });
        OverlayFixture shown, fresh;
        QVERIFY(startOnPatternedPicture(shown, 200, 140));
        QVERIFY(startOnPatternedPicture(fresh, 200, 140));
        for (OverlayFixture* f : {&shown, &fresh}) {
            play(f->sel(), script);
            f->tickAt(from.addSecs(-1));
            flushPaints();
        }
        QImage& screen = screens()[&shown.box()];
        screen = shown.box().grab().toImage().convertToFormat(QImage::Format_RGB32);
        int changed = 0;
        for (int i = 0; i < seconds; ++i) {
            const QDateTime at = from.addSecs(i);
            const QImage before = screen;
            shown.tickAt(at);
            fresh.tickAt(at);
            const QImage expected =
                fresh.box().grab().toImage().convertToFormat(QImage::Format_RGB32);
            QVERIFY2(screen == expected, qPrintable(at.toString(Qt::ISODate)));
            changed += screen != before;
        }
        QCOMPARE(changed, seconds);
    }

    // A shrunk picture smaller than the grid cuts the calendar off at its edges.
    void smallPictureCutsTheGridOff() {
        OverlayFixture f;
        QVERIFY(startOnFlatPicture(f, 100, 60));
        P_Box& box = f.box();
        f.sel().Option5.click();
        QCOMPARE(box.size(), QSize(100, 60));
        QVERIFY(box.Label4[6].isVisible());
        QVERIFY(box.Label4[6].visibleRegion().isEmpty());  // left 144: beyond the right edge
        QVERIFY(box.Label4[35].visibleRegion().isEmpty()); // top 104: below the bottom edge
        // Left 96, top 40: four columns of it remain.
        QCOMPARE(box.Label4[11].visibleRegion().boundingRect(), QRect(0, 0, 4, 17));
    }

    void designFont() {
        // The design face where installed, else a face that writes Japanese in its Japanese
        // forms; which one fontconfig ranks first the layout tests under Xvfb cover.
        const QStringList installed = japaneseUiFaces();
        if (!installed.isEmpty() && installed.first() != QStringLiteral("ＭＳ Ｐゴシック")) {
            QVERIFY(QFontDatabase::writingSystems(installed.first())
                        .contains(QFontDatabase::Japanese));
            QVERIFY(!installed.first().contains(QRegularExpression("\\b(HK|TC|SC|KR)$")));
        }
        OverlayFixture f;
        QVERIFY(f.startAt(kFriday));
        P_Box& box = f.box();
        std::vector<const Label*> all{&box.Label1, &box.Label2};
        for (const Label& l : box.Label3)
            all.push_back(&l);
        for (const Label& l : box.Label4)
            all.push_back(&l);
        for (const Label* l : all) {
            QCOMPARE(l->fontSize(), 9.0);
            QVERIFY(l->font().bold());
            if (!installed.isEmpty())
                QCOMPARE(QFontInfo(l->font()).family(), installed.first());
        }
        if (installed.isEmpty())
            QSKIP("no face that writes Japanese is installed");
    }

    // The clock runs all day: a tick that changes no caption paints nothing, and a new second
    // paints within the time label's rectangle alone.
    void tickRepaintsOnlyWhatChanged() {
        OverlayFixture f;
        QVERIFY(startOnFlatPicture(f, 200, 140));
        P_Box& box = f.box();
        f.tickAt(kFriday);
        flushPaints();
        PaintLog log;
        log.watch(&box);

        f.tickAt(kFriday.addMSecs(200));
        f.tickAt(kFriday.addMSecs(400));
        flushPaints();
        QVERIFY(log.paints.empty());

        f.tickAt(kFriday.addSecs(1));
        flushPaints();
        QVERIFY(!log.paints.empty());
        // Labels under the time label repaint their part of its rectangle, as their glyphs may
        // reach into it.
        const QRect time = box.Label1.geometry();
        for (const auto& [w, rect] : log.paints) {
            const QRect inPicture = rect.translated(w->mapTo(&box.Picture1, QPoint()));
            QVERIFY2(time.contains(inPicture),
                     qPrintable(QStringLiteral("%1 painted %2,%3 %4x%5")
                                    .arg(w->metaObject()->className())
                                    .arg(inPicture.x()).arg(inPicture.y())
                                    .arg(inPicture.width()).arg(inPicture.height())));
        }
    }
};

QTEST_MAIN(RenderTest)
#include "test_render.moc"
