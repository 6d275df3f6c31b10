// Draws the program's own pictures at build time: the hicolor icons and the sample landscape
// that a first `make run` shows. Both come from the control window's picture.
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

// 320 x 240 pixels, 24 bits per pixel: the kind of picture the program is made to show.
QImage sample() {
    QImage img(320, 240, QImage::Format_RGB32);
    QPainter p(&img);
    p.setClipRect(img.rect());
    gp::drawControlPicture(p, QRectF(0, 0, 320, 240));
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
