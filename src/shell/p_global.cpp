#include "shell/p_global.h"

namespace gp {

QString fixedWidth(QStringView text) {
    qsizetype n = std::min(text.size(), kBmpFileWidth);
    // Never keep half of a surrogate pair at the cut.
    if (n == kBmpFileWidth && n > 0 && text[n - 1].isHighSurrogate())
        --n;
    QString out = text.first(n).toString();
    out.append(QString(kBmpFileWidth - n, u' '));
    return out;
}

QString pathOf(QStringView fixedText) {
    qsizetype e = fixedText.size();
    while (e > 0 && fixedText[e - 1] == u' ')
        --e;
    return fixedText.first(e).toString();
}

} // namespace gp
