#pragma once
#include <QImage>

namespace gp {

constexpr unsigned SRCCOPY = 0x00CC0020;

// Copies the source rectangle into the destination rectangle of another surface, scaling it.
// Shrinking averages every source pixel that a destination pixel covers (a box filter), so a
// shrunk picture looks right instead of decimated. Parts outside either surface are clipped.
// Returns false when nothing could be copied.
bool StretchBlt(QImage* dst, int dx, int dy, int dw, int dh, const QImage* src, int sx, int sy,
                int sw, int sh, unsigned rop);

} // namespace gp
