#include "WindowSheets/SheetPresenter.h"

#include "Platform/OneShot.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDialog>
#include <QGuiApplication>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QTimer>

#include <algorithm>
#include <memory>
#include <utility>

namespace vf {
namespace {

// Each button knows its place in the alert: the box lays buttons out by role, not in order.
constexpr char kAnswer[] = "vfAlertAnswer";

SheetPresenter::Answerer& answerer()
{
    static SheetPresenter::Answerer shared;
    return shared;
}

// Runs the response at most once.
SheetPresenter::Response once(SheetPresenter::Response response)
{
    auto pending = std::make_shared<SheetPresenter::Response>(std::move(response));
    return [pending](int button) {
        if (SheetPresenter::Response call = std::exchange(*pending, nullptr))
            call(button);
    };
}

// An answer given instead of the user still arrives later, as the user's would.
bool answeredInstead(const Alert& alert, SheetPresenter::Presentation presentation,
                     const SheetPresenter::Response& response)
{
    if (!answerer())
        return false;
    const std::optional<int> button = answerer()(alert, presentation);
    if (!button)
        return false;
    QTimer::singleShot(0, qApp, [response, button = *button] {
        if (response)
            response(button);
    });
    return true;
}

void connectAnswer(QMessageBox* box, SheetPresenter::Response response)
{
    const SheetPresenter::Response answer = once(std::move(response));
    QObject::connect(box, &QMessageBox::finished, box,
                     [box, answer] { answer(SheetPresenter::answerOf(box->clickedButton())); });
    QObject::connect(box, &QObject::destroyed, [answer] { answer(-1); });
}

void focusDefault(QMessageBox* box)
{
    if (QPushButton* preferred = box->defaultButton())
        preferred->setFocus(Qt::OtherFocusReason);
}

void centre(QWidget* dialog)
{
    dialog->adjustSize();
    const QScreen* screen = QGuiApplication::primaryScreen();
    if (!screen)
        return;
    QRect frame = dialog->frameGeometry();
    frame.moveCenter(screen->availableGeometry().center());
    dialog->move(frame.topLeft());
}

} // namespace

QWidget* SheetPresenter::windowOf(QWidget* widget)
{
    return widget ? widget->window() : nullptr;
}

bool SheetPresenter::hasAttachedSheet(const QWidget* window)
{
    if (!window)
        return false;
    const auto dialogs = window->findChildren<QDialog*>(Qt::FindDirectChildrenOnly);
    return std::any_of(dialogs.begin(), dialogs.end(), [](const QDialog* dialog) {
        return dialog->isVisible() && dialog->windowModality() == Qt::WindowModal;
    });
}

bool SheetPresenter::canTakeSheet(const QWidget* window)
{
    return window && window->isVisible() && !window->isMinimized() && !hasAttachedSheet(window);
}

SheetPresenter::Presentation SheetPresenter::presentationOn(QWidget* widget)
{
    return canTakeSheet(windowOf(widget)) ? Presentation::sheet : Presentation::modal;
}

int SheetPresenter::answerOf(const QObject* button)
{
    bool ok = false;
    const int answer = button ? button->property(kAnswer).toInt(&ok) : -1;
    return ok ? answer : -1;
}

QMessageBox* SheetPresenter::makeBox(const Alert& alert, QWidget* parent)
{
    auto* box = new QMessageBox(parent);
    box->setAttribute(Qt::WA_DeleteOnClose);
    // A short title of its own: without one the desktop shows the program's name in a title bar
    // the box did not make room for, and cuts it. The message and its details say the rest.
    box->setWindowTitle(QGuiApplication::applicationDisplayName());
    // Messages quote file names: never read as markup.
    box->setTextFormat(Qt::PlainText);
    box->setText(alert.message);
    box->setInformativeText(alert.informativeText);
    if (!alert.detailedText.isEmpty())
        box->setDetailedText(alert.detailedText);
    for (QLabel* label : box->findChildren<QLabel*>())
        label->setTextFormat(Qt::PlainText);
    if (alert.destructiveButton)
        box->setIcon(QMessageBox::Warning);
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
        // A name in a title is no mnemonic, and a destructive button has no key of its own.
        QString title = alert.buttons[i];
        QPushButton* button = box->addButton(title.replace(QLatin1Char('&'), QLatin1String("&&")), role);
        button->setProperty(kAnswer, i);
        if (i == alert.destructiveButton) {
            // A focused button with autoDefault would take Return.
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

void SheetPresenter::showSheet(const Alert& alert, QWidget* widget, Response response)
{
    QWidget* parent = windowOf(widget);
    if (!parent) {
        if (response)
            response(-1);
        return;
    }
    if (answeredInstead(alert, Presentation::sheet, response))
        return;
    QMessageBox* box = makeBox(alert, parent);
    box->setWindowModality(Qt::WindowModal);
    connectAnswer(box, std::move(response));
    box->open();
    focusDefault(box);
}

void SheetPresenter::runModal(const Alert& alert, QWidget* widget, Response response)
{
    if (answeredInstead(alert, Presentation::modal, response))
        return;
    QMessageBox* box = makeBox(alert, windowOf(widget));
    box->setWindowModality(Qt::ApplicationModal);
    connectAnswer(box, std::move(response));
    // open() would make it window-modal again; shown, it stays modal for the whole program.
    box->show();
    focusDefault(box);
}

SheetPresenter::Presentation SheetPresenter::present(const Alert& alert, QWidget* widget, Response response)
{
    const Presentation presentation = presentationOn(widget);
    if (presentation == Presentation::sheet)
        showSheet(alert, widget, std::move(response));
    else
        runModal(alert, widget, std::move(response));
    return presentation;
}

QCoro::Task<int> SheetPresenter::ask(Alert alert, QPointer<QWidget> widget)
{
    auto answer = std::make_shared<OneShot<int>>();
    // Presented once the waiter is stored: an answerer may answer at once.
    const auto show = [&alert, &widget, answer] {
        present(alert, widget.data(), [answer](int button) { answer->answer(button); });
    };
    const int button = co_await OneShot<int>::wait(answer, show);
    co_return button;
}

SheetPresenter::Presentation SheetPresenter::presentDialog(QDialog* dialog, QWidget* widget, Qt::WindowModality alone)
{
    QWidget* window = windowOf(widget);
    if (canTakeSheet(window)) {
        dialog->setParent(window, dialog->windowFlags() | Qt::Dialog);
        dialog->setWindowModality(Qt::WindowModal);
        dialog->open();
        return Presentation::sheet;
    }
    dialog->setParent(nullptr, dialog->windowFlags());
    dialog->setWindowModality(alone);
    // Its frame is known once shown.
    dialog->show();
    centre(dialog);
    dialog->raise();
    dialog->activateWindow();
    return Presentation::modal;
}

void SheetPresenter::setAnswerer(Answerer answerer)
{
    vf::answerer() = std::move(answerer);
}

} // namespace vf
