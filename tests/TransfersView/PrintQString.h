#pragma once

#include <QString>

#include <ostream>

// Texts read as text in failure messages.
inline void PrintTo(const QString& text, std::ostream* out)
{
    *out << '"' << text.toStdString() << '"';
}
