#pragma once
// A scripted platform for tests: the clock, the pointer, message boxes, ending the program,
// the instance test, drives and stacking are all under the test's control.
#include "platform/platform.h"

#include <QTemporaryDir>
#include <QWidget>

#include <functional>
#include <vector>

namespace gp::test {

struct ShownMessage {
    QString text;
    QString title;
    MsgIcon icon;
};

struct WindowPosCall {
    QWidget* window;
    InsertAfter where;
    int x, y, cx, cy;
    unsigned flags;
};

class FakePlatform final : public Platform {
public:
    FakePlatform() {
        folder = dir.path();
        config = dir.path() + QStringLiteral("/.config");
    }

    QDateTime clock = QDateTime(QDate(2024, 5, 17), QTime(10, 20, 30));
    QPoint pointer{-1000, -1000};
    bool seen = true;     // false: the pointer is over no window of the window system
    bool freezes = false; // true: as under XWayland
    std::vector<ShownMessage> messages;
    int endCount = 0;
    bool otherInstance = false;
    QString instanceAskedFor; // the settings file of the last instance test
    QTemporaryDir dir;
    QString folder;
    QString config; // the user's configuration folder
    double tppX = 15.0, tppY = 15.0;
    QSize screen{1024, 768};
    QStringList driveList{QStringLiteral("/")};
    QStringList notReady;
    std::vector<WindowPosCall> windowPosCalls;
    // The answers to retryOrQuit in turn, "再試行" for true; "保存せずに終了" once they run out.
    std::vector<bool> retryAnswers;
    // Runs while a box is open, as the real box's nested event loop would run other handlers.
    std::function<void()> whileBoxOpen;

    QDateTime now() const override { return clock; }
    QPoint cursorPos() const override { return pointer; }
    bool pointerSeen() const override { return seen; }
    bool pointerFreezes() const override { return freezes; }
    void messageBox(const QString& text, const QString& title, MsgIcon icon) override {
        messages.push_back({text, title, icon});
        const OpenBox open(*this);
        if (whileBoxOpen)
            whileBoxOpen();
    }
    bool retryOrQuit(const QString& text, const QString& title) override {
        messageBox(text, title, MsgIcon::Stop);
        if (retryAnswers.empty())
            return false;
        const bool again = retryAnswers.front();
        retryAnswers.erase(retryAnswers.begin());
        return again;
    }
    void endProgram() override { ++endCount; }
    bool previousInstance(const QString& settingsFile) override {
        instanceAskedFor = settingsFile;
        return otherInstance;
    }
    QString exeFolder() const override { return folder; }
    // Never the real user's: a program folder named bin would otherwise write there.
    QString configHome() const override { return config; }
    double twipsPerPixelX() const override { return tppX; }
    double twipsPerPixelY() const override { return tppY; }
    QSize screenPixels() const override { return screen; }
    QStringList drives() const override { return driveList; }
    bool driveReady(const QString& d) const override { return !notReady.contains(d); }
    void setWindowPos(QWidget* w, InsertAfter where, int x, int y, int cx, int cy,
                      unsigned flags) override {
        windowPosCalls.push_back({w, where, x, y, cx, cy, flags});
        w->move(x, y);
        w->resize(cx, cy);
        if (flags & SWP_SHOWWINDOW)
            w->show();
    }

    QString iniPath() const { return folder + QStringLiteral("/GLIMMER.INI"); }
};

} // namespace gp::test
