#include "platform/controls/controls.h"

#include "platform/image/bmp/bmp_internal.h"
#include "platform/platform.h"
#include "platform/x11/screen_put.h"

#include <QApplication>
#include <QBackingStore>
#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QMouseEvent>
#include <QPaintEngine>
#include <QPainter>
#include <QProxyStyle>
#include <QScreen>
#include <QStyleOptionButton>
#include <QTextLayout>
#include <QRegularExpression>
#include <QStyle>
#include <QStyleOption>

#include <algorithm>
#include <cmath>
#include <dirent.h>
#include <sys/stat.h>
#include <utility>

namespace gp {

namespace {

// Etched disabled text, as the program's desktop drew it, for the captions the style draws.
class DesktopLook final : public QProxyStyle {
public:
    using QProxyStyle::QProxyStyle;
    int styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget,
                  QStyleHintReturn* data) const override {
        if (hint == SH_EtchDisabledText)
            return 1;
        return QProxyStyle::styleHint(hint, option, widget, data);
    }
};

// The room a button's style leaves for its caption, in pixels.
int captionRoom(const QAbstractButton* b) {
    QStyle::SubElement element = QStyle::SE_PushButtonContents;
    if (qobject_cast<const QCheckBox*>(b))
        element = QStyle::SE_CheckBoxContents;
    else if (qobject_cast<const QRadioButton*>(b))
        element = QStyle::SE_RadioButtonContents;
    QStyleOptionButton opt;
    opt.initFrom(b);
    opt.text = b->text();
    const QRect r = b->style()->subElementRect(element, &opt, b);
    // A push button's caption stands clear of its bevel.
    return element == QStyle::SE_PushButtonContents ? r.width() - 4 : r.width();
}

} // namespace

void installDesktopLook() {
    static bool installed = false;
    if (installed || !qobject_cast<QApplication*>(QCoreApplication::instance()))
        return;
    installed = true;
    QApplication::setStyle(new DesktopLook(QApplication::style()->name()));
}

void fitCaptions(QWidget* root) {
    for (QWidget* w : root->findChildren<QWidget*>()) {
        if (auto* l = dynamic_cast<Label*>(w)) {
            // A left-aligned caption ends before a neighbour that starts within its box on the
            // same rows ("Glimmerpad 2" before "Version 1.21"): their boxes overlap by design,
            // their texts did not in the design face.
            int room = l->QWidget::width();
            if (l->alignment() == Align::Left)
                for (const QObject* o : l->parent()->children())
                    if (const auto* n = dynamic_cast<const Label*>(o);
                        n && n != l && n->x() > l->x() && n->x() < l->x() + room &&
                        n->y() < l->y() + l->QWidget::height() &&
                        l->y() < n->y() + n->QWidget::height())
                        room = n->x() - l->x() - 2;
            l->fitCaption(room);
        } else if (auto* b = qobject_cast<QAbstractButton*>(w); b && !b->text().isEmpty()) {
            const QFont f = b->font();
            b->setFont(fittedFont(f, {b->text()}, QSize(captionRoom(b), linePitch(f))));
        } else if (auto* g = qobject_cast<QGroupBox*>(w)) {
            g->ensurePolished(); // a frame takes its title then
            const QFont f = g->font();
            // The title stands between the frame's corners.
            if (!g->title().isEmpty())
                g->setFont(fittedFont(f, {g->title()}, QSize(g->width() - 16, linePitch(f))));
        }
    }
}

void fitHiddenLabels(QWidget* root) {
    for (QLabel* w : root->findChildren<QLabel*>())
        if (auto* l = dynamic_cast<Label*>(w))
            l->fitIfHidden();
}

namespace {

int toPixels(double units, double unitsPerPixel) {
    // Whole pixels, halves to even as the program's other conversions do.
    const double px = std::nearbyint(units / unitsPerPixel);
    return int(std::clamp(px, -1.0e6, 1.0e6));
}

int buttonOf(const QMouseEvent* e) {
    switch (e->button() == Qt::NoButton ? Qt::MouseButton(int(e->buttons()) & 7) : e->button()) {
    case Qt::LeftButton:
        return 1;
    case Qt::RightButton:
        return 2;
    case Qt::MiddleButton:
        return 4;
    default:
        return 0;
    }
}

int shiftOf(const QInputEvent* e) {
    int s = 0;
    if (e->modifiers() & Qt::ShiftModifier)
        s |= 1;
    if (e->modifiers() & Qt::ControlModifier)
        s |= 2;
    if (e->modifiers() & Qt::AltModifier)
        s |= 4;
    return s;
}

void dispatch(const std::function<void(int, int, float, float)>& h, QMouseEvent* e) {
    if (h)
        h(buttonOf(e), shiftOf(e), float(e->position().x()), float(e->position().y()));
}

} // namespace

void Geometry::apply() {
    const int x = toPixels(m_left, m_scale.x);
    const int y = toPixels(m_top, m_scale.y);
    const QSize size = pixelsFor(m_width, m_height);
    m_self->setGeometry(x, y, size.width(), size.height());
    geometryApplied();
}

QSize Geometry::pixelsFor(float w, float h) const {
    return {std::max(0, toPixels(w, m_scale.x)), std::max(0, toPixels(h, m_scale.y))};
}

// Label ----------------------------------------------------------------------------------------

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

void Label::mousePressEvent(QMouseEvent* e) { dispatch(mouse.down, e); }
void Label::mouseMoveEvent(QMouseEvent* e) { dispatch(mouse.move, e); }
void Label::mouseReleaseEvent(QMouseEvent* e) { dispatch(mouse.up, e); }

// CommandButton, ImageBox ---------------------------------------------------------------------

void CommandButton::init(QWidget* parent, Scale scale, float l, float t, float w, float h,
                         const QString& caption) {
    place(this, parent, scale, l, t, w, h);
    setText(caption);
    setAutoDefault(false);
    QObject::connect(this, &QPushButton::clicked, this, [this] {
        if (onClick)
            onClick();
    });
}

void ImageBox::init(QWidget* parent, Scale scale, float l, float t, float w, float h,
                    const QImage& picture) {
    place(this, parent, scale, l, t, w, h);
    setPixmap(QPixmap::fromImage(picture));
    QLabel::setAlignment(Qt::AlignLeft | Qt::AlignTop);
}

// PictureBox ------------------------------------------------------------------------------------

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
    // Into the window's backing store only the part on the screens is painted; a picture of
    // the widget (a grab) gets all of it.
    QBackingStore* store = window()->backingStore();
    QPaintDevice* device = p.paintEngine() ? p.paintEngine()->paintDevice() : nullptr;
    const bool onScreen = store && device && device == store->paintDevice();
    const QRegion todo = onScreen ? e->region() & seenRegion() : e->region();
    QRegion fresh = todo;
    if (onScreen) {
        m_painted = (m_painted - e->region()) + todo;
        // A store with an alpha channel is cleared wherever it is painted.
        const bool keeps = device->devType() == QInternal::Image &&
                           !static_cast<const QImage*>(device)->hasAlphaChannel();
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

void PictureBox::mousePressEvent(QMouseEvent* e) { dispatch(mouse.down, e); }
void PictureBox::mouseMoveEvent(QMouseEvent* e) { dispatch(mouse.move, e); }
void PictureBox::mouseReleaseEvent(QMouseEvent* e) { dispatch(mouse.up, e); }

void PictureBox::enterEvent(QEnterEvent* e) {
    // The pointer arriving over the area is a move there, as on the system the program expects.
    // Qt drops a first move at the place where it last saw the pointer, which is where a touch
    // hid the window; without this the picture would not notice the pointer coming back there.
    // With a button held the area that was pressed has the moves already.
    if (QGuiApplication::mouseButtons() == Qt::NoButton && mouse.move)
        mouse.move(0, shiftOf(e), float(e->position().x()), float(e->position().y()));
}

// Timer -----------------------------------------------------------------------------------------

Timer::Timer() {
    m_timer.setTimerType(Qt::PreciseTimer);
    QObject::connect(&m_timer, &QTimer::timeout, this, [this] {
        fire();
        if (m_msToNext && m_interval > 0)
            arm();
    });
}

void Timer::setInterval(int ms) {
    if (ms == m_interval)
        return;
    m_interval = ms;
    if (ms <= 0)
        m_timer.stop();
    else
        arm();
}

void Timer::setWakeAt(std::function<int()> msToNext) {
    m_msToNext = std::move(msToNext);
    // Precise: a wake-up meant for a moment must not be batched away from it.
    m_timer.setTimerType(Qt::PreciseTimer);
    if (m_interval > 0)
        arm();
}

void Timer::arm() {
    if (!m_msToNext) {
        m_timer.setSingleShot(false);
        m_timer.start(m_interval);
        return;
    }
    m_timer.setSingleShot(true);
    m_timer.start(std::clamp(m_msToNext(), 1, 24 * 3600 * 1000));
}

void Timer::fire() {
    if (onTimer)
        onTimer();
}

// OptionButton, CheckBox, HScrollBar -----------------------------------------------------------

void OptionButton::init(QWidget* parent, Scale scale, float l, float t, float w, float h,
                        const QString& caption, OptionGroup& group) {
    place(this, parent, scale, l, t, w, h);
    setText(caption);
    // The back colour behind the caption, so that a line drawn under the button stops there.
    setBackgroundRole(QPalette::Window);
    setAutoFillBackground(true);
    setAutoExclusive(false);
    m_group = &group;
    group.buttons.push_back(this);
}

void OptionButton::setValue(bool v) {
    if (v == m_value) {
        QRadioButton::setChecked(v);
        return;
    }
    m_value = v;
    QRadioButton::setChecked(v);
    if (!v)
        return;
    for (OptionButton* other : m_group->buttons)
        if (other != this && other->m_value) {
            other->m_value = false;
            other->QRadioButton::setChecked(false);
        }
    if (onClick)
        onClick();
}

void CheckBox::init(QWidget* parent, Scale scale, float l, float t, float w, float h,
                    const QString& caption) {
    place(this, parent, scale, l, t, w, h);
    setText(caption);
    // A box that stands on a shape's edge, as a frame's caption does, covers the edge's line.
    setBackgroundRole(QPalette::Window);
    setAutoFillBackground(true);
}

void CheckBox::setValue(int v) {
    v = v ? 1 : 0;
    QCheckBox::setChecked(v == 1);
    if (v == m_value)
        return;
    m_value = v;
    if (onClick)
        onClick();
}

void HScrollBar::init(QWidget* parent, Scale scale, float l, float t, float w, float h, int min,
                      int max, int value) {
    place(this, parent, scale, l, t, w, h);
    setOrientation(Qt::Horizontal);
    setRange(min, max);
    setSingleStep(1);
    setPageStep(1);
    // The label follows when the thumb is let go, not while it is dragged.
    setTracking(false);
    // Reachable with Tab, and moved by the arrow keys once it has the focus.
    setFocusPolicy(Qt::StrongFocus);
    m_value = value;
    QScrollBar::setValue(value);
    QObject::connect(this, &QScrollBar::valueChanged, this, [this](int v) { setValue(v); });
}

void HScrollBar::keyPressEvent(QKeyEvent* e) {
    // A scroll bar turns the arrow keys round, as suits a vertical one; on this horizontal
    // one the right arrow goes up and the left arrow down, the way the thumb moves.
    if (e->modifiers() == Qt::NoModifier &&
        (e->key() == Qt::Key_Left || e->key() == Qt::Key_Right)) {
        triggerAction(e->key() == Qt::Key_Right ? SliderSingleStepAdd : SliderSingleStepSub);
        return;
    }
    QScrollBar::keyPressEvent(e);
}

void HScrollBar::paintEvent(QPaintEvent* e) {
    QScrollBar::paintEvent(e);
    // The style draws no focus on a scroll bar; without a mark the keyboard user is lost.
    if (!hasFocus())
        return;
    QPainter p(this);
    QStyleOptionFocusRect o;
    o.initFrom(this);
    o.rect = rect().adjusted(1, 1, -1, -1);
    style()->drawPrimitive(QStyle::PE_FrameFocusRect, &o, &p, this);
}

void HScrollBar::setValue(int v) {
    v = std::clamp(v, minimum(), maximum());
    if (QScrollBar::value() != v) {
        const QSignalBlocker block(this);
        QScrollBar::setValue(v);
    }
    if (v == m_value)
        return;
    m_value = v;
    if (onChange)
        onChange();
}

// Frame, Shape ------------------------------------------------------------------------------------

void Frame::init(QWidget* parent, Scale scale, float l, float t, float w, float h,
                 const QString& caption) {
    place(this, parent, scale, l, t, w, h);
    // A title measures itself in its font as it is set, which loads a font engine for a window
    // that may never be shown: it is set once the frame is first polished.
    m_title = caption;
}

bool Frame::event(QEvent* e) {
    if (e->type() == QEvent::Polish && !m_title.isNull())
        setTitle(std::exchange(m_title, QString()));
    return QGroupBox::event(e);
}

void Shape::init(QWidget* parent, Scale scale, float l, float t, float w, float h) {
    place(this, parent, scale, l, t, w, h);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    lower();
}

void Shape::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(palette().color(QPalette::WindowText), 1));
    p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 8, 8);
}

// Drive, folder and file lists ------------------------------------------------------------------

QStringList openableNames(const QDir& dir, QStringList names) {
    // A name that is not valid in the system's encoding is decoded with replacement characters
    // and no longer names its file; such entries could neither be opened nor kept.
    names.removeIf([&](const QString& n) {
        return n.contains(QChar::ReplacementCharacter) && !QFileInfo::exists(dir.filePath(n));
    });
    return names;
}

void DriveListBox::init(QWidget* parent, Scale scale, float l, float t, float w, float h,
                        const Platform& platform) {
    place(this, parent, scale, l, t, w, h);
    m_platform = &platform;
    m_drive = driveOf(platform.drives(), QDir::currentPath());
    refresh();
    // Picking the drive that is already current changes nothing.
    QObject::connect(this, &QComboBox::activated, this, [this](int i) {
        if (itemText(i) != m_drive)
            setDrive(itemText(i));
    });
}

void DriveListBox::refresh() {
    const QStringList now = m_platform->drives();
    const QSignalBlocker block(this);
    if (now != items()) {
        clear();
        addItems(now);
    }
    setCurrentIndex(findText(m_drive));
}

QStringList DriveListBox::items() const {
    QStringList l;
    for (int i = 0; i < count(); ++i)
        l << itemText(i);
    return l;
}

void DriveListBox::showPopup() {
    // A medium mounted while the dialog is open is offered as soon as the list drops down.
    refresh();
    QComboBox::showPopup();
}

QString DriveListBox::driveOf(const QStringList& drives, const QString& path) {
    QString best;
    for (const QString& d : drives) {
        const bool inside =
            path == d || path.startsWith(d.endsWith(u'/') ? d : d + u'/');
        if (inside && d.size() > best.size())
            best = d;
    }
    return best;
}

bool DriveListBox::setDrive(const QString& drive) {
    const int i = findText(drive);
    if (i < 0)
        return false;
    {
        const QSignalBlocker block(this);
        setCurrentIndex(i);
    }
    // Set by the program, also to the current drive: the lists follow it again.
    m_drive = drive;
    if (onChange)
        onChange();
    return true;
}

void DirListBox::init(QWidget* parent, Scale scale, float l, float t, float w, float h,
                      const Platform& platform) {
    place(this, parent, scale, l, t, w, h);
    m_platform = &platform;
    m_path = QDir::currentPath();
    refill();
    QObject::connect(this, &QListWidget::itemActivated, this, [this](QListWidgetItem* item) {
        setPath(m_entries.value(row(item)));
    });
}

bool DirListBox::setPath(const QString& path) {
    // A bare drive root comes as the empty text of a file in the root folder.
    const QString p = path.isEmpty() ? QStringLiteral("/") : QDir::cleanPath(path);
    const QFileInfo info(p);
    if (!info.isDir() || !info.isExecutable())
        return false;
    const QString drive = DriveListBox::driveOf(m_platform->drives(), p);
    if (!drive.isEmpty() && !m_platform->driveReady(drive))
        return false;
    // The same folder again is read afresh: what it holds may have changed since.
    m_path = p;
    refill();
    if (onChange)
        onChange();
    return true;
}

namespace {

QStringList subfoldersOf(const QString& folder) {
    const QDir dir(folder);
    return openableNames(
        dir, dir.entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name | QDir::IgnoreCase));
}

} // namespace

void DirListBox::refill() {
    if (m_reading.held()) {
        m_reading.set([folder = m_path] { return subfoldersOf(folder); });
        return;
    }
    fill(subfoldersOf(m_path));
}

void DirListBox::settle() {
    if (const std::optional<QStringList> subfolders = m_reading.settle())
        fill(*subfolders);
}

void DirListBox::showEvent(QShowEvent* e) {
    settle();
    QListWidget::showEvent(e);
}

void DirListBox::fill(const QStringList& subs) {
    clear();
    m_entries.clear();
    QStringList chain;
    for (QString p = m_path;; p = QFileInfo(p).path()) {
        chain.prepend(p);
        if (p == u"/" || QFileInfo(p).path() == p)
            break;
    }
    int depth = 0;
    for (const QString& p : chain) {
        const QString name = p == u"/" ? p : QFileInfo(p).fileName();
        addItem(QString(depth * 2, u' ') + name);
        m_entries << p;
        ++depth;
    }
    const QDir dir(m_path);
    for (const QString& s : subs) {
        addItem(QString(depth * 2, u' ') + s);
        m_entries << dir.filePath(s);
    }
    setCurrentRow(int(chain.size()) - 1);
}

void DirListBox::keyboardSearch(const QString& search) {
    // The rows are indented with blanks to show the tree, which the view's own search, comparing
    // the start of each row's text, never gets past; the folders' names are compared instead.
    if (search.isEmpty())
        return;
    const bool more =
        m_typedAt.isValid() && m_typedAt.elapsed() < QApplication::keyboardInputInterval();
    m_typed = more ? m_typed + search : search;
    m_typedAt.start();
    // The same letter again steps on to the next folder that starts with it.
    const bool stepping = m_typed.count(m_typed.front()) == m_typed.size();
    const QString wanted = stepping ? m_typed.left(1) : m_typed;
    const int n = int(m_entries.size());
    const int from = std::max(currentRow(), 0) + (stepping ? 1 : 0);
    for (int k = 0; k < n; ++k) {
        const int r = (from + k) % n;
        const QString& p = m_entries[r];
        const QString name = p == u"/" ? p : QFileInfo(p).fileName();
        if (name.startsWith(wanted, Qt::CaseInsensitive)) {
            setCurrentRow(r);
            return;
        }
    }
}

void FileListBox::init(QWidget* parent, Scale scale, float l, float t, float w, float h,
                       const QString& pattern) {
    place(this, parent, scale, l, t, w, h);
    // Rows of one height: the list need not measure each of many thousand names to lay out.
    setUniformItemSizes(true);
    m_pattern = pattern;
    setPath(QDir::currentPath());
    QObject::connect(this, &QListWidget::currentRowChanged, this, [this](int r) {
        if (r >= 0 && r != m_index)
            setListIndex(r);
    });
}

namespace {

// The names of the folder's files that match the pattern, in the list's order.
QStringList matching(const QString& folder, const QString& wildcard) {
    // A pattern that is a suffix alone ("*.bmp") is compared as one, regardless of case, which
    // is many times faster than matching the pattern; folders of many thousand pictures occur.
    const QString suffix = wildcard.mid(1);
    const bool suffixOnly = wildcard.startsWith(u'*') && !suffix.contains(u'*') &&
                            !suffix.contains(u'?') && !suffix.contains(u'[');
    const QRegularExpression pattern(QRegularExpression::wildcardToRegularExpression(wildcard),
                                     QRegularExpression::CaseInsensitiveOption);
    // The folder is read directly: the kind of each entry comes with the listing, so only links
    // and entries of unknown kind are looked at one by one.
    const QByteArray encoded = QFile::encodeName(folder);
    DIR* dir = ::opendir(encoded.constData());
    if (!dir)
        return {};
    std::vector<std::pair<QString, QString>> found; // case-folded name, name
    while (const dirent* e = ::readdir(dir)) {
        if (e->d_name[0] == '.') // hidden entries, and the folder itself and its parent
            continue;
        if (e->d_type != DT_REG) {
            if (e->d_type != DT_LNK && e->d_type != DT_UNKNOWN)
                continue;
            struct stat st;
            if (::fstatat(::dirfd(dir), e->d_name, &st, 0) != 0 || !S_ISREG(st.st_mode))
                continue;
        }
        QString name = QFile::decodeName(e->d_name);
        if (suffixOnly ? name.endsWith(suffix, Qt::CaseInsensitive)
                       : pattern.match(name).hasMatch())
            found.emplace_back(name.toCaseFolded(), std::move(name));
    }
    ::closedir(dir);
    // In name order regardless of case; names that differ only in case keep a fixed order.
    std::sort(found.begin(), found.end());
    QStringList names;
    names.reserve(qsizetype(found.size()));
    for (auto& f : found)
        names << std::move(f.second);
    return openableNames(QDir(folder), std::move(names));
}

} // namespace

bool FileListBox::setPath(const QString& path) {
    const QString p = path.isEmpty() ? QStringLiteral("/") : QDir::cleanPath(path);
    if (!QDir(p).exists())
        return false;
    m_path = p;
    if (m_reading.held()) {
        m_reading.set([p, pattern = m_pattern] { return matching(p, pattern); });
        m_index = -1;
        return true;
    }
    fill(matching(p, m_pattern));
    return true;
}

void FileListBox::settle() {
    if (std::optional<QStringList> names = m_reading.settle())
        fill(std::move(*names));
}

void FileListBox::fill(QStringList names) {
    m_names = std::move(names);
    m_index = -1;
    const QSignalBlocker block(this);
    clear();
    addItems(m_names);
    setCurrentRow(-1);
}

void FileListBox::showEvent(QShowEvent* e) {
    settle();
    QListWidget::showEvent(e);
}

void FileListBox::focusInEvent(QFocusEvent* e) {
    settle();
    // The view makes its first entry current when it gains the focus with none; focus alone
    // selects nothing here, and the arrow keys then start from the first entry.
    {
        const QSignalBlocker block(this);
        QListWidget::focusInEvent(e);
        if (m_index < 0 && currentRow() >= 0)
            setCurrentRow(-1);
    }
}

bool FileListBox::setListIndex(int index) {
    if (index < -1 || index >= listCount())
        return false;
    {
        const QSignalBlocker block(this);
        setCurrentRow(index);
    }
    if (index == m_index)
        return true;
    m_index = index;
    if (index >= 0 && onClick)
        onClick();
    return true;
}

} // namespace gp
