/*
 * Builds a page address on decoded path text, so a `?` or `%` in `component` stays in the path.
 */
#include "App/WebSite.h"

namespace vf::WebSite {

QUrl page(const QString& component, const QUrl& site)
{
    QUrl url = site.adjusted(QUrl::RemoveQuery | QUrl::RemoveFragment);
    QString path = url.path();
    if (!path.endsWith(QLatin1Char('/')))
        path += QLatin1Char('/');
    url.setPath(path + component);
    return url;
}

} // namespace vf::WebSite
