/*
 * Stacks the header, the browser's view and a status strip in one column, the view taking all the
 * height the other two leave. It also wires the path bar into the header and routes header clicks
 * either to path editing or to the window's `onActivate`. Header and strip start hidden;
 * `setStatus` controls the strip, while the header is shown from outside through `header()`.
 */
#include "WindowView/PaneHostViewController.h"

#include "Browser/BrowserServices.h"
#include "BrowserView/BrowserViewController.h"
#include "PathBarView/PathBar.h"
#include "WindowSheets/ElidedLabel.h"
#include "WindowView/BrowserStatusView.h"
#include "WindowView/PaneHeaderView.h"
#include "WindowView/PathSuggestionSources.h"

#include <QFrame>
#include <QPointer>
#include <QVBoxLayout>

namespace vf {

// The path bar and status view are created without a parent. The header's row and the strip's
// layout adopt them in the body, and from then on they are deleted with this host.
PaneHostViewController::PaneHostViewController(BrowserViewController& browser, QWidget* parent)
    : QWidget(parent)
    , m_browser(browser)
    , m_header(new PaneHeaderView(this))
    , m_pathBar(new PathBar(browser.services().preferences(), browser.services().places(), browser.services().copies(),
                            browser.services().archiveCache(), browser.services().folderNames(),
                            browser.services().icons(), true, pathSuggestionSources(browser.services()),
                            pathLookups(browser.services())))
    , m_status(new BrowserStatusView(browser.services().clipboard()))
    , m_statusBar(new QWidget(this))
{
    setAutoFillBackground(true);
    QWidget* paneView = m_browser.view();

    m_header->hide();
    m_header->setPathBar(m_pathBar);
    // A click on a header that shows the path bar starts typing a path there.
    m_header->onClick = [host = QPointer(this)] {
        // While the path bar is shown, a click ends here and `onActivate` is not called. The
        // header's closure holds the host through a QPointer, which reads null once the host is
        // gone.
        if (host && host->m_header->showsPathBar()) {
            host->m_pathBar->beginEditing();
            return;
        }
        if (host && host->onActivate)
            host->onActivate();
    };

    m_statusBar->setAutoFillBackground(true);
    m_statusBar->setFixedHeight(statusHeight);
    m_statusBar->hide();
    auto* separator = new QFrame(m_statusBar);
    separator->setFrameShape(QFrame::HLine);
    separator->setFrameShadow(QFrame::Plain);
    separator->setForegroundRole(QPalette::Mid);
    auto* strip = new QVBoxLayout(m_statusBar);
    strip->setContentsMargins(0, 0, 0, 0);
    strip->setSpacing(0);
    strip->addWidget(separator);
    strip->addWidget(m_status, 1);

    // Hiding the header or the strip gives the pane view the top or the bottom of the host.
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(m_header);
    // Adding the view to the layout makes the host its parent, though the browser controller
    // supplied it. `Pane` therefore destroys the browser first and the host after it.
    column->addWidget(paneView, 1);
    column->addWidget(m_statusBar);
}

void PaneHostViewController::setStatus(const std::optional<QString>& text, const std::optional<QString>& details)
{
    m_status->label()->setText(text.value_or(QString()));
    m_status->label()->setToolTip(details.value_or(QString()));
    // Visibility depends on whether a text was passed, not on its content: an empty string still
    // shows a blank strip, and only nullopt hides it.
    m_statusBar->setVisible(text.has_value());
}

} // namespace vf
