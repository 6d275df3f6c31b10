#pragma once
// Writes small uncompressed 24-bit BMP files for tests.
#include <QByteArray>
#include <QFile>
#include <QImage>
#include <QString>
#include <QtEndian>

namespace gp::test {

inline QByteArray bmp24(const QImage& img) {
    const int w = img.width(), h = img.height();
    const int stride = (w * 3 + 3) & ~3;
    QByteArray out(54 + stride * h, '\0');
    auto put32 = [&](int at, quint32 v) { qToLittleEndian<quint32>(v, out.data() + at); };
    auto put16 = [&](int at, quint16 v) { qToLittleEndian<quint16>(v, out.data() + at); };
    out[0] = 'B';
    out[1] = 'M';
    put32(2, quint32(out.size()));
    put32(10, 54);
    put32(14, 40);
    put32(18, quint32(w));
    put32(22, quint32(h));
    put16(26, 1);
    put16(28, 24);
    put32(34, quint32(stride * h));
    for (int y = 0; y < h; ++y) {
        char* row = out.data() + 54 + (h - 1 - y) * stride;
        for (int x = 0; x < w; ++x) {
            const QRgb p = img.pixel(x, y);
            row[x * 3 + 0] = char(qBlue(p));
            row[x * 3 + 1] = char(qGreen(p));
            row[x * 3 + 2] = char(qRed(p));
        }
    }
    return out;
}

inline bool writeBmp(const QString& path, const QImage& img) {
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(bmp24(img)) > 0;
}

// A picture whose every pixel is distinct enough to show a wrong copy.
inline QImage gradient(int w, int h) {
    QImage img(w, h, QImage::Format_RGB32);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            img.setPixel(x, y, qRgb((x * 255) / std::max(1, w - 1), (y * 255) / std::max(1, h - 1),
                                    (x + y) % 256));
    return img;
}

} // namespace gp::test
