#include "platform/form.h"

#include "platform/controls/captions.h"
#include "platform/platform.h"
#include "platform/x11/real_place.h"
#include "platform/x11/window_events.h"
#include "platform/x11/wm_state.h"

#include <QApplication>
#include <QCloseEvent>
#include <QGuiApplication>
#include <QMoveEvent>
#include <QScreen>
#include <QTimer>
#include <QWindow>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <vector>

namespace gp {

namespace {

// How long a window waits for the frame that the window manager announces before mapping it.
constexpr int kFramePatienceMs = 250;

using x11::RealPlace;
using x11::WmState;

QRegion screensArea() {
    QRegion screens;
    for (const QScreen* s : QGuiApplication::screens())
        screens += s->geometry();
    return screens;
}

} // namespace

Form::Form(Platform& platform, const FormStyle& style)
    : m_platform(platform), m_twips{platform.twipsPerPixelX(), platform.twipsPerPixelY()},
      m_showInTaskbar(style.showInTaskbar), m_minimizable(style.minimizable),
      m_standsAlone(style.standsAlone), m_everyWorkspace(style.everyWorkspace) {
    // Every window is an ordinary one, kept off the taskbar where it wants no button through its
    // state list: a tool window would be transient for the program's other windows, and window
    // managers keep it above them.
    Qt::WindowFlags f = Qt::Window;
    if (style.frameless) {
        f |= Qt::FramelessWindowHint;
    } else {
        f |= Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
             Qt::WindowCloseButtonHint;
        if (style.minButton)
            f |= Qt::WindowMinimizeButtonHint;
        if (style.maxButton)
            f |= Qt::WindowMaximizeButtonHint;
    }
    if (!style.takesFocus) {
        f |= Qt::WindowDoesNotAcceptFocus;
        setAttribute(Qt::WA_ShowWithoutActivating);
    }
    setWindowFlags(f);
    m_settle.setSingleShot(true);
    m_settle.setInterval(150);
    connect(&m_settle, &QTimer::timeout, this, [this] { settle(); });
    m_mapping.setSingleShot(true);
    m_mapping.setInterval(300);
    QCoreApplication::instance()->installNativeEventFilter(&m_early);
    m_remap.setSingleShot(true);
    m_remap.setInterval(kRemapPatienceMs);
    connect(&m_remap, &QTimer::timeout, this, [this] {
        const WmState* wm = WmState::get();
        if (!wm || !isVisible() || mappedNow() || wm->iconic(this))
            return;
        wm->map(this);
        if (--m_remapsLeft > 0)
            m_remap.start();
    });
    setWindowTitle(style.caption);
    setAutoFillBackground(true);
    installDesktopLook();
    QPalette p = palette();
    p.setColor(QPalette::Window, toQColor(style.backColor));
    for (QPalette::ColorRole text : {QPalette::WindowText, QPalette::ButtonText, QPalette::Text})
        p.setColor(QPalette::Disabled, text, toQColor(kDisabledText));
    p.setColor(QPalette::Disabled, QPalette::Light, Qt::white);
    setPalette(p);
    const int w = int(std::nearbyint(style.clientWidth / m_twips.x));
    const int h = int(std::nearbyint(style.clientHeight / m_twips.y));
    if (style.fixedBorder)
        setFixedSize(w, h);
    else
        resize(w, h);
}

Form::~Form() {
    if (QCoreApplication* app = QCoreApplication::instance())
        app->removeNativeEventFilter(&m_early);
}

void Form::load() {
    if (m_loaded)
        return;
    m_loaded = true;
    if (!m_windowDeferred)
        prepareWindow();
    Form_Load();
}

void Form::askFrame() {
    if (m_frameAsked || m_prepared || (windowFlags() & Qt::FramelessWindowHint))
        return;
    if (const WmState* wm = WmState::get()) {
        create();
        m_frameAsked = wm->requestExtents(this);
    }
}

void Form::forgetFrame() {
    // A window manager may forget the frame of a window that is no longer shown; loading the
    // window again asks anew.
    m_prepared = false;
    m_frameAsked = false;
    m_framePending = false;
}

void Form::prepareWindow() {
    if (m_prepared)
        return;
    m_prepared = true;
    create(); // the native window exists from here on, unmapped
    // The frame is known before the window is placed, so that centring counts it.
    if (!(windowFlags() & Qt::FramelessWindowHint))
        if (const WmState* wm = WmState::get()) {
            const bool requested = m_frameAsked || wm->requestExtents(this);
            const std::optional<QMargins> m =
                wm->awaitExtents(this, requested, m_prepareLate ? 0 : kFramePatienceMs);
            m_extents = m.value_or(QMargins());
            m_framePending = m_prepareLate && !m;
        }
    m_captionsPending = m_prepareLate;
    if (!m_captionsPending)
        fitCaptions(this);
    if (m_standsAlone)
        if (const WmState* wm = WmState::get())
            wm->standAlone(this);
}

void Form::unload() {
    if (!m_loaded || m_unloading)
        return;
    m_unloading = true;
    Form_Unload();
    hide();
    m_loaded = false;
    forgetFrame();
    m_unloading = false;
}

bool Form::setAboveOthers(bool above) {
    const WmState* wm = WmState::get();
    if (!wm)
        return false;
    m_above = above;
    if (isVisible() && windowHandle())
        wm->requestAbove(this, above);
    return true;
}

void Form::showForm() {
    load();
    prepareWindow();
    const WmState* wm = WmState::get();
    if (wm && isVisible())
        wm->goToWorkspaceOf(this);
    // A window minimised by the window manager comes back: a window without a taskbar button
    // would otherwise be lost until the program ends.
    if (windowState() == WindowState::Minimized)
        setWindowState(WindowState::Normal);
    show();
    raise();
    if (wm)
        wm->requestActivation(this);
    else
        activateWindow();
}

void Form::slipOut() {
    const WmState* wm = WmState::get();
    if (!wm || !isVisible() || !mappedNow()) {
        hide();
        return;
    }
    m_slipped = true;
    m_remap.stop();
    wm->withdraw(this);
}

void Form::slipBack() {
    const WmState* wm = WmState::get();
    if (!m_slipped || !wm) {
        show();
        return;
    }
    m_slipped = false;
    // As a show does: the window manager dropped the state list at the withdrawal, may keep the
    // window iconic or lose the map request.
    wm->setList(this, !m_showInTaskbar, m_above, m_everyWorkspace);
    m_checkMapState = m_standsAlone;
    wm->map(this);
    m_remapsLeft = kRemapsAsked;
    m_remap.start();
}

void Form::setVisible(bool visible) {
    if (m_slipped && visible) {
        slipBack();
        return;
    }
    m_slipped = false;
    QWidget::setVisible(visible);
}

QPoint Form::requestedPixels() const {
    return {int(std::clamp(std::nearbyint(m_left / m_twips.x), -32768.0, 32767.0)),
            int(std::clamp(std::nearbyint(m_top / m_twips.y), -32768.0, 32767.0))};
}

bool Form::partlyOnScreens() const { return screensArea().intersects(frameGeometry()); }

bool Form::mapped() const {
    return windowHandle() && windowHandle()->isVisible();
}

bool Form::mappedNow() const {
    // The close box makes Qt destroy the native window, and that window's UnmapNotify never
    // reaches us; the window made at the next show is not mapped until the server says so.
    return m_mappedWindow && m_mappedWindow == internalWinId();
}

void Form::applyPosition() {
    // Left and top are the frame's. A mapped window moves by its frame; an unmapped one is
    // placed by its client area, which the frame will stand around.
    const QPoint p = requestedPixels();
    if (m_askedPlaces.empty() || m_askedPlaces.back() != p) {
        if (m_askedPlaces.size() >= kAskedPlacesKept)
            m_askedPlaces.erase(m_askedPlaces.begin());
        m_askedPlaces.push_back(p);
    }
    if (mapped()) {
        // The toolkit sends nothing for the place it believes the window has.
        if (framePlace() != p)
            ++m_unanswered;
        moveFrame(p);
        m_settle.start();
        return;
    }
    const QMargins m = frameMargins();
    QWidget::move(p + QPoint(m.left(), m.top()));
}

std::optional<QPoint> Form::realPlace() const {
    // Around the client area by the frame the window manager announced: the outermost window
    // may reach beyond what the user sees of the frame (Mutter's invisible borders), and a
    // place measured so would never be the one the window is moved by.
    if (!m_extents.isNull())
        if (const std::optional<QPoint> client = RealPlace::clientOf(this))
            return *client - QPoint(m_extents.left(), m_extents.top());
    return RealPlace::of(this);
}

QPoint Form::framePlace() const {
    const QMargins m = frameMargins();
    return geometry().topLeft() - QPoint(m.left(), m.top());
}

void Form::moveFrame(QPoint p) {
    // By the client area around which the window manager announced its frame: the toolkit's own
    // idea of the frame may be stale or wrong (under KWin it is), and a request by it would
    // stand the window elsewhere.
    const QMargins m = frameMargins();
    if (m.isNull() || !windowHandle())
        QWidget::move(p);
    else
        windowHandle()->setPosition(p + QPoint(m.left(), m.top()));
}

void Form::setLeft(float twips) {
    m_left = twips;
    applyPosition();
}

void Form::setTop(float twips) {
    m_top = twips;
    applyPosition();
}

void Form::move(float leftTwips, float topTwips) {
    m_left = leftTwips;
    m_top = topTwips;
    applyPosition();
}

QMargins Form::frameMargins() const {
    // What the window manager announced; without its word, what the window system reports once
    // the window has had a frame.
    if (!m_extents.isNull())
        return m_extents;
    const QWindow* w = windowHandle();
    return w ? w->frameMargins() : QMargins();
}

QSize Form::frameExtra() const {
    const QMargins m = frameMargins();
    return {std::max(0, m.left() + m.right()), std::max(0, m.top() + m.bottom())};
}

float Form::width() const { return float((QWidget::width() + frameExtra().width()) * m_twips.x); }
float Form::height() const {
    return float((QWidget::height() + frameExtra().height()) * m_twips.y);
}

void Form::setWidth(float twips) {
    const int w = std::max(1, int(std::nearbyint(twips / m_twips.x)) - frameExtra().width());
    if (minimumWidth() == maximumWidth())
        setFixedWidth(w);
    else
        resize(w, QWidget::height());
}

void Form::setHeight(float twips) {
    const int h = std::max(1, int(std::nearbyint(twips / m_twips.y)) - frameExtra().height());
    if (minimumHeight() == maximumHeight())
        setFixedHeight(h);
    else
        resize(QWidget::width(), h);
}

WindowState Form::windowState() const {
    const Qt::WindowStates s = QWidget::windowState();
    if (s & Qt::WindowMinimized)
        return WindowState::Minimized;
    if (s & Qt::WindowMaximized)
        return WindowState::Maximized;
    return WindowState::Normal;
}

bool Form::iconicNotMinimized() const {
    const WmState* wm = WmState::get();
    return wm && internalWinId() && wm->iconicNotMinimized(this);
}

void Form::setWindowState(WindowState s) {
    switch (s) {
    case WindowState::Minimized:
        // The function only for as long as the program minimises the window itself, so that no
        // window manager draws a minimise button for the user. The window manager reads the
        // hints before it takes the request that follows them.
        if (m_minimizable)
            if (const WmState* wm = WmState::get()) {
                wm->allowMinimize(this, true);
                m_minimizeAllowed = true;
            }
        QWidget::setWindowState((QWidget::windowState() & ~Qt::WindowMaximized) |
                                Qt::WindowMinimized);
        break;
    case WindowState::Maximized:
        QWidget::setWindowState(Qt::WindowMaximized);
        break;
    case WindowState::Normal:
        QWidget::setWindowState(QWidget::windowState() & ~(Qt::WindowMinimized | Qt::WindowMaximized));
        break;
    }
}

void Form::closeEvent(QCloseEvent* e) {
    // The close box unloads the window; the unload handler never cancels.
    e->accept();
    if (m_loaded && !m_unloading) {
        m_unloading = true;
        Form_Unload();
        m_loaded = false;
        forgetFrame();
        m_unloading = false;
    }
}

void Form::moveEvent(QMoveEvent* e) {
    QWidget::moveEvent(e);
    // The toolkit's reports are no evidence of a move: while a window is re-sized or mapped
    // again it passes through places it never takes (the screen's corner among them). Left and
    // top follow only the window manager's own word (nativeEvent). A report that the server
    // contradicts is corrected at once, or the toolkit's next re-size would carry the window to
    // the place it wrongly believes in.
    const QPoint asked = requestedPixels();
    if (framePlace() == asked)
        return;
    if (!mappedNow()) {
        // Nobody but the program places a window that is not shown; a frame-less one is placed
        // by its own corner (one with a frame is placed again when it is shown).
        if (windowFlags() & Qt::FramelessWindowHint)
            QWidget::move(asked);
        return;
    }
    if (const std::optional<QPoint> real = realPlace(); real && *real == asked)
        moveFrame(asked);
}

bool Form::EarlyEvents::nativeEventFilter(const QByteArray& eventType, void* message, qintptr*) {
    return eventType == "xcb_generic_event_t" && form.earlyEvent(message);
}

bool Form::earlyEvent(void* message) {
    const WId own = internalWinId();
    if (!own)
        return false;
    // Before the toolkit has looked at it: with the X Input extension Qt asks the server about
    // the pointer's devices before it hands on the crossing, two round trips between touch and
    // hide, and it takes no core crossing at all.
    // A window on its way back to its place after the window manager mapped it elsewhere meets
    // the pointer where it does not stay: the toolkit's own report, which comes once the window
    // manager has answered, decides.
    const x11::WindowEvent ev = x11::windowEvent(message);
    if (ev.kind == x11::WindowEvent::Entered && ev.window == own && !m_returning)
        pointerEntered();
    if (!m_slipped)
        return false;
    // Unmapped behind its back, the toolkit would only undo its bookkeeping of a window it still
    // takes for shown, and ask the server about each of the window manager's changes as it lets
    // the window go. Once the window is back the toolkit follows the new mapping itself.
    if (!x11::toolkitOnly(message, own, geometry()))
        return false;
    windowEventSeen(ev, message);
    return true;
}

bool Form::nativeEvent(const QByteArray& eventType, void* message, qintptr* result) {
    if (eventType == "xcb_generic_event_t") {
        const x11::WindowEvent ev = x11::windowEvent(message);
        // A window manager may leave the keyboard's focus on a window it minimised (Mutter does
        // when no other window takes it): its buttons must not answer keys that nobody sees.
        if (ev.kind == x11::WindowEvent::Key && windowState() == WindowState::Minimized)
            return true;
        windowEventSeen(ev, message);
    }
    return QWidget::nativeEvent(eventType, message, result);
}

void Form::windowEventSeen(const x11::WindowEvent& ev, void* message) {
    if (ev.kind == x11::WindowEvent::Mapped) {
        m_mappedWindow = ev.window;
        m_remap.stop();
        if (mappedNow())
            mappedAt();
    } else if (ev.kind == x11::WindowEvent::Unmapped) {
        // Unmapped while the program shows it, and a moment later neither mapped nor made
        // iconic by the window manager (minimised, on another workspace): a map request
        // lost in the withdrawal of a window hidden and shown again at once, which openbox
        // drops now and then. Asked again.
        if (isVisible()) {
            m_remapsLeft = kRemapsAsked;
            m_remap.start();
        }
        m_mappedWindow = 0;
        m_unanswered = 0;
        m_returning = false;
        m_settle.stop();
        m_mapping.stop();
    }
    // Qt forgets a window before it destroys it, so a DestroyNotify that still reaches us
    // is another program's doing (xkill, a window manager's "destroy"). The handler runs
    // from the event loop, outside the toolkit's event handling.
    if (ev.kind == x11::WindowEvent::Destroyed && ev.window == internalWinId()) {
        m_mappedWindow = 0;
        QTimer::singleShot(0, this, [this] { Form_DestroyedFromOutside(); });
    }
    // The window manager's word that the window now stands elsewhere. Where a window merely
    // turns up at its mapping is no such word: a compositor may impose one place on every
    // new window (Weston frames each at its corner), which must not overwrite the place the
    // program keeps.
    if (mappedNow() && ev.kind == x11::WindowEvent::MovedByWindowManager)
        followWindowManager();
    // A demand of attention that the window manager set (see WmState): the state list is
    // read once after a window manager's burst of changes (several as it maps a window),
    // each read being a round trip. A hidden window's list, which the window manager drops
    // as it lets the window go, is replaced by the program's own at the next show.
    if (m_standsAlone && !m_attentionAsked && isVisible())
        if (const WmState* wm = WmState::get(); wm && wm->isStateListChange(this, message)) {
            m_attentionAsked = true;
            QTimer::singleShot(0, this, [this] {
                m_attentionAsked = false;
                const WmState* wm = WmState::get();
                if (wm && internalWinId() && isVisible() && wm->demandsAttention(this))
                    wm->dropAttention(this);
            });
        }
    // A window manager may keep a window that it minimised with others iconic when the
    // program maps it again, and say so only in WM_STATE. A window that stands alone offers
    // the user no way to minimise it; when it turns iconic while the program shows it, it is
    // mapped once more, as ICCCM asks of a client that wants an iconic window normal. Once
    // per show, so that a window manager that insists is not fought.
    if (m_minimizeAllowed)
        if (const WmState* wm = WmState::get();
            wm && wm->isWmStateChange(this, message) && wm->iconic(this)) {
            m_minimizeAllowed = false;
            wm->allowMinimize(this, false);
        }
    // A window manager that takes no request for the frame (KWin) announces it only as it
    // frames the window: placed and sized without it, the window is placed again around it,
    // and shown again with it.
    if (const WmState* wm = WmState::get())
        if (const std::optional<QMargins> m = wm->announcedExtents(this, message);
            m && *m != m_extents) {
            m_extents = *m;
            if (isVisible())
                QTimer::singleShot(0, this, [this] { frameArrivedLate(); });
        }
    if (m_checkMapState && isVisible())
        if (const WmState* wm = WmState::get();
            wm && wm->isWmStateChange(this, message) && wm->iconic(this)) {
            m_checkMapState = false;
            wm->map(this);
        }
}

void Form::mappedAt() {
    m_unanswered = 0;
    m_sentBack = false;
    m_mapping.start();
    // A window manager may keep every newly mapped window inside the screen and still let a
    // shown one stand where it is asked to. Only a frame-less window is placed by its own corner,
    // and sent back there.
    const std::optional<QPoint> real = realPlace();
    const WmState* wm = WmState::get();
    if (!real || !wm || *real == requestedPixels())
        return;
    if (!(windowFlags() & Qt::FramelessWindowHint))
        return;
    m_returning = m_sentBack = true;
    wm->placeAt(this, requestedPixels());
}

void Form::settle() {
    // A window manager may answer several requests at once; a report of a place asked for on
    // the way is then no echo but where it keeps the window.
    const std::optional<QPoint> real = realPlace();
    if (!mappedNow() || !real || *real == requestedPixels())
        return;
    takePlace(*real);
    m_unanswered = 0;
}

void Form::takePlace(QPoint real) {
    m_left = float(real.x() * m_twips.x);
    m_top = float(real.y() * m_twips.y);
    // Not kept as asked: the window manager may go on refusing the next places at this one.
    m_askedPlaces.clear();
}

std::optional<QPoint> Form::heldElsewhere() const {
    if (m_refused && m_refused->first == requestedPixels())
        return m_refused->second;
    return std::nullopt;
}

void Form::followWindowManager() {
    const std::optional<QPoint> real = realPlace();
    if (!real)
        return;
    const QPoint asked = requestedPixels();
    // A report while the program's requests wait for answers answers one of them; at the place
    // last asked for, it answers them all.
    const bool answer = m_unanswered > 0 && *real != asked;
    m_unanswered = answer ? m_unanswered - 1 : 0;
    // The answer to the place asked for again after mapping, or a place the window manager
    // gives the window as it maps it (a panel's strip, the screen's edge; a frame put around
    // it): its own rule, never the user's move, and later reports may repeat it.
    if (std::exchange(m_returning, false) || m_mapping.isActive()) {
        if (m_mapping.isActive())
            m_mapping.start();
        if (*real != asked)
            m_refused.emplace(asked, *real);
        else
            m_refused.reset();
        return;
    }
    // An echo of one of our own recent requests is no decision of the window manager's: the
    // window is only late to arrive where the program has since asked again.
    if (std::find(m_askedPlaces.begin(), m_askedPlaces.end(), *real) != m_askedPlaces.end())
        return;
    // Still where the window manager held it when it mapped it.
    if (!answer && heldElsewhere() == *real)
        return;
    // Anywhere else, the user moved it through the window manager (a drag with its modifier,
    // another program's request), also a picture not wholly on the screen; or the window manager
    // refused a place the program asked for while it showed the window (the user dragging it
    // against the screen's edge). Either way it is where the window manager says.
    takePlace(*real);
}

void Form::resizeEvent(QResizeEvent* e) {
    QWidget::resizeEvent(e);
    // The size given before the first display arrives with it; showEvent reports that one.
    if (QWidget::isVisible() && e->oldSize().isValid() && e->oldSize() != e->size())
        Form_Resize();
}

void Form::changeEvent(QEvent* e) {
    QWidget::changeEvent(e);
    if (e->type() == QEvent::WindowStateChange)
        Form_Resize();
    else if (e->type() == QEvent::ActivationChange && isActiveWindow())
        Form_Activate();
}

void Form::hideEvent(QHideEvent* e) {
    if (!e->spontaneous())
        m_remap.stop();
    QWidget::hideEvent(e);
}

void Form::showEvent(QShowEvent* e) {
    // Shown by the toolkit alone: the frame must still be known before the window is mapped.
    if (!e->spontaneous())
        prepareWindow();
    if (!e->spontaneous() && m_captionsPending) {
        m_captionsPending = false;
        fitCaptions(this);
    }
    if (!e->spontaneous() && m_framePending) {
        m_framePending = false;
        if (const WmState* wm = WmState::get())
            if (const std::optional<QMargins> m = wm->awaitExtents(this, true, kFramePatienceMs)) {
                m_extents = *m;
                frameArrivedLate();
            }
    }
    QWidget::showEvent(e);
    // Placed again right before mapping, by the client area, where the frame the window
    // manager announced leaves it: the window system may have reset the place of a window that
    // waited unmapped, and a window shown before keeps a stale frame that Qt would add again.
    if (!e->spontaneous() && !mapped() && windowHandle() &&
        !(windowFlags() & Qt::FramelessWindowHint)) {
        const QMargins m = frameMargins();
        const QPoint client = requestedPixels() + QPoint(m.left(), m.top());
        QWidget::move(client - (geometry().topLeft() - pos()));
        windowHandle()->setPosition(client);
    }
    // Sent before the window is mapped, on every show: the window manager drops the state list
    // whenever a window is hidden.
    if (!e->spontaneous() && (!m_showInTaskbar || m_above || m_everyWorkspace))
        if (const WmState* wm = WmState::get())
            wm->setList(this, !m_showInTaskbar, m_above, m_everyWorkspace);
    // The window manager answers the map with WM_STATE; see nativeEvent.
    if (!e->spontaneous())
        m_checkMapState = m_standsAlone;
    // The first display raises the resize event once.
    if (!e->spontaneous() && !m_shownOnce) {
        m_shownOnce = true;
        Form_Resize();
    }
}

} // namespace gp
