#pragma once
// Controls that behave as the program expects: positions and sizes in the units of their
// container (twips on a form, pixels inside a picture area), and a value set by the program
// raises the control's change or click handler, nested, before the setter returns.
#include "platform/color.h"
#include "platform/fonts.h"
#include "platform/held_reading.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QElapsedTimer>
#include <QGroupBox>
#include <QImage>
#include <QLabel>
#include <QListWidget>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollBar>
#include <QSet>
#include <QStringList>
#include <QTextLayout>
#include <QTimer>
#include <QWidget>
#include <QWindow>

#include <functional>
#include <memory>
#include <vector>

class QPainter;

namespace gp {

class Platform;

// Units per pixel of a container: the screen's twips per pixel on a form, 1 in a picture area.
struct Scale {
    double x = 1.0;
    double y = 1.0;
};

// Disabled captions on the program's forms: a grey that keeps a contrast of 4.4 to 1 against
// the silver back colour, etched with a white shadow one pixel down and right.
inline constexpr OleColor kDisabledText = 0x00505050;
// Draws disabled captions etched, on every control; called once, before the first window.
void installDesktopLook();
// Fits the font of every caption under root to its control, once, after the captions are set.
void fitCaptions(QWidget* root);
// Fits the labels under root that were hidden when their fitting was asked for.
void fitHiddenLabels(QWidget* root);

// Position and size of a control in its container's units. What reaches the screen is whole
// pixels; sizes read back give what was actually taken, positions keep what was set.
class Geometry {
public:
    void attach(QWidget* self, Scale scale) {
        m_self = self;
        m_scale = scale;
    }
    // Puts the control into its container at a place and size in the container's units.
    void place(QWidget* self, QWidget* parent, Scale scale, float l, float t, float w, float h) {
        self->setParent(parent);
        attach(self, scale);
        setBounds(l, t, w, h);
    }
    float left() const { return m_left; }
    float top() const { return m_top; }
    float width() const { return float(m_self->width() * m_scale.x); }
    float height() const { return float(m_self->height() * m_scale.y); }
    void setLeft(float v) { m_left = v, apply(); }
    void setTop(float v) { m_top = v, apply(); }
    void setWidth(float v) { m_width = v, apply(); }
    void setHeight(float v) { m_height = v, apply(); }
    void setBounds(float l, float t, float w, float h) {
        m_left = l, m_top = t, m_width = w, m_height = h;
        apply();
    }
    Scale scale() const { return m_scale; }
    // The whole pixels that a width and height set in the container's units turn into.
    QSize pixelsFor(float w, float h) const;

protected:
    ~Geometry() = default;
    // Raised after each change of place or size, also while the control is hidden, when Qt
    // holds its resize event back until the control is shown.
    virtual void geometryApplied() {}

private:
    void apply();

    QWidget* m_self = nullptr;
    Scale m_scale;
    float m_left = 0, m_top = 0, m_width = 0, m_height = 0; // container units
};

// Mouse events report the pressed button, the shift state and the position in pixels from the
// top-left corner of the control that raises them.
struct MouseHandlers {
    std::function<void(int button, int shift, float x, float y)> down, move, up;
};

enum class Align { Left = 0, Right = 1, Center = 2 };

class Label final : public QLabel, public Geometry {
public:
    using Geometry::height;
    using Geometry::width;
    Label() = default;
    void init(QWidget* parent, Scale scale, float l, float t, float w, float h,
              const QString& caption = {});

    QString caption() const { return m_caption; }
    void setCaption(const QString& c);
    OleColor foreColor() const { return m_fore; }
    void setForeColor(OleColor c);
    OleColor backColor() const { return m_back; }
    void setBackColor(OleColor c);
    bool transparent() const { return m_transparent; }
    void setTransparent(bool t);
    void setBorder(bool single);
    QString tag() const { return m_tag; }
    void setTag(const QString& t) { m_tag = t; }
    Align alignment() const { return m_align; }
    void setAlignment(Align a);
    // The size asked for; the font drawn may be narrowed or stepped down to fit the label.
    double fontSize() const { return m_fitOn ? m_baseFont.pointSizeF() : font().pointSizeF(); }
    void setFontSize(double points);
    void setDesignFont(double points, bool bold) { setFont(designFont(points, bold)); }
    // The texts the label's font is fitted to, whatever caption it shows: the widest text that
    // the label is laid out for ("88:88:88" for a clock). Without them, the caption at the
    // window's load.
    void setFitTexts(const QStringList& texts);
    // The caption at the window's load, within room pixels of width when given.
    void fitCaption(int room = -1);
    // A label hidden by the program is fitted when it is shown, or by this; the same font.
    void fitIfHidden();
    void setVisible(bool visible) override;
    // A changed caption is sent to the screen at once, without a repaint of the window: for the
    // clock's labels, which change every second over a picture that does not.
    void setPutsAtOnce(bool on) { m_putsAtOnce = on; }

    MouseHandlers mouse;

protected:
    void mousePressEvent(QMouseEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;
    void paintEvent(QPaintEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;
    void changeEvent(QEvent* e) override;
    bool eventFilter(QObject* watched, QEvent* e) override;
    void geometryApplied() override { refit(); }

private:
    void showCaption();
    void applyPalette();
    void drawCaption(QPainter& p) const;
    QRect inkBounds() const;
    void refit();
    void fitNow();
    void forgetLayout();

    QString m_caption;
    QString m_tag;
    OleColor m_fore = color::SysButtonText;
    OleColor m_back = color::SysButtonFace;
    bool m_transparent = false;
    Align m_align = Align::Left;
    // The pixels that a transparent label's glyphs cover, found when a neighbour's repaint
    // first reaches under the label, and kept while caption, font, size and alignment stay.
    QRect m_ink;
    bool m_inkKnown = false;
    // The caption laid out and shaped, kept under the same conditions: the clock's labels are
    // drawn again every second, mostly with the text they had.
    mutable std::unique_ptr<QTextLayout> m_layout;
    QFont m_baseFont; // as set, before fitting
    QStringList m_fitTexts;
    int m_fitRoom = -1; // pixels, or -1 for the label's own width
    bool m_fitOn = false;
    bool m_fitting = false;
    bool m_fitWaits = false; // asked for while the label was hidden
    bool m_putsAtOnce = false;
    // The screen shows a caption that the window's backing store does not have yet; the window
    // watched for the expose that would show the store.
    bool m_storeBehind = false;
    QPointer<QWindow> m_exposeWatched;
};

class CommandButton final : public QPushButton, public Geometry {
public:
    using Geometry::height;
    using Geometry::width;
    CommandButton() = default;
    void init(QWidget* parent, Scale scale, float l, float t, float w, float h,
              const QString& caption);
    std::function<void()> onClick;
};

// An image control: a fixed picture at its design size.
class ImageBox final : public QLabel, public Geometry {
public:
    using Geometry::height;
    using Geometry::width;
    ImageBox() = default;
    void init(QWidget* parent, Scale scale, float l, float t, float w, float h,
              const QImage& picture);
};

// A picture area with an optional persistent backing image. While persistent drawing is on,
// the drawing surface is the backing image; it stays as the area's background when the
// switch goes off, and the area is repainted from it.
class PictureBox final : public QWidget, public Geometry {
public:
    using Geometry::height;
    using Geometry::width;
    PictureBox() = default;
    void init(QWidget* parent, Scale scale, float l, float t, float w, float h);

    OleColor backColor() const { return m_back; }
    void setBackColor(OleColor c);
    bool autoRedraw() const { return m_autoRedraw; }
    void setAutoRedraw(bool on);
    // The drawing surface; only the persistent image can be drawn on here.
    QImage* hDC();
    const QImage& image() const;
    // While persistent drawing is on, a picture of the surface's own size and format replaces
    // the whole surface and shares its pixels, as a copy of it would; false when it does not fit.
    // A picture that holds only the part `drawn` of a fresh surface has the rest made blank.
    bool drawWhole(QImage picture, const QRect& drawn = {});
    // Draws over the part `drawn` of the persistent image with draw(surface), which writes every
    // pixel of that part when it returns true: a fresh surface is not filled there first, and
    // its pages are first touched by the drawing. Where the drawing fails, the part is blank.
    template <typename Draw> bool drawOver(const QRect& drawn, const Draw& draw) {
        if (!m_autoRedraw)
            return false;
        const bool fresh = m_fresh;
        QImage* surface = surfaceOver(drawn);
        if (draw(surface))
            return true;
        if (fresh)
            blankPart(drawn);
        return false;
    }
    // A picture area that sizes itself to its picture: the picture becomes the persistent
    // image and the area takes the picture's size.
    void setPicture(QImage picture);
    // Scale width and height: pixels.
    int scaleWidth() const { return QWidget::width(); }
    int scaleHeight() const { return QWidget::height(); }

    MouseHandlers mouse;

protected:
    void paintEvent(QPaintEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;
    void enterEvent(QEnterEvent* e) override;
    bool eventFilter(QObject* watched, QEvent* e) override;
    void childEvent(QChildEvent* e) override;

private:
    void freshImage();
    QRegion seenRegion() const;
    void fillFresh() const;
    QImage* surfaceOver(const QRect& drawn);
    void blankPart(const QRect& part);

    OleColor m_back = color::SysWindow;
    bool m_autoRedraw = false;
    // The persistent image, or what was left of it as the background. A fresh one is only
    // made when it is first looked at: a picture drawn over all of it makes the fill wasted.
    mutable QImage m_image;
    mutable bool m_fresh = false;
    QSize m_freshSize;
    QColor m_freshColour;
    // What the backing store holds up to date: only the part on the screens is painted, so a
    // picture far larger than the screen costs no more to show than the screen does.
    QRegion m_painted;
    // The part of the backing store that still holds this area's own pixels, untouched by any
    // other widget since: the store keeps them while the window is hidden, so a window shown
    // again after a touch does not paint them again. Valid only for what they were painted from.
    struct Source {
        const QBackingStore* store = nullptr;
        QSize storeSize;
        QPoint at;
        qint64 image = 0;
        bool fresh = false;
        QRgb colour = 0;
        bool operator==(const Source&) const = default;
    };
    Source source() const;
    void watchOthers();
    void othersPainted(const QWidget* w, const QRegion& r);
    QRegion m_kept;
    Source m_keptFrom;
    QSet<const QObject*> m_watched;
    // Set when a widget may have joined the window since the last look.
    bool m_othersChanged = true;
};

// A timer whose interval 0 stops it.
class Timer final : public QObject {
public:
    Timer();
    int interval() const { return m_interval; }
    void setInterval(int ms);
    // A timer that may fire a little late, so the system can batch its wake-ups with others'.
    void setCoarse() { m_timer.setTimerType(Qt::CoarseTimer); }
    // For a timer whose ticks matter only when what they show can change: each wake-up is put
    // where `msToNext` says the next change comes, instead of one every interval. interval()
    // still reads the interval set, and 0 still stops it.
    void setWakeAt(std::function<int()> msToNext);
    // Milliseconds until the next tick is due; -1 when stopped.
    int msToWake() const { return m_timer.remainingTime(); }
    // Raises a tick as the event loop would; tests step time with it.
    void fire();
    std::function<void()> onTimer;

private:
    void arm();

    QTimer m_timer;
    int m_interval = 0;
    std::function<int()> m_msToNext;
};

class OptionButton;

// Option buttons of one exclusive group.
struct OptionGroup {
    std::vector<OptionButton*> buttons;
};

class OptionButton final : public QRadioButton, public Geometry {
public:
    using Geometry::height;
    using Geometry::width;
    OptionButton() = default;
    void init(QWidget* parent, Scale scale, float l, float t, float w, float h,
              const QString& caption, OptionGroup& group);
    bool value() const { return m_value; }
    // Selecting a button that was not selected deselects the others of its group and raises
    // its Click; deselecting, or selecting the selected one, raises nothing.
    void setValue(bool v);
    std::function<void()> onClick;

protected:
    void nextCheckState() override { setValue(true); }

private:
    OptionGroup* m_group = nullptr;
    bool m_value = false;
};

class CheckBox final : public QCheckBox, public Geometry {
public:
    using Geometry::height;
    using Geometry::width;
    CheckBox() = default;
    void init(QWidget* parent, Scale scale, float l, float t, float w, float h,
              const QString& caption);
    int value() const { return m_value; } // 0 unchecked, 1 checked
    void setValue(int v);                  // raises Click when the value changes
    std::function<void()> onClick;

protected:
    void nextCheckState() override { setValue(m_value ? 0 : 1); }

private:
    int m_value = 0;
};

class HScrollBar final : public QScrollBar, public Geometry {
public:
    using Geometry::height;
    using Geometry::width;
    HScrollBar() = default;
    void init(QWidget* parent, Scale scale, float l, float t, float w, float h, int min, int max,
              int value);
    int value() const { return m_value; }
    void setValue(int v); // kept within min and max; raises Change when the value changes
    std::function<void()> onChange;

protected:
    void keyPressEvent(QKeyEvent* e) override;
    void paintEvent(QPaintEvent* e) override;

private:
    int m_value = 0;
};

class Frame final : public QGroupBox, public Geometry {
public:
    using Geometry::height;
    using Geometry::width;
    Frame() = default;
    void init(QWidget* parent, Scale scale, float l, float t, float w, float h,
              const QString& caption);

protected:
    bool event(QEvent* e) override;

private:
    QString m_title; // until the frame is first polished
};

// Decoration: a rounded rectangle whose border is drawn inside its bounds; takes no input.
class Shape final : public QWidget, public Geometry {
public:
    using Geometry::height;
    using Geometry::width;
    Shape() = default;
    void init(QWidget* parent, Scale scale, float l, float t, float w, float h);

protected:
    void paintEvent(QPaintEvent* e) override;
};

// The names of a folder's entries that can be opened again by name.
QStringList openableNames(const QDir& dir, QStringList names);

// Drives map onto the mounted file systems' roots.
class DriveListBox final : public QComboBox, public Geometry {
public:
    using Geometry::height;
    using Geometry::width;
    DriveListBox() = default;
    void init(QWidget* parent, Scale scale, float l, float t, float w, float h,
              const Platform& platform);
    QString drive() const { return m_drive; }
    // False when no drive of that name exists. Raises Change, also for the current drive.
    bool setDrive(const QString& drive);
    // Reads the drives again, keeping the current one selected.
    void refresh();
    QString tagText; // a free text attached to the control
    std::function<void()> onChange;

    // The drive that holds a path: the longest root among the drives that the path lies in.
    static QString driveOf(const QStringList& drives, const QString& path);
    void showPopup() override;

private:
    QStringList items() const;
    const Platform* m_platform = nullptr;
    QString m_drive;
};

// Shows the folders from the root down to the current one, then its subfolders.
class DirListBox final : public QListWidget, public Geometry, public HoldsReading {
public:
    using Geometry::height;
    using Geometry::width;
    DirListBox() = default;
    void init(QWidget* parent, Scale scale, float l, float t, float w, float h,
              const Platform& platform);
    QString path() const { return m_path; }
    // False when the folder cannot be opened (missing, not a folder, drive not ready). Raises
    // Change, also when the folder is the current one, which is then read again.
    bool setPath(const QString& path);
    std::function<void()> onChange;
    // Typing a folder's first letters moves to it, as in the file list.
    void keyboardSearch(const QString& search) override;
    // The held reading is in the list.
    void settle();

protected:
    void showEvent(QShowEvent* e) override;

private:
    void refill();
    void fill(const QStringList& subfolders);
    const Platform* m_platform = nullptr;
    QString m_path;
    QStringList m_entries; // full path of each row
    QString m_typed;
    QElapsedTimer m_typedAt;
};

// The files of a folder that match a pattern, in name order, regardless of case.
class FileListBox final : public QListWidget, public Geometry, public HoldsReading {
public:
    using Geometry::height;
    using Geometry::width;
    FileListBox() = default;
    void init(QWidget* parent, Scale scale, float l, float t, float w, float h,
              const QString& pattern);
    QString path() const { return m_path; }
    // Refills the list with no entry selected and raises nothing. False when unreadable.
    bool setPath(const QString& path);
    QString pattern() const { return m_pattern; }
    // What the list holds. While its reading is held, each first settles it.
    int listCount() { return int(settled().size()); }
    int listIndex() { return settled(), m_index; }
    // Selecting an entry raises Click; an index outside the list is refused.
    bool setListIndex(int index);
    QString fileName() { return listIndex() >= 0 ? m_names[m_index] : QString(); }
    QString entry(int i) { return settled().value(i); }
    std::function<void()> onClick;
    // The held reading is in the list.
    void settle();

protected:
    void focusInEvent(QFocusEvent* e) override;
    void showEvent(QShowEvent* e) override;

private:
    const QStringList& settled() {
        settle();
        return m_names;
    }
    void fill(QStringList names);

    QString m_path;
    QString m_pattern;
    QStringList m_names;
    int m_index = -1;
};

} // namespace gp
