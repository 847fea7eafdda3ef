/*
 * Turns a tag name into a quoted search term, escaping it character by character.
 */
#include "Sidebar/SpotlightQuery.h"

namespace vf::SpotlightQuery {

QString term(const QString& forTag)
{
    QString escaped;
    escaped.reserve(forTag.size() + 8);
    for (const QChar c : forTag) {
        // The name a"b gives tag:"a\"b".
        if (c == QLatin1Char('\\') || c == QLatin1Char('"'))
            escaped += QLatin1Char('\\');
        escaped += c;
    }
    return QStringLiteral("tag:\"") + escaped + QLatin1Char('"');
}

} // namespace vf::SpotlightQuery
