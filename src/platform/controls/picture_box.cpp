#include "platform/controls/picture_box.h"

#include "platform/image/bmp/bmp_internal.h"

#include <QBackingStore>
#include <QPaintEngine>
#include <QGuiApplication>
#include <QMouseEvent>
#include <QPainter>
#include <QScreen>
#include <QTimer>
#include <QWindow>

#include <algorithm>

namespace gp {

void PictureBox::init(QWidget* parent, Scale scale, float l, float t, float w, float h) {
    place(this, parent, scale, l, t, w, h);
    setMouseTracking(true);
    setAttribute(Qt::WA_OpaquePaintEvent);
    window()->installEventFilter(this);
}

void PictureBox::setBackColor(OleColor c) {
    m_back = c;
    update();
}

void PictureBox::freshImage() {
    m_image = QImage();
    m_fresh = true;
    m_freshSize = QSize(std::max(1, QWidget::width()), std::max(1, QWidget::height()));
    m_freshColour = toQColor(m_back);
}

void PictureBox::fillFresh() const {
    if (!m_fresh)
        return;
    m_fresh = false;
    m_image = QImage(m_freshSize, QImage::Format_RGB32);
    if (!m_image.isNull())
        m_image.fill(m_freshColour);
}

QImage* PictureBox::hDC() {
    if (!m_autoRedraw)
        return nullptr;
    fillFresh();
    return &m_image;
}

const QImage& PictureBox::image() const {
    fillFresh();
    return m_image;
}

QImage* PictureBox::surfaceOver(const QRect& drawn) {
    if (!m_fresh)
        return &m_image;
    m_fresh = false;
    m_image = QImage(m_freshSize, QImage::Format_RGB32);
    if (m_image.isNull())
        return &m_image;
    // Fresh memory that the drawing touches first, maybe on several threads at once.
    bmp::detail::adviseHugePages(m_image.bits(), std::size_t(m_image.sizeInBytes()));
    // Only what the drawing leaves is filled now.
    const QRect all = m_image.rect(), inner = drawn & all;
    if (inner.isEmpty()) {
        m_image.fill(m_freshColour);
        return &m_image;
    }
    const QRgb c = m_freshColour.rgb();
    for (int y = 0; y < all.height(); ++y) {
        auto* row = reinterpret_cast<QRgb*>(m_image.scanLine(y));
        if (y < inner.top() || y > inner.bottom()) {
            std::fill_n(row, all.width(), c);
            continue;
        }
        std::fill(row, row + inner.left(), c);
        std::fill(row + inner.right() + 1, row + all.width(), c);
    }
    return &m_image;
}

void PictureBox::blankPart(const QRect& part) {
    const QRect inner = part & m_image.rect();
    const QRgb c = m_freshColour.rgb();
    for (int y = inner.top(); y <= inner.bottom() && !inner.isEmpty(); ++y) {
        auto* row = reinterpret_cast<QRgb*>(m_image.scanLine(y));
        std::fill(row + inner.left(), row + inner.right() + 1, c);
    }
}

bool PictureBox::drawWhole(QImage picture, const QRect& drawn) {
    const QSize surface = m_fresh ? m_freshSize : m_image.size();
    if (!m_autoRedraw || picture.isNull() || picture.size() != surface ||
        picture.format() != QImage::Format_RGB32)
        return false;
    // What the rest of a surface drawn on before would keep is not in the picture.
    if (drawn.isValid() && !m_fresh)
        return false;
    m_image = std::move(picture);
    if (drawn.isValid())
        for (const QRect& r : QRegion(m_image.rect()) - drawn)
            blankPart(r);
    m_fresh = false;
    update();
    return true;
}

void PictureBox::setAutoRedraw(bool on) {
    if (on == m_autoRedraw)
        return;
    m_autoRedraw = on;
    if (on)
        freshImage();
    update();
}

void PictureBox::setPicture(QImage picture) {
    m_fresh = false;
    m_image = std::move(picture);
    const Scale s = scale();
    setBounds(left(), top(), float(m_image.width() * s.x), float(m_image.height() * s.y));
}

void PictureBox::setPictureSize(QSize pixels) {
    m_image = QImage();
    const Scale s = scale();
    setBounds(left(), top(), float(pixels.width() * s.x), float(pixels.height() * s.y));
    freshImage();
}

void PictureBox::resizeEvent(QResizeEvent*) {
    // The persistent image follows the area's size, as an area redrawn from it must.
    if (m_autoRedraw && (m_fresh ? m_freshSize : m_image.size()) != size())
        freshImage();
}

QRegion PictureBox::seenRegion() const {
    QRegion seen;
    for (const QScreen* s : QGuiApplication::screens()) {
        const QRect g = s->geometry();
        seen += QRect(mapFromGlobal(g.topLeft()), g.size());
    }
    return seen & rect();
}

PictureBox::Source PictureBox::source() const {
    const QBackingStore* store = window()->backingStore();
    return {store,
            store ? store->size() : QSize(),
            mapTo(window(), QPoint()),
            m_image.cacheKey(),
            m_fresh,
            (m_fresh ? m_freshColour : toQColor(m_back)).rgb()};
}

void PictureBox::watchOthers() {
    // Whatever else paints into the window's backing store may cover this area's pixels there.
    if (!m_othersChanged)
        return;
    m_othersChanged = false;
    const auto others = window()->findChildren<QWidget*>();
    for (QWidget* w : others) {
        if (w == this || m_watched.contains(w))
            continue;
        m_watched.insert(w);
        w->installEventFilter(this);
        connect(w, &QObject::destroyed, this, [this](QObject* o) { m_watched.remove(o); });
        // What it painted before it was watched is not known.
        m_kept = QRegion();
    }
}

void PictureBox::othersPainted(const QWidget* w, const QRegion& r) {
    const QWidget* top = window();
    if (w != top && w->window() != top)
        return;
    m_kept -= r.translated((w == top ? QPoint() : w->mapTo(top, QPoint())) - mapTo(top, QPoint()));
}

void PictureBox::paintEvent(QPaintEvent* e) {
    QPainter p(this);
    if (!p.isActive()) {
        if (onCannotPaint && !m_toldCannotPaint) {
            m_toldCannotPaint = true;
            // Not from inside the paint: the message box runs an event loop of its own.
            QTimer::singleShot(0, this, [this] { onCannotPaint(); });
        }
        return;
    }
    m_toldCannotPaint = false;
    // Into the window's backing store only the part on the screens is painted; a picture of
    // the widget (a grab) gets all of it.
    QBackingStore* store = window()->backingStore();
    QPaintDevice* device = p.paintEngine() ? p.paintEngine()->paintDevice() : nullptr;
    const bool onScreen = store && device && device == store->paintDevice();
    const QRegion todo = onScreen ? e->region() & seenRegion() : e->region();
    QRegion fresh = todo;
    if (onScreen) {
        m_painted = (m_painted - e->region()) + todo;
        // Only the store of a translucent window is cleared wherever it is painted. Its image
        // may have an alpha channel all the same: Qt's X11 store takes one for speed.
        const QWindow* handle = window()->windowHandle();
        const bool keeps = device->devType() == QInternal::Image &&
                           !window()->testAttribute(Qt::WA_TranslucentBackground) &&
                           !(handle && handle->format().hasAlpha());
        watchOthers();
        const Source now = source();
        if (!keeps || now != m_keptFrom)
            m_kept = QRegion();
        m_keptFrom = now;
        fresh -= m_kept;
        if (keeps)
            m_kept += fresh;
    }
    const QColor back = m_fresh ? m_freshColour : toQColor(m_back);
    for (const QRect& r : fresh) {
        const QRect inImage = m_fresh || m_image.isNull() ? QRect() : r & m_image.rect();
        if (!inImage.isEmpty())
            p.drawImage(inImage.topLeft(), m_image, inImage);
        if (inImage != r)
            for (const QRect& rest : QRegion(r) - inImage)
                p.fillRect(rest, back);
    }
}

bool PictureBox::eventFilter(QObject* watched, QEvent* e) {
    const QWidget* w = static_cast<const QWidget*>(watched);
    switch (e->type()) {
    case QEvent::Paint:
        othersPainted(w, static_cast<QPaintEvent*>(e)->region());
        break;
    case QEvent::ChildAdded:
        m_othersChanged = true;
        break;
    case QEvent::Move:
    case QEvent::Resize:
    case QEvent::Show:
        // Moved, resized or shown, a widget may have its pixels copied in the store unpainted.
        if (watched != window())
            othersPainted(w, w->rect());
        break;
    default:
        break;
    }
    // Moved or shown, the window may bring into sight a part never painted.
    if (watched == window() && (e->type() == QEvent::Move || e->type() == QEvent::Show)) {
        const QRegion stale = seenRegion() - m_painted;
        if (!stale.isEmpty())
            update(stale);
    }
    return false;
}

void PictureBox::childEvent(QChildEvent* e) {
    if (e->added())
        m_othersChanged = true;
    QWidget::childEvent(e);
}

void PictureBox::mousePressEvent(QMouseEvent* e) { raiseMouse(mouse.down, e); }
void PictureBox::mouseMoveEvent(QMouseEvent* e) { raiseMouse(mouse.move, e); }
void PictureBox::mouseReleaseEvent(QMouseEvent* e) { raiseMouse(mouse.up, e); }

void PictureBox::enterEvent(QEnterEvent* e) {
    // The pointer arriving over the area is a move there, as on the system the program expects.
    // Qt drops a first move at the place where it last saw the pointer, which is where a touch
    // hid the window; without this the picture would not notice the pointer coming back there.
    // With a button held the area that was pressed has the moves already.
    if (QGuiApplication::mouseButtons() == Qt::NoButton && mouse.move)
        mouse.move(0, shiftState(e), float(e->position().x()), float(e->position().y()));
}

} // namespace gp
