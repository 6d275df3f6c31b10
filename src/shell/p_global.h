#pragma once
// The shared state record that every window reads and writes directly.
#include "shell/ctrim.h"

#include <QString>
#include <cstdint>
#include <memory>

namespace gp {

constexpr qsizetype kBmpFileWidth = 256;

// A fixed-width text of 256 characters: the first 256 of `text`, padded with blanks.
QString fixedWidth(QStringView text);

// The picture path without the blanks that pad the fixed-width field.
QString pathOf(QStringView fixedText);

struct P_Global {
    QString BMP_FILE = QString(kBmpFileWidth, u' '); // path of the committed picture, padded
    std::int16_t BMP_SCALE = 1;                       // shrink divisor per side
    std::int16_t ERASE_TIME = 1;                      // seconds hidden after a touch
    std::int16_t ICON_MODE = 0;                       // 1 while tucked away by OK
    std::int16_t SET_MODE = 0;                        // 1 while the settings dialog is open
    std::int16_t HIDE_COUNT = 0;                      // 100-ms ticks counted while hidden
    QString INI_FILE;                                 // full path of the settings file
    std::unique_ptr<cTrim> trim;                      // created and used once at start-up

    void setBmpFile(QStringView text) { BMP_FILE = fixedWidth(text); }
    bool bmpFileBlank() const { return isBlank(BMP_FILE); }
    static bool isBlank(QStringView fixedText) { return fixedText == QString(kBmpFileWidth, u' '); }
};

} // namespace gp
