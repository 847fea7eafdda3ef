/*
 * Chooses titles and a symbol for a destination by its case, or none for a folder.
 */
#include "Window/ResultsTitle.h"

#include "Window/Destination.h"

#include <QCoreApplication>

namespace vf {

namespace {

ResultsTitle same(const QString& title, const char* symbol)
{
    return ResultsTitle {title, title, QString::fromLatin1(symbol)};
}

} // namespace

std::optional<ResultsTitle> ResultsTitle::of(const Destination& destination)
{
    if (const auto* search = destination.searchValue()) {
        // The match is exact, case and spacing included, and ignores the search's scope; any other
        // query is shown in its own words.
        if (search->query == QLatin1String(largeFilesQuery))
            return same(QCoreApplication::translate("ResultsTitle", "Large Files"), "magnifyingglass");
        // The query "report" gives “report” in the path bar and "Search: report" as the window
        // title.
        return ResultsTitle {QCoreApplication::translate("ResultsTitle", "“%1”").arg(search->query),
                             QCoreApplication::translate("ResultsTitle", "Search: %1").arg(search->query),
                             QStringLiteral("magnifyingglass")};
    }
    if (destination.isRecents())
        return same(QCoreApplication::translate("ResultsTitle", "Recents"), "clock");
    if (destination.isDuplicates())
        return same(QCoreApplication::translate("ResultsTitle", "Duplicates"), "square.on.square");
    return std::nullopt;
}

} // namespace vf
