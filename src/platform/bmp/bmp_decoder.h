#pragma once
#include <QImage>
#include <QString>

#include <cstdint>
#include <functional>
#include <span>

namespace gp::bmp {

// The largest picture we decode: 16384 x 16384 at four bytes a pixel is 1 GiB.
inline constexpr int kMaxDimension = 16384;
inline constexpr std::int64_t kMaxDecodedBytes = std::int64_t(1) << 30;

struct DecodeResult {
    QImage
        image; // Format_RGB32, or Format_ARGB32 when the file carries real alpha; null when refused
    QString error; // why the file was refused
    bool ok() const { return !image.isNull(); }
};

// True when the bytes start like a Windows or OS/2 bitmap file, which decode() then owns.
bool isBmp(std::span<const unsigned char> bytes);

// The largest header we read before the pixel data: file header, the V5 header, bit fields and a
// palette of 256 entries, with room to spare.
inline constexpr std::size_t kHeadBytes = 4096;

struct Extent {
    std::uint64_t bytes = 0; // from the start of the file: all that the picture needs
    QString error;           // the header already refuses the file
    bool ok() const { return error.isEmpty(); }
};

// From the file's first bytes (kHeadBytes, or the whole file when shorter) and its size: how much
// of the file decode() will look at, so that a reader reads no more. Nothing else in the file
// changes the picture.
Extent fileExtent(std::span<const unsigned char> head, std::uint64_t fileSize);

// Told, from the decoding threads, of byte ranges of the file that the decoder is done with,
// so that the pages of a mapped file can be let go as it goes.
using Consumed = std::function<void(std::size_t offset, std::size_t length)>;

// Decodes a whole BMP file held in memory. Never throws; a refusal carries its reason.
DecodeResult decode(std::span<const unsigned char> bytes, const Consumed& consumed = {});

} // namespace gp::bmp
