#pragma once
#include "platform/controls/geometry.h"

#include <QRadioButton>

#include <functional>
#include <vector>

namespace gp {

class OptionButton;

// Option buttons of one exclusive group.
struct OptionGroup {
    std::vector<OptionButton*> buttons;
};

class OptionButton final : public QRadioButton, public Geometry {
public:
    using Geometry::height;
    using Geometry::width;
    OptionButton() = default;
    void init(QWidget* parent, Scale scale, float l, float t, float w, float h,
              const QString& caption, OptionGroup& group);
    bool value() const { return m_value; }
    // Selecting a button that was not selected deselects the others of its group and raises
    // its Click; deselecting, or selecting the selected one, raises nothing.
    void setValue(bool v);
    std::function<void()> onClick;

protected:
    void nextCheckState() override { setValue(true); }

private:
    OptionGroup* m_group = nullptr;
    bool m_value = false;
};

} // namespace gp
