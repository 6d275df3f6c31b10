#include "platform/form.h"

#include "platform/platform.h"

#include <QCloseEvent>
#include <QMoveEvent>
#include <QWindow>

#include <cmath>

namespace gp {

Form::Form(Platform& platform, const FormStyle& style)
    : m_platform(platform), m_twips{platform.twipsPerPixelX(), platform.twipsPerPixelY()} {
    Qt::WindowFlags f = style.showInTaskbar ? Qt::Window : Qt::Tool;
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
    setWindowTitle(style.caption);
    setAutoFillBackground(true);
    QPalette p = palette();
    p.setColor(QPalette::Window, toQColor(style.backColor));
    setPalette(p);
    const int w = int(std::nearbyint(style.clientWidth / m_twips.x));
    const int h = int(std::nearbyint(style.clientHeight / m_twips.y));
    if (style.fixedBorder)
        setFixedSize(w, h);
    else
        resize(w, h);
}

void Form::load() {
    if (m_loaded)
        return;
    m_loaded = true;
    create(); // the native window exists from here on, unmapped
    Form_Load();
}

void Form::unload() {
    if (!m_loaded || m_unloading)
        return;
    m_unloading = true;
    Form_Unload();
    hide();
    m_loaded = false;
    m_unloading = false;
}

void Form::showForm() {
    load();
    show();
    raise();
    activateWindow();
}

QPoint Form::requestedPixels() const {
    return {int(std::clamp(std::nearbyint(m_left / m_twips.x), -32768.0, 32767.0)),
            int(std::clamp(std::nearbyint(m_top / m_twips.y), -32768.0, 32767.0))};
}

void Form::applyPosition() { QWidget::move(requestedPixels()); }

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

QSize Form::frameExtra() const {
    const QWindow* w = windowHandle();
    if (!w)
        return {0, 0};
    const QMargins m = w->frameMargins();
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

void Form::setWindowState(WindowState s) {
    switch (s) {
    case WindowState::Minimized:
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
        m_unloading = false;
    }
}

void Form::moveEvent(QMoveEvent* e) {
    QWidget::moveEvent(e);
    // Our own moves land where we asked; any other position comes from the window system.
    if (pos() != requestedPixels()) {
        m_left = float(pos().x() * m_twips.x);
        m_top = float(pos().y() * m_twips.y);
    }
}

void Form::resizeEvent(QResizeEvent* e) {
    QWidget::resizeEvent(e);
    // The size given before the first display arrives with it; showEvent reports that one.
    if (isVisible() && e->oldSize().isValid() && e->oldSize() != e->size())
        Form_Resize();
}

void Form::changeEvent(QEvent* e) {
    QWidget::changeEvent(e);
    if (e->type() == QEvent::WindowStateChange)
        Form_Resize();
    else if (e->type() == QEvent::ActivationChange && isActiveWindow())
        Form_Activate();
}

void Form::showEvent(QShowEvent* e) {
    QWidget::showEvent(e);
    // The first display raises the resize event once.
    if (!e->spontaneous() && !m_shownOnce) {
        m_shownOnce = true;
        Form_Resize();
    }
}

} // namespace gp
