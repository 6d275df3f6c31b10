#include "shell/settings_values.h"

#include "platform/ini_file.h"
#include "platform/vbconv.h"
#include "shell/p_global.h"
#include "shell/settings_location.h"

#include <QFileInfo>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cmath>

namespace gp {

namespace {
constexpr const char* kSection = "BMP";
}

QString readFileKey(const QString& iniFile, const QString& currentField) {
    // Room for any path the system can open, not only for the field's 256 characters.
    QByteArray buffer = currentField.toUtf8();
    ini::getPrivateProfileString(kSection, "FILE", "", buffer, PATH_MAX, iniFile);
    return fixedWidth(QString::fromUtf8(buffer));
}

double readNumber(const QString& iniFile, const char* key, const char* defaultValue) {
    // Wide enough for every number the program writes: a place of 16-bit pixels in twips has
    // up to seven characters, which a 6-byte buffer would cut to their first five or four.
    constexpr qsizetype kNumberBuffer = 32;
    QByteArray buffer(kNumberBuffer, '\0');
    ini::getPrivateProfileString(kSection, key, defaultValue, buffer, kNumberBuffer, iniFile);
    return leadingNumber(QByteArrayView(buffer.constData(), buffer.indexOf('\0')));
}

std::int16_t readScale(const QString& iniFile) {
    const std::int16_t v = toInt16Clamped(readNumber(iniFile, "SCALE", "1"));
    return std::max<std::int16_t>(1, v);
}

std::int16_t readEraseTime(const QString& iniFile) {
    const std::int16_t v = toInt16Clamped(readNumber(iniFile, "TIME", "1"));
    return std::clamp<std::int16_t>(v, 1, 60);
}

float readPosition(const QString& iniFile, const char* key, double twipsPerPixel) {
    const double v = readNumber(iniFile, key, "0");
    const double limit = 32767.0 * twipsPerPixel;
    if (std::isnan(v))
        return 0.0f;
    return float(std::clamp(v, -limit - twipsPerPixel, limit));
}

int writeSettings(const QString& iniFile, const QString& bmpFile, float top, float left,
                  std::int16_t scale, std::int16_t eraseTime) {
    // The link's own folder, where a link stands for the file: that one must be there.
    if (!makeFolders(QFileInfo(iniFile).absolutePath()))
        return errno;
    QString file = bmpFile;
    if (file.contains(u'\n') || file.contains(u'\r') || file.contains(QChar(u'\0')))
        file = QString(kBmpFileWidth, u' ');
    const QByteArray fileText = file.toUtf8(), topText = profileNumberText(top),
                     leftText = profileNumberText(left), scaleText = profileNumberText(scale),
                     timeText = profileNumberText(eraseTime);
    int error = 0;
    ini::writePrivateProfileStrings(kSection,
                                    {{"FILE", fileText},
                                     {"TOP", topText},
                                     {"LEFT", leftText},
                                     {"SCALE", scaleText},
                                     {"TIME", timeText}},
                                    iniFile, ini::kLockPatienceMs, &error);
    return error;
}

} // namespace gp
