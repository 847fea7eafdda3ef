#pragma once

#include <QString>

namespace vf {

// Typed text without the white space at its ends: spaces (any space separator) and tabs; line
// breaks stay. What the search field and the palette treat as the query.
inline QString trimmedTypedText(const QString& text)
{
    const auto blank = [](QChar c) { return c == QLatin1Char('\t') || c.category() == QChar::Separator_Space; };
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end && blank(text[begin]))
        ++begin;
    while (end > begin && blank(text[end - 1]))
        --end;
    return text.mid(begin, end - begin);
}

} // namespace vf
