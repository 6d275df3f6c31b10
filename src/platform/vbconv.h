#pragma once
// Number conversions that the program's arithmetic relies on: rounding halves to the even
// neighbour, 16- and 32-bit ranges, and the forgiving text-to-number reading of settings values.
#include <QString>
#include <QStringView>
#include <QByteArrayView>
#include <cstdint>
#include <optional>

namespace gp {

// Nearest integer, a value exactly halfway going to the even neighbour (2.5 -> 2, 3.5 -> 4).
// Empty when the result does not fit (the overflow error of the original arithmetic).
std::optional<std::int16_t> toInt16(double v);
std::optional<std::int32_t> toInt32(double v);

// The same rounding, but saturating at the type's limits; NaN gives 0.
std::int16_t toInt16Clamped(double v);
std::int32_t toInt32Clamped(double v);

// Leading number of a text: blanks skipped before it, and blanks, tabs and line feeds skipped
// inside it; optional sign, digits, decimal point, exponent (E or D). No number gives 0.
// Reading stops at the first character that cannot continue the number (such as a NUL).
double leadingNumber(QByteArrayView text);
double leadingNumber(QStringView text);

// A number as the settings file writes it: one leading blank unless negative (" 2", "-300").
// Whole values have no decimal point; others keep up to 7 significant digits.
QByteArray profileNumberText(double v);

// A number as a label shows it: plain digits, a minus sign when negative ("10").
QString labelNumberText(int v);

} // namespace gp
