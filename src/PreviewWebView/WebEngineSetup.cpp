#include "PreviewWebView/WebEngineSetup.h"

#include "PreviewWeb/HTMLPreviewDocument.h"

#include <QCoreApplication>
#include <QOffscreenSurface>
#include <QOpenGLContext>
#include <QWebEngineUrlScheme>

#include <cstdio>
#include <cstdlib>

#include <unistd.h>

namespace vf::WebEngineSetup {

namespace {
constexpr char backgroundThrottlingFlag[] = "--disable-background-timer-throttling";
}

void prepare()
{
    // A DevTools port would let any local user read the previews of private files.
    ::unsetenv("QTWEBENGINE_REMOTE_DEBUGGING");
    // Chromium's sandbox refuses to run as root and ends the process on the first page.
    if (::geteuid() == 0 && !std::getenv("QTWEBENGINE_DISABLE_SANDBOX")) {
        ::setenv("QTWEBENGINE_DISABLE_SANDBOX", "1", 1);
        std::fprintf(stderr, "vellfiles: running as root, web previews run without the engine's sandbox.\n");
    }
    // A page without a view counts as hidden, and the engine would let its timers fire once a
    // second: an offscreen diagram would take many seconds.
    QByteArray flags = qgetenv("QTWEBENGINE_CHROMIUM_FLAGS");
    if (!flags.contains(backgroundThrottlingFlag)) {
        flags.append(flags.isEmpty() ? "" : " ").append(backgroundThrottlingFlag);
        qputenv("QTWEBENGINE_CHROMIUM_FLAGS", flags);
    }
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);

    // Secure only: a local scheme would never be asked for the page's own pictures and style sheets.
    QWebEngineUrlScheme scheme(HTMLPreviewDocument::scheme);
    scheme.setSyntax(QWebEngineUrlScheme::Syntax::Host);
    scheme.setDefaultPort(QWebEngineUrlScheme::PortUnspecified);
    scheme.setFlags(QWebEngineUrlScheme::SecureScheme);
    QWebEngineUrlScheme::registerScheme(scheme);

    // Offscreen documents load nothing but themselves; the content rules refuse the rest.
    QWebEngineUrlScheme offline(offlineScheme);
    offline.setSyntax(QWebEngineUrlScheme::Syntax::Host);
    offline.setDefaultPort(QWebEngineUrlScheme::PortUnspecified);
    offline.setFlags(QWebEngineUrlScheme::SecureScheme);
    QWebEngineUrlScheme::registerScheme(offline);
}

bool composeWindowsThroughOpenGL()
{
    if (qEnvironmentVariableIsSet("QT_WIDGETS_RHI"))
        return qEnvironmentVariableIntValue("QT_WIDGETS_RHI") != 0;
    // Asked of a real context: the offscreen platform and a display without GLX have none, and
    // forcing composition there leaves windows without a way to paint.
    QOffscreenSurface surface;
    surface.create();
    if (!surface.isValid())
        return false;
    // The context the web engine shares is made with the application object: asking it is
    // immediate, where a context of our own costs tens of milliseconds of the start.
    if (QOpenGLContext* shared = QOpenGLContext::globalShareContext()) {
        if (!shared->isValid() || !shared->makeCurrent(&surface))
            return false;
        shared->doneCurrent();
    } else {
        QOpenGLContext context;
        if (!context.create() || !context.makeCurrent(&surface))
            return false;
        context.doneCurrent();
    }
    qputenv("QT_WIDGETS_RHI", "1");
    return true;
}

} // namespace vf::WebEngineSetup
