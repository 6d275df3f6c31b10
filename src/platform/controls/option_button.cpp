#include "platform/controls/option_button.h"



namespace gp {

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

} // namespace gp
