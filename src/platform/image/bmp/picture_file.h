#pragma once
#include <QImage>
#include <QString>
namespace gp {
namespace bmp {
class RowSink;
}
struct PictureLoadResult {
    QImage image; // QImage::Format_RGB32 (or Format_ARGB32 when the file has real alpha); null when
                  // refused
    QString error;    // why it was refused, for tests and diagnostics; the UI shows its own message
    QSize sizeOnly{}; // the picture's size when its rows went to a sink that keeps them, no image
    bool ok() const { return !image.isNull() || !sizeOnly.isEmpty(); }
    QSize size() const { return image.isNull() ? sizeOnly : image.size(); }
};
// Loads a picture file: our own BMP decoder for BMP content, Qt's reader (with an allocation
// limit) only for content that is not a BMP at all (a PNG or JPEG saved under a .bmp name).
// Never throws, never blocks on a FIFO or device, refuses directories and empty files. A BMP's
// rows are told to `sink` as they are decoded, when it wants them.
PictureLoadResult loadPictureFile(const QString& path, bmp::RowSink* sink = nullptr);
} // namespace gp
