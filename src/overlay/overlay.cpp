// The clock and calendar overlay of the picture window: its labels, the month grid and the
// clock tick.
#include "overlay/calendar.h"
#include "picture/p_box.h"
#include "platform/clock_text.h"
#include "platform/platform.h"
#include "shell/app.h"

namespace gp {

namespace {

constexpr Scale kPixels{1.0, 1.0};

// Columns 1 to 5 (Monday to Friday) of the grid, row by row.
template <typename F> void forWeekdayCells(F f) {
    for (int row = 0; row < 6; ++row)
        for (int col = 1; col <= 5; ++col)
            f(row * 7 + col);
}

} // namespace

void P_Box::buildOverlay() {
    auto wire = [this](Label& l) {
        l.mouse = {[this](int b, int s, float x, float y) { MouseDown(b, s, x, y); },
                   [this](int b, int s, float x, float y) { MouseMove(b, s, x, y); },
                   [this](int b, int s, float x, float y) { MouseUp(b, s, x, y); }};
        l.setTransparent(true);
        l.setDesignFont(9, true);
    };
    for (int i = 0; i < 42; ++i) {
        Label& cell = Label4[size_t(i)];
        const int col = i % 7, row = i / 7;
        cell.init(&Picture1, kPixels, float(24 * col), float(24 + 16 * row), 25, 17,
                  QString::number(i));
        wire(cell);
        cell.setAlignment(Align::Center);
        cell.setForeColor(col == 0 ? color::Red : col == 6 ? color::Blue : color::SysButtonText);
    }
    static const char* const names[7] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
    for (int i = 0; i < 7; ++i) {
        Label& day = Label3[size_t(i)];
        day.init(&Picture1, kPixels, float(24 * i), 11, 25, 17, QString::fromLatin1(names[i]));
        wire(day);
        day.setAlignment(Align::Center);
        day.setForeColor(i == 0 ? color::Red : i == 6 ? color::Blue : color::SysButtonText);
    }
    Label2.init(&Picture1, kPixels, 4, 0, 157, 17, QStringLiteral("Label2"));
    wire(Label2);
    Label2.setAlignment(Align::Left);
    Label2.setForeColor(color::SysWindowText);
    Label1.init(&Picture1, kPixels, 0, 11, 53, 17, QStringLiteral("Label1"));
    wire(Label1);
    Label1.setAlignment(Align::Right);
    Label1.setForeColor(color::SysWindowText);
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
    const QString abbrev = weekdayAbbrev(today);
    const int w = calendar::weekdayColumn(reinterpret_cast<const char16_t*>(abbrev.utf16()), int(abbrev.size()));
    const int d = dayOfMonth(today);
    const int f = calendar::firstColumn(w, d);
    const int n = calendar::daysInMonth(monthOf(today), yearOf(today));

    for (Label& cell : Label4) {
        cell.setCaption(QString());
        cell.setTag(QStringLiteral("0"));
    }
    for (int i = 1; i <= 5; ++i)
        Label3[size_t(i)].setForeColor(color::Black);
    forWeekdayCells([this](int i) { Label4[size_t(i)].setForeColor(color::Black); });
    for (int row = 0; row < 6; ++row) {
        Label4[size_t(row * 7)].setForeColor(color::Red);
        Label4[size_t(row * 7 + 6)].setForeColor(color::Blue);
    }
    for (int k = 1; k <= n; ++k) {
        Label& cell = Label4[size_t(f + k - 1)];
        if (k == d) {
            cell.setTag(QStringLiteral("1"));
            cell.setForeColor(color::Green);
        }
        cell.setCaption(QString::number(k));
    }
}

void P_Box::Timer2_Timer() {
    const QDateTime now = platform().now();
    const QString date = dateText(now);
    Label1.setCaption(timeText(now));
    Label2.setCaption(date);
    if (last_date != date)
        LOAD_DAY();
    last_date = date;
}

} // namespace gp
