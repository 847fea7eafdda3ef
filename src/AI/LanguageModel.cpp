#include "AI/LanguageModel.h"

#include <QCoreApplication>

namespace vf {

QString GenerationError::message() const
{
    if (!description.isEmpty())
        return description;
    return QCoreApplication::translate("AIModel", "The on-device model couldn’t answer.");
}

std::shared_ptr<LanguageModel> LanguageModel::system()
{
    static const std::shared_ptr<LanguageModel> model = std::make_shared<NoModel>();
    return model;
}

namespace {
GenerationError unavailable()
{
    return GenerationError(GenerationError::Code::other,
                           QCoreApplication::translate("AIModel", "This computer doesn’t have an on-device language model."));
}
} // namespace

QCoro::Task<std::optional<int>> NoModel::tokenCount(QString)
{
    co_return std::nullopt;
}

QCoro::Task<QString> NoModel::respond(LanguageModelRequest, CancelToken)
{
    throw unavailable();
    // Never reached, but it makes this function a coroutine: the error is kept in the task and
    // comes out when the caller awaits it, not at the call.
    co_return QString();
}

QCoro::Task<GeneratedContent> NoModel::streamResponse(LanguageModelRequest,
                                                      std::function<void(const GeneratedContent&)>, CancelToken)
{
    throw unavailable();
    co_return GeneratedContent();
}

} // namespace vf
