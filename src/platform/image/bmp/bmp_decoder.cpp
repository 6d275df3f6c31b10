#include "platform/image/bmp/bmp_decoder.h"

#include "platform/image/bands.h"
#include "platform/image/bmp/bmp_internal.h"
#include "platform/image/bmp/qt_reader.h"

#include <QColorSpace>

#include <algorithm>
#include <atomic>
#include <bit>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <optional>
#include <system_error>
#include <thread>
#include <vector>

#include <sys/mman.h>
#include <sys/resource.h>
#include <unistd.h>
#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace gp::bmp {
namespace {

using detail::Bytes;
using detail::kUndefined;
using detail::Palette;
using detail::Rows;

constexpr std::size_t kFileHeaderBytes = 14;
static_assert(std::int64_t(kMaxDimension) * kMaxDimension * 4 <= kMaxDecodedBytes);

// A truncated file still shows what it holds, but only when it holds at least this share of its
// pixel data: otherwise a few bytes of header could make us allocate a gigabyte.
constexpr std::int64_t kMinPresentShare = 8;

enum class Coding { Rgb, Bitfields, Rle8, Rle4, Rle24, Huffman1D, Jpeg, Png };

std::uint16_t u16(Bytes b, std::size_t at) {
    return std::uint16_t(b[at] | b[at + 1] << 8);
}
std::uint32_t u32(Bytes b, std::size_t at) {
    return std::uint32_t(b[at]) | std::uint32_t(b[at + 1]) << 8 | std::uint32_t(b[at + 2]) << 16 |
           std::uint32_t(b[at + 3]) << 24;
}

struct Header {
    std::uint32_t headerBytes = 0;
    bool core = false; // OS/2 v1: 16-bit sizes and three-byte palette entries
    std::int64_t width = 0;
    std::int64_t height = 0; // positive, with topDown telling the row order
    bool topDown = false;
    int bitsPerPixel = 0;
    Coding coding = Coding::Rgb;
    std::uint32_t imageBytes = 0;
    std::uint32_t colorsUsed = 0;
    std::uint32_t dataOffset = 0;
    std::array<std::uint32_t, 4> masks{}; // red, green, blue, alpha
    std::size_t headerEnd = 0;            // first byte after the header and any separate masks
};

QString compressionError(std::uint32_t compression, int bitsPerPixel) {
    return QStringLiteral("unsupported compression %1 at %2 bits per pixel")
        .arg(compression)
        .arg(bitsPerPixel);
}

// Windows and OS/2 number their codings differently, and a 40-byte header may be either: the
// OS/2 meanings only make sense at 1 bit (Huffman) and 24 bits (RLE24), where the Windows ones
// (bit fields, JPEG) cannot occur, so the bit depth settles it.
QString codingOf(std::uint32_t compression, int bpp, bool os2, bool ambiguous, Coding& coding) {
    static constexpr Coding kWindows[] = {Coding::Rgb,       Coding::Rle8, Coding::Rle4,
                                          Coding::Bitfields, Coding::Jpeg, Coding::Png,
                                          Coding::Bitfields};
    static constexpr Coding kOs2[] = {Coding::Rgb, Coding::Rle8, Coding::Rle4, Coding::Huffman1D,
                                      Coding::Rle24};
    const bool useOs2 =
        os2 || (ambiguous && ((compression == 3 && bpp == 1) || (compression == 4 && bpp == 24)));
    const std::span<const Coding> codings = useOs2 ? std::span<const Coding>(kOs2) : kWindows;
    if (compression >= codings.size())
        return compressionError(compression, bpp);
    coding = codings[compression];
    return {};
}

// `file` holds the file's first bytes, at least its headers when the file has them; `fileSize` is
// the size of the whole file, of which the pixel data may not have been read yet.
QString parseHeader(Bytes file, std::uint64_t fileSize, Header& h) {
    if (file.size() < kFileHeaderBytes + 4)
        return QStringLiteral("file too short for a BMP header");
    h.dataOffset = u32(file, 10);
    h.headerBytes = u32(file, kFileHeaderBytes);
    const std::uint32_t hb = h.headerBytes;
    const bool windows = hb == 40 || hb == 52 || hb == 56 || hb == 108 || hb == 124;
    const bool os2v2 = !windows && hb >= 16 && hb <= 64;
    h.core = hb == 12;
    if (!windows && !os2v2 && !h.core)
        return QStringLiteral("unknown BMP header size %1").arg(hb);
    if (file.size() < kFileHeaderBytes + hb)
        return QStringLiteral("file truncated inside the BMP header");

    const std::size_t at = kFileHeaderBytes;
    std::uint32_t compression = 0;
    if (h.core) {
        h.width = u16(file, at + 4);
        h.height = u16(file, at + 6);
        h.bitsPerPixel = u16(file, at + 10);
    } else {
        h.width = std::int32_t(u32(file, at + 4));
        h.height = std::int32_t(u32(file, at + 8));
        h.bitsPerPixel = u16(file, at + 14);
        // Short OS/2 v2 headers leave out trailing fields, which then read as zero.
        if (hb >= 20)
            compression = u32(file, at + 16);
        if (hb >= 24)
            h.imageBytes = u32(file, at + 20);
        if (hb >= 36)
            h.colorsUsed = u32(file, at + 32);
    }
    if (QString e = codingOf(compression, h.bitsPerPixel, os2v2, hb == 40, h.coding); !e.isEmpty())
        return e;

    if (h.width <= 0)
        return QStringLiteral("invalid width %1").arg(h.width);
    if (h.height == 0)
        return QStringLiteral("invalid height 0");
    if (h.height < 0) {
        h.topDown = true;
        h.height = -h.height;
    }
    if (h.width > kMaxDimension || h.height > kMaxDimension)
        return QStringLiteral("picture too large (%1 x %2)").arg(h.width).arg(h.height);

    const int bpp = h.bitsPerPixel;
    switch (h.coding) {
    case Coding::Rgb:
        if (bpp != 1 && bpp != 2 && bpp != 4 && bpp != 8 && bpp != 16 && bpp != 24 && bpp != 32 &&
            bpp != 64)
            return QStringLiteral("unsupported bit depth %1").arg(bpp);
        break;
    case Coding::Bitfields:
        if (bpp != 16 && bpp != 32)
            return compressionError(compression, bpp);
        break;
    case Coding::Rle8:
    case Coding::Rle4:
    case Coding::Rle24:
    case Coding::Huffman1D:
        if (bpp != (h.coding == Coding::Rle8    ? 8
                    : h.coding == Coding::Rle4  ? 4
                    : h.coding == Coding::Rle24 ? 24
                                                : 1))
            return compressionError(compression, bpp);
        // Run-length rows run bottom-up by definition; a negative height makes no sense there.
        if (h.topDown)
            return QStringLiteral("compressed picture cannot be stored top-down");
        break;
    case Coding::Jpeg:
    case Coding::Png:
        break;
    }

    h.headerEnd = kFileHeaderBytes + hb;
    if (h.coding == Coding::Bitfields) {
        // Masks live in the header from the V2 layout on; a 40-byte header is followed by them.
        const std::size_t wanted = compression == 6 ? 4 : 3;
        const std::size_t inHeader = hb >= 56 ? 4 : hb >= 52 ? 3 : 0;
        const std::size_t fromHeader = std::min(wanted, inHeader);
        const std::size_t after = wanted > inHeader ? wanted - inHeader : 0;
        if (file.size() < h.headerEnd + 4 * after)
            return QStringLiteral("file truncated inside the bit fields");
        for (std::size_t i = 0; i < fromHeader; ++i)
            h.masks[i] = u32(file, at + 40 + 4 * i);
        for (std::size_t i = 0; i < after; ++i)
            h.masks[fromHeader + i] = u32(file, h.headerEnd + 4 * i);
        h.headerEnd += 4 * after;
        // A V3 or later header carries an alpha mask even with plain bit fields.
        if (hb >= 56)
            h.masks[3] = u32(file, at + 52);
    } else if (h.coding == Coding::Rgb && bpp == 16) {
        h.masks = {0x7c00, 0x03e0, 0x001f, 0};
    } else if (h.coding == Coding::Rgb && bpp == 32) {
        h.masks = {0xff0000, 0xff00, 0xff, 0};
    }
    if (h.dataOffset < h.headerEnd || h.dataOffset > fileSize)
        return QStringLiteral("pixel data offset %1 outside the file").arg(h.dataOffset);
    return {};
}

// Palette entries run from the end of the header to the pixel data, at most one per index.
Palette readPalette(Bytes file, const Header& h) {
    Palette palette;
    palette.fill(kUndefined);
    if (h.bitsPerPixel > 8)
        return palette;
    const std::size_t entryBytes = h.core ? 3 : 4;
    const std::size_t indices = std::size_t(1) << h.bitsPerPixel;
    std::size_t count = h.colorsUsed != 0 && h.colorsUsed < indices ? h.colorsUsed : indices;
    count = std::min(count, (h.dataOffset - h.headerEnd) / entryBytes);
    for (std::size_t i = 0; i < count; ++i) {
        const unsigned char* e = file.data() + h.headerEnd + i * entryBytes;
        palette[i] = qRgb(e[2], e[1], e[0]);
    }
    return palette;
}

struct Channel {
    std::uint32_t mask = 0;
    int shift = 0;
    int bits = 0;
    std::vector<std::uint8_t> table; // value to 8 bits, for fields of up to 16 bits

    explicit Channel(std::uint32_t m)
        : mask(m), shift(m ? std::countr_zero(m) : 0), bits(std::popcount(m)) {
        if (bits > 0 && bits <= 16) {
            table.resize(std::size_t(1) << bits);
            for (std::uint32_t v = 0; v < table.size(); ++v)
                table[v] = scale(v);
        }
    }
    // Full intensity must come out as 0xff, so fields scale by 255/max rather than by shifting.
    std::uint8_t scale(std::uint32_t v) const {
        const std::uint64_t max = (std::uint64_t(1) << bits) - 1;
        return std::uint8_t((std::uint64_t(v) * 255 + max / 2) / max);
    }
    std::uint32_t operator()(std::uint32_t pixel) const {
        if (bits == 0)
            return 0;
        const std::uint32_t v = (pixel & mask) >> shift;
        return bits <= 16 ? table[v] : scale(v);
    }
};

QString checkMasks(const Header& h) {
    std::uint32_t seen = 0;
    for (std::uint32_t m : h.masks) {
        const std::uint32_t low = m & (~m + 1);
        if ((m & (m + low)) != 0)
            return QStringLiteral("bit field mask %1 is not contiguous")
                .arg(m, 8, 16, QLatin1Char('0'));
        if (h.bitsPerPixel == 16 && m > 0xffff)
            return QStringLiteral("bit field mask %1 exceeds 16 bits")
                .arg(m, 8, 16, QLatin1Char('0'));
        if (seen & m)
            return QStringLiteral("bit field masks overlap");
        seen |= m;
    }
    if ((h.masks[0] | h.masks[1] | h.masks[2]) == 0)
        return QStringLiteral("bit field masks hold no colour");
    return {};
}

// Row converters: each turns `count` complete pixels of one file row into QRgb values.

void indexedRow(const unsigned char* src, QRgb* dst, int count, int bpp, const Palette& palette) {
    if (bpp == 8) {
        for (int x = 0; x < count; ++x)
            dst[x] = palette[src[x]];
        return;
    }
    const int perByte = 8 / bpp;
    const unsigned mask = (1u << bpp) - 1;
    int x = 0;
    for (; x + perByte <= count; x += perByte) {
        const unsigned byte = *src++;
        for (int k = 0; k < perByte; ++k)
            dst[x + k] = palette[(byte >> (8 - bpp * (k + 1))) & mask];
    }
    if (x < count) {
        const unsigned byte = *src;
        for (int k = 0; x < count; ++k, ++x)
            dst[x] = palette[(byte >> (8 - bpp * (k + 1))) & mask];
    }
}

void bgr24RowPortable(const unsigned char* src, QRgb* dst, int count) {
    // Four pixels are three little-endian words; whole words keep the loop free of byte loads.
    int x = 0;
    for (; x + 4 <= count; x += 4, src += 12) {
        std::uint32_t w[3];
        std::memcpy(w, src, 12);
        dst[x] = 0xff000000u | w[0];
        dst[x + 1] = 0xff000000u | w[0] >> 24 | w[1] << 8;
        dst[x + 2] = 0xff000000u | w[1] >> 16 | w[2] << 16;
        dst[x + 3] = 0xff000000u | w[2] >> 8;
    }
    for (; x < count; ++x, src += 3)
        dst[x] = qRgb(src[2], src[1], src[0]);
}

#if defined(__x86_64__)
// One byte shuffle turns four packed BGR pixels into four BGRA words, five times the speed of
// the portable loop on a typical photo.
__attribute__((target("ssse3"))) void bgr24RowSsse3(const unsigned char* src, QRgb* dst,
                                                    int count) {
    const __m128i spread = _mm_setr_epi8(0, 1, 2, -1, 3, 4, 5, -1, 6, 7, 8, -1, 9, 10, 11, -1);
    const __m128i opaque = _mm_set1_epi32(int(0xff000000u));
    int x = 0;
    // Each 16-byte load uses 12 bytes, so the last one reads 4 bytes past its group: two more
    // pixels must follow inside the row for that to stay within the data.
    for (; x + 18 <= count; x += 16, src += 48) {
        for (int k = 0; k < 4; ++k) {
            const __m128i bgr = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + 12 * k));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + x + 4 * k),
                             _mm_or_si128(_mm_shuffle_epi8(bgr, spread), opaque));
        }
    }
    bgr24RowPortable(src, dst + x, count - x);
}
#endif

void bgr24Row(const unsigned char* src, QRgb* dst, int count) {
#if defined(__x86_64__)
    static const bool ssse3 = __builtin_cpu_supports("ssse3");
    if (ssse3) {
        bgr24RowSsse3(src, dst, count);
        return;
    }
#endif
    bgr24RowPortable(src, dst, count);
}

void bgrx32Row(const unsigned char* src, QRgb* dst, int count, bool alpha) {
    const std::uint32_t opaque = alpha ? 0 : 0xff000000u;
    for (int x = 0; x < count; ++x, src += 4) {
        std::uint32_t p;
        std::memcpy(&p, src, 4);
        dst[x] = p | opaque;
    }
}

struct BitfieldPixels {
    Channel r, g, b, a;
    std::vector<QRgb> all16; // every 16-bit pixel converted once, when the picture has more
    BitfieldPixels(const std::array<std::uint32_t, 4>& m, int bpp, std::int64_t pixels)
        : r(m[0]), g(m[1]), b(m[2]), a(m[3]) {
        if (bpp == 16 && pixels > (1 << 16)) {
            all16.resize(1 << 16);
            for (std::uint32_t p = 0; p < all16.size(); ++p)
                all16[p] = (*this)(p);
        }
    }
    QRgb operator()(std::uint32_t p) const {
        const std::uint32_t alpha = a.bits ? a(p) : 0xff;
        return alpha << 24 | r(p) << 16 | g(p) << 8 | b(p);
    }
};

void bitfieldRow(const unsigned char* src, QRgb* dst, int count, int bpp,
                 const BitfieldPixels& px) {
    if (bpp == 16 && !px.all16.empty()) {
        for (int x = 0; x < count; ++x, src += 2)
            dst[x] = px.all16[std::uint32_t(src[0] | src[1] << 8)];
        return;
    }
    if (bpp == 16) {
        for (int x = 0; x < count; ++x, src += 2)
            dst[x] = px(std::uint32_t(src[0] | src[1] << 8));
        return;
    }
    for (int x = 0; x < count; ++x, src += 4) {
        std::uint32_t p;
        std::memcpy(&p, src, 4);
        dst[x] = px(p);
    }
}

// 64-bit pixels hold blue, green, red and alpha as signed 2.13 fixed point, colour in linear
// light; the display wants sRGB, so colour goes through the sRGB curve and alpha stays linear.
struct WidePixels {
    std::array<std::uint8_t, 8193> colour;
    std::array<std::uint8_t, 8193> alpha;
    WidePixels() {
        for (int v = 0; v <= 8192; ++v) {
            const double l = v / 8192.0;
            const double s = l <= 0.0031308 ? 12.92 * l : 1.055 * std::pow(l, 1 / 2.4) - 0.055;
            colour[v] = std::uint8_t(std::lround(s * 255));
            alpha[v] = std::uint8_t((v * 255 + 4096) / 8192);
        }
    }
    static int clamp(const unsigned char* s) {
        return std::clamp(int(std::int16_t(s[0] | s[1] << 8)), 0, 8192);
    }
};

void wideRow(const unsigned char* src, QRgb* dst, int count, const WidePixels& w) {
    for (int x = 0; x < count; ++x, src += 8)
        dst[x] = qRgba(w.colour[WidePixels::clamp(src + 4)], w.colour[WidePixels::clamp(src + 2)],
                       w.colour[WidePixels::clamp(src)], w.alpha[WidePixels::clamp(src + 6)]);
}

// QImage leaves its pixels uninitialised; every decoder below writes each one exactly once. An
// image taken before the pixels were read is used as it is.
QString allocate(QImage& image, std::int64_t width, std::int64_t height, QImage::Format format) {
    if (image.width() == width && image.height() == height && image.format() == format)
        return {};
    const auto bytes = std::size_t(width) * std::size_t(height) *
                       std::size_t(QImage::toPixelFormat(format).bitsPerPixel() / 8);
    if (detail::leavesReserve(bytes))
        image = detail::pictureImage(int(width), int(height), format);
    else
        image = QImage();
    if (image.isNull())
        return QStringLiteral("not enough memory for a %1 x %2 picture").arg(width).arg(height);
    return {};
}

struct RowLayout {
    std::size_t rowBytes, stride, needed;
    explicit RowLayout(const Header& h)
        : rowBytes(std::size_t((h.width * h.bitsPerPixel + 7) / 8)),
          stride(std::size_t((h.width * h.bitsPerPixel + 31) / 32 * 4)),
          needed(stride * std::size_t(h.height - 1) + rowBytes) {}
};

bool hasAlpha(const Header& h) {
    return (h.coding == Coding::Bitfields && h.masks[3] != 0) || h.bitsPerPixel == 64;
}

// What the file's size alone refuses, so that no memory is taken for a picture that is not there.
QString checkPresent(const Header& h, std::size_t present) {
    const std::size_t needed = RowLayout(h).needed;
    if (present == 0)
        return QStringLiteral("pixel data missing");
    if (present < needed && std::int64_t(present) * kMinPresentShare < std::int64_t(needed))
        return QStringLiteral("pixel data missing: %1 of %2 bytes in the file")
            .arg(present)
            .arg(needed);
    return {};
}

struct FreeBytes {
    void operator()(unsigned char* p) const { std::free(p); }
};
using HeldBytes = std::unique_ptr<unsigned char, FreeBytes>;

// `count` bytes from `offset` on, all of them, or why not.
QString readAll(const Source& source, std::uint64_t offset, unsigned char* to, std::size_t count) {
    std::size_t got = 0;
    while (got < count) {
        const std::int64_t n = source.read(offset + got, to + got, count - got);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return QStringLiteral("read error: %1")
                .arg(QString::fromLocal8Bit(std::strerror(errno)));
        if (n == 0)
            return QLatin1String(kFileChanged);
        got += std::size_t(n);
    }
    return {};
}

// Bytes of pixel rows per band that a thread reads and converts in one go: small enough to stay
// in the processor's cache between the read, the conversion and whatever the rows feed.
constexpr std::size_t kBandBytes = std::size_t(128) << 10;

// Rows of about kBandBytes (`rowBytes` each) for one band, a multiple of `align` but for the last.
int bandRowsFor(int align, std::size_t rowBytes, int height) {
    const int rows = int(std::clamp<std::size_t>(kBandBytes / rowBytes, 1, std::size_t(height)));
    align = std::max(1, align);
    return std::min(height, (rows + align - 1) / align * align);
}

void toDisplaySpace(QImage& image, const QColorSpace& space);

// The pixel rows come from `data` (the file from its pixels on, `present` bytes of it) or, when
// that is empty, from `source`, a band at a time into a buffer of each thread's own. Given a
// valid `space`, each band is converted from it as soon as it is read.
QString decodeUncompressed(Bytes data, std::size_t present, const Source* source, const Header& h,
                           const Palette& palette, QImage& image, RowSink* sink,
                           const QColorSpace& space = {}) {
    const int bpp = h.bitsPerPixel;
    const std::int64_t width = h.width;
    const RowLayout layout(h);
    const std::size_t rowBytes = layout.rowBytes, stride = layout.stride;
    if (QString e = checkPresent(h, present); !e.isEmpty())
        return e;
    const bool alpha = hasAlpha(h);
    const QImage::Format format = alpha ? QImage::Format_ARGB32 : QImage::Format_RGB32;
    // Told a band at a time, the picture is never held: each thread converts into rows of its own.
    const bool banded = sink && sink->keepsRows() && sink->begin(QSize(int(width), int(h.height)));
    if (!banded) {
        if (QString e = allocate(image, width, h.height, format); !e.isEmpty())
            return e;
    } else {
        image = QImage();
    }

    const bool plain32 = bpp == 32 && h.masks[0] == 0xff0000 && h.masks[1] == 0xff00 &&
                         h.masks[2] == 0xff && (h.masks[3] == 0 || h.masks[3] == 0xff000000u);
    std::optional<BitfieldPixels> fields;
    if ((bpp == 16 || bpp == 32) && !plain32)
        fields.emplace(h.masks, bpp, width * h.height);
    std::optional<WidePixels> wide;
    if (bpp == 64)
        wide.emplace();

    // Rows whose alpha is settled afterwards are not final yet when converted.
    if (!banded && sink && (alpha || sink->keepsRows() || !sink->begin(image.size())))
        sink = nullptr;
    const int height = int(h.height);
    // A band held apart from the picture is as large in decoded rows as in the file's.
    const int bandRows =
        bandRowsFor(sink ? sink->rowAlignment() : 1,
                    banded ? std::max<std::size_t>(stride, width * 4) : stride, height);
    const int bands = (height + bandRows - 1) / bandRows;
    // A picture held whole is filled by each thread whole huge pages at a time.
    const int group =
        banded
            ? 1
            : detail::bandsPerHugePage(std::size_t(bandRows) * std::size_t(image.bytesPerLine()));
    const int groups = (bands + group - 1) / group;
    const int threads = bandsFor(width * h.height, detail::kPixelsPerBand, groups);

    // Taken here rather than on the threads, which would each start a memory pool of their own.
    std::vector<HeldBytes> buffers;
    for (int t = 0; source && t < threads; ++t) {
        buffers.emplace_back(
            static_cast<unsigned char*>(std::malloc(std::size_t(bandRows) * stride)));
        if (!buffers.back())
            return QStringLiteral("not enough memory to read the file");
    }
    std::vector<QImage> decoded;
    for (int t = 0; banded && t < threads; ++t) {
        decoded.push_back(detail::mappedImage(int(width), bandRows, format));
        if (decoded.back().isNull())
            return QStringLiteral("not enough memory for a %1 x %2 picture")
                .arg(width)
                .arg(h.height);
    }
    std::atomic<bool> failed{false};
    std::mutex errorLock;
    QString error;
    auto fail = [&](QString why) {
        const std::lock_guard lock(errorLock);
        if (error.isEmpty())
            error = std::move(why);
        failed.store(true);
    };
    auto decodeBand = [&](int band, int worker) {
        if (failed.load(std::memory_order_relaxed))
            return;
        // Image rows [top, bottom) are file rows [first, last), in the file's order.
        const int top = band * bandRows, bottom = std::min(height, top + bandRows);
        const int first = h.topDown ? top : height - bottom;
        const int last = h.topDown ? bottom : height - top;
        const std::size_t from = std::size_t(first) * stride;
        const std::size_t to = std::min(present, std::size_t(last) * stride);
        // bytes[0] is the pixel data's byte at origin; rows past the data have no bytes at all.
        const unsigned char* bytes = data.data();
        std::size_t origin = 0;
        if (source && from < to) {
            const HeldBytes& buffer = buffers[std::size_t(worker)];
            if (QString e = readAll(*source, h.dataOffset + from, buffer.get(), to - from);
                !e.isEmpty())
                return fail(std::move(e));
            bytes = buffer.get();
            origin = from;
        }
        QImage& into = banded ? decoded[std::size_t(worker)] : image;
        const Rows rows(into.bits(), into.bytesPerLine(), int(width), height, h.topDown,
                        banded ? top : 0);
        for (int r = first; r < last; ++r) {
            const std::size_t start = std::size_t(r) * stride;
            const std::size_t avail = start < present ? std::min(rowBytes, present - start) : 0;
            const int count = avail == rowBytes ? rows.width() : int(avail * 8 / std::size_t(bpp));
            const unsigned char* src = avail > 0 ? bytes + (start - origin) : nullptr;
            QRgb* dst = rows.row(r);
            if (bpp <= 8)
                indexedRow(src, dst, count, bpp, palette);
            else if (bpp == 24)
                bgr24Row(src, dst, count);
            else if (plain32)
                bgrx32Row(src, dst, count, alpha);
            else if (fields)
                bitfieldRow(src, dst, count, bpp, *fields);
            else
                wideRow(src, dst, count, *wide);
            std::fill(dst + count, dst + rows.width(), kUndefined);
        }
        if (space.isValid()) {
            QImage band(reinterpret_cast<uchar*>(rows.row(h.topDown ? first : last - 1)),
                        int(width), bottom - top, into.bytesPerLine(), into.format());
            toDisplaySpace(band, space);
        }
        if (banded)
            sink->band(QImage(into.constBits(), into.width(), bottom - top, into.bytesPerLine(),
                              into.format()),
                       top);
        else if (sink)
            sink->rows(image, top, bottom);
    };
    runChunks(groups, threads, [&](int g, int worker) {
        for (int band = g * group; band < std::min(bands, (g + 1) * group); ++band)
            decodeBand(band, worker);
    });
    // As a picture converted whole is marked.
    if (space.isValid() && !image.isNull() && error.isEmpty())
        image.setColorSpace(QColorSpace(QColorSpace::SRgb));
    return error;
}

// The honest encodings' worst case: one pixel a run, at most four bytes each (RLE24), and a few
// bytes at every line's end. Data beyond it is nothing an encoder writes,
// so it is never read: the header alone says how much of the file a picture may use.
std::uint64_t compressedBound(const Header& h) {
    return std::uint64_t(h.width * h.height) * 4 + std::uint64_t(h.height) * 8 + 64;
}

// What the size of the compressed data alone refuses, before memory is taken for the picture.
QString checkCompressed(const Header& h, std::size_t dataBytes) {
    const std::int64_t pixels = h.width * h.height;
    const std::int64_t bound = h.coding == Coding::Huffman1D
                                   ? detail::maxHuffmanPixels(dataBytes)
                                   : detail::maxRlePixels(dataBytes, h.bitsPerPixel);
    if (pixels > bound)
        return QStringLiteral("compressed data too short for a %1 x %2 picture")
            .arg(h.width)
            .arg(h.height);
    return {};
}

// With a sink that keeps the rows, the picture goes to it through small windows instead, and
// `image` stays null.
QString decodeCompressed(Bytes file, const Header& h, const Palette& palette, QImage& image,
                         RowSink* sink = nullptr) {
    Bytes data = file.subspan(h.dataOffset);
    data = data.first(std::size_t(std::min<std::uint64_t>(data.size(), compressedBound(h))));
    if (QString e = checkCompressed(h, data.size()); !e.isEmpty())
        return e;
    const QSize size(int(h.width), int(h.height));
    if (sink && sink->keepsRows() && sink->begin(size)) {
        image = QImage();
        const detail::Banded banded{
            bandRowsFor(sink->rowAlignment(), std::size_t(h.width) * 4, size.height()),
            [sink](const QImage& rows, int from) { sink->band(rows, from); }};
        const QString noMemory =
            QStringLiteral("not enough memory for a %1 x %2 picture").arg(h.width).arg(h.height);
        const Rows rows(nullptr, 0, size.width(), size.height(), false, 0);
        if (h.coding != Coding::Huffman1D)
            return detail::decodeRle(data, h.bitsPerPixel, palette, rows, detail::kRlePixelsPerBand,
                                     &banded)
                       ? QString()
                       : noMemory;
        detail::RowWindow window(size, false, banded.bandRows, 0, size.height(), banded.tell);
        if (!window.ok())
            return noMemory;
        const Rows windowed(window);
        detail::RunWriter out(windowed);
        detail::decodeHuffman1D(data, palette, out);
        out.finish();
        window.flush();
        return {};
    }
    if (QString e = allocate(image, h.width, h.height, QImage::Format_RGB32); !e.isEmpty())
        return e;
    const Rows rows(image, false);
    if (h.coding != Coding::Huffman1D) {
        detail::decodeRle(data, h.bitsPerPixel, palette, rows);
        return {};
    }
    detail::RunWriter out(rows);
    detail::decodeHuffman1D(data, palette, out);
    out.finish();
    return {};
}

QString decodeEmbedded(Bytes file, const Header& h, QImage& image) {
    std::size_t length = file.size() - h.dataOffset;
    if (h.imageBytes != 0)
        length = std::min<std::size_t>(length, h.imageBytes);
    if (length == 0)
        return QStringLiteral("embedded picture missing");
    const QByteArray stream = QByteArray::fromRawData(
        reinterpret_cast<const char*>(file.data() + h.dataOffset), qsizetype(length));
    QtReadResult read = readWithQt(stream, h.coding == Coding::Jpeg ? "jpeg" : "png");
    image = read.image;
    return read.error;
}

// Where a V5 header's embedded colour profile lies in the file: its offset and size, the size 0
// when it has none. A linked profile names a file on the writer's machine, which we never open.
struct ProfilePlace {
    std::uint64_t at = 0, size = 0;
    std::uint64_t end() const { return at + size; }
};
ProfilePlace embeddedProfile(Bytes head, const Header& h) {
    constexpr std::uint32_t kEmbedded = 0x4d424544; // 'MBED'
    if (h.headerBytes < 124 || u32(head, kFileHeaderBytes + 56) != kEmbedded)
        return {};
    return {kFileHeaderBytes + std::uint64_t(u32(head, kFileHeaderBytes + 112)),
            u32(head, kFileHeaderBytes + 116)};
}

// Colours in a V5 file with an embedded ICC profile are in that profile's space; the program
// draws sRGB. The space to convert from, or an invalid one when there is nothing to convert.
QColorSpace sourceSpace(const unsigned char* profile, std::size_t size) {
    const QColorSpace space = QColorSpace::fromIccProfile(
        QByteArray::fromRawData(reinterpret_cast<const char*>(profile), qsizetype(size)));
    if (!space.isValid() || space == QColorSpace(QColorSpace::SRgb))
        return {};
    return space;
}

void toDisplaySpace(QImage& image, const QColorSpace& space) {
    image.setColorSpace(space);
    image.convertToColorSpace(QColorSpace::SRgb);
}

// The pixels are converted once here, from the space of the file's own profile.
void applyEmbeddedProfile(Bytes file, const Header& h, QImage& image) {
    const ProfilePlace p = embeddedProfile(file, h);
    if (p.size == 0 || p.at > file.size() || p.size > file.size() - p.at)
        return;
    if (const QColorSpace space = sourceSpace(file.data() + p.at, std::size_t(p.size));
        space.isValid())
        toDisplaySpace(image, space);
}

// A picture whose alpha is the same everywhere carries none: all opaque is plain RGB, and all
// zero means a writer that left the field empty, which would otherwise show nothing at all.
void settleAlpha(QImage& image) {
    std::uint32_t any = 0;
    std::uint32_t all = 0xff000000u;
    const int w = image.width();
    for (int y = 0; y < image.height(); ++y) {
        const QRgb* row = reinterpret_cast<const QRgb*>(image.constScanLine(y));
        for (int x = 0; x < w; ++x) {
            any |= row[x];
            all &= row[x];
        }
    }
    if ((all & 0xff000000u) == 0xff000000u) {
        image.reinterpretAsFormat(QImage::Format_RGB32);
    } else if ((any & 0xff000000u) == 0) {
        for (int y = 0; y < image.height(); ++y) {
            QRgb* row = reinterpret_cast<QRgb*>(image.scanLine(y));
            for (int x = 0; x < w; ++x)
                row[x] |= 0xff000000u;
        }
        image.reinterpretAsFormat(QImage::Format_RGB32);
    }
}

std::uint64_t uncompressedBytes(const Header& h) {
    const std::uint64_t rowBytes = std::uint64_t((h.width * h.bitsPerPixel + 7) / 8);
    const std::uint64_t stride = std::uint64_t((h.width * h.bitsPerPixel + 31) / 32 * 4);
    return stride * std::uint64_t(h.height - 1) + rowBytes;
}

// Where a V5 header's embedded colour profile ends, or 0 when it has none.
std::uint64_t profileEnd(Bytes head, const Header& h) {
    const ProfilePlace p = embeddedProfile(head, h);
    return p.size == 0 ? 0 : p.end();
}

} // namespace

namespace detail {

void adviseHugePages(void* data, std::size_t bytes) {
    constexpr std::uintptr_t kHuge = kHugePage;
    if (bytes < 2 * kHuge)
        return;
    // Only whole huge pages inside the buffer; the advice never changes what the memory holds.
    const std::uintptr_t begin =
        (reinterpret_cast<std::uintptr_t>(data) + kHuge - 1) & ~(kHuge - 1);
    const std::uintptr_t end = (reinterpret_cast<std::uintptr_t>(data) + bytes) & ~(kHuge - 1);
    if (end > begin)
        ::madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
}

namespace {

struct Mapping {
    void* data;
    std::size_t bytes;
};

void unmap(void* info) {
    const auto* m = static_cast<Mapping*>(info);
    ::munmap(m->data, m->bytes);
    delete m;
}

// Fresh memory for `bytes`, or null. A large buffer starts on a huge page, so that its first
// stretch does not share a huge page's span with other memory and get faulted in a small page at
// a time; where the address space has no room for the placing, it goes where the kernel puts it.
// Its end stays where it falls: a tail rounded up to a huge page would hold up to 2 MiB that no
// pixel uses for as long as the picture is shown.
Mapping mapFresh(std::size_t bytes) {
    constexpr std::uintptr_t kHuge = kHugePage;
    if (bytes >= 2 * kHuge) {
        const std::size_t page = std::size_t(::sysconf(_SC_PAGESIZE));
        const std::size_t whole = (bytes + page - 1) / page * page;
        void* wide = ::mmap(nullptr, whole + kHuge, PROT_READ | PROT_WRITE,
                            MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (wide != MAP_FAILED) {
            const std::uintptr_t start = reinterpret_cast<std::uintptr_t>(wide);
            const std::uintptr_t at = (start + kHuge - 1) & ~(kHuge - 1);
            if (at > start)
                ::munmap(wide, at - start);
            if (const std::uintptr_t end = start + whole + kHuge; end > at + whole)
                ::munmap(reinterpret_cast<void*>(at + whole), end - (at + whole));
            return {reinterpret_cast<void*>(at), whole};
        }
    }
    void* data = ::mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    return {data == MAP_FAILED ? nullptr : data, bytes};
}

} // namespace

bool leavesReserve(std::size_t bytes) {
    rlimit as{}, data{};
    if (::getrlimit(RLIMIT_AS, &as) != 0 || ::getrlimit(RLIMIT_DATA, &data) != 0)
        return true;
    if (as.rlim_cur == RLIM_INFINITY && data.rlim_cur == RLIM_INFINITY)
        return true;
    // statm: the whole size, then resident, shared, text, library, and data with the stack.
    unsigned long pages[6] = {};
    if (std::FILE* f = std::fopen("/proc/self/statm", "re")) {
        const int read = std::fscanf(f, "%lu %lu %lu %lu %lu %lu", &pages[0], &pages[1],
                                     &pages[2], &pages[3], &pages[4], &pages[5]);
        std::fclose(f);
        if (read != 6)
            return true;
    } else {
        return true;
    }
    const auto page = std::size_t(::sysconf(_SC_PAGESIZE));
    const auto fits = [&](rlim_t limit, unsigned long used) {
        return limit == RLIM_INFINITY ||
               (std::size_t(used) * page + kLibraryReserve <= limit &&
                bytes <= limit - std::size_t(used) * page - kLibraryReserve);
    };
    return fits(as.rlim_cur, pages[0]) && fits(data.rlim_cur, pages[5]);
}

QImage pictureImage(int width, int height, QImage::Format format) {
    return mappedImage(width, height, format, std::size_t(1) << 20);
}

QImage mappedImage(int width, int height, QImage::Format format, std::size_t fromBytes) {
    const int depth = QImage::toPixelFormat(format).bitsPerPixel();
    if (width <= 0 || height <= 0 || depth % 32 != 0)
        return QImage(width, height, format);
    const std::size_t stride = std::size_t(width) * std::size_t(depth / 8);
    const std::size_t bytes = stride * std::size_t(height);
    if (bytes < fromBytes || bytes / stride != std::size_t(height)) {
        QImage image(width, height, format);
        if (!image.isNull())
            adviseHugePages(image.bits(), std::size_t(image.sizeInBytes()));
        return image;
    }
    const Mapping fresh = mapFresh(bytes);
    if (!fresh.data)
        return {};
    adviseHugePages(fresh.data, fresh.bytes);
    auto* mapping = new (std::nothrow) Mapping(fresh);
    if (!mapping) {
        ::munmap(fresh.data, fresh.bytes);
        return {};
    }
    QImage image(static_cast<uchar*>(fresh.data), width, height, qsizetype(stride), format, unmap,
                 mapping);
    if (image.isNull())
        unmap(mapping);
    return image;
}

} // namespace detail

bool isBmp(std::span<const unsigned char> bytes) {
    return bytes.size() >= 2 && bytes[0] == 'B' && bytes[1] == 'M';
}

Extent fileExtent(std::span<const unsigned char> head, std::uint64_t fileSize) {
    if (!isBmp(head))
        return {0, QStringLiteral("not a BMP file")};
    Header h;
    if (QString e = parseHeader(head, fileSize, h); !e.isEmpty())
        return {0, e};
    std::uint64_t end = h.dataOffset;
    switch (h.coding) {
    case Coding::Rgb:
    case Coding::Bitfields:
        end += uncompressedBytes(h);
        break;
    case Coding::Rle8:
    case Coding::Rle4:
    case Coding::Rle24:
    case Coding::Huffman1D:
        end += compressedBound(h);
        break;
    case Coding::Jpeg:
    case Coding::Png:
        end = h.imageBytes != 0 ? end + h.imageBytes : fileSize;
        break;
    }
    if (const std::uint64_t profile = profileEnd(head, h); profile <= fileSize)
        end = std::max(end, profile);
    return {std::min(end, fileSize), {}};
}

namespace {

// The pixels of a file whose header is parsed, from `bytes` (the whole file or as much of it as
// the picture needs), into `image` when that was taken already.
DecodeResult decodeParsed(Bytes bytes, const Header& h, QImage image) {
    const Palette palette = readPalette(bytes, h);
    QString error;
    switch (h.coding) {
    case Coding::Rgb:
    case Coding::Bitfields:
        error = decodeUncompressed(bytes.subspan(h.dataOffset), bytes.size() - h.dataOffset,
                                   nullptr, h, palette, image, nullptr);
        break;
    case Coding::Rle8:
    case Coding::Rle4:
    case Coding::Rle24:
    case Coding::Huffman1D:
        error = decodeCompressed(bytes, h, palette, image);
        break;
    case Coding::Jpeg:
    case Coding::Png:
        error = decodeEmbedded(bytes, h, image);
        break;
    }
    if (!error.isEmpty())
        return {{}, error};
    if (h.coding != Coding::Jpeg && h.coding != Coding::Png)
        applyEmbeddedProfile(bytes, h, image);
    if (image.format() == QImage::Format_ARGB32)
        settleAlpha(image);
    return {image, {}};
}

QString parseChecked(Bytes head, std::uint64_t fileSize, Header& h) {
    if (!isBmp(head))
        return QStringLiteral("not a BMP file");
    if (QString e = parseHeader(head, fileSize, h); !e.isEmpty())
        return e;
    if (h.coding == Coding::Bitfields ||
        (h.coding == Coding::Rgb && (h.bitsPerPixel == 16 || h.bitsPerPixel == 32)))
        return checkMasks(h);
    return {};
}

// Takes the picture's memory for a file of `end` bytes before any pixel is read, so that a
// picture too large for the memory left is refused at once. What the sizes alone refuse takes
// none.
QString takeMemoryFirst(const Header& h, std::uint64_t end, QImage& image) {
    const std::size_t data = std::size_t(end - h.dataOffset);
    switch (h.coding) {
    case Coding::Rgb:
    case Coding::Bitfields:
        if (QString e = checkPresent(h, data); !e.isEmpty())
            return e;
        return allocate(image, h.width, h.height,
                        hasAlpha(h) ? QImage::Format_ARGB32 : QImage::Format_RGB32);
    case Coding::Rle8:
    case Coding::Rle4:
    case Coding::Rle24:
    case Coding::Huffman1D:
        if (QString e = checkCompressed(h, std::min<std::size_t>(data, compressedBound(h)));
            !e.isEmpty())
            return e;
        return allocate(image, h.width, h.height, QImage::Format_RGB32);
    case Coding::Jpeg:
    case Coding::Png:
        break; // Qt's reader takes its own, under its own limit
    }
    return {};
}

// The file's first `end` bytes, held whole: the head, and the rest read from `source`.
QString readFirst(Bytes head, std::uint64_t end, const Source& source, HeldBytes& bytes) {
    if (!detail::leavesReserve(std::size_t(end)))
        return QStringLiteral("not enough memory to read the file");
    bytes.reset(static_cast<unsigned char*>(std::malloc(std::size_t(end))));
    if (!bytes)
        return QStringLiteral("not enough memory to read the file");
    detail::adviseHugePages(bytes.get(), std::size_t(end));
    std::memcpy(bytes.get(), head.data(), head.size());
    return readAll(source, head.size(), bytes.get() + head.size(), std::size_t(end) - head.size());
}

// The space of the file's own colour profile (of the first `end` bytes, as a whole file held in
// memory would give it), its bytes read from `source` where the head does not hold them.
QString readSpace(Bytes head, const Header& h, std::uint64_t end, const Source& source,
                  QColorSpace& space) {
    const ProfilePlace p = embeddedProfile(head, h);
    if (p.size == 0 || p.at > end || p.size > end - p.at)
        return {};
    if (p.end() <= head.size()) {
        space = sourceSpace(head.data() + p.at, std::size_t(p.size));
        return {};
    }
    const HeldBytes bytes(static_cast<unsigned char*>(std::malloc(std::size_t(p.size))));
    if (!bytes)
        return QStringLiteral("not enough memory to read the file");
    if (QString e = readAll(source, p.at, bytes.get(), std::size_t(p.size)); !e.isEmpty())
        return e;
    space = sourceSpace(bytes.get(), std::size_t(p.size));
    return {};
}

} // namespace

DecodeResult decode(std::span<const unsigned char> bytes) {
    Header h;
    if (QString e = parseChecked(bytes, bytes.size(), h); !e.isEmpty())
        return {{}, e};
    return decodeParsed(bytes, h, {});
}

DecodeResult decode(std::span<const unsigned char> head, std::uint64_t fileSize,
                    const Source& source, RowSink* sink) {
    Header h;
    if (QString e = parseChecked(head, fileSize, h); !e.isEmpty())
        return {{}, e};
    const Extent extent = fileExtent(head, fileSize);
    if (!extent.ok())
        return {{}, extent.error};
    const std::uint64_t end = extent.bytes;
    if (end <= head.size())
        return decodeParsed(head.first(std::size_t(end)), h, {});
    QImage image;
    const bool uncompressed = h.coding == Coding::Rgb || h.coding == Coding::Bitfields;
    if (uncompressed && h.dataOffset <= head.size()) {
        // Everything but the pixel rows (and a colour profile, read first) is in the head: the
        // rows are read as they are converted.
        QColorSpace space;
        if (QString e = readSpace(head, h, end, source, space); !e.isEmpty())
            return {{}, e};
        const QString e = decodeUncompressed({}, std::size_t(end - h.dataOffset), &source, h,
                                             readPalette(head, h), image, sink, space);
        if (!e.isEmpty())
            return {{}, e};
        if (image.isNull())
            return {{}, {}, QSize(int(h.width), int(h.height))};
        if (image.format() == QImage::Format_ARGB32)
            settleAlpha(image);
        return {image, {}};
    }
    const bool runs = h.coding == Coding::Rle8 || h.coding == Coding::Rle4 ||
                      h.coding == Coding::Rle24 || h.coding == Coding::Huffman1D;
    if (runs && sink && sink->keepsRows() && profileEnd(head, h) == 0) {
        // Only the coded data is held whole; the picture goes to the sink as it is decoded.
        const std::size_t data = std::size_t(end - h.dataOffset);
        if (QString e = checkCompressed(h, std::min<std::size_t>(data, compressedBound(h)));
            !e.isEmpty())
            return {{}, e};
        HeldBytes bytes;
        if (QString e = readFirst(head, end, source, bytes); !e.isEmpty())
            return {{}, e};
        const Bytes file(bytes.get(), std::size_t(end));
        if (QString e = decodeCompressed(file, h, readPalette(file, h), image, sink); !e.isEmpty())
            return {{}, e};
        if (image.isNull())
            return {{}, {}, QSize(int(h.width), int(h.height))};
        return {image, {}};
    }
    if (QString e = takeMemoryFirst(h, end, image); !e.isEmpty())
        return {{}, e};
    HeldBytes bytes;
    if (QString e = readFirst(head, end, source, bytes); !e.isEmpty())
        return {{}, e};
    return decodeParsed({bytes.get(), std::size_t(end)}, h, std::move(image));
}

} // namespace gp::bmp
