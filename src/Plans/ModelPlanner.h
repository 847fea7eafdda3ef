#pragma once

#include "AI/Calendar.h"
#include "AI/GeneratedContent.h"
#include "AI/LanguageModel.h"
#include "AI/Schema.h"
#include "Plans/PlanGenerator.h"
#include "Plans/PlanModel.h"
#include "Plans/PlanRecipe.h"

#include <QDateTime>
#include <QString>

#include <memory>
#include <variant>
#include <vector>

namespace vf {

// Asks a language model for a plan when the built-in rules could not read the instruction: one
// recipe for all matching items, or operations item by item. Keeps nothing between calls.
namespace ModelPlanner {

// Items written into the prompt; also the highest item number an operation may name.
inline constexpr int maxListedItems = 40;
// Seconds the model may take before its answer counts as a failure.
inline constexpr double timeLimit = 25;
inline constexpr int maxResponseTokens = 1200;

struct Explicit {
    std::vector<ProposedOperation> operations;   // in the model's order
    QString summary;
    friend bool operator==(const Explicit&, const Explicit&) = default;
};
struct Unsupported {
    friend bool operator==(const Unsupported&, const Unsupported&) = default;
};
using Answer = std::variant<PlanRecipe, Explicit, Unsupported>;

// The "FilePlan" answer schema. Throws SchemaError when it cannot be built.
GenerationSchema schema();
// What the model is told before the prompt.
QString instructions(const PlanGenerator::Request& request, const Calendar& calendar = Calendar::current());
// The numbered item list of the prompt: at most maxListedItems lines and one for the rest.
QString listing(const std::vector<PlanItem>& items, const QDateTime& now, const Calendar& calendar = Calendar::current());
QString prompt(const PlanGenerator::Request& request, const Calendar& calendar = Calendar::current());
// The model's answer as a plan answer; unusable parts are dropped, never thrown.
Answer decode(const GeneratedContent& content, const std::vector<PlanItem>& items, const QDateTime& now,
              const Calendar& calendar = Calendar::current());

// The whole exchange, bounded by `seconds`. Throws what the model throws, SchemaError, or
// Deadline::Expired; the pending answer is cancelled when the limit passes.
QCoro::Task<Answer> plan(PlanGenerator::Request request, std::shared_ptr<LanguageModel> model = LanguageModel::system(),
                         double seconds = timeLimit);

} // namespace ModelPlanner

} // namespace vf
