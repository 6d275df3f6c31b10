#include "platform/controls/frame.h"

#include <QEvent>

#include <utility>

namespace gp {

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

} // namespace gp
