#include "platform/image/stretch.h"

#include "platform/image/bands.h"

#include <algorithm>
#if defined(__x86_64__)
#include <immintrin.h>
#endif
#include <cstdint>
#include <new>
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

// The taps in pairs, each pair's two weights in the halves of one word, four times over, for a
// multiply-add of 16-bit values. A column whose pairs would read outside the row keeps the plain
// sum.
void pairTaps(Taps& t, int sourceX, int sourceWidth) {
    const int n = int(t.first.size());
    t.pairStart.assign(size_t(n) + 1, 0);
    for (int x = 0; x < n; ++x) {
        t.pairStart[size_t(x)] = int(t.pairs.size() / 4);
        const int first = sourceX + t.first[x], count = t.count[x];
        if (first < 0 || first + (count + 1) / 2 * 2 > sourceWidth)
            continue;
        const std::uint32_t* w = &t.weights[size_t(t.offset[x])];
        for (int j = 0; j < count; j += 2)
            t.pairs.insert(t.pairs.end(), 4, w[j] | (j + 1 < count ? w[j + 1] : 0u) << 16);
    }
    t.pairStart[size_t(n)] = int(t.pairs.size() / 4);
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

#if defined(__SSE2__)
// (sum * recip + 32768) >> 16 for 16-bit sums: the high half of the product plus the top bit
// of the low half. The pack's saturation is the clamp to 255.
__m128i averageOf(__m128i sum, __m128i recip) {
    return _mm_add_epi16(_mm_mulhi_epu16(sum, recip),
                         _mm_srli_epi16(_mm_mullo_epi16(sum, recip), 15));
}

// Blocks of 2 x 2, the most common shrink: both rows summed in registers, four pixels at once.
void halves(const Surface& dst, int dx, int dy, int dw, int y0, int y1, const SourceRows& src,
            int sx, int sy, std::uint32_t recip) {
    const __m128i zero = _mm_setzero_si128(), factor = _mm_set1_epi16(std::int16_t(recip));
    const __m128i opaque = _mm_set1_epi32(int(0xFF000000u));
    // Two pixels' channel sums side by side: the first pixel's in the low half.
    auto pairSum = [&](__m128i top, __m128i bottom, bool high) {
        const __m128i t = high ? _mm_unpackhi_epi8(top, zero) : _mm_unpacklo_epi8(top, zero);
        const __m128i b = high ? _mm_unpackhi_epi8(bottom, zero) : _mm_unpacklo_epi8(bottom, zero);
        const __m128i v = _mm_add_epi16(t, b);
        return _mm_add_epi16(v, _mm_srli_si128(v, 8));
    };
    for (int y = y0; y < y1; ++y) {
        const auto* a = src.constScanLine(sy + 2 * y) + std::ptrdiff_t(sx) * 4;
        const auto* b = src.constScanLine(sy + 2 * y + 1) + std::ptrdiff_t(sx) * 4;
        QRgb* out = dst.row(dy + y) + dx;
        int x = 0;
        for (; x + 4 <= dw; x += 4, a += 32, b += 32) {
            const __m128i a0 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(a));
            const __m128i a1 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(a + 16));
            const __m128i b0 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(b));
            const __m128i b1 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(b + 16));
            const __m128i s01 = _mm_unpacklo_epi64(pairSum(a0, b0, false), pairSum(a0, b0, true));
            const __m128i s23 = _mm_unpacklo_epi64(pairSum(a1, b1, false), pairSum(a1, b1, true));
            const __m128i four = _mm_packus_epi16(averageOf(s01, factor), averageOf(s23, factor));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(out + x), _mm_or_si128(four, opaque));
        }
        for (; x < dw; ++x, a += 8, b += 8) {
            std::uint32_t c[3];
            for (int ch = 0; ch < 3; ++ch)
                c[ch] =
                    (std::uint32_t(a[ch] + a[4 + ch] + b[ch] + b[4 + ch]) * recip + 32768) >> 16;
            out[x] = 0xFF000000u | (c[2] << 16) | (c[1] << 8) | c[0];
        }
    }
}
#endif

// Whole blocks of k x k source pixels per destination pixel: sums and one multiplication.
// Blocks of up to 16 x 16 sum each channel in 16 bits, four channels to a 64-bit lane: the k
// source rows are added first, then k pixels across. Larger blocks sum in 32 bits.
void blockAverage(const Surface& dst, int dx, int dy, int dw, int y0, int y1, const SourceRows& src,
                  int sx, int sy, int k) {
    const std::uint32_t recip = (65536u + std::uint32_t(k * k) / 2) / std::uint32_t(k * k);
    auto pixel = [](std::uint32_t r, std::uint32_t g, std::uint32_t b) {
        r = std::min<std::uint32_t>(255, r), g = std::min<std::uint32_t>(255, g);
        return 0xFF000000u | (r << 16) | (g << 8) | std::min<std::uint32_t>(255, b);
    };
    const int across = dw * k;
    if (k > 16) {
        std::vector<std::uint32_t> acc(size_t(dw) * 3);
        for (int y = y0; y < y1; ++y) {
            std::fill(acc.begin(), acc.end(), 0u);
            for (int r = 0; r < k; ++r) {
                const auto* line =
                    reinterpret_cast<const QRgb*>(src.constScanLine(sy + y * k + r)) + sx;
                for (int i = 0; i < across; ++i) {
                    std::uint32_t* a = &acc[size_t(i / k) * 3];
                    a[0] += (line[i] >> 16) & 0xFF;
                    a[1] += (line[i] >> 8) & 0xFF;
                    a[2] += line[i] & 0xFF;
                }
            }
            QRgb* out = dst.row(dy + y) + dx;
            for (int x = 0; x < dw; ++x) {
                const std::uint32_t* a = &acc[size_t(x) * 3];
                out[x] = pixel((a[0] * recip + 32768) >> 16, (a[1] * recip + 32768) >> 16,
                               (a[2] * recip + 32768) >> 16);
            }
        }
        return;
    }
#if defined(__SSE2__)
    if (k == 2) {
        halves(dst, dx, dy, dw, y0, y1, src, sx, sy, recip);
        return;
    }
#endif
    // Blue, green, red and alpha of each source pixel across, summed down the block.
    std::vector<std::uint16_t> sums(size_t(across) * 4);
    for (int y = y0; y < y1; ++y) {
        std::fill(sums.begin(), sums.end(), std::uint16_t(0));
        for (int r = 0; r < k; ++r) {
            const auto* line = src.constScanLine(sy + y * k + r) + std::ptrdiff_t(sx) * 4;
            std::uint16_t* s = sums.data();
            int i = 0;
#if defined(__SSE2__)
            const __m128i zero = _mm_setzero_si128();
            for (; i + 4 <= across; i += 4, s += 16) {
                const __m128i p = _mm_loadu_si128(reinterpret_cast<const __m128i*>(line + 4 * i));
                auto* lo = reinterpret_cast<__m128i*>(s);
                auto* hi = reinterpret_cast<__m128i*>(s + 8);
                _mm_storeu_si128(lo,
                                 _mm_add_epi16(_mm_loadu_si128(lo), _mm_unpacklo_epi8(p, zero)));
                _mm_storeu_si128(hi,
                                 _mm_add_epi16(_mm_loadu_si128(hi), _mm_unpackhi_epi8(p, zero)));
            }
#endif
            for (; i < across; ++i, s += 4)
                for (int c = 0; c < 4; ++c)
                    s[c] = std::uint16_t(s[c] + line[4 * i + c]);
        }
        QRgb* out = dst.row(dy + y) + dx;
        const std::uint16_t* s = sums.data();
        int x = 0;
#if defined(__SSE2__)
        const __m128i factor = _mm_set1_epi16(std::int16_t(recip));
        const __m128i opaque = _mm_set1_epi32(int(0xFF000000u));
        for (; x + 2 <= dw; x += 2) {
            __m128i a = _mm_setzero_si128(), b = _mm_setzero_si128();
            const std::uint16_t* p = s + size_t(x) * size_t(k) * 4;
            for (int j = 0; j < k; ++j) {
                a = _mm_add_epi16(a, _mm_loadl_epi64(reinterpret_cast<const __m128i*>(p + 4 * j)));
                b = _mm_add_epi16(
                    b, _mm_loadl_epi64(reinterpret_cast<const __m128i*>(p + 4 * (j + k))));
            }
            const __m128i sum = _mm_unpacklo_epi64(a, b);
            const __m128i avg = averageOf(sum, factor);
            _mm_storel_epi64(reinterpret_cast<__m128i*>(out + x),
                             _mm_or_si128(_mm_packus_epi16(avg, avg), opaque));
        }
#endif
        for (; x < dw; ++x) {
            std::uint32_t c[3] = {0, 0, 0};
            for (int j = 0; j < k; ++j)
                for (int ch = 0; ch < 3; ++ch)
                    c[ch] += s[(size_t(x) * size_t(k) + size_t(j)) * 4 + size_t(ch)];
            out[x] = pixel((c[2] * recip + 32768) >> 16, (c[1] * recip + 32768) >> 16,
                           (c[0] * recip + 32768) >> 16);
        }
    }
}

// One column's sum of the plain taps, clamped to the row. A channel's weighted sum is at most
// 255 * kOne, well inside 32 bits; 8 fraction bits are kept for the pass down.
void acrossPixel(const QRgb* line, int sx, int srcW, int x, const Taps& tx, std::uint32_t* h) {
    std::uint32_t b = 0, g = 0, r = 0;
    const std::uint32_t* w = &tx.weights[size_t(tx.offset[x])];
    for (int j = 0; j < tx.count[x]; ++j) {
        const QRgb p = line[std::clamp(sx + tx.first[x] + j, 0, srcW - 1)];
        b += (p & 0xFF) * w[j];
        g += ((p >> 8) & 0xFF) * w[j];
        r += ((p >> 16) & 0xFF) * w[j];
    }
    h[0] = b >> (kWeightBits - 8);
    h[1] = g >> (kWeightBits - 8);
    h[2] = r >> (kWeightBits - 8);
    h[3] = 0;
}

// One source row resampled across into blue, green, red and an unused fourth sum per column.
void acrossRow(const QRgb* line, int sx, int srcW, int x0, int x1, const Taps& tx,
               std::uint32_t* hrow) {
    for (int x = x0; x < x1; ++x)
        acrossPixel(line, sx, srcW, x, tx, hrow + size_t(x - x0) * 4);
}

#if defined(__x86_64__)
// The same with the taps two by two: one byte shuffle spreads two pixels' channels into 16-bit
// pairs (b0 b1 g0 g1 r0 r1 a0 a1) for one multiply-add with the pair's weights.
__attribute__((target("ssse3"))) inline void
acrossPixelSsse3(const QRgb* line, int sx, int srcW, int x, const Taps& tx, std::uint32_t* h) {
    const __m128i first = _mm_setr_epi8(0, -1, 4, -1, 1, -1, 5, -1, 2, -1, 6, -1, 3, -1, 7, -1);
    const __m128i second =
        _mm_setr_epi8(8, -1, 12, -1, 9, -1, 13, -1, 10, -1, 14, -1, 11, -1, 15, -1);
    const int from = tx.pairStart[size_t(x)], to = tx.pairStart[size_t(x) + 1];
    if (from == to) {
        acrossPixel(line, sx, srcW, x, tx, h);
        return;
    }
    const auto* p = reinterpret_cast<const unsigned char*>(line + sx + tx.first[x]);
    const auto* w = reinterpret_cast<const __m128i*>(&tx.pairs[size_t(from) * 4]);
    __m128i sum;
    if (to - from == 2) {
        // Four pixels at once, the usual case up to a third.
        const __m128i four = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
        sum = _mm_add_epi32(_mm_madd_epi16(_mm_shuffle_epi8(four, first), _mm_loadu_si128(w)),
                            _mm_madd_epi16(_mm_shuffle_epi8(four, second), _mm_loadu_si128(w + 1)));
    } else {
        sum = _mm_setzero_si128();
        for (int i = from; i < to; ++i, p += 8, ++w)
            sum = _mm_add_epi32(
                sum,
                _mm_madd_epi16(
                    _mm_shuffle_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p)), first),
                    _mm_loadu_si128(w)));
    }
    _mm_storeu_si128(reinterpret_cast<__m128i*>(h), _mm_srli_epi32(sum, kWeightBits - 8));
}

__attribute__((target("ssse3"))) void acrossRowSsse3(const QRgb* line, int sx, int srcW, int x0,
                                                     int x1, const Taps& tx, std::uint32_t* hrow) {
    for (int x = x0; x < x1; ++x)
        acrossPixelSsse3(line, sx, srcW, x, tx, hrow + size_t(x - x0) * 4);
}

// Two columns at once in the two halves of 256-bit registers, and the row's weighted sums added
// down (acc += h * weight) in the same pass, while they are at hand.
__attribute__((target("avx2"))) void acrossRowAvx2(const QRgb* line, int sx, int srcW, int x0,
                                                   int x1, const Taps& tx, std::uint32_t* hrow,
                                                   std::uint32_t* acc, std::uint32_t weight) {
    const __m256i first = _mm256_setr_epi8(0, -1, 4, -1, 1, -1, 5, -1, 2, -1, 6, -1, 3, -1, 7, -1,
                                           0, -1, 4, -1, 1, -1, 5, -1, 2, -1, 6, -1, 3, -1, 7, -1);
    const __m256i second =
        _mm256_setr_epi8(8, -1, 12, -1, 9, -1, 13, -1, 10, -1, 14, -1, 11, -1, 15, -1, 8, -1, 12,
                         -1, 9, -1, 13, -1, 10, -1, 14, -1, 11, -1, 15, -1);
    const __m256i w = _mm256_set1_epi32(int(weight));
    auto addDown = [&](int x, int columns) {
        for (int c = 0; c < 4 * columns; ++c)
            acc[size_t(x - x0) * 4 + size_t(c)] += hrow[size_t(x - x0) * 4 + size_t(c)] * weight;
    };
    int x = x0;
    while (x < x1) {
        const int from = tx.pairStart[size_t(x)];
        if (x + 1 < x1 && tx.pairStart[size_t(x) + 1] == from + 2 &&
            tx.pairStart[size_t(x) + 2] == from + 4) {
            const auto* a = reinterpret_cast<const __m128i*>(line + sx + tx.first[x]);
            const auto* b = reinterpret_cast<const __m128i*>(line + sx + tx.first[x + 1]);
            const __m256i four = _mm256_inserti128_si256(_mm256_castsi128_si256(_mm_loadu_si128(a)),
                                                         _mm_loadu_si128(b), 1);
            // The weights of both columns' first pairs, then of both second pairs.
            const auto* pw = reinterpret_cast<const __m256i*>(&tx.pairs[size_t(from) * 4]);
            const __m256i wa = _mm256_loadu_si256(pw), wb = _mm256_loadu_si256(pw + 1);
            const __m256i sum =
                _mm256_add_epi32(_mm256_madd_epi16(_mm256_shuffle_epi8(four, first),
                                                   _mm256_permute2x128_si256(wa, wb, 0x20)),
                                 _mm256_madd_epi16(_mm256_shuffle_epi8(four, second),
                                                   _mm256_permute2x128_si256(wa, wb, 0x31)));
            const __m256i h = _mm256_srli_epi32(sum, kWeightBits - 8);
            auto* hp = reinterpret_cast<__m256i*>(hrow + size_t(x - x0) * 4);
            auto* ap = reinterpret_cast<__m256i*>(acc + size_t(x - x0) * 4);
            _mm256_storeu_si256(hp, h);
            _mm256_storeu_si256(ap,
                                _mm256_add_epi32(_mm256_loadu_si256(ap), _mm256_mullo_epi32(h, w)));
            x += 2;
            continue;
        }
        acrossPixelSsse3(line, sx, srcW, x, tx, hrow + size_t(x - x0) * 4);
        addDown(x, 1);
        ++x;
    }
}
#endif

// acc += row * weight, four at a time where the processor multiplies 32-bit lanes.
#if defined(__x86_64__)
__attribute__((target("sse4.1"))) void addWeightedSse41(std::vector<std::uint32_t>& acc,
                                                        const std::vector<std::uint32_t>& row,
                                                        std::uint32_t weight) {
    const __m128i w = _mm_set1_epi32(int(weight));
    size_t i = 0;
    for (; i + 4 <= acc.size(); i += 4) {
        auto* a = reinterpret_cast<__m128i*>(&acc[i]);
        const __m128i r = _mm_loadu_si128(reinterpret_cast<const __m128i*>(&row[i]));
        _mm_storeu_si128(a, _mm_add_epi32(_mm_loadu_si128(a), _mm_mullo_epi32(r, w)));
    }
    for (; i < acc.size(); ++i)
        acc[i] += row[i] * weight;
}
#endif

void addWeighted(std::vector<std::uint32_t>& acc, const std::vector<std::uint32_t>& row,
                 std::uint32_t weight) {
#if defined(__x86_64__)
    static const bool sse41 = __builtin_cpu_supports("sse4.1");
    if (sse41) {
        addWeightedSse41(acc, row, weight);
        return;
    }
#endif
    for (size_t i = 0; i < acc.size(); ++i)
        acc[i] += row[i] * weight;
}

// Destination rows y0 to y1 (columns x0 to x1) of the general filter, two passes by the taps:
// each source row is resampled across into blue, green, red (and an unused fourth) sums with 8
// fraction bits, which are then weighted down the destination row.
void resample(const Surface& dst, int dx, int dy, int x0, int x1, int y0, int y1,
              const SourceRows& src, int sx, int sy, const Taps& tx, const Taps& ty) {
    const int srcW = src.width(), srcH = src.height();
    const int cols = x1 - x0;

    std::vector<std::uint32_t> hrow(size_t(cols) * 4); // one source row, resampled across
    std::vector<std::uint32_t> acc(size_t(cols) * 4);  // one destination row being summed

    auto clampY = [&](int i) { return std::clamp(sy + i, 0, srcH - 1); };
#if defined(__x86_64__)
    static const bool ssse3 = __builtin_cpu_supports("ssse3");
    static const bool avx2 = __builtin_cpu_supports("avx2");
#endif
    // The source row shared by two destination rows is resampled across only once.
    int cachedRow = -1;
    for (int y = y0; y < y1; ++y) {
        std::fill(acc.begin(), acc.end(), 0u);
        const int rOff = ty.offset[y];
        for (int k = 0; k < ty.count[y]; ++k) {
            const int srcRow = clampY(ty.first[y] + k);
            const auto* line = reinterpret_cast<const QRgb*>(src.constScanLine(srcRow));
            const std::uint32_t wy = ty.weights[rOff + k];
            if (srcRow == cachedRow) {
                addWeighted(acc, hrow, wy);
                continue;
            }
            cachedRow = srcRow;
#if defined(__x86_64__)
            if (avx2) {
                acrossRowAvx2(line, sx, srcW, x0, x1, tx, hrow.data(), acc.data(), wy);
                continue;
            }
            if (ssse3)
                acrossRowSsse3(line, sx, srcW, x0, x1, tx, hrow.data());
            else
#endif
                acrossRow(line, sx, srcW, x0, x1, tx, hrow.data());
            addWeighted(acc, hrow, wy);
        }
        QRgb* out = dst.row(dy + y) + dx;
        constexpr int shift = kWeightBits + 8;
        constexpr std::uint32_t half = 1u << (shift - 1);
        int x = x0;
#if defined(__SSE2__)
        // Four sums a pixel, two pixels at a time; the packs' saturation is the clamp to 255.
        const __m128i rounding = _mm_set1_epi32(int(half));
        const __m128i opaque = _mm_set1_epi32(int(0xFF000000u));
        for (; x + 2 <= x1; x += 2) {
            const auto* a = reinterpret_cast<const __m128i*>(&acc[size_t(x - x0) * 4]);
            const __m128i p0 = _mm_srli_epi32(_mm_add_epi32(_mm_loadu_si128(a), rounding), shift);
            const __m128i p1 =
                _mm_srli_epi32(_mm_add_epi32(_mm_loadu_si128(a + 1), rounding), shift);
            const __m128i words = _mm_packs_epi32(p0, p1);
            _mm_storel_epi64(reinterpret_cast<__m128i*>(out + x),
                             _mm_or_si128(_mm_packus_epi16(words, words), opaque));
        }
#endif
        for (; x < x1; ++x) {
            const std::uint32_t* a = &acc[size_t(x - x0) * 4];
            const std::uint32_t r = std::min<std::uint32_t>(255, (a[2] + half) >> shift);
            const std::uint32_t g = std::min<std::uint32_t>(255, (a[1] + half) >> shift);
            const std::uint32_t b = std::min<std::uint32_t>(255, (a[0] + half) >> shift);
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
        pairTaps(m_tx, sx, source.width());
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

void BandedShrink::draw(const SourceRows& src, int from, int to) {
    const Surface out{m_bits, m_stride};
    if (m_wholeBlocks)
        blockAverage(out, m_dx, m_dy, m_dw, from, to, src, m_sx, m_sy, m_k);
    else
        resample(out, m_dx, m_dy, m_x0, m_x1, from, to, src, m_sx, m_sy, m_tx, m_ty);
    std::fill(m_drawn.begin() + (from - m_y0), m_drawn.begin() + (to - m_y0), 1);
}

void BandedShrink::sourceRows(const SourceRows& rows) {
    const int from = rows.first, to = rows.first + rows.count;
    // Both bounds grow with the destination row, so the rows that need only these are a run,
    // and so are those that read any of them.
    const auto a = std::lower_bound(m_needFrom.begin(), m_needFrom.end(), from);
    const auto b = std::upper_bound(m_needTo.begin(), m_needTo.end(), to);
    const int ya = m_y0 + int(a - m_needFrom.begin()), yb = m_y0 + int(b - m_needTo.begin());
    if (ya < yb)
        draw(rows, ya, yb);
    const auto c = std::upper_bound(m_needTo.begin(), m_needTo.end(), from);
    const auto d = std::lower_bound(m_needFrom.begin(), m_needFrom.end(), to);
    const int yc = m_y0 + int(c - m_needTo.begin()), yd = m_y0 + int(d - m_needFrom.begin());
    if (ya < yb) {
        keepSeams(rows, yc, ya);
        keepSeams(rows, yb, yd);
    } else {
        keepSeams(rows, yc, yd);
    }
}

// Destination rows [inFrom, inTo) read some of these rows and some of others: the rows they read
// here are kept, and each one that has all its rows by now is drawn from the kept ones.
void BandedShrink::keepSeams(const SourceRows& rows, int inFrom, int inTo) {
    if (inFrom >= inTo)
        return;
    try {
        keepSeamsOrThrow(rows, inFrom, inTo);
    } catch (const std::bad_alloc&) {
        // The rows it kept no room for are never drawn: the shrink is left incomplete.
        m_short.store(true);
    }
}

void BandedShrink::keepSeamsOrThrow(const SourceRows& rows, int inFrom, int inTo) {
    const int from = rows.first, to = rows.first + rows.count;
    const std::size_t rowBytes = std::size_t(rows.width()) * 4;
    std::vector<std::pair<int, std::vector<uchar>>> ready;
    {
        const std::lock_guard lock(m_keptLock);
        for (int y = inFrom; y < inTo; ++y) {
            const int need0 = m_needFrom[std::size_t(y - m_y0)];
            const int need1 = m_needTo[std::size_t(y - m_y0)];
            const int r0 = std::max(need0, from), r1 = std::min(need1, to);
            for (int r = r0; r < r1; ++r) {
                Kept& kept = m_kept[r];
                if (!kept.bits) {
                    kept.bits.reset(new uchar[rowBytes]);
                    std::copy_n(rows.constScanLine(r), rowBytes, kept.bits.get());
                }
                ++kept.readers;
            }
            int& gathered = m_gathered[y];
            gathered += r1 - r0;
            if (gathered < need1 - need0)
                continue;
            m_gathered.erase(y);
            // Drawn outside the lock from a copy of its rows, which it no longer holds.
            std::vector<uchar> block(std::size_t(need1 - need0) * rowBytes);
            for (int r = need0; r < need1; ++r) {
                const auto k = m_kept.find(r);
                std::copy_n(k->second.bits.get(), rowBytes,
                            block.data() + std::size_t(r - need0) * rowBytes);
                if (--k->second.readers == 0)
                    m_kept.erase(k);
            }
            m_drawn[std::size_t(y - m_y0)] = 1;
            ready.emplace_back(y, std::move(block));
        }
    }
    for (const auto& [y, block] : ready) {
        const int need0 = m_needFrom[std::size_t(y - m_y0)];
        const int need1 = m_needTo[std::size_t(y - m_y0)];
        draw({block.data(), qsizetype(rowBytes), need0, need1 - need0, rows.size}, y, y + 1);
    }
}

bool BandedShrink::complete() const {
    return !m_short.load() &&
           std::all_of(m_drawn.begin(), m_drawn.end(), [](unsigned char d) { return d != 0; });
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
    const SourceRows rows = SourceRows::of(src, 0, src.height());
    runChunks(int(pieces.size()), threads, [&](int i, int) {
        draw(rows, pieces[std::size_t(i)].first, pieces[std::size_t(i)].second);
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
