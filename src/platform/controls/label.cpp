#include "platform/controls/label.h"

#include "platform/x11/screen_put.h"

#include <QApplication>
#include <QBackingStore>
#include <QMouseEvent>
#include <QPaintEngine>
#include <QPainter>
#include <QScreen>
#include <QStyle>
#include <QStyleOption>

#include <algorithm>
#include <cmath>

namespace gp {

void Label::init(QWidget* parent, Scale scale, float l, float t, float w, float h,
                 const QString& caption) {
    place(this, parent, scale, l, t, w, h);
    setWordWrap(true);
    setMargin(0);
    setIndent(0);
    setTextFormat(Qt::PlainText);
    setMouseTracking(true);
    setAlignment(Align::Left);
    m_caption = caption;
    setAccessibleName(caption);
    applyPalette();
}

void Label::setCaption(const QString& c) {
    // A caption that did not change is not repainted: the clock sets its labels five times a
    // second.
    if (c == m_caption)
        return;
    m_caption = c;
    forgetLayout();
    // The label draws its caption itself. QLabel's own text would clear and re-measure the
    // label and ask its parent for a new layout at every tick of the clock; a screen reader
    // reads the caption as the label's name.
    setAccessibleName(c);
    showCaption();
}

void Label::showCaption() {
    if (!m_putsAtOnce || !putOnScreen(this)) {
        m_storeBehind = false;
        update();
        return;
    }
    m_storeBehind = true;
    QWindow* window = this->window()->windowHandle();
    if (window != m_exposeWatched) {
        if (m_exposeWatched)
            m_exposeWatched->removeEventFilter(this);
        m_exposeWatched = window;
        window->installEventFilter(this);
    }
}

bool Label::eventFilter(QObject* watched, QEvent* e) {
    // Marked for repainting before the window handles its expose, so that what the window
    // shows from its backing store has the caption.
    if (watched == m_exposeWatched && e->type() == QEvent::Expose && m_storeBehind) {
        m_storeBehind = false;
        update();
    }
    return QLabel::eventFilter(watched, e);
}

void Label::setForeColor(OleColor c) {
    if (c == m_fore)
        return;
    m_fore = c;
    applyPalette();
}

void Label::setBackColor(OleColor c) {
    m_back = c;
    // A transparent label shows no back colour; it is applied when the label turns opaque.
    if (!m_transparent)
        applyPalette();
}

void Label::setTransparent(bool t) {
    m_transparent = t;
    if (t)
        setAutoFillBackground(false);
    else
        applyPalette();
}

void Label::setBorder(bool single) {
    setFrameStyle(single ? (QFrame::Box | QFrame::Plain) : QFrame::NoFrame);
    setLineWidth(1);
    forgetLayout();
}

void Label::setAlignment(Align a) {
    m_align = a;
    forgetLayout();
    const Qt::Alignment h = a == Align::Right    ? Qt::AlignRight
                            : a == Align::Center ? Qt::AlignHCenter
                                                 : Qt::AlignLeft;
    QLabel::setAlignment(h | Qt::AlignTop);
}

void Label::setFontSize(double points) {
    QFont f = m_fitOn ? m_baseFont : font();
    f.setPointSizeF(points);
    setFont(f);
}

void Label::applyPalette() {
    // Both colours in one palette: each palette set is compared and propagated anew, and the
    // overlay sets up sixty labels before its first frame.
    QPalette p = palette();
    const QColor fore = toQColor(m_fore);
    p.setColor(QPalette::Active, QPalette::WindowText, fore);
    p.setColor(QPalette::Inactive, QPalette::WindowText, fore);
    if (!m_transparent)
        p.setColor(QPalette::Window, toQColor(m_back));
    setPalette(p);
    setAutoFillBackground(!m_transparent);
}

void Label::paintEvent(QPaintEvent* e) {
    // The clock repaints its time label every second, and with it whatever lies under that
    // label. A transparent label whose glyphs that repaint does not reach has nothing to draw.
    if (m_transparent && isEnabled() && frameShape() == QFrame::NoFrame &&
        !e->rect().contains(rect())) {
        if (!m_inkKnown) {
            m_ink = inkBounds();
            m_inkKnown = true;
        }
        if (!e->region().intersects(m_ink))
            return;
    }
    QPainter p(this);
    drawFrame(&p);
    if (isEnabled()) {
        p.setPen(palette().color(QPalette::WindowText));
        drawCaption(p);
        return;
    }
    p.save();
    p.translate(1, 1);
    p.setPen(palette().color(QPalette::Disabled, QPalette::Light));
    drawCaption(p);
    p.restore();
    p.setPen(palette().color(QPalette::Disabled, QPalette::WindowText));
    drawCaption(p);
}

void Label::drawCaption(QPainter& p) const {
    // Laid out as the fitting measured it, so that what fitted is what is drawn.
    const Qt::Alignment align =
        QStyle::visualAlignment(layoutDirection(), QLabel::alignment()) & Qt::AlignHorizontal_Mask;
    // Text set against the right edge stands a pixel off it, which the fitting leaves free.
    const QRect r = contentsRect().adjusted(0, 0, align & Qt::AlignRight ? -1 : 0, 0);
    if (!m_layout) {
        m_layout = std::make_unique<QTextLayout>(m_caption, font());
        // Shaped once: without the cache, drawing shapes the text all over again.
        m_layout->setCacheEnabled(true);
        layoutCaption(*m_layout, r.width(), align);
    }
    m_layout->draw(&p, r.topLeft());
}

void Label::forgetLayout() {
    m_inkKnown = false;
    m_layout.reset();
}

QRect Label::inkBounds() const {
    const qreal dpr = devicePixelRatioF();
    QImage glyphs((QSizeF(size()) * dpr).toSize(), QImage::Format_Alpha8);
    glyphs.setDevicePixelRatio(dpr);
    glyphs.fill(0);
    {
        QPainter p(&glyphs);
        p.setPen(Qt::black);
        drawCaption(p);
    }
    int left = glyphs.width(), top = glyphs.height(), right = -1, bottom = -1;
    for (int y = 0; y < glyphs.height(); ++y) {
        const uchar* row = glyphs.constScanLine(y);
        for (int x = 0; x < glyphs.width(); ++x)
            if (row[x]) {
                left = std::min(left, x), right = std::max(right, x);
                top = std::min(top, y), bottom = std::max(bottom, y);
            }
    }
    if (right < 0)
        return {};
    // Device pixels back to the label's own, rounded outward.
    return QRect(QPoint(int(std::floor(left / dpr)), int(std::floor(top / dpr))),
                 QPoint(int(std::ceil((right + 1) / dpr)) - 1,
                        int(std::ceil((bottom + 1) / dpr)) - 1));
}

void Label::resizeEvent(QResizeEvent* e) {
    forgetLayout();
    QLabel::resizeEvent(e);
    refit();
}

void Label::changeEvent(QEvent* e) {
    if (e->type() == QEvent::LayoutDirectionChange)
        forgetLayout();
    if (e->type() == QEvent::FontChange) {
        forgetLayout();
        // A font set from outside is the one to fit from now on.
        if (m_fitOn && !m_fitting) {
            m_baseFont = font();
            refit();
        }
    }
    QLabel::changeEvent(e);
}

void Label::setFitTexts(const QStringList& texts) {
    if (!m_fitOn)
        m_baseFont = font();
    m_fitTexts = texts;
    m_fitOn = true;
    refit();
}

void Label::fitCaption(int room) {
    if (m_fitOn || m_caption.trimmed().isEmpty())
        return;
    m_fitRoom = room;
    setFitTexts({m_caption});
}

void Label::refit() {
    if (!m_fitOn || m_fitting)
        return;
    // Each fitting may load font engines; one that nobody sees waits until someone may.
    m_fitWaits = parentWidget() && isHidden() && testAttribute(Qt::WA_WState_ExplicitShowHide);
    if (!m_fitWaits)
        fitNow();
}

void Label::fitIfHidden() {
    if (m_fitWaits)
        fitNow();
}

void Label::fitNow() {
    m_fitWaits = false;
    m_fitting = true;
    QSize box = contentsRect().size();
    if (m_fitRoom >= 0)
        box.setWidth(std::min(box.width(), m_fitRoom));
    setFont(fittedFont(m_baseFont, m_fitTexts, box));
    m_fitting = false;
}

void Label::setVisible(bool visible) {
    if (visible)
        fitIfHidden();
    QLabel::setVisible(visible);
}

void Label::mousePressEvent(QMouseEvent* e) { raiseMouse(mouse.down, e); }
void Label::mouseMoveEvent(QMouseEvent* e) { raiseMouse(mouse.move, e); }
void Label::mouseReleaseEvent(QMouseEvent* e) { raiseMouse(mouse.up, e); }

} // namespace gp
