#include "platform/controls/command_button.h"



namespace gp {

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

} // namespace gp
