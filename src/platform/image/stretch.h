#pragma once
// Picture code: the BMP decoder (bmp/), this stretch and the bands both cut their work into.
// Qt Gui and the C++ library only: no widget, no window, no X11.
#include <QImage>

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

namespace gp {

constexpr unsigned SRCCOPY = 0x00CC0020;

// Copies the source rectangle into the destination rectangle of another surface, scaling it.
// Shrinking averages every source pixel that a destination pixel covers (a box filter), so a
// shrunk picture looks right instead of decimated. Parts outside either surface are clipped.
// Returns false when nothing could be copied.
bool StretchBlt(QImage* dst, int dx, int dy, int dw, int dh, const QImage* src, int sx, int sy,
                int sw, int sh, unsigned rop);

// Some rows of a picture of `size`, wherever they are held: rows [first, first + count), each
// `stride` bytes after the one before, the first at `bits`.
struct SourceRows {
    const uchar* bits;
    qsizetype stride;
    int first;
    int count;
    QSize size;
    static SourceRows of(const QImage& image, int from, int to) {
        return {image.constScanLine(from), image.bytesPerLine(), from, to - from, image.size()};
    }
    const uchar* constScanLine(int y) const { return bits + std::ptrdiff_t(y - first) * stride; }
    int width() const { return size.width(); }
    int height() const { return size.height(); }
};

// StretchBlt's shrink between two RGB32 surfaces (the source of size `source`), drawn while the
// source is still being written: sourceRows() draws the destination rows that need no source
// rows outside the ones given, and finish() draws the rest, so the pixels are the same however
// the source rows come. sourceRows() may be called from several threads for disjoint runs of rows;
// the few source rows that destination rows across two runs read are kept until the other run
// comes, so that rows need not be held once told of.
class BandedShrink {
  public:
    BandedShrink(QImage* dst, int dx, int dy, int dw, int dh, QSize source, int sx, int sy, int sw,
                 int sh);
    bool empty() const { return m_y0 >= m_y1; }
    // Runs of source rows that start at a multiple of this leave the fewest rows to finish().
    int rowAlignment() const { return m_alignment; }
    void sourceRows(const QImage& src, int from, int to) {
        sourceRows(SourceRows::of(src, from, to));
    }
    void sourceRows(const SourceRows& rows);
    void finish(const QImage& src);
    // Every destination row is drawn: the source rows were all told of.
    bool complete() const;

    // For each destination pixel along one axis: the first source pixel it covers and the
    // weights (summing to one) of the source pixels it covers, by the length of their overlap.
    struct Taps {
        std::vector<int> first;
        std::vector<int> count;
        std::vector<int> offset; // into weights
        std::vector<std::uint32_t> weights;
        std::vector<std::uint32_t> pairs; // weights two by two, where the row has room
        std::vector<int> pairStart;       // into pairs, one more than there are pixels
    };

  private:
    void draw(const SourceRows& src, int from, int to);
    void keepSeams(const SourceRows& rows, int inFrom, int inTo);
    void keepSeamsOrThrow(const SourceRows& rows, int inFrom, int inTo);

    uchar* m_bits;
    qsizetype m_stride;
    int m_dx, m_dy, m_dw, m_sx, m_sy;
    std::int64_t m_sourcePixels;
    bool m_wholeBlocks = false;
    int m_k = 0;
    Taps m_tx, m_ty;
    int m_x0 = 0, m_x1 = 0, m_y0 = 0, m_y1 = 0;
    int m_alignment = 1;
    std::vector<int> m_needFrom, m_needTo; // source rows [from, to) each destination row reads
    std::vector<unsigned char> m_drawn;

    // For the destination rows that read rows of more than one run: the source rows kept for them
    // (with how many such rows still read each) and how many of its rows each has so far.
    struct Kept {
        std::unique_ptr<uchar[]> bits;
        int readers = 0;
    };
    std::mutex m_keptLock;
    std::map<int, Kept> m_kept;
    std::map<int, int> m_gathered;
    std::atomic<bool> m_short{false}; // no memory to keep some of them
};

} // namespace gp
