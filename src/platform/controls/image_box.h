#pragma once
#include "platform/controls/geometry.h"

#include <QImage>
#include <QLabel>

namespace gp {

// An image control: a fixed picture at its design size.
class ImageBox final : public QLabel, public Geometry {
public:
    using Geometry::height;
    using Geometry::width;
    ImageBox() = default;
    void init(QWidget* parent, Scale scale, float l, float t, float w, float h,
              const QImage& picture);
};

} // namespace gp
