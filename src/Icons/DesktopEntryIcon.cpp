/*
 * Finds the Icon value in a desktop entry: read() fetches the text and parse() scans it line by
 * line until the first Icon key of the right group.
 */
#include "Icons/DesktopEntryIcon.h"

#include "Platform/DesktopEntry.h"

#include <QByteArray>
#include <QList>

namespace vf::DesktopEntryIcon {

std::optional<QString> parse(const QByteArray& text)
{
    bool inEntry = false;
    for (const QByteArray& raw : text.split('\n')) {
        const QByteArray line = raw.trimmed();
        if (line.isEmpty() || line.startsWith('#'))
            continue;
        if (line.startsWith('[')) {
            // Every header resets this, so keys of later groups such as "[Desktop Action New]" are
            // passed over.
            inEntry = line == "[Desktop Entry]";
            continue;
        }
        if (!inEntry)
            continue;
        const auto equals = line.indexOf('=');
        // The whole key must match, so a localized "Icon[de]" is skipped.
        if (equals < 0 || line.left(equals).trimmed() != "Icon")
            continue;
        const QString value = QString::fromUtf8(line.mid(equals + 1).trimmed());
        if (value.isEmpty())
            return std::nullopt;
        return value;
    }
    return std::nullopt;
}

std::optional<QString> read(const std::string& path)
{
    const std::optional<QByteArray> text = DesktopEntry::readText(path);
    return text ? parse(*text) : std::nullopt;
}

} // namespace vf::DesktopEntryIcon
