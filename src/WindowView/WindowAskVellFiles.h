#pragma once

#include "Platform/URL.h"
#include "WindowView/WindowPanesHost.h"

#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>
#include <optional>
#include <vector>

namespace vf {

class BrowserServices;
class PlanSheetController;

// What asking in words needs of its window besides the panes.
class WindowAskHost : public virtual WindowPanesHost {
public:
    // A window-modal dialog is open over the window.
    virtual bool hasAttachedSheet() const = 0;
    // Selects produced items in the active pane once listed, unless it moved on meanwhile.
    virtual std::function<void(const std::vector<URL>&)> selectionAfterOperation() = 0;

protected:
    ~WindowAskHost() = default;
};

// Ask VellFiles in a window: the plan sheet over the window for the active pane's selection (or
// everything it lists), and the results of an applied plan selected and read again by the
// content index. Main thread only.
class WindowAskVellFiles final : public QObject {
    Q_OBJECT
public:
    WindowAskVellFiles(WindowAskHost& host, BrowserServices& services);

    // Off in a closed window, with a sheet on it, inside an archive's copy or with nothing to ask about.
    bool canAskVellFiles() const;
    // The Ask VellFiles command.
    void askVellFiles();
    // Opens the sheet, planning `instruction` at once when given; the sheet shown, or none when
    // the window refuses.
    PlanSheetController* presentAskVellFiles(std::optional<QString> instruction = std::nullopt);

    // What the sheet is opened for: the selection, else every item listed, in listing order.
    std::vector<URL> items() const;

private:
    bool isInsideArchive() const;

    WindowAskHost& m_host;
    BrowserServices& m_services;
};

} // namespace vf
