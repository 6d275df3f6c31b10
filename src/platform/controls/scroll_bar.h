#pragma once
#include "platform/controls/geometry.h"

#include <QScrollBar>

#include <functional>

namespace gp {

class HScrollBar final : public QScrollBar, public Geometry {
public:
    using Geometry::height;
    using Geometry::width;
    HScrollBar() = default;
    void init(QWidget* parent, Scale scale, float l, float t, float w, float h, int min, int max,
              int value);
    int value() const { return m_value; }
    void setValue(int v); // kept within min and max; raises Change when the value changes
    std::function<void()> onChange;

protected:
    void keyPressEvent(QKeyEvent* e) override;
    void paintEvent(QPaintEvent* e) override;

private:
    int m_value = 0;
};

} // namespace gp
