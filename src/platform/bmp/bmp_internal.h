#pragma once
// Pieces shared by the decoder's files; not part of the loader's interface.
#include <QImage>
#include <QRgb>

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

namespace gp::bmp::detail {

using Bytes = std::span<const unsigned char>;

// Pixels that the file does not define (truncated data, skipped runs, indices past the palette).
inline constexpr QRgb kUndefined = 0xff000000u;

// Always 256 entries, so that any 8-bit index is safe; entries the file lacks are kUndefined.
using Palette = std::array<QRgb, 256>;

// The rows of an image addressed in file order: BMP stores the bottom row first unless top-down.
class Rows {
public:
    Rows(QImage& image, bool topDown)
        : m_bits(image.bits()), m_stride(image.bytesPerLine()), m_width(image.width()),
          m_height(image.height()), m_topDown(topDown)
    {
    }
    int width() const { return m_width; }
    int height() const { return m_height; }
    QRgb* row(int fileRow) const
    {
        const int y = m_topDown ? fileRow : m_height - 1 - fileRow;
        return reinterpret_cast<QRgb*>(m_bits + std::ptrdiff_t(y) * m_stride);
    }

private:
    unsigned char* m_bits;
    std::ptrdiff_t m_stride;
    int m_width;
    int m_height;
    bool m_topDown;
};

// Run-length data for 4, 8 or 24 bits a pixel; the image must already be filled with kUndefined.
void decodeRle(Bytes data, int bitsPerPixel, const Palette& palette, const Rows& rows);

// Modified Huffman (one-dimensional fax coding) for 1 bit a pixel, onto a kUndefined-filled image.
void decodeHuffman1D(Bytes data, const Palette& palette, const Rows& rows);

// Upper bounds on the pixels each coding can produce from a number of bytes, counting only runs:
// deltas and line ends could claim any size, so a picture must be justified by its runs.
std::int64_t maxRlePixels(std::size_t bytes, int bitsPerPixel);
std::int64_t maxHuffmanPixels(std::size_t bytes);

} // namespace gp::bmp::detail
