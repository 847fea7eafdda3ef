#pragma once

#include "AI/Calendar.h"
#include "Plans/PlanRecipe.h"

#include <QDateTime>
#include <QString>

#include <chrono>
#include <optional>

namespace vf {

// Reads a typed English instruction into a recipe with fixed patterns and the search grammar,
// without a model. It never looks at items or the disk: the same text at the same `now` always
// gives the same answer. Pure; any thread.
class PlanRules {
public:
    struct Result {
        PlanRecipe recipe;
        // Every word the grammar left over is explained by the chosen rule or is a filler word.
        bool fullyUnderstood = false;
        friend bool operator==(const Result&, const Result&) = default;
    };

    // Some patterns backtrack quadratically on long text that fits none of their splits (a
    // pasted 20 KB text took seconds): one deadline covers every pattern of a call, and a match
    // it stops counts as no match. Longer instructions are cut first.
    struct Limits {
        std::chrono::steady_clock::duration budget = std::chrono::milliseconds(500);
        qsizetype maxLength = 2000;
    };

    PlanRules() = delete;

    // None when no rule yields an action, including a rename that forms no name template.
    static std::optional<Result> recipe(const QString& instruction, const QDateTime& now = QDateTime::currentDateTime(),
                                        const Calendar& calendar = Calendar::current());
    static std::optional<Result> recipe(const QString& instruction, const QDateTime& now, const Calendar& calendar,
                                        const Limits& limits);
};

} // namespace vf
