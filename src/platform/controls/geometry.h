#pragma once
// Places and sizes in a container's units (twips on a form, pixels in a picture area), and the
// mouse handlers every control raises.
#include <QSize>
#include <QWidget>

#include <functional>

class QInputEvent;
class QMouseEvent;

namespace gp {

// Units per pixel of a container: the screen's twips per pixel on a form, 1 in a picture area.
struct Scale {
    double x = 1.0;
    double y = 1.0;
};

// Position and size of a control in its container's units. What reaches the screen is whole
// pixels; sizes read back give what was actually taken, positions keep what was set.
class Geometry {
public:
    void attach(QWidget* self, Scale scale) {
        m_self = self;
        m_scale = scale;
    }
    // Puts the control into its container at a place and size in the container's units.
    void place(QWidget* self, QWidget* parent, Scale scale, float l, float t, float w, float h) {
        self->setParent(parent);
        attach(self, scale);
        setBounds(l, t, w, h);
    }
    float left() const { return m_left; }
    float top() const { return m_top; }
    float width() const { return float(m_self->width() * m_scale.x); }
    float height() const { return float(m_self->height() * m_scale.y); }
    void setLeft(float v) { m_left = v, apply(); }
    void setTop(float v) { m_top = v, apply(); }
    void setWidth(float v) { m_width = v, apply(); }
    void setHeight(float v) { m_height = v, apply(); }
    void setBounds(float l, float t, float w, float h) {
        m_left = l, m_top = t, m_width = w, m_height = h;
        apply();
    }
    Scale scale() const { return m_scale; }
    // The whole pixels that a width and height set in the container's units turn into.
    QSize pixelsFor(float w, float h) const;

protected:
    ~Geometry() = default;
    // Raised after each change of place or size, also while the control is hidden, when Qt
    // holds its resize event back until the control is shown.
    virtual void geometryApplied() {}

private:
    void apply();

    QWidget* m_self = nullptr;
    Scale m_scale;
    float m_left = 0, m_top = 0, m_width = 0, m_height = 0; // container units
};

// Mouse events report the pressed button, the shift state and the position in pixels from the
// top-left corner of the control that raises them.
struct MouseHandlers {
    std::function<void(int button, int shift, float x, float y)> down, move, up;
};

// Raises a mouse handler with the event's button (1 left, 2 right, 4 middle), shift state and
// position.
void raiseMouse(const std::function<void(int button, int shift, float x, float y)>& h,
                QMouseEvent* e);
// The shift state of an input event: 1 shift, 2 control, 4 alt.
int shiftState(const QInputEvent* e);

} // namespace gp
