#include "platform/controls/check_box.h"



namespace gp {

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

} // namespace gp
