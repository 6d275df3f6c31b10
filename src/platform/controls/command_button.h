#pragma once
#include "platform/controls/geometry.h"

#include <QPushButton>

#include <functional>

namespace gp {

class CommandButton final : public QPushButton, public Geometry {
public:
    using Geometry::height;
    using Geometry::width;
    CommandButton() = default;
    void init(QWidget* parent, Scale scale, float l, float t, float w, float h,
              const QString& caption);
    std::function<void()> onClick;
};

} // namespace gp
