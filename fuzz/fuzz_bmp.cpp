// The decoder on arbitrary bytes, the way the file loader feeds it: the header first, then only
// the part of the file that the header says the picture needs. It must refuse with a reason or
// give a sane, fully defined image, and the part left unread must not have changed the picture.
#include "platform/bmp/bmp_decoder.h"
#include "platform/bmp/bmp_internal.h"

#include <QtGlobal>

#include <algorithm>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    // Qt's warnings about broken embedded streams would drown the fuzzer's own output.
    qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString&) {});
    return 0;
}

namespace {
int fuzzRleBands(const std::uint8_t* data, std::size_t size);
}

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

} // namespace
