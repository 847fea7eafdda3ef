#include "PreviewingView/PreviewBrowserController.h"

#include "Prefs/Prefs.h"
#include "PreviewingView/PreviewFileView.h"
#include "PreviewingView/PreviewSplitViewController.h"
#include "Support/Format.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

namespace vf {

namespace {

constexpr int footerHeight = 28;

} // namespace

PreviewBrowserController::PreviewBrowserController(Services services, QWidget* parent)
    : QWidget(parent)
    , m_services(std::move(services))
    , m_listHost(new QWidget)
    , m_fileView(new PreviewFileView(m_services.preferences, m_services.clipboard, m_services.media,
                                     m_services.makers))
    , m_split(new PreviewSplitViewController(m_listHost, m_fileView, m_services.preferences))
    , m_path(new QLabel)
    , m_status(new QLabel)
{
    setObjectName(QStringLiteral("previewBrowser"));
    m_listHost->setObjectName(QStringLiteral("previewListHost"));
    m_listHost->setFocusPolicy(Qt::StrongFocus);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(m_split, 1);
    auto* separator = new QFrame;
    separator->setFrameShape(QFrame::HLine);
    separator->setFrameShadow(QFrame::Sunken);
    column->addWidget(separator);
    column->addWidget(footer());
}

PreviewBrowserController::~PreviewBrowserController() = default;

QWidget* PreviewBrowserController::footer()
{
    auto* bar = new QWidget;
    bar->setObjectName(QStringLiteral("previewFooter"));
    bar->setFixedHeight(footerHeight);
    auto* row = new QHBoxLayout(bar);
    row->setContentsMargins(12, 0, 12, 0);
    row->setSpacing(12);
    for (QLabel* label : {m_path, m_status}) {
        label->setTextFormat(Qt::PlainText);
        QFont small = label->font();
        small.setPointSizeF(11);
        label->setFont(small);
    }
    m_path->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    m_status->setForegroundRole(QPalette::PlaceholderText);
    row->addWidget(m_path, 1);
    row->addWidget(m_status);
    return bar;
}

void PreviewBrowserController::showRoot(const FileEntry& entry)
{
    if (m_closed)
        return;
    m_root = entry;
    m_split->setBrowserVisible(entry.isFolder() && !entry.isSymlink());
    m_fileView->show(entry);
    updateFooter();
}

QWidget* PreviewBrowserController::focusView() const
{
    return m_split->browserVisible() ? m_listHost : static_cast<QWidget*>(m_fileView);
}

void PreviewBrowserController::updateFooter()
{
    if (!m_root)
        return;
    m_path->setText(Format::tildePath(m_root->url()));
    m_status->setText(m_root->kind());
}

bool PreviewBrowserController::respondsTo(const QByteArray& action) const
{
    // Every command stops here: the panel changes no file.
    (void)action;
    return true;
}

bool PreviewBrowserController::validateCommand(CommandItem& item)
{
    // The list is the one mode until the icon grid comes; only its two modes and the four sort
    // keys it has apply to the panel.
    constexpr int listMode = 0;
    const bool browsing = !m_closed && m_split->browserVisible();
    if (item.action == "toggleQuickLook:")
        item.enabled = !m_closed;
    else if (item.action == "syncViewMode:") {
        item.enabled = browsing && (item.tag == 0 || item.tag == 1);
        item.checked = item.tag == listMode;
    } else if (item.action == "sortBy:")
        item.enabled = browsing && (item.tag == 0 || item.tag == 1 || item.tag == 2 || item.tag == 4);
    else
        item.enabled = false;
    return item.enabled;
}

void PreviewBrowserController::performCommand(const CommandItem& item)
{
    if (item.action == "toggleQuickLook:" && !m_closed)
        window()->close();
}

void PreviewBrowserController::close()
{
    m_closed = true;
    m_fileView->close();
}

} // namespace vf
