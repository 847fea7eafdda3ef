/*
 * Works out which steps of a plan depend on one another through the places they use, so that
 * switching one step adjusts the others. of() reads the disk once and records path keys and
 * occupied destinations; switchStep() then works from those facts alone. It sets the chosen step,
 * follows the chain of places freed or needed, and last recomputes the new folders. The facts must
 * come from the same plan, because they are looked up by its URLs and step ids.
 */
#include "PlansView/PlanSheetFacts.h"

#include "Plans/PlanValidator.h"
#include "Platform/LosslessText.h"
#include "Transfers/TransferEngine.h"

#include <algorithm>
#include <vector>

namespace vf {

QString PlanSheetFacts::placeKey(const URL& url) const
{
    // of() records the places of plan.steps, so the fallback serves URLs from elsewhere.
    if (const auto found = keys.find(url); found != keys.end())
        return found->second;
    return losslessText(url.lexicallyStandardized().path());
}

bool PlanSheetFacts::occupied(const PlanStep& step) const
{
    // Moving a.txt to an existing b.txt counts as occupied; renaming photo.JPG to photo.jpg on a
    // disk that ignores case does not, since the step is in ownPlace.
    return step.destination && taken.contains(*step.destination) && !ownPlace.contains(step.id);
}

PlanSheetFacts PlanSheetFacts::of(const Plan& plan)
{
    PlanSheetFacts facts;
    const auto record = [&facts](const URL& url) {
        // Steps often share a folder, and this keeps its key from being worked out again.
        if (!facts.keys.contains(url))
            facts.keys.emplace(url, PlanValidator::key(url));
    };
    for (const PlanStep& step : plan.steps) {
        if (step.source)
            record(*step.source);
        if (step.destination) {
            record(*step.destination);
            // followMoves() compares destination folders, so their keys are needed too.
            record(step.destination->deletingLastPathComponent());
        }
    }
    for (const PlanStep& step : plan.steps) {
        if (!step.destination || !TransferEngine::exists(*step.destination))
            continue;
        facts.taken.insert(*step.destination);
        if (step.source && PlanValidator::sameItem(*step.destination, *step.source))
            facts.ownPlace.insert(step.id);
    }
    return facts;
}

namespace {

// Off: every enabled step that waits for a place this one gives up goes off too, and so on.
void switchOffDependents(Plan& plan, const PlanSheetFacts& facts, const PlanStep& first)
{
    std::vector<QString> work;
    // Say step 1 moves b to c and step 2 moves a to the occupied b. Switching step 1 off puts b in
    // the list, step 2 goes off because b stays held, and a is looked at next.
    work.push_back(first.source ? facts.placeKey(*first.source) : QString());
    while (!work.empty()) {
        const QString key = work.back();
        work.pop_back();
        for (PlanStep& step : plan.steps) {
            if (!step.isEnabled || !step.destination || facts.placeKey(*step.destination) != key
                || !facts.occupied(step))
                continue;
            // A step goes off at most once and is skipped afterwards, so even a ring such as a to
            // b and b to a ends.
            step.isEnabled = false;
            if (step.source)
                work.push_back(facts.placeKey(*step.source));
        }
    }
}

// On: the switched-off steps that free this step's place come back, and so on.
void switchOnPrerequisites(Plan& plan, const PlanSheetFacts& facts, const PlanStep& first)
{
    std::vector<QString> work;
    // With the same two steps, switching step 2 on looks for switched-off steps that leave b, and
    // step 1 comes back. A free destination needs no help, so nothing is queued.
    if (facts.occupied(first))
        work.push_back(facts.placeKey(*first.destination));
    while (!work.empty()) {
        const QString key = work.back();
        work.pop_back();
        for (PlanStep& step : plan.steps) {
            // A step with a problem stays off even if it would free the place.
            if (step.isEnabled || step.problem || !step.source || facts.placeKey(*step.source) != key)
                continue;
            step.isEnabled = true;
            if (facts.occupied(step))
                work.push_back(facts.placeKey(*step.destination));
        }
    }
}

// A new folder is made exactly while a move goes into it or into a folder inside it.
void followMoves(Plan& plan, const PlanSheetFacts& facts)
{
    std::vector<QString> targets;
    for (const PlanStep& step : plan.steps) {
        if (step.kind == PlanStep::Kind::move && step.isEnabled && step.destination)
            targets.push_back(facts.placeKey(step.destination->deletingLastPathComponent()));
    }
    for (PlanStep& step : plan.steps) {
        if (step.kind != PlanStep::Kind::createFolder)
            continue;
        const QString folder = step.destination ? facts.placeKey(*step.destination) : QString();
        // The added slash keeps the match to whole names: for folder /p/New, the target
        // /p/New/2024 counts and /p/Newer does not. Without enabled moves there are no targets,
        // and each new folder goes off.
        step.isEnabled = std::ranges::any_of(targets, [&folder](const QString& target) {
            return target == folder || target.startsWith(folder + u'/');
        });
    }
}

} // namespace

bool switchStep(Plan& plan, const PlanSheetFacts& facts, int id, bool on)
{
    const auto found = std::ranges::find(plan.steps, id, &PlanStep::id);
    if (found == plan.steps.end())
        return false;
    // Set before the cascade, whose isEnabled checks then pass over this step.
    found->isEnabled = on;
    // A copy: the cascade rewrites the steps it walks.
    const PlanStep switched = *found;
    if (on)
        switchOnPrerequisites(plan, facts, switched);
    else
        switchOffDependents(plan, facts, switched);
    // Runs last because the cascades change which moves are enabled. It also overrides a direct
    // click on a new-folder step.
    followMoves(plan, facts);
    return true;
}

} // namespace vf
