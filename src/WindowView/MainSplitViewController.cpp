/*
 * Lays the window out as three splitter columns, the sidebar at 0, the content at 1 and the
 * inspector at 2, and keeps their widths in the user defaults. There is no separate collapsed
 * flag: a column is collapsed when its width is 0. Toggling moves width between a side column and
 * the content and saves at once, while drags are saved through a timer. The last open widths are
 * remembered apart, so that a column comes back as wide as it was.
 */
#include "WindowView/MainSplitViewController.h"

#include "Browser/BrowserServices.h"
#include "BrowserView/BrowserViewController.h"
#include "Inspector/InspectorViewController.h"
#include "Platform/UserDefaults.h"
#include "ShortcutsView/SidebarFooterController.h"
#include "WindowView/BrowserStatusView.h"
#include "WindowView/NoticeBar.h"
#include "WindowView/PaneHostViewController.h"
#include "WindowView/PaneContainerViewController.h"
#include "WindowView/SearchScopeBar.h"
#include "WindowView/StatusBarController.h"

#include <QVBoxLayout>

#include <algorithm>
#include <utility>

namespace vf {

namespace {

// Holds the sidebar's place and its width limits until setSidebar() puts the real column there.
QWidget* placeholder(int minimum, int maximum)
{
    auto* widget = new QWidget;
    widget->setMinimumWidth(minimum);
    widget->setMaximumWidth(maximum);
    widget->setAutoFillBackground(true);
    return widget;
}

} // namespace

MainSplitViewController::MainSplitViewController(PaneHostViewController* firstPane, UserDefaults& defaults,
                                                 QWidget* parent)
    : QSplitter(Qt::Horizontal, parent)
    , m_defaults(defaults)
    , m_sidebar(placeholder(sidebarMinimum, sidebarMaximum))
    , m_content(new QWidget)
    , m_panes(new PaneContainerViewController(firstPane))
    , m_inspector(new InspectorViewController)
    , m_status(new StatusBarController(new BrowserStatusView(firstPane->browser().services().clipboard())))
    , m_scopeBar(new SearchScopeBar)
    , m_noticeBar(new NoticeBar)
{
    setHandleWidth(1);
    setChildrenCollapsible(false);

    m_content->setMinimumWidth(contentMinimum);
    m_inspector->setMinimumWidth(inspectorMinimum);
    m_inspector->setMaximumWidth(inspectorMaximum);
    m_content->setAutoFillBackground(true);
    // Hidden bars take no room in the column, so the panes get their height.
    m_scopeBar->hide();
    m_noticeBar->hide();
    auto* column = new QVBoxLayout(m_content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(m_scopeBar);
    column->addWidget(m_noticeBar);
    column->addWidget(m_panes, 1);
    column->addWidget(m_status);

    addWidget(m_sidebar);
    addWidget(m_content);
    addWidget(m_inspector);
    // Set for each column: Qt answers isCollapsible() true for a column left at the default.
    setCollapsible(0, true);
    setCollapsible(1, false);
    setCollapsible(2, true);
    // Extra width goes to the panes.
    setStretchFactor(0, 0);
    setStretchFactor(1, 1);
    setStretchFactor(2, 0);
    // Has to follow the columns and their collapsible settings, because it checks the saved widths
    // against both.
    restoreSavedState();

    // A drag moves the dividers many times; the positions are written once it has settled.
    m_saveLater.setSingleShot(true);
    m_saveLater.setInterval(500);
    connect(&m_saveLater, &QTimer::timeout, this, &MainSplitViewController::saveState);
    // Qt emits this for drags but not for setSizes(), so the toggles save and report to
    // onInspectorCollapsed themselves.
    connect(this, &QSplitter::splitterMoved, this, [this] {
        m_saveLater.start();
        if (onInspectorCollapsed)
            onInspectorCollapsed(isInspectorCollapsed());
    });
}

MainSplitViewController::~MainSplitViewController()
{
    // A drag just before closing may still be waiting for the timer.
    if (m_saveLater.isActive())
        saveState();
}

void MainSplitViewController::setSidebar(QWidget* sidebar, CommandDispatcher commands)
{
    // Read before the swap and set again after it, so the new column takes over the placeholder's
    // width.
    const QList<int> widths = sizes();
    QWidget* column = widget(0);
    auto* placed = new QWidget;
    placed->setObjectName(QStringLiteral("sidebarColumn"));
    placed->setMinimumWidth(column->minimumWidth());
    placed->setMaximumWidth(column->maximumWidth());
    m_sidebarFooter = new SidebarFooterController(std::move(commands));
    auto* layout = new QVBoxLayout(placed);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(sidebar, 1);
    layout->addWidget(m_sidebarFooter);
    // replaceWidget() hands the old widget back to the caller, so it is deleted here; m_sidebar is
    // then pointed at the new one.
    delete replaceWidget(0, placed);
    m_sidebar = sidebar;
    setSizes(widths);
}

bool MainSplitViewController::isSidebarCollapsed() const
{
    const QList<int> widths = sizes();
    return !widths.isEmpty() && widths[0] == 0;
}

// Widths of 220, 900, 0 become 0, 1120, 0 with 220 remembered; the next call takes 220 back from
// the content.
void MainSplitViewController::toggleSidebar()
{
    QList<int> widths = sizes();
    if (widths.size() < 2)
        return;
    if (widths[0] == 0) {
        // The remembered width is held to the column's limits before it is used.
        const int width = std::clamp(m_sidebarWidth, sidebarMinimum, sidebarMaximum);
        widths[0] = width;
        widths[1] = std::max(0, widths[1] - width);
    } else {
        m_sidebarWidth = widths[0];
        widths[1] += std::exchange(widths[0], 0);
    }
    setSizes(widths);
    saveState();
}

bool MainSplitViewController::isInspectorCollapsed() const
{
    const QList<int> widths = sizes();
    // Fewer than three columns also counts as collapsed, so toggleInspector() reads widths[2] only
    // when it exists.
    return widths.size() < 3 || widths[2] == 0;
}

void MainSplitViewController::showInspector()
{
    // Does nothing when the inspector is already open, so onInspectorCollapsed isn't called
    // without a change.
    if (!isInspectorCollapsed())
        return;
    QList<int> widths = sizes();
    if (widths.size() < 3)
        return;
    const int width = std::clamp(m_inspectorWidth, inspectorMinimum, inspectorMaximum);
    widths[2] = width;
    widths[1] = std::max(0, widths[1] - width);
    setSizes(widths);
    saveState();
    if (onInspectorCollapsed)
        onInspectorCollapsed(false);
}

void MainSplitViewController::toggleInspector()
{
    if (isInspectorCollapsed()) {
        showInspector();
        return;
    }
    QList<int> widths = sizes();
    m_inspectorWidth = widths[2];
    widths[1] += std::exchange(widths[2], 0);
    setSizes(widths);
    saveState();
    if (onInspectorCollapsed)
        onInspectorCollapsed(true);
}

bool MainSplitViewController::respondsTo(const QByteArray& action) const
{
    return action == "toggleSidebar:" || action == "toggleInspector:";
}

bool MainSplitViewController::validateCommand(CommandItem& item)
{
    item.enabled = true;
    return item.enabled;
}

void MainSplitViewController::performCommand(const CommandItem& item)
{
    if (item.action == "toggleSidebar:")
        toggleSidebar();
    else if (item.action == "toggleInspector:")
        toggleInspector();
}

void MainSplitViewController::saveState()
{
    // This write covers whatever a waiting timer would have saved.
    m_saveLater.stop();
    QVariantList widths;
    for (int width : sizes())
        widths.append(qint64(width));
    m_defaults.set(QString::fromLatin1(autosaveName), widths);
}

void MainSplitViewController::restoreSavedState()
{
    QList<int> widths {sidebarDefault, contentMinimum * 3, 0};
    // Widths from a damaged or foreign file, or outside a column's limits (which would leave
    // gaps between the columns), are not used: the default widths stay. A collapsed column is 0
    // wide.
    if (const std::optional<QVariantList> saved = m_defaults.array(QString::fromLatin1(autosaveName));
        saved && saved->size() == count()) {
        QList<int> read;
        for (int i = 0; i < count(); ++i) {
            const QVariant& value = saved->at(i);
            // Leaving the loop early makes `read` too short, so one bad width rejects the whole
            // set and no mix of saved and default widths arises.
            if (value.typeId() != QMetaType::LongLong)
                break;
            // Compared in 64 bits and narrowed to int only once it is within the limits, so a huge
            // value can't wrap into a valid one.
            const qint64 width = value.toLongLong();
            // A 0 is accepted for the side columns only; the content column is held to its
            // minimum.
            const bool collapsed = width == 0 && isCollapsible(i);
            if (!collapsed && (width < widget(i)->minimumWidth() || width > widget(i)->maximumWidth()))
                break;
            read.append(int(width));
        }
        if (read.size() == count())
            widths = read;
    }
    // The inspector starts collapsed, its width kept for when it opens; its width goes to the
    // panes.
    if (widths[2] > 0)
        m_inspectorWidth = widths[2];
    // Accepted widths of 220, 900, 300 open as 220, 1200, 0, with 300 kept for showInspector().
    widths[1] += std::exchange(widths[2], 0);
    setSizes(widths);
}

} // namespace vf
