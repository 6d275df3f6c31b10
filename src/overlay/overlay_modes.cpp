// The overlay's modes, colours and font, driven from the settings dialog's overlay group.
#include "overlay/overlay_scheme.h"
#include "picture/p_box.h"
#include "settings/bmp_sel.h"
#include "shell/app.h"

#include <array>
#include <utility>

namespace gp {

namespace {

void showGrid(P_Box& box, bool visible) {
    for (Label& l : box.Label3)
        l.setVisible(visible);
    for (Label& l : box.Label4)
        l.setVisible(visible);
}

// The time display's colour cycle, keyed by the time label's present colour.
constexpr std::array<std::pair<OleColor, OleColor>, 10> kClockCycle{{
    {color::Red, color::Orange},
    {color::Orange, color::Yellow},
    {color::Yellow, color::Green},
    {color::Green, color::Cyan},
    {color::Cyan, color::Blue},
    {color::Blue, color::Black},
    {color::Black, color::Silver},
    {color::Silver, color::White},
    {color::White, color::Magenta},
    {color::Magenta, color::Red},
}};

OleColor nextClockColor(OleColor now) {
    for (const auto& [from, to] : kClockCycle)
        if (from == now)
            return to;
    // The system colour that the labels start with is not in the cycle.
    return color::Silver;
}

// The date label and the Monday-to-Friday part of the grid in one colour, today still green.
void paintCalendar(P_Box& box, OleColor c) {
    box.Label2.setForeColor(c);
    overlay::paintWeekdays(box, c);
    overlay::greenToday(box);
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
    showGrid(box, false);
}

void bmp_sel::Option5_Click() {
    if (!Option5.value())
        return;
    P_Box& box = *m_app.box;
    box.Label1.setVisible(false);
    // Clearing a checked box runs its Click here, nested: the normal font returns before the
    // date label is centred.
    Check3.setValue(0);
    box.Label2.setAlignment(Align::Center);
    box.Label2.setVisible(true);
    Command3.setEnabled(true);
    Check3.setEnabled(false);
    showGrid(box, true);
    paintCalendar(box, color::Black);
}

void bmp_sel::Option6_Click() {
    if (!Option6.value())
        return;
    P_Box& box = *m_app.box;
    box.Label1.setVisible(false);
    box.Label2.setVisible(false);
    Command3.setEnabled(false);
    Check3.setEnabled(false);
    showGrid(box, false);
}

void bmp_sel::Command3_Click() {
    P_Box& box = *m_app.box;
    if (Option4.value()) {
        const OleColor c = nextClockColor(box.Label1.foreColor());
        box.Label1.setForeColor(c);
        box.Label2.setForeColor(c);
        return;
    }
    paintCalendar(box, box.Label2.foreColor() == color::White ? color::Black : color::White);
}

void bmp_sel::Check3_Click() {
    struct FontSet {
        double points;
        float timeHeight, timeWidth, timeTop; // pixels
        float dateHeight, dateLeft;           // pixels
    };
    static constexpr FontSet kNormal{9, 17, 53, 11, 17, 4};
    static constexpr FontSet kLarge{18, 25, 97, 20, 25, 6};
    const FontSet& s = Check3.value() == 1 ? kLarge : kNormal;
    P_Box& box = *m_app.box;
    box.Label1.setFontSize(s.points);
    box.Label1.setHeight(s.timeHeight);
    box.Label1.setWidth(s.timeWidth);
    box.Label1.setTop(s.timeTop);
    box.Label2.setFontSize(s.points);
    box.Label2.setHeight(s.dateHeight);
    box.Label2.setLeft(s.dateLeft);
}

} // namespace gp
