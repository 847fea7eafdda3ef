#pragma once

#include "Platform/AlertWindow.h"

#include <QPointer>
#include <QWidget>

namespace vf {

// Alerts on the top-level window of a widget, through the program's one presenter of alerts and
// sheets (SheetPresenter). Main thread only.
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
    // The widget whose window this is (none once it has gone).
    QWidget* widget() const { return m_widget; }

private:
    QWidget* window() const;

    QPointer<QWidget> m_widget;
};

} // namespace vf
