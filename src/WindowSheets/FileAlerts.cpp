#include "WindowSheets/FileAlerts.h"

#include "Platform/Error.h"
#include "Platform/Plural.h"
#include "WindowSheets/SheetPresenter.h"

#include <QCoreApplication>
#include <QPointer>
#include <QWidget>

namespace vf::FileAlerts {
namespace {

constexpr std::size_t kListed = 5;

QString tr(const char* text, const char* note = nullptr)
{
    return QCoreApplication::translate("FileAlerts", text, note);
}

} // namespace

Failure Failure::of(const URL& url, const Error& error)
{
    return Failure{url, error.message()};
}

QString message(FailedAction action, const QString& name)
{
    switch (action) {
    case FailedAction::delete_:
        return tr("“%1” couldn’t be deleted.").arg(name);
    case FailedAction::putBack:
        return tr("“%1” couldn’t be put back.").arg(name);
    case FailedAction::open:
        return tr("“%1” couldn’t be opened.").arg(name);
    case FailedAction::download:
        return tr("“%1” couldn’t be downloaded.").arg(name);
    case FailedAction::removeDownload:
        return tr("“%1” couldn’t have its download removed.").arg(name);
    }
    return {};
}

QString message(FailedAction action, std::int64_t count)
{
    const QString n = QString::number(count);
    switch (action) {
    case FailedAction::delete_:
        return plural(count, tr("%1 item couldn’t be deleted.", "plural"), tr("%1 items couldn’t be deleted.", "plural")).arg(n);
    case FailedAction::putBack:
        return plural(count, tr("%1 item couldn’t be put back.", "plural"), tr("%1 items couldn’t be put back.", "plural")).arg(n);
    case FailedAction::open:
        return plural(count, tr("%1 item couldn’t be opened.", "plural"), tr("%1 items couldn’t be opened.", "plural")).arg(n);
    case FailedAction::download:
        return plural(count, tr("%1 item couldn’t be downloaded.", "plural"),
                      tr("%1 items couldn’t be downloaded.", "plural"))
            .arg(n);
    case FailedAction::removeDownload:
        return plural(count, tr("%1 item couldn’t have its download removed.", "plural"),
                      tr("%1 items couldn’t have their downloads removed.", "plural"))
            .arg(n);
    }
    return {};
}

Alert alert(const std::vector<Failure>& failures, FailedAction action)
{
    Alert shown;
    shown.message = failures.size() == 1 ? message(action, failures.front().url.displayName())
                                         : message(action, std::int64_t(failures.size()));
    QStringList lines;
    for (std::size_t i = 0; i < failures.size() && i < kListed; ++i) {
        lines << tr("%1: %2", "A line in a list of items that failed: the item’s name, then why")
                     .arg(failures[i].url.displayName(), failures[i].error);
    }
    if (failures.size() > kListed) {
        const auto more = std::int64_t(failures.size() - kListed);
        lines << plural(more, tr("and %1 more", "plural"), tr("and %1 more", "plural")).arg(more);
    }
    shown.informativeText = lines.join(QLatin1Char('\n'));
    return shown;
}

void report(const std::vector<Failure>& failures, FailedAction action, QWidget* window)
{
    SheetPresenter::present(alert(failures, action), window, nullptr);
}

void offerInstead(const QString& message, const QString& informativeText, FileOps::UndoInstead instead, QWidget* window)
{
    const QString cancel = QCoreApplication::translate("FileAlerts", "Cancel");
    const Alert offer {message, informativeText, {instead.button, cancel}, 1, std::nullopt};
    const QPointer<QWidget> on(window);
    SheetPresenter::present(offer, window, [instead, cancel, on](int chosen) {
        if (chosen != 0)
            return;
        // The question asks before anything is done; Return answers Cancel.
        const Alert question {instead.question, instead.questionDetail, {instead.confirm, cancel}, 1, 0};
        SheetPresenter::present(question, on.data(), [perform = instead.perform](int answer) {
            if (answer == 0 && perform)
                perform();
        });
    });
}

} // namespace vf::FileAlerts
