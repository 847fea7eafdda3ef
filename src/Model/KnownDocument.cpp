/*
 * Gives a few file extensions a name and symbol as a fallback: the table is searched first, and a
 * type Qt recognises overrides the match.
 */
#include "Model/KnownDocument.h"

#include <QCoreApplication>

namespace vf::KnownDocument {

const QHash<QString, Kind>& kinds()
{
    // The first call translates the texts, so a translator installed later does not change them.
    static const QHash<QString, Kind> table = [] {
        QHash<QString, Kind> rows;
        rows.insert(QStringLiteral("one"), {QCoreApplication::translate("KnownDocument", "OneNote section", "Kind of file"),
                                            QStringLiteral("book.closed.fill")});
        rows.insert(QStringLiteral("onepkg"),
                    {QCoreApplication::translate("KnownDocument", "OneNote notebook package", "Kind of file"),
                     QStringLiteral("books.vertical.fill")});
        rows.insert(QStringLiteral("onetoc2"),
                    {QCoreApplication::translate("KnownDocument", "OneNote table of contents", "Kind of file"),
                     QStringLiteral("list.bullet")});
        return rows;
    }();
    return table;
}

bool isDynamic(const QMimeType& type)
{
    // Qt's default type is application/octet-stream; an invalid type does not count as dynamic.
    return type.isValid() && type.isDefault();
}

std::optional<Kind> kind(const QString& extension, const std::function<std::optional<QMimeType>()>& type)
{
    const auto found = kinds().constFind(extension.toLower());
    if (found == kinds().constEnd())
        return std::nullopt;
    // An empty callback is not called and counts as an absent type, which gives none.
    const std::optional<QMimeType> contentType = type ? type() : std::nullopt;
    // "ONE" finds the row "one": application/octet-stream returns it, text/plain gives none.
    if (!contentType || !isDynamic(*contentType))
        return std::nullopt;
    return *found;
}

} // namespace vf::KnownDocument
