#pragma once

#include "Plans/PlanModel.h"
#include "Plans/PlanRecipe.h"
#include "Platform/URL.h"

#include <QString>

#include <array>
#include <chrono>
#include <cstdint>
#include <expected>
#include <optional>
#include <vector>

namespace vf {

// The rules of the batch-rename sheet: one mode with its fields, turned into a new name for every
// selected item. They refuse a whole batch only for a regular expression that does not compile
// or runs too long; every other difficulty is the validator's to turn into a refused step.
struct RenameRules {
    enum class Mode : std::uint8_t { replace = 0, add = 1, format = 2, changeCase = 3 };

    struct Problem {
        QString message;
        friend bool operator==(const Problem&, const Problem&) = default;
    };

    Mode mode = Mode::replace;
    QString find {};
    QString replacement {};   // a template with "$1" group references when useRegex is on
    bool useRegex = false;
    bool matchCase = false;
    QString addition {};
    bool addAtEnd = true;
    QString templateText = QStringLiteral("{name} {n}");
    int startNumber = 1;
    PlanRecipe::NameTransform transform = PlanRecipe::NameTransform::titlecase;
    bool includeExtension = false;

    static constexpr int startMin = 0;
    static constexpr int startMax = 999'999;
    // For all regular-expression matching of one call, over every name together.
    static constexpr std::chrono::milliseconds regexBudget {500};

    // In the order of the sheet's mode selector.
    static const std::array<Mode, 4>& allModes();
    static std::optional<Mode> modeFromRawValue(int raw);
    // The mode's label, also the plan's instruction and interpretation.
    static QString title(Mode mode);
    static int clampedStart(int start) noexcept;

    // Whether the rule sees whole names; the format mode always keeps extensions.
    bool changesExtensions() const noexcept;

    // One new name per item, in order. Neither unique nor checked against the name rules.
    std::expected<std::vector<QString>, Problem> names(const std::vector<PlanItem>& items) const;
    // The new names as a validated plan of renames, chains allowed so names can swap.
    std::expected<Plan, Problem> plan(const std::vector<PlanItem>& items, const URL& baseFolder) const;

    friend bool operator==(const RenameRules&, const RenameRules&) = default;
};

} // namespace vf
