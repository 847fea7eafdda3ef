#pragma once

#include "Plans/PlanModel.h"
#include "Plans/PlanRecipe.h"
#include "Platform/URL.h"

#include <QDateTime>
#include <QString>
#include <QStringList>
#include <QTimeZone>

#include <map>
#include <optional>
#include <set>
#include <vector>

namespace vf {

// Turns a recipe into proposed operations for the items of a request: which items it speaks of,
// their new names from the name template, their folders when grouping, and the items it cannot
// place with the reason. Nothing here throws; the validator judges what comes out.
class PlanExpander {
public:
    struct Skipped {
        PlanItem item;
        QString reason;
        friend bool operator==(const Skipped&, const Skipped&) = default;
    };

    struct Output {
        std::vector<ProposedOperation> operations;   // renames, moves and trashes only
        std::vector<Skipped> skipped;
        int unaffected = 0;   // not selected, or folders passed over when grouping by kind or extension
    };

    // A piece of a name template: literal text, or a token's lowercased name without the braces.
    struct Part {
        enum class Kind : bool { text, token };
        Kind kind = Kind::text;
        QString value;
        friend bool operator==(const Part&, const Part&) = default;
    };

    // A fixed pattern in English whatever the user's language, in the time zone of the moment the
    // table was built, so every name of one plan reads the same clock.
    struct DateFormatter {
        QString pattern;
        QTimeZone zone;
        QString string(const QDateTime& date) const;
    };

    PlanExpander() = delete;

    // `baseFolder` is not consulted: target folders stay names, which the validator resolves.
    static Output expand(const PlanRecipe& recipe, const std::vector<PlanItem>& items, const URL& baseFolder);

    // The new base name (without extension) of one item; `index` counts from 1.
    static QString render(const QString& templateText, const PlanItem& item, int index, int width,
                          PlanRecipe::DateSource source);
    // The same from the template's parts, split once for a batch of items.
    static QString render(const std::vector<Part>& parts, const PlanItem& item, int index, int width,
                          PlanRecipe::DateSource source);
    // The template split into its text and its tokens.
    static std::vector<Part> parts(const QString& templateText);
    // The folder an item goes into when grouping; none without the date or camera the key needs.
    static std::optional<QString> groupName(const PlanItem& item, PlanRecipe::GroupKey key,
                                            PlanRecipe::DateSource source);

    static QStringList tokens(const QString& templateText);
    static QString normalized(const QString& templateText);
    static bool usesDate(const QString& templateText);

    // Built once, on first use from any thread; only read afterwards.
    static const std::map<QString, DateFormatter>& dateFormatters();

    // Per parent folder of the items, the lowercased names of its entries that are not among
    // the items themselves: what the new names must avoid. Folders are listed by their bytes; one
    // that cannot be listed counts as empty.
    static std::map<URL, std::set<QString>> occupiedNames(const std::vector<PlanItem>& items);

private:
    static void expandRename(const PlanRecipe::Rename& rename, const std::vector<const PlanItem*>& selected,
                             PlanRecipe::DateSource source, Output& out);
    static QString unique(const QString& base, const QString& ext, const URL& folder,
                          std::map<URL, std::set<QString>>& taken);
};

} // namespace vf
