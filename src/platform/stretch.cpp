#include "platform/stretch.h"

#include "platform/bands.h"

#include <algorithm>
#include <cstdint>
#include <vector>

namespace gp {
namespace {

constexpr int kWeightBits = 14;
constexpr std::uint32_t kOne = 1u << kWeightBits;

using Taps = BandedShrink::Taps;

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

// The destination's rows, taken once: several threads write to them, and QImage's own
// accessors may not be called from more than one.
struct Surface {
    QRgb* row(int y) const { return reinterpret_cast<QRgb*>(bits + std::ptrdiff_t(y) * stride); }
    uchar* bits;
    qsizetype stride;
};

// Large shrinks run in bands of destination rows on several threads; each band reads only the
// source rows its own pixels cover and writes only its own rows.
int shrinkBands(std::int64_t sourcePixels, int rows) {
    return bandsFor(sourcePixels, std::int64_t(1) << 20, rows);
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
void blockAverage(const Surface& dst, int dx, int dy, int dw, int y0, int y1, const QImage& src,
                  int sx, int sy, int k) {
    const std::uint32_t recip = (65536u + std::uint32_t(k * k) / 2) / std::uint32_t(k * k);
    // Red and blue share one word while a block's sums fit 16 bits each.
    const bool packed = k <= 16;
    std::vector<std::uint32_t> acc(size_t(dw) * 3);
    for (int y = y0; y < y1; ++y) {
        std::fill(acc.begin(), acc.end(), 0u);
        for (int r = 0; r < k; ++r) {
            const auto* line =
                reinterpret_cast<const QRgb*>(src.constScanLine(sy + y * k + r)) + sx;
            std::uint32_t* a = acc.data();
            if (packed) {
                for (int x = 0; x < dw; ++x, a += 3) {
                    std::uint32_t rb = 0, gg = 0;
                    for (int j = 0; j < k; ++j) {
                        const QRgb p = *line++;
                        rb += p & 0x00FF00FFu;
                        gg += p & 0x0000FF00u;
                    }
                    a[0] += rb;
                    a[1] += gg;
                }
                continue;
            }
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
        QRgb* out = dst.row(dy + y) + dx;
        std::uint32_t* a = acc.data();
        for (int x = 0; x < dw; ++x, a += 3) {
            if (packed) {
                const std::uint32_t rb = a[0], gg = a[1];
                a[0] = rb >> 16;
                a[1] = gg >> 8;
                a[2] = rb & 0xFFFF;
            }
            const std::uint32_t r = std::min<std::uint32_t>(255, (a[0] * recip + 32768) >> 16);
            const std::uint32_t g = std::min<std::uint32_t>(255, (a[1] * recip + 32768) >> 16);
            const std::uint32_t b = std::min<std::uint32_t>(255, (a[2] * recip + 32768) >> 16);
            out[x] = 0xFF000000u | (r << 16) | (g << 8) | b;
        }
    }
}

// Blue and red side by side in one word, 32 bits each, for one multiplication of both.
std::uint64_t blueRed(QRgb p) {
    return (p & 0xFF) | std::uint64_t(p & 0xFF0000) << 16;
}

// Destination rows y0 to y1 (columns x0 to x1) of the general filter, two passes by the taps.
void resample(const Surface& dst, int dx, int dy, int x0, int x1, int y0, int y1, const QImage& src,
              int sx, int sy, const Taps& tx, const Taps& ty) {
    const int srcW = src.width(), srcH = src.height();
    const int cols = x1 - x0;

    std::vector<std::uint32_t> hrow(size_t(cols) * 3); // one source row, resampled across
    std::vector<std::uint32_t> acc(size_t(cols) * 3);  // one destination row being summed

    auto clampX = [&](int i) { return std::clamp(sx + i, 0, srcW - 1); };
    // Whether every tap of the columns drawn lies on the source, which spares the clamping.
    const int lastTap = tx.first[x1 - 1] + tx.count[x1 - 1] - 1;
    const bool inside = sx + tx.first[x0] >= 0 && sx + lastTap < srcW;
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
                // A channel's weighted sum is at most 255 * kOne, well inside 32 bits.
                std::uint64_t br = 0;
                std::uint32_t g = 0;
                const int first = tx.first[x];
                const std::uint32_t* w = &tx.weights[size_t(tx.offset[x])];
                if (inside) {
                    const QRgb* p = line + sx + first;
                    for (int j = 0; j < tx.count[x]; ++j) {
                        br += blueRed(p[j]) * w[j];
                        g += ((p[j] >> 8) & 0xFF) * w[j];
                    }
                } else {
                    for (int j = 0; j < tx.count[x]; ++j) {
                        const QRgb p = line[clampX(first + j)];
                        br += blueRed(p) * w[j];
                        g += ((p >> 8) & 0xFF) * w[j];
                    }
                }
                std::uint32_t* h = &hrow[size_t(x - x0) * 3];
                // Keep 8 fraction bits between the passes so the sums fit 32 bits.
                h[0] = std::uint32_t(br >> 32) >> (kWeightBits - 8);
                h[1] = g >> (kWeightBits - 8);
                h[2] = std::uint32_t(br) >> (kWeightBits - 8);
            }
            cachedRow = srcRow;
            const std::uint32_t wy = ty.weights[rOff + k];
            for (size_t i = 0; i < acc.size(); ++i)
                acc[i] += hrow[i] * wy;
        }
        QRgb* out = dst.row(dy + y) + dx;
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
}

} // namespace

BandedShrink::BandedShrink(QImage* dst, int dx, int dy, int dw, int dh, QSize source, int sx,
                           int sy, int sw, int sh)
    : m_bits(dst->bits()), m_stride(dst->bytesPerLine()), m_dx(dx), m_dy(dy), m_dw(dw), m_sx(sx),
      m_sy(sy), m_sourcePixels(std::int64_t(sw) * sh) {
    const int k = sw / dw;
    m_wholeBlocks = k >= 2 && sw == dw * k && sh == dh * k && dx >= 0 && dy >= 0 && sx >= 0 &&
                    sy >= 0 && dx + dw <= dst->width() && dy + dh <= dst->height() &&
                    sx + sw <= source.width() && sy + sh <= source.height();
    if (m_wholeBlocks) {
        m_k = k;
        m_x0 = 0, m_x1 = dw, m_y0 = 0, m_y1 = dh;
    } else {
        m_tx = makeTaps(sw, dw);
        m_ty = makeTaps(sh, dh);
        // The destination columns and rows that land on the surface.
        m_x0 = std::max(0, -dx), m_x1 = std::min(dw, dst->width() - dx);
        m_y0 = std::max(0, -dy), m_y1 = std::min(dh, dst->height() - dy);
    }
    if (m_x0 >= m_x1 || m_y0 >= m_y1) {
        m_y1 = m_y0;
        return;
    }
    // The source rows each destination row reads, as the drawing clamps them.
    const int lastRow = source.height() - 1;
    m_needFrom.resize(std::size_t(m_y1 - m_y0));
    m_needTo.resize(m_needFrom.size());
    for (int y = m_y0; y < m_y1; ++y) {
        const int first = m_wholeBlocks ? sy + y * k : sy + m_ty.first[y];
        const int last = m_wholeBlocks ? first + k - 1 : first + m_ty.count[y] - 1;
        m_needFrom[std::size_t(y - m_y0)] = std::clamp(first, 0, lastRow);
        m_needTo[std::size_t(y - m_y0)] = std::clamp(last, 0, lastRow) + 1;
    }
    m_drawn.assign(m_needFrom.size(), 0);
    m_alignment = std::max(1, m_wholeBlocks ? k : sh / dh);
}

void BandedShrink::draw(const QImage& src, int from, int to) {
    const Surface out{m_bits, m_stride};
    if (m_wholeBlocks)
        blockAverage(out, m_dx, m_dy, m_dw, from, to, src, m_sx, m_sy, m_k);
    else
        resample(out, m_dx, m_dy, m_x0, m_x1, from, to, src, m_sx, m_sy, m_tx, m_ty);
    std::fill(m_drawn.begin() + (from - m_y0), m_drawn.begin() + (to - m_y0), 1);
}

void BandedShrink::sourceRows(const QImage& src, int from, int to) {
    // Both bounds grow with the destination row, so the rows that need only these are a run.
    const auto a = std::lower_bound(m_needFrom.begin(), m_needFrom.end(), from);
    const auto b = std::upper_bound(m_needTo.begin(), m_needTo.end(), to);
    const int ya = m_y0 + int(a - m_needFrom.begin()), yb = m_y0 + int(b - m_needTo.begin());
    if (ya < yb)
        draw(src, ya, yb);
}

void BandedShrink::finish(const QImage& src) {
    // The rows no band of source rows held whole, in runs, a few of them per thread.
    std::vector<std::pair<int, int>> runs;
    int left = 0;
    for (int y = m_y0; y < m_y1; ++y) {
        if (m_drawn[std::size_t(y - m_y0)])
            continue;
        if (!runs.empty() && runs.back().second == y)
            ++runs.back().second;
        else
            runs.emplace_back(y, y + 1);
        ++left;
    }
    if (left == 0)
        return;
    const int threads = shrinkBands(m_sourcePixels * left / (m_y1 - m_y0), left);
    const int piece = std::max(1, left / (threads * 8));
    std::vector<std::pair<int, int>> pieces;
    for (const auto& [from, to] : runs)
        for (int y = from; y < to; y += piece)
            pieces.emplace_back(y, std::min(to, y + piece));
    runChunks(int(pieces.size()), threads, [&](int i, int) {
        draw(src, pieces[std::size_t(i)].first, pieces[std::size_t(i)].second);
    });
}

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
    BandedShrink shrink(dst, dx, dy, dw, dh, src.size(), sx, sy, sw, sh);
    if (shrink.empty())
        return false;
    shrink.finish(src);
    return true;
}

} // namespace gp
