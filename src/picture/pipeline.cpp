// The picture pipeline: load a picture into the picture window's image holder and shrink it
// into the display area.
#include "picture/early_load.h"
#include "picture/p_box.h"
#include "platform/image/bmp/bmp_decoder.h"
#include "platform/image/bmp/bmp_internal.h"
#include "platform/image/bmp/picture_file.h"
#include "platform/image/stretch.h"
#include "platform/platform.h"
#include "platform/vbconv.h"
#include "settings/bmp_sel.h"
#include "shell/app.h"

#include <QApplication>
#include <QEventLoop>
#include <QSocketNotifier>

#include <atomic>
#include <memory>
#include <optional>
#include <poll.h>
#include <sys/eventfd.h>
#include <system_error>
#include <thread>
#include <unistd.h>
#include <utility>

namespace gp {

namespace {

// The display area's width or height in twips, from the image holder's.
float dividedTwips(float holder, int scale) {
    return float(toInt32Clamped(holder) / scale);
}

// Shrink steps 1 and 2: the display area and the window take the divided size.
void sizeFromPicture(P_Box& box, int scale) {
    box.Picture1.setWidth(dividedTwips(box.Picture2.width(), scale));
    box.Picture1.setHeight(dividedTwips(box.Picture2.height(), scale));
    box.setWidth(box.Picture1.width());
    box.setHeight(box.Picture1.height());
}

// The shrunk copy, drawn while the picture is decoded: each band of rows is shrunk as
// soon as the decoder has converted it, while the rows are still in the processor's cache,
// into a new surface of the size the display area will take, so that the picture itself is
// never held whole. The display area is only changed once the whole picture has loaded.
class ShrinkWhileLoading final : public bmp::RowSink {
  public:
    // Told the rows on the loading thread: of the windows it reads only their scales, which
    // never change once they are built.
    ShrinkWhileLoading(const P_Box& box, int scale) : m_box(box), m_scale(scale) {}
    bool begin(QSize picture) override {
        const Scale holder = m_box.Picture2.scale();
        const QSize area =
            m_box.Picture1.pixelsFor(dividedTwips(float(picture.width() * holder.x), m_scale),
                                     dividedTwips(float(picture.height() * holder.y), m_scale));
        m_copy = QRect(0, 0, picture.width() / m_scale, picture.height() / m_scale);
        if (m_copy.isEmpty() || area.isEmpty())
            return false;
        const std::size_t bytes = std::size_t(area.width()) * std::size_t(area.height()) * 4;
        if (!bmp::detail::leavesReserve(bytes))
            return false;
        m_surface = bmp::detail::pictureImage(area.width(), area.height(), QImage::Format_RGB32);
        if (m_surface.isNull())
            return false;
        m_picture = picture;
        m_shrink.emplace(&m_surface, 0, 0, m_copy.width(), m_copy.height(), picture, 0, 0,
                         picture.width(), picture.height());
        return !m_shrink->empty();
    }
    int rowAlignment() const override { return m_shrink->rowAlignment(); }
    void rows(const QImage& picture, int from, int to) override {
        m_shrink->sourceRows(picture, from, to);
    }
    bool keepsRows() const override { return true; }
    void band(const QImage& rows, int from) override {
        m_shrink->sourceRows(
            SourceRows{rows.constBits(), rows.bytesPerLine(), from, rows.height(), m_picture});
    }
    // Puts the surface into the display area, once what no band could is drawn from `picture`
    // (null when the decoder kept no picture); false when the picture was not shrunk while it
    // loaded.
    bool finish(P_Box& box, const QImage& picture) {
        if (!m_shrink)
            return false;
        if (picture.isNull()) {
            if (!m_shrink->complete())
                return false;
        } else if (picture.format() == QImage::Format_RGB32) {
            m_shrink->finish(picture);
        } else {
            return false;
        }
        // Handed over as the only reference, or blanking the rest of it would copy it whole.
        if (m_surface.size() == QSize(box.Picture1.scaleWidth(), box.Picture1.scaleHeight()))
            return box.Picture1.drawWhole(std::move(m_surface), m_copy);
        // The area did not take the size foreseen: the copy is drawn into the one it took.
        return box.Picture1.drawOver(m_copy, [&](QImage* surface) {
            return StretchBlt(surface, 0, 0, m_copy.width(), m_copy.height(), &m_surface, 0, 0,
                              m_copy.width(), m_copy.height(), SRCCOPY);
        });
    }

  private:
    const P_Box& m_box;
    int m_scale;
    QSize m_picture;
    QRect m_copy;
    QImage m_surface;
    std::optional<BandedShrink> m_shrink;
};

// Shrink steps 3 to 5: the whole picture is copied into the top-left part of the display
// area's persistent image, which stays as its background. False when no surface could be had
// for it (or, for a picture shrunk as it loaded and not kept, for its copy).
bool drawShrunk(P_Box& box, int scale, const QImage& picture, ShrinkWhileLoading& shrunk) {
    box.Picture1.setAutoRedraw(true);
    const int sw = picture.width(), sh = picture.height();
    // At its own size the picture is shared, not copied into a surface filled first in vain.
    const bool done = scale == 1 ? box.Picture1.drawWhole(picture) : shrunk.finish(box, picture);
    // A picture shrunk as it loaded is not kept: there is nothing else to draw from.
    bool surfaceHad = done || !picture.isNull();
    if (!done && surfaceHad) {
        box.Picture1.drawOver(QRect(0, 0, sw / scale, sh / scale), [&](QImage* surface) {
            surfaceHad = !surface->isNull();
            return StretchBlt(surface, 0, 0, sw / scale, sh / scale, &picture, 0, 0, sw, sh,
                              SRCCOPY);
        });
    }
    box.Picture1.setAutoRedraw(false);
    return surfaceHad;
}

// How long a load may hold the windows before they are served while it goes on: a picture
// from a local disk is in well before, and nothing moves in the meantime.
constexpr int kQuickLoadMs = 50;

// A load on a thread of its own. The thread says it is done through an event counter, written
// last, so that the window thread can wait on it and, once it is readable, own everything.
struct Load {
    PictureLoadResult result;
    std::atomic<bool> done{false};
    const int ready = ::eventfd(0, EFD_CLOEXEC);
    ~Load() {
        if (ready >= 0)
            ::close(ready);
    }
};

// The load under way on its thread; none where no thread can be had.
std::shared_ptr<Load> startLoad(const QString& path, bmp::RowSink* sink) {
    auto load = std::make_shared<Load>();
    if (load->ready < 0)
        return nullptr;
    try {
        std::thread([load, path, sink] {
            load->result = loadPictureFile(path, sink);
            load->done.store(true, std::memory_order_release);
            const std::uint64_t one = 1;
            while (::write(load->ready, &one, sizeof one) < 0 && errno == EINTR) {
            }
        }).detach();
    } catch (const std::system_error&) {
        return nullptr;
    }
    return load;
}

struct EarlyLoad {
    QString path;
    std::shared_ptr<Load> load;
};

EarlyLoad& earlyLoad() {
    static EarlyLoad early;
    return early;
}

// The early load when it read the same file without a shrink; given up by the first load in
// any case, since the file may have changed since.
std::shared_ptr<Load> takeEarlyLoad(const QString& path, bmp::RowSink* sink) {
    EarlyLoad& early = earlyLoad();
    std::shared_ptr<Load> load = std::exchange(early.load, nullptr);
    return load && !sink && early.path == path ? load : nullptr;
}

// Reads the picture off the window thread, so that a slow or hung file never holds the
// windows: past a moment they are painted, the signals and the session's end are served (and
// end the program at once, with the load left behind), while the user's input waits for the
// picture. Where no thread can be had the picture is read here, as before.
PictureLoadResult loadAwayFromWindows(App& app, const QString& path, bmp::RowSink* sink) {
    std::shared_ptr<Load> load = takeEarlyLoad(path, sink);
    if (!load)
        load = startLoad(path, sink);
    if (!load)
        return loadPictureFile(path, sink);
    pollfd quick{load->ready, POLLIN, 0};
    if (::poll(&quick, 1, kQuickLoadMs) <= 0) {
        app.pictureLoading = true;
        QApplication::setOverrideCursor(Qt::BusyCursor);
        app.pictureLoadIsSlow();
        QEventLoop wait;
        QSocketNotifier in(load->ready, QSocketNotifier::Read);
        QObject::connect(&in, &QSocketNotifier::activated, &wait, &QEventLoop::quit);
        while (!load->done.load(std::memory_order_acquire))
            wait.exec(QEventLoop::ExcludeUserInputEvents);
        app.pictureLoading = false;
        QApplication::restoreOverrideCursor();
    }
    while (!load->done.load(std::memory_order_acquire)) {
        // Readable before done only in theory: the flag is set before the counter is written.
        std::this_thread::yield();
    }
    return std::move(load->result);
}

// The loader's reasons are worded for diagnostics: the user reads them in the interface's
// language, with the loader's own words (and the system's) kept in brackets.
QString reasonText(const QString& why) {
    struct Known {
        QLatin1StringView prefix;
        const char16_t* text;
    };
    static const Known known[] = {
        {QLatin1StringView("cannot open file:"), u"ファイルを開けません"},
        {QLatin1StringView("read error:"), u"ファイルを読み込めません"},
        {QLatin1StringView("is a directory"), u"フォルダです"},
        {QLatin1StringView("not a regular file"), u"通常のファイルではありません"},
        {QLatin1StringView("empty file"), u"ファイルが空です"},
        {QLatin1StringView("file too large"), u"ファイルが大きすぎます"},
        {QLatin1StringView("picture too large"), u"画像が大きすぎます"},
        {QLatin1StringView("not enough memory"), u"メモリが足りません"},
    };
    for (const Known& k : known)
        if (why.startsWith(k.prefix)) {
            QString rest = why.mid(k.prefix.size()).trimmed();
            if (rest.startsWith(u'(') && rest.endsWith(u')'))
                rest = rest.mid(1, rest.size() - 2);
            const QString text = QString::fromUtf16(k.text);
            return rest.isEmpty() ? text : text + u'（' + rest + u'）';
        }
    return QStringLiteral("BMP 画像として読み込めません（%1）").arg(why);
}

} // namespace

void startEarlyPictureLoad(const QString& path) {
    earlyLoad() = {path, startLoad(path, nullptr)};
}

void dropEarlyPictureLoad() {
    earlyLoad().load.reset();
}

QString cannotLoadPicture(const QString& path, const QString& why) {
    return QStringLiteral("設定された画像ファイルがありません。\n\nファイル: %1\n理由: %2")
        .arg(path, why);
}

bool bmp_sel::loadAndShrink(const QString& fixedPath, bool showMessageOnFailure, QString* why) {
    // Into a new image first: the window keeps its last picture unless this one is whole.
    P_Box& box = *m_app.box;
    const int scale = std::max<int>(1, m_app.g.BMP_SCALE);
    ShrinkWhileLoading shrunk(box, scale);
    const QString path = pathOf(fixedPath);
    const auto failed = [&](const QString& reason) {
        if (why)
            *why = reason;
        if (showMessageOnFailure)
            platform().messageBox(cannotLoadPicture(path, reason), QStringLiteral("警告"),
                                  MsgIcon::Stop);
        return false;
    };
    PictureLoadResult r = loadAwayFromWindows(m_app, path, scale == 1 ? nullptr : &shrunk);
    if (!r.ok())
        return failed(reasonText(r.error));
    // The holder's size is all that is read from it once the copy is made: a shrunk copy
    // leaves it no pixels, so that the memory held follows what is shown.
    if (scale == 1)
        box.Picture2.setPicture(r.image);
    else
        box.Picture2.setPictureSize(r.size());
    sizeFromPicture(box, scale);
    // Told as for a picture too large: the memory to show it could not be had.
    if (!drawShrunk(box, scale, r.image, shrunk))
        return failed(kNoMemoryToShow);
    box.shownFile = path;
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
    // Kept hidden only as after a touch: with the control window up nothing else would show it.
    if (outside)
        box.show();
    else
        box.slipAway(p);
    return true;
}

} // namespace gp
