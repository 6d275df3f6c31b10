#pragma once
#include <QString>

namespace gp {

// Cleans the raw path text read from the settings file: the reader leaves the value, its
// ending NUL and whatever the receiving buffer held after it.
class cTrim {
public:
    void WexoTrim() { clean(); }
    QString EndTrim() const { return m_text; }
    void temp(const QString& text) { m_text = text; }

private:
    // Cut at the first NUL, then remove the blanks at both ends; inner blanks stay.
    void clean();

    QString m_text;
};

} // namespace gp
