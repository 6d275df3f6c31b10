#pragma once
// A whole program on a fake platform, started from a settings file of the test's own.
#include "support/bmp_writer.h"
#include "support/fake_platform.h"

#include "picture/p_box.h"
#include "settings/bmp_sel.h"
#include "shell/app.h"
#include "shell/p_main.h"

#include <QFile>
#include <memory>

namespace gp::test {

struct AppFixture {
    FakePlatform platform;
    std::unique_ptr<App> app;

    void writeIni(const QByteArray& content) {
        QFile f(platform.iniPath());
        f.open(QIODevice::WriteOnly);
        f.write(content);
    }
    QByteArray readIni() const {
        QFile f(platform.iniPath());
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
    // A picture file in the test's folder.
    QString picture(const QString& name, int w, int h) {
        const QString path = platform.folder + u'/' + name;
        writeBmp(path, gradient(w, h));
        return path;
    }
    // The program as the user finds it once it is on the screen: what start-up leaves until
    // its first frame is done, as a test that sets the dialog's state by hand needs it.
    bool start() {
        const bool running = startUnsettled();
        if (running)
            app->settle();
        return running;
    }
    // Started, with that work still waiting for whichever handler needs it first.
    bool startUnsettled() {
        app = std::make_unique<App>(platform);
        return app->start();
    }
    P_Global& g() { return app->g; }
    P_Box& box() { return *app->box; }
    bmp_sel& sel() { return *app->sel; }
    P_main& main() { return *app->main; }
};

} // namespace gp::test
