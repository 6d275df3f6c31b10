// The clock and calendar overlay of the picture window: its labels, the month grid and the
// clock tick.
#include "overlay/calendar.h"
#include "overlay/overlay_scheme.h"
#include "picture/p_box.h"
#include "platform/clock_text.h"
#include "platform/platform.h"
#include "shell/app.h"

namespace gp {

namespace {

// Inside Picture1 the overlay is laid out in pixels.
constexpr Scale kPixels{1.0, 1.0};

// The design colour of a label in a grid column: red Sunday, blue Saturday, the toolkit's
// default between them.
constexpr OleColor designColumnColor(int column) {
    return column == 0 ? color::Red : column == 6 ? color::Blue : color::SysButtonText;
}

} // namespace

namespace overlay {

void paintWeekdays(P_Box& box, OleColor c) {
    for (int i = 1; i <= 5; ++i)
        box.Label3[size_t(i)].setForeColor(c);
    for (int row = 0; row < 6; ++row)
        for (int col = 1; col <= 5; ++col)
            box.Label4[size_t(row * 7 + col)].setForeColor(c);
}

void greenToday(P_Box& box) {
    for (Label& cell : box.Label4)
        if (cell.tag() == u"1")
            cell.setForeColor(color::Green);
}

} // namespace overlay

void P_Box::buildOverlay() {
    auto design = [this](Label& l, float left, float top, float width, const QString& caption,
                         Align align, OleColor fore) {
        l.init(&Picture1, kPixels, left, top, width, 17, caption);
        l.mouse = {[this](int b, int s, float x, float y) { MouseDown(b, s, x, y); },
                   [this](int b, int s, float x, float y) { MouseMove(b, s, x, y); },
                   [this](int b, int s, float x, float y) { MouseUp(b, s, x, y); }};
        l.setTransparent(true);
        l.setDesignFont(9, true);
        l.setAlignment(align);
        l.setForeColor(fore);
    };
    for (int i = 0; i < 42; ++i) {
        const int col = i % 7, row = i / 7;
        design(Label4[size_t(i)], float(24 * col), float(24 + 16 * row), 25, QString::number(i),
               Align::Center, designColumnColor(col));
    }
    static const char* const names[7] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
    for (int i = 0; i < 7; ++i)
        design(Label3[size_t(i)], float(24 * i), 11, 25, QString::fromLatin1(names[i]),
               Align::Center, designColumnColor(i));
    // The clock's labels hold a reference to the system colour, not its value, so that the
    // first colour change finds no colour of its cycle.
    design(Label2, 4, 0, 157, QStringLiteral("Label2"), Align::Left, color::SysWindowText);
    design(Label1, 0, 11, 53, QStringLiteral("Label1"), Align::Right, color::SysWindowText);
    // Each kind of label is fitted to the widest text it shows, so that a substitute face wider
    // than the design face keeps to the layout; the weekdays share one fitted font.
    Label1.setFitTexts({QStringLiteral("88:88:88")});
    Label2.setFitTexts({QStringLiteral("88-88-8888")});
    Label1.setPutsAtOnce(true);
    Label2.setPutsAtOnce(true);
    // The weekdays and the month grid stay hidden until a calendar mode shows them, and are
    // fitted then or once the first frame is up.
    QStringList weekdays;
    for (const char* n : names)
        weekdays << QString::fromLatin1(n);
    for (Label& l : Label3) {
        l.setVisible(false);
        l.setFitTexts(weekdays);
    }
    for (Label& l : Label4) {
        l.setVisible(false);
        l.setFitTexts({QStringLiteral("88")});
    }
}

void P_Box::overlayStartState() {
    Label1.setVisible(true);
    Label2.setAlignment(Align::Left);
    Label2.setVisible(true);
    for (Label& l : Label3)
        l.setVisible(false);
    for (Label& l : Label4) {
        l.setCaption(QString());
        l.setVisible(false);
    }
}

void P_Box::LOAD_DAY() {
    // One reading of the clock serves every part of the date.
    const QDate today = platform().now().date();
    const int w = calendar::weekdayColumn(weekdayAbbrev(today));
    const int d = dayOfMonth(today);
    const int f = calendar::firstColumn(w, d);
    const int n = calendar::daysInMonth(monthOf(today), yearOf(today));

    for (Label& cell : Label4) {
        cell.setCaption(QString());
        cell.setTag(QStringLiteral("0"));
    }
    overlay::paintWeekdays(*this, color::Black);
    for (int row = 0; row < 6; ++row)
        Label4[size_t(row * 7)].setForeColor(color::Red);
    for (int row = 0; row < 6; ++row)
        Label4[size_t(row * 7 + 6)].setForeColor(color::Blue);
    for (int k = 1; k <= n; ++k) {
        Label& cell = Label4[size_t(f + k - 1)];
        // Green after the column colours, so that a Sunday or Saturday today shows as today.
        if (k == d) {
            cell.setTag(QStringLiteral("1"));
            cell.setForeColor(color::Green);
        }
        cell.setCaption(QString::number(k));
    }
}

void P_Box::Timer2_Timer() {
    // One reading gives both texts, so that the time and the date never straddle midnight.
    const QDateTime now = platform().now();
    const QString date = dateText(now);
    Label1.setCaption(timeText(now));
    Label2.setCaption(date);
    if (last_date != date)
        LOAD_DAY();
    last_date = date;
}

} // namespace gp
