#pragma once
#include "platform/color.h"
#include "platform/controls/geometry.h"

#include <QImage>
#include <QRegion>
#include <QSet>
#include <QWidget>

#include <functional>

class QBackingStore;

namespace gp {

// A picture area with an optional persistent backing image. While persistent drawing is on,
// the drawing surface is the backing image; it stays as the area's background when the
// switch goes off, and the area is repainted from it.
class PictureBox final : public QWidget, public Geometry {
public:
    using Geometry::height;
    using Geometry::width;
    PictureBox() = default;
    void init(QWidget* parent, Scale scale, float l, float t, float w, float h);

    OleColor backColor() const { return m_back; }
    void setBackColor(OleColor c);
    bool autoRedraw() const { return m_autoRedraw; }
    void setAutoRedraw(bool on);
    // The drawing surface; only the persistent image can be drawn on here.
    QImage* hDC();
    const QImage& image() const;
    // While persistent drawing is on, a picture of the surface's own size and format replaces
    // the whole surface and shares its pixels, as a copy of it would; false when it does not fit.
    // A picture that holds only the part `drawn` of a fresh surface has the rest made blank.
    bool drawWhole(QImage picture, const QRect& drawn = {});
    // Draws over the part `drawn` of the persistent image with draw(surface), which writes every
    // pixel of that part when it returns true: a fresh surface is not filled there first, and
    // its pages are first touched by the drawing. Where the drawing fails, the part is blank.
    template <typename Draw> bool drawOver(const QRect& drawn, const Draw& draw) {
        if (!m_autoRedraw)
            return false;
        const bool fresh = m_fresh;
        QImage* surface = surfaceOver(drawn);
        if (draw(surface))
            return true;
        if (fresh)
            blankPart(drawn);
        return false;
    }
    // A picture area that sizes itself to its picture: the picture becomes the persistent
    // image and the area takes the picture's size.
    void setPicture(QImage picture);
    // The same for a picture whose pixels are not kept: the area takes its size and holds a
    // blank image of it, made only when looked at.
    void setPictureSize(QSize pixels);
    // Scale width and height: pixels.
    int scaleWidth() const { return QWidget::width(); }
    int scaleHeight() const { return QWidget::height(); }

    MouseHandlers mouse;
    // Told, after the paint, when the window system gave no surface to paint on (no memory
    // for the window's shared pixels); once, until a paint succeeds again.
    std::function<void()> onCannotPaint;

protected:
    void paintEvent(QPaintEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;
    void enterEvent(QEnterEvent* e) override;
    bool eventFilter(QObject* watched, QEvent* e) override;
    void childEvent(QChildEvent* e) override;

private:
    void freshImage();
    QRegion seenRegion() const;
    void fillFresh() const;
    QImage* surfaceOver(const QRect& drawn);
    void blankPart(const QRect& part);

    OleColor m_back = color::SysWindow;
    bool m_toldCannotPaint = false;
    bool m_autoRedraw = false;
    // The persistent image, or what was left of it as the background. A fresh one is only
    // made when it is first looked at: a picture drawn over all of it makes the fill wasted.
    mutable QImage m_image;
    mutable bool m_fresh = false;
    QSize m_freshSize;
    QColor m_freshColour;
    // What the backing store holds up to date: only the part on the screens is painted, so a
    // picture far larger than the screen costs no more to show than the screen does.
    QRegion m_painted;
    // The part of the backing store that still holds this area's own pixels, untouched by any
    // other widget since: the store keeps them while the window is hidden, so a window shown
    // again after a touch does not paint them again. Valid only for what they were painted from.
    struct Source {
        const QBackingStore* store = nullptr;
        QSize storeSize;
        QPoint at;
        qint64 image = 0;
        bool fresh = false;
        QRgb colour = 0;
        bool operator==(const Source&) const = default;
    };
    Source source() const;
    void watchOthers();
    void othersPainted(const QWidget* w, const QRegion& r);
    QRegion m_kept;
    Source m_keptFrom;
    QSet<const QObject*> m_watched;
    // Set when a widget may have joined the window since the last look.
    bool m_othersChanged = true;
};

} // namespace gp
