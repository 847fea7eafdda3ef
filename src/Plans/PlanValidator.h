#pragma once

#include "Plans/PlanGenerator.h"
#include "Plans/PlanModel.h"
#include "Plans/PlanRecipe.h"

#include <QString>

#include <expected>
#include <vector>

namespace vf {

// Turns proposed operations into a reviewable plan: each becomes a runnable step or a refused one
// with a sentence for the user. Reads the disk, never changes it; safe on any thread.
class PlanValidator {
public:
    struct Problem {
        QString message;
        friend bool operator==(const Problem&, const Problem&) = default;
    };

    // With `allowChains`, a rename may take a name another rename of the plan gives up, in any
    // order; a chain whose end keeps its name is left out as a whole.
    static Plan validate(const std::vector<ProposedOperation>& operations, const PlanGenerator::Request& request,
                         Plan::Source source, const QString& interpretation, bool allowChains = false,
                         bool keepExtensions = true);
    // The same over items the caller keeps: no request is made of their copies.
    static Plan validate(const std::vector<ProposedOperation>& operations, const QString& instruction,
                         const std::vector<PlanItem>& items, const URL& baseFolder, Plan::Source source,
                         const QString& interpretation, bool allowChains = false, bool keepExtensions = true);
    // The recipe expanded over the request's items and validated; its title is the plan's
    // interpretation, and items the expander could not place follow as refused steps.
    static Plan validate(const PlanRecipe& expanding, const PlanGenerator::Request& request, Plan::Source source);

    // The text by which plan code compares locations: the standardized path, each name folded
    // when its folder looks names up without regard to case (vfat, exfat, casefold folders) and
    // kept byte for byte otherwise. Names that are not UTF-8 are carried losslessly.
    static QString key(const URL& url);
    // Both exist (without following a final link) and are one object: same device and inode.
    static bool sameItem(const URL& a, const URL& b);
    // `a` lies strictly inside `b`, compared through their keys.
    static bool isInside(const URL& a, const URL& b);
    // Why a proposed name cannot be used, or nothing.
    static std::optional<QString> nameProblem(const QString& name);
    static std::expected<URL, Problem> resolveFolder(const QString& text, const URL& base, const QString& instruction);
    // The instruction mentions `name` as a word of its own (case ignored).
    static bool names(const QString& text, const QString& name);
};

} // namespace vf
