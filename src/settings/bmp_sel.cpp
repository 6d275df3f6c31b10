#include "settings/bmp_sel.h"

#include "picture/p_box.h"
#include "platform/platform.h"
#include "platform/vbconv.h"
#include "shell/app.h"
#include "shell/p_main.h"

#include <QCloseEvent>

namespace gp {

namespace {

FormStyle selStyle() {
    FormStyle s;
    s.caption = QStringLiteral("設定の変更");
    s.backColor = 0x00C0C0C0;
    s.minButton = true;
    s.clientWidth = 7440;
    s.clientHeight = 3585;
    return s;
}

const QString kDeviceNotReady = QStringLiteral("デバイスの準備ができていません。");
const QString kCannotKeep =
    QStringLiteral("画像ファイルの名前に改行が含まれているため、設定ファイルに保存できません。");

// The settings file holds the path on one line of text.
bool fileKeyCanHold(const QString& path) {
    return !path.contains(u'\n') && !path.contains(u'\r') && !path.contains(QChar(u'\0'));
}

void valueLabel(Label& l) {
    l.setBorder(true);
    l.setBackColor(color::SysWindow);
    l.setForeColor(color::SysWindowText);
    l.setTransparent(false);
}

std::int16_t labelNumber(const Label& l) { return toInt16Clamped(leadingNumber(QStringView(l.caption()))); }

} // namespace

bmp_sel::bmp_sel(App& app) : Form(app.platform, selStyle()), m_app(app) {
    const Scale tw = twips();
    const Platform& pf = app.platform;
    // Hidden until the user opens it: its window and its folders wait until then (settle).
    deferWindow();
    Dir1.holdReading();
    File1.holdReading();
    setFont(designFont(9, false));
    // Decoration first, so that it stays behind the controls it surrounds.
    Shape1.init(this, tw, 240, 2400, 1455, 1095);
    Shape2.init(this, tw, 1920, 2400, 2295, 1095);
    Shape3.init(this, tw, 4440, 2400, 2895, 1095);

    Label1.init(this, tw, 120, 120, 5895, 255);
    valueLabel(Label1);
    Dir1.init(this, tw, 120, 480, 2895, 1770, pf);
    File1.init(this, tw, 3120, 480, 2895, 1350, QStringLiteral("*.bmp"));
    Drive1.init(this, tw, 3120, 1920, 2895, 300, pf);
    Command2.init(this, tw, 6120, 120, 1215, 375, QStringLiteral("O K"));
    Command1.init(this, tw, 6120, 600, 1215, 375, QStringLiteral("初期設定"));
    Frame1.init(this, tw, 6120, 1080, 1215, 1095, QStringLiteral("表示倍率"));
    Option1.init(&Frame1, tw, 240, 240, 855, 255, QStringLiteral("等倍"), scaleGroup);
    Option2.init(&Frame1, tw, 240, 480, 855, 255, QStringLiteral("1/4倍"), scaleGroup);
    Option3.init(&Frame1, tw, 240, 720, 855, 255, QStringLiteral("1/9倍"), scaleGroup);
    Label2.init(this, tw, 360, 2520, 855, 255, QStringLiteral("消去時間"));
    Label2.setTransparent(true);
    HScroll1.init(this, tw, 360, 2760, 1215, 255, 1, 60, 1);
    Label3.init(this, tw, 840, 3120, 375, 255);
    valueLabel(Label3);
    Label3.setAlignment(Align::Center);
    Label4.init(this, tw, 1320, 3240, 255, 255, QStringLiteral("秒"));
    Label4.setTransparent(true);
    Check1.init(this, tw, 2160, 2300, 1095, 255, QStringLiteral("自動変更"));
    Check1.setEnabled(false);
    Label7.init(this, tw, 2160, 2640, 855, 255, QStringLiteral("変更時間"));
    Label7.setTransparent(true);
    Label7.setEnabled(false);
    HScroll2.init(this, tw, 2040, 2880, 1215, 255, 10, 60, 10);
    HScroll2.setEnabled(false);
    Label5.init(this, tw, 3360, 2880, 375, 255);
    valueLabel(Label5);
    Label5.setAlignment(Align::Center);
    Label5.setEnabled(false);
    Label6.init(this, tw, 3840, 3000, 255, 255, QStringLiteral("分"));
    Label6.setTransparent(true);
    Label6.setEnabled(false);
    Command3.init(this, tw, 4560, 2640, 1095, 345, QStringLiteral("色の変更"));
    Check3.init(this, tw, 4560, 3100, 1215, 255, QStringLiteral("フォント(大)"));
    Option4.init(this, tw, 6000, 2640, 1095, 180, QStringLiteral("時刻表示"), overlayGroup);
    Option5.init(this, tw, 6000, 2880, 1095, 180, QStringLiteral("カレンダー"), overlayGroup);
    Option6.init(this, tw, 6000, 3120, 1095, 180, QStringLiteral(" な  し"), overlayGroup);
    // Selected at design: no click is raised for it.
    Option4.setChecked(true);
    Option4.setValue(true);

    setTabOrder(&Dir1, &File1);
    setTabOrder(&File1, &Drive1);
    setTabOrder(&Drive1, &Command2);
    setTabOrder(&Command2, &Command1);
    setTabOrder(&Command1, &Option1);
    setTabOrder(&Option1, &Option2);
    setTabOrder(&Option2, &Option3);
    setTabOrder(&Option3, &HScroll1);
    setTabOrder(&HScroll1, &Check1);
    setTabOrder(&Check1, &HScroll2);
    setTabOrder(&HScroll2, &Command3);
    setTabOrder(&Command3, &Check3);
    setTabOrder(&Check3, &Option4);
    setTabOrder(&Option4, &Option5);
    setTabOrder(&Option5, &Option6);

    Dir1.onChange = [this] { Dir1_Change(); };
    File1.onClick = [this] { File1_Click(); };
    Drive1.onChange = [this] { Drive1_Change(); };
    Command2.onClick = [this] { Command2_Click(); };
    Command1.onClick = [this] { Command1_Click(); };
    Option1.onClick = [this] { Option1_Click(); };
    Option2.onClick = [this] { Option2_Click(); };
    Option3.onClick = [this] { Option3_Click(); };
    HScroll1.onChange = [this] { HScroll1_Change(); };
    HScroll2.onChange = [this] { HScroll2_Change(); };
    Check1.onClick = [this] { Check1_Click(); };
    Timer1.onTimer = [this] { Timer1_Timer(); };
    Option4.onClick = [this] { Option4_Click(); };
    Option5.onClick = [this] { Option5_Click(); };
    Option6.onClick = [this] { Option6_Click(); };
    Command3.onClick = [this] { Command3_Click(); };
    Check3.onClick = [this] { Check3_Click(); };
}

void bmp_sel::Form_Load() {
    P_Global& g = m_app.g;
    Label3.setCaption(labelNumberText(g.ERASE_TIME));
    HScroll1.setValue(g.ERASE_TIME);
    Label1.setCaption(g.BMP_FILE);
    change_min = 10;
    change_count = 0;
    Label5.setCaption(QStringLiteral("10"));
    HScroll2.setValue(10);
    saved_scale = g.BMP_SCALE;
    cur_index = 0;
    file_count = 0;
    if (!g.bmpFileBlank()) {
        listCommittedFolder();
        QString why;
        if (!loadBlock(why)) {
            g.unreadFile = g.BMP_FILE;
            g.setBmpFile(QString());
            platform().messageBox(cannotLoadPicture(pathOf(g.unreadFile), why),
                                  QStringLiteral("注意"), MsgIcon::Warning);
        }
    }
    setupAfterLoad();
    m_unsettled = true;
}

bool bmp_sel::loadBlock(QString& why) {
    if (!loadAndShrink(m_app.g.BMP_FILE, false, &why))
        return false;
    // Taken from File1 once its reading is in (settle), before any handler can read it.
    m_countFromList = true;
    return true;
}

void bmp_sel::readInBackground() {
    if (!m_unsettled || m_readingsLeft > 0)
        return;
    m_readingsLeft = 2;
    const auto in = [this] {
        if (--m_readingsLeft == 0)
            settle();
    };
    Dir1.readInBackground(this, in);
    File1.readInBackground(this, in);
}

void bmp_sel::settle() {
    if (!m_unsettled)
        return;
    m_unsettled = false;
    Dir1.settle();
    File1.settle();
    prepareWindow();
    if (m_centreWhenSettled) {
        m_centreWhenSettled = false;
        centre();
    }
    if (m_countFromList) {
        m_countFromList = false;
        file_count = std::int16_t(std::min(File1.listCount(), 32767));
        if (file_count > 0)
            Check1.setEnabled(true);
    }
}

void bmp_sel::showEvent(QShowEvent* e) {
    if (!e->spontaneous())
        settle();
    Form::showEvent(e);
}

void bmp_sel::setupAfterLoad() {
    scaleOptionsFromScale();
    Check1.setValue(0);
    saved_drive = Drive1.drive();
    if (windowState() == WindowState::Normal) {
        // The outer size counts the frame, which the window manager announces only for a
        // prepared window.
        if (windowPrepared())
            centre();
        else
            m_centreWhenSettled = true;
    }
    if (file_count > 0)
        Check1.setEnabled(true);
}

void bmp_sel::centre() {
    const QSizeF screen = platform().screenTwips();
    const std::int32_t l = toInt32Clamped(screen.width() - width());
    const std::int32_t t = toInt32Clamped(screen.height() - height());
    move(float(l / 2), float(t / 2));
    markCentred();
}

void bmp_sel::frameArrivedLate() {
    if (stillCentred())
        centre();
}

void bmp_sel::scaleOptionsFromScale() {
    const int s = m_app.g.BMP_SCALE;
    Option1.setValue(s != 2 && s != 3);
    Option2.setValue(s == 2);
    Option3.setValue(s == 3);
}

void bmp_sel::listCommittedFolder() {
    Drive1.setDrive(DriveListBox::driveOf(platform().drives(), pathOf(m_app.g.BMP_FILE)));
    FILE_GO();
}

void bmp_sel::FILE_GO() {
    const QString& f = m_app.g.BMP_FILE;
    const qsizetype first = f.indexOf(u'/');
    if (first < 0)
        return;
    const qsizetype last = f.lastIndexOf(u'/');
    // A file in the root folder hands over the bare root; a failure changes nothing.
    Dir1.setPath(f.left(last));
}

void bmp_sel::Drive1_Change() {
    settle();
    if (m_driveFallback) {
        // Raised by the failure path below, which decides what follows.
        m_driveReached = Dir1.setPath(Drive1.drive());
        return;
    }
    if (Dir1.setPath(Drive1.drive())) {
        saved_drive = Drive1.drive();
        return;
    }
    platform().messageBox(kDeviceNotReady, QString(), MsgIcon::Stop);
    // Back to the last drive reached; when that fails as well, or none was reached yet, to the
    // root, which is always there. One message per pick, however many drives fail.
    const QString failed = Drive1.drive();
    m_driveFallback = true;
    m_driveReached = false;
    if (!saved_drive.isEmpty() && saved_drive != failed)
        Drive1.setDrive(saved_drive);
    if (!m_driveReached)
        Drive1.setDrive(QStringLiteral("/"));
    m_driveFallback = false;
    if (m_driveReached)
        saved_drive = Drive1.drive();
}

void bmp_sel::Dir1_Change() {
    settle();
    File1.setPath(Dir1.path());
}

void bmp_sel::File1_Click() {
    settle();
    const QString folder = File1.path();
    Label1.setCaption(folder + (folder.endsWith(u'/') ? QString() : QStringLiteral("/")) +
                      File1.fileName());
    file_count = std::int16_t(std::min(File1.listCount(), 32767));
    cur_index = std::int16_t(File1.listIndex());
    if (file_count > 1)
        Check1.setEnabled(true);
    // Decided before the picture is loaded: a message box about it runs other handlers, which
    // may move change_count.
    const bool byUser = change_count < change_min;
    temp_load();
    if (byUser)
        showForm();
}

void bmp_sel::scaleClick(int n) {
    Option1.setValue(n == 1);
    Option2.setValue(n == 2);
    Option3.setValue(n == 3);
    const std::int16_t setMode = m_app.g.SET_MODE;
    m_app.g.BMP_SCALE = std::int16_t(n);
    if (setMode == 1) {
        temp_load();
        showForm();
    }
}

void bmp_sel::HScroll1_Change() { Label3.setCaption(labelNumberText(HScroll1.value())); }
void bmp_sel::HScroll2_Change() { Label5.setCaption(labelNumberText(HScroll2.value())); }

void bmp_sel::Check1_Click() {
    settle();
    if (file_count > 0 && Check1.value() == 1) {
        for (QWidget* w : std::initializer_list<QWidget*>{&Label5, &Label6, &Label7, &HScroll2})
            w->setEnabled(true);
        return;
    }
    for (QWidget* w : std::initializer_list<QWidget*>{&Label5, &Label6, &Label7, &HScroll2})
        w->setEnabled(false);
    Timer1.setInterval(0);
    change_count = 0;
}

void bmp_sel::Timer1_Timer() {
    // Not while a picture is still loading: the change waits for the first tick after it.
    if (m_app.pictureLoading)
        return;
    settle();
    const int t = change_min * 60;
    if (change_count < t) {
        ++change_count;
        return;
    }
    if (file_count <= 0)
        return;
    // Not behind an open message box: the change waits for the first tick after it.
    if (platform().messageBoxOpen())
        return;
    ++cur_index;
    if (cur_index >= file_count)
        cur_index = 0;
    // The user may have opened another folder since the count was taken.
    if (cur_index >= File1.listCount())
        cur_index = 0;
    if (File1.listCount() > 0)
        File1.setListIndex(cur_index);
    change_count = 0;
}

void bmp_sel::Form_Activate() {
    settle();
    if (Check1.value() == 1)
        for (QWidget* w : std::initializer_list<QWidget*>{&Label5, &Label6, &Label7, &HScroll2})
            w->setEnabled(true);
}

void bmp_sel::openForEditing() {
    settle();
    P_Global& g = m_app.g;
    g.SET_MODE = 1;
    Label1.setCaption(g.BMP_FILE);
    // Media mounted since the last opening are offered.
    Drive1.refresh();
    if (!g.bmpFileBlank())
        listCommittedFolder();
    scaleOptionsFromScale();
    Label3.setCaption(labelNumberText(g.ERASE_TIME));
    HScroll1.setValue(g.ERASE_TIME);
    showForm();
}

void bmp_sel::commitEdits() {
    P_Global& g = m_app.g;
    g.ERASE_TIME = labelNumber(Label3);
    const QString committed = g.BMP_FILE;
    if (fileKeyCanHold(Label1.caption()))
        g.setBmpFile(Label1.caption());
    else
        platform().messageBox(kCannotKeep, QStringLiteral("注意"), MsgIcon::Warning);
    if (!p_load())
        g.BMP_FILE = committed; // a picture that fails keeps the committed one
    g.SET_MODE = 0;
    hideForm();
}

void bmp_sel::Command2_Click() {
    settle();
    commitEdits();
    if (Check1.value() == 1) {
        Timer1.setInterval(1000);
        change_count = 0;
        change_min = labelNumber(Label5);
    }
    m_app.main->showForm();
}

void bmp_sel::commitFromMain() {
    settle();
    commitEdits();
    if (Check1.value() == 1) {
        Timer1.setInterval(1000);
        change_min = labelNumber(Label5);
    }
}

void bmp_sel::Command1_Click() {
    settle();
    P_Global& g = m_app.g;
    g.SET_MODE = 0;
    g.BMP_SCALE = saved_scale;
    Label1.setCaption(g.BMP_FILE);
    if (!g.bmpFileBlank()) {
        listCommittedFolder();
        temp_load();
    } else {
        m_app.box->hide();
    }
    hideForm();
    scaleOptionsFromScale();
    Label3.setCaption(labelNumberText(g.ERASE_TIME));
    HScroll1.setValue(g.ERASE_TIME);
    Check1.setValue(0);
    Option4.setValue(true);
    cur_index = 0;
    file_count = 0;
    m_app.main->showForm();
}

void bmp_sel::closeEvent(QCloseEvent* e) {
    settle();
    // The dialog lives until shut-down: its close box throws the edits away as "初期設定"
    // does, and only hides it.
    e->ignore();
    if (m_app.g.SET_MODE == 1)
        Command1_Click();
    else
        hideForm();
}

} // namespace gp
