#include "PreviewWebView/WebEngineSetup.h"

#include "PreviewWeb/HTMLPreviewDocument.h"

#include <QCoreApplication>
#include <QWebEngineUrlScheme>

#include <cstdio>
#include <cstdlib>

#include <unistd.h>

namespace vf::WebEngineSetup {

void prepare()
{
    // A DevTools port would let any local user read the previews of private files.
    ::unsetenv("QTWEBENGINE_REMOTE_DEBUGGING");
    // Chromium's sandbox refuses to run as root and ends the process on the first page.
    if (::geteuid() == 0 && !std::getenv("QTWEBENGINE_DISABLE_SANDBOX")) {
        ::setenv("QTWEBENGINE_DISABLE_SANDBOX", "1", 1);
        std::fprintf(stderr, "vellfiles: running as root, web previews run without the engine's sandbox.\n");
    }
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);

    // Secure only: a local scheme would never be asked for the page's own pictures and style sheets.
    QWebEngineUrlScheme scheme(HTMLPreviewDocument::scheme);
    scheme.setSyntax(QWebEngineUrlScheme::Syntax::Host);
    scheme.setDefaultPort(QWebEngineUrlScheme::PortUnspecified);
    scheme.setFlags(QWebEngineUrlScheme::SecureScheme);
    QWebEngineUrlScheme::registerScheme(scheme);
}

} // namespace vf::WebEngineSetup
