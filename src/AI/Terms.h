#pragma once

#include <QSet>
#include <QString>
#include <QStringList>

#include <cstdint>

namespace vf {

// The keyword vocabulary: words, folding, English stop words, a light suffix stemmer and a
// 32-bit term hash. "Characters" here are grapheme clusters, each classified by its first code
// point, so a decomposed "Résumé" is one word.
namespace Terms {

// Maximal runs of letters and numbers, as typed (case and accents kept).
QStringList words(const QString& text);
// Case- and accent-insensitive folding without a locale.
QString fold(const QString& text);
// Folded words of two or more characters (or one digit), stop words dropped, stemmed.
QStringList normalize(const QString& text);
QString stem(const QString& word);
// FNV-1a over the term's UTF-8 bytes.
std::uint32_t hash(const QString& term);
const QSet<QString>& stopwords();

// The same operations taken cluster by cluster through ICU whatever the text. The ones above
// take shortcuts for plain ASCII and must always agree with these.
namespace Clusterwise {
QStringList words(const QString& text);
QStringList normalize(const QString& text);
QString stem(const QString& word);
} // namespace Clusterwise

} // namespace Terms

} // namespace vf
