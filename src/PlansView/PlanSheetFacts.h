#pragma once

#include "Plans/PlanModel.h"
#include "Platform/URL.h"

#include <QString>

#include <set>
#include <unordered_map>
#include <unordered_set>

namespace vf {

// What the review sheet knows of a plan's places, read once per reviewed plan: the identity key
// of every source, destination and destination folder, the destinations something already
// occupies, and the steps whose destination is their own item (a change of letter case on a
// disk that ignores it). Places are told apart by their bytes, so two names that show alike
// stay two places.
struct PlanSheetFacts {
    std::unordered_map<URL, QString> keys;
    std::unordered_set<URL> taken;
    std::set<int> ownPlace;

    // The key read for the URL, else its lexically folded path.
    QString placeKey(const URL& url) const;
    // The step's destination is held by another item than the one it moves.
    bool occupied(const PlanStep& step) const;

    // Blocking: reads the disk (never changes it); run off the main thread.
    static PlanSheetFacts of(const Plan& plan);
};

// Switches the step with `id` among the plan's runnable steps and whatever depends on it: off
// takes the steps that needed its place with it, on brings back the steps that vacate its
// destination, and each new folder stays on exactly while an enabled move goes into it. False,
// and nothing changed, when no runnable step has that id.
bool switchStep(Plan& plan, const PlanSheetFacts& facts, int id, bool on);

} // namespace vf
