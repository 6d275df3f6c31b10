#pragma once
// The settings dialog of a started program whose committed picture is the second of four in a
// folder of its own: pics/a.bmp to pics/d.bmp, each of a width of its own (10 to 13 pixels).
#include "support/app_fixture.h"

#include <QDir>

namespace gp::test {

inline const QString kNoPicture = QStringLiteral("設定された画像ファイルがありません。");
inline const QString kDeviceNotReady = QStringLiteral("デバイスの準備ができていません。");

struct DialogFixture : AppFixture {
    QString pics;

    explicit DialogFixture(bool withPicture = true) {
        pics = platform.folder + QStringLiteral("/pics");
        QDir().mkpath(pics);
        for (int i = 0; i < 4; ++i)
            picture(QStringLiteral("pics/%1.bmp").arg(QChar(u'a' + i)), 10 + i, 6);
        writeIni("[BMP]\nFILE=" + (withPicture ? pic(u'b').toUtf8() : QByteArray()) + "\n");
        start();
    }
    QString pic(char16_t letter) const { return pics + u'/' + QChar(letter) + QStringLiteral(".bmp"); }
    // The committed path without its padding.
    QString committed() { return g().BMP_FILE.trimmed(); }
    QString pathLabel() { return sel().Label1.caption().trimmed(); }
    // The width in pixels of the picture that the picture window holds.
    int shownWidth() { return box().Picture2.scaleWidth(); }
    // The user clicks the entry of the file list that holds this name.
    void click(const QString& name) { sel().File1.setListIndex(indexOf(name)); }
    int indexOf(const QString& name) {
        for (int i = 0; i < sel().File1.listCount(); ++i)
            if (sel().File1.entry(i) == name)
                return i;
        return -1;
    }
    void damage(const QString& path) {
        QFile f(path);
        f.open(QIODevice::WriteOnly | QIODevice::Truncate);
        f.write("BM not a picture");
    }
};

} // namespace gp::test
