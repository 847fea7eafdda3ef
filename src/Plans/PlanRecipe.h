#pragma once

#include "AI/SearchFilter.h"

#include <QString>

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <variant>
#include <vector>

namespace vf {

// One action over the selected items that a filter picks; the rules and the model planner make
// them, the expander turns them into operations.
struct PlanRecipe {
    enum class GroupKey : std::uint8_t { year, month, day, kind, extension, camera };
    enum class DateSource : std::uint8_t { taken, created, modified, best };
    enum class NameTransform : std::uint8_t {
        lowercase,
        uppercase,
        titlecase,
        spacesToDashes,
        spacesToUnderscores,
        removeSpaces,
    };

    struct Rename {
        QString templateText;
        std::vector<NameTransform> transforms;
        friend bool operator==(const Rename&, const Rename&) = default;
    };
    struct Move {
        QString folder;
        friend bool operator==(const Move&, const Move&) = default;
    };
    struct Group {
        GroupKey by = GroupKey::year;
        std::optional<QString> inside;
        friend bool operator==(const Group&, const Group&) = default;
    };
    struct Trash {
        friend bool operator==(const Trash&, const Trash&) = default;
    };
    using Action = std::variant<Rename, Move, Group, Trash>;

    Action action;
    SearchFilter filter {};
    DateSource dateSource = DateSource::best;

    friend bool operator==(const PlanRecipe&, const PlanRecipe&) = default;
    std::size_t hash() const noexcept;

    // The one line that tells the user what the recipe does and to which items; the plan's
    // interpretation. Built in the current locale each time it is asked for; any thread.
    QString title() const;
    // Tokens as words, other text as written: "{year}-{month} {name}" reads "year-month name".
    static QString readable(const QString& templateText);
    // `date` is the date word ("date taken"); kind, extension and camera ignore it.
    static QString groupDescription(GroupKey key, const std::optional<QString>& date,
                                    const std::optional<QString>& inside);
    // Which items the filter picks, as in "images named “Screenshot”"; none when it describes
    // nothing. Content queries and keywords are not described.
    static std::optional<QString> describe(const SearchFilter& filter);
};

// Raw values are the case names, exactly; anything else gives none.
QString rawValue(PlanRecipe::GroupKey key);
QString rawValue(PlanRecipe::DateSource source);
QString rawValue(PlanRecipe::NameTransform transform);
std::optional<PlanRecipe::GroupKey> groupKeyFromRawValue(const QString& raw);
std::optional<PlanRecipe::DateSource> dateSourceFromRawValue(const QString& raw);
std::optional<PlanRecipe::NameTransform> nameTransformFromRawValue(const QString& raw);

// In declaration order, the order of the rename sheet's menu.
const std::array<PlanRecipe::GroupKey, 6>& allGroupKeys();
const std::array<PlanRecipe::DateSource, 4>& allDateSources();
const std::array<PlanRecipe::NameTransform, 6>& allNameTransforms();

// The transform on one name. Case changes use Qt's locale-free Unicode mappings, so a name reads
// the same whatever the user's language; lone surrogates (bytes that were not UTF-8) pass through.
QString apply(PlanRecipe::NameTransform transform, const QString& name);
// The short label of a transform, translated.
QString title(PlanRecipe::NameTransform transform);

} // namespace vf

template<>
struct std::hash<vf::PlanRecipe> {
    std::size_t operator()(const vf::PlanRecipe& recipe) const noexcept { return recipe.hash(); }
};
