#include "shell/ctrim.h"

namespace gp {

void cTrim::clean() {
    const qsizetype nul = m_text.indexOf(QChar(u'\0'));
    if (nul >= 0)
        m_text.truncate(nul);
    qsizetype b = 0;
    qsizetype e = m_text.size();
    while (b < e && m_text[b] == u' ')
        ++b;
    while (e > b && m_text[e - 1] == u' ')
        --e;
    m_text = m_text.mid(b, e - b);
}

} // namespace gp
