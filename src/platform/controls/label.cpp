#include "platform/controls/label.h"

#include "platform/x11/screen_put.h"

#include <QAccessible>
#include <QApplication>
#include <QBackingStore>
#include <QGlyphRun>
#include <QMouseEvent>
#include <QPaintEngine>
#include <QPainter>
#include <QScreen>
#include <QStyle>
#include <QStyleOption>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <tuple>

namespace gp {

namespace {

// Counts, a window, the pixels that its labels sent straight to the screen: what lies under one
// label may hold another's glyphs.
quint64& putsInto(const QWidget* window) {
    static std::unordered_map<const QWidget*, quint64> puts;
    return puts[window];
}

// A character that a left-to-right line shows in its place, whatever stands beside it.
bool placesAlone(char16_t c) {
    const QChar q(c);
    if (q.isSurrogate() || q.isSpace() || !q.isPrint())
        return false;
    switch (q.direction()) {
    case QChar::DirL:
    case QChar::DirEN:
    case QChar::DirES:
    case QChar::DirET:
    case QChar::DirCS:
    case QChar::DirON:
        return true;
    default:
        return false;
    }
}

// Wider than any caption: a line that never wraps.
constexpr int kUnbounded = 1 << 20;

using GlyphPlaces = std::vector<std::tuple<quint32, qreal, qreal>>;

void appendGlyphs(GlyphPlaces& out, const QTextLayout& l, qreal dx) {
    for (const QGlyphRun& run : l.glyphRuns()) {
        const QList<quint32> glyphs = run.glyphIndexes();
        const QList<QPointF> at = run.positions();
        for (qsizetype i = 0; i < glyphs.size(); ++i)
            out.emplace_back(glyphs[i], at[i].x() + dx, at[i].y());
    }
}

// A screen reader reads the caption as the label's name. Telling the accessibility layer of
// each second's new name costs the clock more than drawing it when no reader listens: names
// are given while one does, and all at once when one starts.
class Names final : public QAccessible::ActivationObserver {
public:
    static void give(Label* l, const QString& name) {
        static Names* const names = new Names;
        if (names->m_active)
            l->setAccessibleName(name);
    }

private:
    Names() : m_active(QAccessible::isActive()) { QAccessible::installActivationObserver(this); }
    void accessibilityActiveChanged(bool active) override {
        m_active = active;
        if (!active)
            return;
        for (QWidget* w : QApplication::allWidgets())
            if (auto* l = dynamic_cast<Label*>(w))
                l->setAccessibleName(l->caption());
    }
    bool m_active;
};

} // namespace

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
    Names::give(this, caption);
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
    Names::give(this, c);
    showCaption();
}

void Label::showCaption() {
    if (!m_putsAtOnce || !putCaption()) {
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
    forgetPlace();
}

void Label::setAlignment(Align a) {
    m_align = a;
    forgetPlace();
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
    // Kept for the clock's puts: the widget's palette asks whether its window is active, and a
    // system colour reads the application's palette.
    m_penRgb = fore.rgba();
    p.setColor(QPalette::Active, QPalette::WindowText, fore);
    p.setColor(QPalette::Inactive, QPalette::WindowText, fore);
    if (!m_transparent)
        p.setColor(QPalette::Window, toQColor(m_back));
    setPalette(p);
    setAutoFillBackground(!m_transparent);
}

void Label::paintEvent(QPaintEvent* e) {
    if (m_drawingUnder)
        return;
    // Whatever repaints the label may have changed what lies under it.
    m_underKnown = false;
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

QRect Label::captionRect() const {
    // Kept: the clock places its caption every second, and the widget's margins take longer to
    // ask than the characters to place.
    if (m_captionRect)
        return *m_captionRect;
    const Qt::Alignment align =
        QStyle::visualAlignment(layoutDirection(), QLabel::alignment()) & Qt::AlignHorizontal_Mask;
    // Text set against the right edge stands a pixel off it, which the fitting leaves free.
    m_captionRect = contentsRect().adjusted(0, 0, align & Qt::AlignRight ? -1 : 0, 0);
    return *m_captionRect;
}

bool Label::event(QEvent* e) {
    if (e->type() == QEvent::ContentsRectChange)
        forgetPlace();
    return QLabel::event(e);
}

void Label::drawPlaced(QPainter& p, const PlacedChar* from, const PlacedChar* to,
                       const QRect& within) const {
    // The characters of one face in one run: each run drawn costs more than its glyphs.
    QList<quint32>& glyphs = m_runGlyphs;
    QList<QPointF>& places = m_runPlaces;
    const QRawFont* face = nullptr;
    const QPointF line(0, m_placedTop);
    auto flush = [&] {
        if (glyphs.isEmpty())
            return;
        {
            QGlyphRun run;
            run.setRawFont(*face);
            run.setGlyphIndexes(glyphs);
            run.setPositions(places);
            p.drawGlyphRun(line, run);
        }
        glyphs.clear();
        places.clear();
    };
    for (const PlacedChar* at = from; at != to; ++at) {
        const PlacedChar& pc = *at;
        if (!within.isNull() && !within.intersects(inkSpan(pc)))
            continue;
        const ShapedChar& s = *pc.shape;
        const QPointF pen(pc.x / 64.0, 0);
        if (s.runs.size() != 1) {
            flush();
            for (const QGlyphRun& run : s.runs)
                p.drawGlyphRun(line + pen, run);
            continue;
        }
        if (face && !(s.face == *face))
            flush();
        face = &s.face;
        for (size_t k = 0; k < s.glyphs.size(); ++k) {
            glyphs.push_back(s.glyphs[k]);
            places.push_back(s.places[k] + pen);
        }
    }
    flush();
}

void Label::drawCaption(QPainter& p, const QRect& within) const {
    if (placeChars()) {
        drawPlaced(p, m_placed.data(), m_placed.data() + m_placed.size(), within);
        return;
    }
    const QRect r = captionRect();
    // Laid out as the fitting measured it, so that what fitted is what is drawn.
    const Qt::Alignment align =
        QStyle::visualAlignment(layoutDirection(), QLabel::alignment()) & Qt::AlignHorizontal_Mask;
    if (!m_layout) {
        m_layout = std::make_unique<QTextLayout>(m_caption, font());
        // Shaped once: without the cache, drawing shapes the text all over again.
        m_layout->setCacheEnabled(true);
        layoutCaption(*m_layout, r.width(), align);
    }
    m_layout->draw(&p, r.topLeft());
}

void Label::forgetPlace() {
    m_captionRect.reset();
    forgetLayout();
}

void Label::forgetLayout() {
    m_inkKnown = false;
    m_layout.reset();
    m_placedKnown = false;
}

void Label::forgetGlyphs() {
    forgetLayout();
    m_placed.clear();
    m_placedUsable = false;
    m_putChars.clear();
    m_alone.clear();
    m_charKeys.clear();
    m_chars.clear();
    m_underKnown = false;
}

const Label::ShapedChar* Label::findShaped(char16_t c) const {
    const auto at = std::find(m_charKeys.begin(), m_charKeys.end(), c);
    return at == m_charKeys.end() ? nullptr : m_chars[size_t(at - m_charKeys.begin())].get();
}

const Label::ShapedChar* Label::shaped(char16_t c) const {
    if (const ShapedChar* known = findShaped(c))
        return known;
    ShapedChar s;
    s.layout = std::make_unique<QTextLayout>(QString(QChar(c)), font());
    s.layout->setCacheEnabled(true);
    layoutCaption(*s.layout, kUnbounded, Qt::AlignLeft);
    if (s.layout->lineCount() != 1)
        return nullptr;
    s.advance = qRound(s.layout->lineAt(0).horizontalAdvance() * 64);
    s.runs = s.layout->glyphRuns();
    if (s.runs.size() == 1) {
        s.face = s.runs[0].rawFont();
        const QList<quint32> ids = s.runs[0].glyphIndexes();
        const QList<QPointF> at = s.runs[0].positions();
        s.glyphs.assign(ids.begin(), ids.end());
        s.places.assign(at.begin(), at.end());
    }
    // The ink found with the pen on a whole pixel; a fraction of a pixel more may reach the next.
    const int margin = QFontMetrics(font()).height() + 2;
    QImage ink(s.advance / 64 + 2 * margin, 2 * margin, QImage::Format_Alpha8);
    ink.fill(0);
    {
        QPainter p(&ink);
        p.setPen(Qt::black);
        s.layout->draw(&p, QPointF(margin, 0));
    }
    int left = ink.width(), right = -1;
    for (int y = 0; y < ink.height(); ++y) {
        const uchar* row = ink.constScanLine(y);
        for (int x = 0; x < ink.width(); ++x)
            if (row[x])
                left = std::min(left, x), right = std::max(right, x);
    }
    if (right >= 0) {
        s.inkLeft = left - margin - 1;
        s.inkRight = right - margin + 2;
    }
    m_charKeys.push_back(c);
    m_chars.push_back(std::make_unique<ShapedChar>(std::move(s)));
    checkPairs(c);
    return m_chars.back().get();
}

bool Label::shapesAlone(const ShapedChar& a, char16_t b) {
    for (const auto& [next, alone] : a.before)
        if (next == b)
            return alone;
    return false;
}

void Label::checkPairs(char16_t c) const {
    // One line that sets the new character before and after each known one, shaped once: a
    // pair that kerns, joins or takes another form shows as glyphs or places other than the
    // characters' own. A clock meets its dozen characters within a few seconds.
    std::vector<char16_t> known;
    for (char16_t k : m_charKeys)
        if (k != c)
            known.push_back(k);
    QString line{QChar(c)};
    for (char16_t k : known)
        line.append(QChar(k)).append(QChar(c));
    line.append(QChar(c));
    QTextLayout together(line, font());
    layoutCaption(together, kUnbounded, Qt::AlignLeft);
    GlyphPlaces shaped, apart;
    appendGlyphs(shaped, together, 0);
    int x = 0;
    for (const QChar ch : line) {
        const ShapedChar& s = *findShaped(ch.unicode());
        // The glyphs kept for a character of one face: asking its layout again costs more.
        if (s.runs.size() == 1)
            for (size_t k = 0; k < s.glyphs.size(); ++k)
                apart.emplace_back(s.glyphs[k], s.places[k].x() + x / 64.0, s.places[k].y());
        else
            appendGlyphs(apart, *s.layout, x / 64.0);
        x += s.advance;
    }
    const bool whole = together.lineCount() == 1 && shaped.size() == apart.size();
    auto mark = [&](char16_t first, char16_t second, bool alone) {
        auto& before = m_chars[size_t(std::find(m_charKeys.begin(), m_charKeys.end(), first) -
                                      m_charKeys.begin())]->before;
        const auto known = std::find_if(before.begin(), before.end(),
                                        [&](const auto& b) { return b.first == second; });
        if (known == before.end())
            before.emplace_back(second, alone);
        else
            known->second = known->second && alone;
    };
    // With one glyph a character, the glyph out of place or form tells the pair before it.
    for (qsizetype i = 1; i < line.size(); ++i)
        mark(line[i - 1].unicode(), line[i].unicode(), whole && shaped[i] == apart[i] &&
                                                           shaped[i - 1] == apart[i - 1]);
}

bool Label::placeChars() const {
    if (m_placedKnown)
        return m_placedUsable;
    m_placedKnown = true;
    // The caption before, where it was placed: a clock's next second keeps most characters, and
    // the same character after the same one needs no second look.
    // Two lists that trade places, so that a second's placing allocates nothing.
    std::vector<PlacedChar>& before = m_placedBefore;
    before.clear();
    if (m_placedUsable)
        before.swap(m_placed);
    m_placedUsable = false;
    m_placed.clear();
    if (m_caption.isEmpty() || layoutDirection() != Qt::LeftToRight)
        return false;
    int total = 0;
    bool same = true;
    for (qsizetype i = 0; i < m_caption.size(); ++i) {
        const char16_t c = m_caption[i].unicode();
        same = same && size_t(i) < before.size() && before[size_t(i)].c == c;
        const ShapedChar* s = same ? before[size_t(i)].shape : nullptr;
        if (!s) {
            if (!placesAlone(c))
                return false;
            s = shaped(c);
            if (!s || (i > 0 && !shapesAlone(*m_placed.back().shape, c)))
                return false;
        }
        m_placed.push_back({c, total, s});
        total += s->advance;
    }
    // A caption wider than the label wraps or overhangs as the whole layout has it.
    const QRect r = captionRect();
    const int room = r.width() * 64;
    if (total > room)
        return false;
    // Aligned as a text line aligns, in its own fixed-point steps.
    const Qt::Alignment align = QLabel::alignment();
    const int start = align & Qt::AlignRight ? room - total
                      : align & Qt::AlignHCenter ? (room - total) / 2
                                                 : 0;
    for (PlacedChar& pc : m_placed)
        pc.x += start + r.left() * 64;
    m_placedTop = r.top();
    m_placedUsable = true;
    return true;
}

QRect Label::inkSpan(const PlacedChar& pc) const {
    const ShapedChar& s = *pc.shape;
    if (s.inkRight <= s.inkLeft)
        return {};
    return QRect(pc.x / 64 + s.inkLeft, 0, s.inkRight - s.inkLeft, height());
}

bool Label::coveredFromAbove() const {
    const QWidget* top = window();
    const QRect mine(mapTo(top, QPoint()), size());
    for (const QWidget* w = this; w != top && w->parentWidget(); w = w->parentWidget()) {
        const QObjectList& siblings = w->parentWidget()->children();
        for (qsizetype i = siblings.indexOf(w) + 1; i < siblings.size(); ++i) {
            const QWidget* above = qobject_cast<const QWidget*>(siblings[i]);
            if (above && !above->isWindow() && above->isVisible() &&
                QRect(above->mapTo(top, QPoint()), above->size()).intersects(mine))
                return true;
        }
    }
    return false;
}

Label::Screen& Label::screen() {
    static Screen s{screenPart, putPixels};
    return s;
}

bool Label::putWhole(const QRect& inside) {
    m_underKnown = false;
    m_putPainter.reset();
    if (m_putPixels.size() != size())
        m_putPixels = QImage(size(), QImage::Format_ARGB32_Premultiplied);
    QWidget* top = window();
    top->render(&m_putPixels, inside.topLeft(), QRegion(inside.translated(mapTo(top, QPoint()))));
    if (!screen().put(this, m_putPixels, inside))
        return false;
    ++putsInto(top);
    return true;
}

void Label::copyUnder(const QRect& r) {
    // The rows through one pointer each: every scanLine() of an image asks whether it is shared.
    const size_t row = size_t(r.width()) * 4;
    const qsizetype to = m_putPixels.bytesPerLine(), from = m_under.bytesPerLine();
    uchar* out = m_putPixels.bits() + r.top() * to + r.left() * 4;
    const uchar* in = m_under.constBits() + r.top() * from + r.left() * 4;
    for (int y = r.top(); y <= r.bottom(); ++y, out += to, in += from)
        std::memcpy(out, in, row);
}

QPainter& Label::putPainter(QRgb pen) {
    // One painter for the label's life on screen: beginning one each second costs as much as
    // the glyphs it draws.
    if (!m_putPainter) {
        m_putPainter.emplace(&m_putPixels);
        m_putPen.reset();
    }
    QPainter& p = *m_putPainter;
    if (!m_putPen || *m_putPen != pen) {
        p.setPen(QColor::fromRgba(pen));
        m_putPen = pen;
    }
    return p;
}

void Label::paintChanged(const QRect& changed, QRgb pen) {
    copyUnder(changed);
    QPainter& p = putPainter(pen);
    // Only the changed part is sent, each time over the background laid afresh: ink that falls
    // beside it is never seen, and the painter clips only where a widget's shape cuts the label.
    if (m_clip.rectCount() == 1 && m_clip.boundingRect().contains(changed)) {
        if (p.hasClipping())
            p.setClipping(false);
    } else {
        p.setClipRegion(m_clip & changed);
    }
    drawCaption(p, changed);
}

size_t Label::drawnAlone(const PlacedChar& pc, const QRect& span, QRgb pen) {
    for (size_t i = 0; i < m_alone.size(); ++i) {
        const DrawnAlone& d = m_alone[i];
        if (d.c == pc.c && d.x == pc.x && d.top == m_placedTop && d.span == span)
            return i;
    }
    // Drawn over the background in the put's own pixels, which are laid afresh before each put.
    copyUnder(span);
    QPainter& p = putPainter(pen);
    if (p.hasClipping())
        p.setClipping(false);
    drawPlaced(p, &pc, &pc + 1, {});
    m_alone.push_back({pc.c, pc.x, m_placedTop, span, m_putPixels.copy(span)});
    return m_alone.size() - 1;
}

bool Label::composeChanged(const QRect& changed, QRgb pen) {
    const QRect whole = m_clip.boundingRect();
    if (m_clip.rectCount() != 1 || !whole.contains(changed))
        return false;
    // A clock's label shows a few dozen characters in their places, all within a minute.
    constexpr size_t kAloneKept = 96;
    if (pen != m_alonePen || m_alone.size() + m_placed.size() > kAloneKept) {
        m_alone.clear();
        m_alonePen = pen;
    }
    m_composing.clear();
    for (const PlacedChar& pc : m_placed) {
        const QRect span = inkSpan(pc) & whole;
        if (span.intersects(changed))
            m_composing.push_back(drawnAlone(pc, span, pen));
    }
    copyUnder(changed);
    uchar* const outBits = m_putPixels.bits();
    const qsizetype outLine = m_putPixels.bytesPerLine(), underLine = m_under.bytesPerLine();
    for (const size_t i : m_composing) {
        const DrawnAlone& d = m_alone[i];
        const QRect r = d.span & changed;
        for (int y = r.top(); y <= r.bottom(); ++y) {
            const auto* alone = reinterpret_cast<const QRgb*>(d.pixels.constScanLine(y - d.span.top()));
            const auto* under = reinterpret_cast<const QRgb*>(m_under.constBits() + y * underLine);
            auto* out = reinterpret_cast<QRgb*>(outBits + y * outLine);
            for (int x = r.left(); x <= r.right(); ++x) {
                const QRgb inked = alone[x - d.span.left()];
                if (inked == under[x])
                    continue;
                // Two characters' ink on one pixel: only the painter blends them in their order.
                if (out[x] != under[x])
                    return false;
                out[x] = inked;
            }
        }
    }
    return true;
}

bool Label::putCaption() {
    const std::optional<QRect> inside = screen().part(this);
    if (!inside)
        return false;
    if (inside->isEmpty())
        return true;
    const bool fallBack = !m_transparent || !isEnabled() || frameShape() != QFrame::NoFrame ||
                          !placeChars();
    quint64& puts = putsInto(window());
    if (!m_underKnown || m_underMark != puts || m_under.size() != size()) {
        m_underKnown = false;
        // Another widget over the label is drawn over its glyphs: the window draws it all.
        if (fallBack || coveredFromAbove())
            return putWhole(*inside);
        if (m_under.size() != size())
            m_under = QImage(size(), QImage::Format_ARGB32_Premultiplied);
        QWidget* top = window();
        m_drawingUnder = true;
        top->render(&m_under, inside->topLeft(), QRegion(inside->translated(mapTo(top, QPoint()))));
        m_drawingUnder = false;
        m_clip = visibleRegion();
        m_putChars.clear();
        m_alone.clear();
        m_underKnown = true;
    } else if (fallBack) {
        return putWhole(*inside);
    }
    // Only where a character changed: the characters gone and the ones come in their place.
    QRect changed;
    if (m_putChars.empty()) {
        changed = *inside;
    } else {
        auto addSpans = [&](const std::vector<PlacedChar>& from, const std::vector<PlacedChar>& in) {
            for (const PlacedChar& pc : from) {
                if (std::find(in.begin(), in.end(), pc) != in.end())
                    continue;
                changed |= inkSpan(pc);
            }
        };
        addSpans(m_putChars, m_placed);
        addSpans(m_placed, m_putChars);
        changed &= *inside;
    }
    if (m_putPixels.size() != size()) {
        m_putPainter.reset();
        m_putPixels = QImage(size(), QImage::Format_ARGB32_Premultiplied);
    }
    if (!changed.isEmpty()) {
        // The palette's colour while enabled, active window or not, as a paint of the label
        // takes it.
        const QRgb pen = m_penRgb;
        if (!composeChanged(changed, pen))
            paintChanged(changed, pen);
        if (!screen().put(this, m_putPixels, changed)) {
            m_underKnown = false;
            return false;
        }
        m_underMark = ++puts;
    }
    m_putChars = m_placed;
    return true;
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
    forgetPlace();
    m_underKnown = false;
    QLabel::resizeEvent(e);
    refit();
}

void Label::changeEvent(QEvent* e) {
    if (e->type() == QEvent::LayoutDirectionChange || e->type() == QEvent::StyleChange)
        forgetPlace();
    if (e->type() == QEvent::FontChange) {
        forgetGlyphs();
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
