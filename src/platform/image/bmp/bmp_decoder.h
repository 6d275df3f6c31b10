#pragma once
// The BMP decoder and the picture-file loader: a target of its own, built and fuzzed alone.
// Qt Gui and image/bands.h only: no widget, no window, nothing else of the program.
//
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
    QString error;    // why the file was refused
    QSize sizeOnly{}; // the picture's size when its rows went to a sink that keeps them, no image
    bool ok() const { return !image.isNull() || !sizeOnly.isEmpty(); }
    QSize size() const { return image.isNull() ? sizeOnly : image.size(); }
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

// Decodes a whole BMP file held in memory. Never throws; a refusal carries its reason.
DecodeResult decode(std::span<const unsigned char> bytes);

// Where the rest of a file is read from, when only its first bytes are held: up to `n` bytes at
// `offset` into `to`. Returns how many were read, fewer only where the file ends, or -1 with errno
// set. Called from several threads at once.
class Source {
  public:
    virtual ~Source() = default;
    virtual std::int64_t read(std::uint64_t offset, unsigned char* to, std::size_t n) const = 0;
};

// Told of a picture's rows as the decoder finishes them, while they are still in the
// processor's cache.
class RowSink {
  public:
    virtual ~RowSink() = default;
    // Once, before any row, with the picture's size: false when no rows are wanted.
    virtual bool begin(QSize size) = 0;
    // Runs of rows that start at a multiple of this suit the sink best.
    virtual int rowAlignment() const { return 1; }
    // Rows [from, to) of `picture`, counted from the top, hold their final pixels. Called from the
    // decoding threads, once for each row at most; rows never told of are left to the caller.
    virtual void rows(const QImage& picture, int from, int to) = 0;
    // True when the sink keeps what it needs of the rows, so that the picture itself is not
    // wanted: rows then come to band() instead, a band at a time, and the decoder holds no more
    // than a band for each of its threads.
    virtual bool keepsRows() const { return false; }
    // Rows from `from` on, as many as `rows` is high, with their final colours (their alpha as the
    // file has it). Called from the decoding threads, once for each row, for every row of the
    // picture unless the decode fails.
    virtual void band(const QImage& rows, int from) {
        Q_UNUSED(rows);
        Q_UNUSED(from);
    }
};

// Decodes a BMP file of `fileSize` bytes of which `head` holds the first ones (kHeadBytes, or
// the whole file when shorter), reading no more of the rest from `source` than fileExtent()
// says. A picture held whole has its memory taken before its pixels are read; uncompressed
// pixels are read a band of rows at a time into small buffers, on several threads. A file that
// turns out shorter than `fileSize` while it is read is refused. Where the sink keeps the rows,
// a picture coded in rows, or in runs with no colour profile of its own, is not held whole: the
// result has its size alone.
DecodeResult decode(std::span<const unsigned char> head, std::uint64_t fileSize,
                    const Source& source, RowSink* sink = nullptr);

// The refusal of a file that changed while it was read.
inline const char* const kFileChanged = "the file changed while it was read";

} // namespace gp::bmp
