#pragma once

#include <QString>
#include <QUrl>

namespace vf {

// Text operations on markup before it is served over the private scheme. The preparation is a
// byte scanner that knows start tags and quoted attribute values, nothing else: it removes every
// meta and base element and rebuilds each style sheet link in one fixed form. Pure functions,
// callable from any thread.
struct HTMLPreviewMarkup {
    HTMLPreviewMarkup() = delete;

    // The text with `"`, `&`, `'`, `<` and `>` replaced by character references, for element
    // content and attribute values alike.
    static QString escaped(const QString& text);
    // Whether a link may be written as an anchor and handed to the browser: http(s) with a host,
    // no user name or password. Here rather than in the web session so that page writers below
    // the views share the one rule.
    static bool isWebLink(const QUrl& url);
    // The page without meta and base elements, with every link element either rebuilt as
    // `<link rel="stylesheet" href="…" media="…">` or removed. An unterminated meta, base or link
    // tag cuts the page at its `<`.
    static QString prepare(const QString& text);
};

} // namespace vf
