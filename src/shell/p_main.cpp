#include "shell/p_main.h"

#include "help/p_help.h"
#include "picture/early_load.h"
#include "picture/p_box.h"
#include "platform/platform.h"
#include "platform/vbconv.h"
#include "settings/bmp_sel.h"
#include "shell/app.h"
#include "shell/settings_location.h"
#include "shell/settings_values.h"

#include <QApplication>
#include <QFileInfo>
#include <QPainter>

#include <cmath>
#include <cstdio>
#include <cstring>

namespace gp {

namespace {

FormStyle mainStyle() {
    FormStyle s;
    s.caption = QStringLiteral("Glimmerpad 2");
    s.backColor = 0x00C0C0C0;
    s.minButton = false;
    s.maxButton = false;
    s.minimizable = true; // ＯＫ minimises it
    s.clientWidth = 4080;
    s.clientHeight = 1305;
    return s;
}

} // namespace

void drawControlPicture(QPainter& p, const QRectF& area) {
    // A small framed landscape: sky, sun, two hills and a glint, designed on 71 x 69 pixels.
    p.save();
    p.translate(area.topLeft());
    p.scale(area.width() / 71.0, area.height() / 69.0);
    p.setRenderHint(QPainter::Antialiasing);
    QLinearGradient sky(0, 0, 0, 45);
    sky.setColorAt(0, QColor(40, 90, 200));
    sky.setColorAt(1, QColor(170, 210, 250));
    p.fillRect(QRectF(0, 0, 71, 69), sky);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(255, 200, 40));
    p.drawEllipse(QPointF(50, 18), 9, 9);
    p.setBrush(QColor(60, 150, 70));
    p.drawEllipse(QRectF(-20, 38, 70, 50));
    p.setBrush(QColor(30, 110, 50));
    p.drawEllipse(QRectF(25, 44, 70, 50));
    p.setPen(QPen(QColor(255, 255, 255), 1.5));
    p.drawLine(QPointF(14, 12), QPointF(22, 12));
    p.drawLine(QPointF(18, 8), QPointF(18, 16));
    p.setPen(QPen(QColor(0, 0, 0), 2));
    p.setBrush(Qt::NoBrush);
    p.drawRect(QRectF(1, 1, 69, 67));
    p.restore();
}

QImage controlPicture() {
    // In an 8-bit palette, as the control window shows it.
    QImage img(71, 69, QImage::Format_RGB32);
    QPainter p(&img);
    p.setClipRect(img.rect());
    drawControlPicture(p, QRectF(0, 0, 71, 69));
    p.end();
    return img.convertToFormat(QImage::Format_Indexed8, Qt::ThresholdDither);
}

void readPictureAhead(Platform& pf) {
    // As the load below reads them; nothing is made or moved yet.
    const SettingsLocation where = locateSettings(pf.exeFolder(), pf.configHome());
    if (!QFileInfo::exists(where.file) || readScale(where.file) != 1)
        return;
    P_Global g;
    cTrim trim;
    trim.temp(readFileKey(where.file, g.BMP_FILE));
    trim.WexoTrim();
    g.setBmpFile(trim.EndTrim());
    if (!g.bmpFileBlank())
        startEarlyPictureLoad(pathOf(g.BMP_FILE));
}

P_main::P_main(App& app) : Form(app.platform, mainStyle()), m_app(app) {
    // The picture is shown from this window's load: neither a window manager slow to announce
    // this window's frame nor the fonts of its captions may keep it waiting.
    prepareLate();
    const Scale tw = twips();
    // Drawn once: the windows' icon and this window's picture box show the same picture. The
    // program's icon, so that the settings dialog and the help window carry it too.
    const QImage picture = controlPicture();
    QApplication::setWindowIcon(QPixmap::fromImage(picture));

    Label1.init(this, tw, 120, 120, 1695, 375, QStringLiteral("Glimmerpad 2"));
    Label1.setDesignFont(12, true);
    Label1.setForeColor(color::Black);
    Label2.init(this, tw, 1770, 240, 1215, 255, QStringLiteral("Version 1.21"));
    Label2.setDesignFont(9, true);
    Label2.setForeColor(color::Blue);
    Label3.init(this, tw, 120, 480, 2775, 255, QStringLiteral("Pictures for your desktop"));
    Label3.setFont(designFont(9, false));
    Label3.setAlignment(Align::Center);
    Label3.setForeColor(color::Red);
    for (Label* l : {&Label1, &Label2, &Label3})
        l->setTransparent(true);
    Image1.init(this, tw, 3000, 120, 1065, 1035, picture);

    Command2.init(this, tw, 120, 840, 975, 375, QStringLiteral("設定変更"));
    Command1.init(this, tw, 1200, 840, 495, 375, QStringLiteral("ＯＫ"));
    Command3.init(this, tw, 1800, 840, 375, 375, QStringLiteral("？"));
    Command4.init(this, tw, 2280, 840, 615, 375, QStringLiteral("終了"));
    for (CommandButton* b : {&Command2, &Command1, &Command3, &Command4})
        b->setFont(designFont(9, false));
    Command1.onClick = [this] { Command1_Click(); };
    Command2.onClick = [this] { Command2_Click(); };
    Command3.onClick = [this] { Command3_Click(); };
    Command4.onClick = [this] { Command4_Click(); };
}

void P_main::Form_Load() {
    Platform& pf = platform();
    P_Global& g = m_app.g;
    // Where the settings live is decided first, without touching anything: the instance is
    // the settings file's.
    const SettingsLocation where = locateSettings(pf.exeFolder(), pf.configHome());
    if (pf.previousInstance(where.file)) {
        m_app.end();
        return;
    }
    g.ICON_MODE = 0;
    g.HIDE_COUNT = 0;
    g.SET_MODE = 0;
    prepareSettingsFile(where);
    g.INI_FILE = where.file;

    const bool firstStart = !QFileInfo::exists(g.INI_FILE);
    readSettings();
    if (m_app.ended)
        return;
    if (firstStart)
        showSampleOnFirstStart();

    if (windowState() == WindowState::Normal)
        centre();

    P_Box& box = *m_app.box;
    box.load();
    box.setTop(readPosition(g.INI_FILE, "TOP", pf.twipsPerPixelY()));
    box.setLeft(readPosition(g.INI_FILE, "LEFT", pf.twipsPerPixelX()));
    m_app.settingsRead = true;

    g.trim = std::make_unique<cTrim>();
    g.trim->temp(g.BMP_FILE);
    g.trim->WexoTrim();
    g.setBmpFile(g.trim->EndTrim());

    m_app.sel->load();
    if (!g.bmpFileBlank())
        box.show();
}

void P_main::centre() {
    const QSizeF screen = platform().screenTwips();
    move(float((screen.width() - width()) / 2), float((screen.height() - height()) / 2));
    markCentred();
}

void P_main::frameArrivedLate() {
    // Centred without the frame, and not moved since: centred again around it.
    if (stillCentred())
        centre();
}

void P_main::showSampleOnFirstStart() {
    // Where both the build and an installation keep it, beside the program's bin folder.
    const QFileInfo sample(platform().exeFolder() +
                           QStringLiteral("/../share/glimmerpad2/sample.bmp"));
    if (sample.isFile())
        m_app.g.setBmpFile(sample.canonicalFilePath());
}

void P_main::readSettings() {
    P_Global& g = m_app.g;
    g.BMP_FILE = readFileKey(g.INI_FILE, g.BMP_FILE);
    g.BMP_SCALE = readScale(g.INI_FILE);
    g.ERASE_TIME = readEraseTime(g.INI_FILE);
}

void P_main::Form_Unload() { P_Unload(); }

void P_main::P_Unload(SaveReport report) {
    // Several ways out can meet (a signal while the session manager asks to save): the first
    // one ends the program, the others find it ending. Only one that cannot wait for the user
    // goes on while the box about a failed save is open: it tries once more and ends.
    if (m_app.ended ||
        (m_unloading && !(m_askingAboutSave && report == SaveReport::StandardError)))
        return;
    m_unloading = true;
    if (!m_app.settingsRead) {
        // Ended by a signal or the X server during start-up, before all was read: the file as
        // it is holds the user's settings, the program's defaults do not.
        m_app.end();
        return;
    }
    saveSettings(report);
    if (m_app.ended)
        return; // by a way out that came while the box was open
    m_app.sel->unload();
    m_app.box->unload();
    m_app.end();
}

bool P_main::saveSettings(SaveReport report) {
    if (!m_app.settingsRead)
        return false;
    m_app.removeStaleTemporaries();
    const P_Global& g = m_app.g;
    const P_Box& box = *m_app.box;
    for (;;) {
        const int error =
            writeSettings(g.INI_FILE, g.savedFile(), box.top(), box.left(), g.BMP_SCALE,
                          g.ERASE_TIME);
        if (error == 0)
            return true;
        const QString reason = QString::fromLocal8Bit(std::strerror(error));
        if (report == SaveReport::StandardError) {
            std::fprintf(stderr, "glimmerpad2: 設定ファイル %s に保存できませんでした: %s\n",
                         qPrintable(g.INI_FILE), qPrintable(reason));
            return false;
        }
        m_askingAboutSave = true;
        const bool again = platform().retryOrQuit(
            QStringLiteral("設定ファイルに保存できませんでした。\n\nファイル: %1\n理由: %2\n\n"
                           "「再試行」でもう一度保存します。「保存せずに終了」では、画像の位置と"
                           "設定の変更が失われます。")
                .arg(g.INI_FILE, reason),
            QStringLiteral("警告"));
        m_askingAboutSave = false;
        if (!again || m_app.ended)
            return false;
    }
}

P_main::Rect P_main::pictureRect() const {
    const P_Box& box = *m_app.box;
    const double tx = platform().twipsPerPixelX(), ty = platform().twipsPerPixelY();
    return {toInt32Clamped(double(box.left()) / tx), toInt32Clamped(double(box.top()) / ty),
            toInt32Clamped(double(box.width()) / tx), toInt32Clamped(double(box.height()) / ty)};
}

void P_main::Command1_Click() {
    P_Global& g = m_app.g;
    if (g.SET_MODE == 1)
        m_app.sel->commitFromMain();
    tuckAway();
    setWindowState(WindowState::Minimized);
}

void P_main::tuckAway() {
    P_Global& g = m_app.g;
    if (!g.bmpFileBlank()) {
        m_app.box->show();
        const Rect r = pictureRect();
        platform().setWindowPos(m_app.box.get(), InsertAfter::TopMost, r.x, r.y, r.cx, r.cy,
                                SWP_SHOWWINDOW | SWP_NOACTIVATE);
    }
    g.ICON_MODE = 1;
}

void P_main::Form_Resize() {
    P_Global& g = m_app.g;
    // Minimised by the desktop (its minimise button, the task list): the user means the same as
    // with OK, whose minimise has armed touch-to-hide already. A window left on another
    // workspace, or out of the way of the shown desktop, is not minimised.
    if (windowState() == WindowState::Minimized && g.ICON_MODE == 0 && !iconicNotMinimized()) {
        tuckAway();
        return;
    }
    if (windowState() != WindowState::Normal)
        return;
    g.ICON_MODE = 0;
    // A picture still loading is shown by its load.
    if (!g.bmpFileBlank() && !m_app.pictureLoading) {
        const Rect r = pictureRect();
        platform().setWindowPos(m_app.box.get(), InsertAfter::NoTopMost, r.x, r.y, r.cx, r.cy,
                                SWP_SHOWWINDOW | SWP_NOACTIVATE);
    }
}

void P_main::Command2_Click() { m_app.sel->openForEditing(); }

void P_main::Command3_Click() {
    if (!m_app.help)
        m_app.help = std::make_unique<P_Help>(m_app);
    m_app.help->load();
    m_app.help->showForm();
}

void P_main::Command4_Click() { P_Unload(); }

} // namespace gp
