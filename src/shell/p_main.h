#pragma once
// The control window: product name, version, attribution, a picture and four buttons.
#include "platform/form.h"

#include <QPointF>

#include <optional>

class QPainter;
class QRectF;

namespace gp {

class App;

// The 71 x 69 picture of the control window, drawn by the program in 256 colours.
QImage controlPicture();
// The same picture drawn into any rectangle: the program's icon and its sample landscape.
void drawControlPicture(QPainter& painter, const QRectF& area);

// Starts reading the picture that the settings file commits, where start-up shows it at its own
// size, while the windows are built: start-up's load of it takes the reading over.
void readPictureAhead(Platform& platform);

class P_main final : public Form {
public:
    explicit P_main(App& app);

    Label Label1, Label2, Label3;
    ImageBox Image1;
    CommandButton Command2, Command1, Command3, Command4;

    void Command1_Click(); // "ＯＫ": commit an open dialog, picture above all, tuck away
    void Command2_Click(); // "設定変更": open the settings dialog
    void Command3_Click(); // "？": open the help window
    void Command4_Click(); // "終了"
    // Where a failed save is told: in a box that lets the user try again or quit anyway, or,
    // where no box can be shown (a signal, the session's end, the X server gone), on stderr.
    enum class SaveReport { Box, StandardError };
    void P_Unload(SaveReport report = SaveReport::Box);
    // What P_Unload writes, written without ending (also for the session manager's request to
    // save), a failure told as `report` says; true when it was written.
    bool saveSettings(SaveReport report);

    // The picture window's rectangle in pixels, as SetWindowPos takes it.
    struct Rect {
        int x, y, cx, cy;
    };
    Rect pictureRect() const;

protected:
    void Form_Load() override;
    void Form_Unload() override;
    void Form_Resize() override;
    // Destroyed by another program: as the close box, the shut-down runs and saves, though no
    // box can be shown for it.
    void Form_DestroyedFromOutside() override { P_Unload(SaveReport::StandardError); }
    void frameArrivedLate() override;

  private:
    void readSettings();
    // No settings file yet: the sample picture that comes with the program, where there is one.
    void showSampleOnFirstStart();
    void centre();
    // The picture above all windows (when one is set) and touch-to-hide armed.
    void tuckAway();
    App& m_app;
    bool m_unloading = false;
    bool m_askingAboutSave = false; // the box about a failed save is open
};

} // namespace gp
