#pragma once

#include "Platform/Alert.h"

#include <QPointer>

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

class QDialog;
class QMessageBox;
class QWidget;

namespace vf {

// The one way alerts and sheets reach the screen. An alert goes on a window as a sheet (a
// window-modal dialog) when the window is visible and has no sheet yet, otherwise it is shown
// modal for the whole program. Dialogs are opened with open(), never exec(): a nested event loop
// would resume waiting coroutines inside the caller. A destructive button is never the default
// and Return gives the cancel button. Main thread only.
class SheetPresenter {
public:
    // The index of the button that ended the alert (0 first, 1 second...), or -1 when it went
    // without an answer (its window closed).
    using Response = std::function<void(int button)>;
    enum class Presentation { sheet, modal };
    // Answers instead of the user: given the alert and how it would be shown, the button, or
    // nothing to show the box after all. Tests set it.
    using Answerer = std::function<std::optional<int>(const Alert& alert, Presentation presentation)>;

    // The top-level window of a widget (none for none).
    static QWidget* windowOf(QWidget* widget);
    // A visible window-modal dialog is parented to this very window (other windows' sheets do
    // not count).
    static bool hasAttachedSheet(const QWidget* window);
    // Visible and without a sheet.
    static bool canTakeSheet(const QWidget* window);
    // How an alert on this window would be shown now.
    static Presentation presentationOn(QWidget* widget);

    // Shows the alert on the widget's window as the rule says and returns at once; the response
    // runs once when it ends.
    static Presentation present(const Alert& alert, QWidget* widget, Response response);
    // The two ways, for callers that chose themselves. A sheet without a window answers -1 at
    // once.
    static void showSheet(const Alert& alert, QWidget* widget, Response response);
    static void runModal(const Alert& alert, QWidget* widget, Response response = nullptr);
    // `present` awaited: the button, or -1.
    static QCoro::Task<int> ask(Alert alert, QPointer<QWidget> widget);

    // A sheet of the program's own (the conflict sheet): attached to the widget's window when it
    // can take one, else on its own, centred and active, with the given modality.
    static Presentation presentDialog(QDialog* dialog, QWidget* widget,
                                      Qt::WindowModality alone = Qt::ApplicationModal);

    // The box of an alert, its buttons in the alert's order (an "OK" for none); deletes itself
    // when closed. Each button carries its index in the alert.
    static QMessageBox* makeBox(const Alert& alert, QWidget* parent);
    // The index in the alert of a box's button, or -1.
    static int answerOf(const QObject* button);

    static void setAnswerer(Answerer answerer);

    // Sets an answerer for its lifetime (tests).
    class ScopedAnswerer {
    public:
        explicit ScopedAnswerer(Answerer answerer) { setAnswerer(std::move(answerer)); }
        ~ScopedAnswerer() { setAnswerer(nullptr); }
        ScopedAnswerer(const ScopedAnswerer&) = delete;
        ScopedAnswerer& operator=(const ScopedAnswerer&) = delete;
    };
};

} // namespace vf
