/*
 * A titled group box: init places it, and event sets its title at first polish.
 */
#pragma once
#include "platform/controls/geometry.h"

#include <QGroupBox>

namespace gp {

class Frame final : public QGroupBox, public Geometry {
public:
    using Geometry::height;
    using Geometry::width;
    // Geometry's width and height need init first.
    Frame() = default;
    void init(QWidget* parent, Scale scale, float l, float t, float w, float h,
              const QString& caption);

protected:
    bool event(QEvent* e) override;

private:
    QString m_title; // until the frame is first polished
};

} // namespace gp
