#pragma once
// The five settings of GLIMMER.INI, read and written as the program keeps them.
#include <QString>
#include <cstdint>

namespace gp {

// "FILE": the receiving buffer is the current 256-character field; the result is the raw
// text (value, its NUL and what the buffer held after it), still to be cleaned.
QString readFileKey(const QString& iniFile, const QString& currentField);

// "SCALE": a divisor below 1 cannot shrink a picture and is taken as 1.
std::int16_t readScale(const QString& iniFile);
// "TIME": brought into the seconds that the dialog offers, 1 to 60.
std::int16_t readEraseTime(const QString& iniFile);
// "TOP" or "LEFT" in twips, brought into what the window system can place (16-bit pixels).
float readPosition(const QString& iniFile, const char* key, double twipsPerPixel);

// Raw readings without the program's ranges applied.
double readNumber(const QString& iniFile, const char* key, const char* defaultValue);

// Writes "FILE", "TOP", "LEFT", "SCALE", "TIME" in that order, in one replacement of the file,
// so that an end at any moment leaves either all old or all new values. A path holding a line break
// could add lines of its own to the file, so it is written blank. A folder of the file's that has
// gone is made again. 0, or the system's error number that says why nothing was written.
int writeSettings(const QString& iniFile, const QString& bmpFile, float top, float left,
                  std::int16_t scale, std::int16_t eraseTime);

} // namespace gp
