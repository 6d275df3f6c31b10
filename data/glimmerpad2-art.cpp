// Draws the program's own pictures at build time: the hicolor icons and the sample landscape
// that a first start shows, both after the control window's picture.
#include "shell/p_main.h"

#include <QImage>
#include <QPainter>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

int usage() {
    std::fputs("usage: glimmerpad2-art icon SIZE FILE.png | sample FILE.bmp\n", stderr);
    return 2;
}

// Square, transparent around the picture, which is a little wider than high.
QImage icon(int size) {
    QImage img(size, size, QImage::Format_ARGB32_Premultiplied);
    img.fill(Qt::transparent);
    QPainter p(&img);
    const double h = size * 69.0 / 71.0;
    gp::drawControlPicture(p, QRectF(0, (size - h) / 2, size, h));
    p.end();
    return img;
}

// 320 x 240 pixels, 24 bits per pixel: the kind of picture the program is made to show. The
// control window's landscape, widened: the hills stretch with the picture, the sun and the
// glint keep their shape. The sky is pale where the clock and the calendar stand (the top left,
// down to y = 121 at the whole size), so that their black, red and blue stay readable, and the
// picture has no frame for them to fall on.
QImage sample() {
    QImage img(320, 240, QImage::Format_RGB32);
    const double sx = 320.0 / 71.0, sy = 240.0 / 69.0;
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    QLinearGradient sky(0, 0, 0, 45 * sy);
    sky.setColorAt(0, QColor(170, 210, 250));
    sky.setColorAt(1, QColor(200, 228, 252));
    p.fillRect(img.rect(), sky);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(255, 200, 40));
    p.drawEllipse(QPointF(50 * sx, 18 * sy), 9 * sy, 9 * sy);
    p.setBrush(QColor(60, 150, 70));
    p.drawEllipse(QRectF(-20 * sx, 38 * sy, 70 * sx, 50 * sy));
    p.setBrush(QColor(30, 110, 50));
    p.drawEllipse(QRectF(25 * sx, 44 * sy, 70 * sx, 50 * sy));
    p.setPen(QPen(QColor(255, 255, 255), 1.5 * sy));
    p.drawLine(QPointF(14 * sx - 4 * sy, 12 * sy), QPointF(14 * sx + 4 * sy, 12 * sy));
    p.drawLine(QPointF(14 * sx, 8 * sy), QPointF(14 * sx, 16 * sy));
    p.end();
    return img.convertToFormat(QImage::Format_RGB888);
}

} // namespace

int main(int argc, char** argv) {
    if (argc == 4 && std::strcmp(argv[1], "icon") == 0) {
        const int size = std::atoi(argv[2]);
        if (size < 16 || size > 1024)
            return usage();
        return icon(size).save(QString::fromLocal8Bit(argv[3]), "PNG") ? 0 : 1;
    }
    if (argc == 3 && std::strcmp(argv[1], "sample") == 0)
        return sample().save(QString::fromLocal8Bit(argv[2]), "BMP") ? 0 : 1;
    return usage();
}
