// The decoder on arbitrary bytes, the way the file loader feeds it: the header first, then only
// the part of the file that the header says the picture needs. It must refuse with a reason or
// give a sane, fully defined image, and the part left unread must not have changed the picture.
#include "platform/image/bmp/bmp_decoder.h"
#include "platform/image/bmp/bmp_internal.h"
#include "platform/image/stretch.h"

#include <QtGlobal>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <optional>

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    // Qt's warnings about broken embedded streams would drown the fuzzer's own output.
    qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString&) {});
    return 0;
}

namespace {
int fuzzRleBands(const std::uint8_t* data, std::size_t size);
void fuzzStreamed(std::span<const unsigned char> file, const gp::bmp::DecodeResult& whole);
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // The same bytes, read as bare codes, drive the banded run-length reading too.
    fuzzRleBands(data, size);
    const std::span<const unsigned char> file(data, size);
    const gp::bmp::Extent extent =
        gp::bmp::fileExtent(file.first(std::min(size, gp::bmp::kHeadBytes)), size);
    if (!extent.ok()) {
        if (extent.error.isEmpty() || gp::bmp::decode(file).ok())
            std::abort(); // what the header refuses, the whole file may not make acceptable
        return 0;
    }
    if (extent.bytes > size)
        std::abort();
    const gp::bmp::DecodeResult r = gp::bmp::decode(file.first(std::size_t(extent.bytes)));
    const gp::bmp::DecodeResult whole = gp::bmp::decode(file);
    if (r.ok() != whole.ok() || r.image != whole.image)
        std::abort();
    fuzzStreamed(file, r);
    if (!r.ok()) {
        if (r.error.isEmpty())
            std::abort(); // a refusal always says why
        return 0;
    }
    const QImage& image = r.image;
    if (image.width() < 1 || image.height() < 1 || image.width() > gp::bmp::kMaxDimension ||
        image.height() > gp::bmp::kMaxDimension || image.sizeInBytes() > gp::bmp::kMaxDecodedBytes)
        std::abort();
    if (image.format() == QImage::Format_ARGB32)
        return 0;
    if (image.format() != QImage::Format_RGB32)
        std::abort();
    // An opaque picture has every alpha byte set; a pixel left unwritten would show here, as the
    // sanitizer's allocator fills fresh memory with a pattern.
    QRgb all = 0xffffffffu;
    for (int y = 0; y < image.height(); ++y) {
        const QRgb* row = reinterpret_cast<const QRgb*>(image.constScanLine(y));
        for (int x = 0; x < image.width(); ++x)
            all &= row[x];
    }
    if (qAlpha(all) != 0xff)
        std::abort();
    return 0;
}

// Run-length codes cut into bands must give the same picture as read in one go. Input: a byte
// for the depth, one each for the width and height, then the codes.
namespace {

int fuzzRleBands(const std::uint8_t* data, std::size_t size) {
    using namespace gp::bmp::detail;
    if (size < 3)
        return 0;
    const int bpp = data[0] % 3 == 0 ? 4 : data[0] % 3 == 1 ? 8 : 24;
    const int width = data[1] + 1, height = data[2] + 1;
    Palette palette;
    for (int i = 0; i < 256; ++i)
        palette[std::size_t(i)] = i < 200 ? qRgb(i, 255 - i, i * 7) : kUndefined;
    const Bytes codes(data + 3, size - 3);
    QImage whole(width, height, QImage::Format_RGB32), banded(width, height, QImage::Format_RGB32);
    decodeRle(codes, bpp, palette, Rows(whole, false), std::int64_t(1) << 40);
    decodeRle(codes, bpp, palette, Rows(banded, false), std::int64_t(width) * height / 3 + 1);
    if (whole != banded)
        std::abort();
    return 0;
}

// The file read as the loader reads a large one: the header, then the rest where the decoder
// asks, rows converted a band at a time and shrunk as they come. The picture must be the one
// decoded from the bytes held whole, and the shrink the one of the whole picture.
class Reader final : public gp::bmp::Source {
  public:
    explicit Reader(std::span<const unsigned char> file) : m_file(file) {}
    std::int64_t read(std::uint64_t offset, unsigned char* to, std::size_t n) const override {
        if (offset >= m_file.size())
            return 0;
        n = std::min<std::size_t>(n, m_file.size() - offset);
        std::memcpy(to, m_file.data() + offset, n);
        return std::int64_t(n);
    }

  private:
    std::span<const unsigned char> m_file;
};

class Shrinker final : public gp::bmp::RowSink {
  public:
    Shrinker(int divisor, bool keeps) : m_divisor(divisor), m_keeps(keeps) {}
    bool begin(QSize size) override {
        m_size = size;
        const int dw = size.width() / m_divisor, dh = size.height() / m_divisor;
        if (dw < 1 || dh < 1)
            return false;
        m_surface = QImage(dw + 1, dh + 1, QImage::Format_RGB32);
        m_surface.fill(0xff123456u);
        m_shrink.emplace(&m_surface, 0, 0, dw, dh, size, 0, 0, size.width(), size.height());
        return true;
    }
    int rowAlignment() const override { return m_shrink->rowAlignment(); }
    void rows(const QImage& picture, int from, int to) override {
        m_shrink->sourceRows(picture, from, to);
    }
    bool keepsRows() const override { return m_keeps; }
    void band(const QImage& rows, int from) override {
        m_shrink->sourceRows(
            gp::SourceRows{rows.constBits(), rows.bytesPerLine(), from, rows.height(), m_size});
    }
    int m_divisor;
    bool m_keeps;
    QSize m_size;
    QImage m_surface;
    std::optional<gp::BandedShrink> m_shrink;
};

void fuzzStreamed(std::span<const unsigned char> file, const gp::bmp::DecodeResult& whole) {
    // A head that ends where the pixels start, so that small files take the banded path too.
    const std::size_t offset =
        file.size() >= 14 ? std::size_t(file[10] | file[11] << 8 | file[12] << 16) : 0;
    const std::size_t head =
        std::min(file.size(), std::clamp<std::size_t>(offset, 54, gp::bmp::kHeadBytes));
    const Reader source(file);
    // A sink that keeps the rows gets the picture a band at a time, and no picture back.
    Shrinker sink(2 + int(file.size() % 2), file.size() / 2 % 2 != 0);
    const gp::bmp::DecodeResult r = gp::bmp::decode(file.first(head), file.size(), source, &sink);
    if (r.ok() != whole.ok() || (!r.image.isNull() && r.image != whole.image))
        std::abort();
    if (!r.ok() || !sink.m_shrink)
        return;
    if (r.image.isNull()) {
        if (!sink.m_keeps || r.size() != whole.image.size() || !sink.m_shrink->complete())
            std::abort();
    } else {
        sink.m_shrink->finish(r.image);
    }
    QImage plain(sink.m_surface.size(), QImage::Format_RGB32);
    plain.fill(0xff123456u);
    const QImage& picture = whole.image;
    const int dw = picture.width() / sink.m_divisor, dh = picture.height() / sink.m_divisor;
    gp::StretchBlt(&plain, 0, 0, dw, dh, &picture, 0, 0, picture.width(), picture.height(),
                   gp::SRCCOPY);
    if (plain != sink.m_surface)
        std::abort();
}

} // namespace
