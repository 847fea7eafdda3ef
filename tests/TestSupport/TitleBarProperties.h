/*
 * Runs xprop on one window id, waits for it to end and parses the printed lines into two strings
 * that tests can compare and print, so each value is a snapshot of the moment of the call.
 */
#pragma once

#include "Platform/WindowTitleBar.h"

#include <QProcess>
#include <QString>
#include <QStringList>

namespace vf::test {

// The title bar properties of an X11 window as a real client (xprop) reads them: the variant
// ("dark", "light") and the colour scheme's path, each empty when unset.
struct TitleBarProperties {
    QString variant;
    QString scheme;
    bool operator==(const TitleBarProperties&) const = default;
    std::string described() const { return "variant \"" + variant.toStdString() + "\", scheme \"" + scheme.toStdString() + '"'; }
};

inline TitleBarProperties titleBarProperties(unsigned long window)
{
    QProcess process;
    process.start(QStringLiteral("xprop"), {QStringLiteral("-id"), QString::number(window),
                                            QString::fromLatin1(WindowTitleBar::themeVariantProperty),
                                            QString::fromLatin1(WindowTitleBar::colorSchemeProperty)});
    // A timeout, or an xprop that can't be started, comes back as a marker text in the variant, so
    // it isn't mistaken for unset properties.
    if (!process.waitForFinished(10'000))
        return {QStringLiteral("<xprop did not answer>"), {}};
    TitleBarProperties seen;
    for (const QString& line : QString::fromUtf8(process.readAllStandardOutput()).split(QLatin1Char('\n'))) {
        const qsizetype equals = line.indexOf(QLatin1String(" = \""));
        if (equals < 0 || !line.endsWith(QLatin1Char('"')))
            continue;
        // The separator takes four characters and the closing quote one. For P(STRING) = "dark"
        // the size is 18 and equals is 9, so this takes 18 - 9 - 5 = 4 characters from 13: dark.
        const QString value = line.mid(equals + 4, line.size() - equals - 5);
        // The type in parentheses is part of the match: a property stored under another type
        // counts as unset.
        if (line.startsWith(QLatin1String(WindowTitleBar::themeVariantProperty) + QLatin1String("(UTF8_STRING)")))
            seen.variant = value;
        else if (line.startsWith(QLatin1String(WindowTitleBar::colorSchemeProperty) + QLatin1String("(STRING)")))
            seen.scheme = value;
    }
    return seen;
}

} // namespace vf::test
