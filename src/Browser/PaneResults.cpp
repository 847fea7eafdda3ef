/*
 * Builds the status line for search results and makes room for the location column in the list.
 * makeRoomForWhere saves the current widths before narrowing the columns, and restoreColumns puts
 * them back, so the two are called as a pair on the same outline.
 */
#include "Browser/PaneResults.h"

#include "Browser/PaneOutline.h"
#include "Platform/Plural.h"

#include <QCoreApplication>
#include <QLocale>

namespace vf {

namespace {

const QString locationColumn = QStringLiteral("location");

const std::pair<const char*, double> narrowed[] = {
    {"modified", PaneResults::dateWidth},
    {"created", PaneResults::dateWidth},
    {"kind", PaneResults::kindWidth},
};

} // namespace

bool PaneResults::supports(BrowserViewMode mode)
{
    return mode == BrowserViewMode::list || mode == BrowserViewMode::grid || mode == BrowserViewMode::gallery;
}

QStringList PaneResults::status(std::int64_t shown) const
{
    if (const auto* summary = std::get_if<Summary>(&tally)) {
        if (summary->text.isEmpty())
            return {};
        return {summary->text};
    }
    const std::int64_t total = std::get<Matched>(tally).total;
    // With 50 shown of 300 found the line reads “Top 50 of 300 results”. The clamp to INT32_MAX
    // affects only the choice of plural form, not the number printed.
    if (shown < total)
        return {QCoreApplication::translate("PaneResults", "Top %1 of %2 results", "plural", int(std::min<std::int64_t>(shown, INT32_MAX)))
                    .arg(QLocale().toString(qlonglong(shown)))
                    .arg(total)};
    return {plural(shown, QCoreApplication::translate("PaneResults", "%1 result"),
                   QCoreApplication::translate("PaneResults", "%1 results"))
                .arg(shown)};
}

void PaneResults::makeRoomForWhere(PaneOutline& outline)
{
    // A second call before restoreColumns would save the narrowed widths, 130 and 120, as the ones
    // to restore.
    widthsBefore.clear();
    for (const auto& [identifier, width] : narrowed) {
        const QString id = QString::fromLatin1(identifier);
        if (const auto before = outline.columnWidth(id))
            widthsBefore.emplace_back(id, *before);
    }
    for (const auto& [identifier, width] : narrowed) {
        const QString id = QString::fromLatin1(identifier);
        if (outline.columnWidth(id))
            outline.setColumnWidth(id, width);
    }
    outline.setColumnHidden(locationColumn, false);
}

void PaneResults::restoreColumns(PaneOutline& outline)
{
    outline.setColumnHidden(locationColumn, true);
    for (const auto& [identifier, width] : widthsBefore) {
        // A column that the outline no longer has is skipped.
        if (outline.columnWidth(identifier))
            outline.setColumnWidth(identifier, width);
    }
    // Emptied so that a repeated restore cannot overwrite widths set later.
    widthsBefore.clear();
}

} // namespace vf
