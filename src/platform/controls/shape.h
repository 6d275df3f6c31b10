#pragma once
#include "platform/controls/geometry.h"

#include <QWidget>

namespace gp {

// Decoration: a rounded rectangle whose border is drawn inside its bounds; takes no input.
class Shape final : public QWidget, public Geometry {
public:
    using Geometry::height;
    using Geometry::width;
    Shape() = default;
    void init(QWidget* parent, Scale scale, float l, float t, float w, float h);

protected:
    void paintEvent(QPaintEvent* e) override;
};

} // namespace gp
