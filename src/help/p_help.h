#pragma once
// A fixed page of short explanations of the buttons.
#include "platform/form.h"

#include <array>

namespace gp {

class App;

class P_Help final : public Form {
public:
    explicit P_Help(App& app);

    CommandButton Command1; // "閉じる"
    std::array<Label, 26> labels; // Label1 .. Label26, by number minus one

    void Command1_Click();

protected:
    void Form_Load() override;
    void frameArrivedLate() override;

private:
    void centre();
    App& m_app;
};

} // namespace gp
