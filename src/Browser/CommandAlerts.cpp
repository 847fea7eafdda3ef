#include "Browser/CommandAlerts.h"

#include "Files/RemovalVolume.h"
#include "Platform/Error.h"

#include <QCoreApplication>

namespace vf {

CommandAlerts::Failure CommandAlerts::failure(URL url, const std::exception_ptr& error)
{
    QString reason;
    try {
        if (error)
            std::rethrow_exception(error);
    } catch (const Error& e) {
        reason = e.message();
    } catch (const std::exception& e) {
        reason = QString::fromLocal8Bit(e.what());
    } catch (...) {
        reason = QCoreApplication::translate("CommandAlerts", "An unknown error occurred.");
    }
    return Failure {std::move(url), std::move(reason)};
}

Alert CommandAlerts::errorAlert(const std::exception_ptr& error)
{
    try {
        if (error)
            std::rethrow_exception(error);
    } catch (const RemovalVolume::Refusal& refusal) {
        return Alert {refusal.errorDescription(), refusal.recoverySuggestion(), {}};
    } catch (...) {
    }
    return Alert {failure(URL(), error).reason, QString(), {}};
}

} // namespace vf
