#pragma once
#include <QByteArray>
#include <QImage>
#include <QString>

namespace gp::bmp {

struct QtReadResult {
    QImage image; // Format_RGB32 or Format_ARGB32; null when refused
    QString error;
};

// Decodes bytes with Qt's own readers under the same size limits as our decoder. With a format
// ("png", "jpeg") only that reader is tried, so an embedded stream cannot pull in another one.
QtReadResult readWithQt(const QByteArray& bytes, const char* format = nullptr);

} // namespace gp::bmp
