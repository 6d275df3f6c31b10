/*
 * Turns encoded bytes into a 32-bit image or an error text, checking the dimensions both before
 * and after the pixels are decoded.
 */
#include "platform/image/bmp/qt_reader.h"

#include "platform/image/bmp/bmp_decoder.h"

#include <QBuffer>
#include <QImageReader>

namespace gp::bmp {

QtReadResult readWithQt(const QByteArray& bytes, const char* format) {
    // Qt takes this limit in MiB, hence the shift (1 GiB becomes 1024), and it applies to every
    // QImageReader in the process.
    QImageReader::setAllocationLimit(int(kMaxDecodedBytes >> 20));
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer, format ? QByteArray(format) : QByteArray());
    if (format)
        reader.setAutoDetectImageFormat(false);
    const QSize size = reader.size();
    // A format that cannot tell its size beforehand gives -1 x -1, which passes here; the check on
    // the decoded image covers that case.
    if (size.width() > kMaxDimension || size.height() > kMaxDimension)
        return {{},
                QStringLiteral("picture too large (%1 x %2)").arg(size.width()).arg(size.height())};
    QImage image = reader.read();
    if (image.isNull())
        return {{}, QStringLiteral("cannot decode picture: %1").arg(reader.errorString())};
    if (image.width() > kMaxDimension || image.height() > kMaxDimension)
        return {
            {},
            QStringLiteral("picture too large (%1 x %2)").arg(image.width()).arg(image.height())};
    image = image.convertToFormat(image.hasAlphaChannel() ? QImage::Format_ARGB32
                                                          : QImage::Format_RGB32);
    // The conversion may need a second pixel buffer, and a failed allocation shows only as a null
    // image.
    if (image.isNull())
        return {{}, QStringLiteral("not enough memory for the picture")};
    return {image, {}};
}

} // namespace gp::bmp
