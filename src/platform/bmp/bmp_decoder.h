#pragma once
#include <QImage>
#include <QString>

#include <cstdint>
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

// Decodes a whole BMP file held in memory. Never throws; a refusal carries its reason.
DecodeResult decode(std::span<const unsigned char> bytes);

} // namespace gp::bmp
