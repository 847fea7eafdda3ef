#pragma once

#include <QByteArray>

namespace vf {

// One local HTML page served to the locked-down web view, with the style sheets and pictures of
// its folder. Also the pieces every private-scheme document shares: the scheme and the page head.
class HTMLPreviewDocument {
public:
    static constexpr char scheme[] = "vellfiles-html";
    // The Content-Security-Policy of every served page (256 characters).
    static constexpr char policy[] =
        "default-src 'none'; script-src 'none'; connect-src 'none'; frame-src 'none'; object-src 'none'; "
        "form-action 'none'; base-uri 'none'; media-src 'none'; font-src 'none'; worker-src 'none'; "
        "manifest-src 'none'; style-src 'self' 'unsafe-inline'; img-src 'self'";
    // What every served page begins with (403 characters); it carries the policy, since the
    // engine cannot be handed response headers.
    static const QByteArray& head();
};

} // namespace vf
