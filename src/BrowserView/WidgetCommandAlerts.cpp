#include "BrowserView/WidgetCommandAlerts.h"

#include "BrowserView/WidgetAlertWindow.h"
#include "Platform/Plural.h"

#include <QAbstractButton>
#include <QCoreApplication>
#include <QMessageBox>
#include <QPushButton>

namespace vf {

namespace {

QString tr(const char* text, const char* comment = nullptr)
{
    return QCoreApplication::translate("FileAlerts", text, comment);
}

void ask(std::shared_ptr<AlertWindow> window, Alert alert, AlertWindow::Response response)
{
    if (window && window->isVisible() && !window->hasSheet()) {
        window->showSheet(std::move(alert), std::move(response));
        return;
    }
    QMessageBox* box = WidgetAlertWindow::makeBox(alert, nullptr);
    box->setWindowModality(Qt::ApplicationModal);
    auto pending = std::make_shared<AlertWindow::Response>(std::move(response));
    QObject::connect(box, &QMessageBox::finished, box, [box, pending] {
        bool ok = false;
        const QAbstractButton* clicked = box->clickedButton();
        const int answer = clicked ? clicked->property("vfAlertAnswer").toInt(&ok) : -1;
        if (AlertWindow::Response once = std::exchange(*pending, nullptr))
            once(ok ? answer : -1);
    });
    box->open();
    if (QPushButton* preferred = box->defaultButton())
        preferred->setFocus(Qt::OtherFocusReason);
}

QString title(CommandAlerts::FailedAction action, const std::vector<CommandAlerts::Failure>& failures)
{
    const auto count = qint64(failures.size());
    const QString name = count == 1 ? displayString(failures.front().url.lastPathComponent()) : QString();
    switch (action) {
    case CommandAlerts::FailedAction::putBack:
        return count == 1 ? tr("“%1” couldn’t be put back.").arg(name)
                          : tr("%1 items couldn’t be put back.", "plural").arg(count);
    case CommandAlerts::FailedAction::deleteItems:
        break;
    }
    return count == 1 ? tr("“%1” couldn’t be deleted.").arg(name) : tr("%1 items couldn’t be deleted.", "plural").arg(count);
}

void report(std::vector<CommandAlerts::Failure> failures, CommandAlerts::FailedAction action,
            std::shared_ptr<AlertWindow> window)
{
    QStringList lines;
    for (std::size_t i = 0; i < failures.size() && i < 5; ++i)
        lines << tr("%1: %2", "A line in a list of items that failed: the item’s name, then why")
                     .arg(displayString(failures[i].url.lastPathComponent()), failures[i].reason);
    if (failures.size() > 5)
        lines << tr("and %1 more", "plural").arg(qint64(failures.size() - 5));
    ask(std::move(window), Alert {title(action, failures), lines.join(QLatin1Char('\n')), {}}, [](int) {});
}

} // namespace

CommandAlerts widgetCommandAlerts()
{
    return CommandAlerts {&ask, &report};
}

} // namespace vf
