#include "platform/real_platform.h"

#include "platform/form.h"
#include "platform/x11/pointer.h"
#include "platform/x11/startup_notice.h"

#include <QCoreApplication>
#include <QCursor>
#include <QFile>
#include <QGuiApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QWidget>
#include <QWindow>

#include <cstdio>
#include <cstdlib>
#include <unistd.h>

#include <utility>

namespace gp {

QDateTime RealPlatform::now() const {
    // The clock reads the time twice a second, and each local reading has the C library look
    // at the zone's file again. Zones change their offset only on a whole minute: the offset
    // is asked once a minute, and a change of the user's zone shows within one.
    const qint64 ms = QDateTime::currentMSecsSinceEpoch();
    const qint64 minute = ms >= 0 ? ms / 60000 : (ms - 59999) / 60000;
    if (minute != m_offsetMinute) {
        m_offset = QDateTime::fromMSecsSinceEpoch(ms).offsetFromUtc();
        m_offsetMinute = minute;
    }
    return QDateTime::fromMSecsSinceEpoch(ms, Qt::OffsetFromUTC, m_offset);
}

QPoint RealPlatform::cursorPos() const {
    return QCursor::pos();
}

bool RealPlatform::pointerFreezes() const {
    return x11::onXWayland();
}

bool RealPlatform::pointerSeen() const {
    // A plain X server always knows where the pointer is. XWayland knows it only while the
    // compositor gives one of its windows the pointer. Otherwise it answers the root with no
    // window under the pointer, or, when the window that had the pointer was unmapped under it,
    // the X window below, which may be one that the user never sees (Mutter keeps a bare
    // screen-sized one mapped at the bottom).
    return !x11::onXWayland() || x11::pointerOverManagedWindow();
}

void RealPlatform::messageBox(const QString& text, const QString& title, MsgIcon icon) {
    QMessageBox box(icon == MsgIcon::Stop ? QMessageBox::Critical : QMessageBox::Warning,
                    title.isEmpty() ? kAppTitle : title, text, QMessageBox::Ok);
    const OpenBox open(*this);
    box.exec();
}

bool RealPlatform::retryOrQuit(const QString& text, const QString& title) {
    QMessageBox box(QMessageBox::Critical, title.isEmpty() ? kAppTitle : title, text);
    QPushButton* retry = box.addButton(QStringLiteral("再試行"), QMessageBox::AcceptRole);
    QPushButton* quit =
        box.addButton(QStringLiteral("保存せずに終了"), QMessageBox::DestructiveRole);
    box.setDefaultButton(retry);
    box.setEscapeButton(quit);
    const OpenBox open(*this);
    box.exec();
    return box.clickedButton() == retry;
}

void RealPlatform::endProgram() {
    // At once: no window's handler may run after this, so no event loop is returned to.
    std::fflush(nullptr);
    ::_exit(0);
}

namespace {

// Ends the launcher's feedback once the first of the program's windows is on the screen.
class FirstExpose final : public QObject {
  public:
    explicit FirstExpose(QByteArray id) : QObject(qApp), m_id(std::move(id)) {
        qApp->installEventFilter(this);
    }

  protected:
    bool eventFilter(QObject* o, QEvent* e) override {
        if (e->type() == QEvent::Expose && o->isWindowType() &&
            static_cast<QWindow*>(o)->isExposed() && !m_id.isEmpty()) {
            startup::endFeedback(std::exchange(m_id, {}));
            qApp->removeEventFilter(this);
            deleteLater();
        }
        return QObject::eventFilter(o, e);
    }

  private:
    QByteArray m_id;
};

} // namespace

RealPlatform::RealPlatform(QByteArray launchId) : m_launchId(std::move(launchId)) {
    if (!m_launchId.isEmpty() && qApp)
        new FirstExpose(m_launchId);
}

RealPlatform::~RealPlatform() = default;

bool RealPlatform::previousInstance(const QString& settingsFile) {
    const bool taken = m_instance.heldElsewhere(settingsFile);
    // This start shows no window, which is what ends a launcher's busy feedback otherwise.
    if (taken)
        startup::endFeedback(m_launchId);
    return taken;
}

QString RealPlatform::exeFolder() const { return QCoreApplication::applicationDirPath(); }

double RealPlatform::twipsPerPixelX() const {
    const QScreen* s = QGuiApplication::primaryScreen();
    return 1440.0 / (s ? s->logicalDotsPerInchX() : 96.0);
}

double RealPlatform::twipsPerPixelY() const {
    const QScreen* s = QGuiApplication::primaryScreen();
    return 1440.0 / (s ? s->logicalDotsPerInchY() : 96.0);
}

QSize RealPlatform::screenPixels() const {
    const QScreen* s = QGuiApplication::primaryScreen();
    return s ? s->geometry().size() : QSize(1024, 768);
}

QStringList RealPlatform::drivesFromMounts(const QByteArray& mounts) {
    QStringList drives{QStringLiteral("/")};
    for (const QByteArray& line : mounts.split('\n')) {
        const QList<QByteArray> f = line.split(' ');
        if (f.size() < 2)
            continue;
        // Mount points escape blanks and the like as octal sequences.
        QByteArray point = f[1];
        QByteArray decoded;
        for (qsizetype i = 0; i < point.size(); ++i) {
            if (point[i] == '\\' && i + 3 < point.size()) {
                bool ok = false;
                const int v = point.mid(i + 1, 3).toInt(&ok, 8);
                if (ok) {
                    decoded += char(v);
                    i += 3;
                    continue;
                }
            }
            decoded += point[i];
        }
        const QString p = QString::fromUtf8(decoded);
        const bool media = p.startsWith(u"/media/") || p.startsWith(u"/mnt/") ||
                           p.startsWith(u"/run/media/");
        if (media && !drives.contains(p))
            drives << p;
    }
    std::sort(drives.begin() + 1, drives.end());
    return drives;
}

QStringList RealPlatform::drives() const {
    QFile f(QStringLiteral("/proc/self/mounts"));
    QByteArray mounts;
    if (f.open(QIODevice::ReadOnly))
        mounts = f.readAll();
    return drivesFromMounts(mounts);
}

bool RealPlatform::driveReady(const QString& drive) const {
    return ::access(QFile::encodeName(drive).constData(), R_OK | X_OK) == 0;
}

void RealPlatform::setWindowPos(QWidget* window, InsertAfter where, int x, int y, int cx, int cy,
                                unsigned flags) {
    if (!window)
        return;
    window->move(x, y);
    window->resize(std::max(1, cx), std::max(1, cy));
    // Into or out of the above-all layer on the existing native window: neither unmapped nor
    // re-created. Where the window system has no state for it, Qt's flag does it.
    const bool above = where == InsertAfter::TopMost;
    auto* form = dynamic_cast<Form*>(window);
    if (!form || !form->setAboveOthers(above)) {
        Qt::WindowFlags wf = window->windowFlags();
        wf.setFlag(Qt::WindowStaysOnTopHint, above);
        window->overrideWindowFlags(wf);
        if (QWindow* w = window->windowHandle())
            w->setFlags(wf);
    }
    if (flags & SWP_SHOWWINDOW) {
        if (flags & SWP_NOACTIVATE)
            window->setAttribute(Qt::WA_ShowWithoutActivating);
        window->show();
    }
    if (above)
        window->raise();
}

} // namespace gp
