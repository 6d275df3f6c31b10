#include "shell/settings_values.h"

#include "platform/ini_file.h"
#include "platform/vbconv.h"
#include "shell/p_global.h"

#include <algorithm>
#include <cmath>

namespace gp {

namespace {
constexpr const char* kSection = "BMP";
}

QString readFileKey(const QString& iniFile, const QString& currentField) {
    QByteArray buffer = currentField.toUtf8();
    ini::getPrivateProfileString(kSection, "FILE", "", buffer, kBmpFileWidth, iniFile);
    return fixedWidth(QString::fromUtf8(buffer));
}

double readNumber(const QString& iniFile, const char* key, const char* defaultValue) {
    // A 6-byte buffer that starts as four NULs and two blanks, as the original reader's did.
    QByteArray buffer("\0\0\0\0  ", 6);
    ini::getPrivateProfileString(kSection, key, defaultValue, buffer, 6, iniFile);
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

void writeSettings(const QString& iniFile, const QString& bmpFile, float top, float left,
                   std::int16_t scale, std::int16_t eraseTime) {
    QString file = bmpFile;
    if (file.contains(u'\n') || file.contains(u'\r') || file.contains(QChar(u'\0')))
        file = QString(kBmpFileWidth, u' ');
    const QByteArray fileText = file.toUtf8(), topText = profileNumberText(top),
                     leftText = profileNumberText(left), scaleText = profileNumberText(scale),
                     timeText = profileNumberText(eraseTime);
    ini::writePrivateProfileStrings(kSection,
                                    {{"FILE", fileText},
                                     {"TOP", topText},
                                     {"LEFT", leftText},
                                     {"SCALE", scaleText},
                                     {"TIME", timeText}},
                                    iniFile);
}

} // namespace gp
