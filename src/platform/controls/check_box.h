#pragma once
#include "platform/controls/geometry.h"

#include <QCheckBox>

#include <functional>

namespace gp {

class CheckBox final : public QCheckBox, public Geometry {
public:
    using Geometry::height;
    using Geometry::width;
    CheckBox() = default;
    void init(QWidget* parent, Scale scale, float l, float t, float w, float h,
              const QString& caption);
    int value() const { return m_value; } // 0 unchecked, 1 checked
    void setValue(int v);                  // raises Click when the value changes
    std::function<void()> onClick;

protected:
    void nextCheckState() override { setValue(m_value ? 0 : 1); }

private:
    int m_value = 0;
};

} // namespace gp
