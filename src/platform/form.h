#pragma once
// A top-level window as the program expects it: position and size in twips, a load event that
// runs once before the window is first needed, and resize, activate and unload events.
#include "platform/color.h"
#include "platform/controls/controls.h"

#include <QAbstractNativeEventFilter>
#include <QResizeEvent>
#include <QTimer>
#include <QWidget>

#include <optional>
#include <utility>
#include <vector>

namespace gp {

class Platform;
namespace x11 {
struct WindowEvent;
}

enum class WindowState { Normal = 0, Minimized = 1, Maximized = 2 };

struct FormStyle {
    QString caption;
    OleColor backColor = color::SysButtonFace;
    bool frameless = false;   // no border and no title bar
    bool fixedBorder = true;  // the user cannot resize it
    bool minButton = false;
    bool maxButton = false;
    bool showInTaskbar = true;
    bool takesFocus = true;
    // The program minimises it although it shows no minimise button.
    bool minimizable = false;
    // A window of its own to the window manager: its own group, transient for no other window,
    // so that it is never minimised, raised or stacked together with the program's others.
    bool standsAlone = false;
    // On every workspace, not only on the one where it was shown.
    bool everyWorkspace = false;
    float clientWidth = 0;  // twips
    float clientHeight = 0; // twips
};

class Form : public QWidget {
public:
    Form(Platform& platform, const FormStyle& style);
    ~Form() override;

    Platform& platform() const { return m_platform; }
    Scale twips() const { return m_twips; }

    // Creates the window without showing it; Form_Load runs once, before the call returns.
    void load();
    bool loaded() const { return m_loaded; }
    // Closes the window: Form_Unload runs, the window is hidden and forgotten.
    void unload();

    // The window system's part of loading: the native window, the frame that the window
    // manager announces, the captions fitted. Once; showing the window does it at the latest.
    void prepareWindow();
    // Asks the window manager for the frame of the window now; prepareWindow() takes the answer,
    // which has come in meanwhile.
    void askFrame();

    void showForm(); // modeless: visible, brought forward and made active
    // Into or out of the above-all layer through the window manager, without re-creating the
    // window; kept while it is hidden. False where the window system offers no such state.
    bool setAboveOthers(bool above);
    void hideForm() { hide(); }
    // Out of sight at once, and back, for a window that gets out of the pointer's way: the
    // native window is unmapped and mapped again behind the toolkit's back where the window
    // system allows it, the toolkit keeping the window shown, its pixels and its state, and
    // spared the events of a withdrawal and a new mapping. Hidden and shown otherwise. Showing
    // or hiding the window brings it out of this state.
    void slipOut();
    void slipBack();
    // Shown to the user: visible in the toolkit's eyes and not slipped out of sight.
    bool isVisible() const { return QWidget::isVisible() && !m_slipped; }
    void setVisible(bool visible) override;

    // Left and top keep what was set, so that small moves accumulate; they follow the real
    // position when the window system moves the window.
    float left() const { return m_left; }
    float top() const { return m_top; }
    void setLeft(float twips);
    void setTop(float twips);
    void move(float leftTwips, float topTwips);
    // Sizes read back what was actually taken, the frame included once the window has one.
    float width() const;
    float height() const;
    void setWidth(float twips);
    void setHeight(float twips);

    // Where the window manager keeps the window, in pixels, when it would not have it at the
    // place the program asks for (it refused that place, or pulled the window from it).
    std::optional<QPoint> heldElsewhere() const;
    // Some of the window stands on a screen, where it can be seen.
    bool partlyOnScreens() const;
    // Sent back to its place since it was shown, the window manager having mapped it elsewhere.
    bool sentBack() const { return m_sentBack; }

    WindowState windowState() const;
    // Minimised in the toolkit's eyes, which take every iconic window for one, but only left on
    // another workspace or out of the way of the shown desktop.
    bool iconicNotMinimized() const;
    void setWindowState(WindowState s);

protected:
    // For a window that start-up loads hidden: load() leaves prepareWindow() for later.
    void deferWindow() { m_windowDeferred = true; }
    // For a window whose load must stay light, as it comes before the program's first frame:
    // load() takes the frame only if the window manager has announced it by then; showing the
    // window waits for it otherwise (frameArrivedLate() follows when it came then) and fits the
    // captions.
    void prepareLate() { m_prepareLate = true; }
    // Also when the window manager announces the frame only as it frames the shown window.
    virtual void frameArrivedLate() {}
    bool windowPrepared() const { return m_prepared; }
    // The place just set is the window's centre on the screen, which a frame that arrives late
    // changes (frameArrivedLate()).
    void markCentred() { m_centredAt = QPointF(m_left, m_top); }
    // Centred by the program and not moved since, in the normal state.
    bool stillCentred() const {
        return m_centredAt && *m_centredAt == QPointF(m_left, m_top) &&
               windowState() == WindowState::Normal;
    }

    virtual void Form_Load() {}
    virtual void Form_Unload() {}
    virtual void Form_Resize() {}
    virtual void Form_Activate() {}
    // Another program destroyed the window itself; it can never be shown again.
    virtual void Form_DestroyedFromOutside() {}
    // The pointer came over the window, no button held, as the X server tells it: before the
    // toolkit has handled the crossing.
    virtual void pointerEntered() {}

    void closeEvent(QCloseEvent* e) override;
    void moveEvent(QMoveEvent* e) override;
    bool nativeEvent(const QByteArray& eventType, void* message, qintptr* result) override;
    void resizeEvent(QResizeEvent* e) override;
    void changeEvent(QEvent* e) override;
    void showEvent(QShowEvent* e) override;
    void hideEvent(QHideEvent* e) override;

private:
    // Sees the X events before the toolkit does.
    struct EarlyEvents final : QAbstractNativeEventFilter {
        explicit EarlyEvents(Form& f) : form(f) {}
        bool nativeEventFilter(const QByteArray& eventType, void* message, qintptr*) override;
        Form& form;
    };
    // True for an event kept from the toolkit.
    bool earlyEvent(void* message);
    // The form's own bookkeeping of the X events about its window.
    void windowEventSeen(const x11::WindowEvent& ev, void* message);
    void forgetFrame();
    void applyPosition();
    // Takes the frame's real place as left and top when the window manager put it elsewhere
    // than the program asked.
    void followWindowManager();
    // Where the window stands a moment after the program last asked for a place while it was
    // shown, when that is elsewhere: the window manager refused the place.
    void settle();
    void takePlace(QPoint real); // left and top from the window's real place, in pixels
    // Asks once more for the place of a window that the window manager put elsewhere when it
    // mapped it.
    void mappedAt();
    bool mapped() const;
    bool mappedNow() const; // as the server last said
    QPoint requestedPixels() const;
    // The frame's size beyond the client area, in pixels, as far as the window system tells.
    QSize frameExtra() const;
    QMargins frameMargins() const;
    QPoint framePlace() const; // where the toolkit's client area puts the frame, in pixels
    // Where the frame really stands on the screen, in pixels, as the server says.
    std::optional<QPoint> realPlace() const;
    void moveFrame(QPoint p);  // a mapped window's frame to p, in pixels

    Platform& m_platform;
    Scale m_twips;
    bool m_loaded = false;
    bool m_windowDeferred = false;
    bool m_prepared = false;
    bool m_frameAsked = false;
    bool m_prepareLate = false;
    bool m_framePending = false;   // asked for, not announced when the window was prepared
    bool m_captionsPending = false; // not fitted when the window was prepared
    bool m_unloading = false;
    bool m_shownOnce = false;
    bool m_showInTaskbar = true;
    bool m_minimizable = false;
    bool m_minimizeAllowed = false; // the function offered until the window turns iconic
    bool m_standsAlone = false;
    bool m_everyWorkspace = false;
    bool m_checkMapState = false; // not yet mended since the last show
    bool m_attentionAsked = false; // the state list to be read for a demand of attention
    bool m_above = false;         // in the above-all layer
    bool m_slipped = false;       // unmapped behind the toolkit's back
    EarlyEvents m_early{*this};
    float m_left = 0, m_top = 0; // twips
    // The places in pixels last asked for, oldest first: the window manager's reports of them
    // may arrive after the program has asked for the next.
    static constexpr std::size_t kAskedPlacesKept = 16;
    std::vector<QPoint> m_askedPlaces;
    WId m_mappedWindow = 0; // the native window between the server's MapNotify and UnmapNotify
    int m_unanswered = 0;   // places asked for while mapped, not yet answered
    QTimer m_settle;
    // Runs from the mapping until the window manager has said nothing of the window's place for
    // a while: what it does meanwhile is its own placement.
    QTimer m_mapping;
    // A window unmapped while shown, which the window manager neither maps nor makes iconic.
    static constexpr int kRemapPatienceMs = 1000;
    static constexpr int kRemapsAsked = 3;
    QTimer m_remap;
    int m_remapsLeft = 0;
    bool m_returning = false; // asked again for its place after mapping, not yet answered
    bool m_sentBack = false;  // asked again for its place since it was last mapped
    // The place asked for that the window manager refused, and where it keeps the window.
    std::optional<std::pair<QPoint, QPoint>> m_refused;
    QMargins m_extents; // pixels, the frame the window manager announced
    std::optional<QPointF> m_centredAt; // twips
};

} // namespace gp
