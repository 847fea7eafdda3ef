#pragma once

#include "AI/AIModel.h"
#include "AI/LanguageModel.h"
#include "Plans/PlanModel.h"
#include "Platform/Error.h"

#include <QDateTime>
#include <QString>
#include <QStringList>

#include <qcoro/qcorotask.h>

#include <memory>
#include <vector>

namespace vf {

class PlanGenerator {
public:
    // What a plan is made from.
    struct Request {
        QString instruction;
        std::vector<PlanItem> items;   // in selection order
        URL baseFolder;
        QDateTime now = QDateTime::currentDateTime();   // relative dates count from here
    };

    // The plan for a request: the English rules first, the model only when it is allowed, available
    // and the rules did not read everything. The reading and checking run as one job off the calling
    // thread (a second one after a model's answer); a model's failure falls back to the rules.
    // Throws nothing but PlanError.
    static QCoro::Task<Plan> generate(Request request, bool allowModel = true,
                                      std::shared_ptr<LanguageModel> model = LanguageModel::system());

    // Up to four example requests that fit the items; English, because only English rules read them.
    static QStringList suggestions(const std::vector<PlanItem>& items);
};

// Why no plan could be made. The text of `notUnderstood` follows the model's status at the moment
// it is asked for, so a message shown later still says what the user can do then.
class PlanError final : public Error {
public:
    enum class Code { notUnderstood, nothingSelected };

    static PlanError notUnderstood(QStringList suggestions) { return PlanError(Code::notUnderstood, std::move(suggestions)); }
    static PlanError nothingSelected() { return PlanError(Code::nothingSelected, {}); }

    Code code;
    // Example requests for the selection; empty for nothingSelected.
    QStringList suggestions;

    QString errorDescription(AIModel::Status status) const;
    QString errorDescription(const LanguageModel& model = *LanguageModel::system()) const;
    QString message() const override { return errorDescription(); }

private:
    PlanError(Code code, QStringList suggestions) : code(code), suggestions(std::move(suggestions)) {}
};

} // namespace vf
