#pragma once
// The shared state record that every window reads and writes directly.
#include "shell/ctrim.h"

#include <QString>
#include <cstdint>
#include <memory>

namespace gp {

constexpr qsizetype kBmpFileWidth = 256;

// The field's text: `text` padded with blanks to 256 characters, or a longer text whole.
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
    // The committed picture that start-up could not read (media not mounted yet, a file being
    // rewritten): not shown, so BMP_FILE is blank, but saved in its place until the user
    // commits another picture.
    QString unreadFile;

    void setBmpFile(QStringView text) { BMP_FILE = fixedWidth(text); }
    bool bmpFileBlank() const { return isBlank(BMP_FILE); }
    static bool isBlank(QStringView fixedText) { return fixedText == QString(kBmpFileWidth, u' '); }
    // The picture that the settings file keeps.
    const QString& savedFile() const {
        return bmpFileBlank() && !unreadFile.isEmpty() ? unreadFile : BMP_FILE;
    }
};

} // namespace gp
