#include "platform/image/bmp/bmp_internal.h"

#include "platform/image/bands.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <type_traits>
#include <vector>

namespace gp::bmp::detail {
namespace {

// A run of one colour, or of two alternating ones (RLE4), written 16 bytes at a time.
void fillRun(QRgb* at, int n, QRgb first, QRgb second) {
    const std::uint64_t pair = std::uint64_t(first) | std::uint64_t(second) << 32;
    int k = 0;
    for (; k + 4 <= n; k += 4) {
        const std::uint64_t quad[2] = {pair, pair};
        std::memcpy(at + k, quad, sizeof quad);
    }
    for (; k < n; ++k)
        at[k] = k & 1 ? second : first;
}

void literal(QRgb* at, int n, int bpp, const Palette& palette, const unsigned char* v) {
    if (bpp == 8) {
        for (int k = 0; k < n; ++k)
            at[k] = palette[v[k]];
    } else if (bpp == 4) {
        int k = 0;
        for (; k + 2 <= n; k += 2, ++v) {
            at[k] = palette[*v >> 4];
            at[k + 1] = palette[*v & 0x0f];
        }
        if (k < n)
            at[k] = palette[*v >> 4];
    } else {
        for (int k = 0; k < n; ++k, v += 3)
            at[k] = qRgb(v[2], v[1], v[0]);
    }
}

// Follows the codes without writing a pixel: where a writer would be. It stands for a RunWriter
// in the decoding loop, so both read the data the same way.
class Place {
  public:
    explicit Place(int width, int height) : m_width(width), m_height(height) {}
    bool done() const { return m_y >= m_height; }
    int x() const { return m_x; }
    int y() const { return m_y; }
    QRgb* take(int count, int& n) {
        n = std::clamp(count, 0, m_width - m_x);
        m_x += n;
        return nullptr;
    }
    void endLine() { moveTo(0, m_y + 1); }
    void skip(int dx, int dy) { moveTo(std::min(m_x + dx, m_width), m_y + dy); }

  private:
    void moveTo(int x, int y) {
        if (y == m_y) {
            m_x = x;
            return;
        }
        m_y = std::min(y, m_height);
        m_x = done() ? m_width : x;
    }
    int m_width;
    int m_height;
    int m_x = 0;
    int m_y = 0;
};

// Where a band starts: the offset of a code in the data and the writer's place before it.
struct Cut {
    std::size_t at;
    int x;
    int y;
};

// Decodes from `i` until the writer is done, the data ends or the picture does. `atCode` sees
// the offset of each code before it is read.
template <typename Out, typename AtCode>
void run(Bytes data, std::size_t i, int bpp, const Palette& palette, Out& out,
         const AtCode& atCode) {
    const std::size_t n = data.size();
    const unsigned char* d = data.data();
    constexpr bool writes = !std::is_same_v<Out, Place>;
    while (!out.done() && i + 2 <= n) {
        atCode(i, out);
        const int count = d[i];
        const int code = d[i + 1];
        if (count > 0) {
            const std::size_t colourBytes = bpp == 24 ? 3 : 1;
            if (i + 1 + colourBytes > n)
                return;
            const unsigned char* v = d + i + 1;
            int fits = 0;
            QRgb* at = out.take(count, fits);
            if constexpr (writes) {
                if (bpp == 8)
                    fillRun(at, fits, palette[v[0]], palette[v[0]]);
                else if (bpp == 4)
                    fillRun(at, fits, palette[v[0] >> 4], palette[v[0] & 0x0f]);
                else
                    fillRun(at, fits, qRgb(v[2], v[1], v[0]), qRgb(v[2], v[1], v[0]));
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
            // Literal pixels, padded to an even number of bytes; a cut one keeps what is there.
            const std::size_t bytes = bpp == 8   ? code
                                      : bpp == 4 ? (code + 1) / 2
                                                 : std::size_t(code) * 3;
            const std::size_t avail = std::min(bytes, n - i);
            const int pixels =
                bpp == 4 ? int(std::min<std::size_t>(code, avail * 2)) : int(avail * 8 / bpp);
            int fits = 0;
            QRgb* at = out.take(pixels, fits);
            if constexpr (writes)
                literal(at, fits, bpp, palette, d + i);
            i += bytes + (bytes & 1);
        }
    }
}

} // namespace

std::int64_t maxRlePixels(std::size_t bytes, int bitsPerPixel) {
    // The densest code is a run of 255 pixels: two bytes, or four with a 24-bit colour.
    const std::size_t runBytes = bitsPerPixel == 24 ? 4 : 2;
    return std::int64_t(bytes / runBytes) * 255;
}

bool decodeRle(Bytes data, int bpp, const Palette& palette, const Rows& rows,
               std::int64_t pixelsPerBand, const Banded* banded) {
    // Decoding runs costs more per pixel than converting rows does, so bands smaller than those
    // of the plain codings pay for their thread and for the first pass that finds them.
    const std::int64_t pixels = std::int64_t(rows.width()) * rows.height();
    const int wanted = bandsFor(pixels, std::max<std::int64_t>(1, pixelsPerBand), rows.height());
    auto nothing = [](std::size_t, const auto&) {};

    // The first pass only follows the codes, which is a small part of the work: it finds the
    // first code at or past each band's first row, and the place a writer has there.
    std::vector<Cut> cuts{{0, 0, 0}};
    if (wanted > 1) {
        Place place(rows.width(), rows.height());
        int next = rows.height() / wanted;
        run(data, 0, bpp, palette, place, [&](std::size_t at, const Place& p) {
            if (p.y() < next)
                return;
            cuts.push_back({at, p.x(), p.y()});
            next = int(std::int64_t(rows.height()) * std::int64_t(cuts.size()) / wanted);
            next = std::max(next, p.y() + 1);
        });
    }
    auto endOf = [&](std::size_t b) { return b + 1 < cuts.size() ? cuts[b + 1].y : rows.height(); };
    // Taken before any thread starts, so that a window short of memory refuses the picture.
    std::vector<std::unique_ptr<RowWindow>> windows;
    for (std::size_t b = 0; banded && b < cuts.size(); ++b) {
        windows.push_back(std::make_unique<RowWindow>(QSize(rows.width(), rows.height()), false,
                                                      banded->bandRows, cuts[b].y, endOf(b),
                                                      banded->tell));
        if (!windows.back()->ok())
            return false;
    }
    runBands(int(cuts.size()), [&](int b) {
        const Cut& c = cuts[std::size_t(b)];
        const int end = endOf(std::size_t(b));
        if (!banded) {
            RunWriter out(rows, c.y, c.x, end);
            run(data, c.at, bpp, palette, out, nothing);
            out.finish();
            return;
        }
        RowWindow& window = *windows[std::size_t(b)];
        const Rows windowed(window);
        RunWriter out(windowed, c.y, c.x, end);
        run(data, c.at, bpp, palette, out, nothing);
        out.finish();
        window.flush();
    });
    return true;
}

} // namespace gp::bmp::detail
