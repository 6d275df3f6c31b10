#include "platform/bmp/bmp_internal.h"

#include <algorithm>

namespace gp::bmp::detail {
namespace {

// The colour of pixel k in a run: RLE4 alternates the two nibbles of its byte.
QRgb runColour(int bpp, const Palette& palette, const unsigned char* v, int k) {
    if (bpp == 8)
        return palette[v[0]];
    if (bpp == 4)
        return palette[k & 1 ? v[0] & 0x0f : v[0] >> 4];
    return qRgb(v[2], v[1], v[0]);
}

} // namespace

std::int64_t maxRlePixels(std::size_t bytes, int bitsPerPixel) {
    // The densest code is a run of 255 pixels: two bytes, or four with a 24-bit colour.
    const std::size_t runBytes = bitsPerPixel == 24 ? 4 : 2;
    return std::int64_t(bytes / runBytes) * 255;
}

void decodeRle(Bytes data, int bpp, const Palette& palette, RunWriter& out) {
    const std::size_t n = data.size();
    const unsigned char* d = data.data();
    std::size_t i = 0;
    while (!out.done() && i + 2 <= n) {
        const int count = d[i];
        const int code = d[i + 1];
        if (count > 0) {
            const std::size_t colourBytes = bpp == 24 ? 3 : 1;
            if (i + 1 + colourBytes > n)
                return;
            const unsigned char* colour = d + i + 1;
            if (bpp == 4) {
                for (int k = 0; k < count; ++k)
                    out.put(runColour(bpp, palette, colour, k));
            } else {
                out.fill(count, runColour(bpp, palette, colour, 0));
            }
            i += 1 + colourBytes;
            continue;
        }
        i += 2;
        if (code == 0) {
            out.endLine();
        } else if (code == 1) {
            return;
        } else if (code == 2) {
            if (i + 2 > n)
                return;
            out.skip(d[i], d[i + 1]);
            i += 2;
        } else {
            // Literal pixels, padded to an even number of bytes.
            const std::size_t bytes = bpp == 8   ? code
                                      : bpp == 4 ? (code + 1) / 2
                                                 : std::size_t(code) * 3;
            const std::size_t avail = std::min(bytes, n - i);
            const int pixels =
                bpp == 4 ? int(std::min<std::size_t>(code, avail * 2)) : int(avail * 8 / bpp);
            for (int k = 0; k < pixels; ++k) {
                const std::size_t at = bpp == 4 ? std::size_t(k / 2) : std::size_t(k) * (bpp / 8);
                out.put(runColour(bpp, palette, d + i + at, k));
            }
            i += bytes + (bytes & 1);
        }
    }
}

} // namespace gp::bmp::detail
