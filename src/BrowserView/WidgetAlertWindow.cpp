#include "BrowserView/WidgetAlertWindow.h"

#include <QAbstractButton>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>

#include <algorithm>
#include <memory>
#include <utility>

namespace vf {
namespace {

// Each button knows its place in the alert: the box lays buttons out by role, not in order.
constexpr char kAnswer[] = "vfAlertAnswer";

int answerOf(const QAbstractButton* button)
{
    bool ok = false;
    const int answer = button ? button->property(kAnswer).toInt(&ok) : -1;
    return ok ? answer : -1;
}

} // namespace

WidgetAlertWindow::WidgetAlertWindow(QWidget* widget)
    : m_widget(widget)
{
}

QWidget* WidgetAlertWindow::window() const
{
    return m_widget ? m_widget->window() : nullptr;
}

bool WidgetAlertWindow::isVisible() const
{
    QWidget* shown = window();
    return shown && shown->isVisible();
}

bool WidgetAlertWindow::hasSheet() const
{
    QWidget* shown = window();
    if (!shown)
        return false;
    const auto dialogs = shown->findChildren<QDialog*>(Qt::FindDirectChildrenOnly);
    return std::any_of(dialogs.begin(), dialogs.end(), [](const QDialog* dialog) {
        return dialog->isVisible() && dialog->windowModality() == Qt::WindowModal;
    });
}

QMessageBox* WidgetAlertWindow::makeBox(const Alert& alert, QWidget* parent)
{
    auto* box = new QMessageBox(parent);
    box->setAttribute(Qt::WA_DeleteOnClose);
    // Messages quote file names: never read as markup.
    box->setTextFormat(Qt::PlainText);
    box->setText(alert.message);
    box->setInformativeText(alert.informativeText);
    for (QLabel* label : box->findChildren<QLabel*>())
        label->setTextFormat(Qt::PlainText);
    if (alert.buttons.isEmpty()) {
        QPushButton* ok = box->addButton(QMessageBox::Ok);
        ok->setProperty(kAnswer, 0);
        box->setDefaultButton(ok);
        box->setEscapeButton(ok);
        return box;
    }
    QPushButton* fallback = nullptr;
    for (int i = 0; i < alert.buttons.size(); ++i) {
        QMessageBox::ButtonRole role = QMessageBox::AcceptRole;
        if (i == alert.cancelButton)
            role = QMessageBox::RejectRole;
        else if (i == alert.destructiveButton)
            role = QMessageBox::DestructiveRole;
        // A name in a title is no mnemonic.
        QString title = alert.buttons[i];
        QPushButton* button = box->addButton(title.replace(QLatin1Char('&'), QLatin1String("&&")), role);
        button->setProperty(kAnswer, i);
        if (i == alert.destructiveButton) {
            button->setAutoDefault(false);
        } else if (i == alert.cancelButton) {
            box->setEscapeButton(button);
            box->setDefaultButton(button);
        } else if (!fallback) {
            fallback = button;
        }
    }
    if (!box->defaultButton() && fallback)
        box->setDefaultButton(fallback);
    return box;
}

void WidgetAlertWindow::showSheet(Alert alert, Response response)
{
    QWidget* parent = window();
    if (!parent) {
        if (response)
            response(-1);
        return;
    }
    QMessageBox* box = makeBox(alert, parent);
    // The response runs once: with the button that ended the box, or -1 when the box went
    // without an answer (its window closed).
    auto pending = std::make_shared<Response>(std::move(response));
    const auto answer = [pending](int button) {
        if (Response once = std::exchange(*pending, nullptr))
            once(button);
    };
    QObject::connect(box, &QMessageBox::finished, box, [box, answer] { answer(answerOf(box->clickedButton())); });
    QObject::connect(box, &QObject::destroyed, [answer] { answer(-1); });
    box->open();
    if (QPushButton* preferred = box->defaultButton())
        preferred->setFocus(Qt::OtherFocusReason);
}

void WidgetAlertWindow::runModal(Alert alert)
{
    QMessageBox* box = makeBox(alert, window());
    box->setWindowModality(Qt::ApplicationModal);
    box->show();
    if (QPushButton* preferred = box->defaultButton())
        preferred->setFocus(Qt::OtherFocusReason);
}

} // namespace vf
