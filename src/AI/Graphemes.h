#pragma once

#include <QString>
#include <QStringList>

namespace vf::Graphemes {

// The user-perceived characters of the text (extended grapheme clusters), in order.
QStringList split(const QString& text);
int count(const QString& text);
// Whether the cluster's first code point is a letter, or a letter or number.
bool isLetter(const QString& cluster);
bool isLetterOrNumber(const QString& cluster);
bool isNumber(const QString& cluster);

} // namespace vf::Graphemes
