#include "platform/real_platform.h"
#include "shell/app.h"

#include <QApplication>

int main(int argc, char** argv) {
    QApplication qt(argc, argv);
    qt.setApplicationName(QStringLiteral("Glimmerpad 2"));
    // The windows end the program themselves; closing the last one must not.
    qt.setQuitOnLastWindowClosed(false);
    gp::RealPlatform platform;
    gp::App program(platform);
    if (!program.start())
        return 0;
    return qt.exec();
}
