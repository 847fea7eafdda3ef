// vf-test-portal: serves the desktop portal's appearance on the session bus, for walking
// through the program under Xvfb. Arguments: the color-scheme to start with (0 none, 1 dark,
// 2 light) and optionally a scheme and a delay in milliseconds: that scheme is announced the
// delay after the program first read the setting. Prints "serving" once the name is taken.
#include "TestSupport/TestPortal.h"

#include <QCoreApplication>
#include <QTimer>

#include <cstdio>

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QStringList arguments = app.arguments().mid(1);
    if (arguments.size() != 1 && arguments.size() != 3) {
        std::fprintf(stderr, "usage: vf-test-portal SCHEME [LATER-SCHEME DELAY-MS]\n");
        return 2;
    }
    vf::test::ServedPortal served(arguments[0].toUInt());
    if (!served.served()) {
        std::fprintf(stderr, "vf-test-portal: the portal's name is taken or there is no session bus\n");
        return 1;
    }
    if (arguments.size() == 3) {
        const unsigned later = arguments[1].toUInt();
        const int delay = arguments[2].toInt();
        QObject::connect(&served.portal(), &vf::test::TestPortal::colorSchemeRead, &app, [&served, later, delay] {
            QTimer::singleShot(delay, [&served, later] { served.change(later); });
        }, Qt::SingleShotConnection);
    }
    std::printf("serving\n");
    std::fflush(stdout);
    return app.exec();
}
