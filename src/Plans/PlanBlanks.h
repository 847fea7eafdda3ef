#pragma once

#include <QString>

namespace vf {

// The text without the spaces and tabs at its ends: a line end inside a pasted name is the user's.
inline QString trimmedBlanks(const QString& text)
{
    qsizetype start = 0;
    qsizetype end = text.size();
    while (start < end && (text.at(start) == u' ' || text.at(start) == u'\t'))
        ++start;
    while (end > start && (text.at(end - 1) == u' ' || text.at(end - 1) == u'\t'))
        --end;
    return text.mid(start, end - start);
}

} // namespace vf
