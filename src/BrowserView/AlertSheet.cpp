#include "BrowserView/AlertSheet.h"

#include <QMessageBox>

namespace vf::AlertSheet {

void show(QWidget* on, const QString& message, const QString& informativeText)
{
    QWidget* window = on ? on->window() : nullptr;
    auto* alert = new QMessageBox(window);
    alert->setAttribute(Qt::WA_DeleteOnClose);
    alert->setTextFormat(Qt::PlainText);
    alert->setIcon(QMessageBox::Warning);
    alert->setText(message);
    alert->setInformativeText(informativeText);
    alert->setStandardButtons(QMessageBox::Ok);
    alert->setWindowModality(window ? Qt::WindowModal : Qt::ApplicationModal);
    // Never a nested event loop: the alert lives on its own until it is dismissed.
    alert->open();
}

} // namespace vf::AlertSheet
