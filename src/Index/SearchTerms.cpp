/*
 * Cuts a typed search line into terms in one pass over its grapheme clusters, and turns dates into
 * 32-bit stamps. split() carries two flags, inside quotes and after a backslash, and fills the raw
 * and the resolved form of a term side by side. quote() writes the escapes that split() undoes.
 */
#include "Index/SearchTerms.h"

#include <QTextBoundaryFinder>

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>

namespace vf {

namespace {

bool isWhitespace(QStringView cluster)
{
    // A cluster is white space when its first code point is (a space never combines).
    const char32_t first = QStringView(cluster).toUcs4().value(0);
    return QChar::isSpace(first);
}

} // namespace

std::optional<QString> SearchTerms::Term::key() const
{
    const qsizetype colon = value.indexOf(u':');
    if (colon < 0)
        return std::nullopt;
    return value.left(colon).toLower();
}

QList<SearchTerms::Term> SearchTerms::split(const QString& text)
{
    QList<Term> terms;
    Term term;
    bool quoted = false;
    bool escaped = false;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qsizetype start = 0;
    while (start < text.size()) {
        qsizetype end = finder.toNextBoundary();
        if (end <= start)
            end = text.size();
        const QStringView cluster = QStringView(text).mid(start, end - start);
        start = end;
        // White space ends a term only outside quotes. The test below is on raw, so a typed ""
        // still yields a term, with an empty value.
        if (!quoted && !escaped && isWhitespace(cluster)) {
            if (!term.raw.isEmpty())
                terms.append(std::exchange(term, Term()));
            continue;
        }
        term.raw += cluster;
        // A backslash escapes only inside quotes, and only another backslash or a double quote;
        // before anything else it stays, so "a\n" keeps both characters.
        if (escaped) {
            if (cluster != u"\\" && cluster != u"\"")
                term.value += u'\\';
            term.value += cluster;
            escaped = false;
        } else if (quoted && cluster == u"\\") {
            escaped = true;
        } else if (cluster == u"\"") {
            quoted = !quoted;
        } else {
            term.value += cluster;
        }
    }
    if (escaped)
        term.value += u'\\';
    if (!term.raw.isEmpty()) {
        term.isComplete = !quoted && !escaped;
        terms.append(std::move(term));
    }
    return terms;
}

QString SearchTerms::quote(const QString& value)
{
    QString escaped = value;
    // Backslashes go first: the other way round, those put before the quotes would be doubled as
    // well.
    escaped.replace(QStringLiteral("\\"), QStringLiteral("\\\\"));
    escaped.replace(QStringLiteral("\""), QStringLiteral("\\\""));
    return u'"' + escaped + u'"';
}

std::uint32_t indexStamp(const QDateTime& date) noexcept
{
    return indexStampOfSeconds(static_cast<double>(date.toMSecsSinceEpoch()) / 1000.0);
}

std::uint32_t indexStampOfSeconds(double seconds) noexcept
{
    const auto whole = saturatingInt64(seconds);
    if (!whole || *whole < 0)
        return 0;
    return *whole > 4'294'967'295LL ? 4'294'967'295u : static_cast<std::uint32_t>(*whole);
}

} // namespace vf
