// The picture pipeline: load a picture into the picture window's image holder and shrink it
// into the display area.
#include "picture/p_box.h"
#include "platform/bmp/picture_file.h"
#include "platform/platform.h"
#include "platform/stretch.h"
#include "platform/vbconv.h"
#include "settings/bmp_sel.h"
#include "shell/app.h"

namespace gp {

namespace {

const QString kNoPicture = QStringLiteral("設定された画像ファイルがありません。");

// Shrink steps 1 and 2: the display area and the window take the divided size.
void sizeFromPicture(P_Box& box, int scale) {
    box.Picture1.setWidth(float(toInt32Clamped(box.Picture2.width()) / scale));
    box.Picture1.setHeight(float(toInt32Clamped(box.Picture2.height()) / scale));
    box.setWidth(box.Picture1.width());
    box.setHeight(box.Picture1.height());
}

// Shrink steps 3 to 5: the whole picture is copied into the top-left part of the display
// area's persistent image, which stays as its background.
void drawShrunk(P_Box& box, int scale) {
    box.Picture1.setAutoRedraw(true);
    const QImage& picture = box.Picture2.image();
    const int sw = picture.width(), sh = picture.height();
    // At its own size the picture is shared, not copied into a surface filled first in vain.
    if (scale != 1 || !box.Picture1.drawWhole(picture)) {
        box.Picture1.drawOver(QRect(0, 0, sw / scale, sh / scale), [&](QImage* surface) {
            return StretchBlt(surface, 0, 0, sw / scale, sh / scale, box.Picture2.hDC(), 0, 0, sw,
                              sh, SRCCOPY);
        });
    }
    box.Picture1.setAutoRedraw(false);
}

} // namespace

bool bmp_sel::loadAndShrink(const QString& fixedPath, bool showMessageOnFailure) {
    // Into a new image first: the window keeps its last picture unless this one is whole.
    PictureLoadResult r = loadPictureFile(pathOf(fixedPath));
    if (!r.ok()) {
        if (showMessageOnFailure)
            platform().messageBox(kNoPicture, QStringLiteral("警告"), MsgIcon::Stop);
        return false;
    }
    P_Box& box = *m_app.box;
    const int scale = std::max<int>(1, m_app.g.BMP_SCALE);
    box.Picture2.setPicture(std::move(r.image));
    sizeFromPicture(box, scale);
    drawShrunk(box, scale);
    return true;
}

bool bmp_sel::p_load() {
    P_Box& box = *m_app.box;
    if (m_app.g.bmpFileBlank()) {
        box.hide();
        return true;
    }
    const bool wasVisible = box.isVisible();
    box.hide();
    if (!loadAndShrink(m_app.g.BMP_FILE, true)) {
        box.setVisible(wasVisible);
        return false;
    }
    box.show();
    return true;
}

bool bmp_sel::temp_load() {
    const QString caption = Label1.caption();
    if (P_Global::isBlank(caption))
        return true;
    P_Box& box = *m_app.box;
    const bool wasVisible = box.isVisible();
    box.hide();
    if (!loadAndShrink(caption, true)) {
        box.setVisible(wasVisible);
        return false;
    }
    if (m_app.g.SET_MODE == 1) {
        box.show();
        return true;
    }
    // A picture changed while the dialog is closed does not appear under the pointer.
    const QPoint p = platform().cursorPos();
    const std::int32_t tx = std::max(1, toInt32Clamped(platform().twipsPerPixelX()));
    const std::int32_t ty = std::max(1, toInt32Clamped(platform().twipsPerPixelY()));
    const std::int64_t left = toInt32Clamped(box.left()) / tx;
    const std::int64_t width = toInt32Clamped(box.width()) / tx;
    const std::int64_t top = toInt32Clamped(box.top()) / ty;
    const std::int64_t height = toInt32Clamped(box.height()) / ty;
    const std::int64_t right = left + width, bottom = top + height;
    const bool outside =
        p.x() > right || p.y() > bottom || p.x() < left || p.y() < top || !platform().pointerSeen();
    if (outside)
        box.show();
    return true;
}

} // namespace gp
