#pragma once
// The borderless picture window: the hidden image holder Picture2, the visible display area
// Picture1 with the overlay's labels, the clock timer and the reappear timer.
#include "platform/form.h"

#include <QPoint>

#include <array>
#include <cstdint>

namespace gp {

class App;

class P_Box final : public Form {
public:
    explicit P_Box(App& app);

    Timer Timer2; // the clock, every 200 ms from load to exit
    PictureBox Picture2;
    Timer Timer1; // the reappear timer, 100 ms while hidden after a touch
    PictureBox Picture1;
    std::array<Label, 42> Label4; // day cells
    std::array<Label, 7> Label3;  // weekday names
    Label Label2;                 // date
    Label Label1;                 // time

    void LOAD_DAY();
    void Timer1_Timer();
    // The pointer over the picture's rectangle, or over the window where the window manager
    // keeps it instead.
    bool onPicture(QPoint p) const;
    void Timer2_Timer();
    // Out of the pointer's way at once, back after the erase time once the pointer at has left.
    void slipAway(QPoint at);

    // The mouse handlers shared by the picture and every overlay label (x, y in pixels).
    void MouseDown(int button, int shift, float x, float y);
    void MouseMove(int button, int shift, float x, float y);
    void MouseUp(int button, int shift, float x, float y);

    std::int16_t grab_x = 0;   // pixels, relative to the pressed control
    std::int16_t grab_y = 0;   // pixels
    std::int16_t dragging = 0; // 1 from a press to its release
    QString last_date;         // the date text at the last clock tick
    QPoint touch_point;        // screen pixels: a freezing pointer at the last touch
    QString shownFile;         // the picture in Picture1, for the messages about it

protected:
    void Form_Load() override;
    void pointerEntered() override;

private:
    // Ticks of Timer1 in a row at which a pointer that freezes where it was last seen stood
    // still; at kStillTicks it counts as gone.
    static constexpr int kStillTicks = 10;
    int m_stillTicks = 0;
    QPoint m_lastSeen; // screen pixels, at the last tick
    void buildOverlay();
    // The 100-ms ticks of the erase time that only count.
    int eraseTicks() const;
    // The window system gave no surface to paint the picture on.
    void pictureCannotBeShown();
    void overlayStartState();
    App& m_app;
};

} // namespace gp
