#pragma once

#include "Browser/AlertWindow.h"

#include <QPointer>
#include <QWidget>

class QMessageBox;

namespace vf {

// Alerts on the top-level window of a widget, as message boxes. A sheet is a window-modal box
// shown with open(): never exec(), whose nested event loop would resume waiting coroutines
// inside the caller. The default button is the cancel button (else the first one that is not
// destructive); a destructive button is never the default. Main thread only.
class WidgetAlertWindow final : public AlertWindow {
public:
    explicit WidgetAlertWindow(QWidget* widget);

    bool isVisible() const override;
    // A window-modal dialog of the window is shown.
    bool hasSheet() const override;
    // Without a window the response gets -1 at once.
    void showSheet(Alert alert, Response response) override;
    // Modal for the whole application, and still shown without waiting for the answer.
    void runModal(Alert alert) override;

    // The box of an alert, its buttons in the alert's order (an "OK" for none); deletes itself
    // when closed.
    static QMessageBox* makeBox(const Alert& alert, QWidget* parent);

private:
    QWidget* window() const;

    QPointer<QWidget> m_widget;
};

} // namespace vf
