#pragma once
// Builds small BMP files byte by byte, so that each test shows the exact fault it feeds in.
#include <QByteArray>
#include <QImage>
#include <QList>

#include "platform/image/bmp/bmp_decoder.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <span>

namespace gp::bmptest {

struct BmpSpec {
    int headerBytes = 40; // 12 (OS/2 v1), 16..64 (OS/2 v2), 40, 52, 56, 108 or 124
    std::int32_t width = 4;
    std::int32_t height = 4; // negative for top-down rows
    int bitsPerPixel = 24;
    std::uint32_t compression = 0;
    QList<QRgb> palette;                     // written as the palette, in the header's entry size
    std::optional<std::uint32_t> colorsUsed; // defaults to the palette's length
    QList<std::uint32_t> masks; // red, green, blue[, alpha]: inside the header when it has room
    QByteArray pixels;          // the pixel data exactly as stored
    std::optional<std::uint32_t> dataOffset; // defaults to right after the palette
};

inline void putU16(QByteArray& b, qsizetype at, std::uint32_t v) {
    b[at] = char(v & 0xff);
    b[at + 1] = char(v >> 8 & 0xff);
}

inline void putU32(QByteArray& b, qsizetype at, std::uint32_t v) {
    putU16(b, at, v & 0xffff);
    putU16(b, at + 2, v >> 16);
}

inline QByteArray buildBmp(const BmpSpec& s) {
    const bool core = s.headerBytes == 12;
    QByteArray header(14 + s.headerBytes, '\0');
    header[0] = 'B';
    header[1] = 'M';
    putU32(header, 14, std::uint32_t(s.headerBytes));
    if (core) {
        putU16(header, 18, std::uint32_t(s.width));
        putU16(header, 20, std::uint32_t(s.height));
        putU16(header, 22, 1);
        putU16(header, 24, std::uint32_t(s.bitsPerPixel));
    } else {
        putU32(header, 18, std::uint32_t(s.width));
        putU32(header, 22, std::uint32_t(s.height));
        putU16(header, 26, 1);
        putU16(header, 28, std::uint32_t(s.bitsPerPixel));
        if (s.headerBytes >= 20)
            putU32(header, 30, s.compression);
        if (s.headerBytes >= 24)
            putU32(header, 34, std::uint32_t(s.pixels.size()));
        if (s.headerBytes >= 36)
            putU32(header, 46, s.colorsUsed.value_or(std::uint32_t(s.palette.size())));
    }
    const qsizetype masksInHeader = s.headerBytes >= 56 ? 4 : s.headerBytes >= 52 ? 3 : 0;
    QByteArray extra;
    for (qsizetype i = 0; i < s.masks.size(); ++i) {
        if (i < masksInHeader) {
            putU32(header, 54 + 4 * i, s.masks[i]);
        } else {
            extra.append(4, '\0');
            putU32(extra, extra.size() - 4, s.masks[i]);
        }
    }
    for (QRgb c : s.palette) {
        extra.append(char(qBlue(c))).append(char(qGreen(c))).append(char(qRed(c)));
        if (!core)
            extra.append('\0');
    }
    const std::uint32_t offset = s.dataOffset.value_or(std::uint32_t(header.size() + extra.size()));
    QByteArray file = header + extra;
    if (file.size() < qsizetype(offset))
        file.append(qsizetype(offset) - file.size(), '\0');
    file += s.pixels;
    putU32(file, 2, std::uint32_t(file.size()));
    putU32(file, 10, offset);
    return file;
}

// Packs rows of values (palette indices or whole pixels, first row first) into padded BMP rows.
inline QByteArray packRows(int bitsPerPixel, const QList<QList<std::uint64_t>>& rows) {
    QByteArray out;
    for (const QList<std::uint64_t>& row : rows) {
        QByteArray bytes;
        if (bitsPerPixel < 8) {
            bytes.fill('\0', (row.size() * bitsPerPixel + 7) / 8);
            for (qsizetype x = 0; x < row.size(); ++x) {
                const qsizetype bit = x * bitsPerPixel;
                bytes[bit / 8] = char(bytes[bit / 8] | row[x] << (8 - bitsPerPixel - bit % 8));
            }
        } else {
            for (std::uint64_t v : row)
                for (int k = 0; k < bitsPerPixel / 8; ++k)
                    bytes.append(char(v >> (8 * k) & 0xff));
        }
        bytes.append((4 - bytes.size() % 4) % 4, '\0');
        out += bytes;
    }
    return out;
}

// An RGB32 image with the given pixels, top row first.
inline QImage imageOf(int width, const QList<QRgb>& pixels,
                      QImage::Format format = QImage::Format_RGB32) {
    QImage image(width, int(pixels.size() / width), format);
    for (qsizetype i = 0; i < pixels.size(); ++i)
        image.setPixel(int(i % width), int(i / width), pixels[i]);
    return image;
}

// A file of uncompressed rows of `bpp` bits (bit fields at 16 and 32 bits, with alpha at 32) in a
// pattern that differs from row to row, cut to its first `keep` bytes when that is not -1.
inline QByteArray picture(int width, int height, int bpp, qint64 keep = -1) {
    BmpSpec s;
    s.width = width;
    s.height = height;
    s.bitsPerPixel = bpp;
    for (int i = 0; bpp <= 8 && i < 1 << bpp; ++i)
        s.palette.append(qRgb(i, 255 - i, i * 5));
    if (bpp == 16) {
        s.compression = 3;
        s.masks = {0xf800, 0x07e0, 0x001f};
    }
    if (bpp == 32) {
        s.headerBytes = 56;
        s.compression = 3;
        s.masks = {0xff0000, 0xff00, 0xff, 0xff000000u};
    }
    const qsizetype stride = (qsizetype(std::abs(width)) * bpp + 31) / 32 * 4;
    s.pixels.resize(stride * std::abs(height));
    for (qsizetype i = 0; i < s.pixels.size(); ++i)
        s.pixels[i] = char((i * 7 + i / stride * 13) % 251);
    const QByteArray file = buildBmp(s);
    return keep < 0 ? file : file.left(keep);
}

// The same file with a V5 header whose colour profile `icc` follows the pixels.
inline QByteArray withProfile(const QByteArray& file, const QByteArray& icc) {
    const std::uint32_t oldHeader = std::uint8_t(file[14]) | std::uint8_t(file[15]) << 8;
    QByteArray out = file.left(14 + qsizetype(oldHeader));
    out.append(qsizetype(124 - oldHeader), '\0');
    out += file.mid(14 + qsizetype(oldHeader));
    putU32(out, 14, 124);
    const std::uint32_t offset = std::uint8_t(file[10]) | std::uint8_t(file[11]) << 8;
    putU32(out, 10, offset + 124 - oldHeader);
    putU32(out, 14 + 56, 0x4d424544); // 'MBED'
    putU32(out, 14 + 112, std::uint32_t(out.size() - 14));
    putU32(out, 14 + 116, std::uint32_t(icc.size()));
    out += icc;
    putU32(out, 2, std::uint32_t(out.size()));
    return out;
}

inline std::span<const unsigned char> bytesOf(const QByteArray& b) {
    return {reinterpret_cast<const unsigned char*>(b.constData()), std::size_t(b.size())};
}

// A file's bytes, given the way a file would give them.
class BytesSource final : public gp::bmp::Source {
  public:
    explicit BytesSource(QByteArray b) : m_bytes(std::move(b)) {}
    std::int64_t read(std::uint64_t offset, unsigned char* to, std::size_t n) const override {
        if (offset >= std::uint64_t(m_bytes.size()))
            return 0;
        n = std::min<std::size_t>(n, std::size_t(m_bytes.size()) - offset);
        std::memcpy(to, m_bytes.constData() + offset, n);
        return std::int64_t(n);
    }

  private:
    QByteArray m_bytes;
};

} // namespace gp::bmptest
