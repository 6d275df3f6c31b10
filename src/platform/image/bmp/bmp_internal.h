#pragma once
// Pieces shared by the decoder's files; not part of the loader's interface.
#include <QImage>
#include <QRgb>

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>

namespace gp::bmp::detail {

using Bytes = std::span<const unsigned char>;

// Pixels that the file does not define (truncated data, skipped runs, indices past the palette).
inline constexpr QRgb kUndefined = 0xff000000u;

// Always 256 entries, so that any 8-bit index is safe; entries the file lacks are kUndefined.
using Palette = std::array<QRgb, 256>;

inline constexpr std::size_t kHugePage = std::size_t(2) << 20;
// Asks the kernel for huge pages behind a large buffer not yet touched: faulting in a gigabyte
// page by page costs more than decoding into it.
void adviseHugePages(void* data, std::size_t bytes);
// How many bands of `bandBytes` of a picture one thread fills in a row so that it fills whole
// huge pages: two threads that fault in the same huge page at once wait on each other.
inline int bandsPerHugePage(std::size_t bandBytes) {
    return int(std::max<std::size_t>(1, (kHugePage + bandBytes - 1) /
                                            std::max<std::size_t>(bandBytes, 1)));
}
// Under a limit on the address space, a picture and its file may not take the last of it:
// fontconfig and libX11 end the program when one of their small allocations fails, so the
// picture is refused (and the user told) while the rest of the program still has room.
inline constexpr std::size_t kLibraryReserve = std::size_t(48) << 20;
// Whether `bytes` more leave that reserve; always true where no limit is set.
bool leavesReserve(std::size_t bytes);
// An image of a picture's size whose pixels are left as the kernel gives them. A large one is
// mapped memory of its own, given back whole when the image goes, whatever the allocator keeps.
// Null when the memory cannot be had.
QImage pictureImage(int width, int height, QImage::Format format);
// The same from `fromBytes` on: a buffer used only for a while, whose memory the allocator would
// otherwise keep once it is freed.
QImage mappedImage(int width, int height, QImage::Format format, std::size_t fromBytes = 0);

class RowWindow;

// The rows of an image addressed in file order: BMP stores the bottom row first unless top-down.
// The image may be held whole, or only its rows from `first` on (a band), or by a window that
// moves on as the rows are written in file order.
class Rows {
  public:
    Rows(QImage& image, bool topDown)
        : Rows(image.bits(), image.bytesPerLine(), image.width(), image.height(), topDown, 0) {}
    Rows(unsigned char* bits, std::ptrdiff_t stride, int width, int height, bool topDown, int first)
        : m_bits(bits), m_stride(stride), m_width(width), m_height(height), m_topDown(topDown),
          m_first(first) {}
    explicit Rows(RowWindow& window);
    int width() const { return m_width; }
    int height() const { return m_height; }
    int imageRow(int fileRow) const { return m_topDown ? fileRow : m_height - 1 - fileRow; }
    QRgb* row(int fileRow) const;

  private:
    unsigned char* m_bits;
    std::ptrdiff_t m_stride;
    int m_width;
    int m_height;
    bool m_topDown;
    int m_first;
    RowWindow* m_window = nullptr;
};

// Where a decoder that writes whole rows in file order (the run-length codings) puts them when
// the picture is not held: file rows [fileFrom, fileTo) go a band of image rows at a time into
// memory of the window's own, and each band is told on once written, the rows starting at a
// multiple of `bandRows` but where the run of file rows starts or ends.
class RowWindow {
  public:
    using Tell = std::function<void(const QImage& rows, int from)>;
    RowWindow(QSize size, bool topDown, int bandRows, int fileFrom, int fileTo, const Tell& tell)
        : m_rows(nullptr, 0, size.width(), size.height(), topDown, 0), m_bandRows(bandRows),
          m_tell(tell) {
        if (fileFrom < fileTo) {
            const int a = m_rows.imageRow(fileFrom), b = m_rows.imageRow(fileTo - 1);
            m_top = std::min(a, b), m_bottom = std::max(a, b) + 1;
        }
        m_buffer = mappedImage(size.width(), std::max(1, std::min(bandRows, m_bottom - m_top)),
                               QImage::Format_RGB32);
    }
    bool ok() const { return !m_buffer.isNull(); }
    QRgb* row(int fileRow) {
        const int y = m_rows.imageRow(fileRow);
        if (y < m_from || y >= m_to) {
            flush();
            const int band = y / m_bandRows * m_bandRows;
            m_from = std::max(band, m_top), m_to = std::min(band + m_bandRows, m_bottom);
        }
        if (y < m_from || y >= m_to) // outside the rows this window writes: never written
            return reinterpret_cast<QRgb*>(m_buffer.bits());
        return reinterpret_cast<QRgb*>(m_buffer.scanLine(y - m_from));
    }
    // Tells the band being written; every row of it must be written by now.
    void flush() {
        if (m_from < m_to)
            m_tell(QImage(m_buffer.constBits(), m_buffer.width(), m_to - m_from,
                          m_buffer.bytesPerLine(), m_buffer.format()),
                   m_from);
        m_from = m_to = 0;
    }
    int width() const { return m_rows.width(); }
    int height() const { return m_rows.height(); }

  private:
    Rows m_rows; // for the order of the rows alone
    int m_bandRows;
    const Tell& m_tell;
    int m_top = 0, m_bottom = 0; // the image rows written here
    int m_from = 0, m_to = 0;    // those of the band being written
    QImage m_buffer;
};

inline Rows::Rows(RowWindow& window) : Rows(nullptr, 0, window.width(), window.height(), false, 0) {
    m_window = &window;
}

inline QRgb* Rows::row(int fileRow) const {
    if (m_window)
        return m_window->row(fileRow);
    return reinterpret_cast<QRgb*>(m_bits + std::ptrdiff_t(imageRow(fileRow) - m_first) * m_stride);
}

// Pictures this large, in pixels, are worth a thread of their own per band of rows converted.
inline constexpr std::int64_t kPixelsPerBand = std::int64_t(1) << 21;

// Writes a compressed picture in file order. Codings only ever move forward, so whatever a move
// skips is filled with kUndefined on the way, and finish() fills what the data never reached:
// every pixel is written exactly once. Pixels past the right edge are dropped, not wrapped, so a
// hostile run can never reach another row or leave the image. A writer may own only the rows
// from `firstRow` (entered at column `x`) up to `endRow`, so that bands decode side by side.
class RunWriter {
  public:
    explicit RunWriter(const Rows& rows) : RunWriter(rows, 0, 0, rows.height()) {}
    RunWriter(const Rows& rows, int firstRow, int x, int endRow)
        : m_rows(rows), m_row(rows.row(std::min(firstRow, rows.height() - 1))), m_y(firstRow),
          m_end(endRow) {
        if (done())
            m_x = m_rows.width();
        else
            fill(x, kUndefined);
    }
    bool done() const { return m_y >= m_end; }
    bool lineFull() const { return m_x >= m_rows.width(); }
    int x() const { return m_x; }
    int y() const { return m_y; }
    void put(QRgb colour) {
        if (m_x < m_rows.width())
            m_row[m_x++] = colour;
    }
    void fill(int count, QRgb colour) {
        const int n = std::clamp(count, 0, m_rows.width() - m_x);
        std::fill_n(m_row + m_x, n, colour);
        m_x += n;
    }
    // Room for up to `count` pixels at the current place, which the caller writes; `n` is how
    // many fit before the right edge.
    QRgb* take(int count, int& n) {
        n = std::clamp(count, 0, m_rows.width() - m_x);
        QRgb* at = m_row + m_x;
        m_x += n;
        return at;
    }
    void endLine() { moveTo(0, m_y + 1); }
    void skip(int dx, int dy) { moveTo(std::min(m_x + dx, m_rows.width()), m_y + dy); }
    void finish() { moveTo(0, m_end); }

  private:
    void moveTo(int x, int y) {
        if (done())
            return;
        if (y == m_y) {
            fill(x - m_x, kUndefined);
            return;
        }
        fill(m_rows.width(), kUndefined);
        const int end = std::min(y, m_end);
        for (m_y = m_y + 1; m_y < end; ++m_y)
            std::fill_n(m_rows.row(m_y), m_rows.width(), kUndefined);
        m_y = end;
        m_x = 0;
        if (done()) {
            m_x = m_rows.width(); // nothing more may be written
            return;
        }
        m_row = m_rows.row(m_y);
        fill(x, kUndefined);
    }
    const Rows& m_rows;
    QRgb* m_row;
    int m_x = 0;
    int m_y = 0;
    int m_end = 0;
};

// Run-length data for 4, 8 or 24 bits a pixel into the whole of `rows`, every pixel written.
// Large pictures are cut at places found by a first quick pass and decoded on several threads,
// a band for every `pixelsPerBand` pixels up to one per core.
inline constexpr std::int64_t kRlePixelsPerBand = std::int64_t(1) << 19;
// Given `banded`, the rows go a band at a time to `tell` instead, through a window for each thread.
struct Banded {
    int bandRows;
    RowWindow::Tell tell;
};
// False only when the windows' memory cannot be had.
bool decodeRle(Bytes data, int bitsPerPixel, const Palette& palette, const Rows& rows,
               std::int64_t pixelsPerBand = kRlePixelsPerBand, const Banded* banded = nullptr);

// Modified Huffman (one-dimensional fax coding) for 1 bit a pixel.
void decodeHuffman1D(Bytes data, const Palette& palette, RunWriter& out);

// Upper bounds on the pixels each coding can produce from a number of bytes, counting only runs:
// deltas and line ends could claim any size, so a picture must be justified by its runs.
std::int64_t maxRlePixels(std::size_t bytes, int bitsPerPixel);
std::int64_t maxHuffmanPixels(std::size_t bytes);

} // namespace gp::bmp::detail
