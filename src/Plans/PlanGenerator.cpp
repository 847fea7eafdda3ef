#include "Plans/PlanGenerator.h"

#include "Model/ContentTypeConformance.h"
#include "Plans/ModelPlanner.h"
#include "Plans/PlanRules.h"
#include "Plans/PlanValidator.h"
#include "Support/OwnThread.h"

#include <QCoreApplication>
#include <QSet>

namespace vf {

namespace {

QString tr(const char* text, const char* comment = nullptr)
{
    return QCoreApplication::translate("PlanGenerator", text, comment);
}

bool conformsTo(const PlanItem& item, AbstractContentType abstract)
{
    return item.contentType && conforms(ContentType::of(*item.contentType), abstract);
}

// What the rules made of a request, and the plan when no model is to be asked.
struct RulesOutcome {
    std::optional<PlanRules::Result> rules;
    std::optional<Plan> plan;
};

std::optional<Plan> fromRules(const PlanGenerator::Request& request, const std::optional<PlanRules::Result>& rules)
{
    if (!rules)
        return std::nullopt;
    return PlanValidator::validate(rules->recipe, request, Plan::Source::rules);
}

// Blocking: the rules and, unless the model is to be asked, the plan from them.
RulesOutcome byRules(const PlanGenerator::Request& request, bool modelUsable)
{
    RulesOutcome outcome {PlanRules::recipe(request.instruction, request.now), std::nullopt};
    const bool needsModel = !outcome.rules || !outcome.rules->fullyUnderstood;
    if (!(modelUsable && needsModel))
        outcome.plan = fromRules(request, outcome.rules);
    return outcome;
}

// Blocking: the model's answer checked as a plan; the rules' recipe when the model gave nothing.
std::optional<Plan> byModel(const PlanGenerator::Request& request, const std::optional<ModelPlanner::Answer>& answer,
                            const std::optional<PlanRules::Result>& rules)
{
    if (answer) {
        if (const auto* recipe = std::get_if<PlanRecipe>(&*answer))
            return PlanValidator::validate(*recipe, request, Plan::Source::model);
        if (const auto* operations = std::get_if<ModelPlanner::Explicit>(&*answer))
            return PlanValidator::validate(operations->operations, request, Plan::Source::model, operations->summary);
    }
    return fromRules(request, rules);
}

QCoro::Task<std::optional<ModelPlanner::Answer>> askModel(PlanGenerator::Request request,
                                                          std::shared_ptr<LanguageModel> model)
{
    try {
        QCoro::Task<ModelPlanner::Answer> asking = ModelPlanner::plan(std::move(request), std::move(model));
        co_return co_await std::move(asking);
    } catch (...) {
        // Whatever ended the request (its limit, cancellation, the model's own error), the rules
        // decide as if the model had not been asked.
        co_return std::nullopt;
    }
}

} // namespace

QCoro::Task<Plan> PlanGenerator::generate(Request request, bool allowModel, std::shared_ptr<LanguageModel> model)
{
    if (request.items.empty())
        throw PlanError::nothingSelected();
    const bool modelUsable = allowModel && model && AIModel::status(*model) == AIModel::Status::available;
    auto reading = [request, modelUsable] { return byRules(request, modelUsable); };
    RulesOutcome outcome = co_await OwnThread::run(std::move(reading));
    if (outcome.plan)
        co_return std::move(*outcome.plan);
    if (modelUsable) {   // the rules left something unread
        QCoro::Task<std::optional<ModelPlanner::Answer>> asking = askModel(request, model);
        const std::optional<ModelPlanner::Answer> answer = co_await std::move(asking);
        auto checking = [request, answer, rules = outcome.rules] { return byModel(request, answer, rules); };
        std::optional<Plan> plan = co_await OwnThread::run(std::move(checking));
        if (plan)
            co_return std::move(*plan);
    }
    throw PlanError::notUnderstood(suggestions(request.items));
}

QStringList PlanGenerator::suggestions(const std::vector<PlanItem>& items)
{
    if (items.empty())
        return {};
    bool photo = false;
    bool screenshot = false;
    bool spaced = false;
    int pdfs = 0;
    QSet<QString> extensions;
    for (const PlanItem& item : items) {
        photo = photo || (item.captureDate && conformsTo(item, AbstractContentType::image));
        // Exact case: the system names its screenshots so, and "screenshot" is a word of any name.
        screenshot = screenshot || item.name.startsWith(u"Screenshot") || item.name.startsWith(u"Screen Shot");
        spaced = spaced || item.name.contains(u' ');
        pdfs += conformsTo(item, AbstractContentType::pdf) ? 1 : 0;
        extensions.insert(item.ext().toLower());   // empty for folders and names without one
    }
    // Not translated: they are requests for the English rules, shown to be clicked.
    QStringList out;
    if (photo)
        out.append(QStringLiteral("Rename these photos by date taken"));
    if (screenshot)
        out.append(QStringLiteral("Move screenshots older than 30 days into an Archive folder"));
    if (items.size() >= 3)
        out.append(pdfs >= 2 ? QStringLiteral("Group these PDFs into folders by year")
                             : QStringLiteral("Group into folders by year"));
    if (extensions.size() >= 3)
        out.append(QStringLiteral("Group into folders by kind"));
    if (spaced)
        out.append(QStringLiteral("Lowercase names and replace spaces with dashes"));
    return out.mid(0, 4);
}

QString PlanError::errorDescription(AIModel::Status status) const
{
    using Status = AIModel::Status;
    if (code == Code::nothingSelected)
        return tr("Select the files you want to change first.");
    switch (status) {
    case Status::available:
        return tr("VellFiles couldn’t turn this request into file operations. Try rephrasing it.");
    case Status::deviceNotEligible:
        return tr("VellFiles’s built-in rules don’t cover this request. Try describing it like “rename these photos by "
                  "date taken” or “move PDFs into a folder named Invoices”.",
                  "Keep the quoted examples in English: the built-in rules only understand English requests");
    case Status::appleIntelligenceNotEnabled:
        return tr("VellFiles’s built-in rules don’t cover this request. Turn on the on-device model to plan anything "
                  "you can describe.");
    case Status::modelNotReady:
    case Status::unsupportedLanguage:
    case Status::disabled:
        break;
    }
    return tr("VellFiles’s built-in rules don’t cover this request. ", "Followed by why the on-device model can’t be used")
         + AIModel::explanation(status).value_or(QString());
}

QString PlanError::errorDescription(const LanguageModel& model) const
{
    // Only the message that depends on it reads the status.
    return errorDescription(code == Code::nothingSelected ? AIModel::Status::available : AIModel::status(model));
}

} // namespace vf
