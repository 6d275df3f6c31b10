#pragma once
// Colours as the program holds them: 0x00BBGGRR, or a reference to a system colour (high bit
// set, the system colour's index in the low byte), which compares unequal to every RGB value.
#include <QColor>
#include <cstdint>

namespace gp {

using OleColor = std::uint32_t;

namespace color {
constexpr OleColor Black = 0x000000;
constexpr OleColor Red = 0x0000FF;
constexpr OleColor Orange = 0x0080FF;
constexpr OleColor Yellow = 0x00FFFF;
constexpr OleColor Green = 0x00FF00;
constexpr OleColor Cyan = 0xFFFF00;
constexpr OleColor Blue = 0xFF0000;
constexpr OleColor Magenta = 0xFF00FF;
constexpr OleColor Silver = 0xC0C0C0;
constexpr OleColor White = 0xFFFFFF;
constexpr OleColor SysWindow = 0x80000005;     // the system window (background) colour
constexpr OleColor SysWindowText = 0x80000008; // the system window-text colour
constexpr OleColor SysButtonFace = 0x8000000F;
constexpr OleColor SysButtonText = 0x80000012;
} // namespace color

constexpr bool isSystemColor(OleColor c) { return (c & 0x80000000u) != 0; }

// The colour to paint with; system references follow the desktop's palette.
QColor toQColor(OleColor c);

} // namespace gp
