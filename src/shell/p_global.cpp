#include "shell/p_global.h"

namespace gp {

QString fixedWidth(QStringView text) {
    // A longer path is kept whole: cut, it would name another file or none.
    QString out = text.toString();
    if (out.size() < kBmpFileWidth)
        out.append(QString(kBmpFileWidth - out.size(), u' '));
    return out;
}

QString pathOf(QStringView fixedText) {
    qsizetype e = fixedText.size();
    while (e > 0 && fixedText[e - 1] == u' ')
        --e;
    return fixedText.first(e).toString();
}

} // namespace gp
