#include "platform/stretch.h"

#include <algorithm>
#include <cstdint>
#include <vector>

namespace gp {
namespace {

constexpr int kWeightBits = 14;
constexpr std::uint32_t kOne = 1u << kWeightBits;

// For each destination pixel along one axis: the first source pixel it covers and the weights
// (summing to kOne) of the source pixels it covers, by the length of their overlap.
struct Taps {
    std::vector<int> first;
    std::vector<int> count;
    std::vector<int> offset; // into weights
    std::vector<std::uint32_t> weights;
};

Taps makeTaps(int srcLen, int dstLen) {
    Taps t;
    t.first.resize(dstLen);
    t.count.resize(dstLen);
    t.offset.resize(dstLen);
    // In units where a source pixel is dstLen long and a destination pixel srcLen long, every
    // boundary is a whole number and the overlaps are exact.
    const std::int64_t s = srcLen, d = dstLen;
    for (int x = 0; x < dstLen; ++x) {
        const std::int64_t a = x * s, b = (x + 1) * s;
        const int i0 = int(a / d);
        const int i1 = int((b - 1) / d);
        t.first[x] = i0;
        t.count[x] = i1 - i0 + 1;
        t.offset[x] = int(t.weights.size());
        std::uint32_t sum = 0;
        for (int i = i0; i <= i1; ++i) {
            const std::int64_t lo = std::max(a, i * d), hi = std::min(b, (i + 1) * d);
            const auto w = std::uint32_t(((hi - lo) * kOne + s / 2) / s);
            t.weights.push_back(w);
            sum += w;
        }
        // Rounding may leave the sum a little off; the largest weight takes the difference so
        // that a flat colour stays exactly that colour.
        auto begin = t.weights.begin() + t.offset[x];
        auto biggest = std::max_element(begin, t.weights.end());
        *biggest += kOne - sum;
    }
    return t;
}

bool plainCopy(QImage* dst, int dx, int dy, int dw, int dh, const QImage& src, int sx, int sy,
               int sw, int sh) {
    if (dx != 0 || dy != 0 || sx != 0 || sy != 0 || dw != sw || dh != sh)
        return false;
    if (dst->size() != QSize(dw, dh) || src.size() != QSize(sw, sh))
        return false;
    // The whole picture at its own size: share the pixels instead of copying them.
    *dst = src;
    return true;
}

// Whole blocks of k x k source pixels per destination pixel: sums and one multiplication.
void blockAverage(QImage* dst, int dx, int dy, int dw, int dh, const QImage& src, int sx, int sy,
                  int k) {
    const std::uint32_t recip = (65536u + std::uint32_t(k * k) / 2) / std::uint32_t(k * k);
    std::vector<std::uint32_t> acc(size_t(dw) * 3);
    for (int y = 0; y < dh; ++y) {
        std::fill(acc.begin(), acc.end(), 0u);
        for (int r = 0; r < k; ++r) {
            const auto* line = reinterpret_cast<const QRgb*>(src.constScanLine(sy + y * k + r)) + sx;
            std::uint32_t* a = acc.data();
            for (int x = 0; x < dw; ++x, a += 3) {
                std::uint32_t rr = 0, gg = 0, bb = 0;
                for (int j = 0; j < k; ++j) {
                    const QRgb p = *line++;
                    rr += (p >> 16) & 0xFF;
                    gg += (p >> 8) & 0xFF;
                    bb += p & 0xFF;
                }
                a[0] += rr;
                a[1] += gg;
                a[2] += bb;
            }
        }
        auto* out = reinterpret_cast<QRgb*>(dst->scanLine(dy + y)) + dx;
        const std::uint32_t* a = acc.data();
        for (int x = 0; x < dw; ++x, a += 3) {
            const std::uint32_t r = std::min<std::uint32_t>(255, (a[0] * recip + 32768) >> 16);
            const std::uint32_t g = std::min<std::uint32_t>(255, (a[1] * recip + 32768) >> 16);
            const std::uint32_t b = std::min<std::uint32_t>(255, (a[2] * recip + 32768) >> 16);
            out[x] = 0xFF000000u | (r << 16) | (g << 8) | b;
        }
    }
}

} // namespace

bool StretchBlt(QImage* dst, int dx, int dy, int dw, int dh, const QImage* srcIn, int sx, int sy,
                int sw, int sh, unsigned rop) {
    if (!dst || !srcIn || dst->isNull() || srcIn->isNull() || rop != SRCCOPY)
        return false;
    if (dw <= 0 || dh <= 0 || sw <= 0 || sh <= 0)
        return false;
    // The copy is of the colour bits; an alpha channel of the source is not blended.
    QImage src = srcIn->format() == QImage::Format_RGB32
                     ? *srcIn
                     : srcIn->convertToFormat(QImage::Format_RGB32);
    if (src.isNull())
        return false;
    if (dst->format() != QImage::Format_RGB32) {
        *dst = dst->convertToFormat(QImage::Format_RGB32);
        if (dst->isNull())
            return false;
    }
    if (plainCopy(dst, dx, dy, dw, dh, src, sx, sy, sw, sh))
        return true;

    const int k = sw / dw;
    const bool wholeBlocks = k >= 2 && sw == dw * k && sh == dh * k && dx >= 0 && dy >= 0 &&
                             sx >= 0 && sy >= 0 && dx + dw <= dst->width() &&
                             dy + dh <= dst->height() && sx + sw <= src.width() &&
                             sy + sh <= src.height();
    if (wholeBlocks) {
        blockAverage(dst, dx, dy, dw, dh, src, sx, sy, k);
        return true;
    }

    const Taps tx = makeTaps(sw, dw);
    const Taps ty = makeTaps(sh, dh);
    const int srcW = src.width(), srcH = src.height();
    const int dstW = dst->width(), dstH = dst->height();

    // The destination columns that land on the surface.
    const int x0 = std::max(0, -dx), x1 = std::min(dw, dstW - dx);
    const int y0 = std::max(0, -dy), y1 = std::min(dh, dstH - dy);
    if (x0 >= x1 || y0 >= y1)
        return false;
    const int cols = x1 - x0;

    std::vector<std::uint32_t> hrow(size_t(cols) * 3); // one source row, resampled across
    std::vector<std::uint32_t> acc(size_t(cols) * 3);  // one destination row being summed

    auto clampX = [&](int i) { return std::clamp(sx + i, 0, srcW - 1); };
    auto clampY = [&](int i) { return std::clamp(sy + i, 0, srcH - 1); };

    // The source row shared by two destination rows is resampled across only once.
    int cachedRow = -1;
    for (int y = y0; y < y1; ++y) {
        std::fill(acc.begin(), acc.end(), 0u);
        const int rOff = ty.offset[y];
        for (int k = 0; k < ty.count[y]; ++k) {
            const int srcRow = clampY(ty.first[y] + k);
            const auto* line = reinterpret_cast<const QRgb*>(src.constScanLine(srcRow));
            for (int x = x0; x < x1 && srcRow != cachedRow; ++x) {
                std::uint32_t r = 0, g = 0, b = 0;
                const int cOff = tx.offset[x];
                const int first = tx.first[x];
                for (int j = 0; j < tx.count[x]; ++j) {
                    const QRgb p = line[clampX(first + j)];
                    const std::uint32_t w = tx.weights[cOff + j];
                    r += ((p >> 16) & 0xFF) * w;
                    g += ((p >> 8) & 0xFF) * w;
                    b += (p & 0xFF) * w;
                }
                std::uint32_t* h = &hrow[size_t(x - x0) * 3];
                // Keep 8 fraction bits between the passes so the sums fit 32 bits.
                h[0] = r >> (kWeightBits - 8);
                h[1] = g >> (kWeightBits - 8);
                h[2] = b >> (kWeightBits - 8);
            }
            cachedRow = srcRow;
            const std::uint32_t wy = ty.weights[rOff + k];
            for (size_t i = 0; i < acc.size(); ++i)
                acc[i] += hrow[i] * wy;
        }
        auto* out = reinterpret_cast<QRgb*>(dst->scanLine(dy + y)) + dx;
        constexpr int shift = kWeightBits + 8;
        constexpr std::uint32_t half = 1u << (shift - 1);
        for (int x = x0; x < x1; ++x) {
            const std::uint32_t* a = &acc[size_t(x - x0) * 3];
            const std::uint32_t r = std::min<std::uint32_t>(255, (a[0] + half) >> shift);
            const std::uint32_t g = std::min<std::uint32_t>(255, (a[1] + half) >> shift);
            const std::uint32_t b = std::min<std::uint32_t>(255, (a[2] + half) >> shift);
            out[x] = 0xFF000000u | (r << 16) | (g << 8) | b;
        }
    }
    return true;
}

} // namespace gp
