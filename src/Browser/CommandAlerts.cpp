/*
 * Turns a caught exception into text for the user by rethrowing it and catching it by type. The
 * alert form gives refusals and Trash errors their own wording and hands anything else to the
 * plain failure form, whose reason becomes the message.
 */
#include "Browser/CommandAlerts.h"

#include "FileOps/FileOps+Trash.h"
#include "Files/RemovalVolume.h"
#include "Platform/Error.h"

#include <QCoreApplication>

namespace vf {

namespace {

// The item and the action in the message, why in the text below it.
Alert trashAlert(const URL& item, QString reason)
{
    return Alert {QCoreApplication::translate("CommandAlerts", "“%1” couldn’t be moved to the Trash.")
                      .arg(displayString(item.lastPathComponent())),
                  std::move(reason), {}};
}

} // namespace

CommandAlerts::Failure CommandAlerts::failure(URL url, const std::exception_ptr& error)
{
    QString reason;
    try {
        // Rethrowing a null pointer is undefined behaviour, so a null error skips the throw and
        // leaves the reason empty.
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
    } catch (const FileOps::TrashFailed& failed) {
        return trashAlert(failed.item, failed.reason());
    } catch (const FileOps::HoldsADisk& disk) {
        // Without a path there is no item to name, so control drops to the general alert at the
        // end.
        if (!disk.disk.path().empty())
            return trashAlert(disk.disk, disk.message());
    } catch (...) {
    }
    return Alert {failure(URL(), error).reason, QString(), {}};
}

} // namespace vf
