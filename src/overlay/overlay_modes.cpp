// The overlay's modes, colours and font, driven from the settings dialog's overlay group.
#include "picture/p_box.h"
#include "settings/bmp_sel.h"
#include "shell/app.h"

namespace gp {

namespace {

template <typename F> void forWeekdayCells(F f) {
    for (int row = 0; row < 6; ++row)
        for (int col = 1; col <= 5; ++col)
            f(row * 7 + col);
}

void showAll(P_Box& box, bool visible) {
    for (Label& l : box.Label3)
        l.setVisible(visible);
    for (Label& l : box.Label4)
        l.setVisible(visible);
}

void greenToday(P_Box& box) {
    for (Label& cell : box.Label4)
        if (cell.tag() == u"1")
            cell.setForeColor(color::Green);
}

// The time display's colour cycle, keyed by the time label's present colour.
OleColor nextClockColor(OleColor now) {
    switch (now) {
    case color::Red:
        return color::Orange;
    case color::Orange:
        return color::Yellow;
    case color::Yellow:
        return color::Green;
    case color::Green:
        return color::Cyan;
    case color::Cyan:
        return color::Blue;
    case color::Blue:
        return color::Black;
    case color::Black:
        return color::Silver;
    case color::Silver:
        return color::White;
    case color::White:
        return color::Magenta;
    case color::Magenta:
        return color::Red;
    default:
        return color::Silver;
    }
}

} // namespace

void bmp_sel::Option4_Click() {
    if (!Option4.value())
        return;
    P_Box& box = *m_app.box;
    box.Label1.setForeColor(color::Black);
    box.Label2.setForeColor(color::Black);
    box.Label1.setVisible(true);
    box.Label2.setAlignment(Align::Left);
    box.Label2.setVisible(true);
    Command3.setEnabled(true);
    Check3.setEnabled(true);
    showAll(box, false);
}

void bmp_sel::Option5_Click() {
    if (!Option5.value())
        return;
    P_Box& box = *m_app.box;
    box.Label1.setVisible(false);
    Check3.setValue(0);
    box.Label2.setAlignment(Align::Center);
    box.Label2.setVisible(true);
    Command3.setEnabled(true);
    Check3.setEnabled(false);
    showAll(box, true);
    box.Label2.setForeColor(color::Black);
    for (int i = 1; i <= 5; ++i)
        box.Label3[size_t(i)].setForeColor(color::Black);
    forWeekdayCells([&](int i) { box.Label4[size_t(i)].setForeColor(color::Black); });
    greenToday(box);
}

void bmp_sel::Option6_Click() {
    if (!Option6.value())
        return;
    P_Box& box = *m_app.box;
    box.Label1.setVisible(false);
    box.Label2.setVisible(false);
    Command3.setEnabled(false);
    Check3.setEnabled(false);
    showAll(box, false);
}

void bmp_sel::Command3_Click() {
    P_Box& box = *m_app.box;
    if (Option4.value()) {
        const OleColor c = nextClockColor(box.Label1.foreColor());
        box.Label1.setForeColor(c);
        box.Label2.setForeColor(c);
        return;
    }
    const OleColor c = box.Label2.foreColor() == color::White ? color::Black : color::White;
    box.Label2.setForeColor(c);
    for (int i = 1; i <= 5; ++i)
        box.Label3[size_t(i)].setForeColor(c);
    forWeekdayCells([&](int i) { box.Label4[size_t(i)].setForeColor(c); });
    greenToday(box);
}

void bmp_sel::Check3_Click() {
    P_Box& box = *m_app.box;
    const bool large = Check3.value() == 1;
    Label& time = box.Label1;
    Label& date = box.Label2;
    time.setFontSize(large ? 18 : 9);
    time.setHeight(large ? 25 : 17);
    time.setWidth(large ? 97 : 53);
    time.setTop(large ? 20 : 11);
    date.setFontSize(large ? 18 : 9);
    date.setHeight(large ? 25 : 17);
    date.setLeft(large ? 6 : 4);
}

} // namespace gp
