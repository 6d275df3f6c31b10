#include "platform/controls/scroll_bar.h"

#include <QKeyEvent>
#include <QPainter>
#include <QStyle>
#include <QStyleOption>

namespace gp {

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

} // namespace gp
