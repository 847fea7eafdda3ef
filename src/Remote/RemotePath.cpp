/*
 * Cuts and joins server paths purely as text, without asking a server whether they exist.
 */
#include "Remote/RemotePath.h"

#include <QStringList>

namespace vf::RemotePath {

QString join(const QString& parent, const QString& name)
{
    return parent == QStringLiteral("/") ? u'/' + name : parent + u'/' + name;
}

QString name(const QString& path)
{
    const QStringList pieces = path.split(u'/', Qt::SkipEmptyParts);
    return pieces.isEmpty() ? path : pieces.back();
}

QString parent(const QString& path)
{
    QString rest = path;
    if (rest.endsWith(u'/') && rest.size() > 1)
        rest.chop(1);
    const qsizetype slash = rest.lastIndexOf(u'/');
    // Index 0 ("/a") and -1 ("a", no slash) both give the root; "/a/b/" is cut to "/a".
    if (slash <= 0)
        return QStringLiteral("/");
    return rest.left(slash);
}

} // namespace vf::RemotePath
