#pragma once

#include <QString>
#include <QStringList>

#include <vector>

namespace vf::Graphemes {

// The user-perceived characters of the text (extended grapheme clusters), in order.
QStringList split(const QString& text);
// Where the clusters start, in UTF-16 offsets, followed by the text's length: cluster i is
// [result[i], result[i + 1]). Agrees with `split` without making a string per cluster.
std::vector<qsizetype> boundaries(const QString& text);
int count(const QString& text);
// Whether the cluster's first code point is a letter, or a letter or number.
bool isLetter(const QString& cluster);
bool isLetterOrNumber(const QString& cluster);
bool isNumber(const QString& cluster);
// The same test for the cluster starting at `at` in `text`.
bool isLetterOrNumberAt(const QString& text, qsizetype at);

} // namespace vf::Graphemes
