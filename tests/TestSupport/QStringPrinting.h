#pragma once

#include <QString>

#include <ostream>

// Failures show a QString as its text in quotes; gtest would otherwise print it as a list of
// QChar bytes. In the global namespace, QString's own, where gtest's lookup finds it.
inline void PrintTo(const QString& text, std::ostream* out)
{
    *out << '"' << text.toStdString() << '"';
}
