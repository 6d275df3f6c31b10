#include "help/p_help.h"

#include "platform/platform.h"
#include "shell/app.h"
#include "shell/p_main.h"

#include <QTimer>

namespace gp {

namespace {

FormStyle helpStyle() {
    FormStyle s;
    s.caption = QStringLiteral("HELP");
    s.backColor = 0x00C0C0C0;
    s.showInTaskbar = false;
    s.clientWidth = 5535;
    s.clientHeight = 5655;
    return s;
}

struct HelpLine {
    int number; // LabelN
    float left, top, width, height;
    OleColor color;
    const char* text;
};

constexpr OleColor kDefault = color::SysButtonText;

const HelpLine kLines[] = {
    {1, 120, 120, 855, 255, color::Red, "メイン画面"},
    {2, 360, 480, 855, 255, kDefault, "設定変更"},
    {11, 1440, 480, 3975, 255, kDefault, "BMP SELECT画面を、表示します。"},
    {3, 360, 840, 855, 255, kDefault, "Ｏ Ｋ"},
    {12, 1440, 840, 3855, 255, kDefault, "メイン画面を、アイコン化します。"},
    {4, 360, 1200, 855, 255, kDefault, "？"},
    {13, 1440, 1200, 3495, 255, kDefault, "HELP(この画面)を、表示します。"},
    {5, 360, 1560, 855, 255, kDefault, "終了"},
    {14, 1440, 1560, 3135, 255, kDefault, "Glimmerpadを、終了します。"},
    {6, 360, 1920, 975, 255, color::Blue, "＜案内＞"},
    {20, 1440, 1920, 3855, 495, color::Blue,
     "メイン画面の時に、表示している絵をドラッグ＆ドロップにて移動できます。"},
    {7, 120, 2400, 1215, 255, color::Red, "表示設定画面"},
    {8, 360, 2760, 855, 255, kDefault, "表示倍率"},
    {15, 1440, 2760, 3975, 255, kDefault, "選択したＢＭＰファイルの、表示倍率を設定します。"},
    {9, 360, 3120, 855, 255, kDefault, "消去時間"},
    {16, 1440, 3120, 3855, 495, kDefault,
     "マウスカーソルが、表示した絵に触れ、絵が消去してから再表示するまでの時間を設定します。"},
    {10, 360, 3600, 855, 255, kDefault, "Ｏ Ｋ"},
    {17, 1440, 3600, 3615, 255, kDefault, "設定の通りに、絵を表示します。"},
    {19, 360, 3960, 855, 255, kDefault, "ＣＡＮＣＥＬ"},
    {18, 1440, 3960, 3735, 255, kDefault, "変更した設定を破棄し、メイン画面に戻ります。"},
    {21, 360, 4320, 855, 255, color::Magenta, "自動変更"},
    {24, 1440, 4320, 3855, 255, kDefault, "ＢＭＰファイルの表示の自動変更を実施します。"},
    {23, 360, 4680, 855, 255, color::Magenta, "変更時間"},
    {22, 1440, 4680, 3855, 375, kDefault,
     "ファイルＢＯＸ内のＢＭＰファイルの、自動変更の時間を設定します。"},
    {25, 480, 5160, 855, 255, color::Magenta, "＜案内＞"},
    {26, 1440, 5160, 3855, 495, color::Magenta, "保存されませんので、毎回設定しなければなりません。"},
};

} // namespace

P_Help::P_Help(App& app) : Form(app.platform, helpStyle()), m_app(app) {
    const Scale tw = twips();
    for (const HelpLine& h : kLines) {
        Label& l = labels[size_t(h.number - 1)];
        l.init(this, tw, h.left, h.top, h.width, h.height, QString::fromUtf8(h.text));
        l.setTransparent(true);
        l.setFont(designFont(9, false));
        l.setForeColor(h.color);
    }
    Command1.init(this, tw, 4440, 240, 975, 375, QStringLiteral("閉じる"));
    Command1.setFont(designFont(9, false));
    Command1.onClick = [this] { Command1_Click(); };
}

void P_Help::Form_Load() {
    if (windowState() == WindowState::Normal)
        centre();
}

void P_Help::centre() {
    const QSizeF screen = platform().screenTwips();
    move(float((screen.width() - width()) / 2), float((screen.height() - height()) / 2));
    markCentred();
}

void P_Help::frameArrivedLate() {
    if (stillCentred())
        centre();
}

void P_Help::Command1_Click() {
    hideForm();
    unload();
    // Freed once this handler has returned, unless a "？" has loaded it again meanwhile; the
    // control window outlives every help window, so the deferred call is tied to it.
    App& app = m_app;
    QTimer::singleShot(0, app.main.get(), [&app] {
        if (app.help && !app.help->loaded())
            app.help.reset();
    });
}

} // namespace gp
