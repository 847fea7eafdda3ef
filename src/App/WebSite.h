#pragma once

#include <QString>
#include <QUrl>

namespace vf::WebSite {

// The program's web site, from which the privacy-policy and terms pages are formed.
inline constexpr char address[] = "https://vellfiles.dev/";

// `site` with the path component `component` appended ("privacy" → ".../privacy"), whether or
// not the site's path ends with a slash; query and fragment of the site are dropped.
QUrl page(const QString& component, const QUrl& site = QUrl(QString::fromLatin1(address)));

} // namespace vf::WebSite
