/*
 * Shows the picture unscaled from the top-left corner; what exceeds the control's size is cut off.
 */
#include "platform/controls/image_box.h"

#include <QPixmap>

namespace gp {

void ImageBox::init(QWidget* parent, Scale scale, float l, float t, float w, float h,
                    const QImage& picture) {
    place(this, parent, scale, l, t, w, h);
    setPixmap(QPixmap::fromImage(picture));
    QLabel::setAlignment(Qt::AlignLeft | Qt::AlignTop);
}

} // namespace gp
